// The database add-in loaded by mailhost on the offscreen platform, connected to a private
// MariaDB server: its command bar follows the connection and the selection, its connection
// wizard connects and remembers its fields in the registry, and its page shows in the
// Options dialog.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"
#include "OptionsDialog.h"
#include "RecordingPresenter.h"
#include "TallowdeckHost.h"

#include "MariaDbServer.h"
#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "addin/CommandBar.h"
#include "db/MyConnection.h"
#include "registry/Registry.h"
#include "ui/TaskDialog.h"

#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

using namespace mailhost;

namespace {

// The connection wizard's controls, found by their names.
struct Wizard {
    // findChild gives null for a name the form does not have, so complete() must be true before
    // the other members are used.
    explicit Wizard(QDialog *f)
        : form(f), pages(f->findChild<QTabWidget *>("sPageControl1")),
          user(f->findChild<QLineEdit *>("sUserName")), password(f->findChild<QLineEdit *>("sPassword")),
          server(f->findChild<QLineEdit *>("sIP")), port(f->findChild<QLineEdit *>("sPort")),
          next(f->findChild<QPushButton *>("sContinue")),
          cancelServer(f->findChild<QPushButton *>("sButton2")),
          databases(f->findChild<QComboBox *>("sDatabaseList")),
          finish(f->findChild<QPushButton *>("sFinish")),
          cancelDatabase(f->findChild<QPushButton *>("sButton4")) {}
    bool complete() const {
        return pages && user && password && server && port && next && cancelServer && databases && finish &&
               cancelDatabase;
    }
    // The object name of the page in front, "sServer" or "sDatabase" in these tests, which tells
    // how far the wizard has come.
    QString page() const { return pages->currentWidget()->objectName(); }
    // The new text arrives as key presses, so the form's key handling sees it as if a user typed.
    // An empty text just clears the field.
    void retype(QLineEdit *edit, const QString &text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // A failed QVERIFY2 leaves this function alone, and the caller's steps go on after it.
    void choose(const QString &database) { QVERIFY2(chooseEntry(databases, database), qPrintable(database)); }
    QDialog *form;
    QTabWidget *pages;
    QLineEdit *user, *password, *server, *port;
    QPushButton *next, *cancelServer;
    QComboBox *databases;
    QPushButton *finish, *cancelDatabase;
};

const QString wizardKey = QStringLiteral("Software\\Brindlecove\\Tallowdeck\\Connection.MySQL");

// The values under the wizard's key, name=text, in name order.
QStringList storedFields() {
    using namespace registry;
    // A missing key is reported as an entry of its own, so a comparison can tell it from a key
    // that holds no values.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, wizardKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {QStringLiteral("<no key>")};
    QStringList out;
    QString name;
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) {
        // A new string for each value, so a read that fails gives "name=" and not the text of the
        // value before.
        QString text;
        RegQueryString(key, name, &text);
        out << name + "=" + text;
    }
    RegCloseKey(key);
    // The registry promises no order for enumerated values, and the tests compare the whole list.
    out.sort();
    return out;
}

// Whether any file of the registry folder holds `text` (UTF-8 or UTF-16).
bool registryFilesHold(const QString &text) {
    // Whatever prevents the search counts as a find: an unset folder or a file that does not open
    // gives true. The callers assert that a password is not found, and so cannot pass because
    // nothing was read.
    const QString folder = qEnvironmentVariable("MAILHOST_REGISTRY_DIR");
    if (folder.isEmpty())
        return true;
    const QByteArray utf8 = text.toUtf8();
    // size() counts UTF-16 units of two bytes, so "Not-The-Pw" with its 10 characters gives 20
    // bytes to look for, in the byte order of the machine.
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QByteArray data = file.readAll();
        if (data.contains(utf8) || data.contains(utf16))
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the cases in the order of their declaration, on one host and one registry. The
// order matters at both ends: the first case expects the bar as it is before any connection, and
// the last one quits the application. The first wizard case expects no stored fields, so it has to
// come before those that store some.
class TestTallowdeck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadsWithTheMySQLBar();
    void buttonsFollowConnectionAndSelection();
    void databaseErrorsAreSilencedOnceConnected();
    void closingAnExplorerDisconnects();
    void wizardConnectsWithTheTypedFields();
    void wizardReportsAFailedConnectAndStays();
    void wizardClosesTheConnectionUnlessFinished();
    void optionsDialogShowsThePage();
    void shutdownDisconnects();

private:
    addin::AddinModule *module() const;
    db::MyConnection *connection() const { return m_host.connection(); }
    // Looked up anew at each call, and null while the window has no such bar. loadsWithTheMySQLBar
    // checks for that; the other cases use the result directly.
    QToolBar *bar() const { return m_host.window->findChild<QToolBar *>(QStringLiteral("MySQL")); }
    // Caption and enabled state of the bar's three buttons, as the window shows them.
    QStringList shown() const;
    void connectToServer(const QString &password = MariaDbServer::password());
    void select(QList<int> rows);
    // Clicks the Connection button and runs `steps` on the wizard during its modal run; a
    // wizard left open is closed with its close box. Returns the modal result (-1 when no
    // wizard opened).
    int runWizard(const std::function<void(Wizard &)> &steps);
    // What a case takes from the ones before it, made here, so that each case also runs alone:
    // a connection made and closed (the button then reads "MySQL Connect"),
    void givenAnEarlierConnection() {
        // Needs a server that accepts the login; a failed connect throws out of the calling case.
        connectToServer();
        connection()->Disconnect();
    }
    // and the wizard's fields stored by a finished run, its connection closed again.
    bool givenStoredFields();

    TallowdeckHost m_host;
    // Handed to the ui layer as a bare pointer, which cleanupTestCase takes back before this
    // object is destroyed. It keeps the dialogs it is given, so a case that expects some clears
    // the list for the next one.
    RecordingPresenter m_dialogs;
};

addin::AddinModule *TestTallowdeck::module() const {
    // The first module with this add-in name is taken. The null at the end is caught in
    // initTestCase, so the cases use the result without a test of their own.
    for (addin::AddinModule *m : m_host.app->addins()->modules())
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
    setServerLogin(*connection(), m_host.server, password);
    // Throws when the server refuses the login, which the tests with a wrong password rely on.
    connection()->Connect();
}

void TestTallowdeck::select(QList<int> rows) {
    QTreeView *list = m_host.window->itemList();
    // What was selected before is dropped first, so an empty list of rows means that nothing is
    // selected.
    list->clearSelection();
    // Rows count in the sorted order of the window, since the indexes come from the sort model and
    // not from the folder.
    for (int row : rows)
        list->selectionModel()->select(m_host.window->sortModel()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int TestTallowdeck::runWizard(const std::function<void(Wizard &)> &steps) {
    int result = -1;
    // Fires inside the modal run only: it dies with this call when no wizard opens.
    QTimer timer;
    // trigger() below does not return while the wizard is open, so the steps have to be queued
    // before it. With a delay of 0 they run in the first turn of the wizard's own event loop.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *form = qobject_cast<QDialog *>(modal);
        if (!form || form->objectName() != QLatin1String("Connection")) {
            // Some other modal window is closed, because trigger() would otherwise wait on it
            // forever. The result then stays -1.
            if (modal)
                modal->close();
            return;
        }
        // Connected before the steps run, since they may finish the dialog themselves. The close
        // at the end arrives here too, as Rejected.
        connect(form, &QDialog::finished, this, [&result](int r) { result = r; });
        Wizard wizard(form);
        if (wizard.complete())
            steps(wizard);
        else
            QTest::qFail("the wizard lacks a control", __FILE__, __LINE__);
        // A failed check returns from the steps early and leaves the wizard open; closing it lets
        // trigger() return. Steps may also end on purpose without a button and rely on this.
        if (form->isVisible())
            form->close();
    });
    timer.start(0);
    // The Connection button is the last action of the bar. If the connection is open, this click
    // closes it and no wizard appears.
    bar()->actions().last()->trigger();
    return result;
}

bool TestTallowdeck::givenStoredFields() {
    const QString port = QString::number(m_host.server.port());
    // The connection must be closed when this is called, or the click would disconnect and the
    // steps would not run.
    runWizard([&](Wizard &w) {
        // These three fields may hold texts stored by an earlier case and are cleared first. The
        // password comes up empty, so it is just typed.
        w.retype(w.user, MariaDbServer::user());
        w.retype(w.server, m_host.server.host());
        w.retype(w.port, port);
        QTest::keyClicks(w.password, MariaDbServer::password());
        w.next->click();
        w.choose(QStringLiteral("mysql"));
        w.finish->click();
    });
    // An open connection would turn the next click on the button into a disconnect.
    connection()->Disconnect();
    // The whole list is compared, so a fourth value, such as a stored password, makes this false
    // as well.
    return storedFields() == QStringList{"sIP.Text=" + m_host.server.host(), "sPort.Text=" + port,
                                         "sUserName.Text=" + MariaDbServer::user()};
}

void TestTallowdeck::initTestCase() {
    // Set before the host starts, so that a dialog raised while the add-in loads is recorded too.
    ui::setDialogPresenter(&m_dialogs);
    QString error;
    QVERIFY2(m_host.start(&error), qPrintable(error));
    // The other cases use the module without a test for null. Qt Test skips them when this
    // function fails.
    QVERIFY(module());
}

void TestTallowdeck::cleanupTestCase() {
    // After a full run shutdownDisconnects has already reset m_host.app, so stop() must work on a
    // host without an application. The presenter stays in place until the host has stopped.
    m_host.stop();
    ui::setDialogPresenter(nullptr);
}

void TestTallowdeck::loadsWithTheMySQLBar() {
    QCOMPARE(module()->objectName(), QStringLiteral("AddInModule"));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    // Both classes are registered under their ProgIDs.
    for (const char *progId : {"Tallowdeck.VIzEDO", "Tallowdeck.VIzEDOOptions"}) {
        // The CLSID subkey below the ProgID is enough as proof; the class id in it is not
        // compared.
        registry::HKEY key = nullptr;
        QCOMPARE(registry::RegOpenKeyEx(registry::HKEY_CURRENT_USER,
                                        QStringLiteral("Software\\Classes\\%1\\CLSID").arg(progId), 0,
                                        registry::KEY_READ, &key),
                 registry::ERROR_SUCCESS);
        registry::RegCloseKey(key);
    }
    QVERIFY(bar());
    QVERIFY(bar()->isVisible());
    // "MySQL Connection" is the caption before the first connection. Once a connection has been
    // closed the button reads "MySQL Connect", as the later cases expect.
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connection"}));
    auto *commandBar = module()->findChild<addin::ExplorerCommandBar *>("adxOlExplorerCommandbar1");
    QVERIFY(commandBar);
    // Controls count from 0: Item(0) is Upload, Item(1) Download and Item(2) the Connection
    // button.
    QCOMPARE(commandBar->Controls()->Item(2)->OfficeTag(),
             QStringLiteral("{7EE0A205-EEA4-4DFB-A68A-D1E3F6D54C73}"));
    // Download begins a new group, which is why the window's bar shows a separator that shown()
    // leaves out.
    QVERIFY(commandBar->Controls()->Item(1)->BeginGroup());
    QVERIFY(!commandBar->Controls()->Item(0)->BeginGroup());
    for (QAction *a : bar()->actions())
        QVERIFY(a->isSeparator() || !a->icon().isNull());
    // Nothing happens on a selection before any connection.
    select({0, 1});
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connection"}));
}

// Download follows the connection alone. Upload needs the connection and a selection to become
// enabled, and closing the connection disables both.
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
    // The click is handled before trigger() returns, so the new state can be read at once without
    // waiting for events.
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    select({0});
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    // Connecting with a selection enables both at once.
    connectToServer();
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    connection()->Disconnect();
    // Checked at the end of a case so that an error is found here and not in the next case, which
    // shares the list.
    QVERIFY(m_host.errors.isEmpty());
}

