#include "SyntaxEditor.h"

#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>

#include <QEnterEvent>
#include <QKeyEvent>
#include <QFile>
#include <QHelpEvent>
#include <QSaveFile>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>

namespace ui {

// --- RegexLexer

RegexLexer::RegexLexer(const QString &name, const QString &extension, QObject *parent)
    : QsciLexerCustom(parent), m_name(name.toUtf8()), m_extension(extension) {}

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

void RegexLexer::AddRule(const QString &name, int style, int tokenType, const QString &pattern) {
    QRegularExpression expr(pattern, QRegularExpression::ExtendedPatternSyntaxOption |
                                         QRegularExpression::CaseInsensitiveOption);
    if (!expr.isValid())
        throw std::invalid_argument(
            QStringLiteral("Rule %1: %2").arg(name, expr.errorString()).toStdString());
    m_rules.push_back({name, style, tokenType, expr});
}

void RegexLexer::AddKeywords(const QStringList &words, int tokenType, int style) {
    for (const QString &w : words)
        m_keywords.insert(w.toLower());
    m_keywordType = tokenType;
    m_keywordStyle = style;
}

void RegexLexer::SetOuterRange(const QString &open, const QString &close, int style) {
    m_open = open;
    m_close = close;
    m_outerStyle = style;
}

void RegexLexer::AddRange(int openType, const QString &open, int closeType, const QString &close) {
    m_ranges.push_back({openType, open, closeType, close});
}

std::vector<RegexLexer::Token> RegexLexer::Tokens(const QString &text) const {
    std::vector<Token> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool inner = m_outerStyle < 0;
    while (i < n) {
        if (!inner) {
            qsizetype j = text.indexOf(m_open, i);
            if (j < 0)
                j = n;
            if (j > i)
                out.push_back({int(i), int(j - i), m_outerStyle, -1});
            i = j;
            inner = true;
            continue;
        }
        bool matched = false;
        for (const Rule &r : m_rules) {
            const QRegularExpressionMatch m =
                r.expr.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch() || m.capturedLength() == 0)
                continue;
            int style = r.style;
            if (r.tokenType == m_keywordType && m_keywords.contains(m.captured().toLower()))
                style = m_keywordStyle;
            out.push_back({int(i), int(m.capturedLength()), style, r.tokenType});
            if (m_outerStyle >= 0 && m.captured() == m_close)
                inner = false;
            i += m.capturedLength();
            matched = true;
            break;
        }
        if (!matched) {
            out.push_back({int(i), 1, 0, 0});
            ++i;
        }
    }
    return out;
}

const char *RegexLexer::language() const { return m_name.constData(); }

QString RegexLexer::description(int style) const { return m_styleNames.value(style); }

void RegexLexer::styleText(int, int) {
    // Tokens may span lines (comments, strings, outer ranges), so the whole text is styled
    // again; script files are small.
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const QString text = ed->text();
    const std::vector<Token> tokens = Tokens(text);
    startStyling(0);
    for (const Token &t : tokens) {
        const QStringView part = QStringView(text).mid(t.start, t.length);
        const bool ascii = std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x80; });
        setStyling(int(ascii ? part.size() : part.toUtf8().size()), t.style);
    }

    // Fold levels of the ranges: each line's depth at its start, a header where the next
    // line starts deeper.
    if (m_ranges.empty())
        return;
    const int lineCount = ed->lines();
    std::vector<int> start(size_t(lineCount) + 1, 0);
    int depth = 0, line = 0;
    qsizetype at = 0;
    auto advance = [&](qsizetype to) {
        for (; at < to; ++at)
            if (text[at] == QLatin1Char('\n') && line < lineCount)
                start[size_t(++line)] = depth;
    };
    for (const Token &t : tokens) {
        advance(t.start);
        const QStringView tok = QStringView(text).mid(t.start, t.length);
        for (const Range &r : m_ranges) {
            if (t.tokenType == r.openType && (r.open.isEmpty() || tok.compare(r.open, Qt::CaseInsensitive) == 0)) {
                ++depth;
                break;
            }
            if (t.tokenType == r.closeType && (r.close.isEmpty() || tok.compare(r.close, Qt::CaseInsensitive) == 0)) {
                depth = qMax(0, depth - 1);
                break;
            }
        }
        advance(t.start + t.length);
    }
    advance(text.size());
    for (int l = 0; l < lineCount; ++l) {
        int level = 0x400 /* SC_FOLDLEVELBASE */ + start[size_t(l)];
        if (l + 1 < lineCount && start[size_t(l) + 1] > start[size_t(l)])
            level |= 0x2000; // SC_FOLDLEVELHEADERFLAG
        ed->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, l, level);
    }
}

// --- CompletionList

