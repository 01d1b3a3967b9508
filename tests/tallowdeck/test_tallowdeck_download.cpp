// The database add-in's download wizard in mailhost on the offscreen platform, against a
// private MariaDB server: stored message files come back into the current folder by a query
// and by a table and column; bad queries show the server's message; the temporary message
// files are gone afterwards.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "QueuedFileChooser.h"
#include "RecordingPresenter.h"
#include "TallowdeckHost.h"

#include "MariaDbServer.h"
#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "db/MyConnection.h"
#include "db/MyError.h"
#include "registry/Registry.h"
#include "ui/FileDialogs.h"
#include "ui/QueryBuilder.h"
#include "ui/QueryBuilderView.h"
#include "ui/SyntaxEditor.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"
#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace mailhost;

namespace {

// The root comes from the PROJECT_SOURCE_DIR environment variable. When it is unset, the result
// starts at /tests/fixtures/mail/ in the file system's root, so the variable must be set before
// the fixtures are read.
QString fixturePath(const QString &name) {
    return qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/tests/fixtures/mail/") + name;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers see the
// problem as a failed comparison of the contents.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds a widget by type and object name at any depth, so widgets on hidden or inactive tab pages
// are found too. A widget with the right name but another type counts as not found, and the
// failure is recorded under the name that was asked for.
template <class T> T *child(QWidget *form, const char *name) {
    T *w = form->findChild<T *>(QLatin1String(name));
    if (!w)
        QTest::qFail(name, __FILE__, __LINE__);
    return w;
}

QString text(QWidget *form, const char *name) { return child<QLabel>(form, name)->text(); }
void click(QWidget *form, const char *name) { child<QPushButton>(form, name)->click(); }
// Wizard pages are told apart by the object name of the outer tab widget's current page, which
// does not depend on captions or page order.
QString page(QWidget *form) {
    return child<QTabWidget>(form, "cPageControl1")->currentWidget()->objectName();
}
// QVERIFY2 returns only from this helper. After a failed choice the calling test goes on, and its
// next check fails as well.
void choose(QComboBox *box, const QString &item) { QVERIFY2(chooseEntry(box, item), qPrintable(item)); }
// Sets the editor's text and moves the mouse out of it, which parses the statement.
void leaveEditor(ui::SyntaxEditor *editor, const QString &sql) {
    editor->SetText(sql);
    // sendEvent delivers the event before it returns, so callers can check the error list and the
    // buttons straight after this call.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(editor, &event);
}

} // namespace

// QtTest calls initTestCase once, then init before each test slot in the order declared here, and
// cleanupTestCase last. The tests share one running host, one database and one target folder.
// `Stored Mails` is filled only once, so a test that changes the table, adds others or moves the
// folder on disk has to undo that before it ends.
class TestTallowdeckDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void queryBringsBackTheChosenMessages();
    void tableAndColumnBringBackEveryRow();
    void runsOnTheCountTakenAndStopsOnErrors();
    void aFailureToStoreCountsOnlyTheStoredMails();
    void badQueriesShowTheServersMessage();
    void onlyOneStatementRuns();
    void parseErrorsAreListedAndMarked();
    void builderEditsReplaceTheEditorsText();
    void builderJoinsServerTablesThatTheServerRuns();
    void structureTreeListsEveryStatement();
    void editorOpensSavesAndColoursSql();
    void cancelDuringTheDownloadClosesTheWizardAfterIt();

private:
    // Clicks Download and runs `steps` on the wizard during its modal run; a wizard left open
    // is closed. Returns the modal result (-1 when none opened).
    int runWizard(const std::function<void(QDialog *)> &steps);
    // Needs an open connection. It also fills m_subjects, against which the tests compare what was
    // downloaded.
    void storeMessages();
    // Each entry joins what a download must carry over, so a single list comparison checks
    // subject, categories and reminder together.
    QStringList downloadedSubjects() const;
    QStringList tempFiles() const;
    // The add-in host's own connection. Statements run through it during a wizard run change the
    // data between two of the wizard's steps.
    db::MyConnection *connection() const { return m_host.connection(); }

    TallowdeckHost m_host;
    // The two presenters stand in for the real dialogs, which would block an unattended run. They
    // are installed by address in initTestCase and taken out in cleanupTestCase, so they must live
    // as long as the host runs.
    RecordingPresenter m_dialogs;
    QueuedFileChooser m_files;
    // Subfolder of the Inbox, made once in initTestCase and set as the explorer's current folder.
    // The wizard downloads into the current folder, so changing that would send the mails
    // elsewhere.
    outlook::Folder *m_target = nullptr;
    // Subjects of the three fixture mails in row order: index 0 is row 1, index 1 is row 3 and
    // index 2 is row 5. Rows 2 and 4 hold no mail and have no entry.
    QStringList m_subjects;
};

// The toolbar action opens a modal dialog, so trigger() comes back only after the wizard has
// closed. The steps therefore run from a timer that fires inside the dialog's own event loop. The
// lambdas may capture locals by reference because this frame stays alive for the whole run.
int TestTallowdeckDownload::runWizard(const std::function<void(QDialog *)> &steps) {
    int result = -1;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] {
        auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Another modal dialog in front, such as an error box, would keep trigger() from
        // returning. It is closed, the steps are skipped and the result stays -1.
        if (!form || form->objectName() != QLatin1String("Download")) {
            if (form)
                form->close();
            return;
        }
        // Connected before the steps, because a step may close the wizard itself and finished
        // would then already have been emitted.
        connect(form, &QDialog::finished, this, [&result](int r) { result = r; });
        steps(form);
        // A failed QVERIFY or QCOMPARE inside the steps returns from their lambda early and leaves
        // the wizard open. Closing it here lets the modal loop end, so a failing test does not
        // hang.
        if (form->isVisible())
            form->close();
    });
    // Started before the action is triggered. Nothing after trigger() runs while the wizard is
    // open.
    timer.start(0);
    QToolBar *bar = m_host.window->findChild<QToolBar *>(QStringLiteral("MySQL"));
    for (QAction *a : bar->actions())
        if (a->text() == QLatin1String("Download"))
            a->trigger();
    return result;
}

// The presenters go in before the host starts, so a dialog shown during start-up is recorded as
// well. The database connection and the stored rows come last because they need the running host.
void TestTallowdeckDownload::initTestCase() {
    ui::setDialogPresenter(&m_dialogs);
    ui::setFileDialogPresenter(&m_files);
    QString error;
    QVERIFY2(m_host.start(&error), qPrintable(error));

    outlook::Application *app = m_host.app->outlookApp();
    m_target =
        app->session()->defaultFolder(outlook::olFolderInbox)->folders()->add(QStringLiteral("Downloads"));
    // The wizard takes its target from the active explorer, so this decides where every later
    // download lands.
    app->activeExplorer()->setCurrentFolder(m_target);
    QCOMPARE(app->activeExplorer()->currentFolder(), m_target);

    m_host.connectToNewDatabase(QStringLiteral("mails"));
    storeMessages();
    // Errors reported while connecting or filling the table are caught here. Left unnoticed, they
    // would be wiped by the first init().
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
}

