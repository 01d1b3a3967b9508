#pragma once
// The add-in module: the root object of an add-in, created with each add-in object and
// owning the add-in's components (command bars, menus, ribbon tabs, application events,
// forms manager). The host drives it through AddinObject; every handler runs through
// guard(), which hands what escapes to OnError.

#include "addin/AddinEvent.h"
#include "addin/PropertyPages.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

namespace addin {

class ExplorerSite;

// What the host offers a module.
class HostServices {
public:
    virtual ~HostServices();
    // The object model's application object.
    virtual QObject *application() const = 0;
    // The window of an object-model explorer, or nullptr.
    virtual ExplorerSite *explorerSite(QObject *explorer) const = 0;
    // Shows an error to the user (`source` names the add-in).
    virtual void reportError(const QString &source, const QString &message) = 0;
};

enum SupportedApp : int { ohaOutlook = 0x01 };

class AddinModule : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString AddInName READ AddInName WRITE setAddInName)
public:
    explicit AddinModule(QObject *parent = nullptr);
    ~AddinModule() override;

    QString AddInName() const { return m_name; }
    void setAddInName(const QString &v) { m_name = v; }
    int SupportedApps = ohaOutlook;

    // The application object handed over at connection (nullptr before and after).
    QObject *HostApplication() const { return m_application; }
    HostServices *Host() const { return m_host; }

    Event<QObject *> OnCreate;
    Event<QObject *> OnAddInInitialize;
    Event<QObject *> OnAddInStartupComplete;
    Event<QObject *> OnAddInBeginShutdown;
    Event<QObject *> OnAddInFinalize;
    Event<QObject *> OnOLExplorerClose; // (explorer)
    // (exception, handled): set handled to keep the host from reporting the error itself.
    Event<const std::exception &, bool &> OnError;

    // Options-dialog hook: add the add-in's pages to `pages`.
    virtual void AddOptionsPage(PropertyPages &pages);
    // Why the host must not close an explorer or quit now (work of the module that keeps
    // the window's events flowing is under way), or empty.
    virtual QString BusyReason() const;

    // Runs `f`; an exception that escapes it goes to OnError and, unless that handles it,
    // to the host's error report. False when `f` did not complete.
    bool guard(const std::function<void()> &f);

    // Host side, in this order over the module's life (see AddinObject).
    void fireCreate();
    void connectHost(QObject *application, HostServices *host);
    void fireStartupComplete();
    void fireBeginShutdown();
    void disconnectHost();
    void fireExplorerClose(QObject *explorer);
    void fireOptionsPagesAdd(PropertyPages &pages);

private:
    void reportUnhandled(const QString &message);
    QString m_name;
    QPointer<QObject> m_application;
    HostServices *m_host = nullptr;
};

// The add-in object the class factory makes: it creates its module (firing OnCreate) and
// passes the host's connection calls on to it.
class AddinObject : public QObject {
    Q_OBJECT
public:
    using ModuleFactory = std::function<AddinModule *(QObject *parent)>;
    explicit AddinObject(const ModuleFactory &createModule);

    AddinModule *Module() const { return m_module; }

    void OnConnection(QObject *application, HostServices *host);
    void OnStartupComplete();
    void OnBeginShutdown();
    void OnDisconnection();

private:
    AddinModule *m_module = nullptr;
};

} // namespace addin