CompletionList::CompletionList(SyntaxEditor *editor)
    : QObject(editor), m_editor(editor), m_id(editor->m_nextListId++) {
    editor->m_lists << this;
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, [this] { m_editor->guarded([this] { Execute(); }); });
}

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
    m_shownDisplay.clear();
    m_shownInsert.clear();
    QStringList shown;
    for (int i : order) {
        int image = -1;
        const QString text = DisplayText(display[i], &image);
        m_shownDisplay << text;
        m_shownInsert << insert[i];
        shown << (image >= 0 && image < m_editor->m_images.size() ? text + QLatin1Char('?') + QString::number(image)
                                                                  : text);
    }
    // A list needs a screen to open on: not before the editor is shown.
    if (shown.isEmpty() || !m_editor->isVisible())
        return false;
    m_editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETORDER, 2 /* SC_ORDER_CUSTOM */);
    m_editor->showUserList(m_id, shown);
    return true;
}

bool CompletionList::Visible() const { return m_editor->isListActive(); }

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

SyntaxEditor::SyntaxEditor(QWidget *parent) : QsciScintilla(parent) {
    setUtf8(true);
    setMarginType(0, NumberMargin);
    setMarginType(1, SymbolMargin);
    setMarginSensitivity(1, true);
    setMarginSensitivity(0, true);
    setAutoCompletionSource(AcsNone);
    viewport()->installEventFilter(this);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &SyntaxEditor::onModified);
    connect(this, &QsciScintillaBase::SCN_CHARADDED, this, &SyntaxEditor::onCharAdded);
    connect(this, &QsciScintilla::userListActivated, this, &SyntaxEditor::onUserList);
    connect(this, &QsciScintilla::marginClicked, this,
            [this](int, int line, Qt::KeyboardModifiers state) { guarded([&] { ClickGutter(line, state); }); });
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

void SyntaxEditor::SetImages(const QList<QPixmap> &images) {
    m_images = images;
    for (int i = 0; i < images.size(); ++i)
        if (!images[i].isNull())
            registerImage(i, images[i]);
}

void SyntaxEditor::SetText(const QString &text) {
    m_replacing = true;
    setText(text);
    m_replacing = false;
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    setModified(false);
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
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text().toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(
            QStringLiteral("The file %1 could not be saved: %2").arg(path, f.errorString()).toStdString());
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

int SyntaxEditor::CaretPosition() const { return int(SendScintilla(SCI_GETCURRENTPOS)); }

QString SyntaxEditor::WordBeforeCaret() const {
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, SendScintilla(SCI_LINEFROMPOSITION, caret));
    const QString before = text(int(lineStart), int(caret));
    qsizetype i = before.size();
    while (i > 0 && (before[i - 1].isLetterOrNumber() || before[i - 1] == QLatin1Char('_')))
        --i;
    return before.mid(i);
}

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
        int gutter = 0;
        for (int m = 0; m < 5; ++m)
            gutter += marginWidth(m);
        if (help->pos().x() < gutter) {
            // The line beside the point, from the nearest text position.
            const long pos = SendScintilla(SCI_POSITIONFROMPOINT, gutter, help->pos().y());
            const QString hint = GutterHint(int(SendScintilla(SCI_LINEFROMPOSITION, pos)));
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), hint, viewport());
            return true;
        }
    }
    return QsciScintilla::eventFilter(watched, event);
}

void SyntaxEditor::keyPressEvent(QKeyEvent *event) {
    const QKeySequence pressed(event->keyCombination());
    for (const auto &l : m_lists)
        if (l && !l->ShortCut.isEmpty() && l->ShortCut == pressed) {
            guarded([&] { l->Execute(); });
            event->accept();
            return;
        }
    QsciScintilla::keyPressEvent(event);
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
    int count = 0;
    bool ask = bool(confirm);
    // No wrapping: a replacement that holds the searched text is not searched again.
    bool found = findFirst(what, o.regex, o.caseSensitive, o.wholeWord, false, !o.backward);
    beginUndoAction();
    while (found) {
        const ReplaceAnswer answer = ask ? confirm(what) : raYes;
        if (answer == raCancel)
            break;
        if (answer == raAll)
            ask = false;
        if (answer != raNo) {
            replace(with);
            ++count;
            if (!all)
                break;
        }
        found = findNext();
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
    m_hasMacro = !m_macro->save().isEmpty();
}

void SyntaxEditor::PlayMacro() {
    if (m_macro && m_hasMacro && !m_recording)
        m_macro->play();
}

void SyntaxEditor::onModified(int position, int type, const char *, int length, int linesAdded, int, int, int,
                              int, int) {
    if (m_replacing || !(type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
        return;
    if (OnTextChanged)
        guarded([&] { OnTextChanged(this, position, length, linesAdded); });
}

void SyntaxEditor::onCharAdded(int ch) {
    for (const auto &l : m_lists) {
        if (!l || l->StartString.isEmpty())
            continue;
        const long caret = SendScintilla(SCI_GETCURRENTPOS);
        const int n = int(l->StartString.toUtf8().size());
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
            const qsizetype index = l->m_shownDisplay.indexOf(shown);
            guarded([&] { l->Complete(int(index)); });
            return;
        }
}

} // namespace ui
