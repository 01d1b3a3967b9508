// The script catalogue over a real SQLite file in a temporary folder, loaded by the add-in
// module at start-up complete: its tree and records, adding, renaming, enabling, replacing
// and removing scripts, and the run buttons that queue the selected mails for the real PHP
// runtime.
#include "CustomVariables.h"
#include "FileModes.h"
#include "ModuleFixture.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "ScriptCatalogue.h"
#include "registry/Registry.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// ASSERT_TRUE returns from this helper alone, so a file that cannot be opened marks the test as
// failed but the caller carries on. Missing parent folders are made first, an existing file is
// truncated, and the text is flushed when `f` goes out of scope.
void writeFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask QFile::exists as well.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One application, module, database and catalogue serve the whole suite, since start-up is done
// once in SetUpTestSuite. What a test adds, renames or replaces is still there for the next one:
// gone.php, for example, becomes found.php in AddRenameEnableReplaceAndRemove, so the test of the
// loaded tree has to come before it. A test that changes the registry, the pane class, the current
// folder or the engine has to put it back.
class QuillmereCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and the argv pointer, so both must outlive this
        // function; hence the statics.
        static int argc = 1;
        static char name[] = "test_quillmere_catalogue";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        tmp = new QTemporaryDir;
        // Installed before the module exists, so a dialog raised while the catalogue loads is
        // recorded and SetUp can print it as the reason for a null catalogue.
        ui::setDialogPresenter(&presenter());

        // The installation's database with four rows and three variables.
        dbFile = tmp->filePath(QStringLiteral("db/PHPData.abs"));
        CreateScriptDatabase(dbFile);
        // A connection of its own name, beside whatever the catalogue opens. It seeds the rows
        // here, and column() later reads through it what the catalogue has really written to the
        // file.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dbFile);
        ASSERT_TRUE(db.open());
        const QString greeter = script(QStringLiteral("hello.php"));
        // The script shows its result twice: a line appended to $outfile, which proves that it ran
        // and in what order, and an echo, which ends up in the process record's Output. For
        // greeting Hello and subject A the line is "Hello|A".
        writeFile(greeter, "<?php\nfile_put_contents($outfile, \"$greeting|$ou_var_MailSubject\\n\", "
                           "FILE_APPEND);\necho $ou_var_MailSubject;\n");
        writeFile(script(QStringLiteral("event.php")), "<?php\n");
        writeFile(script(QStringLiteral("odd.php")), "<?php\n");
        // Each row covers one case of loading: 100 has its file and is inactive; 101 is stored as
        // active but its file is never written; 102 is an active event of another kind; 103 has a
        // type that is no known event name. The values are positional and must follow the column
        // order of the Scripts table.
        const QStringList rows[] = {
            {"100", greeter, "ECustomEvent", "Greeter", "False", "False"},
            {"101", script(QStringLiteral("gone.php")), "ECustomEvent", "gone.php", "True", "False"},
            {"102", script(QStringLiteral("event.php")), "EOnNewMail", "event.php", "True", "True"},
            {"103", script(QStringLiteral("odd.php")), "Bogus", "odd.php", "False", "False"},
        };
        QSqlQuery q(db);
        for (const QStringList &r : rows) {
            q.prepare(QStringLiteral("INSERT INTO Scripts VALUES (?,?,?,?,?,?)"));
            for (const QString &v : r)
                q.addBindValue(v);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        // ou_var_MailSubject is deliberately also the name of a variable set for each mail, so a
        // run shows which of the two wins. outfile carries the temporary path into PHP, where the
        // script could not know it.
        for (const auto &[n, v] :
             {std::pair{"greeting", QStringLiteral("Hello")},
              std::pair{"ou_var_MailSubject", QStringLiteral("custom")}, std::pair{"outfile", outFile()}}) {
            q.prepare(QStringLiteral("INSERT INTO Variables VALUES (?,?)"));
            q.addBindValue(QString::fromLatin1(n));
            q.addBindValue(v);
            ASSERT_TRUE(q.exec());
        }

        using namespace registry;
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
        // The catalogue finds its database through AppPath, so the value must be written before
        // start-up complete is fired below.
        RegSetString(key, QStringLiteral("AppPath"), tmp->filePath(QStringLiteral("db")));
        RegCloseKey(key);

        mailApp = new outlook::Application(tmp->filePath(QStringLiteral("store")));
        inbox = mailApp->session()->defaultFolder(outlook::olFolderInbox);
        explorer = mailApp->addExplorer(inbox);
        site = new Site(explorer);
        host = new Host(mailApp);
        host->site = site;
        module = new TAddInModule;
        // Panes are created by class name through this factory. Registering the same name again
        // replaces the factory, which later tests use to hook a pane before its first label
        // arrives.
        addin::RegisterFormClass(QStringLiteral("TRecordingPane"), [] { return new RecordingPane; });
        // The status pane's item shows a recording pane instead.
        module->PaneManager->Items(0)->FormClassName = QStringLiteral("TRecordingPane");
        // The order matters: the pane class is swapped before creation, the host is connected
        // before start-up completes, and the catalogue pointer can be fetched only afterwards,
        // because start-up complete is what loads it.
        module->fireCreate();
        module->connectHost(mailApp, host);
        module->fireStartupComplete();
        catalogue = module->ScriptCatalogue;
    }
    // Taken down in the reverse of the set-up order: the module shuts down and lets go of the host
    // while host, site and mail application still exist.
    static void TearDownTestSuite() {
        module->fireBeginShutdown();
        module->disconnectHost();
        delete module;
        delete host;
        delete site;
        delete mailApp;
        db.close();
        // Qt wants no QSqlDatabase handle left on a connection when it is removed, and the static
        // member would be one, so it is overwritten with an empty handle first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        delete tmp;
        ui::setDialogPresenter(nullptr);
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // catalogue and the engine without checking them. The recorded dialogs or host errors are
        // printed as the cause.
        ASSERT_TRUE(catalogue) << presenter().taskDialogs.join('\n').toStdString();
        ASSERT_TRUE(module->PHPModule->PHPEngine1->IsActive()) << host->errors.join('\n').toStdString();
        // Clears what an earlier test may have left: its dialogs, the Terminated flag of a
        // cancelled run, and the output file, to which the greeter script appends rather than
        // writing afresh.
        presenter().taskDialogs.clear();
        module->Terminated = false;
        QFile::remove(outFile());
    }

    static RecordingPresenter &presenter() {
        // Built on first use and kept until the process ends, so the pointer handed to
        // setDialogPresenter stays valid for the whole suite.
        static RecordingPresenter p;
        return p;
    }
    static QString script(const QString &name) { return tmp->filePath(QStringLiteral("scripts/") + name); }
    static QString outFile() { return tmp->filePath(QStringLiteral("out.txt")); }

    // Puts a mail into the inbox by writing its file into the folder's cur directory and
    // refreshing the item list, then returns the item for that file.
    static outlook::MailItem *deliver(const QString &subject) {
        // The counter runs across all tests, so file names do not collide: the first mail is
        // m1.host:2, and the next m2.host:2, whichever test asks.
        static int n = 0;
        const QString file = inbox->dirPath() + QStringLiteral("/cur/m%1.host:2,").arg(++n);
        writeFile(file, "From: ada@example.org\r\nSubject: " + subject.toUtf8() + "\r\n\r\nBody\r\n");
        inbox->items()->refresh();
        // Matched by path and not by subject, because subjects repeat: both calls of deliverMany
        // in one test deliver an M1.
        for (outlook::MailItem *m : inbox->items()->list())
            if (m->filePath() == file)
                return m;
        // ASSERT macros need a function returning void, so this records the failure and returns
        // null.
        ADD_FAILURE() << "not delivered";
        return nullptr;
    }
    static QList<outlook::MailItem *> deliverMany(int count) {
        QList<outlook::MailItem *> mails;
        for (int i = 1; i <= count; ++i)
            mails << deliver(QStringLiteral("M%1").arg(i));
        return mails;
    }

    // Null when the current folder shows no status pane, or when the pane is of another class; a
    // test relies on the first case.
    static RecordingPane *pane() { return dynamic_cast<RecordingPane *>(module->StatusPane()); }
    static addin::CommandBarControls *executes() { return module->ExecutesPopup()->Controls(); }
    static addin::CommandBarControls *myScripts() {
        return static_cast<addin::CommandBarPopup *>(module->ScriptsPopup())->Controls();
    }
    // Null when no control has the caption, so the tests also use it to ask whether a button
    // exists. With equal captions the first one counts.
    static addin::CommandBarControl *button(addin::CommandBarControls *controls, const QString &caption) {
        for (addin::CommandBarControl *c : controls->items())
            if (c->Caption() == caption)
                return c;
        return nullptr;
    }
    // What opening a second catalogue with AppPath `folder` raises ("opened" when nothing).
    static QString openError(const QString &folder) {
        using namespace registry;
        HKEY key = nullptr;
        RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
        RegSetString(key, QStringLiteral("AppPath"), folder);
        // Stays as it is when Open() does not throw, so an unexpected success appears as "opened"
        // in the failed comparison.
        QString message = QStringLiteral("opened");
        try {
            // The catalogue is a temporary and is gone at the end of this statement, before
            // AppPath is set back for the suite's own database.
            TScriptCatalogue(module).Open();
        } catch (const std::runtime_error &e) {
            message = QString::fromUtf8(e.what());
        }
        RegSetString(key, QStringLiteral("AppPath"), tmp->filePath(QStringLiteral("db")));
        RegCloseKey(key);
        return message;
    }
    static QTreeWidgetItem *node(const QString &text) { return catalogue->FindTreeItemByText(text); }
    // Needs a text that is in the tree, as the node is used without a null check.
    static int image(const QString &text) { return node(text)->data(0, TScriptCatalogue::ImageRole).toInt(); }
    // A column of a Scripts row, read from the file.
    static QString column(const QString &id, const char *name) {
        QSqlQuery q(db);
        // A column name cannot be bound as a parameter, so it is put into the statement's text;
        // the ID is bound.
        q.prepare(QStringLiteral("SELECT %1 FROM Scripts WHERE ID = ?").arg(QString::fromLatin1(name)));
        q.addBindValue(id);
        // A statement that fails gives the same "<no row>" as an ID that is not in the table.
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    // Static because SetUpTestSuite and TearDownTestSuite are, and because googletest makes a new
    // fixture object for each test, which would lose ordinary members.
    static inline QApplication *app = nullptr;
    static inline QTemporaryDir *tmp = nullptr;
    static inline QString dbFile;
    static inline QSqlDatabase db;
    static inline outlook::Application *mailApp = nullptr;
    static inline outlook::Folder *inbox = nullptr;
    static inline outlook::Explorer *explorer = nullptr;
    static inline Site *site = nullptr;
    static inline Host *host = nullptr;
    static inline TAddInModule *module = nullptr;
    static inline TScriptCatalogue *catalogue = nullptr;
};