// Rows 1 to 5 of `Stored Mails`: three message files as the upload writes them, a NULL and
// bytes that are no message.
void TestTallowdeckDownload::storeMessages() {
    db::MyConnection *c = connection();
    c->execute(
        QStringLiteral("CREATE TABLE `Stored Mails` (id INT PRIMARY KEY, note VARCHAR(40), msg LONGBLOB)"));
    // Holds the message file on its way into the table. The directory and its contents are removed
    // when this function returns.
    QTemporaryDir dir;
    // A row names a fixture, or holds raw bytes, or has neither, which means NULL. The fixture
    // rows leave msg unset because their bytes are made in the loop.
    const struct {
        const char *fixture;
        QVariant msg;
    } rows[] = {{"plain.eml", {}},
                {nullptr, {}},
                {"attachments.eml", {}},
                {nullptr, QByteArray("\x89PNG\r\n")},
                {"html.eml", {}}};
    int id = 0;
    for (const auto &row : rows) {
        // An invalid QVariant is turned into a null one of type QByteArray, so the driver binds a
        // typed NULL for the BLOB column. For fixture rows this value is replaced below.
        QVariant value = row.msg.isValid() ? row.msg : QVariant(QMetaType(QMetaType::QByteArray));
        if (row.fixture) {
            std::unique_ptr<outlook::MailItem> mail(outlook::MailItem::fromMessageFile(
                m_host.app->outlookApp(), readFile(fixturePath(row.fixture))));
            // id is raised only in the INSERT, so id + 1 is the number this row will get. For
            // attachments.eml id is still 2 here, which gives "Stored 3" for row 3.
            mail->setCategories(QStringLiteral("Stored %1").arg(id + 1));
            // The reminder is set in the stored file, yet the tests expect mails without it. This
            // is how they notice a download that leaves the reminder on.
            mail->setReminderSet(true);
            m_subjects << mail->subject();
            const QString file = dir.filePath(QStringLiteral("upload.msg"));
            // The mail goes through a file in the .msg format because the table has to hold the
            // bytes of such a file. The same name serves each row, since the bytes are read back
            // before the next save.
            mail->saveAs(file, outlook::olMSG);
            value = readFile(file);
        }
        // The elements of a braced list are evaluated from left to right, so ++id has taken effect
        // when the note is built. The first row becomes 1 with the note "row 1".
        c->execute(QStringLiteral("INSERT INTO `Stored Mails` VALUES (?, ?, ?)"),
                   {++id, QStringLiteral("row %1").arg(id), value});
    }
}

// The host is stopped while the presenters are still in place, so a dialog shown during shutdown
// does not block. After that nothing points at the members any more.
void TestTallowdeckDownload::cleanupTestCase() {
    m_host.stop();
    ui::setDialogPresenter(nullptr);
    ui::setFileDialogPresenter(nullptr);
}

// Gives each test an empty target folder and empty records, so checks such as one error or one
// dialog count from zero. runsOnTheCountTakenAndStopsOnErrors also calls it by hand between its
// two halves. The table is not reset here.
void TestTallowdeckDownload::init() {
    for (outlook::MailItem *m : m_target->items()->list())
        m->remove();
    m_dialogs.clear();
    m_host.errors.clear();
}

// Subject, categories and reminder of the mails in the target folder, sorted.
QStringList TestTallowdeckDownload::downloadedSubjects() const {
    // A mail of row 1 gives its subject followed by " | Stored 1", and " | reminder" is added only
    // when the reminder is set. The expected lists leave that ending out and so require the
    // reminder to be off.
    QStringList out;
    for (outlook::MailItem *m : m_target->items()->list())
        out << m->subject() + " | " + m->categories() + (m->reminderSet() ? " | reminder" : "");
    // Sorting makes the comparison independent of the order in which the folder returns its mails.
    out.sort();
    return out;
}

// Lists plain files only, so subdirectories do not count. A directory that does not exist gives an
// empty list too, which suits the check that nothing was left behind.
QStringList TestTallowdeckDownload::tempFiles() const {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Brindlecove/MySQL"))
        .entryList(QDir::Files);
}

