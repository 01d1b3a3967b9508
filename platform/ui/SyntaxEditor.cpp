#include "ui/SyntaxEditor.h"

#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace ui {

// --- RegexLexer

namespace {

// What a line keeps besides the lexer's state at its start.
constexpr int Styled = 1;    // the line is styled from that state, its text unchanged since
constexpr int Inner = 2;     // inside the outer range
constexpr int Continued = 4; // a token of an earlier line runs into it
// A line state packs the flags into bits 0 to 2, the marks into bits 3 to 10 and the depth into
// the bits from 11 on. The depth limit has 20 bits, so the whole ends at bit 30 and the number
// never turns negative.
constexpr int MarkShift = 3, MarkBits = 8, DepthShift = MarkShift + MarkBits, MaxDepth = 0xFFFFF;
// Scintilla's fold level has 12 bits for its number, which starts at 0x400: 0x400 + 0xBFF = 0xFFF
// is the largest, and a greater depth would run into the flag bits.
constexpr int FoldBase = 0x400, FoldHeader = 0x2000, FoldMaxDepth = 0xBFF;

// The length in UTF-8 of UTF-16 text.
qsizetype utf8Length(QStringView text) {
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Each half of a surrogate pair counts as 2, which makes the 4 bytes UTF-8 needs for the
        // pair. The halves may even fall into separate tokens without shifting later byte
        // positions.
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
    }
    return n;
}

// The position after the next line break in [from, to), or -1: "\n", "\r\n" or a lone "\r",
// as the editor counts lines.
qsizetype nextLineStart(QStringView text, qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k) {
        const QChar c = text[k];
        if (c == QLatin1Char('\n'))
            return k + 1;
        if (c == QLatin1Char('\r') && (k + 1 >= text.size() || text[k + 1] != QLatin1Char('\n')))
            return k + 1;
    }
    return -1;
}

} // namespace

RegexLexer::RegexLexer(const QString &name, const QString &extension, QObject *parent)
    : QsciLexerCustom(parent), m_name(name.toUtf8()), m_extension(extension) {}

// A style's number is its place in m_styleNames, which is also how StyleIndex and description find
// it, so names have to be appended and never moved. An invalid colour or paper, an empty family or
// a size of 0 leaves the default in place.
int RegexLexer::AddStyle(const QString &name, const QColor &color, bool bold, const QColor &paper,
                         const QString &family, int pointSize) {
    const int style = int(m_styleNames.size());
    m_styleNames << name;
    QFont f = defaultFont(style);
    if (!family.isEmpty())
        f.setFamily(family);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    f.setBold(bold);
    setFont(f, style);
    if (color.isValid())
        setColor(color, style);
    if (paper.isValid())
        setPaper(paper, style);
    return style;
}

int RegexLexer::StyleIndex(const QString &name) const { return int(m_styleNames.indexOf(name)); }

// A pattern that does not compile throws before anything is stored, so the rules so far stay in
// force. The order of the calls is the priority of the rules. Clearing m_all makes next() build
// the joined expression again.
void RegexLexer::AddRule(const QString &name, int style, int tokenType, const QString &pattern) {
    QRegularExpression expr(pattern, QRegularExpression::ExtendedPatternSyntaxOption |
                                         QRegularExpression::CaseInsensitiveOption);
    if (!expr.isValid())
        throw std::invalid_argument(
            QStringLiteral("Rule %1: %2").arg(name, expr.errorString()).toStdString());
    expr.optimize();
    m_rules.push_back({name, style, tokenType, expr});
    m_all = QRegularExpression();
    restyleAll();
}

void RegexLexer::SetRuleEnd(const QString &name, const QString &end) {
    for (Rule &r : m_rules)
        if (r.name == name) {
            r.end = end;
            m_long = LongToken();
            return;
        }
    throw std::invalid_argument(QStringLiteral("No rule %1").arg(name).toStdString());
}

void RegexLexer::keepLongToken(long start, long firstLineEnd, long end, int style) {
    m_long = {start, end, firstLineEnd, style, m_matchedRule, m_matched.capturedTexts(), QRegularExpression()};
}

// The end of the long token: the rule's end with the token's own groups as the text they
// matched.
static QRegularExpression endOfToken(const RegexLexer::Rule &r, const QStringList &groups) {
    static const QRegularExpression group(QStringLiteral(R"((?<!\\)\\([1-9]))"));
    QString pattern;
    qsizetype at = 0;
    for (auto it = group.globalMatch(r.end); it.hasNext();) {
        const QRegularExpressionMatch g = it.next();
        pattern += QStringView(r.end).mid(at, g.capturedStart() - at);
        pattern += QStringLiteral("(?:") + QRegularExpression::escape(groups.value(g.captured(1).toInt())) +
                   QLatin1Char(')');
        at = g.capturedEnd();
    }
    pattern += QStringView(r.end).mid(at);
    return QRegularExpression(pattern, r.expr.patternOptions());
}

// Words are stored in lower case, since token() looks up the lowered text. They give another style
// to tokens of the given type; when two groups of that type hold the same word, the one added
// first decides.
void RegexLexer::AddKeywords(const QStringList &words, int tokenType, int style) {
    WordGroup group{{}, tokenType, style};
    for (const QString &w : words)
        group.words.insert(w.toLower());
    m_groups.push_back(std::move(group));
    restyleAll();
}

void RegexLexer::SetOuterRange(const QString &open, const QString &close, int style) {
    m_open = open;
    m_close = close;
    m_outerStyle = style;
    restyleAll();
}

// Each range counts depth for folding; a style of 0 or more also gives it a mark bit and an
// indicator, for which the line state has room eight times. Without an editor yet, setEditor
// defines the indicator later.
void RegexLexer::AddRange(int openType, const QString &open, int closeType, const QString &close, int style) {
    int mark = -1;
    if (style >= 0) {
        if (m_marks >= MarkBits)
            throw std::invalid_argument("Too many styled ranges");
        mark = m_marks++;
    }
    m_ranges.push_back({openType, open, closeType, close, style, mark});
    if (style >= 0 && editor())
        defineIndicator(m_ranges.back());
    restyleAll();
}

// With an outer range, lexing begins outside it, in text that gets the outer style until `open` is
// found. A negative outer style means there is none, and the rules apply from the first character.
RegexLexer::State RegexLexer::initialState() const {
    State s;
    s.inner = m_outerStyle < 0;
    return s;
}

// Styled is left to the callers, as a line can have a known state before its text is styled.
// decode() gives back inner, marks and depth and ignores the Styled and Continued flags.
int RegexLexer::encode(const State &s, bool continued) {
    return (s.inner ? Inner : 0) | (continued ? Continued : 0) | int(s.marks << MarkShift) |
           (qMin(s.depth, MaxDepth) << DepthShift);
}

RegexLexer::State RegexLexer::decode(int lineState) {
    State s;
    s.inner = lineState & Inner;
    s.marks = unsigned(lineState >> MarkShift) & ((1u << MarkBits) - 1);
    s.depth = lineState >> DepthShift;
    return s;
}

RegexLexer::Token RegexLexer::token(QStringView text, qsizetype i, qsizetype length, const Rule &r,
                                    State &s) const {
    const QStringView token = text.mid(i, length);
    int style = r.style;
    QString lower;
    for (const WordGroup &g : m_groups) {
        if (g.tokenType != r.tokenType)
            continue;
        if (lower.isNull())
            lower = token.toString().toLower();
        if (g.words.contains(lower)) {
            style = g.style;
            break;
        }
    }
    for (const Range &range : m_ranges) {
        if (r.tokenType == range.openType &&
            (range.open.isEmpty() || token.compare(range.open, Qt::CaseInsensitive) == 0)) {
            ++s.depth;
            if (range.mark >= 0)
                s.marks |= 1u << range.mark;
            break;
        }
        if (r.tokenType == range.closeType &&
            (range.close.isEmpty() || token.compare(range.close, Qt::CaseInsensitive) == 0)) {
            s.depth = qMax(0, s.depth - 1);
            if (range.mark >= 0)
                s.marks &= ~(1u << range.mark);
            break;
        }
    }
    if (m_outerStyle >= 0 && token == m_close)
        s.inner = false;
    return {int(i), int(length), style, r.tokenType};
}