// No fixture is needed, as the path is worked out from the argument alone. An empty folder falls
// back to the user's generic data location.
TEST(ScriptDatabase, PathAndMissingFile) {
    EXPECT_EQ(ScriptDatabasePath(QStringLiteral("/opt/quillmere/")), "/opt/quillmere/PHPData.abs");
    EXPECT_EQ(ScriptDatabasePath(QString()),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  "/Quillmere/PHPData.abs");
}

TEST_F(QuillmereCatalogue, LoadsTreeRecordsAndRunButtons) {
    QTreeWidget *tree = catalogue->ElTree1;
    // The header and the two rows that are not ECustomEvent, 102 and 103, make three.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem *header = tree->topLevelItem(0);
    EXPECT_EQ(header->text(0), "User Selected Mail Scripts");
    TTreeEvent *h = TScriptCatalogue::RecordOf(header);
    // The tree item leads to the very record the catalogue holds as its header, not to an equal
    // copy.
    ASSERT_EQ(h, catalogue->Header());
    EXPECT_TRUE(h->IsHeader);
    EXPECT_EQ(h->DataBaseID, "ECustomEvent");
    // ECustomEvent rows under the header; any other kind, known or not, at the top level.
    ASSERT_GE(header->childCount(), 2);
    EXPECT_EQ(header->child(0)->text(0), "Greeter"); // ScriptName, not the file's name
    EXPECT_EQ(header->child(1)->text(0), "gone.php");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "event.php");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "odd.php");

    EXPECT_EQ(image("Greeter"), 0); // an ECustomEvent script shows 0 whatever Active says
    EXPECT_EQ(image("gone.php"), 20);
    // 17 goes with the active state: the same node falls to 0 when the script is disabled in a
    // later test.
    EXPECT_EQ(image("event.php"), 17);
    EXPECT_EQ(image("odd.php"), 0);
    EXPECT_EQ(node("Greeter")->toolTip(0), script("hello.php"));

    TTreeEvent *greeter = TScriptCatalogue::RecordOf(node("Greeter"));
    EXPECT_EQ(greeter->FileScriptID, "100");
    EXPECT_EQ(greeter->FileLocation, script("hello.php"));
    EXPECT_EQ(greeter->EventType, ECustomEvent);
    EXPECT_TRUE(greeter->FileFound);
    EXPECT_FALSE(greeter->Active);
    EXPECT_EQ(greeter->ELTreeItem, node("Greeter"));
    // Row 101 was stored as active. Finding its file missing turns Active off in the record and,
    // as the next check but one shows, in the table too.
    TTreeEvent *gone = TScriptCatalogue::RecordOf(node("gone.php"));
    EXPECT_FALSE(gone->FileFound);
    EXPECT_FALSE(gone->Active);
    EXPECT_EQ(column("101", "Active"), "False"); // rewritten at load
    TTreeEvent *event = TScriptCatalogue::RecordOf(node("event.php"));
    EXPECT_EQ(event->EventType, EOnNewMail);
    EXPECT_TRUE(event->Active);
    EXPECT_TRUE(event->IsLiveEvent);
    EXPECT_EQ(TScriptCatalogue::RecordOf(node("odd.php"))->EventType, ENone);

    // Two buttons per ECustomEvent script; a missing file's are disabled with no picture.
    for (addin::CommandBarControls *controls : {executes(), myScripts()}) {
        addin::CommandBarControl *g = button(controls, "Greeter");
        addin::CommandBarControl *m = button(controls, "gone.php");
        ASSERT_TRUE(g && m);
        // The button carries the tree's own record, so a click works on the same object as the
        // tree does.
        EXPECT_EQ(g->TagAs<TTreeEvent>(), greeter);
        EXPECT_TRUE(g->Enabled());
        EXPECT_FALSE(g->Glyph().isNull());
        EXPECT_FALSE(m->Enabled());
        EXPECT_TRUE(m->Glyph().isNull());
        EXPECT_FALSE(button(controls, "event.php"));
    }
    EXPECT_TRUE(button(myScripts(), "Greeter")->Temporary());

    // The variables in table order, handed to the PHP module.
    const auto vars = module->PHPModule->CustomVariables();
    ASSERT_EQ(vars.size(), 3);
    EXPECT_EQ(vars[0], qMakePair(QStringLiteral("greeting"), QStringLiteral("Hello")));
}

