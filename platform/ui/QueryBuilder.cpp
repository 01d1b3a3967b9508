#include "ui/QueryBuilder.h"

namespace ui {

bool QueryBuilder::setStatement(const SelectStatement &statement) {
    const QString sql = statement.Build();
    SelectParts parsed;
    SqlParseError error;
    if (!ParseSelect(sql, &parsed, &error)) {
        m_failed = true;
        if (OnSQLError)
            OnSQLError(this, error.position, error.text);
        return false;
    }
    // The statement stays as edited: a column that only waits for its sort or criteria
    // keeps its row.
    m_statement = statement;
    m_parts = parsed;
    // After a refused edit the same SQL counts as a change: the error is gone.
    if (sql == m_sql && !m_failed)
        return true;
    m_failed = false;
    m_sql = sql;
    if (OnSQLUpdated)
        OnSQLUpdated(this);
    return true;
}

void QueryBuilder::setSQL(const QString &sql) {
    // The builder's own text: the statement stays as edited.
    if (sql == m_sql && !m_failed && !m_sql.isEmpty())
        return;
    SqlParseError error;
    SelectParts parts;
    if (!ParseSelect(sql, &parts, &error)) {
        if (OnSQLError)
            OnSQLError(this, error.position, error.text);
        return;
    }
    m_parts = parts;
    m_statement = SelectStatement::FromParts(parts, sql);
    const bool changed = sql != m_sql;
    m_sql = sql;
    if (changed && OnSQLUpdated)
        OnSQLUpdated(this);
}

void QueryBuilder::RefreshMetadata() {
    if (!MetadataProvider)
        return;
    m_metadata = MetadataProvider();
    emit MetadataChanged();
}

} // namespace ui
