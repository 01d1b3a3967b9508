/*
 * Shows one mail for reading, as a header, a list of attachments and a body, and hands clicked
 * links to the desktop. showItem fills all three parts and may be called again with another mail,
 * or with null to empty the view. Values from the mail are escaped before they enter the header's
 * rich text, and an exception while the mail is read becomes a message in the body.
 */
#include "MessageView.h"

#include "AttachmentList.h"
#include "HostApp.h"

#include "com/OleDate.h"
#include "outlook/HtmlDocument.h"
#include "outlook/OlTypes.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace mailhost {

MessageView::MessageView(HostApp &host, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MessageView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("MessageHeader"));
    // The label takes its text as HTML without guessing, so whatever showItem puts into it has to
    // be escaped first.
    m_header->setTextFormat(Qt::RichText);
    m_header->setWordWrap(true);
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_header->setContentsMargins(4, 4, 4, 4);
    column->addWidget(m_header);
    m_attachments = new AttachmentList(host, this);
    column->addWidget(m_attachments);
    m_body = new QTextBrowser(this);
    m_body->setObjectName(QStringLiteral("ReadingPane"));
    m_document = new outlook::HtmlDocument(m_body);
    m_body->setDocument(m_document);
    // A mail's links open in the desktop's programs, and only web and mail addresses: the
    // view itself never follows a link (a file: link would show a local file in it).
    m_body->setOpenLinks(false);
    // The signal still arrives with link opening turned off. A click on a link with any other
    // scheme does nothing.
    connect(m_body, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });
    column->addWidget(m_body, 1);
    showItem(nullptr);
}

// Gives the name followed by the address in angle brackets, or just one of them when the other is
// missing or the name repeats the address. The result is plain text: a caller that puts it into
// HTML must escape it, or the brackets would read as a tag.
QString MessageView::mailbox(const QString &name, const QString &address) {
    if (name.isEmpty() || name == address)
        return address;
    if (address.isEmpty())
        return name;
    return name + QStringLiteral(" <") + address + u'>';
}

void MessageView::showItem(outlook::MailItem *m) {
    m_item = m;
    // Emptied before anything else, so that an early return or an exception does not leave the
    // previous mail's attachments on show.
    m_attachments->setAttachments({});
    m_document->setParts({});
    if (!m) {
        m_header->clear();
        m_header->hide();
        m_body->clear();
        return;
    }
    m_header->show();
    try {
        const QString unreadable = m->readError();
        if (!unreadable.isEmpty()) {
            m_header->setText(tr("<b>This mail cannot be read</b>"));
            m_body->setPlainText(tr("The file %1 cannot be read: %2").arg(m->filePath(), unreadable));
            return;
        }
        // An empty value gives no line at all, so a mail without Cc has no Cc row. Both markers
        // are replaced in one arg() call, so a %1 inside a value stays as it is.
        auto line = [](const QString &label, const QString &value) {
            return value.isEmpty() ? QString()
                                   : QStringLiteral("<br>%1: %2").arg(label, value.toHtmlEscaped());
        };
        // A value of kNoDate or more stands for no date. The received time steps in for a missing
        // sent time, and if both are missing the Sent line is left out.
        const double date = m->sentOn() < outlook::kNoDate ? m->sentOn() : m->receivedTime();
        QString head = QStringLiteral("<b>%1</b>").arg(m->subject().toHtmlEscaped());
        head += line(tr("From"), mailbox(m->senderName(), m->senderEmailAddress()));
        head += line(tr("To"), m->to());
        head += line(tr("Cc"), m->cc());
        if (date < outlook::kNoDate)
            head += line(tr("Sent"), QLocale().toString(OleDate::toDateTime(date), QLocale::LongFormat));
        m_header->setText(head);
        const QList<outlook::MailAttachment> attachments = m->attachments();
        m_attachments->setAttachments(attachments);
        m_document->setParts(attachments);
        const QString html = m->bodyFormat() == outlook::olFormatPlain ? QString() : m->htmlBody();
        // Plain text is escaped and set as preformatted HTML, so "a < b" shows as written and long
        // lines still wrap. An HTML mail with an empty HTML body takes this path too.
        if (html.isEmpty())
            m_body->setHtml(QStringLiteral("<pre style=\"white-space: pre-wrap\">%1</pre>")
                                .arg(QString(m->body())
                                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                         .toHtmlEscaped()));
        else
            m_body->setHtml(html);
    } catch (const std::exception &e) {
        m_body->setPlainText(tr("This mail cannot be shown: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace mailhost