TEST_F(QuillmereCatalogue, RunButtonRunsTheSavedFileOverTheSelection) {
    const QList<outlook::MailItem *> mails{deliver(QStringLiteral("A")), deliver(QStringLiteral("B"))};
    explorer->setSelection(mails);
    // The click returns only when the run is over, so the results can be checked straight away.
    button(executes(), "Greeter")->click();
    ASSERT_TRUE(presenter().taskDialogs.isEmpty()) << presenter().taskDialogs.join('\n').toStdString();
    // Custom variables come first: the mail's subject replaces the custom one.
    EXPECT_EQ(readFile(outFile()), "Hello|A\nHello|B\n");
    // One process record for each selected mail, in the order of the selection.
    ASSERT_EQ(module->ProcessList.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(module->ProcessList[i]->MailItem, mails[i]);
        EXPECT_EQ(module->ProcessList[i]->Script->FileName, "Greeter");
        EXPECT_EQ(module->ProcessList[i]->RunMode, rmSelectedMails);
        EXPECT_TRUE(module->ProcessList[i]->Success);
    }
    EXPECT_EQ(module->ProcessList[1]->Output, "B");
    RecordingPane *p = pane();
    ASSERT_TRUE(p);
    // Just the first three labels are compared: one for each queued mail, then the step to
    // execution. Later labels are left open.
    EXPECT_EQ(p->labels.mid(0, 3),
              (QStringList{"Loading into Memory :: 1 of 2", "Loading into Memory :: 2 of 2",
                           "Preparing to Execute....Please wait"}));
    EXPECT_EQ(p->rows.size(), 2);

    // The file as saved when the run is queued is what runs; the pane is a fresh one.
    const QByteArray old = readFile(script("hello.php"));
    // The script is edited after loading and before the click, and its old text is restored right
    // after it, since the later checks and tests need the greeter again.
    writeFile(script("hello.php"), "<?php echo 'edited';");
    explorer->setSelection(QList<outlook::MailItem *>{mails[0]});
    button(myScripts(), "Greeter")->click();
    writeFile(script("hello.php"), old);
    // One record and not three: a new run replaces the list of the run before.
    ASSERT_EQ(module->ProcessList.size(), 1);
    EXPECT_EQ(module->ProcessList[0]->Output, "edited");
    EXPECT_EQ(pane()->labels.first(), "Loading into Memory :: 1 of 1");

    // Execute Script with nothing selected shows no pane and queues nothing.
    const QStringList labels = pane()->labels;
    explorer->setSelection(QList<outlook::MailItem *>{});
    catalogue->ExecuteScript(module->ProcessList[0]->Script);
    EXPECT_EQ(pane()->labels, labels);
    EXPECT_EQ(module->ProcessList.size(), 1);

    // An item that is no mail stops the queueing with an error; nothing runs.
    outlook::MailItem *meeting = deliver(QStringLiteral("Meeting"));
    // Another message class is enough to make the item count as no mail, although its file is like
    // the others.
    meeting->setMessageClass(QStringLiteral("IPM.Schedule.Meeting.Request"));
    explorer->setSelection(QList<outlook::MailItem *>{mails[0], meeting});
    // The first run of this test wrote the file, so it must go before its absence can prove that
    // nothing ran. The first selected item is a good mail, so this also shows that one bad item
    // stops the run for all.
    QFile::remove(outFile());
    button(executes(), "Greeter")->click();
    ASSERT_EQ(presenter().taskDialogs.size(), 1);
    EXPECT_EQ(presenter().taskDialogs[0], "Item 2 of the selection is not a mail item");
    EXPECT_FALSE(QFile::exists(outFile()));
}