void RegexLexer::compileAll() const {
    // A branch-reset group numbers each alternative's groups from 1, so the rules' own back
    // references hold; after its rule, alternative k fills groups up to its marker group.
    int groups = 0;
    // Example: rule 0 has one group and rule 1 none, so m_markerBase is 2. Rule 0 is filled up
    // with one empty group to reach group 2, rule 1 with three to reach group 3. A match of rule 1
    // sets groups 2 and 3, so next() finds the rule by looking for the highest marker set.
    for (const Rule &r : m_rules)
        groups = qMax(groups, r.expr.captureCount());
    m_markerBase = groups + 1;
    QString pattern = QStringLiteral("(?|");
    for (size_t k = 0; k < m_rules.size(); ++k) {
        if (k)
            pattern += QLatin1Char('|');
        // The line break before the parenthesis ends a # comment that a pattern may finish with;
        // in extended syntax the comment would otherwise swallow the parenthesis.
        pattern += QStringLiteral("(?:") + m_rules[k].expr.pattern() + QStringLiteral("\n)");
        for (int g = m_rules[k].expr.captureCount(); g < m_markerBase + int(k); ++g)
            pattern += QStringLiteral("()");
    }
    pattern += QLatin1Char(')');
    // Without rules the expression is one that never matches. Its pattern is not empty, so next()
    // does not take it for one still to be compiled.
    m_all = QRegularExpression(m_rules.empty() ? QStringLiteral("(?!)") : pattern,
                               QRegularExpression::ExtendedPatternSyntaxOption |
                                   QRegularExpression::CaseInsensitiveOption);
    m_all.optimize();
}

bool RegexLexer::next(QStringView text, qsizetype i, bool whole, State &s, Token &out) const {
    m_matchedRule = -1;
    // Text cut short (`whole` false) may not decide the token: a match that reaches its end
    // could have gone on, a rule that failed there could have matched.
    if (!s.inner) {
        qsizetype j = text.indexOf(m_open, i);
        if (j < 0 && !whole)
            return false;
        // Outside to the end of the text: the state stays outside, as a line after it
        // begins outside (the text typed there is styled as the outer text).
        if (j < 0)
            j = text.size();
        else
            s.inner = true;
        if (j > i) {
            out = {int(i), int(j - i), m_outerStyle, -1};
            return true;
        }
    }
    // All rules in one expression: the first alternative that matches is the first rule.
    // Only where that match is empty are the rules after it tried one by one.
    const QRegularExpression::MatchType type =
        whole ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch;
    // The subject is the editor's text, valid UTF-16: checking it at every position would
    // cost the whole text each time.
    const QRegularExpression::MatchOptions options =
        QRegularExpression::AnchorAtOffsetMatchOption | QRegularExpression::DontCheckSubjectStringMatchOption;
    if (m_all.pattern().isEmpty())
        compileAll();
    size_t from = 0;
    if (m_all.isValid()) {
        const QRegularExpressionMatch all = m_all.match(text, i, type, options);
        if (all.hasPartialMatch())
            return false;
        if (!all.hasMatch()) {
            out = {int(i), 1, 0, 0};
            return true;
        }
        size_t first = 0;
        for (size_t k = m_rules.size(); k-- > 0;)
            if (all.capturedStart(m_markerBase + int(k)) >= 0) {
                first = k;
                break;
            }
        if (all.capturedLength() > 0) {
            out = token(text, i, all.capturedLength(), m_rules[first], s);
            if (!m_rules[first].end.isEmpty()) {
                m_matchedRule = int(first);
                m_matched = all;
            }
            return true;
        }
        from = first + 1;
    }
    for (size_t k = from; k < m_rules.size(); ++k) {
        const QRegularExpressionMatch m = m_rules[k].expr.match(text, i, type, options);
        if (m.hasPartialMatch())
            return false;
        if (m.hasMatch() && m.capturedLength() > 0) {
            out = token(text, i, m.capturedLength(), m_rules[k], s);
            if (!m_rules[k].end.isEmpty()) {
                m_matchedRule = int(k);
                m_matched = m;
            }
            return true;
        }
    }
    out = {int(i), 1, 0, 0};
    return true;
}

bool RegexLexer::decidedByItsLines(QStringView text, qsizetype i, qsizetype lineEnd, const State &s,
                                   const Token &t) const {
    // Outer text is decided by the opening that ends it; where that opening starts a line,
    // the line's state (outside) has it found again there.
    if (t.tokenType < 0 || lineEnd < 0)
        return true;
    const qsizetype lastEnd = nextLineStart(text, i + t.length - 1, text.size());
    if (lastEnd < 0)
        return true; // the token runs into the last line, and all after its first line is in it
    if (lastEnd <= lineEnd)
        return false; // the text to the end of its line did not decide it
    // Again on the text to the end of its last line: an edit in the lines it runs into
    // restyles from its first line.
    const int rule = m_matchedRule;
    const QRegularExpressionMatch matched = m_matched;
    State copy = s;
    Token again;
    const bool decided = next(text.left(lastEnd), i, false, copy, again) && again.length == t.length;
    m_matchedRule = rule;
    m_matched = matched;
    return decided;
}

// The tokens cover the text without gaps, as each starts where the last one ended. With the whole
// text at hand next() cannot ask for more, so its result needs no check.
std::vector<RegexLexer::Token> RegexLexer::Tokens(const QString &text) const {
    std::vector<Token> out;
    State s = initialState();
    for (qsizetype i = 0; i < text.size();) {
        Token t;
        next(text, i, true, s, t);
        out.push_back(t);
        i += t.length;
    }
    return out;
}

const char *RegexLexer::language() const { return m_name.constData(); }

QString RegexLexer::description(int style) const { return m_styleNames.value(style); }

// The base class is called before the indicators are defined, because defineIndicator and
// restyleAll reach the editor through editor(). The former editor is disconnected, so that its
// changes no longer mark lines of the new one.
void RegexLexer::setEditor(QsciScintilla *ed) {
    if (m_connected)
        disconnect(m_connected, &QsciScintillaBase::SCN_MODIFIED, this, &RegexLexer::onModified);
    QsciLexerCustom::setEditor(ed);
    m_connected = ed;
    if (!ed)
        return;
    connect(ed, &QsciScintillaBase::SCN_MODIFIED, this, &RegexLexer::onModified);
    for (const Range &r : m_ranges)
        if (r.mark >= 0)
            defineIndicator(r);
    restyleAll();
}

void RegexLexer::defineIndicator(const Range &r) {
    // A box in the style's background, under the text and the styles' own backgrounds.
    QsciScintilla *ed = editor();
    const int indicator = RangeIndicator(r.mark);
    ed->SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, indicator, 8L /* INDIC_STRAIGHTBOX */);
    ed->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, indicator, paper(r.style));
    ed->SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, indicator, 255L);
    ed->SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, indicator, 0L);
    ed->SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, indicator, 1L);
}

RegexLexer::State RegexLexer::startOf(long position, int &line) const {
    // Back to the line where the token running into the position's line began.
    QsciScintilla *ed = editor();
    auto lineState = [ed](int l) { return int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, l)); };
    line = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
    while (line > 0 && (lineState(line) & Continued))
        --line;
    return line == 0 ? initialState() : decode(lineState(line));
}

