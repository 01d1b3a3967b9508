/*
 * Turns a query held as columns, tables and loose clause texts into one SELECT statement, each
 * clause starting a new line. One pass over the columns sorts their parts into select list, WHERE,
 * GROUP BY, HAVING and sort keys; the clauses are then appended in the order SQL requires. The
 * helpers complete a bare criterion, join conditions with AND and look for a sort or limit in the
 * text after a set operator. That last answer helps decide whether ORDER BY closes the first block
 * or the whole statement.
 */
#include "ui/SelectStatement.h"
#include "ui/SqlTokens.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace ui {

// A criterion that starts with no operator is taken as a value to equal: "5" becomes "= 5", while
// "> 5" and "like 'a%'" stay. The \b keeps a word such as "island" from counting as "is". Blank
// input would give a bare "= ", so callers test for it first.
QString CriteriaCondition(const QString &criteria) {
    static const QRegularExpression leadingOperator(
        QStringLiteral("^([=<>!]|(not|like|in|between|is|regexp|rlike|sounds|member)\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString c = criteria.trimmed();
    return leadingOperator.match(c).hasMatch() ? c : QStringLiteral("= ") + c;
}

namespace {

// The conditions joined by AND; a condition that is an OR chain is put in parentheses
// when it is not alone.
QString conjunction(const QStringList &terms, const QString &other) {
    QStringList all = terms;
    // AND binds tighter than OR: "a = 1" with "b = 2 OR c = 3" must become "a = 1 AND (b = 2 OR c
    // = 3)".
    if (!other.trimmed().isEmpty())
        all << (terms.isEmpty() || !HasTopLevelOr(other)
                    ? other.trimmed()
                    : QLatin1Char('(') + other.trimmed() + QLatin1Char(')'));
    return all.join(QStringLiteral(" AND "));
}

// The set operations end with an ORDER BY or LIMIT of the whole statement.
bool tailSortsOrLimits(const QString &tail) {
    std::optional<sql::ParseFailure> failure;
    // Only depth 0 counts: "UNION (SELECT a FROM t LIMIT 1)" limits its own block, and an ORDER BY
    // inside OVER (...) sorts no result.
    int depth = 0;
    for (const sql::Token &t : sql::tokenize(tail, &failure)) {
        if (t.kind == sql::Tok::Symbol && t.text == QLatin1String("("))
            ++depth;
        else if (t.kind == sql::Tok::Symbol && t.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && t.kind == sql::Tok::Word &&
                 (t.text.compare(QLatin1String("order"), Qt::CaseInsensitive) == 0 ||
                  t.text.compare(QLatin1String("limit"), Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

} // namespace

QString SelectStatement::Build() const {
    // While this text is set, changes to the other fields don't show in the result.
    if (!asWritten.isEmpty())
        return asWritten;
    QStringList lines;
    if (!with.isEmpty())
        lines << QStringLiteral("WITH ") + with;
    QStringList output, whereTerms, groups, havingTerms;
    // Pointers into `columns`; the place search below compares these addresses, so the loops must
    // go by reference, not by copy.
    QList<const QueryColumn *> sorted;
    for (const QueryColumn &c : columns) {
        if (c.expression.trimmed().isEmpty())
            continue;
        if (c.output)
            output << (c.alias.isEmpty() ? c.Value() : c.Value() + QStringLiteral(" AS ") + c.alias);
        // WHERE is applied before rows are grouped, so a criterion on an aggregate has to go to
        // HAVING.
        if (!c.criteria.trimmed().isEmpty())
            (c.aggregate.isEmpty() ? whereTerms : havingTerms)
                << c.Value() + QLatin1Char(' ') + CriteriaCondition(c.criteria);
        if (c.grouping && c.aggregate.isEmpty())
            groups << c.expression;
        if (!c.sortType.isEmpty())
            sorted << &c;
    }
    QString head = QStringLiteral("SELECT ");
    if (!modifiers.isEmpty())
        head += modifiers + QLatin1Char(' ');
    lines << head + (output.isEmpty() ? QStringLiteral("*") : output.join(QStringLiteral(", ")));
    QString from;
    for (const SqlSource &t : tables) {
        QString source = t.table;
        if (!t.alias.isEmpty())
            source += QLatin1Char(' ') + t.alias;
        if (!t.hints.isEmpty())
            source += QLatin1Char(' ') + t.hints;
        if (from.isEmpty()) {
            from = QStringLiteral("FROM ") + source;
            continue;
        }
        // An entry with a blank join is listed with a comma too; neither form writes a condition.
        if (t.join.trimmed() == QLatin1String(",") || t.join.trimmed().isEmpty()) {
            from += QStringLiteral(", ") + source;
            continue;
        }
        from += QLatin1Char('\n') + t.join.trimmed() + QLatin1Char(' ') + source;
        const QString condition = t.condition.trimmed();
        if (condition.startsWith(QLatin1String("using"), Qt::CaseInsensitive))
            from += QLatin1Char(' ') + condition;
        else if (!condition.isEmpty())
            from += QStringLiteral(" ON ") + condition;
    }
    if (!from.isEmpty())
        lines << from;
    if (const QString w = conjunction(whereTerms, where); !w.isEmpty())
        lines << QStringLiteral("WHERE ") + w;
    if (!groups.isEmpty())
        lines << QStringLiteral("GROUP BY ") + groups.join(QStringLiteral(", ")) +
                     (withRollup ? QStringLiteral(" WITH ROLLUP") : QString());
    if (const QString h = conjunction(havingTerms, having); !h.isEmpty())
        lines << QStringLiteral("HAVING ") + h;
    if (!window.isEmpty())
        lines << QStringLiteral("WINDOW ") + window;
    // Before a set operator the server takes no ORDER BY or LIMIT of a bare block: a sort of
    // the result goes after the last block, as the whole statement's, naming its result
    // column by alias or place. A block with its own LIMIT, a sort on a column that is not
    // output, or set operations with their own ORDER BY or LIMIT put the block in parentheses.
    const bool setOperation = !unionTail.isEmpty();
    bool wholeSort = setOperation && limit.isEmpty() && into.isEmpty() && !tailSortsOrLimits(unionTail);
    // One sort key outside the select list is enough to keep the sort in the first block, as the
    // combined result has no such column.
    for (const QueryColumn *c : sorted)
        wholeSort = wholeSort && c->output;
    QString order;
    if (!sorted.isEmpty()) {
        // Columns with no positive sort order come last, and ties keep column order: orders 0, 2,
        // 1 are written as 1, 2, 0.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QueryColumn *a, const QueryColumn *b) {
            const int x = a->sortOrder > 0 ? a->sortOrder : INT_MAX,
                      y = b->sortOrder > 0 ? b->sortOrder : INT_MAX;
            return x < y;
        });
        QStringList items;
        for (const QueryColumn *c : sorted) {
            QString item = c->output && !c->alias.isEmpty() ? c->alias : c->Value();
            if (wholeSort && c->alias.isEmpty()) {
                // Counts as the select list was filled, skipping blank and non-output columns:
                // with a shown, b hidden and c shown, c is place 2. Both loops must skip alike.
                int place = 0;
                for (const QueryColumn &o : columns) {
                    if (o.output && !o.expression.trimmed().isEmpty())
                        ++place;
                    if (&o == c)
                        break;
                }
                item = QString::number(place);
            }
            if (c->sortType.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0)
                item += QStringLiteral(" DESC");
            items << item;
        }
        order = QStringLiteral("ORDER BY ") + items.join(QStringLiteral(", "));
        if (!wholeSort)
            lines << order;
    }
    if (!limit.isEmpty()) {
        // `limit` holds either the bare text after LIMIT ("10" becomes "LIMIT 10") or a complete
        // OFFSET/FETCH clause.
        const bool clause = limit.startsWith(QLatin1String("offset"), Qt::CaseInsensitive) ||
                            limit.startsWith(QLatin1String("fetch"), Qt::CaseInsensitive);
        lines << (clause ? limit : QStringLiteral("LIMIT ") + limit);
    }
    for (const QString *tail : {&into, &locking})
        if (!tail->isEmpty())
            lines << *tail;
    if (setOperation) {
        if ((!wholeSort && !sorted.isEmpty()) || !limit.isEmpty()) {
            // The parenthesis opens at the SELECT line, after any WITH line, so that the WITH
            // clause stays outside the block.
            const int first = with.isEmpty() ? 0 : 1;
            lines[first].prepend(QLatin1Char('('));
            lines.last().append(QLatin1Char(')'));
        }
        lines << unionTail;
        if (wholeSort && !sorted.isEmpty())
            lines << order;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace ui
