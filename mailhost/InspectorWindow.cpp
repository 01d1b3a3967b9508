/*
 * Shows one mail in its own window and moves data between the mail object and the widgets. The
 * constructor picks one of two layouts from the mail's sent state, a reading view or an editable
 * form, and the other methods tell them apart by testing m_view. In the form, loadFromItem fills
 * the fields and storeToItem writes back what was edited; send, save and the ribbon's add-in
 * buttons store first, so the item is up to date when they act on it. m_closing marks a close that
 * is already decided: closeEvent then asks nothing, and the controlRan handlers leave the window
 * alone.
 */
#include "InspectorWindow.h"

#include "AttachmentList.h"

#include "HostApp.h"
#include "MessageView.h"
#include "RibbonView.h"
#include "WindowSettings.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/HtmlDocument.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace mailhost {

// The order of the steps matters: both ribbon builders add to m_ribbon, so it exists first, and
// loadFromItem fills widgets that the build functions have made.
InspectorWindow::InspectorWindow(HostApp &host, outlook::Inspector *inspector)
    : m_host(host), m_inspector(inspector) {
    // Qt deletes the window after an accepted close, so a caller must not use a plain pointer to
    // it once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Inspector"));
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    m_ribbon = new RibbonBar(central);
    column->addWidget(m_ribbon);
    setCentralWidget(central);
    outlook::MailItem *mail = item();
    // A missing mail, or one whose sent() throws, counts as not sent and gets the form.
    bool received = false;
    try {
        received = mail && mail->sent();
    } catch (const std::exception &) {
    }
    if (received) {
        m_view = new MessageView(host, central);
        column->addWidget(m_view, 1);
        buildReadRibbon();
    } else {
        buildForm(central);
        buildRibbon();
    }
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    loadFromItem();
    // This size holds when no geometry was stored by an earlier close; otherwise restoreGeometry
    // replaces it.
    resize(760, 560);
    const QByteArray geometry = windowSetting(QStringLiteral("Inspector"), QStringLiteral("Geometry"));
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    // A new mail starts at its first recipient, a reply in its text.
    if (m_to)
        (m_to->text().isEmpty() ? static_cast<QWidget *>(m_to) : m_body)->setFocus();
}

void InspectorWindow::buildForm(QWidget *central) {
    // The cast relies on the constructor having given central a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(central->layout());
    auto *head = new QHBoxLayout;
    auto *sendButton = new QPushButton(tr("&Send"), central);
    sendButton->setObjectName(QStringLiteral("SendButton"));
    sendButton->setMinimumHeight(56);
    sendButton->setToolTip(tr("Send (Ctrl+Enter)"));
    connect(sendButton, &QPushButton::clicked, this, &InspectorWindow::send);
    // Qt reports the main Return key and the keypad's Enter as different keys, so each has its own
    // shortcut.
    for (QKeySequence keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &InspectorWindow::send);
    head->addWidget(sendButton);
    auto *fields = new QFormLayout;
    m_to = new QLineEdit(central);
    m_to->setObjectName(QStringLiteral("To"));
    m_cc = new QLineEdit(central);
    m_cc->setObjectName(QStringLiteral("Cc"));
    m_subject = new QLineEdit(central);
    m_subject->setObjectName(QStringLiteral("Subject"));
    fields->addRow(tr("To..."), m_to);
    fields->addRow(tr("Cc..."), m_cc);
    fields->addRow(tr("Subject:"), m_subject);
    head->addLayout(fields, 1);
    column->addLayout(head);
    m_body = new QTextEdit(central);
    // The document is installed before any text is loaded, because setDocument swaps out the whole
    // content of the editor.
    m_document = new outlook::HtmlDocument(m_body);
    m_body->setDocument(m_document);
    column->addWidget(m_body, 1);
    m_attachments = new AttachmentList(m_host, central); // a forward carries them
    column->addWidget(m_attachments);
    // textChanged also fires when loadFromItem fills the body, and m_loading keeps that from
    // counting as an edit. Once set, m_bodyEdited stays true until a load or a store clears it.
    connect(m_body, &QTextEdit::textChanged, this, [this] { m_bodyEdited = m_bodyEdited || !m_loading; });
    connect(m_subject, &QLineEdit::textChanged, this, [this](const QString &s) {
        setWindowTitle((s.isEmpty() ? tr("Untitled") : s) + tr(" - Message"));
    });
}