RegexLexer::State RegexLexer::restartOf(long position, int &line) const {
    // The lines before the styled position are as a fresh analysis would leave them, but for
    // those an edit after them changed: the first of them is the earliest change.
    const State s = startOf(position, line);
    if (m_dirty.empty() || m_dirty.front().first >= line)
        return s;
    return startOf(editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, m_dirty.front().first), line);
}

// Lexes again from the line startOf finds until a token's end passes the position. `at` counts
// bytes while `i` counts UTF-16 units. At or beyond the end of the text it returns false, and
// `token` may have been changed all the same.
bool RegexLexer::TokenAt(long position, Token &token, QString *tokenText) const {
    QsciScintilla *ed = editor();
    if (!ed || position < 0)
        return false;
    int line = 0;
    State s = startOf(position, line);
    const long from = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *bytes = reinterpret_cast<const char *>(
        ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, from, length - from));
    const QString text = QString::fromUtf8(bytes, length - from);
    long at = from;
    for (qsizetype i = 0; i < text.size(); i += token.length) {
        next(text, i, true, s, token);
        at += long(utf8Length(QStringView(text).mid(i, token.length)));
        if (position < at) {
            if (tokenText)
                *tokenText = text.mid(i, token.length);
            return true;
        }
    }
    return false;
}

void RegexLexer::restyleAll() {
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const int lines = int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
    for (int l = 0; l < lines; ++l)
        if (ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, l) != 0)
            ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, l, 0L);
    m_dirty.clear();
    m_far.clear();
    m_long = LongToken();
    ed->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0L);
    ed->viewport()->update();
}

void RegexLexer::onModified(int position, int type, const char *, int length, int linesAdded, int, int, int,
                            int, int) {
    // The changed line and the lines inserted after it are to be styled again; the lines after
    // them keep their state, against which the next analysis compares. (Writing the line
    // states here would redraw the whole view at each keystroke.)
    if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    // The long token follows an edit inside it, past its first line; any other edit drops it.
    if (m_long.start >= 0) {
        const bool insert = type & QsciScintillaBase::SC_MOD_INSERTTEXT;
        const long last = insert ? position : long(position) + length; // deleted: [position, last)
        if (position > m_long.firstLineEnd && last < m_long.end)
            m_long.end += insert ? length : -length;
        else if (position <= m_long.end + 1)
            m_long = LongToken();
    }
    int first = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
    const int changed = first;
    auto moved = [&](int l) { return l <= changed ? l : qMax(changed, l + linesAdded); };
    auto merge = [this](std::vector<std::pair<int, int>> dirty) {
        std::sort(dirty.begin(), dirty.end());
        m_dirty.clear();
        for (const auto &range : dirty)
            if (!m_dirty.empty() && range.first <= m_dirty.back().second + 1)
                m_dirty.back().second = qMax(m_dirty.back().second, range.second);
            else
                m_dirty.push_back(range);
    };
    std::vector<std::pair<int, int>> dirty;
    for (const auto &[a, b] : m_dirty)
        dirty.emplace_back(moved(a), moved(b));
    // A line whose token the text after it decided is analysed again after a change below it.
    for (int &l : m_far) {
        l = moved(l);
        if (l <= changed)
            dirty.emplace_back(l, l);
    }
    m_far.erase(std::unique(m_far.begin(), m_far.end()), m_far.end());
    merge(dirty);
    // Text deleted at the very end leaves nothing after the change for the editor to style,
    // though the token running into it may end otherwise now (a comment open to the end of
    // the text, which ends before a last line break): styled again from that token's line.
    if ((type & QsciScintillaBase::SC_MOD_DELETETEXT) && position > 0 &&
        position >= ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) {
        restartOf(position - 1, first);
        const long from = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, first);
        if (ed->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) > from)
            ed->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, from);
    }
    dirty = m_dirty;
    dirty.emplace_back(first, changed + qMax(0, linesAdded));
    merge(std::move(dirty));
}

bool RegexLexer::dirty(int line) const {
    // Finds the first range that begins after the line; the one before it is the only one that can
    // hold the line.
    auto it = std::upper_bound(m_dirty.begin(), m_dirty.end(), std::make_pair(line, INT_MAX));
    return it != m_dirty.begin() && std::prev(it)->second >= line;
}

void RegexLexer::setFar(int first, int last, const std::vector<int> &lines) {
    const auto from = std::lower_bound(m_far.begin(), m_far.end(), first);
    const auto to = std::upper_bound(from, m_far.end(), last);
    m_far.insert(m_far.erase(from, to), lines.begin(), lines.end());
}

// Takes lines `first` to `last` out of the dirty ranges. A range that reaches over both ends is
// split: 3 to 9 without 5 to 6 leaves 3 to 4 and 7 to 9.
void RegexLexer::styled(int first, int last) {
    std::vector<std::pair<int, int>> rest;
    for (const auto &[a, b] : m_dirty) {
        if (a < first)
            rest.emplace_back(a, qMin(b, first - 1));
        if (b > last)
            rest.emplace_back(qMax(a, last + 1), b);
    }
    m_dirty = std::move(rest);
}

bool RegexLexer::restyleInsideLongToken(int start, int end) {
    QsciScintilla *ed = editor();
    if (!ed || m_long.start < 0)
        return false;
    auto send = [ed](unsigned int message, long a = 0, long b = 0) { return ed->SendScintilla(message, a, b); };
    auto lineState = [&](int l) { return int(send(QsciScintillaBase::SCI_GETLINESTATE, l)); };
    auto lineStart = [&](int l) { return long(send(QsciScintillaBase::SCI_POSITIONFROMLINE, l)); };
    const int lines = ed->lines();
    const long length = send(QsciScintillaBase::SCI_GETLENGTH);
    // The window: from the line before the first change (unchanged, inside the token past its
    // first line) to the line after the last change.
    int first = int(send(QsciScintillaBase::SCI_LINEFROMPOSITION, start)), last = first;
    for (const auto &[a, b] : m_dirty)
        if (a <= first + 1 && b >= first - 1) { // the changed lines at the start
            first = qMin(first, a);
            last = qMax(last, b);
        }
    const int top = first - 1, bottom = qMin(last + 1, lines - 1);
    // Changed lines before it (a token there that later text decided) restyle from there.
    if (top < 0 || lineStart(top) <= m_long.firstLineEnd || (!m_dirty.empty() && m_dirty.front().first <= top))
        return false;
    // The token's end, on its last line or the line before, lies beyond the window.
    const int endLine = int(send(QsciScintillaBase::SCI_LINEFROMPOSITION, m_long.end));
    if (bottom + 1 >= endLine - 1 || m_long.end > length)
        return false;
    const int inside = lineState(top);
    if (!(inside & Continued) || !(inside & Styled) || lineState(bottom + 1) != inside || dirty(bottom + 1))
        return false;
    // The lines after it, up to the asked end, stay as they are.
    const int lastLine = int(send(QsciScintillaBase::SCI_LINEFROMPOSITION, qMax(long(start), long(end) - 1)));
    for (int l = bottom + 1; l <= lastLine; ++l)
        if (!(lineState(l) & Styled) || dirty(l))
            return false;
    // No end of the token in the window now.
    const long from = lineStart(top), to = lineStart(bottom + 1);
    const auto *bytes =
        reinterpret_cast<const char *>(send(QsciScintillaBase::SCI_GETRANGEPOINTER, from, to - from));
    if (m_long.endExpr.pattern().isEmpty())
        m_long.endExpr = endOfToken(m_rules[size_t(m_long.rule)], m_long.groups);
    if (!m_long.endExpr.isValid() || m_long.endExpr.match(QString::fromUtf8(bytes, to - from)).hasMatch())
        return false;

    const State s = decode(inside);
    // Line by line, each line's end apart: only the text whose styles change is drawn again
    // (a change reaching past what is being painted has the whole view painted again).
    startStyling(int(from));
    for (int l = top; l <= bottom; ++l) {
        const long lineEnd = send(QsciScintillaBase::SCI_GETLINEENDPOSITION, l);
        setStyling(int(lineEnd - lineStart(l)), m_long.style);
        setStyling(int(lineStart(l + 1) - lineEnd), m_long.style);
    }
    for (int l = top; l <= bottom; ++l) {
        send(QsciScintillaBase::SCI_SETLINESTATE, l, inside);
        if (!m_ranges.empty())
            send(QsciScintillaBase::SCI_SETFOLDLEVEL, l, FoldBase + qMin(s.depth, FoldMaxDepth));
    }
    // The styled ranges' marks over the window, changed only where they differ: each change
    // redraws.
    for (const Range &r : m_ranges)
        if (r.mark >= 0) {
            const int indicator = RangeIndicator(r.mark);
            const bool want = s.marks & (1u << r.mark);
            if (bool(send(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, from)) == want &&
                send(QsciScintillaBase::SCI_INDICATOREND, indicator, from) >= to)
                continue;
            send(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
            send(want ? QsciScintillaBase::SCI_INDICATORFILLRANGE : QsciScintillaBase::SCI_INDICATORCLEARRANGE,
                 from, to - from);
        }
    styled(top, bottom);
    const long styledTo = lastLine + 1 >= lines ? length : lineStart(lastLine + 1);
    if (styledTo > to)
        startStyling(int(styledTo));
    return true;
}

void RegexLexer::styleText(int start, int end) {
    QsciScintilla *ed = editor();
    if (!ed || restyleInsideLongToken(start, end))
        return;
    int line = 0;
    State s = restartOf(start, line);
    while ((line = stylePass(line, s, start, end)) >= 0)
        s = line == 0 ? initialState() : decode(int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line)));
}

