/*
 * Answers the resource requests of an HTML mail from two sources, the mail's own parts for cid:
 * URLs and the registered loaders for other schemes; anything else gets an empty value.
 * loadResource turns the answer into a picture when one is asked for and keeps it by URL, and a
 * change of parts or loaders empties that store.
 */
#include "HtmlDocument.h"

#include <QImage>
#include <QPixmap>

namespace outlook {

HtmlDocument::HtmlDocument(QObject *parent) : QTextDocument(parent) {}

void HtmlDocument::setParts(const QList<MailAttachment> &parts) {
    m_parts = parts;
    // Two mails can use the same Content-ID, and a kept answer would show the first one's picture
    // in the second.
    m_loaded.clear();
}

void HtmlDocument::setSchemeLoader(const QString &scheme, Loader loader) {
    m_loaders.insert(scheme.toLower(), std::move(loader));
    m_loaded.clear();
}

QVariant HtmlDocument::loadResource(int type, const QUrl &name) {
    // Never the base class: it reads local files, and so does Qt's image handler when a
    // picture comes back empty. A picture refused is a blank one.
    auto known = m_loaded.constFind(name);
    if (known != m_loaded.constEnd())
        return *known;
    QVariant r = load(type, name);
    if (type == ImageResource) {
        QImage image;
        if (r.userType() == QMetaType::QImage)
            image = r.value<QImage>();
        else if (r.userType() == QMetaType::QPixmap)
            image = r.value<QPixmap>().toImage();
        else if (r.userType() == QMetaType::QByteArray)
            image.loadFromData(r.toByteArray());
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        r = image;
    }
    m_loaded.insert(name, r);
    return r;
}

QVariant HtmlDocument::load(int type, const QUrl &name) const {
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("cid")) {
        if (type != ImageResource)
            return {};
        // Percent escapes are undone for the comparison: cid:logo%40host looks for the part
        // "logo@host".
        const QString id = name.path(QUrl::FullyDecoded);
        for (const MailAttachment &part : m_parts)
            if (!part.contentId.isEmpty() && part.contentId == id)
                return part.data;
        return {};
    }
    auto loader = m_loaders.constFind(scheme);
    return loader == m_loaders.constEnd() ? QVariant() : (*loader)(type, name);
}

} // namespace outlook
