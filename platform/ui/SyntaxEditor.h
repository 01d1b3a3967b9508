#pragma once
// A syntax-highlighting editor over QScintilla: a lexer built from token rules (regular
// expressions tried in order at each position), completion lists that open after a start
// string, parameter hints for the call at the caret, and gutter objects (an image, a line
// colour and a hint on one line, with a click handler).

#include <Qsci/qscilexercustom.h>
#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QsciMacro;
class QsciPrinter;

namespace ui {

class SyntaxEditor;

// Styles and rules of a lexer. Rules are regular expressions in extended syntax (blanks
// and line breaks ignored), matched case-insensitively and anchored at the position; the
// first rule that matches a non-empty text at a position gives the token there. Text no rule
// matches takes style 0.
//
// The analysis restarts at the start of a line: each line keeps the lexer's state at its
// start (inside or outside the outer range, the depth of the ranges, the styled ranges open,
// and whether a token of an earlier line runs into it). An edit restyles from the changed
// line on, starting at the line where the token that runs into it began, or earlier at a line
// whose token was decided by text after it (a quote left open looks for its close to the end
// of the text), and stops at the first line whose start state is what it was before (going on
// at the next changed line, if one is asked for).
class RegexLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    RegexLexer(const QString &name, const QString &extension, QObject *parent = nullptr);

    struct Rule {
        QString name;
        int style;
        int tokenType;
        QRegularExpression expr;
        QString end; // SetRuleEnd's pattern
    };

    // A style by name; unset colours and an empty family take the defaults.
    int AddStyle(const QString &name, const QColor &color, bool bold = false, const QColor &paper = QColor(),
                 const QString &family = QString(), int pointSize = 0);
    int StyleIndex(const QString &name) const;
    void AddRule(const QString &name, int style, int tokenType, const QString &pattern);
    // A token of rule `name` that runs over lines ends at the first match of `end` after its
    // first line (\\1 ... \\9 there stand for the token's own groups), else at the end of the
    // text, as the rule's pattern says: an edit inside such a token, away from its first and
    // last lines, restyles the lines around the edit instead of the whole token.
    void SetRuleEnd(const QString &name, const QString &end);
    // A word group: tokens of `tokenType` equal (ignoring case) to one of `words` take
    // `style`. Groups are tried in the order they were added; the first that holds the word
    // gives its style.
    void AddKeywords(const QStringList &words, int tokenType, int style);
    // Text outside the pairs `open` … `close` (from the start of the text) takes `style`;
    // the open and close strings themselves are left to the rules.
    void SetOuterRange(const QString &open, const QString &close, int style);

    // Tokens that open and close a collapsible range: a token of `openType` equal to `open`
    // (any text when empty) opens one, a token of `closeType` equal to `close` closes it.
    // With `style` set, the text between the open and the close token gets that style's
    // background, drawn under the text's own styles (such a range does not nest).
    void AddRange(int openType, const QString &open, int closeType, const QString &close, int style = -1);
    // The indicator that draws the background of styled range `index` (in the order added).
    static int RangeIndicator(int index) { return 8 + index; }

    QString Extension() const { return m_extension; }
    const std::vector<Rule> &Rules() const { return m_rules; }
    // The tokens of a text as (start, length, style), in characters.
    struct Token {
        int start, length, style, tokenType;
    };
    std::vector<Token> Tokens(const QString &text) const;
    // The names of the token types, by type.
    void SetTokenTypeNames(const QStringList &names) { m_typeNames = names; }
    QString TokenTypeName(int tokenType) const { return m_typeNames.value(tokenType); }
    // The token at a byte position of the editor's styled text; false where there is none.
    bool TokenAt(long position, Token &token, QString *text = nullptr) const;

    const char *language() const override;
    QString description(int style) const override;
    void styleText(int start, int end) override;
    void setEditor(QsciScintilla *editor) override;

private:
    // The lexer's state between two tokens.
    struct State {
        bool inner = false;
        int depth = 0;
        unsigned marks = 0; // styled ranges open, one bit each
    };
    State initialState() const;
    // The state at the start of the line where the token running into the position's line
    // began, and that line.
    State startOf(long position, int &line) const;
    // The same, or earlier where a line changed since it was styled: where an analysis for a
    // change at the position restarts.
    State restartOf(long position, int &line) const;
    static int encode(const State &s, bool continued);
    static State decode(int lineState);
    // The token at `i` of `text` in state `s`, which it advances; false when `text` is cut
    // short (not `whole`) where the token might go on.
    bool next(QStringView text, qsizetype i, bool whole, State &s, Token &out) const;
    // The token of rule `r` at `i`: its word group's style, and the ranges it opens or closes.
    Token token(QStringView text, qsizetype i, qsizetype length, const Rule &r, State &s) const;
    // Whether the token `t` found at `i` in state `s`, which the text to `lineEnd` (the end of
    // its first line) did not decide, is decided by the text to the end of the line it ends
    // in; when not, text anywhere after it may change it.
    bool decidedByItsLines(QStringView text, qsizetype i, qsizetype lineEnd, const State &s, const Token &t) const;
    // The rules joined into one expression, built on first use.
    void compileAll() const;
    mutable QRegularExpression m_all;
    mutable int m_markerBase = 0;
    void onModified(int position, int type, const char *, int length, int linesAdded, int, int, int, int,
                    int);
    // Lines changed since they were styled, as sorted disjoint ranges [first, last].
    std::vector<std::pair<int, int>> m_dirty;
    bool dirty(int line) const;
    void styled(int first, int last); // drops [first, last] from the changed lines
    // Lines, sorted, where a token starts that text past the line it ends in decided: an edit
    // after such a line marks the line changed.
    std::vector<int> m_far;
    void setFar(int first, int last, const std::vector<int> &lines); // the lines of [first, last]
    // Drops what the editor's lines keep of an earlier analysis, so that all is styled again.
    void restyleAll();
    struct Range;
    void defineIndicator(const Range &range);

