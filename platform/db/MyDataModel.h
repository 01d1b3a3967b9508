#pragma once
// A read-only table model over a dataset's open result, for grids: one column per field,
// headed by its name; binary fields show "(BLOB)". It follows the dataset's opening and closing.

#include <QAbstractTableModel>
#include <QPointer>

namespace db {

class MyDataSet;

class MyDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MyDataModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    MyDataSet *DataSet() const { return m_set; }
    void setDataSet(MyDataSet *set);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QPointer<MyDataSet> m_set;
    QMetaObject::Connection m_link;
};

} // namespace db
