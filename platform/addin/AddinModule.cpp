#include "addin/AddinModule.h"

#include "addin/Component.h"

#include <stdexcept>

namespace addin {

HostServices::~HostServices() = default;

AddinModule::AddinModule(QObject *parent) : QObject(parent) {}
AddinModule::~AddinModule() = default;

void AddinModule::AddOptionsPage(PropertyPages &) {}

QString AddinModule::BusyReason() const { return {}; }

bool AddinModule::guard(const std::function<void()> &f) {
    // With no OnError handler, `handled` stays false and the error is reported. If OnError itself
    // throws, only that second exception is reported, whatever `handled` says.
    auto escaped = [this](const std::exception &e) {
        bool handled = false;
        try {
            OnError(e, handled);
        } catch (const std::exception &again) {
            reportUnhandled(QString::fromUtf8(again.what()));
            return;
        } catch (...) {
            reportUnhandled(QStringLiteral("Unknown error"));
            return;
        }
        if (!handled)
            reportUnhandled(QString::fromUtf8(e.what()));
    };
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        escaped(e);
    } catch (...) {
        // OnError takes a std::exception, so anything else thrown is wrapped in one.
        escaped(std::runtime_error("Unknown error"));
    }
    return false;
}

void AddinModule::reportUnhandled(const QString &message) {
    // Without a host, before connection or after disconnection, the application's error handler
    // takes the message.
    if (m_host)
        m_host->reportError(m_name, message);
    else
        handleApplicationError(m_name, message);
}

void AddinModule::fireCreate() {
    // As with any form's creation: what escapes goes to the application's error handler,
    // and the module goes on.
    try {
        OnCreate(this);
    } catch (const std::exception &e) {
        handleApplicationError(m_name, QString::fromUtf8(e.what()));
    } catch (...) {
        handleApplicationError(m_name, QStringLiteral("Unknown error"));
    }
}

void AddinModule::connectHost(QObject *application, HostServices *host) {
    m_application = application;
    // Set before the handler runs, so that OnAddInInitialize can use the host and its errors reach
    // reportError().
    m_host = host;
    guard([this] { OnAddInInitialize(this); });
}

void AddinModule::fireStartupComplete() {
    guard([this] { OnAddInStartupComplete(this); });
}

void AddinModule::fireBeginShutdown() {
    guard([this] { OnAddInBeginShutdown(this); });
}

void AddinModule::disconnectHost() {
    // Finalizing comes before the pointers are cleared, for the same reason.
    guard([this] { OnAddInFinalize(this); });
    m_application = nullptr;
    m_host = nullptr;
}

void AddinModule::fireExplorerClose(QObject *explorer) {
    guard([&] { OnOLExplorerClose(explorer); });
}

void AddinModule::fireOptionsPagesAdd(PropertyPages &pages) {
    guard([&] { AddOptionsPage(pages); });
}

AddinObject::AddinObject(const ModuleFactory &createModule) {
    // OnCreate fires only after the module's constructor has finished, so handlers bound there are
    // in place. A null module makes the calls below do nothing.
    m_module = createModule(this);
    if (m_module)
        m_module->fireCreate();
}

void AddinObject::OnConnection(QObject *application, HostServices *host) {
    if (m_module)
        m_module->connectHost(application, host);
}

void AddinObject::OnStartupComplete() {
    if (m_module)
        m_module->fireStartupComplete();
}

void AddinObject::OnBeginShutdown() {
    if (m_module)
        m_module->fireBeginShutdown();
}

void AddinObject::OnDisconnection() {
    if (m_module)
        m_module->disconnectHost();
}

} // namespace addin
