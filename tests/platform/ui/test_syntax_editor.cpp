// The syntax editor on the offscreen platform: styling from the changed line on against a
// fresh analysis of the whole text, typed changes as the listeners hear of them, find and
// replace, the word at the caret, printing to a PDF file, a recorded macro played again, and
// the keyboard command of a completion list.
#include "ui/SyntaxEditor.h"

#include <Qsci/qsciprinter.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include <ostream>

// gtest finds this overload by the argument's type, so it stands in the global namespace, where
// QString is declared, and outside the unnamed one. Without it a failed comparison would print the
// string as a list of characters.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

ui::RegexLexer *testLexer(QObject *owner);
QList<int> analysis(ui::SyntaxEditor &e);

class SyntaxEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static rather than locals that end with this function.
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
    // Styled as far as a view would ask first, then to the end: as a fresh analysis of the
    // whole text.
    bool expectAsFresh(const char *what) {
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED),
                             editor.positionFromLineIndex(8, 0));
        ui::SyntaxEditor fresh;
        fresh.SetLexer(testLexer(&fresh));
        fresh.SetText(editor.text());
        const QList<int> have = analysis(editor), want = analysis(fresh);
        // An index below the text's length in bytes is a byte position; from there on it stands
        // for a line, as analysis puts the fold levels after the characters. value gives 0 beyond
        // the end, so lists of different length can be reported too.
        qsizetype at = 0;
        while (at < have.size() && at < want.size() && have[at] == want[at])
            ++at;
        EXPECT_EQ(have, want) << what << ", first difference at " << at << " (" << have.value(at) << " for "
                              << want.value(at) << ") of the analysis in:\n"
                              << editor.text().toStdString();
        return have == want;
    }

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

    // From the middle: on to the end, then round from the start back to the caret, as Find.
    editor.setCursorPosition(1, 0);
    // The new text contains the pattern twice, so the round must neither enter its own
    // replacements nor go past the caret where it began: exactly the four matches of the original
    // text count.
    EXPECT_EQ(editor.Replace(QStringLiteral("alpha"), QStringLiteral("alpha alpha"), {}, true), 4);
    EXPECT_EQ(editor.text(), "alpha alpha beta\nalpha alpha alpha alphabet\nalpha alpha");
    editor.undo();
    editor.setCursorPosition(2, 0);
    EXPECT_EQ(editor.Replace(QStringLiteral("beta"), QStringLiteral("B"), {}, false), 1);
    EXPECT_EQ(editor.LineText(0), "alpha B");
    ui::SearchOptions back;
    back.backward = true;
    editor.setCursorPosition(0, 0);
    EXPECT_EQ(editor.Replace(QStringLiteral("alpha"), QStringLiteral("a"), back, true), 4);
    EXPECT_EQ(editor.text(), "a B\na abet\na");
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
    // The lists are children of the editor but live on the stack. That works because they are
    // destroyed at the end of the test body, before the editor, which is a member of the fixture.
    ui::CompletionList list(&editor);
    list.InsertList = {QStringLiteral("one"), QStringLiteral("two")};
    list.ItemList = list.InsertList;
    ui::CompletionList silent(&editor);
    // With an empty key sequence this list has no keyboard command, so Ctrl+Space must open the
    // other one and must not ask this one to rebuild itself.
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

