#include "ScriptEditorPage.h"

#include "PhpModule.h"
#include "QuillmereModule.h"
#include "ScriptCatalogue.h"
#include "TreeEvent.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

namespace quillmere {

namespace {

// One row of either table below. In List1 `insert` is the exact text put into the editor, with its
// dollar sign or parentheses; in Params it is the bare function name used as a lookup key.
struct Entry {
    const char *insert;
    const char *description;
};

// The design-time entries of list 1: variables and functions of the scripting interface.
const Entry List1[] = {
    {"$ou_var_MailBody", "String: MailBody of MailItem"},
    {"$ou_var_MailSubject", "String: Subject Line of Mail"},
    {"ou_func_alert(", "(Message:String);"},
    {"ou_func_deletemail()", "(null);"},
    {"$ou_var_ReceivedOnBehalfOfEntryID", "String: ReceivedOnBehalfOfEntryID"},
    {"$ou_var_ReceivedByName", "String: ReceivedByName"},
    {"$ou_var_MailHTMLBody", "String: Mail HTML Body"},
    {"$ou_var_UnRead", "Boolean: Unread Mailitem"},
    {"$ou_var_MailTo_", "String: MailTo_"},
    {"$ou_var_ReceivedOnBehalfOfName", "String: ReceivedOnBehalfOfName"},
    {"$ou_var_ReceivedTime", "String: Unix TimeStamp"},
    {"$ou_var_RecipientReassignmentProhibited", "Boolean: RecipientReassignmentProhibited"},
    {"$ou_var_ReadReceiptRequested", "Boolean: ReadReceiptRequested"},
    {"$ou_var_ReceivedByEntryID", "String: ReceivedByEntryID"},
    {"$ou_var_OutlookInternalVersion", "Integer: OutlookVersion"},
    {"$ou_var_BillingInformation", "String: BillingInformation"},
    {"$ou_var_Categories", "String: Categories"},
    {"$ou_var_Companies", "String: Companies"},
    {"$ou_var_ConversationIndex", "String: ConversationIndex"},
    {"$ou_var_ConversationTopic", "String: ConversationTopic"},
    {"$ou_var_CreationTime", "String: CreationTime"},
    {"$ou_var_EntryID", "String: EntryID"},
    {"$ou_var_LastModificationTime", "String: LastModificationTime"},
    {"$ou_var_MessageClass", "String: MessageClass"},
    {"$ou_var_Size", "Integer: Size"},
    {"$ou_var_CC", "String: CC"},
    {"$ou_var_BCC", "String: BCC"},
    {"ou_func_getselectedmailcount()", "(null);"},
    {"ou_func_printout()", "(null);"},
    {"ou_func_copy()", "(null);"},
    {"ou_func_display(", "(Modal:Integer);"},
    {"ou_func_save()", "(null);"},
    {"ou_func_saveas(", "(FileName:String, OutputType:Integer);"},
    {"ou_func_clearconversationindex()", "(null);"},
    {"ou_func_forward()", "(null);"},
    {"ou_func_reply()", "(null);"},
    {"ou_func_replyall()", "(null);"},
};

// Hint texts looked up by ParamCompletion1GetParams. The keys carry no parenthesis, unlike the
// entries of List1, and a function added there gets no hint until it also has a row here.
const Entry Params[] = {
    {"ou_func_alert", "ou_func_alert(Message:string);"},
    {"ou_func_deletemail", "ou_func_deletemail(null);"},
    {"ou_func_getselectedmailcount", "ou_func_getselectedmailcount(null);"},
    {"ou_func_printout", "ou_func_printout(null);"},
    {"ou_func_copy", "ou_func_copy(null);"},
    {"ou_func_display", "ou_func_display(Modal:Boolean);"},
    {"ou_func_save", "ou_func_save(null);"},
    {"ou_func_saveas", "ou_func_saveas(FileName:String, OutputType:Integer);"},
    {"ou_func_clearconversationindex", "ou_func_clearconversationindex(null);"},
    {"ou_func_forward", "ou_func_forward(null);"},
    {"ou_func_reply", "ou_func_reply(null);"},
    {"ou_func_replyall", "ou_func_replyall(null);"},
};

// Composes a completion row in the list's own markup; the number after \i matches the variable
// badge at index 0 of ImageList1. For "$ou_var_CC" and "String: CC" the result is \i0\\s1\variable
// \tc\\s3\$ou_var_CC\s4\\tr\String: CC.
QString VariableDisplay(const QString &name, const QString &description) {
    return QStringLiteral("\\i0\\\\s1\\variable \\tc\\\\s3\\") + name + QStringLiteral("\\s4\\\\tr\\") +
           description;
}

// Takes `insert` by value because the parentheses are stripped for display only: "ou_func_alert("
// is shown as "ou_func_alert", while the caller's copy keeps the parenthesis that goes into the
// editor. The 1 after \i matches the function badge in ImageList1.
QString FunctionDisplay(QString insert, const QString &description) {
    insert.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return QStringLiteral("\\i1\\\\s2\\function \\tc\\\\s3\\") + insert + QStringLiteral("\\s4\\\\tr\\") +
           description;
}

// ImageList1: 0 variable, 1 function, 4 error sign.
QPixmap Badge(const QColor &fill, const QString &letter, bool round) {
    QPixmap pm(16, 16);
    // A new QPixmap has undefined pixels, so it must be cleared before the shape is drawn or the
    // corners would show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(fill.darker(140));
    // The half-pixel offsets put the one-pixel outline on whole pixels: a 13-pixel shape from 1.5
    // to 14.5 covers 1 to 15 and leaves a one-pixel margin all round.
    if (round)
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    else
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
    return pm;
}

// The positions are the contract here. Two empty pixmaps hold places 2 and 3 so that the error
// sign stays at 4, the index MarkErrorLine uses; the completion rows rely on 0 and 1 in the same
// way.
QList<QPixmap> ImageList1() {
    return {Badge(QColor(0, 0, 128), QStringLiteral("v"), false),
            Badge(QColor(0, 128, 0), QStringLiteral("f"), false), QPixmap(), QPixmap(),
            Badge(QColor(200, 0, 0), QStringLiteral("!"), true)};
}

// ImageList2: the error toolbar's buttons, each enabled and disabled: 0 and 1 Save, 2 and 3 the
// blank button, 4 and 5 Print, 6 and 7 Cancel.
QList<QPixmap> ImageList2() {
    QList<QPixmap> out;
    // Each call appends two pictures, first in the enabled blue and then in the disabled grey, so
    // the n-th call, counted from zero, fills indexes 2n and 2n+1. The order of the calls below
    // therefore fixes the indexes the toolbar uses.
    auto draw = [&](const std::function<void(QPainter &, const QColor &)> &paint) {
        for (const QColor &c : {QColor(40, 70, 140), QColor(160, 160, 160)}) {
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            if (paint)
                paint(p, c);
            out << pm;
        }
    };
    draw([](QPainter &p, const QColor &c) { // a disk
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 2, 8, 5));
    });
    // An empty function leaves both pictures transparent but still uses up indexes 2 and 3, which
    // keeps Print at 4 and Cancel at 6. The check inside `draw` is needed because calling an empty
    // std::function throws.
    draw({});
    draw([](QPainter &p, const QColor &c) { // a printer
        p.setPen(QPen(c, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    });
    draw([](QPainter &p, const QColor &c) { // a cross
        // The enabled cross is red instead of the shared blue. The disabled pass is recognised by
        // comparing with the grey of the loop above, so the two grey values must be changed
        // together.
        p.setPen(QPen(c == QColor(160, 160, 160) ? c : QColor(200, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
    return out;
}

// The overlay picture: a padlock-like sign that the script is active.
QPixmap OverlayPicture() {
    QPixmap pm(128, 128);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 10));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 draws the upper half of the
    // ellipse. That half ends at y = 45, the middle of the rectangle, where the two straight legs
    // take over and run to 60, just inside the body that begins at 58.
    p.drawArc(QRect(34, 10, 60, 70), 0, 180 * 16);
    p.drawLine(34, 45, 34, 60);
    p.drawLine(94, 45, 94, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRect(20, 58, 88, 64), 8, 8);
    return pm;
}

// A bar that resizes the panel below it when dragged.
class SplitterBar : public QFrame {
public:
    // The target is only borrowed, never deleted here, and must outlive the bar's mouse handling.
    // Height is changed through setFixedHeight, so the surrounding layout gives the remaining
    // space to the other widgets.
    SplitterBar(QWidget *target, QWidget *parent) : QFrame(parent), m_target(target) {
        setFixedHeight(5);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    // Records the starting point of a drag. Global coordinates are needed because the bar itself
    // moves as the panel is resized, which would shift positions measured relative to the bar.
    void mousePressEvent(QMouseEvent *e) override {
        m_y = e->globalPosition().y();
        m_h = m_target->height();
    }
    // Computes the height from the values at the press rather than from the previous move, so
    // rounding does not add up. The panel lies below the bar, so dragging up enlarges it: with a
    // height of 155 and a press at y = 600, moving to 560 gives 155 + 40 = 195. The lower limit is
    // 20 pixels.
    void mouseMoveEvent(QMouseEvent *e) override {
        if (e->buttons() & Qt::LeftButton)
            m_target->setFixedHeight(qMax(20, int(m_h - (e->globalPosition().y() - m_y))));
    }

private:
    QWidget *m_target;
    qreal m_y = 0;
    int m_h = 0;
};

// Picks one of the four completion caches: 0 and 1 are display and insert texts of the first list,
// 2 and 3 those of the second. `which` is not checked and must stay within 0 to 3. Without a
// module of its own the page uses the global one, and without either a static set shared by the
// pages in that position.
QStringList &CacheOf(TAddInModule *module, int which) {
    static QStringList fallback[4];
    TAddInModule *m = module ? module : AddInModule;
    if (!m)
        return fallback[which];
    QStringList *lists[] = {&m->CompletionDisplay1, &m->CompletionInsert1, &m->CompletionDisplay2,
                            &m->CompletionInsert2};
    return *lists[which];
}

} // namespace

// Gives 14 lines, the opening tag, twelve empty lines and the closing tag, joined by 13 line feeds
// with none after the last line.
QString TScript::NewScriptText() {
    QStringList lines{QStringLiteral("<?php")};
    for (int i = 0; i < 12; ++i)
        lines << QString();
    lines << QStringLiteral("?>");
    return lines.join(QLatin1Char('\n'));
}

TScript::TScript(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("TScript"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(Panel1);
    auto *col = new QVBoxLayout(Panel1);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *editorBox = new QVBoxLayout(Panel2);
    editorBox->setContentsMargins(0, 0, 0, 0);
    col->addWidget(Panel2, 1);

    // The PHP lexer.
    SyntAnalyzer1 = new ui::RegexLexer(QStringLiteral("PHP"), QStringLiteral("php"), this);
    SyntAnalyzer1->setObjectName(QStringLiteral("SyntAnalyzer1"));
    const QPalette pal = QApplication::palette();
    const QString courier = QStringLiteral("Courier New");
    const QColor windowText = pal.color(QPalette::WindowText);
    auto style = [&](const char *name, const QColor &c, bool bold, const QColor &paper = QColor(),
                     const QString &family = QString(), int size = 10) {
        return SyntAnalyzer1->AddStyle(QLatin1String(name), c, bold, paper,
                                       family.isEmpty() ? courier : family, size);
    };
    style("Default", windowText, false, QColor(), courier, 9);
    style("Marked block", pal.color(QPalette::HighlightedText), false, pal.color(QPalette::Highlight));
    const int symbol = style("Symbol", QColor(128, 0, 0), true);
    const int number = style("Number", QColor(0, 0, 128), true);
    const int string = style("String", QColor(0, 0, 255), false, QColor(245, 245, 245));
    const int identifier = style("Identifier", windowText, false);
    const int reserved = style("Reserved word", windowText, true);
    const int comment = style("Comment", QColor(255, 139, 23), true);
    const int variable = style("Variable", QColor(0, 0, 128), true, QColor(233, 243, 243));
    const int codeBlock = style("Code block", QColor(), false, QColor(253, 253, 253));
    const int border = style("Code border", pal.color(QPalette::Window), true, Qt::black);
    const int html = style("HTML", QColor(), false, QColor(), QStringLiteral("Verdana"));
    // PHP as PHP 8.2 reads it: the rules of the classic PHP lexer, with heredocs and nowdocs,
    // attributes, number forms with prefixes and separators, and the multi-character operators.
    const QString nameStart = QStringLiteral("[a-z_\\x{80}-\\x{10ffff}]"),
                  nameRest = QStringLiteral("[\\w\\x{80}-\\x{10ffff}]");
    const QString digits = QStringLiteral("\\d+(?:_\\d+)*");
    // Inside an attribute's brackets: strings, and brackets nested three deep.
    QString bracketed = QStringLiteral(
        "\\[ (?: [^\\[\\]'\"]++ | '(?:[^'\\\\]++|\\\\.)*+' | \"(?:[^\"\\\\]++|\\\\.)*+\" )* \\]");
    for (int depth = 0; depth < 2; ++depth)
        bracketed =
            QStringLiteral(
                "\\[ (?: [^\\[\\]'\"]++ | '(?:[^'\\\\]++|\\\\.)*+' | \"(?:[^\"\\\\]++|\\\\.)*+\" | %1 )* \\]")
                .arg(bracketed);
    const struct {
        const char *name;
        int style, tokenType;
        QString pattern;
    } rules[] = {
        {"Code block start", border, 9, QStringLiteral("<\\?(php|=)?\n")},
        {"Code block end", border, 10, QStringLiteral("\\?>\n")},
        {"Comment 1", comment, 1, QStringLiteral("(?s)/\\*.*?(\\*/|\\Z)")},
        {"Attribute", comment, 1, QStringLiteral("\\#") + bracketed},
        // One-line comments end before "?>", which closes the code block.
        {"Comment 2", comment, 1, QStringLiteral("\\#(?:[^\\n\\r?]|\\?(?!>))*\n")},
        {"Comment 3", comment, 1, QStringLiteral("//(?:[^\\n\\r?]|\\?(?!>))*")},
        // <<<ID, <<<"ID" or <<<'ID' to the closing identifier (which may be indented).
        {"Heredoc", string, 4,
         QStringLiteral(
             "<<<[\\x20\\t]*([\"']?)(%1%2*)\\1(?=\\r?\\n) (?s:.*?) (?:\\r?\\n[\\x20\\t]*(?-i:\\2)(?!%2)|\\Z)")
             .arg(nameStart, nameRest)},
        {"String", string, 4, QStringLiteral("(?s)\"(?:[^\"\\\\]++|\\\\.)*+\"|'(?:[^'\\\\]++|\\\\.)*+'")},
        {"Variable", variable, 2, QStringLiteral("\\$%1*\n").arg(nameRest)},
        {"Any name", identifier, 2, QStringLiteral("\\\\?%1%2*(?:\\\\%1%2*)*").arg(nameStart, nameRest)},
        {"Hex", number, 7, QStringLiteral("0x[0-9a-f]+(?:_[0-9a-f]+)*")},
        {"Float", number, 6,
         QStringLiteral("(?:%1)?\\.%1(?:e[\\+\\-]?%1)? | %1\\.(?:%1)?(?:e[\\+\\-]?%1)? |\n%1e[\\+\\-]?%1")
             .arg(digits)},
        {"Integer", number, 5, QStringLiteral("0b[01]+(?:_[01]+)* | 0o[0-7]+(?:_[0-7]+)* | %1").arg(digits)},
        {"Operator", symbol, 3,
         QStringLiteral("\\?->|\\?\\?=|\\?\\?|\\.\\.\\.|<=>|\\*\\*=|<<=|>>=|===|!==|==|!=|<>|<=|>=|&&|\\|\\||"
                        "\\+\\+|--|->|=>|::"
                        "|\\+=|-=|\\*=|/=|\\.=|%=|&=|\\|=|\\^=|<<|>>|\\*\\*")},
        {"Single symbol", symbol, 3, QStringLiteral("[\\{\\}\\(\\)\\[\\],;\\.]")},
        {"Symbol", symbol, 3, QStringLiteral("[!/\\+\\-\\*:=<>&/\\|\\^~\\?%@]")},
    };
    for (const auto &r : rules)
        SyntAnalyzer1->AddRule(QLatin1String(r.name), r.style, r.tokenType, r.pattern);
    // Where a comment or a heredoc over lines ends, for an edit inside it.
    SyntAnalyzer1->SetRuleEnd(QStringLiteral("Comment 1"), QStringLiteral("\\*/"));
    SyntAnalyzer1->SetRuleEnd(QStringLiteral("Heredoc"),
                              QStringLiteral("\\r?\\n[\\x20\\t]*(?-i:\\2)(?!%1)").arg(nameRest));
    // The classic key words, and PHP 8.2's reserved words, compile-time constants and
    // reserved type names.
    SyntAnalyzer1->AddKeywords(
        QStringLiteral("break case class continue default define defined do echo else elseif endfor endif "
                       "endswitch endwhile exit extends for function gettype global if include int isset "
                       "old_function print pval require return settype static string switch var void while "
                       "__halt_compiler abstract and array as callable catch clone const declare die empty "
                       "enddeclare endforeach enum eval final finally fn foreach from goto implements "
                       "include_once instanceof insteadof interface list match namespace new or private "
                       "protected public readonly require_once throw trait try unset use xor yield "
                       "__class__ __dir__ __file__ __function__ __line__ __method__ __namespace__ __trait__ "
                       "bool false float iterable mixed never null object parent self true")
            .split(QLatin1Char(' ')),
        2, reserved);
    SyntAnalyzer1->SetTokenTypeNames(
        {QStringLiteral("Unknown"), QStringLiteral("Comment"), QStringLiteral("Identifier"),
         QStringLiteral("Symbol"), QStringLiteral("String"), QStringLiteral("Integer const"),
         QStringLiteral("Float const"), QStringLiteral("Hex const"), QStringLiteral("Char const"),
         QStringLiteral("Code Start"), QStringLiteral("Code End")});
    SyntAnalyzer1->AddRange(3, QStringLiteral("{"), 3, QStringLiteral("}"));
    SyntAnalyzer1->AddRange(9, QString(), 10, QString(), codeBlock);
    SyntAnalyzer1->SetOuterRange(QStringLiteral("<?"), QStringLiteral("?>"), html);

    Syntax = new ui::SyntaxEditor(Panel2);
    Syntax->setObjectName(QStringLiteral("Syntax"));
    editorBox->addWidget(Syntax);
    Syntax->SetLexer(SyntAnalyzer1);
    Syntax->SetImages(ImageList1());
    Syntax->setTabWidth(4);
    QFont lineFont(courier, 9);
    Syntax->setMarginsFont(lineFont);
    Syntax->SetLineNumberWidth(20);
    Syntax->setMarginWidth(1, 20);
    Syntax->setCaretLineVisible(false);
    Syntax->setFolding(ui::SyntaxEditor::BoxedTreeFoldStyle, 2);
    Syntax->setSelectionBackgroundColor(pal.color(QPalette::Highlight));
    Syntax->setSelectionForegroundColor(pal.color(QPalette::HighlightedText));
    Syntax->SetText(NewScriptText());
    Syntax->OnTextChanged = [this](ui::SyntaxEditor *s, int pos, int count, int lines) {
        SyntaxTextChanged(s, pos, count, lines);
    };
    Syntax->OnMouseEnter = [this](ui::SyntaxEditor *s) { SyntaxMouseEnter(s); };
    Syntax->OnSelectionChanged = [this](ui::SyntaxEditor *s) { SyntaxSelectionChanged(s); };
    // Saved, or undone back to the saved text: unmodified, as after loading.
    connect(Syntax, &QsciScintilla::modificationChanged, this, [this](bool modified) {
        if (!modified && !Syntax->ReplacingText())
            SyntaxTextChanged(Syntax, -1, 0, 0);
    });

    // The overlay of an active script; the script manager places it over the page.
    EffectsPanel1 = new QFrame(Panel2);
    EffectsPanel1->setObjectName(QStringLiteral("EffectsPanel1"));
    EffectsPanel1->setAutoFillBackground(true);
    QPalette glass = EffectsPanel1->palette();
    glass.setColor(QPalette::Window, QColor(255, 255, 255, 200));
    EffectsPanel1->setPalette(glass);
    EffectsPanel1->hide();
    EffectsPanel1->installEventFilter(this);
    AdvOfficeImage1 = new QLabel(EffectsPanel1);
    AdvOfficeImage1->setObjectName(QStringLiteral("AdvOfficeImage1"));
    AdvOfficeImage1->setPixmap(OverlayPicture());
    AdvOfficeImage1->setGeometry(0, 0, 128, 128);

    ErrorPanel = new QFrame(Panel1);
    ErrorPanel->setObjectName(QStringLiteral("ErrorPanel"));
    ErrorPanel->setFixedHeight(155);
    auto *bar = new SplitterBar(ErrorPanel, Panel1);
    bar->setObjectName(QStringLiteral("ErrorSplitter"));
    col->addWidget(bar);
    col->addWidget(ErrorPanel);
    bar->hide();
    ErrorPanel->hide();
    ErrorSplitter = bar;

    auto *errorBox = new QVBoxLayout(ErrorPanel);
    errorBox->setContentsMargins(0, 0, 0, 0);
    errorBox->setSpacing(0);
    RzToolbar1 = new QToolBar(ErrorPanel);
    RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(RzToolbar1);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setEnabled(false);
        RzToolbar1->addWidget(b);
        return b;
    };
    const QList<QPixmap> images = ImageList2();
    auto icon = [&](int first) {
        QIcon i(images[first]);
        i.addPixmap(images[first + 1], QIcon::Disabled);
        return i;
    };
    BtnSave = button("BtnSave", QStringLiteral("Save"));
    Btn = button("Btn", QString());
    BtnPrint = button("BtnPrint", QStringLiteral("Print"));
    BtnCancel = button("BtnCancel", QStringLiteral("Cancel"));
    for (auto [b, first] : {std::pair{BtnSave, 0}, {Btn, 2}, {BtnPrint, 4}, {BtnCancel, 6}}) {
        b->setIcon(icon(first));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    BtnCancel->setEnabled(true);
    BtnCancel->setToolTip(QStringLiteral("Close"));
    connect(BtnCancel, &QToolButton::clicked, this, [this] { BtnCancelClick(BtnCancel); });
    errorBox->addWidget(RzToolbar1);
    ErrorList = new QListWidget(ErrorPanel);
    ErrorList->setObjectName(QStringLiteral("ErrorList"));
    errorBox->addWidget(ErrorList, 1);

    // Completion of the scripting interface and of the custom variables.
    AutoCompletePopup1 = new ui::CompletionList(Syntax);
    AutoCompletePopup1->setObjectName(QStringLiteral("AutoCompletePopup1"));
    AutoCompletePopup1->StartString = QStringLiteral("ou_");
    AutoCompletePopup1->Sorted = true;
    for (const Entry &e : List1) {
        const QString insert = QString::fromLatin1(e.insert);
        AutoCompletePopup1->InsertList << insert;
        AutoCompletePopup1->ItemList << (insert.startsWith(QLatin1Char('$'))
                                             ? VariableDisplay(insert, QString::fromLatin1(e.description))
                                             : FunctionDisplay(insert, QString::fromLatin1(e.description)));
    }
    AutoCompletePopup1->OnGetAutoCompleteList = [this](ui::CompletionList *s, const QPoint &p, QStringList &d,
                                                       QStringList &i) {
        AutoCompletePopup1GetAutoCompleteList(s, p, d, i);
    };
    AutoCompletePopup1->OnAfterComplete = [this](ui::CompletionList *s, const QString &t) {
        AutoCompletePopup1AfterComplete(s, t);
    };

    AutoCompletePopup2 = new ui::CompletionList(Syntax);
    AutoCompletePopup2->setObjectName(QStringLiteral("AutoCompletePopup2"));
    AutoCompletePopup2->StartString = QStringLiteral("$");
    AutoCompletePopup2->ShortCut = QKeySequence(); // no keyboard command of its own
    for (const Entry &e : List1) {
        QString insert = QString::fromLatin1(e.insert);
        if (!insert.startsWith(QLatin1Char('$')))
            continue;
        insert.remove(0, 1);
        AutoCompletePopup2->InsertList << insert;
        AutoCompletePopup2->ItemList << VariableDisplay(insert, QString::fromLatin1(e.description));
        if (insert == QLatin1String("ou_var_MailTo_")) {
            AutoCompletePopup2->InsertList << QStringLiteral("ou_var_ReceivedOnBehalfOfEntryID");
            AutoCompletePopup2->ItemList
                << VariableDisplay(QStringLiteral("ou_var_ReceivedOnBehalfOfEntryID"),
                                   QStringLiteral("String: ReceivedOnBehalfOfEntryID"));
        }
    }
    AutoCompletePopup2->InsertList << QStringLiteral("ou_var_ReadReceiptRequested");
    AutoCompletePopup2->ItemList << VariableDisplay(QStringLiteral("ou_var_ReadReceiptRequested"),
                                                    QStringLiteral("String: ReadReceiptRequested"));
    AutoCompletePopup2->OnGetAutoCompleteList = [this](ui::CompletionList *s, const QPoint &p, QStringList &d,
                                                       QStringList &i) {
        AutoCompletePopup2GetAutoCompleteList(s, p, d, i);
    };

    ParamCompletion1 = new ui::ParamCompletion(Syntax);
    ParamCompletion1->setObjectName(QStringLiteral("ParamCompletion1"));
    ParamCompletion1->OnGetParams = [this](ui::ParamCompletion *s, const QString &name, int &pos) {
        ParamCompletion1GetParams(s, name, pos);
    };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
}

void TScript::SyntaxTextChanged(QObject *, int pos, int, int) {
    try {
        if (OnSyntTextChange)
            OnSyntTextChange(Syntax);
        if (TreeEvent) {
            // A keystroke's change is reported after the editor has said that it is back at
            // the saved text (Ctrl+Z): the document's state decides, which is already the new
            // one while a change is reported (isModified() waits for the save-point signal).
            const bool edited = pos >= 0 && Syntax->SendScintilla(QsciScintillaBase::SCI_GETMODIFY) != 0;
            TreeEvent->ScriptNeedsSaved = edited;
            if (TreeEvent->AXSave)
                TreeEvent->AXSave->setProperty("enabled", edited);
            if (Page)
                Page->setProperty("ImageIndex", edited ? 1 : 0);
        }
    } catch (...) {
        // The change stays; the page keeps working.
    }
}

// The handler receives the page, not the editor as in OnSyntTextChange. Its exceptions end here so
// that a mouse movement cannot carry one into Qt's event handling.
void TScript::SyntaxMouseEnter(QObject *) {
    try {
        if (OnSyntaxMOuseEnter)
            OnSyntaxMOuseEnter(this);
    } catch (...) {
    }
}

// A changed selection is reported through the same handler as the mouse entering the editor, so
// that handler must expect to be called for both.
void TScript::SyntaxSelectionChanged(QObject *) {
    if (OnSyntaxMOuseEnter)
        OnSyntaxMOuseEnter(this);
}

// Refills both lists from scratch each time: the cached built-in entries first, then the current
// custom variables. Names added or deleted in the table thus show up at the next call. When the
// variables cannot be read it throws, with the lists already back to the built-in entries.
void TScript::rebuildList(ui::CompletionList *, QStringList &cacheDisplay, QStringList &cacheInsert,
                          QStringList &display, QStringList &insert, bool withDollar) {
    // The first call saves the lists as they arrive, before custom names are added. The module's
    // caches are shared by its pages, so later pages start from the same entries; without the
    // copy, each call would add the custom names once more.
    if (cacheDisplay.isEmpty()) {
        cacheDisplay = display;
        cacheInsert = insert;
    }
    insert = cacheInsert;
    display = cacheDisplay;
    QStringList names;
    // A connection given to the page takes precedence and must be open. Otherwise the names come
    // from the catalogue of the page's module, or of the global one.
    if (Database.isValid()) {
        if (!Database.isOpen())
            throw std::runtime_error("The script database is not open");
        QSqlQuery q(Database);
        if (!q.exec(QStringLiteral("Select* from Variables")))
            throw std::runtime_error(QStringLiteral("Table Variables could not be read: %1")
                                         .arg(q.lastError().text())
                                         .toStdString());
        const int column = q.record().indexOf(QStringLiteral("VariableName"));
        while (q.next())
            names << q.value(column).toString();
    } else {
        TAddInModule *m = Module ? Module : AddInModule;
        if (!m || !m->ScriptCatalogue)
            throw std::runtime_error("The script database is not open");
        for (const auto &row : m->ScriptCatalogue->CustomVariables())
            names << row.first;
    }
    for (const QString &name : names) {
        const QString text = withDollar ? QLatin1Char('$') + name : name;
        // New entries go in before the last one, which therefore stays last: a, b, c with the
        // names x and y becomes a, b, x, y, c. The qMax covers an empty list, where size - 1 would
        // be -1. Both lists use the same rule and so stay parallel.
        insert.insert(qMax<qsizetype>(0, insert.size() - 1), text);
        display.insert(qMax<qsizetype>(0, display.size() - 1),
                       VariableDisplay(text, QStringLiteral("String: User Variable")));
    }
}

void TScript::AutoCompletePopup1GetAutoCompleteList(QObject *, const QPoint &, QStringList &display,
                                                    QStringList &insert) {
    rebuildList(AutoCompletePopup1, CacheOf(Module, 0), CacheOf(Module, 1), display, insert, true);
}

void TScript::AutoCompletePopup2GetAutoCompleteList(QObject *, const QPoint &, QStringList &display,
                                                    QStringList &insert) {
    rebuildList(AutoCompletePopup2, CacheOf(Module, 2), CacheOf(Module, 3), display, insert, false);
}

// These are the functions whose inserted text ends in an open parenthesis because they take
// arguments. The hint is not opened inside the completion callback but about 100 milliseconds
// later, through the timer.
void TScript::AutoCompletePopup1AfterComplete(QObject *, const QString &inserted) {
    if (inserted == QLatin1String("ou_func_alert(") || inserted == QLatin1String("ou_func_saveas(") ||
        inserted == QLatin1String("ou_func_display("))
        Timer1->start();
}

void TScript::Timer1Timer(QObject *) {
    // A QTimer repeats by default, so it is stopped before the hint opens; otherwise the hint
    // would be triggered again every 100 milliseconds.
    Timer1->stop();
    ParamCompletion1->Execute();
}

// Looks for an exact, case-sensitive match with the bare function name. The list is cleared first,
// so an unknown function leaves it empty instead of showing the previous hint. The position
// argument is left unchanged.
void TScript::ParamCompletion1GetParams(QObject *, const QString &funcName, int &) {
    ParamCompletion1->ItemList.clear();
    for (const Entry &e : Params)
        if (funcName == QLatin1String(e.insert)) {
            ParamCompletion1->ItemList << QString::fromLatin1(e.description);
            ParamCompletion1->CurrentIndex = 0;
            return;
        }
}

// Closes the error display as a whole: pane, splitter bar, messages and gutter marks. It serves
// both the Cancel button and a click on the error mark.
void TScript::BtnCancelClick(QObject *) {
    ErrorPanel->hide();
    ErrorSplitter->hide();
    ErrorList->clear();
    Syntax->ClearGutterObjects();
}

// Halves the space left on each axis: in a panel of 400 by 300 the 128-pixel picture goes to (136,
// 86). In a smaller panel the offsets turn negative and the picture is cut evenly on both sides.
void TScript::EffectsPanel1Resize(QObject *) {
    AdvOfficeImage1->move((EffectsPanel1->width() - AdvOfficeImage1->width()) / 2,
                          (EffectsPanel1->height() - AdvOfficeImage1->height()) / 2);
}

void TScript::BindGutterError(ui::GutterObject *gutter) {
    gutter->OnClick = [this](ui::GutterObject *g, int line, Qt::KeyboardModifiers shift) {
        GutterErrorClick(g, line, shift);
    };
}

void TScript::GutterErrorClick(QObject *Sender, int, Qt::KeyboardModifiers) { BtnCancelClick(Sender); }

// Removes earlier gutter marks first, so one error is marked at a time. The mark's fields are
// filled in before UpdateGutterObjects is called. A negative line still creates the mark but does
// not scroll the editor. The error pane is not opened here.
void TScript::MarkErrorLine(int line, const QString &hint) {
    Syntax->ClearGutterObjects();
    ui::GutterObject *g = Syntax->AddGutterObject();
    BindGutterError(g);
    g->Line = line;
    g->BgColor = QColor(255, 0, 0);
    g->ImageIndex = 4;
    g->Hint = hint;
    Syntax->UpdateGutterObjects();
    if (line >= 0)
        Syntax->ensureLineVisible(line);
}

// Only reacts to the resize and then hands the event to the base class, so the panel still
// receives it.
bool TScript::eventFilter(QObject *watched, QEvent *event) {
    if (watched == EffectsPanel1 && event->type() == QEvent::Resize)
        EffectsPanel1Resize(EffectsPanel1);
    return QFrame::eventFilter(watched, event);
}

// `module` must not be null. Neither hook holds on to a page: each is given an object and casts it
// when called, so a null or an object of another class is passed over.
void InstallScriptEditorHooks(TAddInModule *module) {
    module->MarkErrorLine = [](QObject *page, int line, const QString &hint) {
        if (auto *p = qobject_cast<TScript *>(page))
            p->MarkErrorLine(line, hint);
    };
    if (module->PHPModule)
        module->PHPModule->EditorLine = [](TTreeEvent *script, int line) {
            auto *p = script ? qobject_cast<TScript *>(script->Script) : nullptr;
            return p ? p->Syntax->LineText(line - 1).toUtf8() : QByteArray();
        };
}

} // namespace quillmere