int RegexLexer::stylePass(int line, State s, int start, int end) {
    QsciScintilla *ed = editor();
    auto lineState = [ed](int l) { return int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, l)); };
    auto setLineState = [ed](int l, int state) {
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, l, long(state));
    };
    const bool folds = !m_ranges.empty();
    auto setFold = [&](int l, int depth, int nextDepth) {
        if (folds)
            ed->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, l,
                              (FoldBase + qMin(depth, FoldMaxDepth)) | (nextDepth > depth ? FoldHeader : 0));
    };

    const long from = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    if (m_long.start >= from) // analysed again below, kept again when it still runs over lines
        m_long = LongToken();
    const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const int lastLine =
        int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, qMax(long(start), long(end) - 1)));
    // The text from the first line on, in whole lines: to a little beyond the asked end at
    // first, more when a token needs it.
    QString text;
    bool whole = false;
    long fetched = from;
    auto fetch = [&](long to) {
        const int toLine = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, qMin(to, length)));
        to = toLine + 1 >= ed->lines()
                 ? length
                 : ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, toLine + 1);
        const auto *bytes = reinterpret_cast<const char *>(
            ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, from, to - from));
        text = QString::fromUtf8(bytes, to - from);
        fetched = to;
        whole = to >= length;
    };
    fetch(qMax(long(end), from) + 4096);

    startStyling(int(from));
    setLineState(line, encode(s, false) | Styled);
    struct Run {
        int indicator;
        long start, length;
    };
    std::vector<Run> runs;
    long pos = from, styledTo = -1;
    int cur = line, curDepth = s.depth;
    std::vector<int> far; // the lines of tokens that text after the lines they end in decided
    int unclean = -1;     // the first line after `cur` not styled as before, when above `cur`
    int restart = -1;     // where the analysis for that line restarts, when it is a changed line
    int jump = -1;
    for (qsizetype i = 0; i < text.size() && styledTo < 0;) {
        const State before = s;
        Token t;
        // Tried on the text to the end of its line first: most tokens that decides. (Text may
        // follow a last line break, as much as any other.)
        const qsizetype lineEnd = nextLineStart(text, i, text.size());
        if (lineEnd < 0 || !next(QStringView(text).left(lineEnd), i, false, s, t)) {
            if (!next(text, i, whole, s, t)) {
                fetch(fetched + 2 * (fetched - from));
                continue;
            }
            if (!decidedByItsLines(text, i, lineEnd, before, t))
                far.push_back(cur);
        }
        const qsizetype tokenEnd = i + t.length;
        const long tokenBytes = long(utf8Length(QStringView(text).mid(i, t.length)));
        setStyling(int(tokenBytes), t.style);
        if (m_matchedRule >= 0)
            if (const qsizetype lineEnd = nextLineStart(text, i, tokenEnd); lineEnd >= 0 && lineEnd < tokenEnd)
                keepLongToken(pos, pos + long(utf8Length(QStringView(text).mid(i, lineEnd - i))), pos + tokenBytes,
                              t.style);
        if (const unsigned inside = before.marks & s.marks)
            for (const Range &r : m_ranges)
                if (r.mark >= 0 && (inside & (1u << r.mark))) {
                    if (!runs.empty() && runs.back().indicator == RangeIndicator(r.mark) &&
                        runs.back().start + runs.back().length == pos)
                        runs.back().length += tokenBytes;
                    else
                        runs.push_back({RangeIndicator(r.mark), pos, tokenBytes});
                }
        pos += tokenBytes;
        // The lines that start in the token or at its end.
        for (qsizetype k = i; (k = nextLineStart(text, k, tokenEnd)) >= 0;) {
            const bool inToken = k < tokenEnd;
            // After outer text the state is outside still: that the code block's opening
            // follows is the next line's to say.
            const State &at = inToken || t.tokenType < 0 ? before : s;
            setFold(cur, curDepth, at.depth);
            ++cur;
            curDepth = at.depth;
            if (inToken) {
                setLineState(cur, encode(at, true) | Styled);
                continue;
            }
            const int bits = encode(at, false), old = lineState(cur);
            if ((old & Styled) && (old & ~Styled) == bits && !dirty(cur)) {
                // As before from here on: the lines up to the asked end stay as they are,
                // unless one of them changed too.
                if (unclean <= cur) {
                    for (unclean = cur + 1; unclean <= lastLine && (lineState(unclean) & Styled) && !dirty(unclean);)
                        ++unclean;
                    restart = -1;
                    if (unclean <= lastLine && (lineState(unclean) & Styled))
                        startOf(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, unclean), restart);
                }
                // Up to a changed line the lines stay as they are: the next pass starts there
                // (a line styled with its start state, changed since, keeps that state).
                if (unclean <= lastLine && restart > cur) {
                    jump = restart;
                    styledTo = pos;
                    break;
                }
                if (unclean > lastLine) {
                    styledTo = lastLine + 1 >= ed->lines()
                                   ? length
                                   : ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1);
                    styledTo = qMax(styledTo, pos);
                    break;
                }
            }
            if (cur > lastLine) {
                setLineState(cur, bits);
                if (pos >= length) // an empty last line: no one asks to style it
                    setFold(cur, curDepth, curDepth);
                styledTo = pos;
                break;
            }
            setLineState(cur, bits | Styled);
        }
        i = tokenEnd;
    }
    if (styledTo < 0) {
        setFold(cur, curDepth, curDepth); // the end of the text
        styled(line, cur);
        setFar(line, cur, far);
    } else {
        styled(line, cur - 1);
        setFar(line, cur - 1, far);
        if (styledTo > pos)
            startStyling(int(styledTo));
    }

    // The styled ranges' marks over the styled text, changed only where they differ: each
    // change redraws.
    for (const Range &r : m_ranges) {
        if (r.mark < 0)
            continue;
        const int indicator = RangeIndicator(r.mark);
        std::vector<std::pair<long, long>> want, have;
        for (const Run &run : runs)
            if (run.indicator == indicator)
                want.emplace_back(run.start, run.start + run.length);
        for (long at = from; at < pos;) {
            const long runEnd =
                qMin(pos, ed->SendScintilla(QsciScintillaBase::SCI_INDICATOREND, indicator, at));
            if (ed->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, indicator, at))
                have.emplace_back(at, runEnd);
            if (runEnd <= at)
                break;
            at = runEnd;
        }
        if (want == have)
            continue;
        ed->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, indicator);
        ed->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, from, pos - from);
        for (const auto &[a, b] : want)
            ed->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, a, b - a);
    }
    return jump;
}