TEST_F(SyntaxEditorTest, TypedChangesReachTheListenersAsTheChangesMadeOtherwise) {
    // What the editor's listeners hear of a change: kind, position, length, text, lines added.
    using Heard = std::tuple<int, int, int, QByteArray, int>;
    QList<Heard> heard;
    QList<std::tuple<int, int, int>> told; // OnTextChanged
    int changed = 0, linesChanged = 0;
    QObject::connect(
        &editor, &QsciScintillaBase::SCN_MODIFIED, &editor,
        [&](int pos, int type, const char *text, int length, int added, int, int, int, int, int) {
            // The two masks pick out insertions and deletions and leave out other notifications,
            // such as style changes. type & 3 keeps just these two bits, so 1 is an insertion and
            // 2 a deletion, whatever flags for user action or undo come with them. The bytes are
            // copied, since the pointer is good only during the notification.
            if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                heard << Heard{type & 3, pos, length, QByteArray(text, length), added};
        });
    QObject::connect(&editor, &QsciScintilla::textChanged, &editor, [&] { ++changed; });
    QObject::connect(&editor, &QsciScintilla::linesChanged, &editor, [&] { ++linesChanged; });
    editor.OnTextChanged = [&](ui::SyntaxEditor *, int pos, int count, int lines) {
        told << std::tuple{pos, count, lines};
    };
    // Compared after each step: if the mask is changed while a key is handled, it has to be put
    // back by the end of it.
    const long mask = editor.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    editor.setFocus();

    struct Step {
        const char *what;
        std::function<void()> keys;
        QList<Heard> heard;
        int linesChanged;
    } steps[] = {
        {"a character",
         [&] {
             editor.setCursorPosition(1, 5);
             QTest::keyClick(&editor, Qt::Key_X);
         },
         {{1, 16, 1, "x", 0}},
         0},
        {"a line break", [&] { QTest::keyClick(&editor, Qt::Key_Return); }, {{1, 17, 1, "\n", 1}}, 1},
        {"the break deleted",
         [&] { QTest::keyClick(&editor, Qt::Key_Backspace); },
         {{2, 17, 1, "\n", -1}},
         1},
        {"typed over a selection of two lines",
         [&] {
             // The selection starts at position 6 and covers "beta", the line break and "A", six
             // bytes in all. Typing over it is heard as two changes, a deletion that takes one
             // line away and an insertion, yet linesChanged comes once.
             editor.setSelection(0, 6, 1, 1);
             QTest::keyClick(&editor, Qt::Key_Y);
         },
         {{2, 6, 6, "beta\nA", -1}, {1, 6, 1, "y", 0}},
         1},
    };
    for (const Step &step : steps) {
        heard.clear();
        told.clear();
        changed = linesChanged = 0;
        step.keys();
        EXPECT_EQ(heard, step.heard) << step.what;
        EXPECT_EQ(changed, step.heard.size()) << step.what;
        EXPECT_EQ(linesChanged, step.linesChanged) << step.what;
        ASSERT_EQ(told.size(), step.heard.size()) << step.what;
        // OnTextChanged has to tell position, length and lines of each change. The length is
        // positive for a deletion too; only the count of lines, -1 for a break taken out, carries
        // a sign.
        for (qsizetype i = 0; i < told.size(); ++i)
            EXPECT_EQ(told[i], std::tuple(std::get<1>(step.heard[i]), std::get<2>(step.heard[i]),
                                          std::get<4>(step.heard[i])))
                << step.what;
        EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK), mask) << step.what;
    }
    EXPECT_EQ(editor.text(), "alpha ylphax alphabet\nalpha");
}

