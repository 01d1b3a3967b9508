#include "CommandPictures.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace quillmere {

namespace {

// The tile: rounded, in a colour of the theme name's own, the initials of the caption's
// first two words in white.
QPixmap drawnPicture(const QString &themeName, const QString &caption, int size) {
    static const QColor tints[] = {QColor(0x1e5bc6), QColor(0x2e8b57), QColor(0xc0392b),
                                   QColor(0x8e44ad), QColor(0xd35400), QColor(0x16a085)};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tints[qHash(themeName) % std::size(tints)]);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QString initials;
    for (const QString &word : QString(caption).remove(QLatin1Char('&')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (initials.size() < 2 && word.front().isLetterOrNumber())
            initials += word.front().toUpper();
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(initials.size() > 1 ? size * 7 / 16 : size * 9 / 16);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, initials);
    return pm;
}

} // namespace

QIcon CommandPicture(const QString &themeName, const QString &caption) {
    QIcon drawn;
    for (int size : {16, 24, 32})
        drawn.addPixmap(drawnPicture(themeName, caption, size));
    return QIcon::fromTheme(themeName, drawn);
}

} // namespace quillmere
