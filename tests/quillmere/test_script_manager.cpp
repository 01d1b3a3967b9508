// The script manager window in mailhost on the offscreen platform with the real PHP runtime
// and the script database in a temporary folder: adding, editing, saving, renaming,
// enabling, locating and removing scripts, Execute Script over the selected mails, and the
// custom-variables grid feeding a run.
#include "FileModes.h"
#include "QueuedFileChooser.h"
#include "QuillmereHost.h"

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>

using namespace mailhost;

namespace {

// Answers task dialogs from a queue (OK when it is empty).
struct AnsweringPresenter : RecordingPresenter {
    // Answers are taken from the front, one per task dialog. Answers left over stay queued and go
    // to later dialogs, so cases assign the whole list, or clear it, before the step they test.
    QList<int> answers;
    // Counts input boxes, so a case can compare the number before and after a key press and see
    // that exactly one was asked.
    int inputs = 0;
    bool inputBox(const QString &caption, const QString &prompt, QString &value, QWidget *w) override {
        ++inputs;
        return RecordingPresenter::inputBox(caption, prompt, value, w);
    }
    // The dialog is recorded before it is answered, so its fields can be checked whatever the
    // answer. The checks below read field 0 as the caption and field 3 as the content. With an
    // empty queue the OK answer keeps a dialog that no case expected from blocking the run; it
    // still shows up in the record.
    int showTaskDialog(const ui::TaskDialog &d, QWidget *w) override {
        RecordingPresenter::showTaskDialog(d, w);
        return answers.isEmpty() ? ui::tdbOK : answers.takeFirst();
    }
};

// A file that cannot be opened gives the same empty string as an empty file. Cases that must tell
// the two apart ask QFile::exists.
QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// WriteOnly truncates, so a second call replaces the text instead of adding to it. The file is
// flushed and closed when f goes out of scope, so a script run straight afterwards reads all of
// it. A failed QVERIFY marks the case as failed but returns only from this function; the caller
// goes on.
void writeFile(const QString &path, const QByteArray &text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. All cases share one host, one manager window, one database and one
// temporary folder, so a script added, renamed or removed in one case is seen by the next. The
// given... helpers rebuild what a case needs when it runs alone; a new case that depends on
// earlier ones should go through them too.
class TestScriptManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void headerEnablesOnlyNewAndImport();
    void newScriptAppearsWithRunButtonsAndRunsItsSavedText();
    void renameKeepsTheFolder();
    void closingAModifiedPageAsks();
    void enabledEventScriptIsLockedUntilDisabled();
    void missingFileIsLocatedThroughTheDialog();
    void removeClosesThePageAndKeepsTheFile();
    void unreadableScriptSaysWhyItDoesNotOpen();
    void customVariablesEditedInTheGridReachARun();
    void deleteFileInTheMissingDialogRemovesTheEntry();
    void editorToolbarActsOnTheOpenPage();
    void switchingPagesSetsTheActionsOfTheirScripts();
    void executeFailuresAreShownInTheErrorDialog();
    void lockedCatalogueFailsTheCommandAndKeepsTheEntry();
    void iniButtonSaysThatNoIniIsChosen();
    void executeWithNoMailSelectedDoesNothing();
    void scriptToolbarAndCentredVariablesWindow();

private:
    // Builds the name inside the temporary folder; it neither creates the file nor checks that it
    // exists, so it also serves for files that are meant to be missing.
    QString path(const QString &name) const { return m_tmp.filePath(name); }
    // Walks the whole tree, headers included, and returns the first item whose first column
    // matches exactly. Names therefore have to be unique across the script types. Null means that
    // there is no such item, which cases use to check a removal.
    QTreeWidgetItem *node(const QString &text) const {
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
            if ((*it)->text(0) == text)
                return *it;
        return nullptr;
    }
    // The tree keeps the address of the script's object as a number in the user role. An item
    // without that data yields 0 and so a null pointer. The address is cast back unchecked, so it
    // may be used only while the entry still exists.
    static QObject *record(QTreeWidgetItem *n) {
        return n ? reinterpret_cast<QObject *>(n->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
    }
    // The old selection is cleared first, and the item is made both current and selected, so that
    // exactly one item is selected afterwards. An unknown name fails the case, but the check
    // returns only from this helper.
    void select(const QString &text) {
        QTreeWidgetItem *n = node(text);
        QVERIFY2(n, qPrintable(text));
        m_tree->clearSelection();
        m_tree->setCurrentItem(n);
        n->setSelected(true);
    }
    // Looks the command up by object name below the manager window. It gives null for an unknown
    // name, and callers use the result directly, so the name has to match exactly.
    QAction *action(const char *name) const { return m_engine->findChild<QAction *>(QLatin1String(name)); }
    // Goes from the tree item to its script object, from there to the page held in a property, and
    // then to the editor inside that page. Null means that the script has no open page. The script
    // itself has to be in the tree, since its record is used without a check.
    QObject *editorOf(const QString &text) const {
        auto *page =
            qobject_cast<QWidget *>(record(node(text))->property("ScriptAdvPage").value<QObject *>());
        return page ? page->findChild<QObject *>(QStringLiteral("Syntax")) : nullptr;
    }
    // The editor is held as a plain QObject, so the text is set by method name through the
    // meta-object system. The invocation fails the case if the object has no setText taking a
    // QString.
    void setEditorText(QObject *editor, const QString &text) {
        QVERIFY(QMetaObject::invokeMethod(editor, "setText", Q_ARG(QString, text)));
    }
    // Through the missing-file dialog: Locate, the replacement chosen, OK; false when the
    // dialog did not show.
    bool locateThroughDialog(const QString &replacement) {
        // The replacement has to be queued before the command is triggered: the chooser asks for
        // it while the modal dialog is still running, when this function can no longer act.
        m_files.answers = {replacement};
        bool shown = false;
        // The trigger below does not return while the modal dialog is open. The zero timer fires
        // inside the dialog's own event loop and presses the buttons from there; without it the
        // test would wait for a user.
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            shown = dialog && dialog->findChild<QPushButton *>(QStringLiteral("RzButton4"));
            if (!shown)
                return;
            dialog->findChild<QPushButton *>(QStringLiteral("RzButton4"))->click();
            dialog->findChild<QPushButton *>(QStringLiteral("RzButton2"))->click();
        });
        action("AXLocate")->trigger();
        return shown;
    }
    // What a case takes from the ones before it, made here when it is missing, so that each
    // case also runs alone. A user-selected-mail script `name` with its page closed:
    bool givenScript(const QString &name) {
        // An entry left by an earlier case is used as it is, whatever its text; a new one is made
        // only when the name is missing from the tree.
        if (node(name))
            return true;
        // The new script takes its type from the selected header, so the header is selected before
        // the command is triggered.
        select(QStringLiteral("User Selected Mail Scripts"));
        m_files.answers = {path(name)};
        action("AXNewPHPScript")->trigger();
        QTreeWidgetItem *n = node(name);
        if (!n)
            return false;
        // A new script opens as the current page, so the current index is the page to close.
        // Emitting the tab widget's signal takes the same path as a click on the tab's close
        // button.
        m_pages->tabCloseRequested(m_pages->currentIndex()); // unchanged: closes without asking
        return !record(n)->property("ScriptLoadedInPageControl").toBool();
    }
    // The missing gone.php located as found.php:
    bool givenFoundScript() {
        // When found.php is in the tree, gone.php has already been replaced and cannot be selected
        // any more, so this test has to come first.
        if (node(QStringLiteral("found.php")))
            return true;
        select(QStringLiteral("gone.php"));
        return locateThroughDialog(path(QStringLiteral("found.php"))) && node(QStringLiteral("found.php"));
    }
    // The event script disabled:
    bool givenEventScriptDisabled() {
        // For an event script the same command switches between enabling and disabling, and its
        // text names what the next trigger would do. It is triggered only when it reads "Disable
        // Script", since a blind trigger would enable a script that is already disabled. The text
        // is read again to confirm the result.
        select(QStringLiteral("event.php"));
        if (action("AXExecute")->text() == QLatin1String("Disable Script"))
            action("AXExecute")->trigger();
        return action("AXExecute")->text() == QLatin1String("Enable Script");
    }
    // One line is expected for each selected mail, in selection order, because the test scripts
    // append one line per mail. With the prefix "Hi:" and two mails with the subjects A and B the
    // list is "Hi:A", "Hi:B"; callers join it with line breaks and add the last one. It reads the
    // selection at the time of the call, so the selection must not change between the run and the
    // check.
    QStringList runOutput(const QString &prefix) {
        QStringList expected;
        for (QObject *item : m_window->explorer()->selection()->items())
            expected << prefix + outlook::asMailItem(item)->subject();
        return expected;
    }