// Walks the whole query path: choice of source, editor, field, target folder and progress page. At
// each stage it checks that the button leading on stays disabled until its input is there.
void TestTallowdeckDownload::queryBringsBackTheChosenMessages() {
    const int result = runWizard([&](QDialog *w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Download Mail"));
        QCOMPARE(page(w), QStringLiteral("sTabSheet2"));
        QVERIFY(child<QRadioButton>(w, "cQuerySelectRB1")->isChecked());
        click(w, "sContinue2");
        QCOMPARE(page(w), QStringLiteral("sTabSheet1"));
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        QVERIFY(editor->text().endsWith(QStringLiteral("*/\nSELECT* from MyTable")));
        auto *inner = child<QTabWidget>(w, "sPageControl2");
        // Tab 2 shows the query's result. It stays hidden, and Continue stays disabled, until a
        // statement has run without an error.
        QVERIFY(!inner->isTabVisible(2));
        QVERIFY(!child<QPushButton>(w, "sButton2")->isEnabled());
        // Rows 1 and 3 only; the user's own SQL runs as typed.
        editor->SetText(QStringLiteral("-- two mails\nSELECT note, msg FROM `Stored Mails`\n"
                                       "WHERE id IN (1, 3) # not the others\nORDER BY id"));
        // SetText sends no Leave event, so Run gets the text just as it was set, with both comment
        // forms in it.
        click(w, "sSpeedButton1");
        QVERIFY(inner->isTabVisible(2));
        QCOMPARE(inner->currentIndex(), 2);
        QVERIFY(child<QPushButton>(w, "sButton2")->isEnabled());
        click(w, "sButton2");
        QCOMPARE(page(w), QStringLiteral("sTabSheet"));
        auto *fields = child<QComboBox>(w, "sComboBox2");
        // The field list comes from the result of the query, not from the table: note and msg,
        // without id.
        QCOMPARE(fields->count(), 2);
        QVERIFY(!child<QPushButton>(w, "sButton15")->isEnabled());
        choose(fields, QStringLiteral("msg"));
        QVERIFY(child<QPushButton>(w, "sButton15")->isEnabled());
        click(w, "sButton15");
        QCOMPARE(page(w), QStringLiteral("sTabSheet9"));
        QCOMPARE(text(w, "sLabel32"), QStringLiteral("Active Download Folder:: Downloads"));
        // The click comes back only when the download has ended, so the labels can be compared
        // right away without waiting.
        click(w, "sButton18");
        QCOMPARE(page(w), QStringLiteral("sTabSheet8"));
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Completed :: 2 of 2"));
        QCOMPARE(text(w, "LBLLoad"), QStringLiteral("Finished Processing...."));
        QCOMPARE(text(w, "sLabel36"), QStringLiteral("Download Success :: 2"));
        QCOMPARE(text(w, "sLabel37"), QStringLiteral("E-Mail Import Error :: 0"));
        // The elapsed time differs from run to run, so only the text before and after it is
        // compared.
        QVERIFY(text(w, "sLabel38").startsWith(QStringLiteral("Item Download Process Time :: Time: ")));
        QVERIFY(text(w, "sLabel38").endsWith(QStringLiteral(" ms\r\n")));
        // Once the run is complete, Cancel is disabled and the wizard is left through the finish
        // button, which gives the Accepted result.
        QVERIFY(!child<QPushButton>(w, "sButton11")->isEnabled());
        click(w, "sButton13");
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    // downloadedSubjects() is sorted while this list is in row order. The comparison needs the
    // subject of plain.eml to sort before that of attachments.eml, so a change of fixtures has to
    // keep that order or sort this list.
    QCOMPARE(downloadedSubjects(),
             (QStringList{m_subjects[0] + " | Stored 1", m_subjects[1] + " | Stored 3"}));
    QCOMPARE(tempFiles(), QStringList());
}

// Takes the second path, where the wizard builds the query from a table and a column and there is
// no WHERE. All five rows are read, including the two that cannot become mails.
void TestTallowdeckDownload::tableAndColumnBringBackEveryRow() {
    const int result = runWizard([&](QDialog *w) {
        child<QRadioButton>(w, "cQuerySelectRB2")->setChecked(true);
        click(w, "sContinue2");
        QCOMPARE(page(w), QStringLiteral("sTabSheet3"));
        auto *tables = child<QComboBox>(w, "sTableList");
        // The private database holds nothing but `Stored Mails` at this point. A table left behind
        // by another test would show up here.
        QCOMPARE(tables->count(), 1);
        // A name that needs quoting.
        choose(tables, QStringLiteral("Stored Mails"));
        auto *fields = child<QComboBox>(w, "sComboBox1");
        QCOMPARE(fields->count(), 3);
        QVERIFY(!child<QPushButton>(w, "sButton7")->isEnabled());
        choose(fields, QStringLiteral("note"));
        // Back keeps the choice; the review is built anew.
        click(w, "sButton7");
        // From the review, one step back leads to the first page, so the table and the column are
        // chosen again below. The wrong column note must not survive in the new review.
        click(w, "sButton9");
        QCOMPARE(page(w), QStringLiteral("sTabSheet2"));
        click(w, "sContinue2");
        choose(child<QComboBox>(w, "sTableList"), QStringLiteral("Stored Mails"));
        choose(child<QComboBox>(w, "sComboBox1"), QStringLiteral("msg"));
        click(w, "sButton7");
        QCOMPARE(page(w), QStringLiteral("sTabSheet7"));
        // The count covers every row of the table, also the NULL and the one that is no message.
        // These two appear only later as import errors, 3 + 2 = 5.
        QCOMPARE(text(w, "sLabel21"),
                 QStringLiteral("- Table = Stored Mails\r\r- Field = msg\r\r- Rows to Download = 5"));
        QCOMPARE(text(w, "sLabel23"), QStringLiteral("Active Download Folder:: Downloads"));
        click(w, "sButton10");
        // The NULL row and the one that holds no message are import errors; the rest come in.
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Completed :: 5 of 5"));
        QCOMPARE(text(w, "sLabel36"), QStringLiteral("Download Success :: 3"));
        QCOMPARE(text(w, "sLabel37"), QStringLiteral("E-Mail Import Error :: 2"));
        QVERIFY(child<QPushButton>(w, "sButton13")->isEnabled());
        click(w, "sButton13");
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    // Sorted like the actual list, since with three subjects row order need not be alphabetical.
    QStringList expected{m_subjects[0] + " | Stored 1", m_subjects[1] + " | Stored 3",
                         m_subjects[2] + " | Stored 5"};
    expected.sort();
    QCOMPARE(downloadedSubjects(), expected);
    // Every property comes back: the attachment and the body of the stored file.
    for (outlook::MailItem *m : m_target->items()->list())
        if (m->categories() == QLatin1String("Stored 3"))
            QVERIFY(readFile(m->filePath()).contains("filename=\"report.pdf\""));
    QCOMPARE(tempFiles(), QStringList());
}

// The first half changes the table between two wizard steps, the second renames it just before the
// download. Together they show that the total is taken early and that the data is read only when
// the download starts.
void TestTallowdeckDownload::runsOnTheCountTakenAndStopsOnErrors() {
    db::MyConnection *c = connection();
    // A row added after the table was chosen still comes, counted against the older count.
    runWizard([&](QDialog *w) {
        child<QRadioButton>(w, "cQuerySelectRB2")->setChecked(true);
        click(w, "sContinue2");
        choose(child<QComboBox>(w, "sTableList"), QStringLiteral("Stored Mails"));
        // Row 6 copies the message of row 1. It is added between the choice of the table and the
        // choice of the column, and the review still says 5, so the count dates from the choice of
        // the table.
        c->execute(QStringLiteral(
            "INSERT INTO `Stored Mails` SELECT 6, 'row 6', msg FROM `Stored Mails` WHERE id = 1"));
        choose(child<QComboBox>(w, "sComboBox1"), QStringLiteral("msg"));
        click(w, "sButton7");
        QVERIFY(text(w, "sLabel21").endsWith(QStringLiteral("Rows to Download = 5")));
        click(w, "sButton10");
        // The position counts rows really read and the total is the older count, so the position
        // may pass the total: six rows against 5.
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Completed :: 6 of 5"));
        // Rows 1, 3, 5 and the added row 6 are mails. Rows 2 and 4 are import errors as before.
        QCOMPARE(text(w, "sLabel36"), QStringLiteral("Download Success :: 4"));
    });
    // Later tests expect five rows, so the extra one is removed again.
    c->execute(QStringLiteral("DELETE FROM `Stored Mails` WHERE id = 6"));
    QCOMPARE(m_target->items()->count(), 4);
    // The four mails just counted must be gone before the second half, which ends by checking that
    // the folder stayed empty.
    init();
    // A statement that fails when the download runs ends the run with the server's message.
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        child<ui::SyntaxEditor>(w, "SyntaxMemo1")->SetText(QStringLiteral("SELECT msg FROM `Stored Mails`"));
        click(w, "sSpeedButton1");
        click(w, "sButton2");
        choose(child<QComboBox>(w, "sComboBox2"), QStringLiteral("msg"));
        click(w, "sButton15");
        // The statement has already passed Run and Continue, so the failure can only come from
        // running it again for the download itself.
        c->execute(QStringLiteral("RENAME TABLE `Stored Mails` TO `Moved Mails`"));
        click(w, "sButton18");
        // The name is put back before any check. A failing check leaves the lambda, and the later
        // tests would then find no `Stored Mails`.
        c->execute(QStringLiteral("RENAME TABLE `Moved Mails` TO `Stored Mails`"));
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors[0].contains(QStringLiteral("Stored Mails' doesn't exist")),
                 qPrintable(m_host.errors[0]));
        // The label still shows the preparing text because the statement failed before a first row
        // was read.
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Preparing Download......."));
        // A run that ended in an error cannot be finished with success, so the finish button stays
        // disabled and the wizard is left through Cancel.
        QVERIFY(!child<QPushButton>(w, "sButton13")->isEnabled());
        QVERIFY(child<QPushButton>(w, "sButton11")->isEnabled());
        click(w, "sButton11");
    });
    QCOMPARE(m_target->items()->count(), 0);
    QCOMPARE(tempFiles(), QStringList());
}

void TestTallowdeckDownload::aFailureToStoreCountsOnlyTheStoredMails() {
    // Another program takes the folder's cur away once the first mail is stored: the mails
    // read after it cannot be stored, and the run ends with the error, counting one mail.
    const QString cur = m_target->dirPath() + QStringLiteral("/cur");
    const QString away = m_target->dirPath() + QStringLiteral("/cur.away");
    // ItemAdd is emitted while the download is still running, so the slot can change the disk
    // between two mails.
    const QMetaObject::Connection taken = connect(m_target->items(), &outlook::Items::ItemAdd, this, [&] {
        // The test for cur makes the rename happen once. After it the directory is gone, and a
        // further signal would do nothing.
        if (QFileInfo::exists(cur))
            QVERIFY(QDir().rename(cur, away));
    });
    runWizard([&](QDialog *w) {
        child<QRadioButton>(w, "cQuerySelectRB2")->setChecked(true);
        click(w, "sContinue2");
        choose(child<QComboBox>(w, "sTableList"), QStringLiteral("Stored Mails"));
        choose(child<QComboBox>(w, "sComboBox1"), QStringLiteral("msg"));
        click(w, "sButton7");
        click(w, "sButton10");
        // The one mail stored before the directory went away stays counted, and the failed one is
        // not added to the successes.
        QCOMPARE(text(w, "sLabel36"), QStringLiteral("Download Success :: 1"));
        // The label keeps its text for a run in progress and never reaches "Completed", since the
        // error ended the run.
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Downloading Message :: 1 of 5"));
        QVERIFY(!child<QPushButton>(w, "sButton13")->isEnabled());
    });
    // The slot holds references to local paths of this function and would move the folder away
    // again in the next test, so it has to go before cur is put back.
    disconnect(taken);
    // Renamed back before the checks, so the folder is whole again for them and for the next
    // init().
    QVERIFY(QDir().rename(away, cur));
    QCOMPARE(m_host.errors.size(), 1);
    QVERIFY2(m_host.errors[0].contains(QStringLiteral("Cannot store the mail file")),
             qPrintable(m_host.errors[0]));
    QCOMPARE(downloadedSubjects(), QStringList{m_subjects[0] + " | Stored 1"});
    // The store that failed must leave no partly written file in the folder's tmp directory.
    QCOMPARE(QDir(m_target->dirPath() + QStringLiteral("/tmp")).entryList(QDir::Files), QStringList());
    QCOMPARE(tempFiles(), QStringList());
}

// A bad statement has two ways to reach the server, Run and Continue, and each reports the error
// in its own way: Run through a task dialog, Continue through the add-in's error report.
void TestTallowdeckDownload::badQueriesShowTheServersMessage() {
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *inner = child<QTabWidget>(w, "sPageControl2");
        // A good statement comes first so that the result tab is visible and Continue is enabled.
        // The failing run that follows then has to take both back.
        editor->SetText(QStringLiteral("SELECT id FROM `Stored Mails`"));
        click(w, "sSpeedButton1");
        QVERIFY(child<QPushButton>(w, "sButton2")->isEnabled());
        // Run: the wizard's message with the server's.
        editor->SetText(QStringLiteral("SELECT * FROM no_such_table"));
        click(w, "sSpeedButton1");
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.taskDialogFields.value(0).value(2),
                 QStringLiteral("SQL Syntax fError- please check your SQL Script!"));
        QVERIFY2(m_dialogs.taskDialogs[0].contains(QStringLiteral("no_such_table' doesn't exist")),
                 qPrintable(m_dialogs.taskDialogs[0]));
        QVERIFY(!inner->isTabVisible(2));
        QVERIFY(!child<QPushButton>(w, "sButton2")->isEnabled());
        // Continue: the server's message through the error report; no fields are offered.
        child<QPushButton>(w, "sButton2")->setEnabled(true);
        click(w, "sButton2");
        QCOMPARE(m_host.errors.size(), 1);
        QVERIFY2(m_host.errors[0].contains(QStringLiteral("no_such_table' doesn't exist")),
                 qPrintable(m_host.errors[0]));
        // No field can be chosen for a statement that failed, and the wizard stays on the editor's
        // page.
        QCOMPARE(child<QComboBox>(w, "sComboBox2")->count(), 0);
        QCOMPARE(page(w), QStringLiteral("sTabSheet1"));
    });
    QCOMPARE(downloadedSubjects(), QStringList());
}

