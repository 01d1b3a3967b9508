#pragma once
// The statement a visual query builder edits: its tables with their joins, and one row per
// column with its output, alias, aggregate, sort, grouping and criteria; the conditions on
// no column and the clauses the builder does not take apart (WITH, WINDOW, LIMIT, INTO,
// locking, set operations, a query that is no plain SELECT) kept as written. Build (the SQL
// writer, SqlWriter.cpp) writes it as SQL text, one clause a line.

#include "ui/SqlParser.h"

#include <QList>
#include <QString>

namespace ui {

struct QueryColumn {
    QString expression;    // without its aggregate
    QString aggregate;     // COUNT, SUM, AVG, MIN or MAX; empty for none
    bool distinct = false; // the aggregate over distinct values
    QString alias;
    bool output = true; // in the result; a column that is not may still sort, group or filter
    QString sortType;   // "ASC", "DESC" or empty
    int sortOrder = 0;  // the place among the sorted columns
    bool grouping = false;
    QString criteria; // the condition without the column: "> 5", "LIKE 'a%'", "IS NULL"
    // The expression within its aggregate.
    QString Value() const;
};

struct SelectStatement {
    QString asWritten; // a statement that is no plain SELECT: built as it stands
    QString with, modifiers;
    QList<QueryColumn> columns;
    QList<SqlSource> tables;
    QString where; // the conditions on no column
    bool withRollup = false;
    QString having; // the conditions on no aggregate column
    QString window, limit, into, locking, unionTail;

    QString Build() const;
    // The statement of parsed parts: WHERE and HAVING terms on a column become its criteria,
    // GROUP BY and ORDER BY items its grouping and sort; items on no result column add a
    // column that is not output.
    static SelectStatement FromParts(const SelectParts &parts, const QString &sql);
};

// The criteria as a condition after the column: "= value" when no operator leads.
QString CriteriaCondition(const QString &criteria);

} // namespace ui