    // Members are destroyed in reverse order, so the folder, declared first, is deleted after the
    // host, which works with files in it.
    QTemporaryDir m_tmp;
    std::unique_ptr<HostApp> m_host;
    // These four pointers are set once in initTestCase and are not deleted by this class. They are
    // used by nearly every case, so none can run before the set-up has succeeded.
    ExplorerWindow *m_window = nullptr;
    QWidget *m_engine = nullptr;
    QTreeWidget *m_tree = nullptr;
    QTabWidget *m_pages = nullptr;
    QStringList m_errors;
    // Both presenters are handed to the ui functions by address, so they have to be uninstalled
    // before this object goes; cleanupTestCase does that.
    AnsweringPresenter m_dialogs;
    QueuedFileChooser m_files;
};

// The order matters: the settings and the library are registered, the database and script files
// are filled, the presenters are installed, and only then is the host started. The manager thus
// finds the seeded scripts and variables when it loads, and any dialog during start-up is recorded
// instead of shown.
void TestScriptManager::initTestCase() {
    QVERIFY(m_tmp.isValid());
    QVERIFY(registerQuillmere({{QStringLiteral("AppPath"), path(QStringLiteral("app"))}}));
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(QUILLMERE_PATH), nullptr);
    QVERIFY(lib && lib->registerServer() == S_OK);
    const QString dbFile = path(QStringLiteral("app/PHPData.abs"));
    // Checked before the database is opened, because SQLite would create an empty file for a
    // missing one, and the failure would then appear later as a missing table.
    QVERIFY(QFile::exists(dbFile));
    // Of the three scripts entered in the table below only event.php gets a file. gone.php and
    // lost.php stay without one, which makes them the missing scripts of two later cases.
    // found.php is written without a row, as the replacement for gone.php.
    writeFile(path(QStringLiteral("event.php")), "<?php\n?>");
    writeFile(path(QStringLiteral("found.php")),
              "<?php file_put_contents($outfile, \"found:$ou_var_MailSubject\\n\", FILE_APPEND);");
    {
        // The connection and its query live in a block of their own, so both are gone when the
        // connection is removed by name; Qt warns about a connection that is still in use. The
        // name "seed" keeps it apart from other connections.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(dbFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QStringList &row :
             {QStringList{"1", path("event.php"), "EOnNewMail", "event.php", "True"},
              QStringList{"2", path("gone.php"), "ECustomEvent", "gone.php", "True"},
              QStringList{"3", path("lost.php"), "ECustomEvent", "lost.php", "True"}}) {
            // All values are bound as text in the order of the named columns, the ID and the
            // Active flag included. That is why later checks compare with '1' and "False" and not
            // with a number or a boolean.
            q.prepare(QStringLiteral(
                "INSERT INTO Scripts (ID, PHPFile, ScriptType, ScriptName, Active) VALUES (?,?,?,?,?)"));
            for (const QString &v : row)
                q.addBindValue(v);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // The scripts read these rows as $greeting and $outfile. The value of outfile is a path in
        // the temporary folder, which is where every run leaves the output that the cases compare.
        for (const auto &[name, value] :
             {std::pair{QStringLiteral("greeting"), QStringLiteral("Hi")},
              std::pair{QStringLiteral("outfile"), path(QStringLiteral("out"))}}) {
            // No columns are named, so this relies on the table having exactly two, the name first
            // and the value second.
            q.prepare(QStringLiteral("INSERT INTO Variables VALUES (?,?)"));
            q.addBindValue(name);
            q.addBindValue(value);
            QVERIFY(q.exec());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    // From here on dialogs go to the recorders. They are set before the start of the host so that
    // the check at the end of this function also covers its start-up.
    ui::setDialogPresenter(&m_dialogs);
    ui::setFileDialogPresenter(&m_files);
    m_window = startQuillmereHost(m_host, &m_errors);
    QVERIFY(m_window);
    QItemSelectionModel *sel = m_window->itemList()->selectionModel();
    // Select without Clear adds each row to the selection, so both mails are selected at the end.
    // Runs work on these two mails until a case changes the selection.
    for (int row : {0, 1})
        sel->select(m_window->sortModel()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(m_window->explorer()->selection()->count(), 2);

    // The "PHP Designer" button shows the manager.
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
    QAction *designer = findAction(bar->actions(), QStringLiteral("PHP Designer"));
    QVERIFY(designer);
    designer->trigger();
    // The manager is a top-level window, not a child of the explorer window, so it is searched for
    // by object name among all top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ScriptEngine"))
            m_engine = w;
    QVERIFY(m_engine && m_engine->isVisible());
    QCOMPARE(m_engine->windowTitle(), QStringLiteral("Quillmere - Scriptor"));
    QVERIFY(m_engine->findChild<QStatusBar *>()->findChildren<QLabel *>().value(0)->text().startsWith(
        QStringLiteral("Version::1.")));
    m_tree = m_engine->findChild<QTreeWidget *>(QStringLiteral("ElTree1"));
    m_pages = m_engine->findChild<QTabWidget *>(QStringLiteral("PageControl"));
    QVERIFY(m_tree && m_pages);
    // Nothing may have asked or complained so far. On failure the message shows the fields of the
    // first recorded dialog, joined by bars.
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
}

// The host quits while the presenters are still installed, so a dialog raised on the way out is
// answered from the queue. They are uninstalled afterwards because they are members of this object
// and must not be called once it is destroyed.
void TestScriptManager::cleanupTestCase() {
    m_host->quit();
    m_host.reset();
    ui::setDialogPresenter(nullptr);
    ui::setFileDialogPresenter(nullptr);
}

// A header item stands for a script type and not for a script, so the commands that need a script
// have to be off. This case runs first because its last check relies on no page having been opened
// yet.
void TestScriptManager::headerEnablesOnlyNewAndImport() {
    select(QStringLiteral("User Selected Mail Scripts"));
    QVERIFY(action("AXNewPHPScript")->isEnabled());
    QVERIFY(action("AXImportScript")->isEnabled());
    for (const char *name :
         {"AXRemoveScript", "AXSave", "AXExecute", "AXProperties", "AXOpen", "AXLocate", "AXRename"})
        QVERIFY2(!action(name)->isEnabled(), name);
    // Import opens in the scripts' folder: with only the header, the script database's.
    m_files.requests.clear();
    action("AXImportScript")->trigger(); // cancelled
    // value(0) gives a default entry when nothing was requested, so a chooser that did not open
    // fails the comparison instead of reading past the end of the list.
    QCOMPARE(m_files.requests.value(0).Title, QStringLiteral("Import PHP File"));
    QCOMPARE(m_files.requests.value(0).InitialDir, path(QStringLiteral("app")));
    // No editor yet: the editor commands wait for one.
    for (const char *name :
         {"ecCut", "ecCopy", "ecPaste", "ecUndo", "ecRedo", "ecIndent", "ecReplace", "ecFind"})
        QVERIFY2(!action(name)->isEnabled(), name);
}

// Follows a script through its first life: created, edited, saved and run. The editor is changed
// again after saving, so the output tells which text ran: the saved file writes "Hi:" and the
// subject, the editor's text would write "unsaved".
void TestScriptManager::newScriptAppearsWithRunButtonsAndRunsItsSavedText() {
    select(QStringLiteral("User Selected Mail Scripts"));
    const QString file = path(QStringLiteral("new.php"));
    m_files.answers = {file};
    action("AXNewPHPScript")->trigger();
    QCOMPARE(m_files.titles.takeLast(), QStringLiteral("Save New PHP Script"));
    // The template is written at once; the node and the page are there, with run buttons.
    QVERIFY(readFile(file).startsWith(QStringLiteral("<?php")));
    QTreeWidgetItem *n = node(QStringLiteral("new.php"));
    QVERIFY(n && n->isSelected());
    QCOMPARE(m_pages->tabText(m_pages->currentIndex()), QStringLiteral("new.php"));
    QCOMPARE(m_pages->tabToolTip(m_pages->currentIndex()), file);
    // The menu is built anew by each call and belongs to the caller. A menu fetched before the
    // script was added would not show whether its run button has appeared.
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QAction *executes = findAction(menu->actions(), QStringLiteral("Quillmere Executes"));
    QVERIFY(executes && findAction(executes->menu()->actions(), QStringLiteral("new.php")));

    QObject *editor = editorOf(QStringLiteral("new.php"));
    QVERIFY(editor);
    setEditorText(
        editor, QStringLiteral(
                    "<?php file_put_contents($outfile, \"$greeting:$ou_var_MailSubject\\n\", FILE_APPEND);"));
    QVERIFY(record(n)->property("ScriptNeedsSaved").toBool());
    QVERIFY(action("AXSave")->isEnabled());
    action("AXSave")->trigger();
    QVERIFY(!action("AXSave")->isEnabled());
    QVERIFY(readFile(file).contains(QStringLiteral("$greeting")));
    // An unsaved change is not what runs.
    setEditorText(editor, QStringLiteral("<?php file_put_contents($outfile, \"unsaved\\n\", FILE_APPEND);"));

    // The scripts append to this file, so it is deleted before a run; lines of an earlier run
    // would otherwise count as output of this one.
    QFile::remove(path(QStringLiteral("out")));
    select(QStringLiteral("new.php"));
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Execute Script"));
    QVERIFY(action("AXExecute")->isEnabled());
    action("AXExecute")->trigger();
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
    QCOMPARE(readFile(path(QStringLiteral("out"))), runOutput(QStringLiteral("Hi:")).join('\n') + '\n');
    // The modified page is discarded for the next cases.
    m_dialogs.answers = {ui::tdbNo};
    // The page still holds the unsaved text, so closing it asks. The queued No drops the change,
    // and the file keeps the saved text.
    m_pages->tabCloseRequested(m_pages->currentIndex());
    QVERIFY(!record(n)->property("ScriptLoadedInPageControl").toBool());
}

void TestScriptManager::renameKeepsTheFolder() {
    QVERIFY(givenScript(QStringLiteral("new.php")));
    select(QStringLiteral("new.php"));
    QVERIFY(action("AXRename")->isEnabled());
    action("AXRename")->trigger();
    // Setting the item's text stands in for typing the new name into the tree. The manager reacts
    // to the changed text by renaming the file on disk. The name has no extension, and none is
    // added.
    node(QStringLiteral("new.php"))->setText(0, QStringLiteral("renamed"));
    QTreeWidgetItem *n = node(QStringLiteral("renamed"));
    QVERIFY(n);
    QCOMPARE(record(n)->property("FileLocation").toString(), path(QStringLiteral("renamed")));
    QVERIFY(QFile::exists(path(QStringLiteral("renamed"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("new.php"))));
}

// Covers two answers to the save question: Cancel leaves the page open, Yes writes the text and
// closes the page. The file is compared afterwards to show that the answer reached the disk.
void TestScriptManager::closingAModifiedPageAsks() {
    QVERIFY(givenScript(QStringLiteral("renamed")));
    select(QStringLiteral("renamed"));
    QVERIFY(action("AXOpen")->isEnabled());
    action("AXOpen")->trigger();
    // A script with an open page cannot be opened again by the command; the double-click below
    // reaches the same script by another way and must not add a second page.
    QVERIFY(!action("AXOpen")->isEnabled());
    const int pages = m_pages->count();
    // Opening again only activates the page.
    m_engine->metaObject()->invokeMethod(m_engine, "ElTree1DblClick", Q_ARG(QObject *, nullptr));
    QCOMPARE(m_pages->count(), pages);
    const QString saved = readFile(path(QStringLiteral("renamed")));
    // The page completes the custom variables of the catalogue's table, before its last entry.
    QObject *popup =
        editorOf(QStringLiteral("renamed"))->findChild<QObject *>(QStringLiteral("AutoCompletePopup2"));
    QVERIFY(popup);
    bool opened = false;
    // The popup is reached by name only, so its methods are called through the meta-object system.
    // The list it shows is then fetched by a second call.
    QVERIFY(QMetaObject::invokeMethod(popup, "Execute", Q_RETURN_ARG(bool, opened)));
    QStringList shown;
    QVERIFY(QMetaObject::invokeMethod(popup, "Shown", Q_RETURN_ARG(QStringList, shown)));
    QCOMPARE(shown.mid(shown.size() - 3),
             (QStringList{"greeting", "outfile", "ou_var_ReadReceiptRequested"}));
    setEditorText(editorOf(QStringLiteral("renamed")), QStringLiteral("<?php // changed"));
    m_dialogs.taskDialogFields.clear();
    m_dialogs.answers = {ui::tdbCancel};
    m_pages->tabCloseRequested(m_pages->currentIndex());
    QCOMPARE(m_pages->count(), pages);
    QCOMPARE(m_dialogs.taskDialogFields.value(0).value(0), QStringLiteral("Quillmere - Save Changes"));
    QCOMPARE(m_dialogs.taskDialogFields.value(0).value(3),
             QStringLiteral("The script (renamed) has been updated - do you want to save your changes?"));
    // The first close was cancelled, so the page is still there with its changed text, and the
    // same request can be answered with Yes.
    m_dialogs.answers = {ui::tdbYes};
    m_pages->tabCloseRequested(m_pages->currentIndex());
    QCOMPARE(m_pages->count(), pages - 1);
    QCOMPARE(readFile(path(QStringLiteral("renamed"))), QStringLiteral("<?php // changed"));
    // Guards the comparison before it: had the file held the new text from the start, that check
    // would pass even if nothing had been saved.
    QVERIFY(saved != readFile(path(QStringLiteral("renamed"))));
    // Later cases count the recorded dialogs or expect none, so the ones of this case are dropped.
    m_dialogs.taskDialogFields.clear();
}

// While an event script is enabled its editor is disabled and a panel on the page is visible.
// Disabling the script has to undo both on the page that is already open, without reopening it.
// Paste is checked only when the clipboard holds text, since the command depends on that as well.
void TestScriptManager::enabledEventScriptIsLockedUntilDisabled() {
    select(QStringLiteral("event.php"));
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Disable Script"));
    QCOMPARE(action("AXExecute")->property("ImageName").toString(), QStringLiteral("EX2"));
    action("AXOpen")->trigger();
    QObject *editor = editorOf(QStringLiteral("event.php"));
    QVERIFY(editor);
    auto *page = qobject_cast<QWidget *>(
        record(node(QStringLiteral("event.php")))->property("ScriptAdvPage").value<QObject *>());
    QCOMPARE(page->property("ImageIndex").toInt(), 19);
    QVERIFY(!qobject_cast<QWidget *>(editor)->isEnabled());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("EffectsPanel1"))->isVisible());

    // The same command that read "Disable Script" is triggered; its text and picture then have to
    // offer the opposite step.
    action("AXExecute")->trigger();
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Enable Script"));
    QCOMPARE(action("AXExecute")->property("ImageName").toString(), QStringLiteral("EX1"));
    QVERIFY(qobject_cast<QWidget *>(editor)->isEnabled());
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("EffectsPanel1"))->isVisible());
    // Unlocked, its editor commands are back at once.
    for (const char *name : {"ecIndent", "ecUnindent", "ecReplace", "ecPaste"})
        if (QByteArray(name) != "ecPaste" || !QGuiApplication::clipboard()->text().isEmpty())
            QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(!record(node(QStringLiteral("event.php")))->property("Active").toBool());
    // A connection of its own reads the row back, so the check sees what was written to the file
    // and not just the state of the object in memory.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    {
        db.setDatabaseName(path(QStringLiteral("app/PHPData.abs")));
        QVERIFY(db.open());
        QSqlQuery q(QStringLiteral("SELECT Active FROM Scripts WHERE ID='1'"), db);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("False"));
    }
    // The variable still refers to the connection, so it is emptied before the connection is
    // removed. The query went with the block above.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // The page is closed by its own index and not as the current one, so the right page goes
    // whichever is in front.
    m_pages->tabCloseRequested(m_pages->indexOf(page));
}