// A lexer with tokens that span lines, an outer range, nested ranges and a styled range.
ui::RegexLexer *testLexer(QObject *owner) {
    auto *lexer = new ui::RegexLexer(QStringLiteral("Test"), QStringLiteral("t"), owner);
    const int plain = lexer->AddStyle(QStringLiteral("Default"), Qt::black);
    const int border = lexer->AddStyle(QStringLiteral("Border"), Qt::white, true, Qt::black);
    const int comment = lexer->AddStyle(QStringLiteral("Comment"), Qt::darkYellow);
    const int string = lexer->AddStyle(QStringLiteral("String"), Qt::blue);
    const int word = lexer->AddStyle(QStringLiteral("Word"), Qt::black, true);
    const int outer = lexer->AddStyle(QStringLiteral("Outer"), Qt::gray);
    const int block = lexer->AddStyle(QStringLiteral("Block"), QColor(), false, QColor(250, 250, 250));
    const int symbol = lexer->AddStyle(QStringLiteral("Symbol"), Qt::darkRed);
    Q_UNUSED(plain);
    // The third argument of AddRule is the number by which AddRange and AddKeywords refer to a
    // rule: 3 stands for the symbols, of which "{" and "}" bound a range, 9 and 10 for the borders
    // of the code block, and 2 for names, among which the keywords are picked out.
    lexer->AddRule(QStringLiteral("Open"), border, 9, QStringLiteral("<\\?"));
    lexer->AddRule(QStringLiteral("Close"), border, 10, QStringLiteral("\\?>"));
    lexer->AddRule(QStringLiteral("Comment"), comment, 1, QStringLiteral("(?s)/\\*.*?(\\*/|\\Z)"));
    lexer->SetRuleEnd(QStringLiteral("Comment"), QStringLiteral("\\*/"));
    // A string also matches over lines but cannot end at the end of the text, so a quote with no
    // partner is no string at all. A quote typed many lines below can therefore turn everything
    // between into a string.
    lexer->AddRule(QStringLiteral("String"), string, 4, QStringLiteral("'[^']*'"));
    lexer->AddRule(QStringLiteral("Name"), 0, 2, QStringLiteral("[a-z_]\\w*"));
    lexer->AddRule(QStringLiteral("Symbol"), symbol, 3, QStringLiteral("[{};]"));
    lexer->AddKeywords({QStringLiteral("if"), QStringLiteral("while")}, 2, word);
    lexer->AddKeywords({QStringLiteral("while"), QStringLiteral("echo")}, 2, symbol); // "while" stays a word
    lexer->AddRange(3, QStringLiteral("{"), 3, QStringLiteral("}"));
    lexer->AddRange(9, QString(), 10, QString(), block);
    lexer->SetOuterRange(QStringLiteral("<?"), QStringLiteral("?>"), outer);
    return lexer;
}

// Styles, fold levels and range marks of every position and line.
QList<int> analysis(ui::SyntaxEditor &e) {
    // What is not styled yet (colourising from 0 would style everything again).
    e.SendScintilla(QsciScintillaBase::SCI_COLOURISE, e.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), -1);
    QList<int> out;
    const long length = e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const int indicator = ui::RegexLexer::RangeIndicator(0);
    // Style and range mark of a byte share one number: style 4 under a mark of value 1 gives 104.
    // SCI_GETLENGTH counts bytes, so the ä of the test texts has two entries.
    for (long p = 0; p < length; ++p)
        out << int(e.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, p)) +
                   100 * int(e.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, p));
    // The mask keeps the level and the header flag and drops SC_FOLDLEVELWHITEFLAG (0x1000), so
    // that flag plays no part: 0x1400 and 0x0400 compare equal.
    for (int l = 0; l < e.lines(); ++l)
        out << int(e.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, l) & 0x2fff);
    return out;
}