// --- CompletionList

CompletionList::CompletionList(SyntaxEditor *editor)
    : QObject(editor), m_editor(editor), m_id(editor->m_nextListId++) {
    editor->m_lists << this;
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] { m_editor->guarded([this] { Execute(); }); });
}

// Codes stand between backslashes: \i3\name\tr\int gives name, two blanks and int, with `image`
// set to 3. Other codes are dropped, and without an image code `image` keeps its value.
QString CompletionList::DisplayText(const QString &display, int *image) {
    static const QRegularExpression code(QStringLiteral(R"(\\([a-z]+)(\d*)\\)"));
    QString out;
    qsizetype at = 0;
    for (auto it = code.globalMatch(display); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(display).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        if (m.captured(1) == QLatin1String("i") && image)
            *image = m.captured(2).toInt();
        else if (m.captured(1) == QLatin1String("tr"))
            out += QStringLiteral("  ");
    }
    out += QStringView(display).mid(at);
    return out;
}

// What the handler leaves in the two lists is stored for the next call. Entries without a partner
// in the other list are ignored. Display, insert and image lists are filled in one order, so one
// index serves all three, and Filter() keeps the shown display and insert texts in step as well.
bool CompletionList::Execute() {
    QStringList display = ItemList, insert = InsertList;
    if (OnGetAutoCompleteList) {
        int line = 0, index = 0;
        m_editor->getCursorPosition(&line, &index);
        OnGetAutoCompleteList(this, QPoint(index, line), display, insert);
    }
    ItemList = display;
    InsertList = insert;
    QList<int> order;
    for (int i = 0; i < insert.size() && i < display.size(); ++i)
        order << i;
    if (Sorted)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return insert[a].compare(insert[b], Qt::CaseInsensitive) < 0; });
    m_allDisplay.clear();
    m_allInsert.clear();
    m_allImages.clear();
    for (int i : order) {
        int image = -1;
        m_allDisplay << DisplayText(display[i], &image);
        m_allInsert << insert[i];
        m_allImages << image;
    }
    return Filter();
}

bool CompletionList::Filter() {
    // The entries that go on with the word typed before the caret; a "$" the entry starts
    // with may stand before that word.
    const QString typed = m_editor->WordBeforeCaret();
    m_shownDisplay.clear();
    m_shownInsert.clear();
    QStringList shown;
    for (qsizetype i = 0; i < m_allInsert.size(); ++i) {
        const QString &insert = m_allInsert[i];
        const QStringView name =
            insert.startsWith(QLatin1Char('$')) ? QStringView(insert).mid(1) : QStringView(insert);
        if (!name.startsWith(typed, Qt::CaseInsensitive))
            continue;
        m_shownDisplay << m_allDisplay[i];
        m_shownInsert << insert;
        const int image = m_allImages[i];
        // QScintilla takes a number behind a question mark as the registered image to draw.
        shown << (image >= 0 && image < m_editor->m_images.size()
                      ? m_allDisplay[i] + QLatin1Char('?') + QString::number(image)
                      : m_allDisplay[i]);
    }
    // A list needs a screen to open on: not before the editor is shown.
    if (shown.isEmpty() || !m_editor->isVisible()) {
        if (m_editor->m_shownList == this && m_editor->isListActive())
            m_editor->cancelList();
        return false;
    }
    // The custom order lets the entries stand as Execute() arranged them, where Scintilla would
    // otherwise expect them in alphabetical order.
    m_editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETORDER, 2 /* SC_ORDER_CUSTOM */);
    // The list narrows here as the user types; the editor's own matching would hide it.
    m_editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETAUTOHIDE, 0L);
    m_editor->showUserList(m_id, shown);
    m_editor->m_shownList = this;
    applyItemHeight();
    return true;
}

void CompletionList::applyItemHeight() {
    // The editor's list box is a list widget of its own, filled anew at each showing.
    const QString sheet = QStringLiteral("QListWidget::item { height: %1px; }").arg(ItemHeight);
    for (QListWidget *box : m_editor->findChildren<QListWidget *>())
        if (box->styleSheet() != sheet)
            box->setStyleSheet(sheet);
}

bool CompletionList::Visible() const { return m_editor->isListActive(); }

// `index` counts the shown entries; onUserList passes -1 for a text it did not find, which does
// nothing.
void CompletionList::Complete(int index) {
    if (index < 0 || index >= m_shownInsert.size())
        return;
    if (m_editor->isListActive())
        m_editor->cancelList();
    const QString inserted = m_shownInsert[index];
    // Replaces the identifier before the caret, and a leading character the entry repeats
    // (a "$" typed before the name).
    const long caret = m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QString word = m_editor->WordBeforeCaret();
    long start = caret - long(word.toUtf8().size());
    // With $na typed and the entry $name, the word is na; the $ before it equals the entry's first
    // character and is replaced too, so that it does not stand twice.
    if (start > 0 && inserted.size() > 1 && m_editor->text(int(start - 1), int(start)) == inserted.left(1))
        --start;
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, caret);
    m_editor->replaceSelectedText(inserted);
    if (OnAfterComplete)
        OnAfterComplete(this, inserted);
}

// --- ParamCompletion

ParamCompletion::ParamCompletion(SyntaxEditor *editor) : QObject(editor), m_editor(editor) {
    editor->m_params = this;
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] { m_editor->guarded([this] { Execute(); }); });
}

// The list and the index are cleared before the handler is asked, so nothing is left from the last
// call. An empty list afterwards means there is no tip to show and closes an open one.
bool ParamCompletion::Execute() {
    int namePos = -1;
    const QString name = m_editor->CallAtCaret(&namePos);
    ItemList.clear();
    CurrentIndex = -1;
    int position = namePos;
    if (OnGetParams)
        OnGetParams(this, name, position);
    if (ItemList.isEmpty()) {
        Hide();
        return false;
    }
    m_text = ItemList.join(QLatin1Char('\n'));
    const QString first = ItemList.first();
    m_highlighted.clear();
    int hlStart = 0, hlEnd = 0;
    const qsizetype open = first.indexOf(QLatin1Char('('));
    // Finds the current parameter between the commas of the first item: in (a int, b int) index 1
    // starts behind the comma at 6, skips the blank and ends at 13, giving b int. With too few
    // commas indexOf gives -1, `from` becomes 0 and nothing is highlighted.
    if (CurrentIndex >= 0 && open >= 0) {
        qsizetype from = open + 1;
        for (int k = 0; k < CurrentIndex && from > 0; ++k)
            from = first.indexOf(QLatin1Char(','), from) + 1;
        if (from > 0) {
            qsizetype to = first.indexOf(QRegularExpression(QStringLiteral("[,)]")), from);
            if (to < 0)
                to = first.size();
            while (from < to && first[from] == QLatin1Char(' '))
                ++from;
            m_highlighted = first.mid(from, to - from);
            // Scintilla wants the highlight in bytes of the UTF-8 tip, so both ends are measured
            // on converted text.
            hlStart = int(first.left(from).toUtf8().size());
            hlEnd = hlStart + int(m_highlighted.toUtf8().size());
        }
    }
    const QByteArray tip = m_text.toUtf8();
    const long caret = m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    m_editor->SendScintilla(QsciScintillaBase::SCI_CALLTIPSETBACK, Color);
    m_editor->SendScintilla(QsciScintillaBase::SCI_CALLTIPSHOW, position >= 0 ? long(position) : caret,
                            tip.constData());
    m_editor->SendScintilla(QsciScintillaBase::SCI_CALLTIPSETHLT, hlStart, hlEnd);
    return true;
}

