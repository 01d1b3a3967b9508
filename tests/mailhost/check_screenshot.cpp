// Checks that a picture of the screen shows the explorer window: a window covering most of
// the screen, the selected mail's highlighted row, and text.
//   check_screenshot PICTURE WIDTH HEIGHT
// Exit code 0 when it does; otherwise 1 and what is missing on stderr.

#include <QImage>
#include <QString>

#include <cstdio>

namespace {
bool isBackground(QRgb p) { return (p & 0xffffff) == 0; } // the bare X screen is black
bool isHighlight(QRgb p) { return qBlue(p) > qRed(p) + 80 && qBlue(p) > 120; }
bool isInk(QRgb p) { return qGray(p) < 90; }

int fail(const char *what) {
    std::fprintf(stderr, "the screenshot does not show %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: check_screenshot PICTURE WIDTH HEIGHT\n");
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return fail("a readable picture");
    if (image.width() != QString::fromLatin1(argv[2]).toInt() ||
        image.height() != QString::fromLatin1(argv[3]).toInt())
        return fail("the whole screen");

    // The window: the rectangle of what is not bare screen.
    QRect window;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isBackground(image.pixel(x, y)))
                window |= QRect(x, y, 1, 1);
    if (window.width() * window.height() < image.width() * image.height() / 2)
        return fail("a window covering most of the screen");

    // A selected row: a long horizontal run of the highlight colour.
    int longestRun = 0;
    for (int y = window.top(); y <= window.bottom(); ++y) {
        int run = 0;
        for (int x = window.left(); x <= window.right(); ++x) {
            run = isHighlight(image.pixel(x, y)) ? run + 1 : 0;
            longestRun = qMax(longestRun, run);
        }
    }
    if (longestRun < window.width() / 4)
        return fail("a selected row in the mail list");

    // Text: ink on a small part of the window, neither none nor most of it.
    qint64 ink = 0;
    for (int y = window.top(); y <= window.bottom(); ++y)
        for (int x = window.left(); x <= window.right(); ++x)
            ink += isInk(image.pixel(x, y));
    const qint64 area = qint64(window.width()) * window.height();
    if (ink < area / 500 || ink > area / 4)
        return fail("text in the window");

    std::printf("screenshot: window %dx%d, selected row %d px, ink %.1f%%\n", window.width(), window.height(),
                longestRun, 100.0 * double(ink) / double(area));
    return 0;
}
