// The default file-dialog presenter: the chooser components as Qt's file dialogs show them,
// answered and cancelled.
#include "ui/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// One QApplication serves the whole suite, while each test gets its own temporary folder holding
// an empty php.ini.
class FileDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv, so both must live as long as it does.
        static int argc = 1;
        static char name[] = "test_file_dialogs";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app; }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.filePath(QStringLiteral("php.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Runs `user` on the file dialog that `show` opens.
    static void withDialog(const std::function<void()> &show,
                           const std::function<void(QFileDialog &)> &user) {
        // The timer is set before show() because Execute() blocks until the dialog closes; the
        // dialog's own event loop then fires it. `user` must accept or reject, or show() does not
        // return.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                seen = true;
                user(*d);
            }
        });
        show();
        // Fails when no file dialog was the active modal widget as the timer fired, so the checks
        // inside `user` cannot be skipped silently.
        EXPECT_TRUE(seen);
    }

    static inline QApplication *app = nullptr;
    QTemporaryDir dir;
};

TEST_F(FileDialogs, OpenDialogShowsItsOptionsAndTakesTheChosenFile) {
    ui::OpenDialog open;
    open.Title = QStringLiteral("Select PHP.ini Direct File Path");
    open.FileName = QStringLiteral("PHP.ini");
    open.InitialDir = dir.path();
    // The mask form goes in, and the dialog is expected to hold the bare suffix "ini".
    open.DefaultExt = QStringLiteral("*.ini");
    open.Options = ui::ofHideReadOnly | ui::ofFileMustExist | ui::ofEnableSizing;
    bool chosen = false;
    withDialog([&] { chosen = open.Execute(); },
               [&](QFileDialog &d) {
                   EXPECT_EQ(d.windowTitle(), open.Title);
                   EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
                   EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
                   EXPECT_EQ(d.defaultSuffix(), "ini");
                   // Canonical paths are compared because the temporary folder may be reached
                   // through a symbolic link.
                   EXPECT_EQ(QDir(d.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
                   d.selectFile(dir.filePath(QStringLiteral("php.ini")));
                   // accept() is protected in QFileDialog but public in QDialog; the virtual call
                   // still lands in QFileDialog's override.
                   static_cast<QDialog &>(d).accept(); // QFileDialog checks the choice
               });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(QFileInfo(open.FileName).canonicalFilePath(),
              QFileInfo(dir.filePath(QStringLiteral("php.ini"))).canonicalFilePath());

    // A cancel keeps the file chosen before; without must-exist any file can be chosen.
    const QString before = open.FileName;
    open.Options = ui::ofNone;
    // Captions and masks alternate between bars, and semicolons inside a mask become blanks:
    // "Scripts|*.php;*.inc" turns into "Scripts (*.php *.inc)".
    open.Filter = QStringLiteral("PHP File|*.php|Scripts|*.php;*.inc");
    withDialog([&] { chosen = open.Execute(); },
               [&](QFileDialog &d) {
                   EXPECT_EQ(d.fileMode(), QFileDialog::AnyFile);
                   EXPECT_EQ(d.nameFilters(), (QStringList{"PHP File (*.php)", "Scripts (*.php *.inc)"}));
                   d.reject();
               });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(open.FileName, before);
}

TEST_F(FileDialogs, FolderDialogTakesTheChosenFolderAndKeepsItOnCancel) {
    ui::SelectFolderDialog folder;
    folder.Title = QStringLiteral("Locate PHP DLL Folder");
    bool chosen = false;
    withDialog([&] { chosen = folder.Execute(); },
               [&](QFileDialog &d) {
                   EXPECT_EQ(d.windowTitle(), folder.Title);
                   EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
                   d.setDirectory(dir.path());
                   d.selectFile(dir.path());
                   static_cast<QDialog &>(d).accept(); // QFileDialog checks the choice
               });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(QDir(folder.SelectedPathName).canonicalPath(), QDir(dir.path()).canonicalPath());
    // `chosen` is still true from the first run, so the cancelled Execute() has to return false to
    // pass.
    withDialog([&] { chosen = folder.Execute(); }, [](QFileDialog &d) { d.reject(); });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(QDir(folder.SelectedPathName).canonicalPath(), QDir(dir.path()).canonicalPath());
}

} // namespace
