#pragma once
// A MySQL SELECT statement parsed by a recursive-descent parser: its tables (with aliases)
// and its result columns, or the position and text of the first syntax error. The builder
// holds the SQL text it was given and reports parse errors and changes of the SQL.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QTableWidget;

namespace ui {

struct SelectStatement {
    QStringList columns; // result expressions as written, "*" included
    QStringList tables;  // table names as written (qualified names keep their dot)
    QStringList aliases; // "alias=table" for aliased tables
    // The sections' texts as written (empty when absent); unionTail starts with UNION.
    QString modifiers, from, where, groupBy, having, orderBy, limit, unionTail;
    // The statement as SQL text, one section a line.
    QString Build() const;
};

struct SqlParseError {
    int position = -1; // 0-based character offset into the text
    int line = 0;      // 1-based
    int column = 0;    // 1-based
    QString text;
};

// Parses one SELECT statement (comments and a final semicolon allowed). False with the
// error filled in when the text is no SELECT the parser accepts.
bool ParseSelect(const QString &sql, SelectStatement *statement, SqlParseError *error);

class QueryBuilder : public QObject {
    Q_OBJECT
public:
    explicit QueryBuilder(QObject *owner = nullptr) : QObject(owner) {}

    QString SQL() const { return m_sql; }
    // Parses the text: OnSQLError on a syntax error, else OnSQLUpdated when the text changed.
    void setSQL(const QString &sql);
    const SelectStatement &Statement() const { return m_statement; }
    // Replaces the statement by an edited one; its SQL is rebuilt and parsed again. False
    // (after OnSQLError) when the parser refuses it.
    bool setStatement(const SelectStatement &statement);

    // (builder, position, error text)
    std::function<void(QueryBuilder *sender, int position, const QString &text)> OnSQLError;
    std::function<void(QueryBuilder *sender)> OnSQLUpdated;

private:
    QString m_sql;
    SelectStatement m_statement;
    bool m_failed = false;
};

// The builder's statement for editing: its tables, a grid of its result columns (the last,
// empty row adds one; a row emptied removes it) and the WHERE and ORDER BY texts. Every edit
// goes to the builder, which rebuilds the SQL, and the view shows the result.
class QueryBuilderView : public QWidget {
    Q_OBJECT
public:
    explicit QueryBuilderView(QueryBuilder *builder, QWidget *parent = nullptr);

    QListWidget *tables = nullptr;
    QTableWidget *columns = nullptr;
    QLineEdit *where = nullptr;
    QLineEdit *orderBy = nullptr;

    // Shows the builder's statement.
    void refresh();

private:
    void edited();
    QueryBuilder *m_builder;
    bool m_filling = false;
};

} // namespace ui
