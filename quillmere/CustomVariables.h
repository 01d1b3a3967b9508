#pragma once
// The custom variables of table Variables: the grid's model, which edits and deletes each
// row by its SQLite rowid (the table's two columns hold no key, and two rows may be alike),
// and the window that shows it. Every edit is posted to the table at once; a new row is
// stored as soon as it has a name.

#include <QAbstractTableModel>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <vector>

class QTableView;
class QToolBar;

namespace quillmere {

class TVariablesTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName = 0, ColValue = 1 };

    explicit TVariablesTable(const QSqlDatabase &db, QObject *parent = nullptr);

    // Reads the rows again in table order; a row not yet stored is dropped. Throws on a
    // database error.
    void select();
    // Stores the new row when it has a name; throws on a database error or a row without
    // a name.
    void post();
    // Drops the new row that is not yet stored.
    void cancel();
    // Whether `row` is the new row, not yet stored.
    bool isPending(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Posts the field; a database error is shown in the add-in's error dialog and the
    // field keeps its stored text.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Adds one new row (only one is held at a time).
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    // Deletes the rows from the table by their rowids; errors as for setData.
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    struct Row {
        qint64 rowid = 0; // 0: not yet stored
        QString name, value;
    };
    void exec(const QString &sql, const QVariantList &values, qint64 *insertedId = nullptr);
    std::vector<Row> m_rows;
    QSqlDatabase m_db;
};

// The custom-variables window: the grid over table Variables with its data navigator.
// (php_host has a TPHPVariables of its own.)
class TPHPVariables : public QWidget {
    Q_OBJECT
public:
    explicit TPHPVariables(TVariablesTable *table, QWidget *parent = nullptr);
    QTableView *cxGrid1 = nullptr;
    QToolBar *Navigator = nullptr;

protected:
    void showEvent(QShowEvent *event) override; // centred on the screen

private:
    QPointer<TVariablesTable> m_table;
};

} // namespace quillmere
