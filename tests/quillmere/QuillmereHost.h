#pragma once
// What the tests that load the Quillmere library into mailhost share: a first start with the
// library registered, the host started with its explorer on screen, the dialogs answered
// without a person, and look-ups of the controls.
#include "RecordingPresenter.h"

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "InspectorWindow.h"
#include "RibbonView.h"

#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "registry/Registry.h"
#include "ui/TaskDialog.h"

#include "outlook/StoreLocation.h"

#include <QAction>
#include <QDir>

#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

// No store, no settings; the library registered, with `values` under Software\Quillmere.
inline bool registerQuillmere(const QList<QPair<QString, QString>> &values) {
    QDir(outlook::storeRootDir()).removeRecursively();
    using namespace registry;
    RegDeleteTree(HKEY_CURRENT_USER, QStringLiteral("Software"));
    QString error;
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(QUILLMERE_PATH), &error);
    if (!lib || lib->registerServer() != S_OK) {
        qWarning() << "Quillmere could not be registered:" << error;
        return false;
    }
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
    for (const auto &[name, value] : values)
        RegSetString(key, name, value);
    RegCloseKey(key);
    return true;
}

// Starts mailhost (on the store under `storeRoot`, or the user's) with its explorer on screen;
// the host's error dialogs are collected in *errors as "title: message" and its questions to
// save are answered "discard". The explorer window, or null when it did not show.
inline mailhost::ExplorerWindow *startQuillmereHost(std::unique_ptr<mailhost::HostApp> &host,
                                                    QStringList *errors,
                                                    const QString &storeRoot = QString()) {
    host = std::make_unique<mailhost::HostApp>(storeRoot);
    host->dialogs.error = [errors](const QString &title, const QString &message) {
        *errors << title + ": " + message;
    };
    host->dialogs.askSave = [](const QString &) { return 0; };
    mailhost::ExplorerWindow *window = host->start();
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

// The action of a menu or bar with this text, or null.
inline QAction *findAction(const QList<QAction *> &actions, const QString &text) {
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

inline QToolButton *ribbonButton(mailhost::InspectorWindow *w, const QString &caption) {
    QWidget *tab = w->ribbon()->tab(QStringLiteral("TabNewMailMessage"), QString());
    for (QToolButton *b : tab->findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}
