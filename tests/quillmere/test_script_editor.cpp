// The script editor page on the offscreen platform: the PHP lexer's tokens, completion of the
// scripting interface and of the custom variables from a real SQLite script database, the
// parameter hint after completion, the modified state, loading and saving the script file,
// the error display and the hooks the add-in module and the PHP module call.
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "ScriptCatalogue.h"
#include "ScriptEditorPage.h"
#include "TreeEvent.h"

#include "FileModes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <ostream>

using namespace quillmere;

// Drives one TScript page per test through real key events, direct Scintilla messages and the
// page's own methods, then reads back tokens, styles, lists, hints and flags. The fixture builds a
// fresh SQLite file and page for each test, while the QApplication and the completion caches
// outlive a single test. Lists and parameter hints open after a delay, so tests that type wait
// with qWaitFor, while a direct Execute() or Complete() can be checked at once. PrintTo stands in
// the global namespace beside QString, where GoogleTest finds it by argument-dependent lookup and
// prints strings readably when a comparison fails.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// GoogleTest constructs a new fixture object for each test, so the folder, database file and page
// start anew. A failed ASSERT in SetUp skips the test body but still runs TearDown, which
// therefore has to cope with a null page and an unopened database.
class ScriptEditor : public ::testing::Test {
protected:
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so all three
    // are static and not locals of this call. It has to exist before the first widget, and a
    // process can hold just one, which is why it is made per suite and not per test.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_script_editor";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    // The order matters: the file and its tables exist before the connection opens them, and the
    // page has its Database before a test can open a list. Showing the page is needed too, because
    // isVisible() is false for any child of a hidden parent and key events need a live editor.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dbFile = dir.filePath(QStringLiteral("PHPData.abs"));
        CreateScriptDatabase(dbFile);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("editor"));
        db.setDatabaseName(dbFile);
        ASSERT_TRUE(db.open());
        page = std::make_unique<TScript>();
        page->Database = db;
        page->resize(600, 400);
        page->show();
    }
    // The page goes first because it was given the same connection, then the fixture's own handle
    // is overwritten. QSqlDatabase::removeDatabase expects no handle to be left in use, and the
    // name "editor" must be free again before the next SetUp adds it.
    void TearDown() override {
        page.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("editor"));
    }
    // The INSERT names no columns, so it depends on Variables having exactly two, with the name
    // first. A failed ASSERT leaves this helper alone; the calling test goes on with its next
    // line.
    void addVariable(const QString &name) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO Variables VALUES (?, ?)"));
        q.addBindValue(name);
        q.addBindValue(QStringLiteral("v"));
        ASSERT_TRUE(q.exec());
    }
    // Sends one key press and release per character, so the text passes through the editor's key
    // handling and can open completion lists. The text is inserted at the caret, which a test sets
    // beforehand where it matters.
    void type(const QString &text) {
        page->Syntax->setFocus();
        QTest::keyClicks(page->Syntax, text);
    }

    static inline QApplication *app = nullptr;
    // Deletes its folder when the fixture is destroyed. Members die in reverse order, so the page
    // and the database handle are gone before the files they use.
    QTemporaryDir dir;
    QString dbFile;
    QSqlDatabase db;
    std::unique_ptr<TScript> page;
};

TEST_F(ScriptEditor, NewPageHoldsTheTemplateAndTheNamedParts) {
    // LineText counts from zero, so the 14 template lines are 0 to 13 and the closing tag is on
    // 13.
    EXPECT_EQ(page->Syntax->lines(), 14);
    EXPECT_EQ(page->Syntax->LineText(0), "<?php");
    EXPECT_EQ(page->Syntax->LineText(13), "?>");
    EXPECT_EQ(page->Syntax->text(), TScript::NewScriptText());
    // The page itself is shown in SetUp, so a false result here means that the widget is hidden in
    // its own right and not merely through its parent.
    for (const char *name : {"ErrorPanel", "ErrorSplitter"})
        EXPECT_FALSE(page->findChild<QWidget *>(QLatin1String(name))->isVisible()) << name;
    EXPECT_TRUE(page->findChild<QListWidget *>(QStringLiteral("ErrorList")));
    EXPECT_FALSE(page->EffectsPanel1->isVisible());
    EXPECT_FALSE(page->BtnSave->isEnabled());
    EXPECT_TRUE(page->BtnCancel->isEnabled());
    EXPECT_EQ(page->BtnCancel->toolTip(), "Close");
    EXPECT_EQ(QString::fromLatin1(page->SyntAnalyzer1->language()), "PHP");
    for (QToolButton *b : {page->BtnSave, page->Btn, page->BtnPrint, page->BtnCancel})
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    EXPECT_FALSE(page->AutoCompletePopup1->ShortCut.isEmpty());
    EXPECT_TRUE(page->AutoCompletePopup2->ShortCut.isEmpty()); // no keyboard command of its own
}

TEST_F(ScriptEditor, LineNumberMarginFitsTheLastLine) {
    // The template's 14 lines need two digits and get a width of 20, which the last check expects
    // again once the long text is replaced: the margin shrinks as well as grows.
    EXPECT_EQ(page->Syntax->marginWidth(0), 20);
    QStringList lines;
    for (int i = 0; i < 1200; ++i)
        lines << QStringLiteral("x");
    page->Syntax->SetText(lines.join(QLatin1Char('\n')));
    // Asks Scintilla for the pixel width of the digits in the line number style, so the comparison
    // holds whatever font the platform supplies.
    const auto width = [&](const char *digits) {
        return int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                               long(QsciScintillaBase::STYLE_LINENUMBER), digits));
    };
    EXPECT_GT(page->Syntax->marginWidth(0), width("1200"));
    page->Syntax->SetText(TScript::NewScriptText());
    EXPECT_EQ(page->Syntax->marginWidth(0), 20);
}

