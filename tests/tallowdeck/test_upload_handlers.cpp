// Handlers of the upload wizard in mailhost on the offscreen platform, against a private
// MariaDB server: Cancel on the Progress page while the upload runs does not stop it (the
// wizard stays until the last mail is stored, then closes with the cancel result, and no
// error is shown); what a handler raises, even no std::exception, is reported and the wizard
// stays open.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "RecordingPresenter.h"
#include "TallowdeckHost.h"

#include "MariaDbServer.h"
#include "addin/AddinServer.h"
#include "db/MyConnection.h"
#include "ui/FileDialogs.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/UserProperties.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace mailhost;

namespace {

// A mapping-file chooser that fails with something that is no std::exception.
struct ThrowingChooser : ui::FileDialogPresenter {
    bool selectFolder(const QString &, QString &, QWidget *) override { throw 42; }
    bool openFile(const ui::OpenFileRequest &, QString &, QWidget *) override { throw 42; }
};

} // namespace

// Both tests share one host, one database and the mails table made in initTestCase. The first test
// compares the whole table with three rows, so a test that stores mails there before it would
// break that comparison.
class TestUploadHandlers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cancelDuringTheRunClosesTheWizardAfterIt();
    void foreignExceptionsAreReported();

private:
    TallowdeckHost m_host;
    RecordingPresenter m_dialogs;
};

void TestUploadHandlers::initTestCase() {
    // The presenter is registered before the host starts, so dialogs raised through it during
    // startup are recorded too.
    ui::setDialogPresenter(&m_dialogs);
    QString error;
    QVERIFY2(m_host.start(&error), qPrintable(error));
    m_host.connectToNewDatabase(QStringLiteral("uploads"));
    m_host.connection()->execute(
        "CREATE TABLE mails (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(200))");
}

void TestUploadHandlers::cleanupTestCase() {
    m_host.stop();
    // The registered pointer refers to a member of this object, so it is withdrawn before the
    // object is destroyed.
    ui::setDialogPresenter(nullptr);
}

void TestUploadHandlers::cancelDuringTheRunClosesTheWizardAfterIt() {
    outlook::Application *app = m_host.app->outlookApp();
    outlook::Folder *inbox = app->session()->defaultFolder(outlook::olFolderInbox);
    QList<outlook::MailItem *> mails;
    // The three mails share one address and differ in display name, so the sender column alone
    // tells later which were stored and in what order.
    for (const char *sender : {"Ada First", "Ben Second", "Cy Third"})
        mails << outlook::MailItem::fromMessageFile(app,
                                                    QByteArray("From: ") + sender +
                                                        " <x@example.org>\r\nSubject: cancel\r\n\r\nBody\r\n")
                     ->move(inbox);
    app->activeExplorer()->setSelection(mails);

    // -1 is neither Rejected (0) nor Accepted (1), so a dialog that never emits finished fails the
    // comparison below.
    int result = -1;
    // A failing QVERIFY inside the lambda leaves just the lambda, so the checks after this call
    // still run.
    const bool opened = runTallowdeckWizard(m_host.window, "MySQL Upload", "Upload", [&](QDialog *form) {
        connect(form, &QDialog::finished, this, [&result](int r) { result = r; });
        QVERIFY(chooseEntry(tallowdeckControl<QComboBox>(form, "sTableList"), "mails"));
        tallowdeckControl<QPushButton>(form, "sContinue")->click();
        mapUploadColumns(form, {{"sendername", "sender"}}, QString());
        tallowdeckControl<QPushButton>(form, "sContinue2")->click();
        // Cancel is pressed at the first pump of events after the first mail's row.
        auto *bar = tallowdeckControl<QProgressBar>(form, "sProg");
        bool shownAfterCancel = false;
        QTimer watch;
        // The click on sUpload returns when its handler does, so this timer can fire during the
        // run when the handler pumps events. At value 0 it waits; from 1 on it presses Cancel.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (bar->value() < 1)
                return;
            // Stopped before the click, so that events pumped by the Cancel handler cannot press
            // the button a second time.
            watch.stop();
            tallowdeckControl<QPushButton>(form, "sButton5")->click();
            // Read right after Cancel: true means the click itself did not close the wizard.
            shownAfterCancel = form->isVisible();
        });
        // Must start before the upload click, which blocks until the run ends. An interval of 0
        // fires on each pass of the event loop.
        watch.start(0);
        tallowdeckControl<QPushButton>(form, "sUpload")->click();
        QVERIFY(shownAfterCancel);
        QCOMPARE(tallowdeckControl<QLabel>(form, "LBLProg")->text(),
                 QStringLiteral("Mail Messages 3 of 3 (Completed)"));
        QVERIFY(!form->isVisible());
    });
    QVERIFY(opened);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(m_dialogs.shown.isEmpty(), qPrintable(m_dialogs.shown.join('\n')));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    // The id is auto-incremented, so ordering by it gives the order of insertion.
    QSqlQuery q = m_host.connection()->execute("SELECT sender FROM mails ORDER BY id");
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    QCOMPARE(stored, (QStringList{"Ada First", "Ben Second", "Cy Third"}));
    for (outlook::MailItem *mail : mails)
        QVERIFY(mail->userProperties()->find("EProcessed"));
}

void TestUploadHandlers::foreignExceptionsAreReported() {
    ThrowingChooser chooser;
    ui::setFileDialogPresenter(&chooser);
    // Starts from an empty list so that the size of 1 checked below counts this test's error
    // alone.
    m_host.errors.clear();
    const bool opened = runTallowdeckWizard(m_host.window, "MySQL Upload", "Upload", [&](QDialog *form) {
        QVERIFY(chooseEntry(tallowdeckControl<QComboBox>(form, "sTableList"), "mails"));
        tallowdeckControl<QPushButton>(form, "sContinue")->click();
        // The click leads to the chooser, which throws an int; a catch of std::exception would not
        // match it.
        tallowdeckControl<QToolButton>(form, "sSpeedButton1")->click();
        QVERIFY(form->isVisible());
    });
    // The chooser is a local object, so it is unregistered before the first check that could
    // return from this function.
    ui::setFileDialogPresenter(nullptr);
    QVERIFY(opened);
    QCOMPARE(m_host.errors.size(), 1);
    QVERIFY2(m_host.errors.first().contains("Unknown error"), qPrintable(m_host.errors.first()));
    // The expected error is removed so it does not linger in the shared host.
    m_host.errors.clear();
}

QTEST_MAIN(TestUploadHandlers)
#include "test_upload_handlers.moc"