InspectorWindow::~InspectorWindow() = default;

outlook::MailItem *InspectorWindow::item() const {
    // m_inspector is a QPointer and turns null when the inspector is destroyed, so callers have to
    // test the result each time.
    return m_inspector ? m_inspector->currentItem() : nullptr;
}

// Connects buttons straight to m_body, so buildForm must have run before.
void InspectorWindow::buildRibbon() {
    const QString tab = QStringLiteral("TabNewMailMessage");
    m_ribbon->tab(tab, tr("Message"));
    auto *clipboard = new RibbonGroupView(QStringLiteral("GroupClipboard"), tr("Clipboard"), m_ribbon);
    connect(clipboard->addButton(tr("Paste"), style()->standardIcon(QStyle::SP_DialogOpenButton), true),
            &QToolButton::clicked, m_body, &QTextEdit::paste);
    connect(clipboard->addButton(tr("Cut"), {}, false), &QToolButton::clicked, m_body, &QTextEdit::cut);
    connect(clipboard->addButton(tr("Copy"), {}, false), &QToolButton::clicked, m_body, &QTextEdit::copy);
    m_ribbon->addBuiltInGroup(tab, clipboard);
    auto *text = new RibbonGroupView(QStringLiteral("GroupBasicText"), tr("Basic Text"), m_ribbon);
    // The three format buttons toggle by reading the format at the cursor and setting the
    // opposite. A weight other than Bold, such as a medium one, becomes Bold at the first click.
    connect(text->addButton(tr("Bold"), {}, false), &QToolButton::clicked, this, [this] {
        m_body->setFontWeight(m_body->fontWeight() == QFont::Bold ? QFont::Normal : QFont::Bold);
    });
    connect(text->addButton(tr("Italic"), {}, false), &QToolButton::clicked, this,
            [this] { m_body->setFontItalic(!m_body->fontItalic()); });
    connect(text->addButton(tr("Underline"), {}, false), &QToolButton::clicked, this,
            [this] { m_body->setFontUnderline(!m_body->fontUnderline()); });
    m_ribbon->addBuiltInGroup(tab, text);

    for (addin::RibbonTab *t : m_host.addins()->components<addin::RibbonTab>())
        m_ribbon->addAddinTab(t, addin::RibbonOutlookMailCompose);
    // An add-in's button acts on the item: it sees what the user typed, and the window
    // shows what the add-in wrote.
    connect(m_ribbon, &RibbonBar::controlAboutToRun, this, [this] {
        if (m_inspector)
            m_host.outlookApp()->setActiveInspector(m_inspector);
        storeToItem();
    });
    connect(m_ribbon, &RibbonBar::controlRan, this, [this] {
        // The control may have closed this window while it ran. A reload or a second close would
        // then act on a window that is already finished.
        if (m_closing)
            return;
        outlook::MailItem *mail = item();
        if (!mail || mail->isGone() || mail->sent()) {
            // Sent or deleted by the add-in: the window has nothing left to show.
            m_closing = true;
            close();
            return;
        }
        // The reload drops nothing typed before the click, since controlAboutToRun has stored
        // those edits in the item.
        loadFromItem();
    });
}