TEST_F(ScriptEditor, LexerTokens) {
    // After C++ unescaping the PHP string reads 'it\'s', so the escaped quote must not end it. The
    // upper-case ECHO checks that reserved words match in any case, and the "?>" inside the open
    // comment must not end the PHP block.
    const QString text =
        QStringLiteral("<b>x</b><?php $a = 'it\\'s'; // c\nECHO 1.5e3 + 42; /* open\n?> <i>");
    std::vector<std::pair<QString, QString>> got;
    // Token positions are offsets into the QString. Tokens made up of blanks are dropped before
    // the comparison, so the expected list need not say how the lexer divides white space.
    for (const auto &t : page->SyntAnalyzer1->Tokens(text))
        if (!text.mid(t.start, t.length).trimmed().isEmpty())
            got.emplace_back(text.mid(t.start, t.length), page->SyntAnalyzer1->description(t.style));
    const std::vector<std::pair<QString, QString>> want = {
        {"<b>x</b>", "HTML"},
        {"<?php", "Code border"},
        {"$a", "Variable"},
        {"=", "Symbol"},
        {"'it\\'s'", "String"},
        {";", "Symbol"},
        {"// c", "Comment"},
        {"ECHO", "Reserved word"},
        {"1.5e3", "Number"},
        {"+", "Symbol"},
        {"42", "Number"},
        {";", "Symbol"},
        {"/* open\n?> <i>", "Comment"}, // an unclosed comment runs to the end of the text
    };
    EXPECT_EQ(got, want);
    // After "?>" the text is HTML again.
    const QString closed = QStringLiteral("<?php x ?> <p>");
    const auto tokens = page->SyntAnalyzer1->Tokens(closed);
    EXPECT_EQ(page->SyntAnalyzer1->description(tokens.back().style), "HTML");
    // The last token starts directly behind "?>", so the blank before the tag belongs to the HTML.
    EXPECT_EQ(closed.mid(tokens.back().start), " <p>");
}

// Typing inside a long heredoc restyles the lines around the change; its identifier typed
// at a line's start ends it there.
TEST_F(ScriptEditor, TypingInsideALongHeredoc) {
    // The resulting lines are 0 for the opening tag, 1 for the assignment, 2 to 41 for the 40 text
    // lines, 42 for "EOT;" and 43 for the echo. The numbers in the checks below rest on this
    // layout.
    QStringList lines{QStringLiteral("<?php"), QStringLiteral("$t = <<<EOT")};
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("  text %1 of the heredoc").arg(i);
    lines << QStringLiteral("EOT;") << QStringLiteral("echo $t;");
    page->resize(700, 2000);
    page->show();
    page->Syntax->SetText(lines.join(QLatin1Char('\n')));
    QApplication::processEvents();
    // Styles what is left from the end of the styled part to the end of the document, then reads
    // the style at the position. Text the editor already counts as styled is not restyled here, so
    // a stale style left behind by an edit would show up in the checks.
    const auto styleAt = [&](int line, int index) {
        page->Syntax->SendScintilla(QsciScintillaBase::SCI_COLOURISE,
                                    page->Syntax->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), -1);
        return page->SyntAnalyzer1->description(int(page->Syntax->SendScintilla(
            QsciScintillaBase::SCI_GETSTYLEAT, page->Syntax->positionFromLineIndex(line, index))));
    };
    page->Syntax->setCursorPosition(20, 2);
    type(QStringLiteral("abc"));
    QApplication::processEvents();
    EXPECT_EQ(styleAt(20, 3), "String");
    EXPECT_EQ(styleAt(43, 1), "Reserved word"); // echo, after the heredoc
    page->Syntax->setCursorPosition(25, 0);
    type(QStringLiteral("EOT;\r"));
    QApplication::processEvents();
    EXPECT_EQ(styleAt(24, 3), "String");
    EXPECT_EQ(styleAt(26, 2), "Identifier"); // "text", code now
    page->Syntax->setCursorPosition(25, 0);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(page->Syntax, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(styleAt(26, 2), "String");
    EXPECT_EQ(styleAt(43, 1), "Reserved word");
}