void TestTallowdeck::databaseErrorsAreSilencedOnceConnected() {
    // The case starts from a connection that was open once, the state in which database errors
    // arrive as db::EAbort. It makes that state itself, so that it can run alone.
    givenAnEarlierConnection();
    // A failed connect is silenced too, and leaves the bar as it was.
    QVERIFY_THROWS_EXCEPTION(db::EAbort, connectToServer(QStringLiteral("Not-The-Pw")));
    // The throw alone does not show the state of the connection; a failed attempt must leave it
    // closed.
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    connectToServer();
    QVERIFY_THROWS_EXCEPTION(db::EAbort, connection()->execute(QStringLiteral("SELECT * FROM no_such_db.t")));
    // Through the module's guard, a silenced error is not reported to the user.
    QVERIFY(!module()->guard([this] { connection()->execute(QStringLiteral("SELEC 1")); }));
    // guard() returned false, so the exception was caught, and the empty list shows that it was
    // not passed on to the user.
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    // Other errors still are.
    QVERIFY(!module()->guard([] { throw std::runtime_error("something else"); }));
    QCOMPARE(m_host.errors.size(), 1);
    // The one expected error is taken out, since later cases require an empty list.
    m_host.errors.clear();
    connection()->Disconnect();
}

void TestTallowdeck::closingAnExplorerDisconnects() {
    // A second window on the inbox of the same application. Both windows share the add-in's one
    // connection.
    ExplorerWindow *second =
        m_host.app->openExplorer(m_host.app->outlookApp()->session()->defaultFolder(outlook::olFolderInbox));
    second->show();
    connectToServer();
    QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
    // Closing either window is enough to end the connection, even though the first one stays open,
    // as the last check shows.
    second->close();
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    QVERIFY(m_host.window->isVisible());
}