    QByteArray m_name;
    QString m_extension;
    QStringList m_styleNames, m_typeNames;
    std::vector<Rule> m_rules;
    struct WordGroup {
        QSet<QString> words;
        int tokenType, style;
    };
    std::vector<WordGroup> m_groups;
    QString m_open, m_close;
    int m_outerStyle = -1;
    struct Range {
        int openType;
        QString open;
        int closeType;
        QString close;
        int style, mark; // mark: the bit of a styled range, -1 for none
    };
    std::vector<Range> m_ranges;
    int m_marks = 0;
    QPointer<QsciScintilla> m_connected;

    // The last token over lines of a rule with an end, kept while the edits since are inside
    // it (byte positions in the editor's text).
    struct LongToken {
        long start = -1, end = -1, firstLineEnd = -1;
        int style = 0, rule = -1;
        QStringList groups;         // the token's own groups
        QRegularExpression endExpr; // its end with them filled in, made on first use
    };
    LongToken m_long;
    mutable int m_matchedRule = -1;            // the rule with an end of the last token, else -1
    mutable QRegularExpressionMatch m_matched; // and its match
    void keepLongToken(long start, long firstLineEnd, long end, int style);
    // Restyles an edit inside m_long from the line before it to the line after; false when
    // that does not decide the styles (and nothing is changed).
    bool restyleInsideLongToken(int start, int end);
    // Styles from `line` in state `s` for a request to style [start, end); returns the line
    // where the next pass starts, past lines styled as before, or -1.
    int stylePass(int line, State s, int start, int end);
};

// One mark in the editor's gutter.
class GutterObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int Line = 0;
    QColor BgColor;
    int ImageIndex = -1;
    QString Hint;
    std::function<void(GutterObject *sender, int line, Qt::KeyboardModifiers shift)> OnClick;
};

// A completion list bound to an editor. Display strings may carry display codes between
// backslashes: \iN\ picks image N, \sN\ switches text style, \tc\ and \tr\ are column stops.
class CompletionList : public QObject {
    Q_OBJECT
public:
    explicit CompletionList(SyntaxEditor *editor);
    QStringList ItemList;   // display strings
    QStringList InsertList; // inserted texts, one for each display string
    QString StartString;    // opens the list when typed
    bool Sorted = false;    // entries sorted by their inserted text
    int Delay = 300;
    int ItemHeight = 15;
    QKeySequence ShortCut = QKeySequence(Qt::CTRL | Qt::Key_Space); // opens the list; empty for none
    // Fills the lists about to be shown; what it throws keeps the list closed.
    std::function<void(CompletionList *sender, const QPoint &caret, QStringList &display,
                       QStringList &insert)>
        OnGetAutoCompleteList;
    std::function<void(CompletionList *sender, const QString &inserted)> OnAfterComplete;

    // Rebuilds and shows the list at the caret, narrowed to the word typed before it; false
    // when it stays closed.
    Q_INVOKABLE bool Execute();
    // Narrows the rebuilt list to the word before the caret and shows it again.
    bool Filter();
    bool Visible() const;
    // The entries as shown, in order.
    Q_INVOKABLE QStringList Shown() const { return m_shownInsert; }
    // Completes with entry `index` of the shown list, as choosing it does.
    void Complete(int index);
    // The plain text of a display string: its codes removed, columns as blanks.
    static QString DisplayText(const QString &display, int *image = nullptr);

private:
    friend class SyntaxEditor;
    SyntaxEditor *m_editor;
    int m_id;
    QTimer m_delay;
    void applyItemHeight();
    QStringList m_allDisplay, m_allInsert, m_shownDisplay, m_shownInsert;
    QList<int> m_allImages;
};

// The parameter hint of the function call at the caret.
class ParamCompletion : public QObject {
    Q_OBJECT
public:
    explicit ParamCompletion(SyntaxEditor *editor);
    QStringList ItemList;  // hint lines, filled by OnGetParams
    int CurrentIndex = -1; // the current parameter, from 0; -1 none
    int Delay = 300;
    QColor Color = Qt::white;
    std::function<void(ParamCompletion *sender, const QString &funcName, int &position)> OnGetParams;