// The counterpart of buildRibbon for a sent mail. Its controlAboutToRun handler stores nothing, as
// this layout has no fields to edit.
void InspectorWindow::buildReadRibbon() {
    const QString tab = QStringLiteral("TabReadMessage");
    m_ribbon->tab(tab, tr("Message"));
    auto *respondGroup = new RibbonGroupView(QStringLiteral("GroupRespond"), tr("Respond"), m_ribbon);
    const QList<std::tuple<QString, QKeySequence, int>> responses = {
        {tr("Reply"), QKeySequence(Qt::CTRL | Qt::Key_R), 0},
        {tr("Reply to All"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), 1},
        {tr("Forward"), QKeySequence(Qt::CTRL | Qt::Key_L), 2}};
    for (const auto &[caption, keys, kind] : responses) {
        QToolButton *button = respondGroup->addButton(caption, {}, kind == 0);
        button->setToolTip(QStringLiteral("%1 (%2)").arg(caption, keys.toString(QKeySequence::NativeText)));
        // The init capture copies the number into the lambda: a structured binding cannot be
        // captured by plain name before C++20, and the list it refers to is gone when the button
        // is clicked.
        connect(button, &QToolButton::clicked, this, [this, kind = kind] { respond(kind); });
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
                [this, kind = kind] { respond(kind); });
    }
    m_ribbon->addBuiltInGroup(tab, respondGroup);
    for (addin::RibbonTab *t : m_host.addins()->components<addin::RibbonTab>())
        m_ribbon->addAddinTab(t, addin::RibbonOutlookMailRead);
    connect(m_ribbon, &RibbonBar::controlAboutToRun, this, [this] {
        if (m_inspector)
            m_host.outlookApp()->setActiveInspector(m_inspector);
    });
    connect(m_ribbon, &RibbonBar::controlRan, this, [this] {
        outlook::MailItem *mail = item();
        // Unlike in the compose ribbon, sent() is no reason to close here, because it is the
        // normal state of a mail in this layout.
        if (!m_closing && (!mail || mail->isGone())) {
            m_closing = true;
            close();
        } else if (!m_closing) {
            loadFromItem();
        }
    });
}

void InspectorWindow::respond(int kind) { m_host.respond(item(), kind); }

