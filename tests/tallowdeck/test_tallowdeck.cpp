// The database add-in loaded by mailhost on the offscreen platform, connected to a private
// MariaDB server: its command bar follows the connection and the selection, and its page
// shows in the Options dialog.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"
#include "OptionsDialog.h"

#include "AddinServer.h"
#include "ClassRegistry.h"
#include "CommandBar.h"
#include "MariaDbServer.h"
#include "Registry.h"
#include "db/MyConnection.h"

#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <dlfcn.h>

using namespace mailhost;

class TestTallowdeck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadsWithTheMySQLBar();
    void buttonsFollowConnectionAndSelection();
    void databaseErrorsAreSilencedOnceConnected();
    void closingAnExplorerDisconnects();
    void optionsDialogShowsThePage();
    void shutdownDisconnects();

private:
    addin::AddinModule *module() const;
    db::MyConnection *connection() const { return module()->findChild<db::MyConnection *>("MyConnection1"); }
    QToolBar *bar() const { return m_window->findChild<QToolBar *>(QStringLiteral("MySQL")); }
    // Caption and enabled state of the bar's three buttons, as the window shows them.
    QStringList shown() const;
    void connectToServer(const QString &password = MariaDbServer::password());
    void select(QList<int> rows);

    MariaDbServer m_server;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    QStringList m_errors;
};

addin::AddinModule *TestTallowdeck::module() const {
    for (addin::AddinModule *m : m_host->addins()->modules())
        if (m->AddInName() == QLatin1String("VIzEDO"))
            return m;
    return nullptr;
}

QStringList TestTallowdeck::shown() const {
    QStringList out;
    for (QAction *a : bar()->actions())
        if (!a->isSeparator())
            out << a->text() + (a->isEnabled() ? "" : " (disabled)");
    return out;
}

void TestTallowdeck::connectToServer(const QString &password) {
    // What the connection wizard does on Continue.
    db::MyConnection *c = connection();
    c->setUsername(MariaDbServer::user());
    c->setPassword(password);
    c->setServer(m_server.host());
    c->setPort(m_server.port());
    c->Connect();
}

void TestTallowdeck::select(QList<int> rows) {
    QTreeView *list = m_window->itemList();
    list->clearSelection();
    for (int row : rows)
        list->selectionModel()->select(m_window->sortModel()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestTallowdeck::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QDir(outlook::storeRootDir()).removeRecursively();
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(TALLOWDECK_PATH), &error);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->registerServer(), S_OK);

    m_host = std::make_unique<HostApp>();
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    m_host->dialogs.askSave = [](const QString &) { return 0; };
    m_window = m_host->start();
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(module());
}

void TestTallowdeck::cleanupTestCase() {
    if (m_host)
        m_host->quit();
    m_host.reset();
    m_server.stop();
}

