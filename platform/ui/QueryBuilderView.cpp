/*
 * Turns the builder's statement into editable grids and turns the grids back into a statement. An
 * edit in a cell, combo box or line runs edited(), which reads the whole view through edits() and
 * passes it to the builder by apply(). When the builder accepts it, a refresh is queued that fills
 * the view again from the stored statement. Commands that add or remove tables and columns start
 * from current(), change that copy and take the same path. Two flags keep the cycle in order:
 * m_filling mutes signals during a fill, and m_stale marks rows that still await their refresh.
 */
#include "ui/QueryBuilderView.h"

#include "ui/QueryBuilder.h"
#include "ui/TaskDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// These texts are both shown and written to the statement's join field, so each must be valid SQL
// as it stands.
const QStringList joinTypes{QStringLiteral(","),
                            QStringLiteral("INNER JOIN"),
                            QStringLiteral("LEFT JOIN"),
                            QStringLiteral("RIGHT JOIN"),
                            QStringLiteral("CROSS JOIN"),
                            QStringLiteral("NATURAL JOIN"),
                            QStringLiteral("STRAIGHT_JOIN")};
// The " DISTINCT" ending is significant: refresh() composes it from the column's distinct flag,
// and edits() splits it off again.
const QStringList aggregateTypes{QString(),
                                 QStringLiteral("COUNT"),
                                 QStringLiteral("COUNT DISTINCT"),
                                 QStringLiteral("SUM"),
                                 QStringLiteral("SUM DISTINCT"),
                                 QStringLiteral("AVG"),
                                 QStringLiteral("AVG DISTINCT"),
                                 QStringLiteral("MIN"),
                                 QStringLiteral("MAX")};
// The order matters: refresh() selects by index, with 1 for ASC and 2 for DESC, and edits()
// compares against the same two entries.
const QStringList sortTypes{QString(), QStringLiteral("Ascending"), QStringLiteral("Descending")};

QTableWidgetItem *textItem(const QString &text) { return new QTableWidgetItem(text); }