// gone.php has a row but no file, so Locate is the one way forward and Open and Execute are off.
// After the replacement the entry carries the new file's name and can run at once over the mails
// selected in initTestCase.
void TestScriptManager::missingFileIsLocatedThroughTheDialog() {
    select(QStringLiteral("gone.php"));
    QVERIFY(action("AXLocate")->isEnabled());
    QVERIFY(!action("AXOpen")->isEnabled());
    QVERIFY(!action("AXExecute")->isEnabled());
    m_files.requests.clear();
    QVERIFY(locateThroughDialog(path(QStringLiteral("found.php"))));
    // The chooser opens in the scripts' folder, not the working folder.
    QCOMPARE(m_files.requests.value(0).Title, QStringLiteral("Locate Replacement File"));
    // The entry still knows the path of the missing file, and its folder is the temporary one; the
    // database lies one level deeper, in "app".
    QCOMPARE(m_files.requests.value(0).InitialDir, m_tmp.path());
    QTreeWidgetItem *n = node(QStringLiteral("found.php"));
    QVERIFY(n);
    QVERIFY(record(n)->property("FileFound").toBool());
    QVERIFY(action("AXExecute")->isEnabled());
    QFile::remove(path(QStringLiteral("out")));
    action("AXExecute")->trigger();
    QCOMPARE(readFile(path(QStringLiteral("out"))), runOutput(QStringLiteral("found:")).join('\n') + '\n');
}