// Overwrites the fields without asking, so edits that should survive must go through storeToItem
// first.
void InspectorWindow::loadFromItem() {
    outlook::MailItem *mail = item();
    if (!mail)
        return;
    if (m_view) {
        m_view->showItem(mail);
        setWindowTitle((mail->subject().isEmpty() ? tr("Untitled") : mail->subject()) + tr(" - Message"));
        return;
    }
    m_to->setText(mail->to());
    m_cc->setText(mail->cc());
    m_subject->setText(mail->subject());
    m_attachments->setAttachments(mail->attachments());
    // Until this is reset below, changes of the body text come from this method and not from the
    // user.
    m_loading = true;
    m_loadedFormat = mail->bodyFormat();
    if (m_loadedFormat == outlook::olFormatPlain || m_loadedFormat == outlook::olFormatUnspecified) {
        m_body->setAcceptRichText(false);
        // Line ends are shortened before the length is measured. With 262,144 characters left the
        // text still wraps at words; one more and it is wrapped anywhere.
        const QString text = QString(mail->body()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Wrapped at word boundaries, a long word costs the layout the square of its length: a
        // long text is wrapped anywhere, which costs its length.
        m_body->setWordWrapMode(text.size() > LongPlainBody ? QTextOption::WrapAnywhere
                                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_body->setPlainText(text);
    } else {
        m_body->setAcceptRichText(true);
        const QString html = mail->htmlBody();
        // The document gets the attachments before the HTML, because setting the HTML can make it
        // look for the resources the HTML refers to.
        m_document->setParts(mail->attachments());
        if (html.isEmpty())
            m_body->setPlainText(mail->body());
        else
            m_body->setHtml(html);
    }
    // Fields and item agree from here on, so hasUnsavedEdits answers false until the user changes
    // something.
    m_to->setModified(false);
    m_cc->setModified(false);
    m_subject->setModified(false);
    m_bodyEdited = false;
    m_loading = false;
    // The textChanged handler sets no title when an empty subject is loaded into an empty field,
    // as nothing changes then, so the title is set here too.
    setWindowTitle((mail->subject().isEmpty() ? tr("Untitled") : mail->subject()) + tr(" - Message"));
}

bool InspectorWindow::hasUnsavedEdits() const {
    // The read-only layout leaves the field pointers null, so this return has to come before they
    // are used.
    if (m_view)
        return false;
    return m_to->isModified() || m_cc->isModified() || m_subject->isModified() || m_bodyEdited;
}

void InspectorWindow::storeToItem() {
    outlook::MailItem *mail = item();
    if (m_view || !mail || mail->isGone())
        return; // a received mail is never written
    if (m_to->isModified())
        mail->setTo(m_to->text());
    if (m_cc->isModified())
        mail->setCc(m_cc->text());
    if (m_subject->isModified())
        mail->setSubject(m_subject->text());
    // toHtml returns Qt's own rendering of the document, not the HTML that was loaded. Writing it
    // only after an edit keeps an untouched body as it was.
    if (m_bodyEdited) {
        // The format is asked of the mail now rather than taken from the last load, so the text
        // goes to the body that fits the mail's present format.
        if (mail->bodyFormat() == outlook::olFormatPlain ||
            mail->bodyFormat() == outlook::olFormatUnspecified)
            mail->setBody(m_body->toPlainText());
        else
            mail->setHtmlBody(m_body->toHtml());
    }
    // With the flags cleared, a second call writes nothing until the next edit.
    m_to->setModified(false);
    m_cc->setModified(false);
    m_subject->setModified(false);
    m_bodyEdited = false;
}

void InspectorWindow::send() {
    outlook::MailItem *mail = item();
    if (m_view || !mail)
        return;
    storeToItem();
    try {
        mail->send(); // the add-ins may cancel it (ItemSend)
    } catch (const std::exception &e) {
        m_host.reportError(tr("Send"), QString::fromUtf8(e.what()));
        return;
    }
    // A normal return does not prove that the mail went out. When an add-in cancels, the window
    // stays open, with the edits already stored in the item.
    if (!mail->sent())
        return;
    m_closing = true;
    close();
}

void InspectorWindow::save() {
    if (m_view)
        return;
    storeToItem();
    try {
        if (outlook::MailItem *mail = item())
            mail->save();
    } catch (const std::exception &e) {
        m_host.reportError(tr("Save"), QString::fromUtf8(e.what()));
    }
}

void InspectorWindow::closeDiscarding() {
    // Set before close(), because closeEvent runs inside that call and reads it.
    m_closing = true;
    close();
}

void InspectorWindow::changeEvent(QEvent *event) {
    // Qt sends ActivationChange when a window gains activation and when it loses it;
    // isActiveWindow picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_inspector)
        m_host.outlookApp()->setActiveInspector(m_inspector);
    QMainWindow::changeEvent(event);
}

void InspectorWindow::closeEvent(QCloseEvent *event) {
    if (!m_closing && hasUnsavedEdits() && item() && !item()->isGone()) {
        // A negative answer keeps the window open, a positive one saves, and zero closes without
        // saving. With no askSave installed the answer is zero.
        const int answer =
            m_host.dialogs.askSave ? m_host.dialogs.askSave(tr("Do you want to save changes?")) : 0;
        if (answer < 0) {
            event->ignore();
            return;
        }
        if (answer > 0)
            save();
    }
    m_closing = true;
    // Reached only by a close that goes ahead. The constructor reads the same key, so the next
    // inspector opens with this geometry.
    setWindowSetting(QStringLiteral("Inspector"), QStringLiteral("Geometry"), saveGeometry());
    event->accept();
    emit closed();
    // Tested after the signal, since a slot connected to closed() may have destroyed the
    // inspector.
    if (m_inspector)
        m_inspector->closed();
}

} // namespace mailhost
