#include "Application.h"

#include "BodyCache.h"
#include "Explorer.h"
#include "Folder.h"
#include "MailItem.h"
#include "Maildir.h"
#include "OlTypes.h"
#include "StoreLocation.h"

#include <QDir>

namespace outlook {

namespace {

// Built on first use, so an Application created during static initialization finds it ready.
QList<Application *> &alive() {
    static QList<Application *> list;
    return list;
}

const QString kDefaultStore = QStringLiteral("Personal folders");

QString defaultFolderName(int type) {
    switch (type) {
    case olFolderDeletedItems:
        return QStringLiteral("Deleted Items");
    case olFolderOutbox:
        return QStringLiteral("Outbox");
    case olFolderSentMail:
        return QStringLiteral("Sent Items");
    case olFolderInbox:
        return QStringLiteral("Inbox");
    case olFolderDrafts:
        return QStringLiteral("Drafts");
    // The empty name tells defaultFolder that the type is not supported.
    default:
        return {};
    }
}

} // namespace

// ---------------------------------------------------------------- Application

Application::Application(const QString &storeRoot, QObject *parent)
    : QObject(parent), m_root(QDir::cleanPath(storeRoot.isEmpty() ? storeRootDir() : storeRoot)),
      m_bodies(new BodyCache) {
    m_ns = new Namespace(this);
    alive().append(this);
}

Application::~Application() {
    alive().removeAll(this);
    // The items go before the cache of their bodies.
    while (!children().isEmpty())
        delete children().first();
}

// The latest one still alive: with A and then B created it is B, and A again once B is destroyed.
Application *Application::current() { return alive().isEmpty() ? nullptr : alive().last(); }

QObject *Application::GetNamespace(const QString &type) {
    if (type.compare(QStringLiteral("MAPI"), Qt::CaseInsensitive) != 0)
        throw EOutlookError(QStringLiteral("The namespace %1 is not supported.").arg(type));
    return m_ns;
}

QObject *Application::CreateItem(int itemType) {
    if (itemType != olMailItem)
        throw EOutlookError(QStringLiteral("The item type %1 is not supported.").arg(itemType));
    return createMailItem();
}

MailItem *Application::createMailItem() { return MailItem::newItem(this, this); }

QObject *Application::ActiveExplorer() const { return m_activeExplorer; }
QObject *Application::ActiveInspector() const { return m_activeInspector; }
QObject *Application::sessionObject() const { return m_ns; }

Explorer *Application::addExplorer(Folder *currentFolder) {
    auto *e = new Explorer(this, currentFolder);
    setActiveExplorer(e);
    return e;
}

void Application::setActiveExplorer(Explorer *explorer) {
    // Set before the signal, so that a handler asking for ActiveExplorer gets the new one.
    m_activeExplorer = explorer;
    if (explorer)
        emit explorer->Activate();
}

void Application::setActiveInspector(Inspector *inspector) { m_activeInspector = inspector; }

// ---------------------------------------------------------------- Namespace

Namespace::Namespace(outlook::Application *app) : QObject(app), m_app(app) {
    // The first start makes the profile's store with its standard folders.
    maildir::create(app->storeRoot() + u'/' + maildir::encodeFolderName(kDefaultStore));
    // Only missing folders are added, so a later start keeps those already there.
    for (int type : {olFolderInbox, olFolderDeletedItems, olFolderSentMail, olFolderOutbox, olFolderDrafts})
        defaultFolder(type);
}

outlook::Folders *Namespace::folders() {
    // The first use is already in the constructor, through defaultFolder, after the store's
    // directory is made.
    if (!m_stores)
        m_stores = new outlook::Folders(this, nullptr);
    return m_stores;
}

QObject *Namespace::foldersObject() { return folders(); }
QObject *Namespace::applicationObject() const { return m_app; }

Folder *Namespace::defaultStore() {
    Folder *store = folders()->find(kDefaultStore);
    // A missing store is made again and looked up once more; the error is for when even that does
    // not find it.
    if (!store) {
        maildir::create(m_app->storeRoot() + u'/' + maildir::encodeFolderName(kDefaultStore));
        store = folders()->find(kDefaultStore);
    }
    if (!store)
        throw EOutlookError(QStringLiteral("The store %1 cannot be opened.").arg(kDefaultStore));
    return store;
}

Folder *Namespace::defaultFolder(int folderType) {
    const QString name = defaultFolderName(folderType);
    if (name.isEmpty())
        throw EOutlookError(QStringLiteral("The default folder type %1 is not available.").arg(folderType));
    Folder *store = defaultStore();
    if (Folder *f = store->folders()->find(name))
        return f;
    return store->folders()->add(name);
}

QObject *Namespace::GetDefaultFolder(int folderType) { return defaultFolder(folderType); }

// An ID is eight zeros followed by the hex of a UTF-8 path relative to the store root:
// 00000000412F42 gives A/B, the folder B inside the store A. The zeros alone give an empty path
// and so null.
Folder *Namespace::folderFromId(const QString &entryId) {
    if (!entryId.startsWith(QStringLiteral("00000000")))
        return nullptr;
    const QString rel = QString::fromUtf8(QByteArray::fromHex(entryId.mid(8).toLatin1()));
    if (rel.isEmpty())
        return nullptr;
    Folder *f = nullptr;
    outlook::Folders *level = folders();
    for (const QString &part : rel.split(u'/')) {
        f = nullptr;
        // The parts are directory names, so they are compared with the last part of dirPath and
        // not with the folder's name.
        for (Folder *c : level->list())
            if (QDir(c->dirPath()).dirName() == part)
                f = c;
        if (!f)
            return nullptr;
        level = f->folders();
    }
    return f;
}

QObject *Namespace::GetFolderFromID(const QString &entryId, const QVariant &) {
    if (Folder *f = folderFromId(entryId))
        return f;
    throw EOutlookError(QStringLiteral("There is no folder with the entry ID %1.").arg(entryId));
}

// Searches depth first, a folder's own items before its subfolders, and passes over items that are
// gone. No index is kept, so an unknown ID costs a walk through every folder.
static MailItem *findItem(outlook::Folders *level, const QString &entryId) {
    for (Folder *f : level->list()) {
        for (MailItem *m : f->items()->list())
            if (!m->isGone() && m->entryId() == entryId)
                return m;
        if (MailItem *m = findItem(f->folders(), entryId))
            return m;
    }
    return nullptr;
}

MailItem *Namespace::itemFromId(const QString &entryId) { return findItem(folders(), entryId); }

QObject *Namespace::GetItemFromID(const QString &entryId, const QVariant &) {
    if (MailItem *m = itemFromId(entryId))
        return m;
    throw EOutlookError(QStringLiteral("There is no item with the entry ID %1.").arg(entryId));
}

} // namespace outlook