void TestScriptManager::removeClosesThePageAndKeepsTheFile() {
    QVERIFY(givenScript(QStringLiteral("renamed")));
    select(QStringLiteral("renamed"));
    action("AXOpen")->trigger();
    const int pages = m_pages->count();
    // The change is left unsaved on purpose: removing a script must ask its own question and not
    // the save question as well.
    setEditorText(editorOf(QStringLiteral("renamed")), QStringLiteral("<?php // unsaved"));
    m_dialogs.taskDialogFields.clear();
    m_dialogs.answers = {ui::tdbNo};
    action("AXRemoveScript")->trigger();
    QVERIFY(node(QStringLiteral("renamed")));
    m_dialogs.answers = {ui::tdbYes};
    action("AXRemoveScript")->trigger();
    // Two dialogs were recorded: the first was answered No and left the entry alone, the second
    // was answered Yes. Index 1 is therefore the question that led to the removal.
    QCOMPARE(m_dialogs.taskDialogFields.value(1).value(3),
             QStringLiteral("Do you want to remove the script (renamed)?"));
    QCOMPARE(m_dialogs.taskDialogFields.size(), 2); // no question about the unsaved text
    QVERIFY(!node(QStringLiteral("renamed")));
    QCOMPARE(m_pages->count(), pages - 1);
    // Removing takes the script out of the catalogue, the tree, its page and the run menu, but the
    // user's file stays on disk.
    QVERIFY(QFile::exists(path(QStringLiteral("renamed"))));
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QAction *executes = findAction(menu->actions(), QStringLiteral("Quillmere Executes"));
    QVERIFY(!findAction(executes->menu()->actions(), QStringLiteral("renamed")));
}