// The flags leave out ItemIsEditable, so the cell can be ticked but no text can be typed into it.
QTableWidgetItem *checkItem(bool checked) {
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A cell that has no item reads as empty text, so callers need no null check.
QString cellText(const QTableWidget *grid, int row, int column) {
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text().trimmed() : QString();
}

bool cellChecked(const QTableWidget *grid, int row, int column) {
    const QTableWidgetItem *item = grid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Gives empty text where the cell holds no combo box, as in the join cell of the first table row.
QString comboText(const QTableWidget *grid, int row, int column) {
    const auto *combo = qobject_cast<QComboBox *>(grid->cellWidget(row, column));
    return combo ? combo->currentText() : QString();
}

// A table's name in SQL, with its database when given.
QString qualifiedName(const QString &schema, const QString &name) {
    return schema.isEmpty() ? QuoteSqlName(name)
                            : QuoteSqlName(schema) + QLatin1Char('.') + QuoteSqlName(name);
}

// The name a query refers to a FROM entry by: its alias, else its table.
QString reference(const SqlSource &t) { return t.alias.isEmpty() ? t.table : t.alias; }

} // namespace

QueryBuilderView::QueryBuilderView(QueryBuilder *builder, QWidget *parent)
    : QWidget(parent), m_builder(builder) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    objects = new QTreeWidget(split);
    objects->setObjectName(QStringLiteral("objects"));
    objects->setHeaderLabels({QStringLiteral("Database objects")});
    split->addWidget(objects);

    auto *right = new QWidget(split);
    auto *r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel(QStringLiteral("Tables:"), right));
    tableRow->addStretch();
    removeTable = new QPushButton(QStringLiteral("Remove Table"), right);
    removeTable->setObjectName(QStringLiteral("removeTable"));
    tableRow->addWidget(removeTable);
    r->addLayout(tableRow);
    tables = new QTableWidget(0, 4, right);
    tables->setObjectName(QStringLiteral("tables"));
    tables->setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("Alias"),
                                       QStringLiteral("Join"), QStringLiteral("Condition")});
    tables->horizontalHeader()->setStretchLastSection(true);
    tables->setSelectionBehavior(QAbstractItemView::SelectRows);
    tables->setMaximumHeight(120);
    r->addWidget(tables);
    columns = new QTableWidget(0, 8, right);
    columns->setObjectName(QStringLiteral("columns"));
    columns->setHorizontalHeaderLabels({QStringLiteral("Output"), QStringLiteral("Expression"),
                                        QStringLiteral("Aggregate"), QStringLiteral("Alias"),
                                        QStringLiteral("Sort Type"), QStringLiteral("Sort Order"),
                                        QStringLiteral("Grouping"), QStringLiteral("Criteria")});
    columns->horizontalHeader()->setStretchLastSection(true);
    r->addWidget(columns, 1);
    auto *form = new QFormLayout;
    where = new QLineEdit(right);
    where->setObjectName(QStringLiteral("where"));
    having = new QLineEdit(right);
    having->setObjectName(QStringLiteral("having"));
    form->addRow(QStringLiteral("Other criteria:"), where);
    form->addRow(QStringLiteral("Other group criteria:"), having);
    r->addLayout(form);
    split->addWidget(right);
    // Extra width goes to the right pane, while the object tree keeps its size.
    split->setStretchFactor(1, 1);

    // itemChanged also fires when code sets or alters an item, so each fill of the grids must run
    // with m_filling set.
    connect(tables, &QTableWidget::itemChanged, this, [this] { edited(); });
    connect(columns, &QTableWidget::itemChanged, this, [this] { edited(); });
    // editingFinished comes on Enter or loss of focus, so half-typed criteria are not parsed at
    // each keystroke.
    connect(where, &QLineEdit::editingFinished, this, [this] { edited(); });
    connect(having, &QLineEdit::editingFinished, this, [this] { edited(); });
    // Goes through guarded() because an exception must not escape from a slot into Qt's event
    // loop.
    connect(objects, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { guarded([this, item] { objectActivated(item); }); });
    connect(removeTable, &QPushButton::clicked, this, [this] {
        guarded([this] {
            // currentRow() is -1 when no row is current.
            if (tables->currentRow() >= 0)
                removeTableAt(tables->currentRow());
        });
    });
    connect(m_builder, &QueryBuilder::MetadataChanged, this, &QueryBuilderView::refreshObjects);
    refresh();
    refreshObjects();
}

void QueryBuilderView::refreshObjects() {
    objects->clear();
    auto *tablesItem = new QTreeWidgetItem(objects, {QStringLiteral("Tables")});
    auto *viewsItem = new QTreeWidgetItem(objects, {QStringLiteral("Views")});
    auto *systemItem = new QTreeWidgetItem(objects, {QStringLiteral("System")});
    for (const MetadataObject &o : m_builder->Metadata()) {
        QTreeWidgetItem *group = !o.schema.isEmpty() ? systemItem : o.view ? viewsItem : tablesItem;
        auto *item =
            new QTreeWidgetItem(group, {o.schema.isEmpty() ? o.name : o.schema + QLatin1Char('.') + o.name});
        // Each entry carries its table name in UserRole, its column name in UserRole + 1 and its
        // schema in UserRole + 2. The visible text can't serve for this, as a system object shows
        // schema and name joined by a dot. A table entry leaves UserRole + 1 unset, which is how
        // objectActivated() tells it from a column.
        item->setData(0, Qt::UserRole, o.name);
        item->setData(0, Qt::UserRole + 2, o.schema);
        for (const QString &c : o.columns) {
            auto *column = new QTreeWidgetItem(item, {c});
            column->setData(0, Qt::UserRole, o.name);
            column->setData(0, Qt::UserRole + 1, c);
            column->setData(0, Qt::UserRole + 2, o.schema);
        }
    }
    tablesItem->setExpanded(true);
    viewsItem->setExpanded(true);
}

// The three group headings carry no data, so both names come back empty and activating one does
// nothing.
void QueryBuilderView::objectActivated(QTreeWidgetItem *item) {
    const QString table = item->data(0, Qt::UserRole).toString();
    const QString column = item->data(0, Qt::UserRole + 1).toString();
    const QString schema = item->data(0, Qt::UserRole + 2).toString();
    if (column.isEmpty() && !table.isEmpty())
        addTable(table, schema);
    else if (!column.isEmpty())
        addColumn(table, column, schema);
}