// Feeds the snippets to Tokens() directly, so nothing here depends on what the editor has painted
// or styled.
TEST_F(ScriptEditor, LexerReadsPhp82) {
    // Each snippet inside "<?php\n" … "\n?>", and the styles of its tokens (blanks left out).
    using Tokens = std::vector<std::pair<QString, QString>>;
    // Each row holds a snippet and its tokens in order. An indented "EOT" ends a heredoc and the
    // apostrophe in "it's" opens no string, while "EOTX" does not end one, because the identifier
    // goes on. An attribute runs to its matching bracket, so the "]" inside quotes does not close
    // it. The spelling "?\?=" stands for three plain characters and keeps the compiler from
    // reading a trigraph.
    const struct {
        const char *code;
        Tokens want;
    } cases[] = {
        {"$s = <<<EOT\nit's {$a}\n  EOT;\n$b",
         {{"$s", "Variable"},
          {"=", "Symbol"},
          {"<<<EOT\nit's {$a}\n  EOT", "String"},
          {";", "Symbol"},
          {"$b", "Variable"}}},
        {"$s = <<<'EOT'\nit's\nEOTX\nEOT\n;",
         {{"$s", "Variable"}, {"=", "Symbol"}, {"<<<'EOT'\nit's\nEOTX\nEOT", "String"}, {";", "Symbol"}}},
        {"$e = <<<\"X\"\nX;",
         {{"$e", "Variable"}, {"=", "Symbol"}, {"<<<\"X\"\nX", "String"}, {";", "Symbol"}}},
        {"#[Attr([1, ']'])]\nfn($x) => 1; # note",
         {{"#[Attr([1, ']'])]", "Comment"},
          {"fn", "Reserved word"},
          {"(", "Symbol"},
          {"$x", "Variable"},
          {")", "Symbol"},
          {"=>", "Symbol"},
          {"1", "Number"},
          {";", "Symbol"},
          {"# note", "Comment"}}},
        {"match readonly enum yield try catch finally throw new public private protected",
         {{"match", "Reserved word"},
          {"readonly", "Reserved word"},
          {"enum", "Reserved word"},
          {"yield", "Reserved word"},
          {"try", "Reserved word"},
          {"catch", "Reserved word"},
          {"finally", "Reserved word"},
          {"throw", "Reserved word"},
          {"new", "Reserved word"},
          {"public", "Reserved word"},
          {"private", "Reserved word"},
          {"protected", "Reserved word"}}},
        {"static final abstract interface trait namespace use NULL True false foreach",
         {{"static", "Reserved word"},
          {"final", "Reserved word"},
          {"abstract", "Reserved word"},
          {"interface", "Reserved word"},
          {"trait", "Reserved word"},
          {"namespace", "Reserved word"},
          {"use", "Reserved word"},
          {"NULL", "Reserved word"},
          {"True", "Reserved word"},
          {"false", "Reserved word"},
          {"foreach", "Reserved word"}}},
        {"$a?->b ?? $c ?\?= f(...$d) <=> 2",
         {{"$a", "Variable"},
          {"?->", "Symbol"},
          {"b", "Identifier"},
          {"??", "Symbol"},
          {"$c", "Variable"},
          {"?\?=", "Symbol"},
          {"f", "Identifier"},
          {"(", "Symbol"},
          {"...", "Symbol"},
          {"$d", "Variable"},
          {")", "Symbol"},
          {"<=>", "Symbol"},
          {"2", "Number"}}},
        {"function f(?string $s): ?int",
         {{"function", "Reserved word"},
          {"f", "Identifier"},
          {"(", "Symbol"},
          {"?", "Symbol"},
          {"string", "Reserved word"},
          {"$s", "Variable"},
          {")", "Symbol"},
          {":", "Symbol"},
          {"?", "Symbol"},
          {"int", "Reserved word"}}},
        {"0x1F 0b101 0o17 017 1_000_000 1.5e3 .5 1e10 2.",
         {{"0x1F", "Number"},
          {"0b101", "Number"},
          {"0o17", "Number"},
          {"017", "Number"},
          {"1_000_000", "Number"},
          {"1.5e3", "Number"},
          {".5", "Number"},
          {"1e10", "Number"},
          {"2.", "Number"}}},
        {"\"a\\\\\" . 'b\\'c' . \"d\"",
         {{"\"a\\\\\"", "String"},
          {".", "Symbol"},
          {"'b\\'c'", "String"},
          {".", "Symbol"},
          {"\"d\"", "String"}}},
        {"\\App\\Models\\User::find($id)",
         {{"\\App\\Models\\User", "Identifier"},
          {"::", "Symbol"},
          {"find", "Identifier"},
          {"(", "Symbol"},
          {"$id", "Variable"},
          {")", "Symbol"}}},
        {"$x % 2 @f() // c ?> <p>",
         {{"$x", "Variable"},
          {"%", "Symbol"},
          {"2", "Number"},
          {"@", "Symbol"},
          {"f", "Identifier"},
          {"(", "Symbol"},
          {")", "Symbol"},
          {"// c", "Comment"},
          {"?>", "Code border"},
          {"<p>", "HTML"}}},
    };
    for (const auto &c : cases) {
        const QString code = QString::fromUtf8(c.code);
        const QString text = QStringLiteral("<?php\n") + code + QStringLiteral("\n?>");
        Tokens got;
        for (const auto &t : page->SyntAnalyzer1->Tokens(text)) {
            // Clips the token to the snippet, which starts at 6, the length of "<?php\n". The
            // opening tag spans 0 to 5 and leaves nothing, and the added closing tag starts at or
            // after the upper bound. In the last case the snippet has its own "?>", so the HTML
            // token runs on over the added lines and is cut back to " <p>", then trimmed to "<p>".
            const int from = qMax(t.start, 6), to = qMin(t.start + t.length, 6 + int(code.size()));
            const QString part = to > from ? text.mid(from, to - from).trimmed() : QString();
            if (!part.isEmpty())
                got.emplace_back(part, page->SyntAnalyzer1->description(t.style));
        }
        EXPECT_EQ(got, c.want) << c.code;
    }
    // Token types are finer than styles: 0x1F is styled as "Number" above, while its type has a
    // name of its own. The hints in the editor show the type name.
    EXPECT_EQ(page->SyntAnalyzer1->TokenTypeName(7), "Hex const");
}