void TestTallowdeck::wizardConnectsWithTheTypedFields() {
    // With nothing selected, Upload must still be disabled after the wizard has connected, which
    // is checked further down.
    select({});
    const QString port = QString::number(m_host.server.port());
    const int result = runWizard([&](Wizard &w) {
        // First run: nothing stored.
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Tallowdeck"));
        // The wizard opens on the server page. Its tab bar is hidden, so the buttons are the way
        // from page to page.
        QCOMPARE(w.page(), QStringLiteral("sServer"));
        QVERIFY(!w.pages->tabBar()->isVisible());
        QCOMPARE(w.user->text(), QString());
        QCOMPARE(w.server->text(), QString());
        // The port is the one field with a default, and a default port alone does not enable
        // Continue.
        QCOMPARE(w.port->text(), QStringLiteral("3306"));
        QVERIFY(!w.next->isEnabled());
        QCOMPARE(w.password->echoMode(), QLineEdit::Password);
        QCOMPARE(db::sqlWaitCursor(), Qt::WaitCursor);
        // Password and server without a user name enable Continue.
        QTest::keyClicks(w.password, MariaDbServer::password());
        // A password without a server is not enough; the server text on the next line makes the
        // difference.
        QVERIFY(!w.next->isEnabled());
        QTest::keyClicks(w.server, m_host.server.host());
        QVERIFY(w.next->isEnabled());
        // Only digits and backspace reach the port.
        w.port->end(false);
        // Four backspaces remove the four digits of the default "3306".
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(w.port, Qt::Key_Backspace);
        // Of these eight characters just "1" and "2" are digits, so "12" is left. Two backspaces
        // then empty the field for the real port.
        QTest::keyClicks(w.port, QStringLiteral("x1y2 -."));
        QCOMPARE(w.port->text(), QStringLiteral("12"));
        QTest::keyClick(w.port, Qt::Key_Backspace);
        QTest::keyClick(w.port, Qt::Key_Backspace);
        QTest::keyClicks(w.port, port);
        QCOMPARE(w.port->text(), port);
        QTest::keyClicks(w.user, MariaDbServer::user());
        w.next->click();
        QVERIFY(connection()->Connected());
        QCOMPARE(w.page(), QStringLiteral("sDatabase"));
        // On the database page Continue is disabled, and Finish waits for a choice, since no
        // database is selected at first.
        QVERIFY(!w.next->isEnabled());
        QVERIFY(!w.finish->isEnabled());
        QCOMPARE(w.databases->currentIndex(), -1);
        QVERIFY(w.databases->findText("information_schema") >= 0);
        // Connected with nothing selected: Download only.
        QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download", "MySQL Disconnect"}));
        w.choose(QStringLiteral("mysql"));
        // The choice reaches the connection at once, before Finish is clicked.
        QCOMPARE(connection()->Database(), QStringLiteral("mysql"));
        QVERIFY(w.finish->isEnabled());
        w.finish->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(connection()->Connected());
    // The server itself is asked, because the connection's own property would not show whether the
    // database was really switched.
    QSqlQuery current = connection()->execute("SELECT DATABASE()");
    QVERIFY(current.next());
    QCOMPARE(current.value(0).toString(), QStringLiteral("mysql"));
    QCOMPARE(storedFields(), (QStringList{"sIP.Text=" + m_host.server.host(), "sPort.Text=" + port,
                                          "sUserName.Text=" + MariaDbServer::user()}));
    // Looks through the raw files, so the password would also be found under another key or name
    // than the wizard's.
    QVERIFY(!registryFilesHold(MariaDbServer::password()));
    // With the connection open, the button disconnects instead of opening the wizard.
    QCOMPARE(runWizard([](Wizard &) {}), -1);
    // The -1 above shows that no wizard opened; this shows that the click did disconnect.
    QVERIFY(!connection()->Connected());
    QVERIFY(m_dialogs.taskDialogs.isEmpty());
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

void TestTallowdeck::wizardReportsAFailedConnectAndStays() {
    // Makes the stored fields that the first steps expect and leaves the connection closed, so
    // that the button opens the wizard.
    QVERIFY(givenStoredFields());
    // One selected mail, so that Upload becomes enabled when the corrected login connects.
    select({0});
    // Kept in one place because the same text is typed, looked for in the error dialog and looked
    // for in the registry files.
    const QString wrong = QStringLiteral("Not-The-Pw");
    int result = runWizard([&](Wizard &w) {
        // The stored fields are back; a stored user name enables Continue.
        QCOMPARE(w.user->text(), MariaDbServer::user());
        QCOMPARE(w.server->text(), m_host.server.host());
        QCOMPARE(w.port->text(), QString::number(m_host.server.port()));
        // The password is not among the stored fields and has to be typed again in each run.
        QCOMPARE(w.password->text(), QString());
        QVERIFY(w.next->isEnabled());
        // A port that is no number is reported before anything connects.
        w.retype(w.port, QString());
        // The port field is empty here. The error goes to the host's error list and not to a task
        // dialog, so both lists are checked.
        w.next->click();
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors.first().contains("is not a valid integer value"),
                 qPrintable(m_host.errors.first()));
        // Cleared so that the check at the end of the case sees later errors alone.
        m_host.errors.clear();
        QVERIFY(m_dialogs.taskDialogs.isEmpty());
        QTest::keyClicks(w.port, QString::number(m_host.server.port()));
        // A wrong password: the server's message, once, and the wizard stays.
        QTest::keyClicks(w.password, wrong);
        w.next->click();
        QVERIFY(!connection()->Connected());
        QCOMPARE(m_dialogs.taskDialogs.size(), 1);
        // Field 0 is the dialog's title and field 3 holds the server's own message; the fields
        // between them are fixed text or not checked.
        const QStringList shownDialog = m_dialogs.taskDialogFields.first();
        QCOMPARE(shownDialog.value(0), QStringLiteral("MySQL Connection Error"));
        QCOMPARE(shownDialog.value(2), QStringLiteral("Please check the error report below.."));
        QVERIFY2(shownDialog.value(3).contains("Access denied"), qPrintable(shownDialog.value(3)));
        // The message comes from the server, so it is checked that the typed password does not
        // appear in it.
        QVERIFY(!shownDialog.value(3).contains(wrong));
        QCOMPARE(w.page(), QStringLiteral("sServer"));
        QVERIFY(w.next->isEnabled());
        QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
        // Corrected, it connects; with a mail selected Upload is enabled too.
        w.retype(w.password, MariaDbServer::password());
        // The same open wizard is used again after the failure, without a new start.
        w.next->click();
        QCOMPARE(w.page(), QStringLiteral("sDatabase"));
        QCOMPARE(shown(), (QStringList{"MySQL Upload", "Download", "MySQL Disconnect"}));
        // Still the one dialog from the failed attempt: a successful connect adds none.
        QCOMPARE(m_dialogs.taskDialogs.size(), 1);
        // Cancelling on the database page comes after the connect, so it has to close a connection
        // that is already open.
        w.cancelDatabase->click();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!connection()->Connected());
    QCOMPARE(shown(), (QStringList{"MySQL Upload (disabled)", "Download (disabled)", "MySQL Connect"}));
    // The next run counts its dialogs from zero.
    m_dialogs.clear();

    // A wizard closed after a failed connect leaves no handler of its own behind.
    result = runWizard([&](Wizard &w) {
        // User name, server and port come back from the registry, so the password is all that has
        // to be typed.
        QTest::keyClicks(w.password, wrong);
        w.next->click();
        // The steps end with the wizard still open on its server page, and runWizard closes it.
        QCOMPARE(m_dialogs.taskDialogs.size(), 1);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY_THROWS_EXCEPTION(db::EAbort, connectToServer(wrong));
    // This second failure happens without a wizard. A handler left connected would have raised the
    // count to 2.
    QCOMPARE(m_dialogs.taskDialogs.size(), 1);
    m_dialogs.clear();
    // Both passwords are looked for: the wrong one that was refused and the right one that
    // connected.
    QVERIFY(!registryFilesHold(wrong));
    QVERIFY(!registryFilesHold(MariaDbServer::password()));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

void TestTallowdeck::wizardClosesTheConnectionUnlessFinished() {
    // The steps below type just the password and rely on the stored user name, server and port.
    QVERIFY(givenStoredFields());
    // The close box and Escape on page Database close the connection.
    for (bool escape : {false, true}) {
        // Both ways of closing get the same steps, and the second round also shows that the wizard
        // opens again after the first was closed.
        const int result = runWizard([&](Wizard &w) {
            QTest::keyClicks(w.password, MariaDbServer::password());
            w.next->click();
            QCOMPARE(w.page(), QStringLiteral("sDatabase"));
            // A database is chosen first, so Finish would be possible. Even then, leaving without
            // it must end the connection.
            w.choose(QStringLiteral("mysql"));
            if (escape)
                QTest::keyClick(w.form, Qt::Key_Escape);
            else
                w.form->close();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!connection()->Connected());
    }
    // Texts typed in a cancelled run are remembered; an empty one is not stored.
    QCOMPARE(runWizard([&](Wizard &w) {
                 // A server was stored by givenStoredFields, so its absence from the list below
                 // shows that the old value is removed and not just left alone.
                 w.server->clear();
                 w.retype(w.port, QStringLiteral("3307"));
                 w.retype(w.user, QStringLiteral("carol"));
                 // Cancelled on the server page, so no connection is tried with this port and user
                 // name.
                 w.cancelServer->click();
             }),
             int(QDialog::Rejected));
    QCOMPARE(storedFields(), (QStringList{"sPort.Text=3307", "sUserName.Text=carol"}));
    runWizard([&](Wizard &w) {
        // Opened once more to show that the wizard reads back what the cancelled run stored, with
        // an empty server for the missing value.
        QCOMPARE(w.user->text(), QStringLiteral("carol"));
        QCOMPARE(w.server->text(), QString());
        QCOMPARE(w.port->text(), QStringLiteral("3307"));
        // The stored user name is enough for this, although server and password are empty.
        QVERIFY(w.next->isEnabled());
        w.cancelServer->click();
    });
    QVERIFY(!connection()->Connected());
    QVERIFY(m_dialogs.taskDialogs.isEmpty());
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

void TestTallowdeck::optionsDialogShowsThePage() {
    // A page is made for each dialog and goes away with it; the second round shows that it can be
    // opened again after that.
    for (int round = 0; round < 2; ++round) {
        // Declared outside the dialog's block and cleared by Qt when the page is deleted, so it
        // can be tested after the dialog is gone.
        QPointer<QWidget> page;
        {
            OptionsDialog dialog(*m_host.app, m_host.window);
            int index = -1;
            // The tab is found by its title, so its place among the other pages does not matter.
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
            // The page is a widget that also implements the PropertyPage interface. The cast goes
            // from one base to the other, so it has to be dynamic, and null would mean that the
            // interface is lacking.
            auto *propertyPage = dynamic_cast<addin::PropertyPage *>(page.data());
            QVERIFY(propertyPage);
            // Filled with values other than the expected ones, so that the checks below show that
            // GetPageInfo really writes both.
            QString helpFile = "x";
            int helpContext = -1;
            QCOMPARE(propertyPage->GetPageInfo(helpFile, helpContext), S_OK);
            QVERIFY(helpFile.isEmpty());
            QCOMPARE(helpContext, 0);
            QVERIFY(!propertyPage->Dirty());
            // Its form properties are reachable by name.
            QCOMPARE(page->property("Caption").toString(), QStringLiteral("VIzEDOOptions"));
            QCOMPARE(page->property("AxBorderStyle").toInt(), 0);
            // Applying must also succeed for a page without changes, and neither this nor accept()
            // may mark it as dirty.
            QVERIFY(dialog.applyPages());
            dialog.accept();
            QVERIFY(!propertyPage->Dirty());
        }
        // Shows that the dialog owned the page and deleted it at the end of its block.
        QVERIFY(page.isNull());
    }
    // The list is shared by both rounds, so one check covers them.
    QVERIFY(m_host.errors.isEmpty());
}

void TestTallowdeck::shutdownDisconnects() {
    // Quitting has something to disconnect just when a connection is open.
    connectToServer();
    auto *commandBar = module()->findChild<addin::ExplorerCommandBar *>("adxOlExplorerCommandbar1");
    // Collects the button's captions during quit(), because the bar and the module may be gone
    // when it returns and can then no longer be asked.
    QStringList captions;
    addin::CommandBarControl *button = commandBar->Controls()->Item(2);
    connect(button, &addin::CommandBarControl::changed, this, [&] { captions << button->Caption(); });
    // The connection may be destroyed by quit(). The guarded pointer then turns null, which the
    // check below accepts just like a closed connection.
    QPointer<db::MyConnection> c = connection();
    m_host.app->quit();
    // The caption changes to this text on a disconnect, so finding it shows that the connection
    // was closed in an orderly way and not just deleted.
    QVERIFY(captions.contains("MySQL Connect"));
    QVERIFY(c.isNull() || !c->Connected());
    // From here on m_host.app is null, and connection(), bar() and module() have nothing to work
    // on. A new case therefore has to be declared before this one.
    m_host.app.reset();
}

QTEST_MAIN(TestTallowdeck)
#include "test_tallowdeck.moc"
