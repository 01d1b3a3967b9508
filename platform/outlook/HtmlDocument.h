#pragma once
// The one policy of every HTML view of a mail (reading pane, message windows, printing) and of
// the add-ins' result pane: a document loads only the pictures of the mail's own cid: parts
// and of the schemes its owner serves (the result pane's res:). Nothing else: no file, no
// data: URL, nothing of the network. A picture refused shows as nothing.

#include "outlook/MailItem.h"

#include <QHash>
#include <QTextDocument>
#include <QUrl>

#include <functional>

namespace outlook {

class HtmlDocument : public QTextDocument {
public:
    // Answers for one scheme as QTextDocument::loadResource does.
    using Loader = std::function<QVariant(int type, const QUrl &url)>;

    explicit HtmlDocument(QObject *parent = nullptr);

    // The parts a cid: URL may name (a mail's attachments, by their Content-ID).
    void setParts(const QList<MailAttachment> &parts);
    void setSchemeLoader(const QString &scheme, Loader loader);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QVariant load(int type, const QUrl &name) const;

    QList<MailAttachment> m_parts;
    QHash<QString, Loader> m_loaders;
    QHash<QUrl, QVariant> m_loaded;
};

} // namespace outlook
