/*
 * Shows a dataset's held rows to Qt views without copying them: counts, headers and cells are
 * asked of the dataset on each call, and its changed signal becomes a model reset.
 */
#include "MyDataModel.h"

#include "MyDataSet.h"

namespace db {

void MyDataModel::setDataSet(MyDataSet *set) {
    beginResetModel();
    // Otherwise a dataset set earlier would go on resetting this model.
    disconnect(m_link);
    m_set = set;
    if (set)
        m_link = connect(set, &MyDataSet::changed, this, [this] {
            // The signal comes after the dataset has changed, so the pair encloses nothing; it
            // makes views drop their indexes and ask again.
            beginResetModel();
            endResetModel();
        });
    endResetModel();
}

int MyDataModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_set ? 0 : m_set->RecordCount();
}

int MyDataModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_set ? 0 : m_set->FieldCount();
}

QVariant MyDataModel::data(const QModelIndex &index, int role) const {
    if (!m_set || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    if (m_set->Fields(index.column()).IsBlob())
        return QStringLiteral("(BLOB)");
    return m_set->value(index.row(), index.column()).toString();
}

QVariant MyDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !m_set)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_set->FieldCount() ? QVariant(m_set->Fields(section).FieldName()) : QVariant();
    return section + 1;
}

} // namespace db
