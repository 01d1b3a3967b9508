// Runs of the add-in module over real mails with the real PHP runtime: the ou_var_*
// variables, the ou_func_* functions, the batch runner's records and its status pane.
#include "ModuleFixture.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "ScriptEditorPage.h"
#include "TreeEvent.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// One QApplication, mail store, host and add-in module serve the whole suite, because they are
// created once in SetUpTestSuite and kept in static members. Mails, the process list and the panes
// therefore carry over from test to test. SetUp puts back only the recorded dialogs, Terminated
// and CustomVariables, so a test must set up anything else it relies on, such as ScriptText or a
// clean pane.
class QuillmereRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so these must outlive this function;
        // hence the statics.
        static int argc = 1;
        static char name[] = "test_quillmere_runs";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        tmp = new QTemporaryDir;
        // Set before the module exists, so that a dialog raised during start-up is recorded
        // instead of waiting for a user.
        ui::setDialogPresenter(&presenter());
        mailApp = new outlook::Application(tmp->filePath(QStringLiteral("store")));
        host = new Host(mailApp);
        module = new TAddInModule;
        // The start-up events are fired by hand in this order: create, connect to the host, then
        // start-up complete. TearDownTestSuite undoes them in reverse before it deletes the
        // module.
        module->fireCreate();
        module->connectHost(mailApp, host);
        module->fireStartupComplete();
        inbox = mailApp->session()->defaultFolder(outlook::olFolderInbox);
        explorer = mailApp->addExplorer(inbox);
        // The class name must be registered before a form is created from it, because the pane
        // item refers to its form class by name only.
        addin::RegisterFormClass(QStringLiteral("TRecordingPane"), [] { return new RecordingPane; });
        // The status pane's item shows a recording pane instead.
        addin::FormsManagerItem *item = module->PaneManager->Items(0);
        item->FormClassName = QStringLiteral("TRecordingPane");
        // The pane is tied to the Inbox, the folder that the explorer above shows and that
        // deliver() fills.
        item->FolderName = QStringLiteral("Personal folders\\Inbox");
    }
    // Deletion runs against the order of creation: the module was connected to the host and the
    // application, the host was built on the application, and the application's store lies in the
    // temporary directory. The presenter is unset last, so dialogs during shutdown are still
    // caught.
    static void TearDownTestSuite() {
        module->fireBeginShutdown();
        module->disconnectHost();
        delete module;
        delete host;
        delete mailApp;
        delete tmp;
        ui::setDialogPresenter(nullptr);
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so without a working PHP engine each test
        // stops here with the host's collected errors.
        ASSERT_TRUE(module->PHPModule->PHPEngine1->IsActive()) << host->errors.join('\n').toStdString();
        presenter().messages.clear();
        presenter().taskDialogs.clear();
        // The cancel test leaves this flag set, and the module is shared.
        module->Terminated = false;
        // A callback may capture locals of the test that set it, so it must not stay in place for
        // the next test.
        module->PHPModule->CustomVariables = nullptr;
    }

    // Created on first use and shared by the suite. It keeps message texts and task dialogs in
    // lists that the tests compare with what a script should have shown.
    static RecordingPresenter &presenter() {
        static RecordingPresenter p;
        return p;
    }

    // A mail delivered to the Inbox.
    static outlook::MailItem *deliver(const QString &subject, const QByteArray &extraHeaders = {}) {
        static int n = 0;
        // The counter is static, so file names stay unique across tests that share the Inbox. No
        // flag letters follow "2,", which makes the mail unread; the variables test relies on
        // that.
        const QString file = inbox->dirPath() + QStringLiteral("/cur/m%1.host:2,").arg(++n);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: Ada Fenwick <ada@example.org>\r\nTo: you@mailhost.invalid\r\nCc: bo@example.org\r\n"
                "Subject: " +
                subject.toUtf8() + "\r\nDate: Sun, 27 Dec 2026 10:00:00 +0000\r\n" + extraHeaders +
                "\r\nBody of " + subject.toUtf8() + "\r\n");
        f.close();
        inbox->items()->refresh();
        // The mail is looked up by file path, because tests may deliver the same subject more than
        // once.
        for (outlook::MailItem *m : inbox->items()->list())
            if (m->filePath() == file)
                return m;
        ADD_FAILURE() << "not delivered: " << subject.toStdString();
        return nullptr;
    }

    // Queues one record per mail, as the queueing of a script run does.
    static QList<TProcessItem *> queue(const QList<outlook::MailItem *> &mails, TTreeEvent *script,
                                       TRunMode mode = rmSelectedMails) {
        module->ProcessList.clear();
        for (outlook::MailItem *m : mails) {
            TProcessItem *r = module->NewProcessItem();
            r->MailItem = m;
            r->Script = script;
            r->RunMode = mode;
            module->ProcessList.append(r);
        }
        return module->ProcessList;
    }

    // A fresh status pane for the Inbox.
    static RecordingPane *freshPane() {
        addin::FormsManagerItem *item = module->PaneManager->Items(0);
        // Index 0 is asked for each time because closing a form takes it out of the list; the loop
        // ends only when none is left.
        while (item->FormInstanceCount() > 0)
            item->FormInstances(0)->Close();
        // The site is built on the first call and used again later, so the explorer must exist by
        // then.
        static Site *site = new Site(explorer);
        item->applyToSite(site);
        return dynamic_cast<RecordingPane *>(item->FormInstances(0));
    }

    // Runs one script on one mail in compose mode and returns what it printed. The script may
    // start with the PHP opening tag or leave it out; tests here use both forms. The record stays
    // in ProcessList[0], where a caller can still check its ErrorObject.
    static QByteArray runOne(outlook::MailItem *mail, const QByteArray &script) {
        queue({mail}, nullptr, rmCompose);
        module->ScriptText = script;
        module->RunProcessList(rmCompose);
        return module->ProcessList[0]->Output;
    }

    // Null until SetUpTestSuite has run. The Inbox and the explorer are obtained from mailApp and
    // are not deleted separately.
    static inline QApplication *app = nullptr;
    static inline QTemporaryDir *tmp = nullptr;
    static inline outlook::Application *mailApp = nullptr;
    static inline Host *host = nullptr;
    static inline TAddInModule *module = nullptr;
    static inline outlook::Folder *inbox = nullptr;
    static inline outlook::Explorer *explorer = nullptr;
};

