#pragma once
// A visual query builder: it holds the SQL text of one SELECT statement and the statement
// parsed from it, reports parse errors and changes of the SQL, and takes the server's tables
// and views from a metadata provider. QueryBuilderView edits the statement: the tables with
// their joins, a grid of columns (output, expression, aggregate, alias, sort, grouping,
// criteria) and the conditions on no column; every edit rebuilds the SQL.

#include "SelectStatement.h"
#include "SqlParser.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

// A table or view of the server, with its columns.
struct MetadataObject {
    QString name;
    bool view = false;
    QStringList columns;
};

class QueryBuilder : public QObject {
    Q_OBJECT
public:
    explicit QueryBuilder(QObject *owner = nullptr) : QObject(owner) {}

    QString SQL() const { return m_sql; }
    // Parses the text: OnSQLError on a syntax error, else OnSQLUpdated when the text changed.
    void setSQL(const QString &sql);
    const SelectStatement &Statement() const { return m_statement; }
    const SelectParts &Parts() const { return m_parts; }
    // Replaces the statement by an edited one; its SQL is rebuilt and parsed again. False
    // (after OnSQLError) when the parser refuses it.
    bool setStatement(const SelectStatement &statement);

    // Where the tables and views come from; RefreshMetadata asks it again (what it throws
    // passes to the caller, the metadata left as it was).
    std::function<QList<MetadataObject>()> MetadataProvider;
    void RefreshMetadata();
    const QList<MetadataObject> &Metadata() const { return m_metadata; }

    // (builder, position, error text)
    std::function<void(QueryBuilder *sender, int position, const QString &text)> OnSQLError;
    std::function<void(QueryBuilder *sender)> OnSQLUpdated;

signals:
    // The metadata was loaded again.
    void MetadataChanged();

private:
    QString m_sql;
    SelectStatement m_statement;
    SelectParts m_parts;
    QList<MetadataObject> m_metadata;
    bool m_failed = false;
};

class QueryBuilderView : public QWidget {
    Q_OBJECT
public:
    explicit QueryBuilderView(QueryBuilder *builder, QWidget *parent = nullptr);

    // The grids' columns.
    enum TableColumn { tcTable, tcAlias, tcJoin, tcCondition };
    enum GridColumn { gcOutput, gcExpression, gcAggregate, gcAlias, gcSortType, gcSortOrder, gcGrouping, gcCriteria };

    QTreeWidget *objects = nullptr; // the server's tables and views, with their columns
    QTableWidget *tables = nullptr;
    QPushButton *removeTable = nullptr;
    QTableWidget *columns = nullptr;
    QLineEdit *where = nullptr, *having = nullptr;

    // Shows the builder's statement and metadata.
    void refresh();
    void refreshObjects();
    // Adds a server table to FROM (joined by INNER JOIN after the first).
    void addTable(const QString &name);
    // Adds a column of a server table, adding the table first when it is not used yet.
    void addColumn(const QString &table, const QString &column);
    // Removes the FROM entry at `row` and the columns that name it.
    void removeTableAt(int row);
    // The statement as the grids show it.
    SelectStatement edits() const;

private:
    SelectStatement current();
    // Runs a command of the user's; what it throws is shown.
    void guarded(const std::function<void()> &f);
    void edited();
    void apply(const SelectStatement &statement);
    void objectActivated(QTreeWidgetItem *item);
    QueryBuilder *m_builder;
    bool m_filling = false;
    bool m_stale = false; // a refresh is queued
};

} // namespace ui
