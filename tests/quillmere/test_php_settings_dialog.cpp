// The PHP settings dialog over the add-in module with the real PHP runtime: choices stored
// in the registry at once, restarts of the engine with them, and a failed restart.
#include "ModuleFixture.h"
#include "PHPEngine.h"
#include "PhpModule.h"
#include "PhpSettingsDialog.h"
#include "QueuedFileChooser.h"
#include "QuillmereModule.h"
#include "RecordingPresenter.h"
#include "registry/Registry.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillmere;

using namespace registry;

namespace {

// A value under HKEY_CURRENT_USER\Software\Quillmere as a REG_SZ string; "<missing>" or
// "<type N>" otherwise.
QString stored(const QString &name) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return QStringLiteral("<missing>");
    QString value;
    DWORD type = 0;
    const LONG rc = RegQueryString(key, name, &value, &type);
    // The key is closed before the result is looked at, so neither return path leaves it open.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return QStringLiteral("<missing>");
    return type == REG_SZ ? value : QStringLiteral("<type %1>").arg(type);
}

// A null QString deletes the value, while an empty but non-null one is stored as an empty string.
// The result of the delete is not checked, so removing an absent value is fine.
void store(const QString &name, const QString &value) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    if (value.isNull())
        RegDeleteValue(key, name);
    else
        RegSetString(key, name, value);
    RegCloseKey(key);
}

// Runs a piece of PHP, without opening tag, and returns what it printed. The tests use it to see
// which php.ini the running engine has really read.
QByteArray run(const QByteArray &code) {
    TZbPHP php;
    QByteArray out;
    php.ExecuteCode(code, out);
    return out;
}

// The add-in module, made once per suite with the registry values given.
class ServerPropsBase : public ::testing::Test {
protected:
    static void startModule(const QString &dllFolder) {
        static int argc = 1;
        static char name[] = "test_php_settings_dialog";
        static char *argv[] = {name, nullptr};
        // Two suites in this program call startModule, and Qt allows one application object at a
        // time, so the second suite uses the one made by the first.
        if (!qApp)
            new QApplication(argc, argv);
        // Both presenters are in place before the module exists, so whatever it shows while
        // starting is recorded too.
        ui::setDialogPresenter(&messages());
        ui::setFileDialogPresenter(&chooser());
        tmp = new QTemporaryDir;
        // The registry has to be filled before the module starts, because the start takes the
        // runtime folder from it: with an empty folder stored, the engine stays inactive.
        store(QStringLiteral("UserDLLFolder"), dllFolder);
        store(QStringLiteral("UserPHPini"), QString());
        mailApp = new outlook::Application(tmp->filePath(QStringLiteral("store")));
        host = new Host(mailApp);
        module = new TAddInModule;
        module->fireCreate();
        module->connectHost(mailApp, host);
    }
    // Undoes startModule in reverse: the module goes before the host, and the host before the mail
    // application it was given.
    static void stopModule() {
        module->disconnectHost();
        delete module; // stops the engine and unloads the runtime
        delete host;
        delete mailApp;
        delete tmp;
        ui::setDialogPresenter(nullptr);
        ui::setFileDialogPresenter(nullptr);
    }
    void SetUp() override {
        messages().clear();
        // Overwrites the contents only; the presenter address registered in startModule still
        // points to this object.
        chooser() = QueuedFileChooser{};
    }

