#include "MailListModel.h"

#include "OleDate.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QFont>
#include <QLocale>
#include <QMimeData>
#include <QSet>

namespace mailhost {

MailListModel::MailListModel(QObject *parent) : QAbstractTableModel(parent) {}

void MailListModel::setFolder(outlook::Folder *folder) {
    m_folder = folder;
    reload();
}

void MailListModel::reload() {
    beginResetModel();
    m_items.clear();
    for (QList<QVariant> &keys : m_keys)
        keys.clear();
    if (m_folder) {
        const QList<outlook::MailItem *> list = m_folder->items()->list();
        m_items.reserve(list.size());
        for (outlook::MailItem *m : list)
            m_items.append(m);
    }
    endResetModel();
}

outlook::MailItem *MailListModel::itemAt(int row) const {
    if (row < 0 || row >= m_items.size())
        return nullptr;
    outlook::MailItem *m = m_items[row];
    return m && !m->isGone() ? m : nullptr;
}

int MailListModel::rowOf(outlook::MailItem *item) const {
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return i;
    return -1;
}

void MailListModel::itemChanged(outlook::MailItem *item) {
    const int row = rowOf(item);
    if (row < 0)
        return;
    for (int c = 0; c < ColumnCount; ++c)
        if (!m_keys[c].isEmpty())
            m_keys[c][row] = sortKey(item, c);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int MailListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_items.size(); }
int MailListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MailListModel::data(const QModelIndex &index, int role) const {
    outlook::MailItem *m = itemAt(index.row());
    if (!m)
        return {};
    try {
        switch (role) {
        case ItemRole:
            return QVariant::fromValue(static_cast<QObject *>(m));
        case Qt::FontRole:
            if (m->unRead()) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::DisplayRole:
            switch (index.column()) {
            case ColFrom:
                return m->senderName().isEmpty() ? m->senderEmailAddress() : m->senderName();
            case ColSubject:
                return m->subject();
            case ColReceived: {
                const QDateTime when = OleDate::toDateTime(m->receivedTime());
                return QLocale().toString(when.date(), QLocale::ShortFormat) + ' ' +
                       when.time().toString(QStringLiteral("HH:mm"));
            }
            case ColSize: {
                const int kb = (m->size() + 1023) / 1024;
                return QStringLiteral("%1 KB").arg(kb);
            }
            }
            return {};
        case SortRole: {
            QList<QVariant> &keys = m_keys[index.column()];
            if (keys.isEmpty()) {
                keys.resize(m_items.size());
                for (int r = 0; r < m_items.size(); ++r)
                    if (outlook::MailItem *item = itemAt(r))
                        keys[r] = sortKey(item, index.column());
            }
            return keys.value(index.row());
        }
        case Qt::TextAlignmentRole:
            return index.column() == ColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        }
    } catch (const std::exception &) {
        // A damaged mail shows empty cells rather than stopping the list.
    }
    return {};
}

QVariant MailListModel::sortKey(outlook::MailItem *m, int column) const {
    try {
        switch (column) {
        case ColFrom:
            return (m->senderName().isEmpty() ? m->senderEmailAddress() : m->senderName()).toLower();
        case ColSubject:
            return m->subject().toLower();
        case ColReceived:
            return m->receivedTime();
        case ColSize:
            return m->size();
        }
    } catch (const std::exception &) {
    }
    return {};
}

Qt::ItemFlags MailListModel::flags(const QModelIndex &index) const {
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList MailListModel::mimeTypes() const { return {QLatin1String(MimeType)}; }

QMimeData *MailListModel::mimeData(const QModelIndexList &indexes) const {
    if (!m_folder)
        return nullptr;
    QByteArray ids = m_folder->entryId().toLatin1();
    QSet<int> rows;
    for (const QModelIndex &i : indexes)
        if (outlook::MailItem *m = itemAt(i.row()); m && !rows.contains(i.row())) {
            rows.insert(i.row());
            ids += '\n' + m->entryId().toLatin1();
        }
    auto *data = new QMimeData;
    data->setData(QLatin1String(MimeType), ids);
    return data;
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColFrom:
        return tr("From");
    case ColSubject:
        return tr("Subject");
    case ColReceived:
        return tr("Received");
    case ColSize:
        return tr("Size");
    }
    return {};
}

} // namespace mailhost
