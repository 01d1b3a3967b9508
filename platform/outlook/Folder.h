#pragma once
// Mail folders (Maildir directories; subfolders are subdirectories), their subfolder
// collection and their item collection. EntryIDs are stable: a folder's comes from its place
// in the store, a mail's from its Maildir unique name.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace outlook {

class Folders;
class Items;
class MailBatch;
class MailItem;
class Namespace;

class Folder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(QString EntryID READ entryId)
    Q_PROPERTY(QString StoreID READ storeId)
    Q_PROPERTY(QString FolderPath READ folderPath)
    Q_PROPERTY(QObject *Parent READ parentObject)
    Q_PROPERTY(QObject *Folders READ foldersObject)
    Q_PROPERTY(QObject *Items READ itemsObject)
    Q_PROPERTY(int UnReadItemCount READ unReadItemCount)
    Q_PROPERTY(int DefaultItemType READ defaultItemType)

public:
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString entryId() const;
    QString storeId() const;
    QString folderPath() const;
    // The parent folder, or the namespace for a store's top folder.
    QObject *parentObject() const;
    Folder *parentFolder() const { return m_parent; }
    QObject *foldersObject();
    QObject *itemsObject();
    int unReadItemCount();
    int defaultItemType() const { return 0; }

    outlook::Folders *folders();
    outlook::Items *items();
    Namespace *session() const { return m_ns; }
    QString dirPath() const { return m_dir; }
    // Whether this folder is the default folder of the given type.
    bool isDefault(int type) const;

    // Stores a message file in this folder as a new mail.
    MailItem *addMessage(const QByteArray &messageFile);

private:
    friend class Namespace;
    friend class Folders;
    friend class Items;
    friend class MailItem;
    Folder(Namespace *ns, Folder *parent, const QString &dir, const QString &name, QObject *owner);
    QString relPath() const;
    void moved(const QString &oldDir, const QString &newDir);

    Namespace *m_ns;
    Folder *m_parent;
    QString m_dir;
    QString m_name;
    outlook::Folders *m_folders = nullptr;
    outlook::Items *m_items = nullptr;
};

class Folders : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    // 1-based position or name.
    Q_INVOKABLE QObject *Item(const QVariant &index) { return item(index); }
    Q_INVOKABLE QObject *Add(const QString &name, const QVariant &type = QVariant()) { return add(name); }
    Q_INVOKABLE void Remove(int index);

    int count();
    Folder *item(const QVariant &index);
    Folder *find(const QString &name);
    Folder *add(const QString &name);
    QList<Folder *> list();

private:
    friend class Folder;
    friend class Namespace;
    Folders(Namespace *ns, Folder *owner);
    void refresh();

    Namespace *m_ns;
    Folder *m_owner; // nullptr: the stores of the namespace
    QList<Folder *> m_list;
};

class Items : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    Q_INVOKABLE QObject *Item(const QVariant &index);
    Q_INVOKABLE QObject *Add(const QVariant &type = QVariant());

    int count();
    // 1-based position.
    MailItem *at(int index);
    QList<MailItem *> list();
    // Reads the folder again when files were added, renamed or removed since the last read.
    void refresh();

    // The number of unread mails, from the Maildir flags (no mail is read), kept as mails
    // come, go and change.
    int unReadCount();
    // Reads the header block of every listed mail not read yet, in one pass over the folder
    // (a list sorted by a header needs every mail's); with receivedTimes, each one's received
    // time is decoded as well.
    void readHeaders(bool receivedTimes = false);

signals:
    void ItemAdd(QObject *item);
    void ItemChange(QObject *item);
    void ItemRemove();
    // Beside ItemRemove: which item left the folder (moved, deleted, or its file removed).
    void itemRemoved(outlook::MailItem *item);

private:
    friend class Folder;
    friend class MailItem;
    friend class MailBatch;
    explicit Items(Folder *folder);
    void adopt(MailItem *item, bool announce);
    void release(MailItem *item);
    // Takes the stamp after a change of our own.
    void restamp();
    static bool uniqLess(MailItem *m, const QString &uniq);
    static bool isUnread(MailItem *m);
    // A listed mail's seen flag was set or cleared.
    void seenChanged(MailItem *item, bool unread);

    Folder *m_folder;
    QList<MailItem *> m_list; // in unique-name order
    QHash<QString, MailItem *> m_byUniq;
    qint64 m_stamp = -1;
    bool m_settled = false;
    int m_unread = 0;
};

} // namespace outlook