void QueryBuilderView::refresh() {
    // Cleared at the start so that current() doesn't ask for the same fill twice. If current() has
    // already run the refresh, the queued call still comes later and simply fills the view again.
    m_stale = false;
    m_filling = true;
    const SelectStatement &st = m_builder->Statement();
    // A statement kept as plain text has no parts to show, so the grids and lines are disabled and
    // edited() ignores it too.
    const bool editable = st.asWritten.isEmpty();
    tables->setEnabled(editable);
    columns->setEnabled(editable);
    where->setEnabled(editable);
    having->setEnabled(editable);
    tables->setRowCount(0);
    for (const SqlSource &t : st.tables) {
        const int row = tables->rowCount();
        tables->insertRow(row);
        QTableWidgetItem *name = textItem(t.table);
        // The text of a derived entry is shown but can't be changed here; its alias, join and
        // condition still can.
        if (t.derived)
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        tables->setItem(row, tcTable, name);
        tables->setItem(row, tcAlias, textItem(t.alias));
        tables->setItem(row, tcCondition, textItem(t.condition));
        // The first FROM entry has nothing before it to join to, so it gets a blank join cell
        // without a combo box, and neither that cell nor its condition can be edited.
        if (row == 0) {
            tables->setItem(row, tcJoin, new QTableWidgetItem);
            tables->item(row, tcJoin)->setFlags(Qt::ItemIsEnabled);
            tables->item(row, tcCondition)->setFlags(Qt::ItemIsEnabled);
            continue;
        }
        auto *join = new QComboBox(tables);
        join->addItems(joinTypes);
        const QString type = t.join.simplified().toUpper();
        // A join outside the fixed list, such as LEFT OUTER JOIN, is added as a choice. Without
        // this, setCurrentText would find no match, the combo box would stay on its first entry,
        // and the next edit would turn the join into a comma.
        if (join->findText(type) < 0)
            join->addItem(type);
        join->setCurrentText(type);
        connect(join, &QComboBox::currentIndexChanged, this, [this] { edited(); });
        tables->setCellWidget(row, tcJoin, join);
    }
    columns->setRowCount(0);
    QList<QueryColumn> rows = st.columns;
    // The blank row goes into a copy of the list, not into the statement. edits() skips it until
    // an expression is typed.
    rows << QueryColumn();
    for (const QueryColumn &c : rows) {
        const int row = columns->rowCount();
        columns->insertRow(row);
        columns->setItem(row, gcOutput, checkItem(c.output));
        columns->setItem(row, gcExpression, textItem(c.expression));
        auto *aggregate = new QComboBox(columns);
        aggregate->addItems(aggregateTypes);
        const QString aggregateText = c.aggregate + (c.distinct ? QStringLiteral(" DISTINCT") : QString());
        // Aggregates missing from the list are kept in the same way as unusual joins, so that an
        // unrelated edit doesn't lose them.
        if (aggregate->findText(aggregateText) < 0)
            aggregate->addItem(aggregateText);
        aggregate->setCurrentText(aggregateText);
        connect(aggregate, &QComboBox::currentIndexChanged, this, [this] { edited(); });
        columns->setCellWidget(row, gcAggregate, aggregate);
        columns->setItem(row, gcAlias, textItem(c.alias));
        auto *sort = new QComboBox(columns);
        sort->addItems(sortTypes);
        sort->setCurrentIndex(c.sortType == QLatin1String("ASC")    ? 1
                              : c.sortType == QLatin1String("DESC") ? 2
                                                                    : 0);
        connect(sort, &QComboBox::currentIndexChanged, this, [this] { edited(); });
        columns->setCellWidget(row, gcSortType, sort);
        // Zero means no sort position and is shown as an empty cell, which edits() reads back as
        // 0.
        columns->setItem(row, gcSortOrder,
                         textItem(c.sortOrder > 0 ? QString::number(c.sortOrder) : QString()));
        columns->setItem(row, gcGrouping, checkItem(c.grouping));
        columns->setItem(row, gcCriteria, textItem(c.criteria));
    }
    where->setText(st.where);
    having->setText(st.having);
    m_filling = false;
}