TEST_F(QuillmereCatalogue, AFailedStartShowsWhyOnThePaneAndOffersClose) {
    explorer->setSelection(QList<outlook::MailItem *>{deliver(QStringLiteral("Stopped"))});
    TPHPEngine *engine = module->PHPModule->PHPEngine1;
    engine->ShutdownAndWait();
    button(executes(), "Greeter")->click();
    // Started again before the first check, because a failing ASSERT would leave the test here
    // with the engine stopped, and SetUp of the tests after it requires an active one.
    engine->Activate();
    ASSERT_EQ(presenter().taskDialogs.size(), 1);
    // The runtime stays loaded: Restart Server starts it again.
    EXPECT_EQ(presenter().taskDialogs[0],
              "PHP engine is not active: the PHP runtime /usr/lib/libphp8.2.so is loaded but not running. "
              "Press Restart Server in Quillmere > PHP Server Properties to start it again; a runtime of "
              "another folder takes effect when the add-in starts next.")
        << presenter().taskDialogs[0].toStdString();
    ASSERT_TRUE(pane());
    // The pane and the dialog give the same reason; the pane puts "Process Failed :: " before it.
    EXPECT_EQ(pane()->labels.last(), "Process Failed :: " + presenter().taskDialogs[0]);
    EXPECT_EQ(pane()->position, 0);
    EXPECT_TRUE(pane()->closeButton);
    EXPECT_FALSE(QFile::exists(outFile()));
}