// Two barriers are tried in turn. First the parser disables the buttons for a text with two
// statements, then the buttons are forced and the server has to refuse the text as a whole.
void TestTallowdeckDownload::onlyOneStatementRuns() {
    db::MyConnection *c = connection();
    c->execute(QStringLiteral("CREATE TABLE victim (id INT)"));
    // Gives -1 when no row comes back, which is told apart from the expected count of 0.
    const auto victimRows = [c] {
        QSqlQuery q = c->execute(QStringLiteral("SELECT COUNT(*) FROM victim"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *run = child<QPushButton>(w, "sSpeedButton1");
        auto *next = child<QPushButton>(w, "sButton2");
        const auto leave = [editor](const QString &sql) { leaveEditor(editor, sql); };
        leave(QStringLiteral("SELECT msg FROM `Stored Mails` WHERE id = 1"));
        click(w, "sSpeedButton1");
        QVERIFY(next->isEnabled());
        // A statement the editor flags cannot continue.
        leave(QStringLiteral("SELECT msg FROM `Stored Mails` WHERE id = 1; INSERT INTO victim VALUES (1)"));
        QVERIFY(child<QListWidget>(w, "RzListBox1")->count() > 0);
        QVERIFY(!run->isEnabled());
        QVERIFY(!next->isEnabled());
        // Forced anyway, the server takes no second statement: neither Run nor Continue
        // runs any of it.
        run->setEnabled(true);
        click(w, "sSpeedButton1");
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.taskDialogFields.value(0).value(2),
                 QStringLiteral("SQL Syntax fError- please check your SQL Script!"));
        QVERIFY(!next->isEnabled());
        next->setEnabled(true);
        click(w, "sButton2");
        QCOMPARE(m_host.errors.size(), 1);
        QCOMPARE(child<QComboBox>(w, "sComboBox2")->count(), 0);
        // SetText bypasses the parser, so this text reaches the server unflagged once Run is
        // enabled by hand. The second recorded dialog shows that it was refused.
        editor->SetText(QStringLiteral("SELECT id FROM `Stored Mails`; DROP TABLE victim"));
        run->setEnabled(true);
        click(w, "sSpeedButton1");
        QCOMPARE(m_dialogs.shown.size(), 2);
    });
    QCOMPARE(victimRows(), 0); // the table is still there, and empty
    // Leaves `Stored Mails` as the only table again for the tests that follow.
    c->execute(QStringLiteral("DROP TABLE victim"));
}

// The status list and the Run button follow different rules. The list takes each message once,
// while the button always reflects the latest parse.
void TestTallowdeckDownload::parseErrorsAreListedAndMarked() {
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *status = child<QListWidget>(w, "RzListBox1");
        auto *run = child<QPushButton>(w, "sSpeedButton1");
        const auto leave = [editor](const QString &sql) { leaveEditor(editor, sql); };
        const auto lines = [&] {
            QStringList out;
            for (int i = 0; i < status->count(); ++i)
                out << status->item(i)->text();
            return out;
        };
        // Gives each mark in the editor's margin as its name and line, for example "Error 2". The
        // line counts from zero.
        const auto marks = [&] {
            QStringList out;
            for (ui::GutterObject *g : editor->GutterObjects())
                out << g->objectName() + " " + QString::number(g->Line);
            return out;
        };
        // Valid SQL with an empty list adds nothing.
        leave(QStringLiteral("select id from `Stored Mails`"));
        QCOMPARE(lines(), QStringList());
        QVERIFY(run->isEnabled());
        const QString error =
            QStringLiteral("[fError]::Expression expected but \"from\" found at line 3, column 1");
        leave(QStringLiteral("-- ids\nselect id,\nfrom `Stored Mails`"));
        QCOMPARE(lines(), QStringList{error});
        QCOMPARE(marks(), QStringList{"Error 2"});
        QVERIFY(!run->isEnabled());
        // The same error again is listed once, also after an [ok].
        leave(editor->text());
        QCOMPARE(lines(), QStringList{error});
        leave(QStringLiteral("select id\nfrom `Stored Mails`"));
        // "[ok]" is added only because the list already holds an error. The new entry becomes the
        // current one, and the mark in the margin goes away.
        QCOMPARE(lines(), (QStringList{error, "[ok]"}));
        QCOMPARE(status->currentRow(), 1);
        QCOMPARE(marks(), QStringList());
        QVERIFY(run->isEnabled());
        leave(QStringLiteral("-- ids\nselect id,\nfrom `Stored Mails`"));
        // Both messages are in the list already, so it does not grow, but Run is disabled again.
        // The button must not depend on whether an entry was added.
        QCOMPARE(lines(), (QStringList{error, "[ok]"}));
        QVERIFY(!run->isEnabled());
        leave(QStringLiteral("select id from `Stored Mails` where id = 1"));
        QCOMPARE(lines(), (QStringList{error, "[ok]"}));
        // Having been blocked twice, a valid statement still runs normally and opens the way to
        // Continue.
        click(w, "sSpeedButton1");
        QVERIFY(child<QPushButton>(w, "sButton2")->isEnabled());
    });
}