TEST_F(SyntaxEditorTest, EditsRestyleAsAFreshAnalysisOfTheWholeText) {
    editor.SetLexer(testLexer(&editor));
    QStringList lines{QStringLiteral("head <b>"), QStringLiteral("<? if {")};
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("  echo 'x%1'; while { y; } \u00e4").arg(i);
    lines << QStringLiteral("} ?> tail") << QStringLiteral("<? z ?>");
    editor.SetText(lines.join(QLatin1Char('\n')));
    editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, editor.positionFromLineIndex(5, 0));

    // The edits run in order on one text, each on what the earlier ones left, and the line numbers
    // in them rest on that. To add or move one means checking those after it.
    struct Edit {
        const char *what;
        std::function<void()> apply;
    } edits[] = {
        {"a comment opened runs to the end", [&] { editor.insertAt(QStringLiteral("/*"), 3, 2); }},
        {"and closed further down", [&] { editor.insertAt(QStringLiteral("*/"), 20, 0); }},
        {"its opening removed",
         [&] {
             editor.setSelection(3, 2, 3, 4);
             editor.removeSelectedText();
         }},
        {"a string over three lines", [&] { editor.insertAt(QStringLiteral("'a\nb {\nc'"), 10, 3); }},
        {"a range closed early", [&] { editor.insertAt(QStringLiteral("}"), 12, 0); }},
        {"the code block closed", [&] { editor.insertAt(QStringLiteral("?>"), 15, 0); }},
        {"two edits far apart",
         [&] {
             editor.insertAt(QStringLiteral("/*"), 5, 0);
             editor.insertAt(QStringLiteral("'"), 35, 0);
         }},
        {"lines joined",
         [&] {
             editor.setSelection(6, 3, 9, 1);
             editor.removeSelectedText();
         }},
        {"typed: a comment opened",
         [&] {
             editor.setCursorPosition(4, 2);
             QTest::keyClicks(&editor, QStringLiteral("/*"));
         }},
        {"typed: a line broken, a string typed over a selection, a character deleted",
         [&] {
             editor.setCursorPosition(7, 4);
             QTest::keyClick(&editor, Qt::Key_Return);
             editor.setSelection(9, 2, 9, 6);
             QTest::keyClick(&editor, Qt::Key_Apostrophe);
             QTest::keyClick(&editor, Qt::Key_Backspace);
             QTest::keyClick(&editor, Qt::Key_Delete);
         }},
        {"typed at the very end after the code block closed, styled as the view paints it",
         [&] {
             editor.setCursorPosition(editor.lines() - 1, editor.text(editor.lines() - 1).size());
             editor.ensureCursorVisible();
             QTest::keyClick(&editor, Qt::Key_Return);
             // Processing the events lets the view paint, and painting asks for styles only as far
             // as the visible lines need them. Doing so after each change tests the small portions
             // in which styles are wanted while typing.
             QApplication::processEvents();
             QTest::keyClicks(&editor, QStringLiteral(" x"));
             QApplication::processEvents();
         }},
        {"the code block's opening at a line's start broken, styled as the view paints it",
         [&] {
             editor.setCursorPosition(1, 1);
             editor.ensureCursorVisible();
             QApplication::processEvents();
             QTest::keyClicks(&editor, QStringLiteral("x"));
             QApplication::processEvents();
             QTest::keyClick(&editor, Qt::Key_Backspace);
             QApplication::processEvents();
         }},
        {"typed in a comment left open at the end",
         [&] {
             editor.insertAt(QStringLiteral("\n<? /* open\nstill"), editor.lines() - 1,
                             int(editor.text(editor.lines() - 1).size()));
             editor.setCursorPosition(editor.lines() - 1, 2);
             QTest::keyClicks(&editor, QStringLiteral("y\rz"));
         }},
        {"all undone",
         [&] {
             while (editor.isUndoAvailable())
                 editor.undo();
         }},
    };
    for (const Edit &e : edits) {
        e.apply();
        expectAsFresh(e.what);
    }
    EXPECT_EQ(editor.text(), lines.join(QLatin1Char('\n')));
}

// A token that text after its line decided (a quote left open looks for its close to the end
// of the text; a comment open to the end stops before a last line break) is styled again
// after an edit below it.
TEST_F(SyntaxEditorTest, EditsBelowATokenDecidedByLaterTextRestyleIt) {
    editor.SetLexer(testLexer(&editor));
    QStringList far{QStringLiteral("<? a 'open")};
    for (int i = 0; i < 30; ++i)
        far << QStringLiteral("  x%1 { y; }").arg(i);
    far << QStringLiteral("?> tail");
    const struct {
        const char *what;
        QString text;
        int line, index;
        QString keys;
    } cases[] = {
        {"a quote typed pairs with one left open lines above", QStringLiteral("<? a 'open\nb\nc\nd ?>"), 2, 1,
         QStringLiteral("'")},
        {"the same far below, in view", far.join(QLatin1Char('\n')), 25, 2, QStringLiteral("'")},
        {"text typed below the text's last line break, after a comment open to the end",
         QStringLiteral("<? /* c\n"), 1, 0, QStringLiteral("x")},
        {"a quote deleted below one left open", QStringLiteral("<? a 'x\nb\nc 'd' ?>\ne"), 2, 3,
         QStringLiteral("\b")},
    };
    for (const auto &c : cases) {
        editor.SetText(c.text);
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        editor.setCursorPosition(c.line, c.index);
        editor.ensureCursorVisible();
        QApplication::processEvents();
        QTest::keyClicks(&editor, c.keys);
        QApplication::processEvents();
        expectAsFresh(c.what);
    }
}