TEST_F(QuillmereCatalogue, LargeSelectionsShowProgressAndCancelStopsQueueing) {
    explorer->setSelection(deliverMany(31));
    TTreeEvent *greeter = TScriptCatalogue::RecordOf(node("Greeter"));
    // Stays -1 if the hook is never called, which cannot be mistaken for a maximum the pane has
    // set.
    int maximumAtFirstRecord = -1;
    // The pane is created by the queueing; hook its labels as soon as it exists.
    addin::RegisterFormClass(QStringLiteral("TRecordingPane"), [&maximumAtFirstRecord] {
        auto *p = new RecordingPane;
        p->onLabel = [p, &maximumAtFirstRecord](const QString &t) {
            // Looks at the maximum while the first label is the only one, which proves that the
            // progress range is set before the first mail is reported and not after the loop.
            if (p->labels.size() == 1)
                maximumAtFirstRecord = p->maximum;
        };
        return p;
    });
    catalogue->ExecuteScript(greeter);
    EXPECT_EQ(maximumAtFirstRecord, 31);
    EXPECT_EQ(pane()->labels[0], "Loading into Memory :: 1 of 31");
    EXPECT_EQ(pane()->labels[31], "Loading into Memory :: 31 of 31");
    EXPECT_EQ(module->ProcessList.size(), 31);
    // The script writes one line for each mail, so counting line ends counts the runs.
    EXPECT_EQ(readFile(outFile()).count('\n'), 31);

    // Cancel while the 5th of 40 is queued: 5 records, no run.
    QFile::remove(outFile());
    explorer->setSelection(deliverMany(40));
    addin::RegisterFormClass(QStringLiteral("TRecordingPane"), [] {
        auto *p = new RecordingPane;
        p->onLabel = [](const QString &t) {
            // Setting the flag from inside the label stands for a press of Cancel during queueing.
            // The 5th record is still completed and the 6th is not begun, hence 5 records below.
            if (t == "Loading into Memory :: 5 of 40")
                module->Terminated = true;
        };
        return p;
    });
    button(executes(), "Greeter")->click();
    // The plain pane is put back before the checks, so a failure among them does not leave the
    // hooked one to later tests.
    addin::RegisterFormClass(QStringLiteral("TRecordingPane"), [] { return new RecordingPane; });
    EXPECT_EQ(module->ProcessList.size(), 5);
    EXPECT_EQ(pane()->labels.last(), "Process Terminated by User");
    EXPECT_EQ(pane()->position, 0);
    EXPECT_TRUE(pane()->closeButton);
    EXPECT_FALSE(QFile::exists(outFile()));
}

// A folder without a status pane after a cancelled run: the run is refused with why, and
// does not end quietly on the earlier Cancel.
TEST_F(QuillmereCatalogue, AFolderWithoutAPaneSaysSoAfterACancel) {
    explorer->setSelection(QList<outlook::MailItem *>{deliver(QStringLiteral("Elsewhere"))});
    outlook::Folder *sent = mailApp->session()->defaultFolder(outlook::olFolderSentMail);
    explorer->setCurrentFolder(sent);
    // The first round shows the refusal by itself; the second starts with the flag of an earlier
    // Cancel still set and must end with the same dialog.
    for (bool cancelledBefore : {false, true}) {
        module->Terminated = cancelledBefore;
        presenter().taskDialogs.clear();
        button(executes(), "Greeter")->click();
        ASSERT_EQ(presenter().taskDialogs.size(), 1) << cancelledBefore;
        EXPECT_TRUE(presenter().taskDialogs[0].startsWith("The status pane is not shown for this folder"))
            << presenter().taskDialogs[0].toStdString();
        EXPECT_FALSE(pane());
    }
    // The explorer is shared, and the other tests expect the inbox with its pane.
    explorer->setCurrentFolder(inbox);
    EXPECT_FALSE(QFile::exists(outFile()));
}