namespace {

using View = ui::QueryBuilderView;

// The grid's cell after the view's queued refresh.
QTableWidgetItem *cell(QTableWidget *grid, int row, int column) {
    // Edits in the view queue a refresh. Handling the pending events first makes sure that the
    // cell reflects the last edit, and the position is named in the failure when there is no item.
    QCoreApplication::processEvents();
    QTableWidgetItem *item = grid->item(row, column);
    if (!item)
        QTest::qFail(qPrintable(QStringLiteral("cell %1, %2").arg(row).arg(column)), __FILE__, __LINE__);
    return item;
}

// Some columns hold a combo box as a cell widget instead of an item, so cell() cannot reach them.
// Pending events are handled first here too.
QComboBox *combo(QTableWidget *grid, int row, int column) {
    QCoreApplication::processEvents();
    auto *box = qobject_cast<QComboBox *>(grid->cellWidget(row, column));
    if (!box)
        QTest::qFail(qPrintable(QStringLiteral("combo %1, %2").arg(row).arg(column)), __FILE__, __LINE__);
    return box;
}

// Each entry keeps its table in UserRole and its column in UserRole + 1. The text alone is not
// enough, because a column such as id may occur in several tables. With no column given, an entry
// must have an empty one, which picks the table's own node. Returns null when nothing matches.
QTreeWidgetItem *findObject(QTreeWidget *tree, const QString &table, const QString &column = QString()) {
    for (QTreeWidgetItem *item :
         tree->findItems(column.isEmpty() ? table : column, Qt::MatchExactly | Qt::MatchRecursive))
        if (item->data(0, Qt::UserRole).toString() == table &&
            item->data(0, Qt::UserRole + 1).toString() == column)
            return item;
    return nullptr;
}

// Turns the tree into one line for each top-level entry, with the texts of its direct children
// after the colon, for example "select: select from where". Deeper levels are left out.
QStringList structureOf(QTreeWidget *tree) {
    QCoreApplication::processEvents();
    QStringList structure;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QStringList children;
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            children << tree->topLevelItem(i)->child(j)->text(0);
        structure << tree->topLevelItem(i)->text(0) + ": " + children.join(' ');
    }
    return structure;
}

// Unlike the overload that takes a text, this one also handles the pending events, so the grids
// and the structure tree are up to date when it returns.
void leaveEditor(ui::SyntaxEditor *editor) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(editor, &event);
    QCoreApplication::processEvents();
}

} // namespace

// Editor and query builder hold the same statement, and the active tab decides which side may
// write. The steps build on each other: each expected text is the one before it plus a single edit
// in the grid.
void TestTallowdeckDownload::builderEditsReplaceTheEditorsText() {
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *inner = child<QTabWidget>(w, "sPageControl2");
        auto *view = w->findChild<ui::QueryBuilderView *>();
        QVERIFY(view);
        QCOMPARE(inner->tabText(1), QStringLiteral("Query Builder"));
        editor->SetText(
            QStringLiteral("select id, note\nfrom `Stored Mails` s -- all\nwhere id > 1 and note <> ''"));
        leaveEditor(editor);
        QCOMPARE(view->tables->rowCount(), 1);
        QCOMPARE(cell(view->tables, 0, View::tcTable)->text(), QStringLiteral("`Stored Mails`"));
        QCOMPARE(cell(view->tables, 0, View::tcAlias)->text(), QStringLiteral("s"));
        // Two selected columns and the empty row at the end in which a new column can be typed.
        // Later counts include that row as well.
        QCOMPARE(view->columns->rowCount(), 3);
        // The WHERE clause is split at AND, and each part goes to the row of its column: "> 1" to
        // id and "<> ''" to note. Nothing is left over for the separate condition field.
        QCOMPARE(cell(view->columns, 0, View::gcCriteria)->text(), QStringLiteral("> 1"));
        QCOMPARE(cell(view->columns, 1, View::gcCriteria)->text(), QStringLiteral("<> ''"));
        QVERIFY(view->where->text().isEmpty());
        // The structure tree: the statement's sections, its tables and aliases.
        auto *tree = child<QTreeWidget>(w, "SyntaxTreeView1");
        QCOMPARE(structureOf(tree), (QStringList{"select: select from where", "Used Tables: `Stored Mails`",
                                                 "Aliases: s=`Stored Mails`"}));
        // With the Query tab active a builder change leaves the editor alone.
        combo(view->columns, 1, View::gcSortType)->setCurrentIndex(2);
        QVERIFY(editor->text().startsWith(QStringLiteral("select id, note")));
        // Choosing the builder's tab hands it the editor's text, which stays as typed.
        editor->SetText(QStringLiteral("select id, note\nfrom `Stored Mails` s -- all\n"
                                       "where id > 1 and note <> ''\norder by note desc"));
        inner->setCurrentIndex(1);
        QCoreApplication::processEvents();
        QCOMPARE(combo(view->columns, 1, View::gcSortType)->currentIndex(), 2);
        QCOMPARE(editor->text(), QStringLiteral("select id, note\nfrom `Stored Mails` s -- all\n"
                                                "where id > 1 and note <> ''\norder by note desc"));
        // With the builder's tab active an edit replaces the editor's text.
        cell(view->columns, 2, View::gcExpression)->setText(QStringLiteral("msg"));
        QCoreApplication::processEvents();
        // The text is now written by the builder from its own model: key words are in upper case
        // and the comment of the typed text is gone.
        QCOMPARE(editor->text(), QStringLiteral("SELECT id, note, msg\nFROM `Stored Mails` s\n"
                                                "WHERE id > 1 AND note <> ''\nORDER BY note DESC"));
        QCOMPARE(view->columns->rowCount(), 4);
        // Without output the column leaves the SELECT list only. Its row stays, and so do its
        // condition and its sorting.
        cell(view->columns, 1, View::gcOutput)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        QCOMPARE(editor->text(), QStringLiteral("SELECT id, msg\nFROM `Stored Mails` s\n"
                                                "WHERE id > 1 AND note <> ''\nORDER BY note DESC"));
        // Clearing the expression removes the whole row, so the condition on note and the sorting
        // go with it. The msg column moves up to row 1, which the next edits use.
        cell(view->columns, 1, View::gcExpression)->setText(QString());
        QCoreApplication::processEvents();
        QCOMPARE(editor->text(), QStringLiteral("SELECT id, msg\nFROM `Stored Mails` s\nWHERE id > 1"));
        // A column the parser refuses is listed as an error, and the text stays.
        cell(view->columns, 1, View::gcExpression)->setText(QStringLiteral("msg +"));
        QCoreApplication::processEvents();
        QCOMPARE(editor->text(), QStringLiteral("SELECT id, msg\nFROM `Stored Mails` s\nWHERE id > 1"));
        QVERIFY(
            child<QListWidget>(w, "RzListBox1")->item(0)->text().startsWith(QStringLiteral("[fError]::")));
        // Run on the builder's tab is a second button with the same rule: it is disabled while the
        // last edit does not parse.
        QVERIFY(!child<QPushButton>(w, "sSpeedButton4")->isEnabled());
        // Correcting the cell parses again and lifts the error.
        cell(view->columns, 1, View::gcExpression)->setText(QStringLiteral("msg"));
        QCoreApplication::processEvents();
        QVERIFY(child<QPushButton>(w, "sSpeedButton4")->isEnabled());
        // Run on the builder's tab runs the editor's text.
        click(w, "sSpeedButton4");
        QCOMPARE(inner->currentIndex(), 2);
        QVERIFY(child<QPushButton>(w, "sButton2")->isEnabled());
        // Leads from the result back to the tab with the editor.
        click(w, "sSpeedButton3");
        QCOMPARE(inner->currentIndex(), 0);
        // Sub-queries and set operations stay as written; a query in parentheses is shown as
        // it stands and cannot be edited in the grids.
        editor->SetText(QStringLiteral("select id from (select id from `Stored Mails`) d where id in "
                                       "(select 1) union select 2"));
        leaveEditor(editor);
        QCOMPARE(cell(view->tables, 0, View::tcTable)->text(),
                 QStringLiteral("(select id from `Stored Mails`)"));
        QCOMPARE(cell(view->columns, 0, View::gcCriteria)->text(), QStringLiteral("in (select 1)"));
        QCOMPARE(structureOf(tree).mid(1),
                 (QStringList{"Used Tables: `Stored Mails` (select id from `Stored Mails`)",
                              "Aliases: d=(select id from `Stored Mails`)"}));
        // An aggregate the list does not hold is kept through an edit of another cell.
        editor->SetText(QStringLiteral("select max(distinct id), note from `Stored Mails`"));
        inner->setCurrentIndex(1);
        QCoreApplication::processEvents();
        // The aggregate box has to show a combination outside its fixed list. Otherwise the edit
        // of the alias in row 1 would write the first column back without DISTINCT.
        QCOMPARE(combo(view->columns, 0, View::gcAggregate)->currentText(), QStringLiteral("MAX DISTINCT"));
        cell(view->columns, 1, View::gcAlias)->setText(QStringLiteral("n"));
        QCoreApplication::processEvents();
        QCOMPARE(editor->text(), QStringLiteral("SELECT MAX(DISTINCT id), note AS n\nFROM `Stored Mails`"));
        editor->SetText(QStringLiteral("(select 1)"));
        leaveEditor(editor);
        QVERIFY(!view->columns->isEnabled());
    });
}

