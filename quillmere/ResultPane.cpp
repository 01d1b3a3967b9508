#include "ResultPane.h"

#include "QuillmereModule.h"

#include "outlook/HtmlDocument.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// The pictures the runtime's information page links to, drawn for the add-in.
QImage logo(const QString &name) {
    // Every name other than "php" gets the blue "Zend" box, so the caller has to filter the names
    // first.
    const bool php = name == QLatin1String("php");
    QImage image(php ? 100 : 110, php ? 56 : 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(php ? 0x4f5b93 : 0x2e5e8a).darker(130), 2));
    p.setBrush(QColor(php ? 0x8892bf : 0x6f9fd8));
    if (php)
        p.drawEllipse(QRectF(2, 2, 96, 52));
    else
        p.drawRoundedRect(QRectF(2, 2, 106, 44), 8, 8);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(php ? 30 : 24);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, php ? QStringLiteral("php") : QStringLiteral("Zend"));
    return image;
}

} // namespace

QString ResLink(const QString &resourceName) {
    return QStringLiteral("res://") + QCoreApplication::applicationFilePath() + QLatin1Char('/') +
           resourceName;
}

TResBrowser::TResBrowser(QWidget *parent) : QTextBrowser(parent) {
    // A page is shown, never left: links are not followed. It loads the res: pictures and
    // nothing else (no files), as every HTML view of the host.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    auto *page = new outlook::HtmlDocument(this);
    page->setSchemeLoader(QStringLiteral("res"),
                          [this](int type, const QUrl &url) { return loadResource(type, url); });
    setDocument(page);
}

QVariant TResBrowser::loadResource(int type, const QUrl &name) {
    if (name.scheme().compare(QLatin1String("res"), Qt::CaseInsensitive) != 0)
        return {};
    const QString path = name.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString file = path.left(slash);
    const QString resource = path.mid(slash + 1).toLower();
    if (type != QTextDocument::ImageResource || file != QCoreApplication::applicationFilePath())
        return {};
    if (resource == QLatin1String("php") || resource == QLatin1String("zend2"))
        return logo(resource);
    return {};
}

TadxOlForm3::TadxOlForm3(QWidget *parent) : addin::OlForm(parent) {
    setObjectName(QStringLiteral("adxOlForm3"));
    setWindowTitle(QStringLiteral("Quillmere - Result Browser"));
    resize(577, 257);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    EmbeddedWB1 = new TResBrowser(this);
    EmbeddedWB1->setObjectName(QStringLiteral("EmbeddedWB1"));
    column->addWidget(EmbeddedWB1);
    OnCreate.bind(this, &TadxOlForm3::adxOlFormCreate);
}

void TadxOlForm3::adxOlFormCreate(QObject *) {
    if (AddInModule)
        AddInModule->ResultBrowser = this;
}

} // namespace quillmere