bool ParamCompletion::Visible() const {
    return m_editor->SendScintilla(QsciScintillaBase::SCI_CALLTIPACTIVE) != 0;
}

void ParamCompletion::Hide() {
    m_editor->SendScintilla(QsciScintillaBase::SCI_CALLTIPCANCEL);
    m_text.clear();
    m_highlighted.clear();
}

// --- SyntaxEditor

namespace {

// QScintilla's accessible interface counts the characters from the start of the text at each
// caret move, which makes typing slower the further down a long script the caret is. Without
// an assistive technology running the editor gets Qt's plain widget interface instead.
QAccessibleInterface *plainAccessible(const QString &, QObject *object) {
    if (auto *editor = qobject_cast<SyntaxEditor *>(object); editor && !QAccessible::isActive())
        return new QAccessibleWidget(editor, QAccessible::EditableText);
    return nullptr;
}

// Installed before the first editor exists, so that it comes before QScintilla's own.
const bool accessibleInstalled = [] {
    QAccessible::installFactory(plainAccessible);
    return true;
}();

} // namespace

SyntaxEditor::SyntaxEditor(QWidget *parent) : QsciScintilla(parent) {
    setUtf8(true);
    setMarginType(0, NumberMargin);
    setMarginType(1, SymbolMargin);
    setMarginSensitivity(1, true);
    setMarginSensitivity(0, true);
    setAutoCompletionSource(AcsNone);
    viewport()->installEventFilter(this);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &SyntaxEditor::onModified);
    // A typed character is reported as changed text before QScintilla's own handling of it.
    disconnect(this, SIGNAL(SCN_CHARADDED(int)), this, SLOT(handleCharAdded(int)));
    // Qt calls slots in the order they were connected, so for a typed character flushChange runs
    // first, then QScintilla's own handler, then onCharAdded.
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &SyntaxEditor::flushChange);
    connect(this, SIGNAL(SCN_CHARADDED(int)), this, SLOT(handleCharAdded(int)));
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &SyntaxEditor::onCharAdded);
    connect(this, &QsciScintilla::userListActivated, this, &SyntaxEditor::onUserList);
    // A character deleted while a list is open (even one the editor then closed) narrows or
    // widens it to the word before the caret.
    connect(this, &QsciScintillaBase::SCN_AUTOCCHARDELETED, this, [this] {
        if (m_shownList)
            guarded([this] { m_shownList->Filter(); });
    });
    connect(this, &QsciScintilla::marginClicked, this, [this](int, int line, Qt::KeyboardModifiers state) {
        guarded([&] { ClickGutter(line, state); });
    });
    connect(this, &QsciScintilla::linesChanged, this, &SyntaxEditor::fitLineNumbers);
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this,
            [this] { QToolTip::showText(QCursor::pos(), ScrollHint(), this); });
    connect(this, &QsciScintilla::selectionChanged, this, [this] {
        if (OnSelectionChanged)
            guarded([this] { OnSelectionChanged(this); });
    });
}

SyntaxEditor::~SyntaxEditor() {
    // Completion timers must not fire into a half-destroyed editor.
    for (auto &l : m_lists)
        if (l)
            l->m_delay.stop();
    if (m_params)
        m_params->m_delay.stop();
}

void SyntaxEditor::guarded(const std::function<void()> &call) {
    // Errors cannot cross Qt's event dispatch; they end here with a warning.
    try {
        call();
    } catch (const std::exception &e) {
        qWarning("SyntaxEditor: %s", e.what());
    }
}

void SyntaxEditor::SetLexer(RegexLexer *lexer) { setLexer(lexer); }

// An image's place in the list is its number for completion entries and for a gutter object's
// ImageIndex.
void SyntaxEditor::SetImages(const QList<QPixmap> &images) {
    m_images = images;
    for (int i = 0; i < images.size(); ++i)
        if (!images[i].isNull())
            registerImage(i, images[i]);
}

void SyntaxEditor::SetText(const QString &text) {
    // While this is set, onModified reports nothing and fitLineNumbers does nothing, so a new text
    // gives a single report, with position -1, once it is complete. The undo history is emptied,
    // so undo cannot go back to the former text.
    m_replacing = true;
    setText(text);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    setModified(false);
    m_replacing = false;
    fitLineNumbers();
    if (OnTextChanged)
        OnTextChanged(this, -1, int(text.size()), lines());
}

void SyntaxEditor::LoadFromFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("The file %1 could not be opened: %2").arg(path, f.errorString()).toStdString());
    SetText(QString::fromUtf8(f.readAll()));
}

void SyntaxEditor::SaveToFile(const QString &path) {
    // Through a temporary file beside it, so that a failed write keeps the old text; in a
    // folder that takes no new file, straight into the file when that may be written.
    const bool existed = QFileInfo::exists(path);
    QSaveFile f(path);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(text().toUtf8()) < 0 || !f.commit()) {
        if (!existed)
            throw std::runtime_error(QStringLiteral("The file %1 could not be created in the folder %2: %3")
                                         .arg(path, QFileInfo(path).absolutePath(), f.errorString())
                                         .toStdString());
        throw std::runtime_error(
            QStringLiteral("The file %1 could not be saved: %2").arg(path, f.errorString()).toStdString());
    }
    setModified(false);
}

QString SyntaxEditor::LineText(int line) const {
    if (line < 0 || line >= lines())
        return QString();
    QString t = text(line);
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r')))
        t.chop(1);
    return t;
}

void SyntaxEditor::SetLineNumberWidth(int minimum) {
    m_lineNumberWidth = minimum;
    fitLineNumbers();
}

void SyntaxEditor::fitLineNumbers() {
    // Not while a text is being set, which empties the editor first: once it is in.
    if (m_lineNumberWidth < 0 || m_replacing)
        return;
    // Measures as many nines as the line count has digits: 250 lines give 999, so the width needed
    // changes only when the count gains or loses a digit. A negative minimum, tested above, leaves
    // the margin alone.
    const QByteArray digits(QByteArray::number(qMax(1, lines())).size(), '9');
    const int needed = int(SendScintilla(SCI_TEXTWIDTH, long(STYLE_LINENUMBER), digits.constData())) + 6;
    if (marginWidth(0) != qMax(m_lineNumberWidth, needed))
        setMarginWidth(0, qMax(m_lineNumberWidth, needed));
}

// The editor owns the object, and the pointer holds until ClearGutterObjects. The object is drawn
// by the next UpdateGutterObjects, after its fields are set.
GutterObject *SyntaxEditor::AddGutterObject() {
    m_gutter.push_back(std::make_unique<GutterObject>());
    return m_gutter.back().get();
}

void SyntaxEditor::ClearGutterObjects() {
    m_gutter.clear();
    UpdateGutterObjects();
}

QList<GutterObject *> SyntaxEditor::GutterObjects() const {
    QList<GutterObject *> out;
    for (const auto &g : m_gutter)
        out << g.get();
    return out;
}

void SyntaxEditor::UpdateGutterObjects() {
    markerDeleteAll();
    // Two markers for each object: its image in the symbol margin and its line colour.
    for (int i = 0; i < int(m_gutter.size()) && i < 12; ++i) {
        // Object i uses markers 2i and 2i + 1, so twelve objects take 0 to 23 and stay below 25,
        // where Scintilla's fold markers begin. Objects beyond the twelfth are not drawn, yet
        // still answer clicks and hints.
        const GutterObject *g = m_gutter[size_t(i)].get();
        if (g->ImageIndex >= 0 && g->ImageIndex < m_images.size()) {
            markerDefine(m_images[g->ImageIndex], 2 * i);
            markerAdd(g->Line, 2 * i);
        }
        if (g->BgColor.isValid()) {
            markerDefine(Background, 2 * i + 1);
            setMarkerBackgroundColor(g->BgColor, 2 * i + 1);
            markerAdd(g->Line, 2 * i + 1);
        }
    }
}