// While its script runs on, a script can be neither removed nor renamed; others can.
TEST_F(QuillmereCatalogue, TheRunningScriptStaysWhileItRuns) {
    const QString path = script(QStringLiteral("endless.php"));
    // The script does not end by itself, so the run lasts until Terminated is set.
    writeFile(path, "<?php while (true) {}");
    TTreeEvent *endless = catalogue->AddScript(path, true, catalogue->Header());
    explorer->setSelection(QList<outlook::MailItem *>{deliver(QStringLiteral("Endless"))});
    QStringList refused;
    // Fires while ExecuteScript below is still waiting for the script, which works because events
    // are handled during the wait. The locals taken by reference are still alive then, as
    // ExecuteScript has not returned.
    QTimer::singleShot(3200, [&] {
        for (const auto &attempt : std::initializer_list<std::function<void()>>{
                 [&] { catalogue->RemoveScript(endless); },
                 [&] { catalogue->RenameScript(endless, QStringLiteral("renamed.php")); }}) {
            try {
                attempt();
            } catch (const std::exception &e) {
                refused << QString::fromUtf8(e.what());
            }
        }
        // Comes after both attempts, since it ends the run and with it the reason for refusing
        // them.
        module->Terminated = true;
    });
    catalogue->ExecuteScript(endless);
    // An attempt that went through would add nothing to the list, so two equal messages prove that
    // both were refused.
    EXPECT_EQ(refused, QStringList(2, "The script endless.php is running; wait until its run has finished"));
    EXPECT_TRUE(node("endless.php"));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(column(endless->FileScriptID, "ScriptName"), "endless.php");
    ASSERT_TRUE(module->ProcessList[0]->ErrorObject);
    EXPECT_EQ(module->ProcessList[0]->ErrorObject->ErrorMessage, "Script stopped by user");
    // Once the run is over it goes.
    catalogue->RemoveScript(endless);
    EXPECT_FALSE(node("endless.php"));
}

