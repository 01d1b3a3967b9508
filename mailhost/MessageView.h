#pragma once
// A mail as the reader sees it: subject, From, To, Cc and date, the attachments, and the
// body (HTML or plain text). The reading pane and the window of a received mail show it.

#include "outlook/MailItem.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTextBrowser;

namespace outlook {
class HtmlDocument;
}

namespace mailhost {

class AttachmentList;
class HostApp;

class MessageView : public QWidget {
    Q_OBJECT
public:
    MessageView(HostApp &host, QWidget *parent);

    // nullptr: shows nothing.
    void showItem(outlook::MailItem *item);
    outlook::MailItem *item() const { return m_item; }
    QLabel *header() const { return m_header; }
    AttachmentList *attachmentList() const { return m_attachments; }
    QTextBrowser *body() const { return m_body; }

    // "Name <address>", or what there is of it.
    static QString mailbox(const QString &name, const QString &address);

private:
    QPointer<outlook::MailItem> m_item;
    QLabel *m_header = nullptr;
    AttachmentList *m_attachments = nullptr;
    QTextBrowser *m_body = nullptr;
    outlook::HtmlDocument *m_document = nullptr;
};

} // namespace mailhost