// Builds a join with grouping and sorting by grid edits alone, runs it on the server and parses
// the text back. Row numbers shift while columns are cleared and added, so the order of the edits
// matters.
void TestTallowdeckDownload::builderJoinsServerTablesThatTheServerRuns() {
    db::MyConnection *c = connection();
    c->execute(QStringLiteral("CREATE TABLE mail_tags (mail_id INT, tag VARCHAR(20))"));
    c->execute(QStringLiteral("CREATE VIEW tagged AS SELECT DISTINCT mail_id FROM mail_tags"));
    // Without spam, mail 1 has two tags and mails 3 and 5 have one each. Mail 4 has nothing but
    // spam, and mail 2 has no tag at all. The result at the end rests on these numbers.
    c->execute(
        QStringLiteral("INSERT INTO mail_tags VALUES (1, 'work'), (1, 'home'), (3, 'work'), (4, 'spam'), "
                       "(5, 'work'), (5, 'spam')"));
    // Used as a scope guard: the deleter drops the view and the table at every exit, also when a
    // check returns early, and does not delete the connection. The view goes first because it
    // reads from the table.
    const std::unique_ptr<db::MyConnection, void (*)(db::MyConnection *)> drop(c, [](db::MyConnection *c) {
        c->execute(QStringLiteral("DROP VIEW tagged"));
        c->execute(QStringLiteral("DROP TABLE mail_tags"));
    });
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *inner = child<QTabWidget>(w, "sPageControl2");
        auto *view = w->findChild<ui::QueryBuilderView *>();
        inner->setCurrentIndex(1);
        // A statement without FROM gives an empty table grid and one column, the 1, to start from.
        editor->SetText(QStringLiteral("select 1"));
        leaveEditor(editor);
        // The server's tables and views with their columns.
        QVERIFY(findObject(view->objects, "Stored Mails", "msg"));
        QVERIFY(findObject(view->objects, "mail_tags", "tag"));
        QTreeWidgetItem *viewItem = findObject(view->objects, "tagged");
        QVERIFY(viewItem);
        QCOMPARE(viewItem->parent()->text(0), QStringLiteral("Views"));
        // The server's system tables, by their database.
        bool system = false;
        // A system table carries its database in its name and sits under its own node. The check
        // of childCount makes sure that its columns were read as well.
        for (QTreeWidgetItem *item :
             view->objects->findItems(QStringLiteral("mysql.user"), Qt::MatchExactly | Qt::MatchRecursive))
            system = item->parent()->text(0) == QLatin1String("System") && item->childCount() > 0;
        QVERIFY(system);
        // Two tables joined on a condition; the first column comes from the server's list.
        emit view->objects->itemActivated(findObject(view->objects, "Stored Mails", "note"), 0);
        emit view->objects->itemActivated(findObject(view->objects, "mail_tags"), 0);
        emit view->objects->itemActivated(findObject(view->objects, "tagged"), 0);
        QCoreApplication::processEvents();
        QCOMPARE(view->tables->rowCount(), 3);
        QCOMPARE(cell(view->columns, 1, View::gcExpression)->text(), QStringLiteral("`Stored Mails`.note"));
        // Removing the 1 moves note up to row 0 and leaves row 1 as the empty row for the next
        // column.
        cell(view->columns, 0, View::gcExpression)->setText(QString());
        QCOMPARE(combo(view->tables, 1, View::tcJoin)->currentText(), QStringLiteral("INNER JOIN"));
        // Removing a table removes it from FROM.
        view->removeTableAt(2);
        QCoreApplication::processEvents();
        QCOMPARE(view->tables->rowCount(), 2);
        combo(view->tables, 1, View::tcJoin)->setCurrentText(QStringLiteral("LEFT JOIN"));
        cell(view->tables, 1, View::tcCondition)
            ->setText(QStringLiteral("mail_tags.mail_id = `Stored Mails`.id"));
        cell(view->tables, 1, View::tcAlias)->setText(QStringLiteral("g"));
        // Once a table has an alias, MySQL knows it in the statement only under that name, so the
        // condition has to use g instead of mail_tags.
        cell(view->tables, 1, View::tcCondition)->setText(QStringLiteral("g.mail_id = `Stored Mails`.id"));
        // A counted column with an alias, a criteria on a column not in the result, grouping
        // and sorting.
        cell(view->columns, 1, View::gcExpression)->setText(QStringLiteral("g.mail_id"));
        combo(view->columns, 1, View::gcAggregate)->setCurrentText(QStringLiteral("COUNT"));
        cell(view->columns, 1, View::gcAlias)->setText(QStringLiteral("tags"));
        cell(view->columns, 2, View::gcExpression)->setText(QStringLiteral("g.tag"));
        // The column serves only as a filter, so it must not appear in the result, where it would
        // also have to be grouped.
        cell(view->columns, 2, View::gcOutput)->setCheckState(Qt::Unchecked);
        cell(view->columns, 2, View::gcCriteria)->setText(QStringLiteral("<> 'spam'"));
        cell(view->columns, 0, View::gcGrouping)->setCheckState(Qt::Checked);
        cell(view->columns, 1, View::gcCriteria)->setText(QStringLiteral("0"));
        // The sort positions follow the order in which the sorting is switched on: the count gets
        // 1 and note gets 2, although note stands in the row above.
        combo(view->columns, 1, View::gcSortType)->setCurrentIndex(2);
        combo(view->columns, 0, View::gcSortType)->setCurrentIndex(1);
        QCoreApplication::processEvents();
        // "0" alone is compared for equality; the criteria of an aggregate goes to HAVING.
        QCOMPARE(editor->text(), QStringLiteral("SELECT `Stored Mails`.note, COUNT(g.mail_id) AS tags\n"
                                                "FROM `Stored Mails`\n"
                                                "LEFT JOIN mail_tags g ON g.mail_id = `Stored Mails`.id\n"
                                                "WHERE g.tag <> 'spam'\n"
                                                "GROUP BY `Stored Mails`.note\n"
                                                "HAVING COUNT(g.mail_id) = 0\n"
                                                "ORDER BY tags DESC, `Stored Mails`.note"));
        // A count of 0 would match none of the groups, so the criteria is changed to let the mails
        // with tags through.
        cell(view->columns, 1, View::gcCriteria)->setText(QStringLiteral(">= 1"));
        QCoreApplication::processEvents();
        // A column that does not show in the SQL yet keeps its row when the tab is chosen again.
        cell(view->columns, 3, View::gcExpression)->setText(QStringLiteral("g.tag"));
        cell(view->columns, 3, View::gcOutput)->setCheckState(Qt::Unchecked);
        inner->setCurrentIndex(0);
        // Going to the editor and back hands the builder the same text again. Parsing it anew
        // would lose the unused row, as the text does not mention it.
        inner->setCurrentIndex(1);
        QCOMPARE(cell(view->columns, 3, View::gcExpression)->text(), QStringLiteral("g.tag"));
        cell(view->columns, 3, View::gcExpression)->setText(QString());
        QCOMPARE(cell(view->columns, 1, View::gcSortOrder)->text(), QStringLiteral("1"));
        QCOMPARE(cell(view->columns, 0, View::gcSortOrder)->text(), QStringLiteral("2"));
        // The server runs what the builder built.
        click(w, "sSpeedButton4");
        QCOMPARE(inner->currentIndex(), 2);
        auto *grid = child<QTableView>(w, "cxGrid1");
        QStringList rows;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            rows << grid->model()->index(r, 0).data().toString() + "=" +
                        grid->model()->index(r, 1).data().toString();
        // The filter on the tag drops mail 4, and also mail 2, for which the LEFT JOIN gives NULL
        // and NULL <> 'spam' is not true. Mail 1 leads with two tags, and the tie of 3 and 5 is
        // settled by note.
        QCOMPARE(rows, (QStringList{"row 1=2", "row 3=1", "row 5=1"}));
        QVERIFY(m_dialogs.shown.isEmpty());
        // The text parsed back gives the same grid.
        inner->setCurrentIndex(0);
        const QString built = editor->text();
        editor->SetText(built + QStringLiteral("\n"));
        leaveEditor(editor);
        // The builder keeps the text it was given, with the added newline, and does not replace it
        // with its own writing.
        QCOMPARE(w->findChild<ui::QueryBuilder *>(QStringLiteral("acQueryBuilder1"))->SQL(),
                 built + QStringLiteral("\n"));
        // The columns note, count and tag, and the empty row at the end.
        QCOMPARE(view->columns->rowCount(), 4);
        QCOMPARE(combo(view->columns, 1, View::gcAggregate)->currentText(), QStringLiteral("COUNT"));
        QCOMPARE(cell(view->columns, 2, View::gcCriteria)->text(), QStringLiteral("<> 'spam'"));
        QCOMPARE(cell(view->tables, 1, View::tcCondition)->text(),
                 QStringLiteral("g.mail_id = `Stored Mails`.id"));
    });
}