// Commands index and extend the statement, so the rows must first match what the builder stored.
// After a refused edit nothing is stale, and the refused text in the grids is part of the result.
SelectStatement QueryBuilderView::current() {
    // The grids show the last edit once its refresh has run.
    if (m_stale)
        refresh();
    return edits();
}

SelectStatement QueryBuilderView::edits() const {
    // Starts from the stored statement so that parts with no cell in the view, such as WITH, LIMIT
    // or locking, survive an edit. Only the tables, the columns and the two criteria lines are
    // replaced.
    SelectStatement st = m_builder->Statement();
    st.tables.clear();
    const QList<SqlSource> &old = m_builder->Statement().tables;
    for (int row = 0; row < tables->rowCount(); ++row) {
        // Begins with the stored entry of that row to keep fields the grid doesn't show, such as
        // the derived flag.
        SqlSource t = row < old.size() ? old[row] : SqlSource();
        t.table = cellText(tables, row, tcTable);
        if (t.table.isEmpty())
            continue;
        t.alias = cellText(tables, row, tcAlias);
        // Tests the tables gathered so far, not the row number. If the first row's name is
        // cleared, the second row becomes the first entry and must lose its join and condition.
        t.join = st.tables.isEmpty() ? QString() : comboText(tables, row, tcJoin);
        if (!st.tables.isEmpty() && t.join.isEmpty())
            t.join = QStringLiteral("INNER JOIN");
        t.condition = st.tables.isEmpty() ? QString() : cellText(tables, row, tcCondition);
        st.tables << t;
    }
    st.columns.clear();
    int sorted = 0;
    for (int row = 0; row < columns->rowCount(); ++row) {
        QueryColumn c;
        c.expression = cellText(columns, row, gcExpression);
        if (c.expression.isEmpty())
            continue;
        c.output = cellChecked(columns, row, gcOutput);
        QString aggregate = comboText(columns, row, gcAggregate);
        // "COUNT DISTINCT" gives distinct = true and, by the first word, the aggregate COUNT. The
        // empty choice gives an empty aggregate.
        c.distinct = aggregate.endsWith(QLatin1String(" DISTINCT"));
        c.aggregate = aggregate.section(QLatin1Char(' '), 0, 0);
        c.alias = cellText(columns, row, gcAlias);
        const QString sort = comboText(columns, row, gcSortType);
        c.sortType = sort == sortTypes[1]   ? QStringLiteral("ASC")
                     : sort == sortTypes[2] ? QStringLiteral("DESC")
                                            : QString();
        // toInt() yields 0 for empty or non-numeric text, which then counts as unnumbered.
        c.sortOrder = cellText(columns, row, gcSortOrder).toInt();
        if (!c.sortType.isEmpty() && c.sortOrder <= 0)
            c.sortOrder = 1000 + ++sorted; // after the numbered ones, in grid order
        c.grouping = cellChecked(columns, row, gcGrouping);
        c.criteria = cellText(columns, row, gcCriteria);
        st.columns << c;
    }
    // Renumber the sort so that the grid shows 1, 2, ...
    QList<QueryColumn *> order;
    for (QueryColumn &c : st.columns)
        if (!c.sortType.isEmpty())
            order << &c;
    // Sorting pointers leaves the columns in grid order, and stability lets the upper row win when
    // two share a number. Three sorted rows with 2, blank and 1 get the keys 2, 1001 and 1, and
    // are renumbered 2, 3 and 1. The pointers hold because nothing is added to st.columns after
    // they are taken.
    std::stable_sort(order.begin(), order.end(),
                     [](const QueryColumn *a, const QueryColumn *b) { return a->sortOrder < b->sortOrder; });
    for (int i = 0; i < order.size(); ++i)
        order[i]->sortOrder = i + 1;
    // A number typed without a sort type has no effect and is cleared.
    for (QueryColumn &c : st.columns)
        if (c.sortType.isEmpty())
            c.sortOrder = 0;
    st.where = where->text().trimmed();
    st.having = having->text().trimmed();
    return st;
}