// Edits at random places, the end of the text included, of the pieces that open and close
// the lexer's constructs, against a fresh analysis after each, styled as a view asks.
TEST_F(SyntaxEditorTest, RandomEditsRestyleAsAFreshAnalysis) {
    editor.SetLexer(testLexer(&editor));
    editor.SetText(QStringLiteral("hi\n<? if { echo 'a'; } ?>\n<? /* c */ x ?>\n"));
    const QStringList pieces{"/*", "*/", "'", "<?", "?>", "{", "}", "\n", "x", " ", "if", "\u00e4"};
    // A fixed seed for a generator whose sequence the standard defines: each run makes the same
    // edits, and the step number in a failure message finds the edit again.
    std::mt19937 random(26);
    for (int step = 0; step < 900; ++step) {
        const int length = int(editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        // A third of the edits at the very end; the others at a character's start.
        int at = random() % 3 == 0 ? length : int(random() % (length + 1));
        // at is a byte position and may fall inside ä, which takes two bytes. The position before
        // at + 1 is the start of the character that holds at: with ä at 10 and 11, both 10 and 11
        // give 10.
        if (at < length)
            at = int(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONBEFORE, long(at + 1)));
        const QString before = editor.text();
        editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(at));
        QString what;
        if (random() % 4 == 0 && length > 0) {
            QTest::keyClick(&editor, at == length ? Qt::Key_Backspace : Qt::Key_Delete);
            what = QStringLiteral("deleted at %1").arg(at);
        } else {
            const QString piece = pieces.at(int(random() % pieces.size()));
            if (piece.front().unicode() > 0x7f) // not on the test's keyboard
                editor.insert(piece);
            else
                QTest::keyClicks(&editor, QString(piece).replace(QLatin1Char('\n'), QLatin1Char('\r')));
            what = QStringLiteral("'%1' typed at %2").arg(piece, QString::number(at));
        }
        // The text before the step goes into the message, so a failure can be replayed by hand.
        // The break keeps later steps from reporting on top of a difference already found.
        if (!expectAsFresh(QStringLiteral("step %1: %2 of\n%3").arg(step).arg(what, before).toUtf8().constData()))
            break;
    }
}

// Inside a comment of many lines (a rule with an end) an edit restyles only the lines around
// it, as long as that decides the styles: typed text, line breaks, an end of the comment typed
// in the middle and taken out again, text deleted over lines, as a fresh analysis each time.
TEST_F(SyntaxEditorTest, EditsInsideALongTokenRestyleAsAFreshAnalysis) {
    editor.SetLexer(testLexer(&editor));
    QStringList lines{QStringLiteral("<? if { /* comment")};
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("  line %1 of the comment { ' ?>").arg(i);
    lines << QStringLiteral("  */ x; } ?> tail") << QStringLiteral("<? y ?>");
    editor.SetText(lines.join(QLatin1Char('\n')));
    editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    std::mt19937 random(7);
    const QStringList pieces{"x", " ", "\n", "*/", "/*", "'", "{", "?>", "\u00e4"};
    for (int step = 0; step < 300; ++step) {
        const int line = 2 + int(random() % 55);
        const int index = int(random() % 10);
        const QString before = editor.text();
        QString what;
        if (random() % 3 == 0) {
            editor.setSelection(line, index, line + int(random() % 2), index + 3);
            editor.removeSelectedText();
            what = QStringLiteral("deleted at %1:%2").arg(line).arg(index);
        } else {
            const QString piece = pieces.at(int(random() % pieces.size()));
            editor.setCursorPosition(line, index);
            if (piece.front().unicode() > 0x7f)
                editor.insert(piece);
            else
                QTest::keyClicks(&editor, QString(piece).replace(QLatin1Char('\n'), QLatin1Char('\r')));
            what = QStringLiteral("'%1' typed at %2:%3").arg(piece).arg(line).arg(index);
        }
        if (!expectAsFresh(QStringLiteral("step %1: %2 of\n%3").arg(step).arg(what, before).toUtf8().constData()))
            break;
    }
}

} // namespace
