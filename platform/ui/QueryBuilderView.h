#pragma once
// The builder's statement for editing: the server's tables and views with their columns to
// add from, the FROM entries with their aliases, joins and conditions, a grid of columns
// (output, expression, aggregate, alias, sort type and order, grouping, criteria; the last,
// empty row adds one) and the conditions on no column. Every edit goes to the builder, which
// rebuilds the SQL, and the view shows the result.

#include "ui/SelectStatement.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

class QueryBuilder;

class QueryBuilderView : public QWidget {
    Q_OBJECT
public:
    explicit QueryBuilderView(QueryBuilder *builder, QWidget *parent = nullptr);

    // The grids' columns.
    enum TableColumn { tcTable, tcAlias, tcJoin, tcCondition };
    enum GridColumn {
        gcOutput,
        gcExpression,
        gcAggregate,
        gcAlias,
        gcSortType,
        gcSortOrder,
        gcGrouping,
        gcCriteria
    };

    QTreeWidget *objects = nullptr; // the server's tables and views, with their columns
    QTableWidget *tables = nullptr;
    QPushButton *removeTable = nullptr;
    QTableWidget *columns = nullptr;
    QLineEdit *where = nullptr, *having = nullptr;

    // Shows the builder's statement and metadata.
    void refresh();
    void refreshObjects();
    // Adds a server table (of `schema`, when given) to FROM, joined by INNER JOIN after the first.
    void addTable(const QString &name, const QString &schema = QString());
    // Adds a column of a server table, adding the table first when it is not used yet.
    void addColumn(const QString &table, const QString &column, const QString &schema = QString());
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