// A script file that cannot be read opens no page and says why.
void TestScriptManager::unreadableScriptSaysWhyItDoesNotOpen() {
    QVERIFY(givenScript(QStringLiteral("unreadable.php")));
    const QString file = path(QStringLiteral("unreadable.php"));
    // An empty set of permissions takes away read access even from the owner, while the file still
    // exists. This is a different failure from a missing file, which would offer Locate.
    QVERIFY(QFile(file).setPermissions({}));
    select(QStringLiteral("unreadable.php"));
    const int pages = m_pages->count();
    m_dialogs.messages.clear();
    {
        // Kept to this block so that it covers the failing Open and is gone again before the
        // second one.
        FileModesApply modes;
        action("AXOpen")->trigger();
    }
    QCOMPARE(m_dialogs.messages,
             QStringList{"The file " + file + " could not be opened: Permission denied"});
    QCOMPARE(m_pages->count(), pages);
    QVERIFY(!record(node(QStringLiteral("unreadable.php")))->property("ScriptLoadedInPageControl").toBool());
    QVERIFY(action("AXOpen")->isEnabled());
    // With the permissions back the same command has to work, which shows that the failed attempt
    // left the entry closed and ready to open.
    QVERIFY(QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    action("AXOpen")->trigger();
    QCOMPARE(m_pages->count(), pages + 1);
}

// Edits one variable and adds another through the keyboard, as a user would, and then lets a
// script print both. The output proves that the values went from the grid to the run without a
// restart.
void TestScriptManager::customVariablesEditedInTheGridReachARun() {
    QVERIFY(givenFoundScript());
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
    QAction *variables = findAction(bar->actions(), QStringLiteral("Custom Variables"));
    QVERIFY(variables);
    variables->trigger();
    QWidget *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("VariablesForm"))
            form = w;
    QVERIFY(form && form->isVisible());
    QCOMPARE(form->windowTitle(), QStringLiteral("Custom PHP Variables"));
    auto *grid = form->findChild<QTableView *>(QStringLiteral("cxGrid1"));
    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("$Variable Name (exclude $)"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Variable Value"));
    // The row is searched for by name because the order of the rows is not assumed; -1 stands for
    // not found.
    int greeting = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == QLatin1String("greeting"))
            greeting = row;
    QVERIFY(greeting >= 0);
    // Presses a button of the grid's navigator by its caption. The check inside returns only from
    // the lambda, but it fails the case with the missing caption as the message.
    auto navigator = [form](const char *caption) {
        QAction *a = findAction(form->findChild<QToolBar *>(QStringLiteral("Navigator"))->actions(),
                                QLatin1String(caption));
        QVERIFY2(a, caption);
        a->trigger();
    };
    // Types into whichever cell editor has the focus. The check requires a widget inside the grid,
    // not the grid itself, so it fails when no cell is being edited. Tab ends the cell and moves
    // on, so after "tail" the editor of the value cell has to be open for the next call.
    auto type = [grid](const QString &text) {
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && grid->isAncestorOf(editor) && editor != grid);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Tab);
    };
    form->activateWindow();
    // The application reports a focus widget only while one of its windows is active, and the
    // steps below send their keys to that widget.
    QVERIFY(QTest::qWaitForWindowActive(form));
    grid->setCurrentIndex(model->index(greeting, 1));
    navigator("Edit");
    // Selects the old value, so the typed text replaces "Hi" instead of being added to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("Hey"));
    // A row added in the grid is a variable too.
    navigator("Insert");
    type(QStringLiteral("tail"));
    type(QStringLiteral("!"));

    // The script reads both through a run over the selection.
    writeFile(path(QStringLiteral("found.php")),
              "<?php file_put_contents($outfile, \"$greeting$tail:$ou_var_MailSubject\\n\", FILE_APPEND);");
    select(QStringLiteral("found.php"));
    QFile::remove(path(QStringLiteral("out")));
    action("AXExecute")->trigger();
    // $greeting is now "Hey" and the new $tail is "!", so with the colon each line starts with
    // "Hey!:".
    QCOMPARE(readFile(path(QStringLiteral("out"))), runOutput(QStringLiteral("Hey!:")).join('\n') + '\n');
}

void TestScriptManager::deleteFileInTheMissingDialogRemovesTheEntry() {
    select(QStringLiteral("lost.php"));
    // As in locateThroughDialog, the timer presses the button from within the modal dialog's event
    // loop, since the trigger below returns only after the dialog has closed.
    QTimer::singleShot(0, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            if (auto *remove = dialog->findChild<QPushButton *>(QStringLiteral("RzButton3")))
                remove->click();
    });
    action("AXLocate")->trigger();
    QVERIFY(!node(QStringLiteral("lost.php")));
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QAction *executes = findAction(menu->actions(), QStringLiteral("Quillmere Executes"));
    QVERIFY(!findAction(executes->menu()->actions(), QStringLiteral("lost.php")));
    // The name "check" can be used again because the earlier case removed its connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    {
        db.setDatabaseName(path(QStringLiteral("app/PHPData.abs")));
        QVERIFY(db.open());
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Scripts WHERE ID='3'"), db);
        // COUNT(*) returns a row even when nothing matches, so next() succeeds and the value 0 is
        // what shows the deletion.
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

