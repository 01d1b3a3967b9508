// A new user's first run: `build.sh local-db` starts the local MariaDB with the database
// `mail`, its table `mails` and a socket account for the user's login; the connection wizard
// reaches it as "localhost" with that login and no password, and an upload fills the table.
// The home folder is long, as many users' are.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MariaDbServer.h"
#include "RecordingPresenter.h"
#include "TallowdeckHost.h"

#include "db/MyConnection.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "ui/TaskDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

using namespace mailhost;

namespace {

QString localServerFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Brindlecove/Tallowdeck/mariadb");
}

QString login() {
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Stops the local server of this test's data folder, by the process id it wrote, and removes
// the folder.
void stopLocalServer() {
    QFile pidFile(localServerFolder() + QStringLiteral("/mysqld.pid"));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
        if (pid > 0 && ::kill(pid, SIGTERM) == 0)
            if (!QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 30000))
                qWarning("the local server (process %d) did not stop", int(pid));
    }
    QDir(localServerFolder()).removeRecursively();
}

template <class T> T *child(QWidget *form, const char *name) { return tallowdeckControl<T>(form, name); }

void choose(QComboBox *box, const QString &text) { QVERIFY2(chooseEntry(box, text), qPrintable(text)); }

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsAndUploadsWithoutSql();

private:
    // Triggers the bar's action `caption` and runs `steps` on the wizard named `form`.
    void runWizard(const QString &caption, const QString &form, const std::function<void(QDialog *)> &steps);
    db::MyConnection *connection() const { return m_host.connection(); }

    TallowdeckHost m_host;
    RecordingPresenter m_dialogs;
};

void TestFirstRun::runWizard(const QString &caption, const QString &formName,
                             const std::function<void(QDialog *)> &steps) {
    QVERIFY2(runTallowdeckWizard(m_host.window, caption, formName, steps), qPrintable(formName));
}

void TestFirstRun::initTestCase() {
    ui::setDialogPresenter(&m_dialogs);
    // A home folder of 150 characters: the server's socket cannot be in its data folder (a
    // socket path has at most 107 bytes), and the add-in finds it where build.sh put it.
    QString home = qEnvironmentVariable("HOME") + QStringLiteral("/home-");
    home += QString(qMax(8, 150 - int(home.size())), QLatin1Char('h'));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    // The user's data folder is this test's own: the server is new (one left by a run that
    // died is stopped first).
    stopLocalServer();
    // A port of its own rather than 3306, kept in the port file as a former start would.
    QVERIFY(QDir().mkpath(localServerFolder()));
    QFile portFile(localServerFolder() + QStringLiteral("/port"));
    QVERIFY(portFile.open(QIODevice::WriteOnly));
    portFile.write(QByteArray::number(freeLoopbackPort()) + '\n');
    portFile.close();
    QProcess start;
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/build.sh"), {"local-db"});
    QVERIFY(start.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(start.readAll());
    QVERIFY2(start.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains("Database 'mail' with table 'mails' is ready"), qPrintable(output));
    QString error;
    m_host.privateServer = false; // mailhost reaches that local server
    QVERIFY2(m_host.start(&error), qPrintable(error));
}

void TestFirstRun::cleanupTestCase() {
    m_host.stop();
    stopLocalServer();
    ui::setDialogPresenter(nullptr);
}

void TestFirstRun::connectsAndUploadsWithoutSql() {
    outlook::Application *app = m_host.app->outlookApp();
    outlook::Folder *inbox = app->session()->defaultFolder(outlook::olFolderInbox);
    outlook::MailItem *mail =
        outlook::MailItem::fromMessageFile(
            app, "From: Ola Owl <ola@example.org>\r\nTo: me@example.org\r\n"
                 "Subject: First upload\r\nDate: Tue, 05 Mar 2024 09:12:00 +0000\r\n\r\n"
                 "Hello from the first run.\r\n")
            ->move(inbox);
    app->activeExplorer()->setSelection(QList<QObject *>{mail});

    // The login, no password, no server (the database layer's test takes "localhost"), then
    // the database `mail`.
    runWizard(QStringLiteral("MySQL Connection"), QStringLiteral("Connection"), [&](QDialog *w) {
        child<QLineEdit>(w, "sUserName")->setText(login());
        QCOMPARE(child<QLineEdit>(w, "sIP")->text(), QString());
        // The port shown is the local server's, which build.sh wrote beside its socket.
        QFile port(localServerFolder() + QStringLiteral("/port"));
        QVERIFY(port.open(QIODevice::ReadOnly));
        QCOMPARE(child<QLineEdit>(w, "sPort")->text(), QString::fromLatin1(port.readAll().trimmed()));
        child<QPushButton>(w, "sContinue")->click();
        QVERIFY2(m_dialogs.shown.isEmpty(), qPrintable(m_dialogs.shown.join('\n')));
        choose(child<QComboBox>(w, "sDatabaseList"), QStringLiteral("mail"));
        child<QPushButton>(w, "sFinish")->click();
    });
    QVERIFY(connection()->Connected());

    runWizard(QStringLiteral("MySQL Upload"), QStringLiteral("Upload"), [&](QDialog *w) {
        choose(child<QComboBox>(w, "sTableList"), QStringLiteral("mails"));
        child<QPushButton>(w, "sContinue")->click();
        QVERIFY(mapUploadColumns(w,
                                 {{"sendername", "sender"},
                                  {"Subject", "subject"},
                                  {"senton", "sent"},
                                  {"ReceivedTime", "received"},
                                  {"Body", "body"}},
                                 QStringLiteral("message")));
        child<QPushButton>(w, "sContinue2")->click();
        child<QPushButton>(w, "sUpload")->click();
        QCOMPARE(child<QLabel>(w, "LBLProg")->text(), QStringLiteral("Mail Messages 1 of 1 (Completed)"));
        child<QPushButton>(w, "sButton6")->click();
    });
    QVERIFY2(m_dialogs.shown.isEmpty(), qPrintable(m_dialogs.shown.join('\n')));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    QSqlQuery q = connection()->execute(QStringLiteral(
        "SELECT sender, subject, sent, received IS NOT NULL, body, LENGTH(message) FROM mails"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Ola Owl"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("First upload"));
    QVERIFY(q.value(2).toDateTime().isValid());
    QCOMPARE(q.value(3).toInt(), 1);
    QVERIFY(q.value(4).toString().contains(QStringLiteral("Hello from the first run.")));
    QVERIFY(q.value(5).toInt() > 100);
    QVERIFY(!q.next());
}

QTEST_MAIN(TestFirstRun)
#include "test_first_run.moc"
