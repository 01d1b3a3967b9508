/*
 * Maps a parsed SELECT onto one list of columns that carry output, criteria, grouping and sort
 * together. Result columns come first; then the WHERE, GROUP BY, HAVING and ORDER BY items are
 * each attached to a matching column. Where none matches, a column that is not output is appended,
 * and later clauses can reuse it. Conditions that fit no column stay as text in where or having.
 */
#include "ui/SelectStatement.h"

#include <functional>

namespace ui {

// With aggregate COUNT, distinct set and expression id, the result is COUNT(DISTINCT id). Without
// an aggregate, distinct is ignored.
QString QueryColumn::Value() const {
    if (aggregate.isEmpty())
        return expression;
    return aggregate + QLatin1Char('(') + (distinct ? QStringLiteral("DISTINCT ") : QString()) + expression +
           QLatin1Char(')');
}

SelectStatement SelectStatement::FromParts(const SelectParts &parts, const QString &sql) {
    SelectStatement st;
    // A query that isn't plain is kept whole in asWritten, less one closing semicolon, and the
    // other fields keep their defaults.
    if (!parts.plain) {
        st.asWritten = sql.trimmed();
        if (st.asWritten.endsWith(QLatin1Char(';')))
            st.asWritten.chop(1);
        return st;
    }
    st.with = parts.with;
    st.modifiers = parts.modifiers;
    st.tables = parts.sources;
    st.withRollup = parts.withRollup;
    st.window = parts.window;
    st.limit = parts.limit;
    st.into = parts.into;
    st.locking = parts.locking;
    st.unionTail = parts.unionTail;
    for (const SqlSelectItem &item : parts.items) {
        QueryColumn c;
        c.expression = item.aggregate.isEmpty() ? item.expression : item.argument;
        c.aggregate = item.aggregate;
        c.distinct = item.distinct;
        c.alias = item.alias;
        st.columns << c;
    }
    // Taken before hidden columns are appended, because a position in GROUP BY or ORDER BY counts
    // result columns only. With two of them, ORDER BY 2 finds index 1, while 3 is no position.
    const int outputCount = int(st.columns.size());
    // The result column an item names: by its number, its alias or its value.
    const auto findColumn = [&](const QString &text, bool byAlias,
                                const std::function<bool(const QueryColumn &)> &free) {
        bool isNumber = false;
        const int n = text.trimmed().toInt(&isNumber);
        if (byAlias && isNumber && n >= 1 && n <= outputCount && free(st.columns[n - 1]))
            return n - 1;
        const QString key = NormalizedSql(text);
        for (int i = 0; i < int(st.columns.size()); ++i) {
            const QueryColumn &c = st.columns[i];
            if (!free(c))
                continue;
            if (NormalizedSql(c.Value()) == key ||
                (byAlias && c.output && !c.alias.isEmpty() && NormalizedSql(c.alias) == key))
                return i;
        }
        return -1;
    };
    // A column that is not output, for an item of no result column.
    const auto added = [&](const QString &value) {
        QueryColumn c;
        c.output = false;
        SelectParts item;
        // Parsing the value as a one-item SELECT splits an aggregate such as SUM(x) into SUM and
        // x. If that fails, the whole text becomes the expression.
        if (ParseSelect(QStringLiteral("SELECT ") + value, &item, nullptr) && item.items.size() == 1 &&
            !item.items[0].aggregate.isEmpty()) {
            c.aggregate = item.items[0].aggregate;
            c.distinct = item.items[0].distinct;
            c.expression = item.items[0].argument;
        } else {
            c.expression = value;
        }
        st.columns << c;
        return int(st.columns.size()) - 1;
    };
    const auto criteria = [&](const QList<SqlCondition> &terms, bool having, QString *other) {
        QStringList rest;
        for (const SqlCondition &term : terms) {
            if (term.left.isEmpty()) {
                rest << term.text;
                continue;
            }
            // A column holds one criterion, so a second condition on the same value needs another
            // column. WHERE terms take columns without an aggregate and HAVING terms take those
            // with one. Aliases and positions are matched for HAVING but not for WHERE, where SQL
            // doesn't allow them.
            int i = findColumn(term.left, having, [&](const QueryColumn &c) {
                return c.criteria.isEmpty() && having == !c.aggregate.isEmpty();
            });
            if (i < 0) {
                i = added(term.left);
                // The column just appended is of the wrong kind for this clause, so it is taken
                // off again and the term stays as text.
                if (having != !st.columns[i].aggregate.isEmpty()) {
                    st.columns.removeLast();
                    rest << term.text;
                    continue;
                }
            }
            st.columns[i].criteria = term.rest;
        }
        *other = rest.join(QStringLiteral(" AND "));
    };
    // Terms are put together with AND, so a condition with OR at work can't be spread over columns
    // and is kept whole.
    if (parts.whereOr)
        st.where = parts.where;
    else
        criteria(parts.whereTerms, false, &st.where);
    for (const SqlSortItem &g : parts.groupBy) {
        int i = findColumn(g.expression, true,
                           [](const QueryColumn &c) { return !c.grouping && c.aggregate.isEmpty(); });
        if (i < 0)
            i = added(g.expression);
        st.columns[i].grouping = true;
    }
    criteria(parts.havingTerms, true, &st.having);
    int order = 0;
    for (const SqlSortItem &o : parts.orderBy) {
        int i = findColumn(o.expression, true, [](const QueryColumn &c) { return c.sortType.isEmpty(); });
        if (i < 0)
            i = added(o.expression);
        // A missing direction means ascending, as in SQL. Sort numbers follow the ORDER BY list
        // from 1.
        st.columns[i].sortType = o.direction.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0
                                     ? QStringLiteral("DESC")
                                     : QStringLiteral("ASC");
        st.columns[i].sortOrder = ++order;
    }
    return st;
}

} // namespace ui