    // Asks for the hint of the call at the caret and shows it; false when it is empty.
    bool Execute();
    bool Visible() const;
    QString Text() const { return m_text; }
    // The highlighted part of the hint, the current parameter.
    QString Highlighted() const { return m_highlighted; }
    void Hide();

private:
    friend class SyntaxEditor;
    SyntaxEditor *m_editor;
    QTimer m_delay;
    QString m_text, m_highlighted;
};

// What a search looks for.
struct SearchOptions {
    bool caseSensitive = false, wholeWord = false, regex = false, backward = false;
};

class SyntaxEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit SyntaxEditor(QWidget *parent = nullptr);
    ~SyntaxEditor() override;

    void SetLexer(RegexLexer *lexer);
    // Images for gutter objects and completion entries, by index.
    void SetImages(const QList<QPixmap> &images);
    const QList<QPixmap> &Images() const { return m_images; }

    // The whole text replaced: undo history cleared, OnTextChanged called with position -1.
    void SetText(const QString &text);
    bool ReplacingText() const { return m_replacing; } // within SetText
    void LoadFromFile(const QString &path);            // throws std::runtime_error
    void SaveToFile(const QString &path);              // throws std::runtime_error; atomic
    // The text of a line (from 0) without its line break.
    QString LineText(int line) const;
    // The line-number margin: at least `minimum` pixels, wide enough for the last line's number.
    void SetLineNumberWidth(int minimum);

    // Gutter objects: the editor owns them.
    GutterObject *AddGutterObject();
    void ClearGutterObjects();
    QList<GutterObject *> GutterObjects() const;
    // Applies the objects' lines, colours and images to the gutter.
    void UpdateGutterObjects();
    // What a click on the gutter at `line` does.
    void ClickGutter(int line, Qt::KeyboardModifiers shift = Qt::NoModifier);
    QString GutterHint(int line) const;
    // The hint at a point of the viewport: a gutter object's, the hidden lines of a collapsed
    // range beside the fold margin, or the type of the token under the point.
    QString HintAt(const QPoint &point) const;
    // The hint shown while the scroll bar is dragged: the top line.
    QString ScrollHint() const;

    // Events: a text change (position -1 for a whole-text replacement), mouse entry and
    // selection changes.
    std::function<void(SyntaxEditor *sender, int pos, int count, int lineChange)> OnTextChanged;
    std::function<void(SyntaxEditor *sender)> OnMouseEnter;
    std::function<void(SyntaxEditor *sender)> OnSelectionChanged;

    // Find and replace, as the find and replace dialogs ask for them.
    // Selects the next match from the caret, wrapping around the text.
    bool Find(const QString &text, const SearchOptions &options = {});
    bool FindNext(); // the last search again
    // The word at the caret, next or prior to it.
    bool FindCurrentWord(bool backward);
    enum ReplaceAnswer { raYes, raNo, raAll, raCancel };
    // Replaces the matches from the caret to the end of the text and then from its start back
    // to the caret, as Find wraps (the first one only unless `all`); `confirm`, when set, is
    // asked before each one. Returns the count replaced.
    int Replace(const QString &text, const QString &with, const SearchOptions &options, bool all,
                const std::function<ReplaceAnswer(const QString &text)> &confirm = {});
    static QString NotFoundText(const QString &text);       // "Search string '%s' not found."
    static QString ConfirmReplaceText(const QString &text); // "Replace this occurence of '%s'?"
    void GotoLine(int line);                                // from 0

    // Prints the whole text; false when the printer could not start.
    bool Print(QsciPrinter &printer);

    // A keyboard macro: recorded editing commands, played back at the caret.
    void StartMacroRecording();
    void StopMacroRecording();
    void PlayMacro();
    bool MacroRecording() const { return m_recording; }
    bool HasMacro() const { return m_hasMacro; }

    // The identifier that ends at the caret, and the function of the call the caret is in.
    QString WordBeforeCaret() const;
    QString CallAtCaret(int *namePosition = nullptr) const;
    int CaretPosition() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CompletionList;
    friend class ParamCompletion;
    void onModified(int position, int type, const char *text, int length, int linesAdded, int line, int, int,
                    int, int);
    void onCharAdded(int ch);
    void onUserList(int id, const QString &text);
    void guarded(const std::function<void()> &call);

    // Typing without QScintilla's accessibility events on each insertion and deletion, which
    // count the characters from the start of the text (see typed()).
    void typed(const std::function<void()> &work);
    void flushChange();
    QByteArray bytesAt(long position, long length) const;
    struct Change {
        int type;
        long position, length;
        int linesBefore;
        QByteArray text;
    };
    std::optional<Change> m_change; // told the editor's listeners once it is done
    int m_typing = 0;
    long m_typingMask = 0;

    void fitLineNumbers();

    QList<QPixmap> m_images;
    int m_lineNumberWidth = -1;
    std::vector<std::unique_ptr<GutterObject>> m_gutter;
    QList<QPointer<CompletionList>> m_lists;
    QPointer<CompletionList> m_shownList; // the list last shown
    QPointer<ParamCompletion> m_params;
    bool m_replacing = false;
    int m_nextListId = 1;
    QsciMacro *m_macro = nullptr;
    bool m_recording = false, m_hasMacro = false;
};

} // namespace ui