// LF, CR and CR LF each count as one break, and text that is not empty ends with one. In
// "a\n\r\nb" the LF and the CR LF are two breaks, so an empty line remains. Text stops at the
// first NUL: the six bytes "a\nb\0c\n" give just "a" and "b".
TEST(QuillmereText, LineBreaksAreNormalised) {
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\r\nb", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
        {QByteArray("a\nb\0c\n", 6), "a\r\nb\r\n"},
        {QByteArray("\0a", 2), ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(NormalizeLineBreaks(in), out) << in.toStdString();
}

// OLE dates count days, with 25569 standing for 1970-01-01. A quarter day is 21600 seconds, and
// 51136 gives (51136 - 25569) * 86400 = 2208988800, which needs the 64-bit result. The fractions
// of a second check rounding rather than cutting off: 2.7 seconds become 3.
TEST(QuillmereText, OleDatesAsUnixTimes) {
    const std::pair<double, int64_t> cases[] = {
        {25569.0, 0},
        {25569.25, 21600},
        {25568.0, -86400},          // 1969-12-31
        {51136.0, 2208988800},      // 2040-01-01: beyond 32 bits
        {25569.0 + 0.4 / 86400, 0}, // to the nearest second
        {25569.0 + 0.6 / 86400, 1},
        {25569.0 + 2.7 / 86400, 3},
    };
    for (const auto &[date, seconds] : cases)
        EXPECT_EQ(OleDateToUnix(date), seconds) << date;
}

// Custom variables come first and are not merged with the mail's own, so a name used by both is
// listed twice. The order decides which value the script sees: the later assignment wins.
TEST_F(QuillmereRuns, MailVariablesFollowTheCustomOnesInOrder) {
    outlook::MailItem *mail = deliver(QStringLiteral("Figures"), "Keywords: Reports\r\n");
    module->PHPModule->CustomVariables = [] {
        return QList<QPair<QString, QString>>{
            {QStringLiteral("greeting"), QStringLiteral("hello")},
            {QStringLiteral("ou_var_MailSubject"), QStringLiteral("custom")}};
    };
    // PrepareMailVariables takes no argument; the mail reaches it through CurrentItem, which must
    // be set first. No script runs at this point, so the list can be checked by itself.
    module->PHPModule->CurrentItem = queue({mail}, nullptr)[0];
    module->PHPModule->PrepareMailVariables();
    QStringList names;
    for (const auto &v : module->PHPModule->ZbPHP1->Variables)
        names << v->Name;
    const QStringList expected{"greeting",
                               "ou_var_MailSubject",
                               "ou_var_MailSubject",
                               "ou_var_MailBody",
                               "ou_var_MailTo_",
                               "ou_var_UnRead",
                               "ou_var_MailHTMLBody",
                               "ou_var_ReceivedByName",
                               "ou_var_ReceivedOnBehalfOfEntryID",
                               "ou_var_ReceivedOnBehalfOfName",
                               "ou_var_ReceivedTime",
                               "ou_var_RecipientReassignmentProhibited",
                               "ou_var_ReadReceiptRequested",
                               "ou_var_ReceivedByEntryID",
                               "ou_var_OutlookInternalVersion",
                               "ou_var_BillingInformation",
                               "ou_var_Categories",
                               "ou_var_Companies",
                               "ou_var_ConversationIndex",
                               "ou_var_ConversationTopic",
                               "ou_var_CreationTime",
                               "ou_var_EntryID",
                               "ou_var_LastModificationTime",
                               "ou_var_MessageClass",
                               "ou_var_Mileage",
                               "ou_var_OutlookVersion",
                               "ou_var_Size",
                               "ou_var_CC",
                               "ou_var_BCC"};
    // Comparing whole lists checks order, duplicates and completeness together; a new mail
    // variable has to be added above at its exact place.
    EXPECT_EQ(names, expected);

    // The script sees them as globals; the mail's value comes after the custom one.
    const QByteArray out =
        runOne(mail, "<?php echo implode('|', [$greeting, $ou_var_MailSubject, $ou_var_MailTo_,"
                     " $ou_var_UnRead, $ou_var_Categories, $ou_var_CC, $ou_var_MessageClass,"
                     " $ou_var_Size, $ou_var_ReceivedTime]);");
    // Booleans arrive as the words True and False, not as PHP booleans, and the received time as
    // Unix seconds. Size and time are taken from the mail itself, since they depend on the
    // delivered file and the time zone.
    EXPECT_EQ(out.toStdString(),
              QStringLiteral("hello|Figures|you@mailhost.invalid|True|Reports|bo@example.org|IPM.Note|%1|%2")
                  .arg(mail->size())
                  .arg(OleDateToUnix(mail->receivedTime()))
                  .toStdString());
    // The variables are built afresh for each run, so a change to the mail object shows in the
    // next script.
    mail->setUnRead(false);
    EXPECT_EQ(runOne(mail, "echo $ou_var_UnRead, ' ', $ou_var_ReadReceiptRequested;"), "False False");
}

TEST_F(QuillmereRuns, HostFunctionsActOnTheCurrentMail) {
    outlook::MailItem *mail = deliver(QStringLiteral("Act on me"));
    // Two mails are selected while a single record is queued, so the result 2 can only come from
    // the explorer's selection.
    explorer->setSelection(QList<outlook::MailItem *>{mail, deliver(QStringLiteral("Other"))});
    EXPECT_EQ(runOne(mail, "var_dump(ou_func_getselectedmailcount());"), "int(2)\n");

    // An alert goes to the dialog presenter and adds nothing to the script's output.
    ASSERT_TRUE(runOne(mail, "ou_func_alert('Look at ' . $ou_var_MailSubject);").isEmpty());
    EXPECT_EQ(presenter().messages, QStringList{"Look at Act on me"});
    // The runtime's log messages are shown too.
    runOne(mail, "error_log('logged by the script');");
    ASSERT_EQ(presenter().messages.size(), 2);
    // Only part of the text is compared, so the runtime may put more around the logged message.
    EXPECT_TRUE(presenter().messages[1].contains("logged by the script"))
        << presenter().messages[1].toStdString();

    // Save-as in the five formats; any other type saves nothing and reports nothing.
    const QString dir = tmp->filePath(QStringLiteral("saved"));
    QDir().mkpath(dir);
    // The loop deliberately goes one past the last format: types 0 to 4 must write a file, and
    // type 5 must write none without stopping the script before its echo.
    const QByteArray saveScript =
        QStringLiteral("for ($t = 0; $t <= 5; $t++) ou_func_saveas('%1/mail' . $t, $t);"
                       " echo 'done';")
            .arg(dir)
            .toUtf8();
    EXPECT_EQ(runOne(mail, saveScript), "done");
    EXPECT_EQ(module->ProcessList[0]->ErrorObject, nullptr);
    for (int t = 0; t <= 4; ++t)
        EXPECT_GT(QFileInfo(dir + QStringLiteral("/mail%1").arg(t)).size(), 0) << t;
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/mail5")));
    QFile msg(dir + QStringLiteral("/mail0"));
    ASSERT_TRUE(msg.open(QIODevice::ReadOnly));
    // Type 0 keeps the headers as readable text, so the subject can be found in the file.
    EXPECT_TRUE(msg.readAll().contains("Subject: Act on me"));

    // Display without waiting asks the host to show the mail, not modal.
    QList<bool> displays;
    QObject::connect(mailApp, &outlook::Application::displayRequested, mailApp,
                     [&displays](outlook::Inspector *, bool modal) { displays << modal; });
    runOne(mail, "ou_func_display(false);");
    EXPECT_EQ(displays, QList<bool>{false});

    // A copy goes to the same folder; replies are dropped at once.
    const int before = inbox->items()->count();
    // The count may grow by one only: the copy lands in the Inbox, while the three replies leave
    // nothing there.
    EXPECT_EQ(
        runOne(mail, "ou_func_copy(); ou_func_reply(); ou_func_replyall(); ou_func_forward(); echo 'ok';"),
        "ok");
    inbox->items()->refresh();
    EXPECT_EQ(inbox->items()->count(), before + 1);

    // A call the object model refuses returns null; the script goes on and succeeds.
    TProcessItem *r = queue({mail}, nullptr)[0];
    // The save comes after the deletion and is therefore refused. var_dump prints null as "NULL"
    // and a line break, and "end" proves that the script was not cut off.
    module->ScriptText = "<?php ou_func_deletemail(); var_dump(ou_func_save()); echo 'end';";
    module->RunProcessList(rmCompose);
    EXPECT_EQ(r->Output, "NULL\nend");
    EXPECT_EQ(r->ErrorObject, nullptr);
    EXPECT_FALSE(presenter().taskDialogs.size());
}

// What ou_func_save and ou_func_deletemail do reaches the Maildir files.
TEST_F(QuillmereRuns, SaveAndDeleteReachTheMessageFiles) {
    outlook::MailItem *mail = deliver(QStringLiteral("Save then delete me"));
    // Remembered now, because after the deletion the mail no longer lies at this path.
    const QString inboxFile = mail->filePath();
    mail->setCategories(QStringLiteral("Kept"));
    EXPECT_EQ(runOne(mail, "<?php ou_func_save(); echo 'saved';"), "saved");
    // The path is asked for again after the save instead of assuming that the file name stayed the
    // same.
    QFile saved(mail->filePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Keywords: Kept"));
    saved.close();

    EXPECT_EQ(runOne(mail, "<?php ou_func_deletemail(); echo 'deleted';"), "deleted");
    EXPECT_EQ(module->ProcessList[0]->ErrorObject, nullptr);
    EXPECT_FALSE(QFile::exists(inboxFile));
    outlook::Folder *deleted = mailApp->session()->defaultFolder(outlook::olFolderDeletedItems);
    // The store is shared, so other tests' deleted mails may lie here too. Each file that has both
    // the subject and the keyword adds one; exactly one match rules out a lost mail as well as a
    // duplicate.
    int found = 0;
    for (const QFileInfo &f : QDir(deleted->dirPath() + QStringLiteral("/cur")).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            found += text.contains("Subject: Save then delete me") && text.contains("Keywords: Kept");
        }
    }
    EXPECT_EQ(found, 1);
}

// The received time is the local clock time of the mail's Date header as Unix seconds.
TEST_F(QuillmereRuns, ReceivedTimeIsTheLocalClockTimeOfTheDateHeader) {
    // A null result means that TZ was not set at all, as opposed to set but empty; the restore
    // below depends on the difference.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Changing the environment alone is not enough: tzset makes the C library take over the new
    // zone, and it is needed again after the restore.
    tzset();
    // Delivery and run both happen while the Berlin zone is in force, and the zone is put back
    // before the check, so a mismatch cannot leave it changed for later tests.
    outlook::MailItem *mail = deliver(QStringLiteral("Dated"));
    const QByteArray out = runOne(mail, "<?php echo $ou_var_ReceivedTime;");
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    // Date: Sun, 27 Dec 2026 10:00:00 +0000 is 11:00 in Berlin: 2026-12-27 11:00:00 counted
    // as if it were UTC.
    EXPECT_EQ(out, "1798369200");
}

// One of three mails fails, which shows that an error ends only its own script: the batch goes on,
// and the record, the pane and the module's counters must agree on two successes and one error.
TEST_F(QuillmereRuns, BatchRecordsSuccessesAndErrorsInThePane) {
    const QList<outlook::MailItem *> mails{deliver(QStringLiteral("A")), deliver(QStringLiteral("B")),
                                           deliver(QStringLiteral("C"))};
    // The records and the error object hold this object's address, so it has to live through the
    // run and the checks.
    TTreeEvent script;
    script.FileName = QStringLiteral("Flag B");
    script.FileLocation = tmp->filePath(QStringLiteral("flag.php"));
    RecordingPane *pane = freshPane();
    ASSERT_TRUE(pane);
    const QList<TProcessItem *> records = queue(mails, &script);
    // LF line breaks: the runner hands the script over with CR LF.
    module->ScriptText = "<?php\necho $ou_var_MailSubject;\nif ($ou_var_MailSubject == 'B')\n"
                         "    trigger_error('B is bad', E_USER_WARNING);\necho '!';\n";
    module->RunProcessList(rmSelectedMails);

    // One label per record, plus one before and one after. A failed record changes neither the
    // sequence nor the final "Completed".
    EXPECT_EQ(pane->labels, (QStringList{"Preparing to Execute....Please wait", "Processing 1 of 3",
                                         "Processing 2 of 3", "Processing 3 of 3", "Completed"}));
    EXPECT_EQ(pane->maximum, 3);
    // The position counts finished records whether they succeeded or not; here 2 + 1 = 3.
    EXPECT_EQ(pane->position, 3);
    EXPECT_TRUE(pane->closeButton);
    EXPECT_EQ(pane->errorText, "Errors:: 1");
    EXPECT_EQ(pane->successText, "Success:: 2 of 3");
    ASSERT_EQ(pane->rows.size(), 3);
    const QStringList statuses{pane->rows[0].columns[2], pane->rows[1].columns[2], pane->rows[2].columns[2]};
    EXPECT_EQ(statuses, (QStringList{"Success", "Error", "Success"}));
    // Image 0 goes with an error and image 2 with a success, as the next row shows.
    EXPECT_EQ(pane->rows[1].image, 0);
    EXPECT_EQ(pane->rows[1].columns[0], "B");
    EXPECT_EQ(pane->rows[1].columns[3], "Flag B");
    // The row keeps the record itself, so the pane can get from a row to its error details.
    EXPECT_EQ(pane->rows[1].record, records[1]);
    EXPECT_EQ(pane->rows[2].image, 2);

    EXPECT_TRUE(records[0]->Success);
    EXPECT_EQ(records[0]->Output, "A!");
    EXPECT_FALSE(records[1]->Success);
    EXPECT_EQ(records[1]->Output, "B"); // the warning ended the script
    ASSERT_TRUE(records[1]->ErrorObject);
    const TErrorObject &e = *records[1]->ErrorObject;
    EXPECT_TRUE(e.ErrorMessage.contains("B is bad"));
    EXPECT_EQ(e.ErrorType, etUserWarning);
    EXPECT_EQ(e.LineNo, 4);
    // The location comes from the script entry. No file is written at that path, as the code runs
    // from ScriptText.
    EXPECT_EQ(e.FileLocation, script.FileLocation.toUtf8());
    EXPECT_EQ(e.Script, &script);
    EXPECT_EQ(e.MailItem, mails[1]);
    // The clock moves on between the error and this check, so up to a minute of difference is
    // accepted.
    EXPECT_LE(std::abs(e.UnixDate - LocalNowUnix()), 60);
    EXPECT_FALSE(e.ErrorTime.isEmpty());
    EXPECT_TRUE(records[2]->Success);
    // The module is shared by the suite, so these counters must cover this run alone and not add
    // up over earlier ones.
    EXPECT_EQ(module->PHPModule->SuccessCount, 2);
    EXPECT_EQ(module->PHPModule->ErrorCount, 1);
}

TEST_F(QuillmereRuns, AnErrorTakesItsSourceLineFromTheOpenEditorPage) {
    TTreeEvent script;
    TScript page;
    // This link from the script to its editor page lets the runner look up the text of the failing
    // line.
    script.Script = &page;
    page.Syntax->SetText(QStringLiteral("<?php\n\n  trigger_error('bad', E_USER_WARNING);\n?>"));
    freshPane();
    const QList<TProcessItem *> records = queue({deliver(QStringLiteral("Source line"))}, &script);
    module->ScriptText = page.Syntax->text().toUtf8();
    module->RunProcessList(rmSelectedMails);
    ASSERT_TRUE(records[0]->ErrorObject);
    EXPECT_EQ(records[0]->ErrorObject->LineNo, 3);
    EXPECT_EQ(records[0]->ErrorObject->SourceLine, "  trigger_error('bad', E_USER_WARNING);");
    // The status pane's mark lands in the page's gutter.
    module->MarkErrorLine(&page, 2, QStringLiteral("bad"));
    EXPECT_EQ(page.Syntax->GutterHint(2), "bad");
}

TEST_F(QuillmereRuns, CancelDuringTheWaitRunsNothingAndSecondRunsAreRefused) {
    RecordingPane *pane = freshPane();
    const QList<TProcessItem *> records = queue({deliver(QStringLiteral("Never run"))}, nullptr);
    module->ScriptText = "<?php echo 'ran';";
    QString refused;
    // The timer fires inside RunProcessList, which handles events while it waits before the first
    // record. The wait has to last longer than these 200 ms, or the script would already have run.
    QTimer::singleShot(200, [&] {
        try {
            // A second run started from an event handler must be refused by an exception, not
            // queued or nested. It is caught inside the lambda because exceptions must not pass
            // through Qt's event loop.
            module->RunComposeMail(records[0]->MailItem);
        } catch (const std::exception &e) {
            refused = QString::fromUtf8(e.what());
        }
        module->Terminated = true; // the pane's Cancel button
    });
    module->RunProcessList(rmSelectedMails);
    EXPECT_EQ(refused, "A script run is in progress; wait until it has finished");
    // Cancelling is not an error: RunProcessList returns normally, gives the pane its own closing
    // label and makes the close button available, with no row and position 0.
    EXPECT_EQ(pane->labels.last(), "Process Terminated by User");
    EXPECT_EQ(pane->position, 0);
    EXPECT_TRUE(pane->closeButton);
    EXPECT_TRUE(records[0]->Output.isEmpty());
    EXPECT_TRUE(pane->rows.isEmpty());

    // A compose run after a cancelled batch still runs.
    outlook::MailItem *mail = records[0]->MailItem;
    // RunComposeMail takes the script from the mail's body. Terminated is still true from the
    // cancel above, so this also shows that an old cancel does not block a compose run.
    mail->setBody(QStringLiteral("<?php echo 'composed';"));
    module->RunComposeMail(mail);
    EXPECT_EQ(module->PHPModule->LastOutput, "composed");
}

// A record whose script never ends: from 2 seconds on the events flow, Cancel ends the script
// and its shut-down function, the record is one error row and the run stops there.
TEST_F(QuillmereRuns, CancelEndsAScriptThatNeverEnds) {
    RecordingPane *pane = freshPane();
    TTreeEvent script;
    script.FileName = QStringLiteral("endless.php");
    const QList<TProcessItem *> records =
        queue({deliver(QStringLiteral("E1")), deliver(QStringLiteral("E2")), deliver(QStringLiteral("E3"))},
              &script);
    module->ScriptText = "<?php register_shutdown_function(function () { while (true) {} });\n"
                         "echo 'started'; while (true) {}";
    QElapsedTimer clock;
    qint64 cancelledAt = -1;
    // Pressed while the first record runs; seen once the events flow.
    pane->onLabel = [&](const QString &label) {
        if (label == "Processing 1 of 3") {
            clock.start();
            QTimer::singleShot(300, [&] {
                cancelledAt = clock.elapsed();
                module->Terminated = true;
            });
        }
    };
    module->RunProcessList(rmSelectedMails);
    EXPECT_GE(cancelledAt, TAddInModule::LongRequestMs - 50);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(records[0]->Output, "started");
    EXPECT_FALSE(records[0]->Success);
    ASSERT_TRUE(records[0]->ErrorObject);
    EXPECT_EQ(records[0]->ErrorObject->ErrorMessage, "Script stopped by user");
    EXPECT_EQ(records[0]->ErrorObject->ErrorType, etError);
    ASSERT_EQ(pane->rows.size(), 1);
    EXPECT_EQ(pane->rows[0].columns[2], "Error");
    EXPECT_EQ(pane->errorText, "Errors:: 1");
    EXPECT_TRUE(records[1]->Output.isEmpty());
    EXPECT_TRUE(records[2]->Output.isEmpty());
    EXPECT_EQ(pane->labels.last(), "Process Terminated by User");
    EXPECT_TRUE(pane->closeButton);
    EXPECT_FALSE(module->Running());

    // The next run is as usual.
    freshPane();
    queue({deliver(QStringLiteral("After"))}, &script);
    module->ScriptText = "<?php echo 'quick';";
    module->Terminated = false;
    module->RunProcessList(rmSelectedMails);
    EXPECT_EQ(module->ProcessList[0]->Output, "quick");
    EXPECT_TRUE(module->ProcessList[0]->Success);
}

// The callback is asked once per record. Its exception on the second call goes through to the
// caller of RunProcessList, unlike a PHP error, which is kept in the record.
TEST_F(QuillmereRuns, FailingCustomVariablesStopTheBatch) {
    const QList<TProcessItem *> records =
        queue({deliver(QStringLiteral("One")), deliver(QStringLiteral("Two"))}, nullptr, rmCompose);
    int calls = 0;
    // The return type is spelled out because it cannot be deduced from the empty braces.
    module->PHPModule->CustomVariables = [&calls]() -> QList<QPair<QString, QString>> {
        if (++calls == 2)
            throw std::runtime_error("table Variables cannot be read");
        return {};
    };
    module->ScriptText = "<?php echo 'x';";
    EXPECT_THROW(module->RunProcessList(rmCompose), std::runtime_error);
    // The first record was finished before the failure and keeps its output; the second never
    // reached its script.
    EXPECT_EQ(records[0]->Output, "x");
    EXPECT_TRUE(records[1]->Output.isEmpty());
    // The running state must be cleared on the way out of the exception too, or later runs would
    // be refused.
    EXPECT_FALSE(module->Running());
}

// The pane is open during the run, so its empty rows and error text show that compose mode leaves
// it alone. The error is still kept in the record, and text printed before the division by zero is
// not lost.
TEST_F(QuillmereRuns, ComposeErrorsAddNoRowsAndKeepTheOutput) {
    RecordingPane *pane = freshPane();
    outlook::MailItem *mail = deliver(QStringLiteral("Compose"));
    mail->setBody(QStringLiteral("<?php echo 'partial'; $x = 1 / 0;"));
    module->RunComposeMail(mail);
    EXPECT_EQ(module->PHPModule->LastOutput, "partial");
    EXPECT_FALSE(module->ProcessList[0]->Success);
    EXPECT_TRUE(module->ProcessList[0]->ErrorObject);
    EXPECT_TRUE(pane->rows.isEmpty());
    EXPECT_TRUE(pane->errorText.isEmpty());
}

// Run records live as long as the add-in: each keeps its output at the output's size.
TEST_F(QuillmereRuns, OutputIsKeptAtItsSize) {
    outlook::MailItem *mail = deliver(QStringLiteral("Long output"));
    for (int size : {1000, 300000, 3000000}) {
        const QByteArray out = runOne(mail, "<?php for ($i = 0; $i < " + QByteArray::number(size / 100) +
                                                "; $i++) echo str_repeat('x', 100);");
        ASSERT_EQ(out.size(), size);
        EXPECT_LE(module->ProcessList[0]->Output.capacity(), size + 64) << size;
        EXPECT_LE(module->PHPModule->LastOutput.capacity(), size + 64) << size;
    }
}

// The 20 ms timer can fire only if events are handled during the 150 ms wait; a plain sleep would
// leave the flag false. Only a lower bound is checked, since a busy machine may take longer.
TEST_F(QuillmereRuns, DelayWaitsWhileDeliveringEvents) {
    bool delivered = false;
    QTimer::singleShot(20, [&] { delivered = true; });
    QElapsedTimer t;
    t.start();
    DelayWithMessages(150);
    EXPECT_GE(t.elapsed(), 150);
    EXPECT_TRUE(delivered);
}

} // namespace