TEST_F(QuillmereCatalogue, AddRenameEnableReplaceAndRemove) {
    // A path with a quote goes in as a bound value.
    const QString path = script(QStringLiteral("it's new.php"));
    writeFile(path, "<?php echo 'new';");
    // The two adds below pass no parent, so the header is made current first; second.php is
    // expected under it.
    catalogue->CurrentScript = catalogue->Header();
    TTreeEvent *a = catalogue->AddScript(path, true);
    TTreeEvent *b = catalogue->AddScript(script(QStringLiteral("second.php")), false);
    // Gives the file a text of its own, by which the rename below can show that the file was moved
    // and not made anew.
    writeFile(b->FileLocation, "<?php echo 'second';");
    // The key is the local time in Unix seconds at the moment of adding; the margin of 5 allows
    // for the time that passes until this check.
    EXPECT_LE(std::abs(a->FileScriptID.toLongLong() - LocalNowUnix()), 5);
    EXPECT_NE(a->FileScriptID, b->FileScriptID); // added in one second, still two keys
    EXPECT_EQ(column(a->FileScriptID, "PHPFile"), path);
    EXPECT_EQ(column(a->FileScriptID, "ScriptName"), "it's new.php");
    EXPECT_EQ(column(a->FileScriptID, "ScriptType"), "ECustomEvent");
    EXPECT_EQ(column(a->FileScriptID, "Active"), "True"); // the column's default
    EXPECT_TRUE(a->FileFound);
    EXPECT_EQ(catalogue->CurrentScript, b);
    QTreeWidgetItem *n = node("second.php");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->parent(), catalogue->Header()->ELTreeItem);
    EXPECT_TRUE(n->isSelected());
    EXPECT_TRUE(button(executes(), "it's new.php"));
    EXPECT_TRUE(button(myScripts(), "second.php"));

    // Renaming moves the file in its folder; a taken or path-like name is refused.
    catalogue->RenameScript(b, QStringLiteral("renamed"));
    // The name is taken as given: no .php is added to it.
    EXPECT_EQ(b->FileLocation, script(QStringLiteral("renamed")));
    EXPECT_EQ(b->FileName, "renamed");
    EXPECT_EQ(readFile(b->FileLocation), "<?php echo 'second';");
    EXPECT_FALSE(QFile::exists(script(QStringLiteral("second.php"))));
    EXPECT_EQ(column(b->FileScriptID, "PHPFile"), b->FileLocation);
    EXPECT_EQ(column(b->FileScriptID, "ScriptName"), "renamed");
    // In turn a name another file in the folder already has, one that leads out of the folder, and
    // an empty one. After each refusal the row and the tree node must still say "renamed".
    for (const QString &bad : {QStringLiteral("it's new.php"), QStringLiteral("../out.php"), QString()}) {
        EXPECT_THROW(catalogue->RenameScript(b, bad), std::runtime_error) << bad.toStdString();
        EXPECT_EQ(column(b->FileScriptID, "ScriptName"), "renamed");
        EXPECT_EQ(node("renamed"), b->ELTreeItem);
    }
    // The file whose name was asked for has not been overwritten by the refused rename.
    EXPECT_EQ(readFile(path), "<?php echo 'new';");

    // Enabling and disabling another kind.
    TTreeEvent *event = TScriptCatalogue::RecordOf(node("event.php"));
    catalogue->SetScriptActive(event, false);
    EXPECT_EQ(column("102", "Active"), "False");
    EXPECT_EQ(image("event.php"), 0);
    catalogue->SetScriptActive(event, true);
    EXPECT_EQ(column("102", "Active"), "True");
    EXPECT_EQ(image("event.php"), 17);

    // A missing file replaced: the button is enabled when the menu next opens, and runs.
    TTreeEvent *gone = TScriptCatalogue::RecordOf(node("gone.php"));
    const QString replacement = script(QStringLiteral("found.php"));
    writeFile(replacement, "<?php echo 'found ' . $greeting;");
    catalogue->ReplaceScriptFile(gone, replacement);
    // The flag is set on the record by the test itself; the button does not follow until the menu
    // asks for its controls again.
    gone->FileFound = true;
    EXPECT_EQ(column("101", "PHPFile"), replacement);
    EXPECT_EQ(column("101", "ScriptName"), "found.php");
    EXPECT_EQ(image("found.php"), 0);
    // Still found under the old caption: the replacement changes the row and the tree node to
    // found.php, not the button.
    addin::CommandBarControl *goneButton = button(executes(), "gone.php");
    EXPECT_FALSE(goneButton->Enabled());
    module->ItemContextMenu->fireBeforeAddControls();
    EXPECT_TRUE(goneButton->Enabled());
    explorer->setSelection(QList<outlook::MailItem *>{deliver(QStringLiteral("R"))});
    goneButton->click();
    ASSERT_EQ(module->ProcessList.size(), 1);
    // The output shows both that the new file ran and that the custom variables reach it.
    EXPECT_EQ(module->ProcessList[0]->Output, "found Hello");

    // Removing deletes the row, the node and the buttons; file, record and variables stay.
    const int buttons = executes()->Count();
    catalogue->RemoveScript(a);
    // The record is still readable after the removal, so its ID can be used to look for the row.
    EXPECT_EQ(column(a->FileScriptID, "ID"), "<no row>");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(node("it's new.php"));
    // The two menus differ: here the control is gone and the count drops by one, while under the
    // scripts popup it is still found but hidden.
    EXPECT_EQ(executes()->Count(), buttons - 1);
    EXPECT_FALSE(button(executes(), "it's new.php"));
    EXPECT_FALSE(button(myScripts(), "it's new.php")->Visible());
    EXPECT_EQ(module->PHPModule->CustomVariables().size(), 3);
    EXPECT_EQ(a->FileName, "it's new.php");
}

TEST_F(QuillmereCatalogue, StatementErrorsReachTheCallerAndAddNothing) {
    QSqlQuery q(db);
    // With the table renamed from the second connection, the catalogue's next statement on Scripts
    // fails as a real database error would.
    ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Kept")));
    const int nodes = catalogue->Header()->ELTreeItem
                          ? static_cast<QTreeWidgetItem *>(catalogue->Header()->ELTreeItem)->childCount()
                          : -1;
    const int buttons = executes()->Count();
    const size_t records = catalogue->Records().size();
    const QString path = script(QStringLiteral("unlisted.php"));
    writeFile(path, "<?php\n");
    // An EXPECT and not an ASSERT, so the table gets its name back below even when nothing is
    // thrown.
    EXPECT_THROW(catalogue->AddScript(path, true, catalogue->Header()), std::runtime_error);
    ASSERT_TRUE(q.exec(QStringLiteral("ALTER TABLE Kept RENAME TO Scripts")));
    EXPECT_FALSE(node("unlisted.php"));
    // Tree, buttons and records are all as before, so the failed insert left no entry that has no
    // row behind it.
    EXPECT_EQ(static_cast<QTreeWidgetItem *>(catalogue->Header()->ELTreeItem)->childCount(), nodes);
    EXPECT_EQ(executes()->Count(), buttons);
    EXPECT_EQ(catalogue->Records().size(), records);
}