TEST_F(ScriptEditor, BracesAndCodeBlocksAreCollapsibleRanges) {
    page->Syntax->SetText(QStringLiteral("<?php\nif ($x) {\n  y('}');\n}\n?>\n<p>"));
    // Runs the lexer over the whole document at once, so fold levels, styles and indicators are
    // there without waiting for a paint.
    page->Syntax->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    // Scintilla's flag for a line that can be folded; plain levels count up from 0x400.
    const int header = 0x2000;
    const QList<int> want{0x400 | header, 0x401 | header, 0x402, 0x402, 0x401, 0x400};
    QList<int> got;
    // The mask 0x2fff keeps the level number and the header flag and drops 0x1000, the flag for
    // blank lines.
    for (int l = 0; l < page->Syntax->lines(); ++l)
        got << int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, l) & 0x2fff);
    EXPECT_EQ(got, want);
    // The styles reach the editor: "$x" as a variable, the "}" inside the string as a string.
    const auto styleAt = [&](int line, int index) {
        const long pos = page->Syntax->positionFromLineIndex(line, index);
        return page->SyntAnalyzer1->description(
            int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)));
    };
    EXPECT_EQ(styleAt(1, 4), "Variable");
    EXPECT_EQ(styleAt(2, 5), "String");
    EXPECT_EQ(styleAt(5, 1), "HTML");
    // The code block's background: an indicator under the text, between "<?php" and "?>".
    const int indicator = ui::RegexLexer::RangeIndicator(0);
    // The indicator's value is non-zero where the range was filled. It is read apart from the
    // styles, since the background lies on top of them and does not replace them.
    const auto marked = [&](int line, int index) {
        return page->Syntax->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator,
                                           page->Syntax->positionFromLineIndex(line, index)) != 0;
    };
    EXPECT_TRUE(marked(1, 4));
    EXPECT_TRUE(marked(3, 0));
    EXPECT_FALSE(marked(0, 1)); // the border
    EXPECT_FALSE(marked(5, 1)); // HTML
    // An indicator drawn under the text leaves the characters readable on top of the colour.
    EXPECT_EQ(page->Syntax->SendScintilla(QsciScintillaBase::SCI_INDICGETUNDER, indicator), 1);
    // Scintilla stores colours as blue, green, red and QColor reads red, green, blue. With three
    // equal parts the order makes no difference, so no conversion is needed here.
    EXPECT_EQ(QColor(int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_INDICGETFORE, indicator))),
              QColor(253, 253, 253));
}

TEST_F(ScriptEditor, HintsForTokensCollapsedRangesAndScrolling) {
    QStringList lines{QStringLiteral("<?php"), QStringLiteral("if ($x) {"), QStringLiteral("  y(0x1F);"),
                      QStringLiteral("}")};
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("// %1").arg(i);
    lines << QStringLiteral("?>");
    page->Syntax->SetText(lines.join(QLatin1Char('\n')));
    page->Syntax->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    // Turns a line and index into a point in the editor's viewport. The 2 pixels move it off the
    // character's top left corner and inside the character, so that the hit does not fall on its
    // neighbour.
    const auto at = [&](int line, int index) {
        const long pos = page->Syntax->positionFromLineIndex(line, index);
        return QPoint(int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos)) + 2,
                      int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos)) +
                          2);
    };
    // The token type under the point.
    EXPECT_EQ(page->Syntax->HintAt(at(1, 0)), "Identifier"); // "if", a reserved word of type Identifier
    // The "$" of "$x" has the style "Variable" but the type "Identifier"; the hint reports the
    // type.
    EXPECT_EQ(page->Syntax->HintAt(at(1, 4)), "Identifier");
    EXPECT_EQ(page->Syntax->HintAt(at(2, 5)), "Hex const");
    EXPECT_EQ(page->Syntax->HintAt(at(4, 1)), "Comment");
    EXPECT_EQ(page->Syntax->HintAt(at(0, 1)), "Code Start");
    EXPECT_EQ(page->Syntax->HintAt(at(1, 2)), ""); // a blank

    // Beside a collapsed range in the fold margin: the lines it hides.
    page->Syntax->foldLine(1);
    // The x position skips the line number margin and the sign margin and lands 4 pixels into the
    // fold margin; y is taken from the header line.
    const QPoint margin(page->Syntax->marginWidth(0) + page->Syntax->marginWidth(1) + 4, at(1, 0).y());
    EXPECT_EQ(page->Syntax->HintAt(margin), "  y(0x1F);\n}");
    // Sends the tooltip event Qt would send for a resting mouse, which checks the way from the
    // viewport to the tooltip and not just HintAt(). The tooltip is hidden afterwards so that it
    // cannot linger into later checks.
    QHelpEvent help(QEvent::ToolTip, margin, page->Syntax->viewport()->mapToGlobal(margin));
    QApplication::sendEvent(page->Syntax->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "  y(0x1F);\n}");
    QToolTip::hideText();
    page->Syntax->foldLine(1);
    EXPECT_EQ(page->Syntax->HintAt(margin), "");

    // Scrolling: the top line.
    page->Syntax->setFirstVisibleLine(20);
    EXPECT_EQ(page->Syntax->ScrollHint(), "Line 21");
}

