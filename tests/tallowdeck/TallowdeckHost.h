#pragma once
// What the Tallowdeck tests share: mailhost started with the add-in on a private MariaDB
// server, the add-in's connection, and its wizards driven as a user does.

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "MariaDbServer.h"
#include "addin/AddinHost.h"
#include "addin/AddinModule.h"
#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"
#include "db/MyConnection.h"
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

// The add-in's connection: its module's MyConnection1; nullptr while the add-in is not loaded.
inline db::MyConnection *tallowdeckConnection(const mailhost::HostApp *host) {
    for (addin::AddinModule *m : host->addins()->modules())
        if (m->AddInName() == QLatin1String("VIzEDO"))
            return m->findChild<db::MyConnection *>(QStringLiteral("MyConnection1"));
    return nullptr;
}

// Sets `c` to log in to `server` as its test user with `password`, as the connection wizard
// does on Continue.
inline void setServerLogin(db::MyConnection &c, const MariaDbServer &server,
                           const QString &password = MariaDbServer::password()) {
    c.setUsername(MariaDbServer::user());
    c.setPassword(password);
    c.setServer(server.host());
    c.setPort(server.port());
}

// mailhost with the add-in, on a private MariaDB server (or none, when `privateServer` is
// false), for one test program: an empty store and registry, the add-in registered, and
// mailhost started with its explorer on screen.
struct TallowdeckHost {
    bool privateServer = true;
    MariaDbServer server;
    std::unique_ptr<mailhost::HostApp> app;
    mailhost::ExplorerWindow *window = nullptr;
    QStringList errors; // the host's error dialogs, as "title: message"

    // False with *error saying what failed.
    bool start(QString *error) {
        if (privateServer && !server.start(error))
            return false;
        QDir(outlook::storeRootDir()).removeRecursively();
        registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
        InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(TALLOWDECK_PATH), error);
        if (!lib)
            return false;
        if (lib->registerServer() != S_OK) {
            *error = QStringLiteral("registering the add-in failed");
            return false;
        }
        app = std::make_unique<mailhost::HostApp>();
        app->dialogs.error = [this](const QString &title, const QString &message) {
            errors << title + ": " + message;
        };
        app->dialogs.askSave = [](const QString &) { return 0; };
        window = app->start();
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            *error = QStringLiteral("the explorer window did not show");
            return false;
        }
        if (!connection()) {
            *error = QStringLiteral("the add-in did not load");
            return false;
        }
        return true;
    }
    // Quits mailhost (when it still runs) and stops the server.
    void stop() {
        if (app)
            app->quit();
        app.reset();
        server.stop();
    }
    db::MyConnection *connection() const { return tallowdeckConnection(app.get()); }
    // Connects the add-in's connection to the server and makes a new database `name` its
    // current one.
    void connectToNewDatabase(const QString &name) {
        db::MyConnection *c = connection();
        setServerLogin(*c, server);
        c->Connect();
        c->execute(QStringLiteral("CREATE DATABASE %1").arg(name));
        c->setDatabase(name);
    }
};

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
