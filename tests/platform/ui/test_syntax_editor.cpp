// The syntax editor on the offscreen platform: find and replace, the word at the caret,
// printing to a PDF file, a recorded macro played again, and the keyboard command of a
// completion list.
#include "SyntaxEditor.h"

#include <Qsci/qsciprinter.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class SyntaxEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_syntax_editor";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void SetUp() override {
        editor.resize(400, 300);
        editor.show();
        editor.SetText(QStringLiteral("alpha beta\nAlpha alphabet\nalpha"));
        editor.setCursorPosition(0, 0);
    }
    QString selected() const { return editor.selectedText(); }

    static inline QApplication *app = nullptr;
    ui::SyntaxEditor editor;
};

TEST_F(SyntaxEditorTest, FindWrapsAndHonoursItsOptions) {
    ui::SearchOptions whole;
    whole.wholeWord = true;
    whole.caseSensitive = true;
    ASSERT_TRUE(editor.Find(QStringLiteral("alpha"), whole));
    int line, index;
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    ASSERT_TRUE(editor.FindNext()); // "Alpha" and "alphabet" are skipped
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    ASSERT_TRUE(editor.FindNext()); // wraps to the start
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_FALSE(editor.Find(QStringLiteral("gamma")));
    EXPECT_EQ(ui::SyntaxEditor::NotFoundText(QStringLiteral("gamma")), "Search string 'gamma' not found.");
    EXPECT_EQ(ui::SyntaxEditor::ConfirmReplaceText(QStringLiteral("x")), "Replace this occurence of 'x'?");

    // The word at the caret, next and prior.
    editor.setCursorPosition(0, 2);
    ASSERT_TRUE(editor.FindCurrentWord(false));
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    ASSERT_TRUE(editor.FindCurrentWord(true));
    editor.getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
}

TEST_F(SyntaxEditorTest, ReplaceAsksBeforeEachMatchAndUndoesAsOne) {
    QList<ui::SyntaxEditor::ReplaceAnswer> answers{ui::SyntaxEditor::raNo, ui::SyntaxEditor::raYes,
                                                   ui::SyntaxEditor::raAll};
    int asked = 0;
    const int n = editor.Replace(QStringLiteral("alpha"), QStringLiteral("alpha alpha"), {}, true,
                                 [&](const QString &) { return answers[asked++]; });
    EXPECT_EQ(asked, 3); // "All" stops the questions
    EXPECT_EQ(n, 3);     // the replacements are not searched again
    EXPECT_EQ(editor.text(), "alpha beta\nalpha alpha alpha alphabet\nalpha alpha");
    editor.undo();
    EXPECT_EQ(editor.text(), "alpha beta\nAlpha alphabet\nalpha");

    editor.setCursorPosition(0, 0);
    EXPECT_EQ(editor.Replace(QStringLiteral("beta"), QStringLiteral("B"), {}, false), 1);
    EXPECT_EQ(editor.LineText(0), "alpha B");
    editor.setCursorPosition(0, 0);
    EXPECT_EQ(editor.Replace(QStringLiteral("alpha"), QStringLiteral("x"), {}, true,
                             [](const QString &) { return ui::SyntaxEditor::raCancel; }),
              0);
}

TEST_F(SyntaxEditorTest, PrintsTheTextToAPdfFile) {
    QTemporaryDir dir;
    QsciPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(editor.Print(printer));
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("out.pdf"))).size(), 0);
}

TEST_F(SyntaxEditorTest, RecordedMacroPlaysAgainAtTheCaret) {
    EXPECT_FALSE(editor.HasMacro());
    editor.setFocus();
    editor.setCursorPosition(0, 0);
    editor.StartMacroRecording();
    QTest::keyClicks(&editor, QStringLiteral("# "));
    editor.StopMacroRecording();
    EXPECT_TRUE(editor.HasMacro());
    editor.setCursorPosition(2, 0);
    editor.PlayMacro();
    EXPECT_EQ(editor.LineText(0), "# alpha beta");
    EXPECT_EQ(editor.LineText(2), "# alpha");
}

TEST_F(SyntaxEditorTest, KeyboardCommandOpensTheList) {
    ui::CompletionList list(&editor);
    list.InsertList = {QStringLiteral("one"), QStringLiteral("two")};
    list.ItemList = list.InsertList;
    ui::CompletionList silent(&editor);
    silent.ShortCut = QKeySequence();
    int rebuilt = 0;
    silent.OnGetAutoCompleteList = [&](ui::CompletionList *, const QPoint &, QStringList &, QStringList &) {
        ++rebuilt;
    };
    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(editor.isListActive());
    EXPECT_EQ(list.Shown(), list.InsertList);
    EXPECT_EQ(rebuilt, 0);
}

} // namespace
