#pragma once
// The item list of the explorer: one row per mail of a folder, read on demand, so that a
// folder of many thousand mails opens at once. The model follows its folder: a mail that
// arrives is one inserted row, mails that leave are removed rows (many at once: one reset).

#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>

class QTimer;

namespace mailhost {

class MailListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFrom, ColSubject, ColReceived, ColSize, ColumnCount };
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int ItemRole = Qt::UserRole + 2;
    // Dragged mails: the folder's EntryID, then one mail's EntryID a line.
    static constexpr const char *MimeType = "application/x-mailhost-mails";

    explicit MailListModel(QObject *parent = nullptr);

    void setFolder(outlook::Folder *folder);
    outlook::Folder *folder() const { return m_folder; }
    // Reads the folder again (mails added, moved or removed).
    void reload();
    outlook::MailItem *itemAt(int row) const;
    int rowOf(outlook::MailItem *item) const;
    // Redraws the row of a changed mail.
    void itemChanged(outlook::MailItem *item);
    // Applies the removals that are waiting (they are applied together, at the next turn of
    // the event loop).
    void flushRemovals();
    // Whether the mail of row a sorts before the one of row b by column.
    bool lessThan(int a, int b, int column) const;

    // As the table model's, without its virtual calls: a sort asks for two each comparison.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    struct SortKey {
        double number = 0;
        QString text;
    };
    void itemAdded(QObject *item);
    void itemRemoved(outlook::MailItem *item);
    SortKey sortKey(outlook::MailItem *m, int column) const;
    const QList<SortKey> &keys(int column) const;

    QPointer<outlook::Folder> m_folder;
    // Sort keys by column, made in one pass when a sort first asks (parsing a date for
    // every comparison would make sorting a large folder slow).
    mutable QList<SortKey> m_keys[ColumnCount];
    QList<QPointer<outlook::MailItem>> m_items;
    QSet<outlook::MailItem *> m_listed;
    QSet<outlook::MailItem *> m_leaving;
    QTimer *m_flush = nullptr;
};

// The sorted view of a MailListModel: compares the model's sort keys directly.
class MailSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSourceModel(QAbstractItemModel *model) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    MailListModel *m_mails = nullptr;
};

} // namespace mailhost
