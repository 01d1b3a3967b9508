#pragma once
// A visual query builder: it holds the SQL text of one SELECT statement and the statement
// parsed from it, reports parse errors and changes of the SQL, and takes the server's tables
// and views from a metadata provider. QueryBuilderView (QueryBuilderView.h) edits it.

#include "ui/SelectStatement.h"
#include "ui/SqlParser.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ui {

// A table or view of the server, with its columns; `schema` names the database of a system
// object (empty for the current database's own).
struct MetadataObject {
    QString name;
    bool view = false;
    QStringList columns;
    QString schema;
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

} // namespace ui