    static TPHPEngine *engine() { return module->PHPModule->PHPEngine1; }
    // A php.ini in the suite's folder.
    static QString iniFile(const QString &name, const QByteArray &text) {
        // The file is closed when f goes out of scope at the return, so the text is complete
        // before an engine reads it.
        const QString path = tmp->filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    static RecordingPresenter &messages() {
        static RecordingPresenter m;
        return m;
    }
    static QueuedFileChooser &chooser() {
        static QueuedFileChooser c;
        return c;
    }

    // Plain pointers, because stopModule has to destroy these in a set order at the end of the
    // suite, not at program exit.
    static inline QTemporaryDir *tmp = nullptr;
    static inline outlook::Application *mailApp = nullptr;
    static inline Host *host = nullptr;
    static inline TAddInModule *module = nullptr;
};

// The engine starts once from /usr/lib and is kept between tests. Each test begins with an active
// engine and no stored paths.
class ServerProps : public ServerPropsBase {
protected:
    static void SetUpTestSuite() { startModule(QStringLiteral("/usr/lib")); }
    static void TearDownTestSuite() { stopModule(); }
    void SetUp() override {
        ServerPropsBase::SetUp();
        // Removes the folder that startModule stored. The runtime is loaded by then, so the engine
        // keeps working without it.
        store(QStringLiteral("UserDLLFolder"), QString());
        store(QStringLiteral("UserPHPini"), QString());
        if (!engine()->IsActive()) {
            // The path is cleared so that an engine started again here does not pick up the ini
            // file of an earlier test. An engine that is still active is left as it is.
            engine()->IniPath.clear();
            engine()->Activate();
        }
        ASSERT_TRUE(engine()->IsActive()) << host->errors.join('\n').toStdString();
    }
};

TEST_F(ServerProps, OpensWithTheStoredPathsAndRestartDisabled) {
    {
        TServerProps dialog;
        EXPECT_EQ(dialog.windowTitle(), "Quillmere (Server Options)");
        EXPECT_EQ(dialog.Pager->tabText(0), "PHP Engine Properties");
        EXPECT_EQ(dialog.cxDLLFolder->text(), "");
        EXPECT_EQ(dialog.cxINIPath->text(), "");
        EXPECT_TRUE(dialog.cxDLLFolder->isReadOnly());
        EXPECT_FALSE(dialog.RestartServerButton->isEnabled());
    }
    // The dialog reads the registry when it is constructed. The first one is gone by now, and the
    // second must show the new values.
    store(QStringLiteral("UserDLLFolder"), QStringLiteral("/opt/php"));
    store(QStringLiteral("UserPHPini"), QStringLiteral("/etc/php/php.ini"));
    TServerProps dialog;
    EXPECT_EQ(dialog.cxDLLFolder->text(), "/opt/php");
    EXPECT_EQ(dialog.cxINIPath->text(), "/etc/php/php.ini");
    EXPECT_FALSE(dialog.RestartServerButton->isEnabled());
}

TEST_F(ServerProps, EachChoiceIsStoredAtOnceAndCancelKeepsIt) {
    const QString ini = iniFile(QStringLiteral("chosen.ini"), "");
    // Both kinds of chooser draw on this one queue in the order of the clicks: folder and ini file
    // cancelled, then folder and ini file chosen.
    chooser().answers = {"", "", "/usr/lib", ini};
    auto dialog = std::make_unique<TServerProps>();
    dialog->show();
    // Cancelled choosers change nothing.
    dialog->cxDLLFolderButton->click();
    dialog->cxINIPathButton->click();
    EXPECT_EQ(stored("UserDLLFolder"), "<missing>");
    EXPECT_EQ(stored("UserPHPini"), "<missing>");
    EXPECT_EQ(dialog->cxDLLFolder->text(), "");
    EXPECT_FALSE(dialog->RestartServerButton->isEnabled());

    dialog->cxDLLFolderButton->click();
    // Checked while the dialog is still open: the choice is written at once and does not wait for
    // a button that confirms it.
    EXPECT_EQ(stored("UserDLLFolder"), "/usr/lib");
    EXPECT_EQ(dialog->cxDLLFolder->text(), "/usr/lib");
    EXPECT_TRUE(dialog->RestartServerButton->isEnabled());
    dialog->cxINIPathButton->click();
    EXPECT_EQ(stored("UserPHPini"), ini);
    EXPECT_EQ(dialog->cxINIPath->text(), ini);

    EXPECT_EQ(chooser().titles, (QStringList{"Locate PHP DLL Folder", "Select PHP.ini Direct File Path",
                                             "Locate PHP DLL Folder", "Select PHP.ini Direct File Path"}));
    // titles lists folder and file choosers alike, but requests holds file choosers only, so its
    // first entry belongs to the ini file although a folder was asked for before it.
    const ui::OpenFileRequest &r = chooser().requests.first();
    EXPECT_EQ(r.FileName, "php.ini");
    EXPECT_EQ(r.Filter, "");
    EXPECT_TRUE(r.Options & ui::ofFileMustExist);

    dialog->CancelButton->click();
    EXPECT_FALSE(dialog->isVisible());
    // Neither Cancel nor the destruction of the dialog may take back what was stored.
    dialog.reset();
    EXPECT_EQ(stored("UserDLLFolder"), "/usr/lib");
    EXPECT_EQ(stored("UserPHPini"), ini);
    EXPECT_TRUE(messages().shown.isEmpty()) << messages().shown.join('\n').toStdString();
}

TEST_F(ServerProps, RestartStartsTheEngineWithTheChosenIniFile) {
    // The engine is shared by the suite, so this counts on no earlier test having restarted it
    // with an ini file that sets user_agent.
    EXPECT_EQ(run("echo ini_get('user_agent');"), "");
    const QString ini = iniFile(QStringLiteral("agent.ini"), "user_agent=\"quillmere-restart\"\n");
    chooser().answers = {"/usr/lib", ini};
    TServerProps dialog;
    dialog.cxDLLFolderButton->click();
    dialog.cxINIPathButton->click();
    dialog.RestartServerButton->click();
    EXPECT_TRUE(messages().shown.isEmpty()) << messages().shown.join('\n').toStdString();
    ASSERT_TRUE(engine()->IsActive());
    EXPECT_EQ(engine()->IniPath, ini);
    EXPECT_EQ(engine()->DLLFolder, "/usr/lib");
    // A successful restart uses up the pending change, and the button stays disabled until the
    // next choice.
    EXPECT_FALSE(dialog.RestartServerButton->isEnabled());
    EXPECT_EQ(run("echo ini_get('user_agent');"), "quillmere-restart");

    // A second choice enables the restart again; the values come from the registry.
    const QString other = iniFile(QStringLiteral("other.ini"), "user_agent=\"second\"\n");
    chooser().answers = {other};
    dialog.cxINIPathButton->click();
    EXPECT_TRUE(dialog.RestartServerButton->isEnabled());
    // The registry is changed behind the open dialog, which still has other.ini as its choice. The
    // result "third" shows that Restart reads the registry and not the edit.
    store(QStringLiteral("UserPHPini"), iniFile(QStringLiteral("third.ini"), "user_agent=\"third\"\n"));
    dialog.RestartServerButton->click();
    EXPECT_EQ(run("echo ini_get('user_agent');"), "third");
    // Null here means that no wait cursor is left behind.
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(ServerProps, RestartOfAnInactiveEngineOnlyActivatesIt) {
    const QString ini = iniFile(QStringLiteral("inactive.ini"), "user_agent=\"from-inactive\"\n");
    // Stops the engine first, so that Restart has nothing to shut down and only has to start it.
    engine()->ShutdownAndWait();
    ASSERT_FALSE(engine()->IsActive());
    chooser().answers = {ini};
    TServerProps dialog;
    dialog.cxINIPathButton->click();
    dialog.RestartServerButton->click();
    EXPECT_TRUE(messages().shown.isEmpty()) << messages().shown.join('\n').toStdString();
    ASSERT_TRUE(engine()->IsActive());
    EXPECT_EQ(engine()->DLLFolder, ""); // no folder stored: the loader's search path
    EXPECT_EQ(run("echo ini_get('user_agent');"), "from-inactive");
}

TEST_F(ServerProps, MenuItemShowsTheDialogModally) {
    addin::CommandBarPopup *menu = nullptr;
    for (int i = 0; i < module->ExplorerMainMenu->Controls()->Count(); ++i)
        if (module->ExplorerMainMenu->Controls()->Item(i)->Caption() == "Quillmere")
            menu = static_cast<addin::CommandBarPopup *>(module->ExplorerMainMenu->Controls()->Item(i));
    ASSERT_TRUE(menu);
    addin::CommandBarControl *item = menu->Controls()->Item(0);
    ASSERT_EQ(item->Caption(), "PHP Server Properties");
    QString title;
    // Starts as true so that the later check fails if the callback does not find the dialog.
    bool owned = true;
    // The click below returns only when the modal dialog has closed, so the dialog has to be
    // inspected and cancelled from inside its own event loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TServerProps *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        owned = dialog->parent() != nullptr;
        dialog->CancelButton->click();
    });
    static_cast<addin::CommandBarButton *>(item)->click();
    EXPECT_EQ(title, "Quillmere (Server Options)");
    EXPECT_FALSE(owned);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TServerProps *>(w)); // freed when it closed
}

