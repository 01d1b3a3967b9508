// The missing-file dialog on its own: the answer in Choice after each way of closing it, and
// the replacement file taken from the file chooser.
#include "MissingFileDialog.h"
#include "QueuedFileChooser.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// All tests share one application and one queued file chooser. Each dialog is created by the test
// itself, so no Choice is carried over from one dialog to another.
class Missing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_missing_file_dialog";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        ui::setFileDialogPresenter(&chooser);
    }
    static void TearDownTestSuite() {
        ui::setFileDialogPresenter(nullptr);
        delete app;
    }
    // Assigns a fresh value to the same object: old answers and requests vanish, while the address
    // registered in SetUpTestSuite stays valid.
    void SetUp() override { chooser = QueuedFileChooser{}; }

    // Runs the caller's sequence; `user` acts on the shown dialog. Returns Choice.
    int ask(TMissing &dialog, const std::function<void(TMissing &)> &user) {
        dialog.MissingFile = QStringLiteral("/scripts/gone.php");
        // Prepare comes after MissingFile is set because it puts that path into the edit; it also
        // sets Choice to 2, the result when the dialog is merely closed.
        dialog.Prepare();
        bool shown = false;
        // The timer can fire only once exec() runs its event loop, so the user's actions meet a
        // dialog that is already modal. They have to close it, or exec() does not return.
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget() == &dialog;
            user(dialog);
        });
        dialog.exec();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.Choice;
    }

    static inline QApplication *app = nullptr;
    static inline QueuedFileChooser chooser;
};

TEST_F(Missing, ShowsTheMissingFileAndWaitsForAReplacement) {
    TMissing dialog;
    dialog.MissingFile = QStringLiteral("/scripts/gone.php");
    // Starts from a value other than 2, to show that Prepare sets it.
    dialog.Choice = 0;
    dialog.Prepare();
    EXPECT_EQ(dialog.Choice, 2);
    EXPECT_EQ(dialog.windowTitle(), "Locate Missing File");
    EXPECT_EQ(dialog.MissingFileEdit->text(), "/scripts/gone.php");
    EXPECT_TRUE(dialog.MissingFileEdit->isReadOnly());
    EXPECT_FALSE(dialog.ReplaceButton->isEnabled());
    // The dialog is not shown in this test, so isVisible() would be false for any child;
    // isHidden() tells whether the label itself was hidden.
    EXPECT_TRUE(dialog.ReplacementFileLabel->isHidden());
    EXPECT_EQ(dialog.ReplacementFileLabel->text(), "%%replaceFile%%");
}

TEST_F(Missing, ChoiceAfterEachWayOfClosing) {
    struct Case {
        const char *label;
        QStringList answers; // the file chooser's answers, "" cancels
        std::function<void(TMissing &)> user;
        int choice;
    };
    // Takes a pointer to a button member and returns a user action that first chooses a file and
    // then presses that button, so three cases can share it.
    const auto click = [](QPushButton *TMissing::*button) {
        return [button](TMissing &d) {
            d.SelectFileButton->click();
            (d.*button)->click();
        };
    };
    // The expected codes are 2 for closing or cancelling, even with a file chosen, 0 for delete
    // and 1 for replace.
    const Case cases[] = {
        {"close box", {}, [](TMissing &d) { d.close(); }, 2},
        {"cancel", {}, [](TMissing &d) { d.CancelButton->click(); }, 2},
        {"file chosen, then cancel", {"/scripts/new.php"}, click(&TMissing::CancelButton), 2},
        {"file chosen, then close box",
         {"/scripts/new.php"},
         [](TMissing &d) {
             d.SelectFileButton->click();
             d.close();
         },
         2},
        {"delete", {}, [](TMissing &d) { d.DeleteFileButton->click(); }, 0},
        {"file chosen, then delete", {"/scripts/new.php"}, click(&TMissing::DeleteFileButton), 0},
        {"file chosen, then replace", {"/scripts/new.php"}, click(&TMissing::ReplaceButton), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        chooser.answers = c.answers;
        // A new dialog for each case, so a file chosen in one does not enable Replace in the next.
        TMissing dialog;
        EXPECT_EQ(ask(dialog, c.user), c.choice);
    }
}

TEST_F(Missing, ReplaceNeedsAChosenFileAndTheLastChoiceWins) {
    TMissing dialog;
    // One answer for each of the four presses of SelectFileButton below: cancel, first, cancel,
    // second.
    chooser.answers = {"", "/scripts/first.php", "", "/scripts/second.php"};
    const int choice = ask(dialog, [](TMissing &d) {
        // Replace cannot be pressed before a file is chosen; a cancelled chooser changes nothing.
        d.ReplaceButton->click();
        d.SelectFileButton->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.ReplaceButton->isEnabled());
        EXPECT_TRUE(d.ReplacementFileLabel->isHidden());
        d.SelectFileButton->click();
        EXPECT_EQ(d.ReplacementFileLabel->text(), "/scripts/first.php");
        EXPECT_TRUE(d.ReplacementFileLabel->isVisible());
        EXPECT_TRUE(d.ReplaceButton->isEnabled());
        d.SelectFileButton->click();
        // The third press was cancelled, so the earlier choice has to survive it.
        EXPECT_EQ(d.ReplacementDialog->FileName, "/scripts/first.php");
        d.SelectFileButton->click();
        EXPECT_EQ(d.ReplacementFileLabel->text(), "/scripts/second.php");
        d.ReplaceButton->click();
    });
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(dialog.ReplacementDialog->FileName, "/scripts/second.php");
    // Cancelled choosers count too: four presses make four requests.
    ASSERT_EQ(chooser.requests.size(), 4);
    const ui::OpenFileRequest &r = chooser.requests[0];
    EXPECT_EQ(r.Title, "Locate Replacement File");
    EXPECT_EQ(ui::NameFilters(r.Filter), QStringList{"PHP File (*.php)"});
    // Without this option the chooser may return a file that does not exist.
    EXPECT_FALSE(r.Options & ui::ofFileMustExist);
    EXPECT_EQ(chooser.requests[3].FileName, "/scripts/first.php"); // the chooser starts at the last file
}

} // namespace
