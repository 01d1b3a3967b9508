/*
 * Shows a static options page and exposes it through properties and signals in the style of a form
 * control. The constructor fills the generated form with a drawn picture, a help link and a
 * version text. From then on, the event override turns window, mouse, paint and key events into
 * signals before QWidget handles them, and the setters map plain integers onto Qt frames and
 * palettes. Applying saves nothing and reports success.
 */
#include "OptionsPage.h"

#include "ui_OptionsPage.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace tallowdeck {

namespace {

// The page's picture: a database drum beside an envelope.
QPixmap drawPicture() {
    QPixmap pixmap(67, 58);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 2));
    p.setBrush(QColor(110, 150, 210));
    p.drawRect(QRectF(4, 14, 30, 30));
    p.drawEllipse(QRectF(4, 6, 30, 14));
    p.drawEllipse(QRectF(4, 38, 30, 14));
    p.setBrush(QColor(250, 245, 225));
    p.setPen(QPen(QColor(150, 110, 40), 2));
    const QRectF envelope(30, 24, 33, 22);
    p.drawRect(envelope);
    // Both flap lines meet just below the middle: the centre is (46.5, 35), so they end at (46.5,
    // 37).
    p.drawLine(envelope.topLeft(), QPointF(envelope.center().x(), envelope.center().y() + 2));
    p.drawLine(envelope.topRight(), QPointF(envelope.center().x(), envelope.center().y() + 2));
    return pixmap;
}

} // namespace

QString TVIzEDOOptions::helpUrl() { return QStringLiteral("https://help.brindlecove.example/tallowdeck/"); }

TVIzEDOOptions::TVIzEDOOptions(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::VIzEDOOptions>()) {
    ui->setupUi(this);
    ui->AdvOfficeImage1->setPixmap(drawPicture());
    // The two-argument arg() fills both places in one pass, so a percent sequence inside the
    // address is not taken for a placeholder. The link colour is read once, here, and does not
    // follow later palette changes.
    ui->RzURLLabel2->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">"
                                            "Help Files Online</a>")
                                 .arg(helpUrl(), palette().color(QPalette::Highlight).name()));
    connect(ui->RzURLLabel2, &QLabel::linkActivated, this,
            [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    ui->RzVersionInfoStatus1->setText(QStringLiteral(TALLOWDECK_FILE_VERSION));
    emit OnCreate();
}

// Defined here because the header only forward-declares Ui::VIzEDOOptions, and unique_ptr needs
// the full type to delete it.
TVIzEDOOptions::~TVIzEDOOptions() { emit OnDestroy(); }

HRESULT TVIzEDOOptions::GetPageInfo(QString &helpFile, int &helpContext) {
    helpFile.clear();
    helpContext = 0;
    return S_OK;
}

HRESULT TVIzEDOOptions::Apply() {
    m_dirty = false;
    return S_OK;
}

// Resizes once, when switched on; switching it off leaves the current size alone.
void TVIzEDOOptions::setAutoSize(bool v) {
    m_autoSize = v;
    if (v)
        adjustSize();
}

// Single, and any value outside the enum, gives a plain panel frame.
void TVIzEDOOptions::setAxBorderStyle(int v) {
    m_borderStyle = v;
    ui->RzPanel1->setFrameShape(v == afbNone ? QFrame::NoFrame : QFrame::Panel);
    ui->RzPanel1->setFrameShadow(v == afbSunken   ? QFrame::Sunken
                                 : v == afbRaised ? QFrame::Raised
                                                  : QFrame::Plain);
}

int TVIzEDOOptions::Color() const {
    const QColor c = palette().color(QPalette::Window);
    // Red goes in the lowest byte: (40, 70, 120) becomes 0x784628. setColor reverses this and
    // ignores the top byte.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

void TVIzEDOOptions::setColor(int v) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff));
    setPalette(pal);
    // Without this, a child widget would not paint its own Window colour and the parent would show
    // through.
    setAutoFillBackground(true);
}

bool TVIzEDOOptions::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::WindowActivate:
        emit OnActivate();
        break;
    case QEvent::WindowDeactivate:
        emit OnDeactivate();
        break;
    case QEvent::MouseButtonRelease:
        emit OnClick();
        break;
    case QEvent::MouseButtonDblClick:
        emit OnDblClick();
        break;
    case QEvent::Paint:
        emit OnPaint();
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(e);
        // Keys that produce no text, such as the arrows, raise no signal.
        if (!key->text().isEmpty()) {
            short code = short(key->text().at(0).unicode());
            emit OnKeyPress(code);
            // The signal passes the code by reference, so a directly connected receiver can set it
            // to 0. That consumes the key, and QWidget never sees it.
            if (code == 0)
                return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

} // namespace tallowdeck