// The module starts with a runtime folder that holds no runtime.
class ServerPropsNoRuntime : public ServerPropsBase {
protected:
    static void SetUpTestSuite() {
        // The folder is made before the module starts with it and is deleted only after the module
        // has stopped.
        empty = new QTemporaryDir;
        startModule(empty->path());
    }
    static void TearDownTestSuite() {
        stopModule();
        delete empty;
    }
    static inline QTemporaryDir *empty = nullptr;
};

TEST_F(ServerPropsNoRuntime, FoldersWithoutTheRuntimeAreRefusedWhenChosenAndOnRestart) {
    ASSERT_FALSE(engine()->IsActive());
    // This folder is not created, so the refusal also covers a path that does not exist.
    const QString wrong = tmp->filePath(QStringLiteral("wrong"));
    chooser().answers = {wrong, "/usr/lib"};
    TServerProps dialog;
    dialog.cxDLLFolderButton->click();
    const QString refused = "The folder " + wrong + " holds no PHP runtime: " + wrong +
                            "/libphp8.2.so is missing. Choose the folder that holds libphp8.2.so.";
    EXPECT_EQ(messages().shown, QStringList{refused});
    // A refused choice changes neither the registry nor the edit: both keep the folder of the
    // start.
    EXPECT_EQ(stored("UserDLLFolder"), empty->path());
    EXPECT_EQ(dialog.cxDLLFolder->text(), empty->path());
    // The folder stored at start-up is checked again on Restart.
    dialog.RestartServerButton->setEnabled(true);
    dialog.RestartServerButton->click();
    EXPECT_EQ(messages().shown.size(), 2);
    EXPECT_TRUE(
        messages().shown.value(1).startsWith("The folder " + empty->path() + " holds no PHP runtime"));
    EXPECT_FALSE(engine()->IsActive());
    // The button stays enabled after a failed restart, so the user can correct the folder and try
    // again.
    EXPECT_TRUE(dialog.RestartServerButton->isEnabled());
    EXPECT_FALSE(QApplication::overrideCursor());
    // Choosing again and retrying starts the engine from the new folder.
    dialog.cxDLLFolderButton->click();
    dialog.RestartServerButton->click();
    // Still the two refusals from before: the good folder and the restart added no message.
    EXPECT_EQ(messages().shown.size(), 2) << messages().shown.join('\n').toStdString();
    ASSERT_TRUE(engine()->IsActive());
    EXPECT_FALSE(dialog.RestartServerButton->isEnabled());
    EXPECT_EQ(run("echo 6 * 7;"), "42");

    // Another runtime while one is loaded: stored, and said to take effect at the next start.
    const QString other = tmp->filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    // The copy keeps the file name, since the check of a folder looks for libphp8.2.so in it.
    ASSERT_TRUE(QFile::copy("/usr/lib/libphp8.2.so", other + "/libphp8.2.so"));
    chooser().answers = {other};
    dialog.cxDLLFolderButton->click();
    const QString note = "The PHP runtime /usr/lib/libphp8.2.so stays loaded: the runtime of " + other +
                         " takes effect when the add-in starts next.";
    EXPECT_EQ(messages().shown.value(2), note);
    EXPECT_EQ(stored("UserDLLFolder"), other);
    dialog.RestartServerButton->click();
    // Entries 0 and 1 are the refusals and 2 is the first note, so mid(3) holds just what this
    // restart added: the same note once more.
    EXPECT_EQ(messages().shown.mid(3), QStringList{note});
    ASSERT_TRUE(engine()->IsActive());
    EXPECT_EQ(run("echo 6 * 7;"), "42");
}

} // namespace
