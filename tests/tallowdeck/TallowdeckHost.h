#pragma once
// Start-up shared by the Tallowdeck tests: a private MariaDB server (none without one), an
// empty store and registry, the add-in registered, and mailhost started with its explorer on
// screen.

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "MariaDbServer.h"
#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"
#include "outlook/StoreLocation.h"
#include "registry/Registry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>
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

// Triggers the "MySQL" bar's action `caption` and, once the modal form named `formName` shows,
// runs `steps` on it; a form left open is rejected. False when the form did not open.
inline bool runTallowdeckWizard(mailhost::ExplorerWindow *window, const QString &caption,
                                const QString &formName, const std::function<void(QDialog *)> &steps) {
    bool ran = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (ran || !form || form->objectName() != formName)
            return;
        ran = true;
        timer.stop();
        steps(form);
        if (form->isVisible())
            form->reject();
    });
    timer.start();
    for (QAction *a : window->findChild<QToolBar *>(QStringLiteral("MySQL"))->actions())
        if (a->text() == caption && a->isEnabled())
            a->trigger();
    return ran;
}

// The form's control `name`; the program stops when there is none.
template <class T> T *tallowdeckControl(QWidget *form, const char *name) {
    T *w = form->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Chooses the entry `text` of a drop-down list as a user does; false when it has none.
inline bool chooseEntry(QComboBox *box, const QString &text) {
    const int i = box->findText(text);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    emit box->activated(i);
    return true;
}

// On the upload wizard's Map page: maps each key to its column, and `blob` as the long-blob
// column; false when the blob list lacks it.
inline bool mapUploadColumns(QDialog *form, const QList<std::pair<QString, QString>> &mapping,
                             const QString &blob) {
    for (QTreeWidgetItemIterator it(tallowdeckControl<QTreeWidget>(form, "IXD")); *it; ++it)
        for (const auto &[key, column] : mapping)
            if ((*it)->toolTip(0) == key)
                (*it)->setText(1, column);
    auto *list = tallowdeckControl<QComboBox>(form, "sComboBox1");
    // The list takes the columns when it drops down.
    list->showPopup();
    list->hidePopup();
    return chooseEntry(list, blob);
}