// Works through one open page: find and replace, the clipboard and undo commands, the modified
// mark, and the keyboard commands. Each step starts from the text the step before it left, so
// their order cannot be changed freely.
void TestScriptManager::editorToolbarActsOnTheOpenPage() {
    QVERIFY(givenFoundScript());
    select(QStringLiteral("found.php"));
    action("AXOpen")->trigger();
    QObject *editor = editorOf(QStringLiteral("found.php"));
    QVERIFY(editor);
    // The input box answers with its prompt reversed, a text the script does not hold.
    m_dialogs.messages.clear();
    m_engine->findChild<QAction *>(QStringLiteral("ecFind"))->trigger();
    QCOMPARE(m_dialogs.messages.value(0), QStringLiteral("Search string ':dnif ot txeT' not found."));
    // The cast gives direct access to selection, cursor and undo, which the plain QObject does not
    // offer.
    auto *syntax = qobject_cast<QsciScintilla *>(editor);
    QVERIFY(syntax);
    // Replace with every match declined says so; with no match, that it found none.
    m_dialogs.inputAnswer = QStringLiteral("foo");
    for (const QString &text : {QStringLiteral("foo foo"), QStringLiteral("bar")}) {
        syntax->setText(text);
        m_dialogs.messages.clear();
        // "foo foo" has two matches and so needs two refusals. "bar" has none, so its answers stay
        // queued and are cleared after the loop.
        m_dialogs.answers = {ui::tdbNo, ui::tdbNo};
        m_engine->findChild<QAction *>(QStringLiteral("ecReplace"))->trigger();
        QCOMPARE(m_dialogs.messages.value(0), text == QLatin1String("bar")
                                                  ? QStringLiteral("Search string 'foo' not found.")
                                                  : QStringLiteral("0 occurrences of 'foo' replaced."));
        QCOMPARE(syntax->text(), text);
    }
    // With the fixed answer gone, later input boxes are answered with their reversed prompt again.
    m_dialogs.inputAnswer.reset();
    m_dialogs.answers.clear();
    syntax->setText(QStringLiteral("abc"));
    QCOMPARE(m_engine->findChild<QStatusBar *>()->findChildren<QLabel *>().value(2)->text(),
             QStringLiteral("Modified"));
    // Cut depends on a selection: it is off with the text just set and comes on after selectAll.
    QVERIFY(!m_engine->findChild<QAction *>(QStringLiteral("ecCut"))->isEnabled());
    syntax->selectAll();
    QVERIFY(m_engine->findChild<QAction *>(QStringLiteral("ecCut"))->isEnabled());
    m_engine->findChild<QAction *>(QStringLiteral("ecCut"))->trigger();
    QCOMPARE(syntax->text(), QString());
    m_engine->findChild<QAction *>(QStringLiteral("ecUndo"))->trigger();
    QCOMPARE(syntax->text(), QStringLiteral("abc"));

    // Saving clears "Modified"; so does undoing back to the saved text.
    QLabel *modified = m_engine->findChild<QStatusBar *>()->findChildren<QLabel *>().value(2);
    syntax->setFocus();
    syntax->setCursorPosition(0, 3);
    QTest::keyClicks(syntax, QStringLiteral("!"));
    QVERIFY(action("AXSave")->isEnabled());
    action("AXSave")->trigger();
    QCOMPARE(modified->text(), QString());
    QCOMPARE(readFile(path(QStringLiteral("found.php"))), QStringLiteral("abc!"));
    auto *page = qobject_cast<QWidget *>(
        record(node(QStringLiteral("found.php")))->property("ScriptAdvPage").value<QObject *>());
    // The text is now "abc!d" against the saved "abc!". One undo leads back to the saved state,
    // and the label, the Save command and the page's picture all have to return with it.
    QTest::keyClicks(syntax, QStringLiteral("d"));
    QCOMPARE(modified->text(), QStringLiteral("Modified"));
    QVERIFY(action("AXSave")->isEnabled());
    QCOMPARE(page->property("ImageIndex").toInt(), 1);
    syntax->undo();
    QCOMPARE(modified->text(), QString());
    QVERIFY(!action("AXSave")->isEnabled());
    QCOMPARE(page->property("ImageIndex").toInt(), 0);

    // The keyboard commands act on the editor that has the focus: Alt+G asks for a line
    // number instead of typing "g", Ctrl+Tab indents.
    m_engine->window()->show();
    m_engine->window()->activateWindow();
    // Keyboard commands are delivered to the active window, so the manager has to be active before
    // the keys are sent.
    QVERIFY(QTest::qWaitForWindowActive(m_engine->window()));
    syntax->setFocus();
    const int inputs = m_dialogs.inputs;
    QTest::keyClick(syntax, Qt::Key_G, Qt::AltModifier);
    // One more input box shows that Alt+G reached its command; the unchanged text shows that the
    // key was not typed as well.
    QCOMPARE(m_dialogs.inputs, inputs + 1);
    QCOMPARE(syntax->text(), QStringLiteral("abc!"));
    syntax->setCursorPosition(0, 0);
    QTest::keyClick(syntax, Qt::Key_Tab, Qt::ControlModifier);
    // The indent may be a tab or spaces depending on the editor's settings, so either is accepted.
    QVERIFY(syntax->text().startsWith(QLatin1Char('\t')) || syntax->text().startsWith(QLatin1Char(' ')));
    syntax->undo();
    m_dialogs.answers = {ui::tdbNo};
    m_pages->tabCloseRequested(m_pages->currentIndex());
}

// Checks that the commands follow the page in front and not the last click in the tree. The two
// scripts differ in kind, so the run command has to change its text as well: "Enable Script" for
// the disabled event script, "Execute Script" for the other.
void TestScriptManager::switchingPagesSetsTheActionsOfTheirScripts() {
    QVERIFY(givenFoundScript());
    QVERIFY(givenEventScriptDisabled());
    // found.php is opened last and is in front afterwards, so turning to event.php below is a real
    // change of page.
    for (const QString &name : {QStringLiteral("event.php"), QStringLiteral("found.php")}) {
        select(name);
        action("AXOpen")->trigger();
    }
    auto *found = qobject_cast<QWidget *>(
        record(node(QStringLiteral("found.php")))->property("ScriptAdvPage").value<QObject *>());
    auto *event = qobject_cast<QWidget *>(
        record(node(QStringLiteral("event.php")))->property("ScriptAdvPage").value<QObject *>());
    QVERIFY(found && event);
    // Selecting the header turns New on, so its being off after the change of page is the work of
    // the page and not a leftover.
    select(QStringLiteral("User Selected Mail Scripts"));
    QVERIFY(action("AXNewPHPScript")->isEnabled());
    m_pages->setCurrentWidget(event);
    QVERIFY(node(QStringLiteral("event.php"))->isSelected());
    for (const char *name : {"AXNewPHPScript", "AXImportScript", "AXOpen", "AXLocate"})
        QVERIFY2(!action(name)->isEnabled(), name);
    for (const char *name : {"AXRemoveScript", "AXRename", "AXProperties", "AXExecute"})
        QVERIFY2(action(name)->isEnabled(), name);
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Enable Script"));
    m_pages->setCurrentWidget(found);
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Execute Script"));

    // Showing the window again starts from every bound item disabled: with no node
    // selected and no editor bound, all stay so.
    m_engine->hide();
    // Counts down because closing a page shifts the ones after it to lower indexes; counting up
    // would skip the page that moves into the gap.
    for (int i = m_pages->count() - 1; i >= 0; --i)
        if (m_pages->widget(i) == found || m_pages->widget(i) == event)
            m_pages->tabCloseRequested(i);
    m_tree->clearSelection();
    m_engine->show();
    for (QAction *a : m_engine->actions())
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    // Selecting a script has to bring its commands back, which shows that the reset was not
    // permanent.
    select(QStringLiteral("found.php"));
    QVERIFY(action("AXOpen")->isEnabled());
}

