#pragma once
// Start-up shared by the Tallowdeck tests: a private MariaDB server (none without one), an
// empty store and registry, the add-in registered, and mailhost started with its explorer on
// screen.

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "ClassRegistry.h"
#include "InprocLibrary.h"
#include "MariaDbServer.h"
#include "Registry.h"
#include "outlook/StoreLocation.h"

#include <QDir>
#include <QStringList>
#include <QTest>

#include <memory>

// Returns the explorer window, or nullptr with *error saying what failed. Error dialogs of
// the host are collected in *errors as "title: message".
inline mailhost::ExplorerWindow *startTallowdeckHost(MariaDbServer *server,
                                                     std::unique_ptr<mailhost::HostApp> &host,
                                                     QStringList *errors, QString *error) {
    if (server && !server->start(error))
        return nullptr;
    QDir(outlook::storeRootDir()).removeRecursively();
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(TALLOWDECK_PATH), error);
    if (!lib)
        return nullptr;
    if (lib->registerServer() != S_OK) {
        *error = QStringLiteral("registering the add-in failed");
        return nullptr;
    }
    host = std::make_unique<mailhost::HostApp>();
    host->dialogs.error = [errors](const QString &title, const QString &message) {
        *errors << title + ": " + message;
    };
    host->dialogs.askSave = [](const QString &) { return 0; };
    mailhost::ExplorerWindow *window = host->start();
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        *error = QStringLiteral("the explorer window did not show");
        return nullptr;
    }
    return window;
}
