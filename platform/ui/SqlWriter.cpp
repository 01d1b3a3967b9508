/*
 * Writes the text of a SELECT statement from the clauses, tables and columns of a SelectStatement,
 * one clause to a line. One pass over the columns hands each to the result list, WHERE, GROUP BY,
 * HAVING and ORDER BY as its fields demand; then the clauses are put out in the order SQL
 * requires. Conditions from the columns are merged with the free ones by conjunction. A statement
 * with asWritten set skips all of this.
 */
#include "ui/SelectStatement.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace ui {

// A criterion without an operator is compared for equality: 5 becomes = 5, while > 5, IN (1, 2)
// and not null stay as they are. The operator words need a word end after them, so a name such as
// in_stock still gets the equals sign.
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
    // AND binds more tightly than OR: a = 1 with b = 2 OR c = 3 has to become a = 1 AND (b = 2 OR
    // c = 3), or c = 3 alone would be enough.
    if (!other.trimmed().isEmpty())
        all << (terms.isEmpty() || !HasTopLevelOr(other)
                    ? other.trimmed()
                    : QLatin1Char('(') + other.trimmed() + QLatin1Char(')'));
    return all.join(QStringLiteral(" AND "));
}

} // namespace

QString SelectStatement::Build() const {
    if (!asWritten.isEmpty())
        return asWritten;
    QStringList lines;
    if (!with.isEmpty())
        lines << QStringLiteral("WITH ") + with;
    QStringList output, whereTerms, groups, havingTerms;
    QList<const QueryColumn *> sorted;
    for (const QueryColumn &c : columns) {
        if (c.expression.trimmed().isEmpty())
            continue;
        if (c.output)
            output << (c.alias.isEmpty() ? c.Value() : c.Value() + QStringLiteral(" AS ") + c.alias);
        // A test on an aggregate goes to HAVING, since WHERE is applied before the rows are
        // grouped.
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
        // The first table's join and condition are not written, as there is nothing before it to
        // join.
        if (from.isEmpty()) {
            from = QStringLiteral("FROM ") + source;
            continue;
        }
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
    if (!sorted.isEmpty()) {
        // Positive numbers sort in rising order and the rest go last; columns with equal numbers
        // keep their order. Sort orders 2, 0, 1 are written as 1, 2, 0.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QueryColumn *a, const QueryColumn *b) {
            const int x = a->sortOrder > 0 ? a->sortOrder : INT_MAX,
                      y = b->sortOrder > 0 ? b->sortOrder : INT_MAX;
            return x < y;
        });
        QStringList order;
        for (const QueryColumn *c : sorted) {
            // An alias names a result column, so it can stand for the expression only when the
            // column is put out.
            QString item = c->output && !c->alias.isEmpty() ? c->alias : c->Value();
            if (c->sortType.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0)
                item += QStringLiteral(" DESC");
            order << item;
        }
        lines << QStringLiteral("ORDER BY ") + order.join(QStringLiteral(", "));
    }
    if (!limit.isEmpty()) {
        const bool clause = limit.startsWith(QLatin1String("offset"), Qt::CaseInsensitive) ||
                            limit.startsWith(QLatin1String("fetch"), Qt::CaseInsensitive);
        lines << (clause ? limit : QStringLiteral("LIMIT ") + limit);
    }
    for (const QString *tail : {&into, &locking, &unionTail})
        if (!tail->isEmpty())
            lines << *tail;
    return lines.join(QLatin1Char('\n'));
}

} // namespace ui