// A catalogue the user may only read opens read-only: an entry whose file is missing is marked
// in memory, and a change is refused with the file and the cause named.
TEST_F(QuillmereCatalogue, ReadOnlyDatabaseOpensAndRefusesChangesWithTheCause) {
    using namespace registry;
    const QString folder = tmp->filePath(QStringLiteral("rodb"));
    const QString file = folder + QStringLiteral("/PHPData.abs");
    CreateScriptDatabase(file);
    {
        // The block ends the life of the handle and the query before the connection is removed
        // after it.
        QSqlDatabase seed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ro-seed"));
        seed.setDatabaseName(file);
        ASSERT_TRUE(seed.open());
        QSqlQuery q(seed);
        // The row is active and its file does not exist: on a writable database, loading would
        // rewrite Active to False, which is not possible here.
        ASSERT_TRUE(q.exec("INSERT INTO Scripts VALUES ('7', '" + script(QStringLiteral("absent.php")) +
                           "', 'EOnNewMail', 'absent.php', 'True', 'False')"));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Variables VALUES ('key', 'old')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ro-seed"));
    // Compared at the end byte by byte, to show that neither loading nor the refused changes
    // touched the file.
    const QByteArray before = readFile(file);
    ASSERT_TRUE(QFile(file).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
    RegSetString(key, QStringLiteral("AppPath"), folder);
    {
        FileModesApply modes;
        TScriptCatalogue other(module);
        ASSERT_NO_THROW(other.Open());
        QTreeWidgetItem *absent = other.FindTreeItemByText(QStringLiteral("absent.php"));
        ASSERT_TRUE(absent);
        TTreeEvent *r = TScriptCatalogue::RecordOf(absent);
        // The table still says True; the correction is made in the record alone.
        EXPECT_FALSE(r->Active);
        EXPECT_EQ(absent->data(0, TScriptCatalogue::ImageRole).toInt(), int(TScriptCatalogue::imgMissing));
        const QString refused = "The script database " + file +
                                " is read-only, so the change was not saved: the file cannot be written: "
                                "Permission denied.";
        try {
            other.SetScriptActive(r, true);
            // Reached only if the change went through. It throws nothing itself, so the handler
            // below is not entered and the failure stands.
            ADD_FAILURE() << "changed";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), refused);
        }
        // The refused change must not stay behind in memory either.
        EXPECT_FALSE(r->Active);
        // The custom-variables grid reads the table, and an edit fails into the error dialog.
        ASSERT_EQ(other.ABSTable1->rowCount(), 1);
        presenter().taskDialogs.clear();
        // The grid's model reports through its return value and the dialog rather than by an
        // exception, with the same text as above. Column 1 holds the variable's value.
        EXPECT_FALSE(other.ABSTable1->setData(other.ABSTable1->index(0, 1), QStringLiteral("new")));
        ASSERT_EQ(presenter().taskDialogs.size(), 1);
        EXPECT_EQ(presenter().taskDialogs[0], refused);
        EXPECT_EQ(other.ABSTable1->data(other.ABSTable1->index(0, 1)).toString(), "old");
    }
    EXPECT_EQ(readFile(file), before);
    // Later tests and the suite's catalogue expect AppPath to name the shared database.
    RegSetString(key, QStringLiteral("AppPath"), tmp->filePath(QStringLiteral("db")));
    RegCloseKey(key);
}

TEST_F(QuillmereCatalogue, TheDatabaseIsTheUsersAlone) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new/PHPData.abs"));
    // A usual umask of 022 would leave a file created with 0666 at 0644, readable by others.
    // Setting it here makes sure that 0600 comes from CreateScriptDatabase and not from a strict
    // umask of the user running the tests. The umask belongs to the whole process, so it is put
    // back at once.
    const mode_t umaskBefore = ::umask(022);
    CreateScriptDatabase(file);
    ::umask(umaskBefore);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file is left as it is.
    CreateScriptDatabase(file);
    // This local handle hides the fixture's member of the same name, so closing and resetting it
    // leaves the shared connection alone.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mode"));
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    EXPECT_TRUE(db.tables().contains(QStringLiteral("Variables")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("mode"));
}

TEST_F(QuillmereCatalogue, ACorruptDatabaseIsNamed) {
    const QString folder = tmp->filePath(QStringLiteral("corrupt"));
    // The bytes lack the SQLite header. SQLite does not look at the content when it opens a file,
    // so the fault appears at the first statement, and the message must still name the file.
    writeFile(folder + "/PHPData.abs", QByteArray(8192, 'Z'));
    const QString message = openError(folder);
    EXPECT_TRUE(message.startsWith("The script database " + folder + "/PHPData.abs cannot be read: ") &&
                message.contains("file is not a database"))
        << message.toStdString();
}

TEST_F(QuillmereCatalogue, MissingDatabaseIsReportedAndNotCreated) {
    const QString empty = tmp->filePath(QStringLiteral("nodb"));
    EXPECT_EQ(openError(empty), "The script database " + empty + "/PHPData.abs does not exist");
    // SQLite creates a missing file when it opens one for writing, so an empty database here would
    // mean that the check for existence came too late.
    EXPECT_FALSE(QFile::exists(empty + "/PHPData.abs"));
}

} // namespace