TEST_F(ScriptEditor, ListsWithoutCustomVariablesShowTheirDesignEntries) {
    // InsertList holds what is put into the text and ItemList the marked-up row shown for it; the
    // same index in both means the same entry. The lists are copied here, before Execute() can
    // refill them.
    const QStringList design1 = page->AutoCompletePopup1->InsertList;
    const QStringList design2 = page->AutoCompletePopup2->InsertList;
    ASSERT_EQ(design1.size(), 37);
    ASSERT_EQ(design2.size(), 27);
    EXPECT_EQ(design2[7], "ou_var_ReceivedOnBehalfOfEntryID");
    EXPECT_EQ(design2.last(), "ou_var_ReadReceiptRequested");
    EXPECT_EQ(page->AutoCompletePopup1->ItemList[2],
              "\\i1\\\\s2\\function \\tc\\\\s3\\ou_func_alert\\s4\\\\tr\\(Message:String);");

    ASSERT_TRUE(page->AutoCompletePopup2->Execute());
    EXPECT_TRUE(page->AutoCompletePopup2->Visible());
    EXPECT_EQ(page->AutoCompletePopup2->Shown(), design2); // not sorted
    ASSERT_TRUE(page->AutoCompletePopup1->Execute());
    // The first list is shown in order without regard to case, and the stable sort keeps names
    // that compare equal in their design order. The second list is compared with its design order
    // above.
    QStringList sorted = design1;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(page->AutoCompletePopup1->Shown(), sorted);
    EXPECT_EQ(ui::CompletionList::DisplayText(page->AutoCompletePopup1->ItemList[0]),
              "variable $ou_var_MailBody  String: MailBody of MailItem");
}

TEST_F(ScriptEditor, CustomVariablesComeBeforeTheLastEntryInTableOrder) {
    page->AutoCompletePopup2->Execute(); // the design entries reach the caches first
    addVariable(QStringLiteral("A"));
    addVariable(QStringLiteral("B"));
    // A second page starts from the shared caches, and reads the table again.
    TScript other;
    // Uses the fixture's open connection, and as a local it is destroyed before TearDown removes
    // that connection.
    other.Database = db;
    other.show();
    ASSERT_TRUE(other.AutoCompletePopup2->Execute());
    const QStringList shown = other.AutoCompletePopup2->Shown();
    // The 27 design entries plus two variables give 29. The first 26 stay at 0 to 25, A and B take
    // 26 and 27, and the last design entry moves to 28, which is why the next check reads index 27
    // for B.
    EXPECT_EQ(shown.mid(shown.size() - 4),
              (QStringList{"ou_var_BCC", "A", "B", "ou_var_ReadReceiptRequested"}));
    EXPECT_EQ(shown.size(), 29);
    EXPECT_EQ(other.AutoCompletePopup2->ItemList[27],
              "\\i0\\\\s1\\variable \\tc\\\\s3\\B\\s4\\\\tr\\String: User Variable");
    ASSERT_TRUE(other.AutoCompletePopup1->Execute());
    // The first list offers a variable with its "$", the second without it. Its 37 design entries
    // grow to 39 in the same way.
    EXPECT_TRUE(other.AutoCompletePopup1->Shown().contains("$A"));
    EXPECT_EQ(other.AutoCompletePopup1->ItemList.size(), 39);
    // Opening again does not add them twice.
    ASSERT_TRUE(other.AutoCompletePopup2->Execute());
    EXPECT_EQ(other.AutoCompletePopup2->Shown().size(), 29);
}

// A list waits a moment before it opens; a word ended before then does not open it later,
// after the caret has moved on (typed faster than the wait, as a busy machine does).
TEST_F(ScriptEditor, AWordEndedBeforeItsListOpensLeavesItClosed) {
    page->Syntax->SetText(QString());
    type(QStringLiteral("$x = 1;"));
    QTest::qWait(page->AutoCompletePopup2->Delay * 2); // a list that opens late would be open by now
    EXPECT_FALSE(page->Syntax->isListActive());
    // Shows that the list does open when the word is left unfinished. Without this, the check
    // above would also pass if typing never opened a list at all.
    type(QStringLiteral(" $"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Syntax->isListActive(); }, 5000));
}

TEST_F(ScriptEditor, ListStaysClosedWhenTheTableCannotBeRead) {
    db.close();
    // A direct Execute() hands the read error to its caller. When typing starts the list, there is
    // no such caller, and the test would fail if the error escaped.
    EXPECT_THROW(page->AutoCompletePopup1->Execute(), std::runtime_error);
    EXPECT_FALSE(page->AutoCompletePopup1->Visible());
    // Typing the start string does not open it either, and the page keeps working: once the
    // list has tried to open (its entries asked for, after its delay), it is still closed.
    int asked = 0;
    // Keeps a copy of the page's own handler before replacing it, so that the replacement can
    // count and still pass the call on.
    const auto fill = page->AutoCompletePopup1->OnGetAutoCompleteList;
    page->AutoCompletePopup1->OnGetAutoCompleteList = [&](ui::CompletionList *s, const QPoint &p,
                                                          QStringList &d, QStringList &i) {
        // Counted before the call, because fill throws with the database closed and a count after
        // it would never be reached.
        ++asked;
        fill(s, p, d, i);
    };
    type(QStringLiteral("ou_"));
    // Without this wait, a closed list might just mean that its delay is not over yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 5000));
    EXPECT_FALSE(page->Syntax->isListActive());
}