void SyntaxEditor::ClickGutter(int line, Qt::KeyboardModifiers shift) {
    for (GutterObject *g : GutterObjects())
        if (g->Line == line && g->OnClick) {
            g->OnClick(g, line, shift);
            return; // the handler may have removed the objects
        }
}

QString SyntaxEditor::GutterHint(int line) const {
    for (const auto &g : m_gutter)
        if (g->Line == line && !g->Hint.isEmpty())
            return g->Hint;
    return QString();
}

// Beside the text, a gutter object's hint comes first, then the lines hidden by a closed fold.
// Over the text it is the type name of the token, and blanks have none.
QString SyntaxEditor::HintAt(const QPoint &point) const {
    int gutter = 0;
    for (int m = 0; m < 5; ++m)
        gutter += marginWidth(m);
    if (point.x() < gutter) {
        // The line beside the point, from the nearest text position.
        const int line =
            int(SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_POSITIONFROMPOINT, gutter, point.y())));
        const QString hint = GutterHint(line);
        if (!hint.isEmpty())
            return hint;
        if ((SendScintilla(SCI_GETFOLDLEVEL, line) & 0x2000 /* SC_FOLDLEVELHEADERFLAG */) &&
            !SendScintilla(SCI_GETFOLDEXPANDED, line)) {
            const int last = int(SendScintilla(SCI_GETLASTCHILD, line, -1L));
            QStringList hidden;
            for (int l = line + 1; l <= last && hidden.size() < 12; ++l)
                hidden << LineText(l);
            if (last - line > 12)
                hidden << QStringLiteral("…");
            return hidden.join(QLatin1Char('\n'));
        }
        return QString();
    }
    const auto *lexer = qobject_cast<const RegexLexer *>(this->lexer());
    const long pos = SendScintilla(SCI_POSITIONFROMPOINTCLOSE, point.x(), point.y());
    RegexLexer::Token token{};
    QString text;
    if (!lexer || pos < 0 || !lexer->TokenAt(pos, token, &text) || text.trimmed().isEmpty())
        return QString();
    return lexer->TokenTypeName(token.tokenType);
}

QString SyntaxEditor::ScrollHint() const {
    // Folded or wrapped lines make the visible line differ from the line in the text, so it is
    // converted first.
    const long top = SendScintilla(SCI_DOCLINEFROMVISIBLE, SendScintilla(SCI_GETFIRSTVISIBLELINE));
    return QStringLiteral("Line %1").arg(top + 1);
}

int SyntaxEditor::CaretPosition() const { return int(SendScintilla(SCI_GETCURRENTPOS)); }

// Looks only at the caret's line. The $ sign does not belong to the word, which is why
// CompletionList treats it separately.
QString SyntaxEditor::WordBeforeCaret() const {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    const QString before = text(int(lineStart), int(caret));
    qsizetype i = before.size();
    while (i > 0 && (before[i - 1].isLetterOrNumber() || before[i - 1] == QLatin1Char('_')))
        --i;
    return before.mid(i);
}

// Walks back from the caret to the parenthesis still open there: in foo(a, bar(1), the closing one
// raises the depth and its partner lowers it again, so the walk ends at the first parenthesis and
// returns foo. Only the caret's line is read, and the position given back counts bytes.
QString SyntaxEditor::CallAtCaret(int *namePosition) const {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    const QString before = text(int(lineStart), int(caret));
    int depth = 0;
    qsizetype i = before.size();
    while (i > 0) {
        const QChar c = before[i - 1];
        if (c == QLatin1Char(')'))
            ++depth;
        else if (c == QLatin1Char('(')) {
            if (depth == 0)
                break;
            --depth;
        }
        --i;
    }
    if (i == 0) { // not inside a call: the word before the caret
        const QString w = WordBeforeCaret();
        if (namePosition)
            *namePosition = int(caret - w.toUtf8().size());
        return w;
    }
    qsizetype end = i - 1, start = end;
    while (start > 0 && (before[start - 1].isLetterOrNumber() || before[start - 1] == QLatin1Char('_')))
        --start;
    if (namePosition)
        *namePosition = int(lineStart + before.left(start).toUtf8().size());
    return before.mid(start, end - start);
}

void SyntaxEditor::enterEvent(QEnterEvent *event) {
    QsciScintilla::enterEvent(event);
    if (OnMouseEnter)
        guarded([this] { OnMouseEnter(this); });
}

bool SyntaxEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString hint;
        guarded([&] { hint = HintAt(help->pos()); });
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport());
        return true;
    }
    return QsciScintilla::eventFilter(watched, event);
}

void SyntaxEditor::keyPressEvent(QKeyEvent *event) {
    const QKeySequence pressed(event->keyCombination());
    for (const auto &l : m_lists)
        if (l && !l->ShortCut.isEmpty() && l->ShortCut == pressed) {
            // A list's shortcut goes to the list and not to the editor, and the first list that
            // has it wins.
            guarded([&] { l->Execute(); });
            event->accept();
            return;
        }
    // Keys that type or delete text, outside a list that a key may complete from.
    if (isListActive() ||
        (event->text().isEmpty() && event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete))
        QsciScintilla::keyPressEvent(event);
    else
        typed([&] { QsciScintilla::keyPressEvent(event); });
}

void SyntaxEditor::inputMethodEvent(QInputMethodEvent *event) {
    typed([&] { QsciScintilla::inputMethodEvent(event); });
}

namespace {

// What a change of the text is reported with, besides its kind.
constexpr long ChangeFlags = QsciScintillaBase::SC_PERFORMED_USER | QsciScintillaBase::SC_PERFORMED_UNDO |
                             QsciScintillaBase::SC_PERFORMED_REDO | QsciScintillaBase::SC_MULTISTEPUNDOREDO |
                             QsciScintillaBase::SC_LASTSTEPINUNDOREDO |
                             QsciScintillaBase::SC_MULTILINEUNDOREDO | QsciScintillaBase::SC_STARTACTION;

} // namespace