// The builder edits a single statement, while the structure tree works from the whole script and
// goes on when the builder gives up.
void TestTallowdeckDownload::structureTreeListsEveryStatement() {
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        auto *tree = child<QTreeWidget>(w, "SyntaxTreeView1");
        editor->SetText(QStringLiteral("select note from `Stored Mails` m where id = 1;\n"
                                       "update `Stored Mails` set note = 'x' where id = 2;\n"
                                       "delete from t2 where id = (select max(id) from t3 x)"));
        leaveEditor(editor);
        // The builder refuses the script, and the tree still shows it.
        QVERIFY(!child<QPushButton>(w, "sSpeedButton1")->isEnabled());
        // The first three entries follow the order of the statements. `Stored Mails` is used by
        // two of them and is listed once.
        QCOMPARE(structureOf(tree),
                 (QStringList{"select: select from where", "update: where", "delete: from where",
                              "Used Tables: `Stored Mails` t2 t3", "Aliases: m=`Stored Mails`"}));
        // Activating an entry puts the caret on it.
        emit tree->itemActivated(tree->topLevelItem(1)->child(0), 0);
        int line = 0, index = 0;
        editor->getCursorPosition(&line, &index);
        QCOMPARE(line, 1);
        // Both positions count from zero. In the second line, "update `Stored Mails` set note =
        // 'x' " takes 37 characters, so where begins at index 37.
        QCOMPARE(index, 37);
    });
}