// Catches what derives from std::exception; anything else thrown passes through.
void QueryBuilderView::guarded(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Query Builder"), this);
    }
}

void QueryBuilderView::edited() {
    if (m_filling || !m_builder->Statement().asWritten.isEmpty())
        return;
    // Reads with edits(), not current(): a refresh at this point would overwrite what the user has
    // just entered, and would rebuild the grid during its own signal.
    guarded([this] { apply(edits()); });
}

void QueryBuilderView::apply(const SelectStatement &statement) {
    // A refused edit stays in the view to be mended.
    if (!m_builder->setStatement(statement))
        return;
    // Not from within a grid's own signal, which the rows being rebuilt would outlive.
    m_stale = true;
    QMetaObject::invokeMethod(this, &QueryBuilderView::refresh, Qt::QueuedConnection);
}

void QueryBuilderView::addTable(const QString &name, const QString &schema) {
    SelectStatement st = current();
    if (!st.asWritten.isEmpty())
        return;
    SqlSource t;
    t.table = qualifiedName(schema, name);
    // A table used twice needs an alias of its own.
    QStringList used;
    for (const SqlSource &s : st.tables)
        used << NormalizedSql(reference(s));
    // Compares against the names that entries are referred to by. A table present under the alias
    // o doesn't clash, so it can be added again without an alias. If orders is in use under its
    // own name, the new entry becomes orders_1, or orders_2 when that is taken as well.
    if (used.contains(NormalizedSql(t.table))) {
        int n = 1;
        while (used.contains(NormalizedSql(QStringLiteral("%1_%2").arg(name).arg(n))))
            ++n;
        t.alias = QuoteSqlName(QStringLiteral("%1_%2").arg(name).arg(n));
    }
    if (!st.tables.isEmpty())
        t.join = QStringLiteral("INNER JOIN");
    st.tables << t;
    apply(st);
}

void QueryBuilderView::addColumn(const QString &table, const QString &column, const QString &schema) {
    SelectStatement st = current();
    if (!st.asWritten.isEmpty())
        return;
    const QString quoted = NormalizedSql(qualifiedName(schema, table));
    // The first entry for the table is used, so with a table listed twice the column goes to the
    // upper one.
    auto found = std::find_if(st.tables.cbegin(), st.tables.cend(),
                              [&](const SqlSource &s) { return NormalizedSql(s.table) == quoted; });
    if (found == st.tables.cend()) {
        SqlSource t;
        t.table = qualifiedName(schema, table);
        if (!st.tables.isEmpty())
            t.join = QStringLiteral("INNER JOIN");
        st.tables << t;
        // Appending may reallocate the list and invalidate the old iterator, so it is taken again
        // and points to the new entry.
        found = st.tables.cend() - 1;
    }
    QueryColumn c;
    // Once an entry has an alias, SQL no longer accepts the table name as a qualifier, hence
    // reference().
    c.expression = reference(*found) + QLatin1Char('.') + QuoteSqlName(column);
    st.columns << c;
    apply(st);
}

void QueryBuilderView::removeTableAt(int row) {
    SelectStatement st = current();
    if (row < 0 || row >= st.tables.size() || !st.asWritten.isEmpty())
        return;
    // The prefix ends in a space and a dot to match how NormalizedSql separates tokens. The dot
    // also keeps the removal of a table t from catching columns of t2.
    const QString prefix = NormalizedSql(reference(st.tables[row])) + QStringLiteral(" .");
    st.tables.removeAt(row);
    // Whatever entry now comes first can't keep a join or a condition, as nothing stands before
    // it.
    if (!st.tables.isEmpty()) {
        st.tables[0].join.clear();
        st.tables[0].condition.clear();
    }
    // For an aggregated column the expression is just the argument, so COUNT of a removed table's
    // column goes too.
    st.columns.removeIf([&](const QueryColumn &c) { return NormalizedSql(c.expression).startsWith(prefix); });
    apply(st);
}

} // namespace ui