void SyntaxEditor::typed(const std::function<void()> &work) {
    // QScintilla tells its accessibility layer of each insertion and deletion it reports, and
    // counts the characters from the start of the text to the change for it: each keystroke
    // costs the length of the text before the caret. While a key is handled, without an
    // assistive technology running, the editor hears of a change just before it is made and
    // reports it itself once it is done, as the same notification without that event.
    if (m_typing || QAccessible::isActive()) {
        work();
        return;
    }
    // The mask is changed only while the key is handled: events for finished changes are turned
    // off, those for coming changes on. A nested call runs straight through above, so the mask
    // saved here is the editor's own.
    m_typingMask = SendScintilla(SCI_GETMODEVENTMASK);
    SendScintilla(SCI_SETMODEVENTMASK,
                  (m_typingMask & ~(SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | ChangeFlags)) |
                      SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    ++m_typing;
    // The order counts: m_typing is lowered and the mask restored before the last change is
    // reported, so handlers run with the editor's usual events and their own edits are reported in
    // the normal way. This also has to happen when the work throws.
    auto done = [this] {
        --m_typing;
        SendScintilla(SCI_SETMODEVENTMASK, m_typingMask);
        flushChange();
    };
    try {
        work();
    } catch (...) {
        done();
        throw;
    }
    done();
}

QByteArray SyntaxEditor::bytesAt(long position, long length) const {
    return QByteArray(reinterpret_cast<const char *>(SendScintilla(SCI_GETRANGEPOINTER, position, length)),
                      length);
}

void SyntaxEditor::flushChange() {
    if (!m_change)
        return;
    // m_change is emptied before the signal goes out, because SCN_MODIFIED leads back into
    // onModified, which calls this again while a key is handled; it then finds nothing and
    // returns.
    Change c = *std::exchange(m_change, std::nullopt);
    // The inserted text can be read only now that it is in the document; deleted text was read
    // before it went.
    if (c.type & SC_MOD_INSERTTEXT)
        c.text = bytesAt(c.position, c.length);
    if ((c.type & SC_MOD_INSERTTEXT) ? !(m_typingMask & SC_MOD_INSERTTEXT)
                                     : !(m_typingMask & SC_MOD_DELETETEXT))
        return;
    emit SCEN_CHANGE();
    // The lines added are the difference from the count taken before the change, negative when
    // lines were deleted.
    emit SCN_MODIFIED(int(c.position), c.type, c.text.constData(), int(c.length), lines() - c.linesBefore, 0,
                      0, 0, 0, 0);
}

bool SyntaxEditor::Find(const QString &text, const SearchOptions &o) {
    if (text.isEmpty())
        return false;
    return findFirst(text, o.regex, o.caseSensitive, o.wholeWord, true, !o.backward);
}

bool SyntaxEditor::FindNext() { return findNext(); }

bool SyntaxEditor::FindCurrentWord(bool backward) {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long start = SendScintilla(SCI_WORDSTARTPOSITION, caret, true);
    const long end = SendScintilla(SCI_WORDENDPOSITION, caret, true);
    if (end <= start)
        return false;
    const QString word = text(int(start), int(end));
    // Start beyond the word itself, so that the match is another one.
    SendScintilla(SCI_GOTOPOS, backward ? start : end);
    SearchOptions o;
    o.caseSensitive = true;
    o.wholeWord = true;
    o.backward = backward;
    return Find(word, o);
}

int SyntaxEditor::Replace(const QString &what, const QString &with, const SearchOptions &o, bool all,
                          const std::function<ReplaceAnswer(const QString &)> &confirm) {
    if (what.isEmpty())
        return 0;
    // From the caret on to the end of the text, then from its start back to the caret, as Find
    // wraps; the caret's place moves with the replacements before it, so that a replacement
    // holding the searched text is not searched again.
    const bool forward = !o.backward;
    long anchor = SendScintilla(SCI_GETCURRENTPOS);
    bool wrapped = false;
    // Wrapping is off in the search itself, so that it happens once, in wrap(), and is known to
    // the loop.
    auto search = [&] { return findFirst(what, o.regex, o.caseSensitive, o.wholeWord, false, forward); };
    auto wrap = [&] {
        wrapped = true;
        SendScintilla(SCI_GOTOPOS, forward ? 0L : SendScintilla(SCI_GETLENGTH));
        return search();
    };
    bool found = search() || wrap();
    int count = 0;
    bool ask = bool(confirm);
    beginUndoAction();
    while (found) {
        const long start = SendScintilla(SCI_GETSELECTIONSTART), end = SendScintilla(SCI_GETSELECTIONEND);
        // After the wrap, a match that reaches past the starting place belongs to the part
        // searched first.
        if (wrapped && (forward ? end > anchor : start < anchor))
            break; // back at the caret
        const ReplaceAnswer answer = ask ? confirm(what) : raYes;
        if (answer == raCancel)
            break;
        if (answer == raAll)
            ask = false;
        if (answer != raNo) {
            replace(with);
            ++count;
            // replace() leaves the new text selected, so its length less the old one is the shift:
            // ab replaced by abcd at 5 to 7 moves a starting place of 20 to 22.
            if (end <= anchor)
                anchor +=
                    SendScintilla(SCI_GETSELECTIONEND) - SendScintilla(SCI_GETSELECTIONSTART) - (end - start);
            if (!all)
                break;
        }
        found = findNext() || (!wrapped && wrap());
    }
    endUndoAction();
    return count;
}

QString SyntaxEditor::NotFoundText(const QString &text) {
    return QStringLiteral("Search string '%1' not found.").arg(text);
}

QString SyntaxEditor::ConfirmReplaceText(const QString &text) {
    return QStringLiteral("Replace this occurence of '%1'?").arg(text);
}

void SyntaxEditor::GotoLine(int line) {
    // A line out of range goes to the nearest one, and a line hidden in a fold is made visible
    // below.
    line = qBound(0, line, qMax(0, lines() - 1));
    setCursorPosition(line, 0);
    ensureLineVisible(line);
}

bool SyntaxEditor::Print(QsciPrinter &printer) { return printer.printRange(this) >= 0; }

void SyntaxEditor::StartMacroRecording() {
    if (!m_macro)
        m_macro = new QsciMacro(this);
    m_macro->clear();
    m_macro->startRecording();
    m_recording = true;
    m_hasMacro = false;
}

void SyntaxEditor::StopMacroRecording() {
    if (!m_recording)
        return;
    m_macro->endRecording();
    m_recording = false;
    // A recording without any action saves as an empty text and does not count as a macro, so
    // PlayMacro does nothing.
    m_hasMacro = !m_macro->save().isEmpty();
}

void SyntaxEditor::PlayMacro() {
    if (m_macro && m_hasMacro && !m_recording)
        m_macro->play();
}

void SyntaxEditor::onModified(int position, int type, const char *, int length, int linesAdded, int, int, int,
                              int, int) {
    if (m_typing) {
        // A change about to be made while a key is handled: the one before it is done.
        flushChange();
        if (type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) {
            // The text deleted is read now, the text inserted once it is in.
            const bool insert = type & SC_MOD_BEFOREINSERT;
            // The kind is turned into that of the finished change, while the line count is taken
            // before it, so that flushChange can work out the difference.
            m_change = Change{int((insert ? SC_MOD_INSERTTEXT : SC_MOD_DELETETEXT) | (type & ChangeFlags)),
                              position, length, lines(), insert ? QByteArray() : bytesAt(position, length)};
        }
    }
    // Notices of coming changes end here; the finished ones arrive through the signal that
    // flushChange sends. Changes made outside typed() come straight from Scintilla.
    if (m_replacing || !(type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
        return;
    if (OnTextChanged)
        guarded([&] { OnTextChanged(this, position, length, linesAdded); });
}

void SyntaxEditor::onCharAdded(int ch) {
    // An open list narrows to the word typed, and closes on a character no name holds; such a
    // character also ends the word a list still waiting to open was started for.
    const bool nameChar = QChar(ch).isLetterOrNumber() || ch == '_' || ch >= 0x80;
    if (m_shownList && isListActive()) {
        if (nameChar)
            guarded([&] { m_shownList->Filter(); });
        else
            cancelList();
    }
    // Waiting lists are stopped before the start strings are checked, so a start string that ends
    // in such a character, a point for example, can still start its timer below.
    if (!nameChar)
        for (const auto &l : m_lists)
            if (l)
                l->m_delay.stop();
    for (const auto &l : m_lists) {
        if (!l || l->StartString.isEmpty())
            continue;
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        const int n = int(l->StartString.toUtf8().size());
        // The length is in bytes, as the caret is. Starting a running timer again begins the delay
        // anew.
        if (caret >= n && text(int(caret - n), int(caret)).compare(l->StartString, Qt::CaseInsensitive) == 0)
            l->m_delay.start(l->Delay);
    }
    if (m_params && (ch == '(' || ch == ','))
        m_params->m_delay.start(m_params->Delay);
    if (m_params && ch == ')')
        m_params->Hide();
}

void SyntaxEditor::onUserList(int id, const QString &shown) {
    for (const auto &l : m_lists)
        if (l && l->m_id == id) {
            // QScintilla reports the picked text and not its place, so the place is looked up
            // among the shown entries; Complete() uses it to find the text to insert.
            const qsizetype index = l->m_shownDisplay.indexOf(shown);
            guarded([&] { l->Complete(int(index)); });
            return;
        }
}

} // namespace ui
