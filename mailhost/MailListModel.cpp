/*
 * Keeps the mails of a folder as a list of pointers and serves them to Qt's views as a table,
 * reading cell text from the mail when data() is called. The folder's signals drive it: an added
 * mail is appended at once, while removed ones gather in m_leaving until a timer takes them out
 * together. A list in m_keys is either empty or matches m_items row for row, so code that adds or
 * removes rows must update both, along with m_listed. MailSortModel compares rows through
 * MailListModel::lessThan, which has a column's keys built at first use.
 */
#include "MailListModel.h"

#include "com/OleDate.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QFont>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QTimer>

namespace mailhost {

namespace {
// More separate runs of leaving rows than this are removed by one reset.
constexpr int kMaxRemovedRuns = 16;

// Tells which member of SortKey a column is compared by. It has to agree with the member that
// sortKey fills, or all rows of the column would compare as equal.
bool numericColumn(int column) {
    return column == MailListModel::ColReceived || column == MailListModel::ColSize;
}
} // namespace

MailListModel::MailListModel(QObject *parent) : QAbstractTableModel(parent) {
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(0);
    connect(m_flush, &QTimer::timeout, this, &MailListModel::flushRemovals);
}

void MailListModel::setFolder(outlook::Folder *folder) {
    // The old folder's signals must not reach the new list. Setting the same folder again also
    // works: its connections are dropped first, so no signal arrives twice.
    if (m_folder)
        disconnect(m_folder->items(), nullptr, this, nullptr);
    m_folder = folder;
    if (folder) {
        outlook::Items *items = folder->items();
        connect(items, &outlook::Items::ItemAdd, this, &MailListModel::itemAdded);
        connect(items, &outlook::Items::itemRemoved, this, &MailListModel::itemRemoved);
        connect(items, &outlook::Items::ItemChange, this,
                [this](QObject *item) { itemChanged(qobject_cast<outlook::MailItem *>(item)); });
    }
    reload();
}

void MailListModel::reload() {
    beginResetModel();
    m_items.clear();
    m_listed.clear();
    // Removals still waiting are forgotten, because the list read below replaces the rows they
    // referred to.
    m_leaving.clear();
    m_flush->stop();
    // An empty key list means not built yet; the next sort fills it from the new rows.
    for (QList<SortKey> &keys : m_keys)
        keys.clear();
    if (m_folder) {
        const QList<outlook::MailItem *> list = m_folder->items()->list();
        m_items.reserve(list.size());
        m_listed.reserve(list.size());
        for (outlook::MailItem *m : list) {
            m_items.append(m);
            m_listed.insert(m);
        }
    }
    endResetModel();
}

void MailListModel::itemAdded(QObject *item) {
    auto *m = qobject_cast<outlook::MailItem *>(item);
    // A mail that is already listed is not given a second row.
    if (!m || m_listed.contains(m))
        return;
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.append(m);
    m_listed.insert(m);
    // Columns with built keys get the new row's key now, and the others stay empty until a sort
    // asks. This comes before endInsertRows, because a sorting proxy may compare the new row as
    // soon as it is announced.
    for (int c = 0; c < ColumnCount; ++c)
        if (!m_keys[c].isEmpty())
            m_keys[c].append(sortKey(m, c));
    endInsertRows();
}

void MailListModel::itemRemoved(outlook::MailItem *item) {
    if (!m_listed.contains(item))
        return;
    // The row stays in m_items until the flush. The pointer serves only as a key to look up here,
    // and the mail behind it is not read.
    m_leaving.insert(item);
    // Starting a running timer only restarts it, so 500 removals in one go lead to a single flush.
    m_flush->start();
}

void MailListModel::flushRemovals() {
    m_flush->stop();
    if (m_leaving.isEmpty())
        return;
    // The runs of leaving rows, from the last one back.
    QList<std::pair<int, int>> runs;
    // A row whose mail was destroyed counts as leaving too. If rows 2, 3 and 7 leave, the runs are
    // 7 to 7 and then 2 to 3; removing in that order leaves the row numbers of the later runs
    // valid.
    for (int r = int(m_items.size()) - 1; r >= 0; --r) {
        if (m_items[r] && !m_leaving.contains(m_items[r].data()))
            continue;
        if (!runs.isEmpty() && runs.last().first == r + 1)
            runs.last().first = r;
        else
            runs.append({r, r});
    }
    // Sixteen runs are still announced one by one, so views keep their selection and position. A
    // seventeenth makes the whole batch a reset.
    const bool reset = runs.size() > kMaxRemovedRuns;
    if (reset)
        beginResetModel();
    for (const auto &[first, last] : std::as_const(runs)) {
        if (!reset)
            beginRemoveRows({}, first, last);
        for (int r = first; r <= last; ++r)
            m_listed.remove(m_items[r].data());
        m_items.remove(first, last - first + 1);
        // Built key lists lose the same rows before the removal is announced as done, so a
        // comparison made then finds the right keys.
        for (QList<SortKey> &keys : m_keys)
            if (!keys.isEmpty())
                keys.remove(first, last - first + 1);
        if (!reset)
            endRemoveRows();
    }
    m_leaving.clear();
    if (reset)
        endResetModel();
}

outlook::MailItem *MailListModel::itemAt(int row) const {
    if (row < 0 || row >= m_items.size())
        return nullptr;
    outlook::MailItem *m = m_items[row];
    // A listed mail may be destroyed, gone or moved to another folder before its row is flushed.
    // Such a row yields nullptr, so callers must test even a row that is in range.
    return m && !m->isGone() && m->folder() == m_folder ? m : nullptr;
}

int MailListModel::rowOf(outlook::MailItem *item) const {
    // The set answers a miss without a walk through the list; a hit costs a linear search.
    if (!item || !m_listed.contains(item))
        return -1;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return i;
    return -1;
}

void MailListModel::itemChanged(outlook::MailItem *item) {
    const int row = rowOf(item);
    if (row < 0)
        return;
    // The keys are renewed before dataChanged, since a sorting proxy may compare the row again
    // while it handles that signal.
    for (int c = 0; c < ColumnCount; ++c)
        if (!m_keys[c].isEmpty())
            m_keys[c][row] = sortKey(item, c);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

const QList<MailListModel::SortKey> &MailListModel::keys(int column) const {
    QList<SortKey> &keys = m_keys[column];
    // A differing size shows that the keys are not built. For an empty folder both sizes are zero
    // and there is nothing to do.
    if (keys.size() != m_items.size()) {
        if (column != ColSize && m_folder)
            m_folder->items()->readHeaders(column == ColReceived); // in one pass, not a file at a time
        // Rows whose mail is no longer available keep the default key, zero or empty text, and so
        // come first among texts in ascending order.
        keys.resize(m_items.size());
        for (int r = 0; r < m_items.size(); ++r)
            if (outlook::MailItem *item = itemAt(r))
                keys[r] = sortKey(item, column);
    }
    return keys;
}

bool MailListModel::lessThan(int a, int b, int column) const {
    // Without a valid column the rows keep the order of the list.
    if (column < 0 || column >= ColumnCount)
        return a < b;
    const QList<SortKey> &k = keys(column);
    if (numericColumn(column))
        return k[a].number < k[b].number;
    // Compares UTF-16 values of the lower-cased text and not by the rules of a language: ä
    // (U+00E4) comes after z (U+007A).
    return k[a].text < k[b].text;
}

void MailSortModel::setSourceModel(QAbstractItemModel *model) {
    // Set before the base class call, which may already lead to comparisons. For another kind of
    // model it is null, and lessThan uses the base class's comparison.
    m_mails = qobject_cast<MailListModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

bool MailSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    if (m_mails)
        return m_mails->lessThan(left.row(), right.row(), left.column());
    return QSortFilterProxyModel::lessThan(left, right);
}

QModelIndex MailListModel::index(int row, int column, const QModelIndex &parent) const {
    return !parent.isValid() && row >= 0 && row < m_items.size() && column >= 0 && column < ColumnCount
               ? createIndex(row, column)
               : QModelIndex();
}

int MailListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_items.size(); }
int MailListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MailListModel::data(const QModelIndex &index, int role) const {
    // An invalid index has row -1, so it ends here with an empty value as well.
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
            case ColSubject: {
                const QString unreadable = m->readError();
                if (!unreadable.isEmpty())
                    return tr("(This mail cannot be read: %1)").arg(unreadable);
                return m->subject();
            }
            case ColReceived: {
                const QDateTime when = OleDate::toDateTime(m->receivedTime());
                return QLocale().toString(when.date(), QLocale::ShortFormat) + ' ' +
                       when.time().toString(QStringLiteral("HH:mm"));
            }
            case ColSize: {
                // Rounds up to whole kilobytes: 1 byte and 1024 bytes both give 1 KB, 1025 bytes
                // give 2 KB.
                const int kb = (m->size() + 1023) / 1024;
                return QStringLiteral("%1 KB").arg(kb);
            }
            }
            return {};
        case SortRole: {
            // Uses the cached keys and builds the column's list if needed. The row is in range,
            // because itemAt has accepted it above.
            const SortKey &key = keys(index.column()).at(index.row());
            return numericColumn(index.column()) ? QVariant(key.number) : QVariant(key.text);
        }
        case Qt::ToolTipRole:
            return m->readError().isEmpty()
                       ? QVariant()
                       : tr("The file %1 cannot be read: %2").arg(m->filePath(), m->readError());
        case Qt::TextAlignmentRole:
            return index.column() == ColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        }
    } catch (const std::exception &) {
        // A damaged mail shows empty cells rather than stopping the list.
    }
    return {};
}

// If the mail throws while it is read, the key keeps its default, so one damaged mail does not
// stop the sort.
MailListModel::SortKey MailListModel::sortKey(outlook::MailItem *m, int column) const {
    SortKey key;
    try {
        switch (column) {
        case ColFrom:
            // Falls back to the address just as the From cell does, so the order fits what the
            // user sees.
            key.text = (m->senderName().isEmpty() ? m->senderEmailAddress() : m->senderName()).toLower();
            break;
        case ColSubject:
            key.text = m->subject().toLower();
            break;
        case ColReceived:
            key.number = m->receivedTime();
            break;
        case ColSize:
            key.number = m->size();
            break;
        }
    } catch (const std::exception &) {
    }
    return key;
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
    // A selected row arrives as one index per column, and the set reduces these to one line. Two
    // full rows come as eight indexes and give the folder's line and two mail lines.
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
