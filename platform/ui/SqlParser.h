#pragma once
// A recursive-descent parser of MySQL/MariaDB SELECT statements. It reads the whole query
// grammar (WITH, UNION/EXCEPT/INTERSECT, joins, index hints, window functions, INTO,
// locking clauses, the special function forms and every literal form) and returns the parts
// of the first query block as written, or the position and text of the first syntax error.
// OutlineSql lists the statements of a script with their sections for a structure view.

#include <QList>
#include <QString>
#include <QStringList>

namespace ui {

struct SqlParseError {
    int position = -1; // 0-based character offset into the text
    int line = 0;      // 1-based
    int column = 0;    // 1-based
    QString text;
};

// One result column as written: `expression` without its alias; `aggregate` (upper case)
// and `argument` are set when the expression is one call of COUNT, SUM, AVG, MIN or MAX.
struct SqlSelectItem {
    QString expression, alias;
    QString aggregate, argument;
    bool distinct = false; // the aggregate's DISTINCT
};

// One entry of the FROM list. `join` is empty for the first, else "," or the join words as
// written; `condition` is the ON expression, or "USING (...)" as written. Derived tables and
// parenthesised joins keep their text in `table`.
struct SqlSource {
    QString join, table, alias, hints, condition;
    bool derived = false;
};

// A term of a top-level AND chain; `left` and `rest` split a comparison, LIKE, IN, BETWEEN,
// IS or REGEXP predicate at the end of its first operand (both empty for other terms).
struct SqlCondition {
    QString text, left, rest;
};

struct SqlSortItem {
    QString expression, direction; // direction as written, empty when absent
};

struct SelectParts {
    bool plain = false; // the statement starts with a SELECT query block the parts describe
    QString with;       // the WITH clause as written
    QString modifiers;
    QList<SqlSelectItem> items;
    QList<SqlSource> sources;
    QString where;
    QList<SqlCondition> whereTerms; // one term holding all of WHERE when it is no AND chain
    bool whereOr = false;           // WHERE is an OR or XOR chain
    QList<SqlSortItem> groupBy;
    bool withRollup = false;
    QString having;
    QList<SqlCondition> havingTerms;
    QString window; // after WINDOW
    QList<SqlSortItem> orderBy;
    QString limit;     // after LIMIT, or the OFFSET/FETCH clause as written
    QString into;      // "INTO ..." as written
    QString locking;   // "FOR UPDATE ..." or "LOCK IN SHARE MODE ..." as written
    QString unionTail; // from the first set operator to the end, as written
    // Every table of the statement (sub-queries included; derived tables as written) and
    // every alias as "alias=table", in order of appearance.
    QStringList usedTables, aliases;
};

// False with the error filled in when the text is no SELECT statement (comments and one
// final semicolon allowed).
bool ParseSelect(const QString &sql, SelectParts *parts, SqlParseError *error);

// The statements of a script, split at semicolons: their kind (the first word, lower case:
// select, insert, update, delete, ...), where each starts, their sections (select, from,
// where, group, order, having, as far as they occur outside parentheses) with positions, and
// their tables and aliases. Text after a lexical error ends the outline.
struct SqlOutlineStatement {
    QString kind;
    int position = 0, end = 0;
    QList<QPair<QString, int>> sections;
    QStringList tables, aliases;
};
QList<SqlOutlineStatement> OutlineSql(const QString &text);

// The text with blanks collapsed, outside quotes, and quotes around names dropped, lower
// case: two expressions written differently compare equal.
QString NormalizedSql(const QString &text);
// `name` as an SQL identifier: in backquotes unless it is a plain, unreserved name.
QString QuoteSqlName(const QString &name);
// The expression's top level is an OR or XOR chain, which needs parentheses inside AND.
bool HasTopLevelOr(const QString &expression);

} // namespace ui