// Goes through the editor's commands within a single wizard run. Answers for choosers and dialogs
// are set before each command, because the command asks for them while it runs.
void TestTallowdeckDownload::editorOpensSavesAndColoursSql() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mails.sql"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("SELECT msg FROM `Stored Mails`\nWHERE note = 'row 5'\n");
    // Closing writes the buffered text to disk, which has to happen before the wizard opens the
    // file.
    f.close();
    runWizard([&](QDialog *w) {
        click(w, "sContinue2");
        auto *editor = child<ui::SyntaxEditor>(w, "SyntaxMemo1");
        m_files.answers << file;
        child<QToolButton>(w, "dxBarButton1")->click();
        QCOMPARE(m_files.requests.value(0).Title, QStringLiteral("Open SQL File"));
        QCOMPARE(m_files.requests.value(0).Filter, QStringLiteral("SQL|*.sql"));
        QCOMPARE(editor->text(), QStringLiteral("SELECT msg FROM `Stored Mails`\nWHERE note = 'row 5'\n"));
        // A cancelled chooser leaves the text.
        m_files.answers << QString();
        child<QToolButton>(w, "dxBarButton1")->click();
        QCOMPARE(editor->text(), QStringLiteral("SELECT msg FROM `Stored Mails`\nWHERE note = 'row 5'\n"));
        const QString saved = dir.filePath(QStringLiteral("saved.sql"));
        m_files.answers << saved;
        editor->SetText(QStringLiteral("SELECT 1"));
        child<QToolButton>(w, "dxBarButton2")->click();
        // After the two opens.
        QCOMPARE(m_files.requests.value(2).Title, QStringLiteral("Save SQL"));
        QCOMPARE(m_files.requests.value(2).Filter, QStringLiteral("SQL Files|*.sql"));
        QCOMPARE(readFile(saved), QByteArray("SELECT 1"));
        // Find, Search Again, and the message when nothing matches.
        editor->SetText(QStringLiteral("select a\nfrom t where a = 'a'"));
        // A search needs a known starting point, so the caret is put at the beginning of the new
        // text.
        editor->setCursorPosition(0, 0);
        QToolBar *tools = w->findChild<QToolBar *>();
        // These commands are reached by the caption of their toolbar action and not by an object
        // name, so a changed caption would make the command do nothing.
        const auto command = [&](const QString &caption) {
            for (QAction *a : tools->actions())
                if (a->text() == caption)
                    a->trigger();
        };
        m_dialogs.inputAnswer = QStringLiteral("where");
        command(QStringLiteral("Find"));
        QCOMPARE(editor->selectedText(), QStringLiteral("where"));
        m_dialogs.inputAnswer = QStringLiteral("nowhere");
        command(QStringLiteral("Find"));
        QCOMPARE(m_dialogs.shown.last(), QStringLiteral("Search string 'nowhere' not found."));
        QCOMPARE(m_dialogs.messages.last(), QStringLiteral("Search string 'nowhere' not found."));
        m_dialogs.inputAnswer = QStringLiteral("a");
        command(QStringLiteral("Find"));
        command(QStringLiteral("Search Again"));
        int line = 0, index = 0;
        editor->getCursorPosition(&line, &index);
        QCOMPARE(line, 1);
        // The three comment forms, both quotes, numbers and key words.
        auto *lexer = w->findChild<ui::RegexLexer *>(QStringLiteral("SyntAnalyzer1"));
        QVERIFY(lexer);
        QCOMPARE(QString::fromLatin1(lexer->language()), QStringLiteral("MySQL SQL"));
        // The block comment runs over a line break, and a word or number follows each kind of
        // comment or string. A token that ends too late would swallow its neighbour.
        const QString sql = QStringLiteral("select \"a b\" from t -- c d\n# e\n/* f\n g */ 'h' 1.5 where");
        QStringList styles;
        for (const ui::RegexLexer::Token &t : lexer->Tokens(sql))
            if (lexer->description(t.style) != QLatin1String("Default"))
                styles << sql.mid(t.start, t.length) + "=" + lexer->description(t.style);
        QCOMPARE(styles, (QStringList{"select=Key word", "\"a b\"=String", "from=Key word", "t=Identifier",
                                      "-- c d=Comment", "# e=Comment", "/* f\n g */=Comment", "'h'=String",
                                      "1.5=Number", "where=Key word"}));
        // The word groups; key words, reserved words and function names in upper case.
        const QString words = QStringLiteral("select count(a) and b from mysql.user where cast(x as varchar) "
                                             "not like 'y' into @v lock countx");
        styles.clear();
        for (const ui::RegexLexer::Token &t : lexer->Tokens(words))
            if (lexer->description(t.style) != QLatin1String("Default") &&
                lexer->description(t.style) != QLatin1String("Symbol"))
                styles << words.mid(t.start, t.length) + "=" + lexer->description(t.style);
        // mysql is a plain identifier, while user after it is a system table. countx shows that a
        // function name is matched as a whole word and not as a prefix. Symbols such as brackets
        // and @ are filtered out above.
        QCOMPARE(styles, (QStringList{"select=Key word",    "count=Function",     "a=Identifier",
                                      "and=Operator word",  "b=Identifier",       "from=Key word",
                                      "mysql=Identifier",   "user=System table",  "where=Key word",
                                      "cast=Function",      "x=Identifier",       "as=Operator word",
                                      "varchar=Data type",  "not=Operator word",  "like=Operator word",
                                      "'y'=String",         "into=Reserved word", "v=Identifier",
                                      "lock=Reserved word", "countx=Identifier"}));
        // The groups' sizes: 29 operator words, 184 function names, 28 reserved words, 34 system
        // tables and 23 data types.
        QStringList groups;
        for (const ui::RegexLexer::Rule &rule : lexer->Rules()) {
            const QString pattern = rule.expr.pattern();
            // The word list of a group starts behind "])(" in its pattern. When that is not found,
            // indexOf gives -1 and open becomes 2, so the check below skips rules without a word
            // list.
            const int open = int(pattern.indexOf(QStringLiteral("])("))) + 3;
            if (open > 2)
                groups << rule.name + "=" +
                              QString::number(
                                  pattern.mid(open, pattern.indexOf(QLatin1Char(')'), open) - open)
                                      .split(QLatin1Char('|'))
                                      .size());
        }
        QCOMPARE(groups, (QStringList{"Operator word=29", "Function=184", "Reserved word=28",
                                      "System table=34", "Data type=23"}));
        // Scintilla applies the case of a style only when it draws the text, so the SQL itself
        // keeps the case in which it was typed.
        const auto upperCase = [&](const char *style) {
            return editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETCASE,
                                         lexer->StyleIndex(QLatin1String(style))) ==
                   QsciScintillaBase::SC_CASE_UPPER;
        };
        QVERIFY(upperCase("Key word") && upperCase("Function") && upperCase("Reserved word"));
        QVERIFY(!upperCase("Operator word") && !upperCase("System table") && !upperCase("Data type"));
        // Print: the editor's text goes to the printer the dialog chose; a cancelled dialog
        // prints nothing.
        const QString pdf = dir.filePath(QStringLiteral("query.pdf"));
        // No print file is set yet, which the recording presenter treats as a cancelled dialog.
        command(QStringLiteral("Print"));
        QVERIFY(!QFile::exists(pdf));
        m_dialogs.printFile = pdf;
        command(QStringLiteral("Print"));
        // Reset so that a later print would count as cancelled again.
        m_dialogs.printFile.clear();
        QVERIFY(QFileInfo(pdf).size() > 0);
        QVERIFY(readFile(pdf).startsWith("%PDF"));
    });
}

void TestTallowdeckDownload::cancelDuringTheDownloadClosesTheWizardAfterIt() {
    // Cancel pressed once the first mail is stored does not stop the run: the wizard stays
    // until the last row has come in, then closes with the cancel result.
    QDialog *wizard = nullptr;
    bool shownAfterCancel = false;
    // Runs for each stored mail, in the middle of the download. wizard is null until the steps
    // begin, and Cancel is pressed only while the wizard is visible and the button enabled.
    const QMetaObject::Connection cancel = connect(m_target->items(), &outlook::Items::ItemAdd, this, [&] {
        if (wizard && wizard->isVisible() && child<QPushButton>(wizard, "sButton11")->isEnabled()) {
            click(wizard, "sButton11");
            // Read directly after the click, so it tells whether the wizard outlived Cancel while
            // the download was still busy.
            shownAfterCancel = wizard->isVisible();
        }
    });
    const int result = runWizard([&](QDialog *w) {
        wizard = w;
        child<QRadioButton>(w, "cQuerySelectRB2")->setChecked(true);
        click(w, "sContinue2");
        choose(child<QComboBox>(w, "sTableList"), QStringLiteral("Stored Mails"));
        choose(child<QComboBox>(w, "sComboBox1"), QStringLiteral("msg"));
        click(w, "sButton7");
        click(w, "sButton10");
        // The click on download returns after the last row, so all five rows were read although
        // Cancel was pressed early.
        QCOMPARE(text(w, "ProgLBL"), QStringLiteral("Completed :: 5 of 5"));
        QCOMPARE(text(w, "sLabel36"), QStringLiteral("Download Success :: 3"));
        // The wizard has to be closed already at this point. runWizard would otherwise close it,
        // and the Rejected result would not show that Cancel had taken effect.
        QVERIFY(!w->isVisible());
    });
    // The slot refers to locals of this function, so it must not outlive them on the shared target
    // folder.
    disconnect(cancel);
    QVERIFY(shownAfterCancel);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(m_host.errors.isEmpty(), qPrintable(m_host.errors.join('\n')));
    QStringList expected{m_subjects[0] + " | Stored 1", m_subjects[1] + " | Stored 3",
                         m_subjects[2] + " | Stored 5"};
    expected.sort();
    // All three mails are there, also the two stored after Cancel was pressed.
    QCOMPARE(downloadedSubjects(), expected);
    QCOMPARE(tempFiles(), QStringList());
}

// Provides main with a QApplication, which the widgets need. The class is declared in a .cpp file,
// so the code that moc generates for it is included below.
QTEST_MAIN(TestTallowdeckDownload)
#include "test_tallowdeck_download.moc"