TEST_F(ScriptEditor, TypingOpensTheListAndCompletingAFunctionShowsItsHint) {
    page->Syntax->SetText(QString());
    type(QStringLiteral("$x = ou_"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Syntax->isListActive(); }, 2000));
    // Complete() takes an index into the rows shown, which are narrowed and sorted, so the index
    // is looked up in Shown() and not in InsertList. indexOf gives -1 for a missing name, and the
    // assertion stops the test before that could be used.
    const int saveas = int(page->AutoCompletePopup1->Shown().indexOf("ou_func_saveas("));
    ASSERT_GE(saveas, 0);
    page->AutoCompletePopup1->Complete(saveas);
    // The completed name replaces the typed "ou_" and is not added behind it.
    EXPECT_EQ(page->Syntax->text(), "$x = ou_func_saveas(");
    // An entry ending in an open parenthesis starts Timer1, and the hint appears when the timer
    // has run out. CurrentIndex 0 is the first parameter, the one highlighted while nothing has
    // been typed after the parenthesis.
    EXPECT_TRUE(page->Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Timer1->isActive(); }, 1000));
    EXPECT_TRUE(page->ParamCompletion1->Visible());
    EXPECT_EQ(page->ParamCompletion1->Text(), "ou_func_saveas(FileName:String, OutputType:Integer);");
    EXPECT_EQ(page->ParamCompletion1->Highlighted(), "FileName:String");
    EXPECT_EQ(page->ParamCompletion1->CurrentIndex, 0);

    // An entry that closes its call starts no timer.
    page->Syntax->SetText(QString());
    type(QStringLiteral("ou_"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Syntax->isListActive(); }, 2000));
    page->AutoCompletePopup1->Complete(int(page->AutoCompletePopup1->Shown().indexOf("ou_func_copy()")));
    EXPECT_EQ(page->Syntax->text(), "ou_func_copy()");
    EXPECT_FALSE(page->Timer1->isActive());

    // After "$" list 2 completes the name without a second "$"; after "$ou_" list 1 keeps one.
    page->Syntax->SetText(QString());
    type(QStringLiteral("$"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->Syntax->isListActive(); }, 2000));
    // Row 0 is "ou_var_MailBody" with no "$", so the typed "$" has to stay. In the first list the
    // entry brings its own "$" and replaces the whole of "$ou_".
    page->AutoCompletePopup2->Complete(0);
    EXPECT_EQ(page->Syntax->text(), "$ou_var_MailBody");
    page->Syntax->SetText(QStringLiteral("$ou_"));
    // The word to complete is taken from the text before the caret, so the caret is put behind all
    // four characters.
    page->Syntax->setCursorPosition(0, 4);
    ASSERT_TRUE(page->AutoCompletePopup1->Execute());
    page->AutoCompletePopup1->Complete(int(page->AutoCompletePopup1->Shown().indexOf("$ou_var_CC")));
    EXPECT_EQ(page->Syntax->text(), "$ou_var_CC");
}

TEST_F(ScriptEditor, ListsNarrowAsTheUserTypes) {
    page->Syntax->SetText(QString());
    type(QStringLiteral("$x = ou_"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Syntax->isListActive(); }, 2000));
    // The list is already open, and further letters narrow its rows in place. Backspace widens it
    // again, from the two names beginning with "ou_func_s" to all 12 functions.
    type(QStringLiteral("func_s"));
    EXPECT_TRUE(page->Syntax->isListActive());
    EXPECT_EQ(page->AutoCompletePopup1->Shown(), (QStringList{"ou_func_save()", "ou_func_saveas("}));
    QTest::keyClick(page->Syntax, Qt::Key_Backspace); // "ou_func_": every function again
    EXPECT_TRUE(page->Syntax->isListActive());
    EXPECT_EQ(page->AutoCompletePopup1->Shown().size(), 12);
    // The rows have the list's item height.
    QListWidget *box = nullptr;
    // Looks among the editor's child list widgets for the one that is visible and has rows, so
    // that a hidden or empty one is not measured.
    for (QListWidget *b : page->Syntax->findChildren<QListWidget *>())
        if (b->isVisible() && b->count() > 0)
            box = b;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 12);
    EXPECT_EQ(box->visualItemRect(box->item(0)).height(), page->AutoCompletePopup1->ItemHeight);
    type(QStringLiteral("zz")); // no name goes on so
    EXPECT_FALSE(page->Syntax->isListActive());

    // The keyboard command opens the list at the word typed so far.
    page->Syntax->SetText(QStringLiteral("$y = $OU_var_rec"));
    // "$y = " takes 5 characters and "$OU_var_rec" 11, so 16 is the end of the line. Narrowing
    // ignores case, and completing row 1 replaces the word with the list's own spelling, leaving
    // "$y = " alone.
    page->Syntax->setCursorPosition(0, 16);
    QTest::keyClick(page->Syntax, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(page->Syntax->isListActive());
    EXPECT_EQ(page->AutoCompletePopup1->Shown(),
              (QStringList{"$ou_var_ReceivedByEntryID", "$ou_var_ReceivedByName",
                           "$ou_var_ReceivedOnBehalfOfEntryID", "$ou_var_ReceivedOnBehalfOfName",
                           "$ou_var_ReceivedTime", "$ou_var_RecipientReassignmentProhibited"}));
    page->AutoCompletePopup1->Complete(1);
    EXPECT_EQ(page->Syntax->text(), "$y = $ou_var_ReceivedByName");
}