// The add-in's error dialog shows each failed Execute Script; nothing runs and the large
// button stays usable.
void TestScriptManager::executeFailuresAreShownInTheErrorDialog() {
    QVERIFY(givenFoundScript());
    auto *large = m_engine->findChild<QToolButton *>(QStringLiteral("dxBarLargeButton2"));
    // Returns the contents of the error dialogs recorded since the last call and then clears the
    // whole record, other dialogs included. Each check below thus sees just the errors of its own
    // step.
    auto errorContents = [this] {
        QStringList contents;
        for (const QStringList &d : m_dialogs.taskDialogFields) {
            if (d.value(0) == QLatin1String("Quillmere Error"))
                contents << d.value(3);
        }
        m_dialogs.taskDialogFields.clear();
        return contents;
    };
    const QString out = path(QStringLiteral("out"));
    // Earlier cases save other text into found.php, so the script that writes "found:" lines is
    // put back first.
    writeFile(path(QStringLiteral("found.php")),
              "<?php file_put_contents($outfile, \"found:$ou_var_MailSubject\\n\", FILE_APPEND);");
    select(QStringLiteral("found.php"));
    QVERIFY(action("AXExecute")->isEnabled());
    m_dialogs.taskDialogFields.clear();

    // A second Execute (the tree popup's) while the first run waits.
    QFile::remove(out);
    bool second = false;
    // The first trigger does not return until its run has ended, so the second one is sent by a
    // timer that fires while the first is waiting. The window is the timer's context, so the timer
    // would lapse with it.
    QTimer::singleShot(300, m_engine, [&] {
        second = true;
        QVERIFY(!large->isEnabled());
        action("AXExecute")->trigger();
    });
    action("AXExecute")->trigger();
    // Shows that the timer fired before the first run was over. Without this check the step could
    // pass without a second Execute having been tried.
    QVERIFY(second);
    QCOMPARE(errorContents(),
             QStringList{QStringLiteral("A script run is in progress; wait until it has finished")});
    // Two selected mails give two lines from one run. Had the second Execute run too, there would
    // be four.
    QCOMPARE(readFile(out).count('\n'), 2);
    QVERIFY(large->isEnabled());

    // The script's file has gone since start-up.
    QFile::remove(out);
    // The file is moved behind the manager's back, so the entry still counts as found and the
    // error comes from the run itself.
    QVERIFY(QFile::rename(path(QStringLiteral("found.php")), path(QStringLiteral("found.moved"))));
    action("AXExecute")->trigger();
    // Moved back before the checks, so that a failing check does not leave the later cases without
    // their script.
    QFile::rename(path(QStringLiteral("found.moved")), path(QStringLiteral("found.php")));
    QStringList shown = errorContents();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith(QStringLiteral("Cannot open file \"") + path(QStringLiteral("found.php"))),
             qPrintable(shown[0]));
    QVERIFY(!QFile::exists(out));
    QVERIFY(large->isEnabled());

    // Mails of a folder without a status pane.
    outlook::Folder *drafts = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderDrafts);
    // A mail in the Maildir layout: a file in "cur" whose name ends in ":2,S", the flag for a mail
    // already seen. The folder is refreshed afterwards so that it picks up the new file.
    writeFile(drafts->dirPath() + QStringLiteral("/cur/draft1:2,S"),
              "From: me@example.org\r\nSubject: A draft\r\n\r\nText\r\n");
    drafts->items()->refresh();
    // Remembered so that the folder can be restored at the end of the case.
    outlook::Folder *inbox = m_window->explorer()->currentFolder();
    m_window->explorer()->setCurrentFolder(drafts);
    m_window->itemList()->selectionModel()->select(
        m_window->sortModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(m_window->explorer()->selection()->count(), 1);
    select(QStringLiteral("found.php"));
    action("AXExecute")->trigger();
    shown = errorContents();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith(QStringLiteral("The status pane is not shown for this folder")),
             qPrintable(shown[0]));
    QVERIFY(!QFile::exists(out));
    QVERIFY(large->isEnabled());
    m_window->explorer()->setCurrentFolder(inbox);
    QItemSelectionModel *sel = m_window->itemList()->selectionModel();
    // Changing folders replaced the selection, so the two mails chosen in initTestCase are
    // selected again for the cases that follow.
    for (int row : {0, 1})
        sel->select(m_window->sortModel()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(m_window->explorer()->selection()->count(), 2);
}

// Another process holds the script database: Enable Script and Remove Script end with the
// database's message, and the entry stays as it was.
void TestScriptManager::lockedCatalogueFailsTheCommandAndKeepsTheEntry() {
    QVERIFY(givenEventScriptDisabled());
    QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
    lock.setDatabaseName(path(QStringLiteral("app/PHPData.abs")));
    QVERIFY(lock.open());
    QSqlQuery hold(lock);
    // An exclusive transaction takes SQLite's lock at once and not with the first write. Held by a
    // second connection, it makes the manager's writes fail just as another process would.
    QVERIFY2(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(hold.lastError().text()));
    select(QStringLiteral("event.php"));
    QObject *r = record(node(QStringLiteral("event.php")));
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Enable Script"));
    m_dialogs.taskDialogFields.clear();
    action("AXExecute")->trigger();
    QCOMPARE(m_dialogs.taskDialogFields.size(), 1);
    QCOMPARE(m_dialogs.taskDialogFields[0].value(0), QStringLiteral("Quillmere Error"));
    QVERIFY2(m_dialogs.taskDialogFields[0].value(3).contains(QStringLiteral("locked")),
             qPrintable(m_dialogs.taskDialogFields[0].value(3)));
    // The object must not run ahead of the database: after the failed write it is still inactive,
    // and the command still offers to enable it.
    QVERIFY(!r->property("Active").toBool());
    QCOMPARE(action("AXExecute")->text(), QStringLiteral("Enable Script"));

    m_dialogs.taskDialogFields.clear();
    m_dialogs.answers = {ui::tdbYes};
    action("AXRemoveScript")->trigger();
    // The first dialog is the question whether to remove the script, answered Yes; the second is
    // the error.
    QCOMPARE(m_dialogs.taskDialogFields.size(), 2);
    QCOMPARE(m_dialogs.taskDialogFields[1].value(0), QStringLiteral("Quillmere Error"));
    QVERIFY(node(QStringLiteral("event.php")));

    // A new script whose row cannot be written leaves no file behind, and puts back the one
    // it was allowed to replace. The save dialog opens in the script database's folder.
    select(QStringLiteral("User Selected Mail Scripts"));
    writeFile(path(QStringLiteral("kept.php")), "<?php echo 'kept';");
    // refused.php does not exist beforehand and must not exist afterwards. kept.php exists and
    // must come back with its old text. Both are tried under the same lock.
    for (const QString name : {"refused.php", "kept.php"}) {
        m_dialogs.messages.clear();
        m_files.requests.clear();
        m_files.answers = {path(name)};
        const int pages = m_pages->count();
        action("AXNewPHPScript")->trigger();
        QCOMPARE(m_files.requests.value(0).InitialDir, path(QStringLiteral("app")));
        // This failure arrives as a plain message and not as a task dialog, so it is looked for in
        // the other record.
        QCOMPARE(m_dialogs.messages.size(), 1);
        QVERIFY2(m_dialogs.messages[0].contains(QStringLiteral("locked")), qPrintable(m_dialogs.messages[0]));
        QVERIFY(!node(name));
        QCOMPARE(m_pages->count(), pages);
    }
    QVERIFY(!QFile::exists(path(QStringLiteral("refused.php"))));
    QCOMPARE(readFile(path(QStringLiteral("kept.php"))), QStringLiteral("<?php echo 'kept';"));
    // The lock is released first, then the query and the connection handle are dropped, and the
    // connection is removed last, when nothing refers to it any more.
    hold.exec(QStringLiteral("ROLLBACK"));
    hold = QSqlQuery();
    lock = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    m_dialogs.taskDialogFields.clear();
}

