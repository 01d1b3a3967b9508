#include "SelectStatement.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <functional>

namespace ui {

QString QueryColumn::Value() const {
    if (aggregate.isEmpty())
        return expression;
    return aggregate + QLatin1Char('(') + (distinct ? QStringLiteral("DISTINCT ") : QString()) + expression +
           QLatin1Char(')');
}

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
    if (!other.trimmed().isEmpty())
        all << (terms.isEmpty() || !HasTopLevelOr(other) ? other.trimmed()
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
        if (!c.criteria.trimmed().isEmpty())
            (c.aggregate.isEmpty() ? whereTerms : havingTerms) << c.Value() + QLatin1Char(' ') + CriteriaCondition(c.criteria);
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
        std::stable_sort(sorted.begin(), sorted.end(), [](const QueryColumn *a, const QueryColumn *b) {
            const int x = a->sortOrder > 0 ? a->sortOrder : INT_MAX, y = b->sortOrder > 0 ? b->sortOrder : INT_MAX;
            return x < y;
        });
        QStringList order;
        for (const QueryColumn *c : sorted) {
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

SelectStatement SelectStatement::FromParts(const SelectParts &parts, const QString &sql) {
    SelectStatement st;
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
            int i = findColumn(term.left, having, [&](const QueryColumn &c) {
                return c.criteria.isEmpty() && having == !c.aggregate.isEmpty();
            });
            if (i < 0) {
                i = added(term.left);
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
    if (parts.whereOr)
        st.where = parts.where;
    else
        criteria(parts.whereTerms, false, &st.where);
    for (const SqlSortItem &g : parts.groupBy) {
        int i = findColumn(g.expression, true, [](const QueryColumn &c) { return !c.grouping && c.aggregate.isEmpty(); });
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
        st.columns[i].sortType = o.direction.compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0
                                     ? QStringLiteral("DESC")
                                     : QStringLiteral("ASC");
        st.columns[i].sortOrder = ++order;
    }
    return st;
}

} // namespace ui
