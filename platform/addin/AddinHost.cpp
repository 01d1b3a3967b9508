#include "addin/AddinHost.h"

#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "registry/Registry.h"

using namespace registry;

namespace addin {

QList<AddinEntry> registeredAddins(QString *error) {
    QList<AddinEntry> out;
    HKEY addins = nullptr;
    const LONG opened = RegOpenKeyEx(HKEY_CURRENT_USER, AddinsKey, 0, KEY_READ, &addins);
    if (opened != ERROR_SUCCESS) {
        // No key: no add-ins; anything else is the registry's fault, which it explains.
        if (opened != ERROR_FILE_NOT_FOUND && error)
            *error = RegLastErrorText();
        return out;
    }
    QString progId;
    LONG listed = ERROR_SUCCESS;
    for (DWORD i = 0; (listed = RegEnumKeyEx(addins, i, &progId)) == ERROR_SUCCESS; ++i) {
        AddinEntry e;
        e.progId = progId;
        HKEY key = nullptr;
        if (RegOpenKeyEx(addins, progId, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD behaviour = 0;
            if (RegQueryDword(key, QStringLiteral("LoadBehavior"), &behaviour) == ERROR_SUCCESS)
                e.loadBehavior = behaviour;
            RegQueryString(key, QStringLiteral("FriendlyName"), &e.friendlyName);
            RegQueryString(key, QStringLiteral("Description"), &e.description);
            RegCloseKey(key);
        }
        if (auto clsid = clsidFromProgId(progId)) {
            e.clsid = *clsid;
            e.libraryPath = inprocServerPath(*clsid);
        }
        out.append(e);
    }
    if (listed != ERROR_NO_MORE_ITEMS && error)
        *error = RegLastErrorText();
    RegCloseKey(addins);
    return out;
}

AddinHost::AddinHost(HostServices &services, QObject *parent) : QObject(parent), m_services(services) {}

// shutdown() has to come before QObject's own destructor, which would delete the child add-in
// objects without calling OnDisconnection.
AddinHost::~AddinHost() { shutdown(); }

int AddinHost::loadRegistered() {
    int count = 0;
    QString unreadable;
    const QList<AddinEntry> entries = registeredAddins(&unreadable);
    if (!unreadable.isEmpty())
        m_services.reportError(QStringLiteral("mailhost"),
                               QStringLiteral("The list of add-ins cannot be read from the registry, so "
                                              "mailhost starts without them: %1")
                                   .arg(unreadable));
    for (const AddinEntry &e : entries) {
        if (e.loadBehavior != 3)
            continue;
        QString error;
        if (load(e, &error))
            ++count;
        else
            m_services.reportError(e.displayName(),
                                   QStringLiteral("The add-in \"%1\" could not be loaded and was skipped: %2")
                                       .arg(e.displayName(), error));
    }
    return count;
}

bool AddinHost::load(const AddinEntry &entry, QString *error) {
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (entry.clsid.isNull())
        return fail(QStringLiteral("no class is registered for %1.").arg(entry.progId));
    if (entry.libraryPath.isEmpty())
        return fail(QStringLiteral("no library is registered for %1.").arg(entry.progId));
    QString why;
    InprocLibrary *lib = loadServerLibrary(entry.libraryPath, &why);
    if (!lib)
        return fail(why);
    HRESULT hr = S_OK;
    // For an add-in class this already runs the module's OnCreate, from the AddinObject
    // constructor, before the host is connected.
    QObject *object = lib->createInstance(entry.clsid, &hr);
    // The code is printed as eight hex digits padded with zeros: 0x80004005 gives 80004005, and 5
    // gives 00000005.
    if (!object)
        return fail(QStringLiteral("%1 could not create the add-in object (error 0x%2).")
                        .arg(entry.libraryPath)
                        .arg(static_cast<uint32_t>(hr), 8, 16, QChar('0')));
    auto *addinObject = qobject_cast<AddinObject *>(object);
    // A library may also serve classes that are not add-ins, and a module factory may return null.
    // Nothing owns the object yet, so it is deleted here.
    if (!addinObject || !addinObject->Module()) {
        delete object;
        return fail(QStringLiteral("%1 made an object that is not an add-in.").arg(entry.libraryPath));
    }
    addinObject->setParent(this);
    // Recorded before OnConnection, so that a handler running during the connection already finds
    // its module through modules(). What OnAddInInitialize throws is caught in guard(), so such an
    // add-in still counts as loaded.
    m_loaded.append({entry, addinObject});
    addinObject->OnConnection(m_services.application(), &m_services);
    emit addinLoaded(addinObject->Module());
    return true;
}

QList<AddinModule *> AddinHost::modules() const {
    QList<AddinModule *> out;
    // The QPointer turns null when an add-in object is deleted elsewhere, and such entries are
    // passed over.
    for (const Loaded &l : m_loaded)
        if (l.object && l.object->Module())
            out.append(l.object->Module());
    return out;
}

QString AddinHost::busyReason() const {
    for (AddinModule *m : modules())
        if (QString why = m->BusyReason(); !why.isEmpty())
            return why;
    return {};
}

void AddinHost::startupComplete() {
    for (const Loaded &l : m_loaded)
        if (l.object)
            l.object->OnStartupComplete();
}

void AddinHost::beginShutdown() {
    for (const Loaded &l : m_loaded)
        if (l.object)
            l.object->OnBeginShutdown();
}

void AddinHost::shutdown() {
    // Emptying m_loaded first means that a handler running during disconnection finds no modules
    // to call, and that a second call, such as the destructor's, has nothing left to do.
    const QList<Loaded> loaded = std::exchange(m_loaded, {});
    for (const Loaded &l : loaded)
        if (l.object) {
            // OnDisconnection comes before the delete so that OnAddInFinalize still has its
            // module, components and host.
            l.object->OnDisconnection();
            delete l.object;
        }
}

void AddinHost::explorerActivate(QObject *explorer) {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireExplorerActivate(explorer);
}

void AddinHost::explorerFolderSwitch(QObject *explorer) {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireExplorerFolderSwitch(explorer);
}

void AddinHost::explorerSelectionChange(QObject *explorer) {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireExplorerSelectionChange(explorer);
}

void AddinHost::explorerClose(QObject *explorer) {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireExplorerClose(explorer);
    // The module has a close event of its own, OnOLExplorerClose, which fires after those of all
    // the event components.
    for (AddinModule *m : modules())
        m->fireExplorerClose(explorer);
}

void AddinHost::inspectorClose(QObject *inspector) {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireInspectorClose(inspector);
}

void AddinHost::newMail() {
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireNewMail();
}

bool AddinHost::itemSend(QObject *item) {
    // One flag is passed to every component in load order, and the remaining handlers still run
    // after one has set it.
    bool cancel = false;
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireItemSend(item, cancel);
    return cancel;
}

QList<ContextMenu *> AddinHost::itemContextMenuDisplay(QObject *selection) {
    // The menus are collected before any handler runs, so one that a display handler creates is
    // not in the result until the next call.
    QList<ContextMenu *> menus;
    for (ContextMenu *m : components<ContextMenu>())
        if (m->CommandBarName().compare(QLatin1String(ItemContextMenuName), Qt::CaseInsensitive) == 0)
            menus.append(m);
    // The event carries a single command bar, so with several matching menus only the first is
    // passed, and with none nullptr.
    for (OutlookAppEvents *e : components<OutlookAppEvents>())
        e->fireItemContextMenuDisplay(menus.isEmpty() ? nullptr : menus.first(), selection);
    for (ContextMenu *m : menus)
        m->fireBeforeAddControls();
    return menus;
}

void AddinHost::collectOptionsPages(PropertyPages &pages) {
    for (AddinModule *m : modules())
        m->fireOptionsPagesAdd(pages);
}

void AddinHost::applyForms(ExplorerSite *site) {
    for (FormsManager *f : components<FormsManager>())
        f->applyToSite(site);
}

void AddinHost::formsSiteClosed(ExplorerSite *site) {
    for (FormsManager *f : components<FormsManager>())
        f->siteClosed(site);
}

} // namespace addin
