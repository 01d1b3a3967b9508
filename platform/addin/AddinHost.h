#pragma once
// The host's side of add-in loading: reads the registered add-ins, loads each library,
// creates the add-in object through its class factory, and passes the application's
// life-cycle and events on to every loaded module.

#include "addin/AddinModule.h"
#include "addin/AppEvents.h"
#include "addin/CommandBar.h"
#include "addin/FormsManager.h"
#include "addin/Ribbon.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace addin {

struct AddinEntry {
    QString progId;
    QString friendlyName;
    QString description;
    QUuid clsid;         // null when the ProgID has no class registered
    QString libraryPath; // empty when the class has no server library
    uint32_t loadBehavior = 0;
    // The name the user knows the add-in by.
    QString displayName() const { return friendlyName.isEmpty() ? progId : friendlyName; }
};

// The add-ins registered under HKEY_CURRENT_USER\Software\mailhost\Addins, by ProgID. When
// the registry cannot be read, *error (if given) gets its message, naming the hive file.
QList<AddinEntry> registeredAddins(QString *error = nullptr);

class AddinHost : public QObject {
    Q_OBJECT
public:
    explicit AddinHost(HostServices &services, QObject *parent = nullptr);
    ~AddinHost() override;

    // Loads and connects every registered add-in whose LoadBehavior is 3. One that fails
    // is reported by name through HostServices::reportError and skipped, and so is a registry
    // that cannot be read. Returns how many were loaded.
    int loadRegistered();
    // Loads and connects one add-in; false with `error` set when it cannot.
    bool load(const AddinEntry &entry, QString *error);

    QList<AddinModule *> modules() const;
    // The first loaded module's reason not to close an explorer or quit now, or empty.
    QString busyReason() const;
    // Every component of type T of every loaded module, in load order.
    template <class T> QList<T *> components() const {
        QList<T *> out;
        for (AddinModule *m : modules())
            out += m->findChildren<T *>();
        return out;
    }

    void startupComplete();
    void beginShutdown();
    // Disconnects and frees every add-in object.
    void shutdown();

    void explorerActivate(QObject *explorer);
    void explorerFolderSwitch(QObject *explorer);
    void explorerSelectionChange(QObject *explorer);
    void explorerClose(QObject *explorer);
    void inspectorClose(QObject *inspector);
    void newMail();
    // True when an add-in cancelled the sending.
    bool itemSend(QObject *item);
    // Fires the item context menu's display event, then each such menu's
    // OnBeforeAddControls; returns the item context menus to render.
    QList<ContextMenu *> itemContextMenuDisplay(QObject *selection);
    void collectOptionsPages(PropertyPages &pages);
    // Forms manager items of every module, applied to an explorer window.
    void applyForms(ExplorerSite *site);
    void formsSiteClosed(ExplorerSite *site);

signals:
    void addinLoaded(addin::AddinModule *module);

private:
    struct Loaded {
        AddinEntry entry;
        QPointer<AddinObject> object;
    };
    HostServices &m_services;
    QList<Loaded> m_loaded;
};

} // namespace addin