void TestTallowdeck::loadsWithTheMySQLBar() {
    QCOMPARE(module()->objectName(), QStringLiteral("AddInModule"));
    // The module-wide reference is the live module.
    void *library = dlopen(TALLOWDECK_PATH, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(library);
    auto **current = static_cast<QObject **>(dlsym(library, "CurrentModule"));
    QVERIFY(current);
    QCOMPARE(*current, module());
    dlclose(library);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // Both classes are registered under their ProgIDs.
    for (const char *progId : {"Tallowdeck.VIzEDO", "Tallowdeck.VIzEDOOptions"}) {
        registry::HKEY key = nullptr;
        QCOMPARE(registry::RegOpenKeyEx(registry::HKEY_CURRENT_USER,
                                        QStringLiteral("Software\\Classes\\%1\\CLSID").arg(progId), 0,
                                        registry::KEY_READ, &key),
                 registry::ERROR_SUCCESS);
        registry::RegCloseKey(key);
    }
    QVERIFY(bar());
    QVERIFY(bar()->isVisible());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connection"}));
    auto *commandBar = module()->findChild<addin::ExplorerCommandBar *>("adxOlExplorerCommandbar1");
    QVERIFY(commandBar);
    QCOMPARE(commandBar->Controls()->Item(2)->OfficeTag(),
             QStringLiteral("{7EE0A205-EEA4-4DFB-A68A-D1E3F6D54C73}"));
    QVERIFY(commandBar->Controls()->Item(1)->BeginGroup());
    QVERIFY(!commandBar->Controls()->Item(0)->BeginGroup());
    for (QAction *a : bar()->actions())
        QVERIFY(a->isSeparator() || !a->icon().isNull());
    // Nothing happens on a selection before any connection.
    select({0, 1});
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connection"}));
    // The Connection button opens no wizard yet: still not connected.
    bar()->actions().last()->trigger();
    QVERIFY(!connection()->Connected());
}

void TestTallowdeck::buttonsFollowConnectionAndSelection() {
    // Connected with nothing selected: Download only.
    select({});
    connectToServer();
    QVERIFY(connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download", "MySQL Disconnect"}));
    // A selection enables Upload; a later empty selection disables nothing.
    select({1, 2});
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    select({});
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    // The Connection button disconnects.
    bar()->actions().last()->trigger();
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    select({0});
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    // Connecting with a selection enables both at once.
    connectToServer();
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    connection()->Disconnect();
    QVERIFY(m_errors.isEmpty());
}

void TestTallowdeck::databaseErrorsAreSilencedOnceConnected() {
    // A failed connect is silenced too, and leaves the bar as it was.
    QVERIFY_THROWS_EXCEPTION(db::EAbort, connectToServer(QStringLiteral("Not-The-Pw")));
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    connectToServer();
    QVERIFY_THROWS_EXCEPTION(db::EAbort, connection()->execute(QStringLiteral("SELECT * FROM no_such_db.t")));
    // Through the module's guard, a silenced error is not reported to the user.
    QVERIFY(!module()->guard([this] { connection()->execute(QStringLiteral("SELEC 1")); }));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // Other errors still are.
    QVERIFY(!module()->guard([] { throw std::runtime_error("something else"); }));
    QCOMPARE(m_errors.size(), 1);
    m_errors.clear();
    connection()->Disconnect();
}

void TestTallowdeck::closingAnExplorerDisconnects() {
    ExplorerWindow *second =
        m_host->openExplorer(m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox));
    second->show();
    connectToServer();
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    second->close();
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    QVERIFY(m_window->isVisible());
}

void TestTallowdeck::optionsDialogShowsThePage() {
    for (int round = 0; round < 2; ++round) {
        QPointer<QWidget> page;
        {
            OptionsDialog dialog(*m_host, m_window);
            int index = -1;
            for (int i = 0; i < dialog.tabs()->count(); ++i)
                if (dialog.tabs()->tabText(i) == QLatin1String("Tallowdeck"))
                    index = i;
            QVERIFY(index >= 0);
            page = dialog.tabs()->widget(index);
            QCOMPARE(page->objectName(), QStringLiteral("VIzEDOOptions"));
            QCOMPARE(page->findChild<QLabel *>("RzVersionInfoStatus1")->text(), QStringLiteral("1.0.0.0"));
            QCOMPARE(page->findChild<QLabel *>("RzLabel5")->text(), QStringLiteral("Help Files"));
            QCOMPARE(page->findChild<QLabel *>("RzLabel6")->text(), QStringLiteral("Version::"));
            auto *link = page->findChild<QLabel *>("RzURLLabel2");
            QVERIFY(link->text().contains("Help Files Online"));
            QVERIFY(link->text().contains("href="));
            QCOMPARE(page->findChild<QLabel *>("AdvOfficeImage1")->pixmap().size(), QSize(67, 58));
            auto *propertyPage = dynamic_cast<addin::PropertyPage *>(page.data());
            QVERIFY(propertyPage);
            QString helpFile = "x";
            int helpContext = -1;
            QCOMPARE(propertyPage->GetPageInfo(helpFile, helpContext), S_OK);
            QVERIFY(helpFile.isEmpty());
            QCOMPARE(helpContext, 0);
            QVERIFY(!propertyPage->Dirty());
            // Its form properties are reachable by name.
            QCOMPARE(page->property("Caption").toString(), QStringLiteral("VIzEDOOptions"));
            QCOMPARE(page->property("AxBorderStyle").toInt(), 0);
            QVERIFY(dialog.applyPages());
            dialog.accept();
            QVERIFY(!propertyPage->Dirty());
        }
        QVERIFY(page.isNull());
    }
    QVERIFY(m_errors.isEmpty());
}

void TestTallowdeck::shutdownDisconnects() {
    connectToServer();
    auto *commandBar = module()->findChild<addin::ExplorerCommandBar *>("adxOlExplorerCommandbar1");
    QStringList captions;
    addin::CommandBarControl *button = commandBar->Controls()->Item(2);
    connect(button, &addin::CommandBarControl::changed, this, [&] { captions << button->Caption(); });
    QPointer<db::MyConnection> c = connection();
    m_host->quit();
    QVERIFY(captions.contains("MySQL Connect"));
    QVERIFY(c.isNull() || !c->Connected());
    m_host.reset();
}

QTEST_MAIN(TestTallowdeck)
#include "test_tallowdeck.moc"