TEST_F(ScriptEditor, ParameterHints) {
    struct Case {
        QString text;
        QString hint;
    } cases[] = {
        {"ou_func_display(", "ou_func_display(Modal:Boolean);"},
        {"ou_func_alert(", "ou_func_alert(Message:string);"},
        {"x(ou_func_reply(", "ou_func_reply(null);"},
        {"OU_FUNC_ALERT(", ""},
        {"strlen(", ""},
    };
    // The page is shared by all cases, so the text of a previous hint has to be cleared when no
    // function matches. The nested call looks up the innermost open parenthesis, ou_func_reply and
    // not x. Unlike the lists, the lookup distinguishes case, so "OU_FUNC_ALERT(" finds nothing.
    for (const Case &c : cases) {
        page->Syntax->SetText(c.text);
        page->Syntax->setCursorPosition(0, int(c.text.size()));
        EXPECT_EQ(page->ParamCompletion1->Execute(), !c.hint.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(page->ParamCompletion1->Text(), c.hint) << c.text.toStdString();
    }
}

// Follows the modified state through three places that must agree: the record's ScriptNeedsSaved,
// the save action's enabled state and the tab's ImageIndex, which is 0 for unmodified and 1 for
// modified.
TEST_F(ScriptEditor, LoadingClearsTheModifiedSignAndTypingSetsIt) {
    TTreeEvent record;
    QAction save;
    QWidget tab;
    record.AXSave = &save;
    page->TreeEvent = &record;
    page->Page = &tab;
    int changes = 0;
    page->OnSyntTextChange = [&](ui::SyntaxEditor *s) {
        EXPECT_EQ(s, page->Syntax);
        ++changes;
    };
    const QString file = dir.filePath(QStringLiteral("a.php"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?php\necho \"\xc3\xa4\";\n?>");
    }
    // Set beforehand so that the check after loading proves that loading clears the flag and does
    // not just find it false.
    record.ScriptNeedsSaved = true;
    page->Syntax->LoadFromFile(file);
    EXPECT_EQ(page->Syntax->LineText(1), QString::fromUtf8("echo \"\xc3\xa4\";"));
    EXPECT_FALSE(record.ScriptNeedsSaved);
    EXPECT_FALSE(save.isEnabled());
    EXPECT_EQ(tab.property("ImageIndex").toInt(), 0);
    // Loading replaces the whole text but is reported as one change.
    EXPECT_EQ(changes, 1);

    // The caret goes in front of "?>" on the last line, so the typed letter gives "x?>", the text
    // that is later expected in the saved file.
    page->Syntax->setCursorPosition(2, 0);
    type(QStringLiteral("x"));
    EXPECT_TRUE(record.ScriptNeedsSaved);
    EXPECT_TRUE(save.isEnabled());
    EXPECT_EQ(tab.property("ImageIndex").toInt(), 1);
    EXPECT_EQ(changes, 2);
    // Undone back to the loaded text it is unmodified again, and modified once more on redo.
    page->Syntax->undo();
    EXPECT_FALSE(record.ScriptNeedsSaved);
    EXPECT_FALSE(save.isEnabled());
    EXPECT_EQ(tab.property("ImageIndex").toInt(), 0);
    page->Syntax->redo();
    EXPECT_TRUE(record.ScriptNeedsSaved);
    EXPECT_TRUE(save.isEnabled());
    // The same with the keyboard's Ctrl+Z, which the editor reports after its save point.
    QTest::keyClick(page->Syntax, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(page->Syntax->LineText(2), "?>");
    EXPECT_FALSE(record.ScriptNeedsSaved);
    EXPECT_FALSE(save.isEnabled());
    EXPECT_EQ(tab.property("ImageIndex").toInt(), 0);
    page->Syntax->redo();
    EXPECT_TRUE(save.isEnabled());
    changes = 2;

    // Saved and read back unchanged; a file that cannot be written is an error, the old one kept.
    page->Syntax->SaveToFile(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are compared, not decoded text: the umlaut is written as UTF-8, line ends stay
    // single line feeds and no byte order mark is added.
    EXPECT_EQ(f.readAll(), QByteArray("<?php\necho \"\xc3\xa4\";\nx?>"));
    EXPECT_THROW(page->Syntax->SaveToFile(dir.filePath(QStringLiteral("missing/b.php"))), std::runtime_error);
    EXPECT_THROW(page->Syntax->LoadFromFile(dir.filePath(QStringLiteral("none.php"))), std::runtime_error);
    // The failed load must leave the text in the editor as it was.
    EXPECT_EQ(page->Syntax->LineText(2), "x?>");
    {
        // A folder that takes no new file: its writable file is saved in place; a new file
        // there is refused with the folder named.
        QDir(dir.path()).mkdir(QStringLiteral("ro"));
        const QString ro = dir.filePath(QStringLiteral("ro")), kept = ro + QStringLiteral("/c.php");
        QFile(file).copy(kept);
        // Without write permission on the folder no file can be created in it, though the copied
        // file keeps its own write permission. Saving to it therefore has to work without making a
        // new file beside it.
        QFile(ro).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // Lives until the end of the block, so both saves below run under it.
        FileModesApply modes;
        EXPECT_NO_THROW(page->Syntax->SaveToFile(kept));
        QFile c(kept);
        EXPECT_TRUE(c.open(QIODevice::ReadOnly) && c.readAll().endsWith("x?>"));
        try {
            page->Syntax->SaveToFile(ro + QStringLiteral("/new.php"));
            ADD_FAILURE() << "saved in a read-only folder";
        } catch (const std::runtime_error &e) {
            // The message names the file, the folder and the system's reason, so the user can tell
            // a folder that refuses new files from other errors.
            EXPECT_EQ(QString::fromUtf8(e.what()), "The file " + ro + "/new.php could not be created in the folder " +
                                                       ro + ": Permission denied");
        }
        // Gives write permission back, because the temporary directory could not otherwise delete
        // the file inside when it is cleaned up.
        QFile(ro).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Errors of the callback are swallowed; the change stays.
    page->OnSyntTextChange = [](ui::SyntaxEditor *) { throw std::runtime_error("boom"); };
    type(QStringLiteral("y"));
    EXPECT_EQ(page->Syntax->LineText(2), "xy?>");
}

// With TreeEvent and Page left unset, a typed letter and a replaced text must still count as one
// change each.
TEST_F(ScriptEditor, WithoutARecordChangesOnlyReachTheCallback) {
    int changes = 0;
    page->OnSyntTextChange = [&](ui::SyntaxEditor *) { ++changes; };
    type(QStringLiteral("a"));
    page->Syntax->SetText(QStringLiteral("b"));
    EXPECT_EQ(changes, 2);
}

TEST_F(ScriptEditor, MouseEntryAndSelectionReachTheCallback) {
    page->SyntaxMouseEnter(page->Syntax); // unset: nothing
    page->SyntaxSelectionChanged(page->Syntax);
    QList<TScript *> seen;
    page->OnSyntaxMOuseEnter = [&](TScript *p) { seen << p; };
    page->Syntax->SetText(QStringLiteral("abc"));
    // Selecting text reaches the same callback as the mouse entering the editor, with the page as
    // argument.
    page->Syntax->setSelection(0, 0, 0, 2);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), page.get());
    // The two paths treat a throwing callback differently: the mouse entry swallows the error, and
    // the selection change passes it on to whoever called it.
    page->OnSyntaxMOuseEnter = [](TScript *) { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(page->SyntaxMouseEnter(page->Syntax));
    EXPECT_THROW(page->SyntaxSelectionChanged(page->Syntax), std::runtime_error);
}

TEST_F(ScriptEditor, ErrorSignAndItsClearing) {
    TAddInModule module;
    module.PHPModule = new TPHPModule(&module);
    // Connects the module's calls to the editor page; EditorLine and MarkErrorLine below work
    // through these hooks.
    InstallScriptEditorHooks(&module);
    TTreeEvent record;
    record.Script = page.get();
    page->Syntax->SetText(QStringLiteral("<?php\n  fail();\n?>"));
    // EditorLine counts from one, so 2 is the "fail();" line, while MarkErrorLine below takes the
    // zero-based 1 for the same line. A number past the end gives an empty string.
    EXPECT_EQ(module.PHPModule->EditorLine(&record, 2), "  fail();");
    EXPECT_EQ(module.PHPModule->EditorLine(&record, 9), "");

    // Runs the same display twice, cleared first by a click on the gutter sign and then by the
    // close button. The second round also shows that a new error can be marked after a clearing.
    for (int way = 0; way < 2; ++way) {
        module.MarkErrorLine(page.get(), 1, QStringLiteral("Call to undefined function fail()"));
        auto objects = page->Syntax->GutterObjects();
        ASSERT_EQ(objects.size(), 1);
        EXPECT_EQ(objects[0]->Line, 1);
        EXPECT_EQ(objects[0]->BgColor, QColor(255, 0, 0));
        EXPECT_EQ(objects[0]->ImageIndex, 4);
        EXPECT_EQ(page->Syntax->GutterHint(1), "Call to undefined function fail()");
        EXPECT_NE(page->Syntax->markersAtLine(1), 0u);
        if (way == 0) { // the message as the sign's hint
            const int y = int(page->Syntax->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0,
                                                          page->Syntax->positionFromLineIndex(1, 0)));
            // The line number margin is 20 wide for a short text, so x = 25 falls into the sign
            // margin next to it.
            const QPoint at(25, y + 2);
            QHelpEvent help(QEvent::ToolTip, at, page->Syntax->viewport()->mapToGlobal(at));
            QApplication::sendEvent(page->Syntax->viewport(), &help);
            EXPECT_EQ(QToolTip::text(), "Call to undefined function fail()");
            QToolTip::hideText();
        }
        // What the status pane adds, and a gutter object of someone else.
        page->ErrorPanel->show();
        page->ErrorSplitter->show();
        page->ErrorList->addItem(QStringLiteral("12:00:00 2 Call to undefined function fail()"));
        // Clearing empties the whole gutter, so an object that MarkErrorLine did not add has to go
        // as well.
        page->Syntax->AddGutterObject()->Line = 0;
        if (way == 0)
            page->Syntax->ClickGutter(1);
        else
            page->BtnCancel->click();
        EXPECT_TRUE(page->Syntax->GutterObjects().isEmpty());
        EXPECT_EQ(page->Syntax->markersAtLine(1), 0u);
        EXPECT_FALSE(page->ErrorPanel->isVisible());
        EXPECT_FALSE(page->ErrorSplitter->isVisible());
        EXPECT_EQ(page->ErrorList->count(), 0);
    }
}

TEST_F(ScriptEditor, OverlayPictureStaysCentred) {
    // With a picture of 128 by 128, (301 - 128) / 2 is 86 after integer division and (200 - 128) /
    // 2 is 36. The odd width checks the rounding.
    page->EffectsPanel1->setGeometry(0, 0, 301, 200);
    page->EffectsPanel1->show();
    QApplication::processEvents();
    EXPECT_EQ(page->AdvOfficeImage1->pos(), QPoint(86, 36));
    page->EffectsPanel1->resize(100, 100); // smaller than the picture
    QApplication::processEvents();
    // (100 - 128) / 2 is -14: the picture stays centred and reaches over the panel's edges, and
    // its position is not held at zero.
    EXPECT_EQ(page->AdvOfficeImage1->pos(), QPoint(-14, -14));
}

} // namespace