// "PHP .ini File" opens what "PHP INI" opens, and fails the same way.
void TestScriptManager::iniButtonSaysThatNoIniIsChosen() {
    // Emptied so that the single dialog counted below is the one from this button.
    m_dialogs.taskDialogFields.clear();
    m_engine->findChild<QAction *>(QStringLiteral("dxBarLargeButton5"))->trigger();
    QCOMPARE(m_dialogs.taskDialogFields.size(), 1);
    QCOMPARE(
        m_dialogs.taskDialogFields[0].value(3),
        QStringLiteral(
            "No php.ini is chosen: choose one as \"PHP INI Path\" in Quillmere > PHP Server Properties"));
    m_dialogs.taskDialogFields.clear();
}

void TestScriptManager::executeWithNoMailSelectedDoesNothing() {
    QVERIFY(givenFoundScript());
    m_window->itemList()->selectionModel()->clearSelection();
    QCOMPARE(m_window->explorer()->selection()->count(), 0);
    select(QStringLiteral("found.php"));
    QVERIFY(!action("AXExecute")->isEnabled());
    QFile::remove(path(QStringLiteral("out")));
    const int dialogs = m_dialogs.taskDialogFields.size();
    // A disabled action ignores trigger(), so it is switched on by force. The command itself then
    // has to cope with an empty selection: no output file, no dialog, and the large button still
    // usable.
    action("AXExecute")->setEnabled(true);
    action("AXExecute")->trigger();
    QVERIFY(!QFile::exists(path(QStringLiteral("out"))));
    QCOMPARE(m_dialogs.taskDialogFields.size(), dialogs);
    QVERIFY(m_engine->findChild<QToolButton *>(QStringLiteral("dxBarLargeButton2"))->isEnabled());
}

void TestScriptManager::scriptToolbarAndCentredVariablesWindow() {
    QVERIFY(givenFoundScript());
    auto *bar = m_engine->findChild<QToolBar *>(QStringLiteral("RzToolbar1"));
    QVERIFY(bar);
    QStringList items;
    // Each button is noted as its text and tooltip, and a separator as a bar, so one comparison
    // covers order, captions and tooltips.
    for (QAction *a : bar->actions())
        items << (a->isSeparator() ? QStringLiteral("|") : a->text() + QLatin1Char('/') + a->toolTip());
    QCOMPARE(items,
             (QStringList{"Open Script/Open Script", "Remove Script/Delete", "Import Script/Import PHP",
                          "Open Script/Load PHP Script", "|", "Script Properties/Script Properties"}));
    // The second Open Script follows the first.
    select(QStringLiteral("found.php"));
    QCOMPARE(bar->actions().value(3)->isEnabled(), action("AXOpen")->isEnabled());

    m_engine->findChild<QAction *>(QStringLiteral("dxBarLargeButton4"))->trigger();
    QWidget *variables = nullptr;
    // Visibility is part of the search, so a form that exists but is hidden does not count as
    // opened by the button.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("VariablesForm") && w->isVisible())
            variables = w;
    QVERIFY(variables);
    const QPoint centre = variables->screen()->availableGeometry().center();
    // Centres are rounded to whole pixels, so a difference of two pixels, both directions added
    // together, is accepted.
    QVERIFY2(
        (variables->frameGeometry().center() - centre).manhattanLength() <= 2,
        qPrintable(QStringLiteral("%1,%2").arg(variables->frameGeometry().center().x()).arg(centre.x())));

    // At the specified sizes every command of the toolbars is shown, with its picture.
    QCOMPARE(m_engine->size(), QSize(1094, 894));
    QCOMPARE(variables->size(), QSize(457, 452));
    QList<QToolBar *> bars = m_engine->findChildren<QToolBar *>();
    bars << variables->findChild<QToolBar *>(QStringLiteral("Navigator"));
    // The manager has three toolbars, and the navigator is the fourth. The count keeps the loop
    // below from passing over a toolbar that was not found.
    QCOMPARE(bars.size(), 4);
    for (QToolBar *toolbar : bars) {
        // Positions and visibility are settled only once the window is exposed, so they are not
        // read before that.
        QVERIFY(QTest::qWaitForWindowExposed(toolbar->window()));
        // Qt gives this name to the button that appears when a toolbar is too narrow for its
        // actions. When it is visible, some command is hidden behind it.
        auto *more = toolbar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY2(!more || !more->isVisible(), qPrintable(toolbar->objectName()));
        for (QAction *a : toolbar->actions()) {
            if (a->isSeparator())
                continue;
            QWidget *shown = toolbar->widgetForAction(a);
            QVERIFY2(shown && shown->isVisible() && toolbar->rect().contains(shown->geometry()),
                     qPrintable(toolbar->objectName() + ": " + a->text()));
            // For an ordinary tool button the picture is read from the button; for any other
            // widget it is read from the action.
            auto *button = qobject_cast<QToolButton *>(shown); // Execute Script is a button of its own
            QVERIFY2(!(button ? button->icon() : a->icon()).isNull(),
                     qPrintable(toolbar->objectName() + ": " + a->text()));
        }
    }
    variables->hide();

    // The splash page: the logo centred on its panel.
    QWidget *splash = m_engine->findChild<QWidget *>(QStringLiteral("Splash"));
    auto *logo = splash->findChild<QLabel *>(QStringLiteral("AdvOfficeImage1"));
    QVERIFY(logo && !logo->pixmap().isNull());
    // The odd width exercises the rounding: a logo 200 pixels wide would stand at (601 - 200) / 2
    // = 200, with the half pixel dropped. The changed size also shows that the logo is moved along
    // with its panel.
    splash->resize(601, 400);
    QCOMPARE(logo->pos(), QPoint((601 - logo->width()) / 2, (400 - logo->height()) / 2));
}

// Supplies main() with a QApplication and runs the slots. The class is declared in a source file
// and uses Q_OBJECT, so its generated moc code has to be included here, after the class.
QTEST_MAIN(TestScriptManager)
#include "test_script_manager.moc"
