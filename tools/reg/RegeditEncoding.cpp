/*
 * Turns the bytes of a registry file into lines of text, and UTF-16LE value data into UTF-8.
 * decodeRegeditFile picks the encoding from the byte order mark, the header line and whether the
 * bytes are valid UTF-8, then decodes strictly: a line that does not fit fails the whole file
 * instead of getting replacement characters. utf16ToUtf8 shares the UTF-16 helpers and the same
 * strictness.
 */
#include "RegeditEncoding.h"

#include <QStringDecoder>

#include <algorithm>

namespace reg {

namespace {

// Windows-1252 at 0x80..0x9F; 0 where the code page defines no character.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

std::optional<QString> fromCp1252(QByteArrayView line) {
    QString text;
    text.reserve(line.size());
    for (const char c : line) {
        const auto b = uchar(c);
        // Outside 0x80..0x9F the code page equals Latin-1, so the byte is the character: 0xE9 is
        // U+00E9, while 0x80 is looked up as U+20AC. A NUL byte also comes out as 0 and is refused
        // like an undefined one.
        const char16_t u = b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b);
        if (u == 0)
            return std::nullopt;
        text += QChar(u);
    }
    return text;
}

std::optional<QString> fromUtf8(QByteArrayView line) {
    // Stateless makes a sequence cut off at the end of the line an error instead of being kept for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Whether every surrogate of the text stands in a pair.
bool pairedSurrogates(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

// An odd last byte is dropped here, so callers check the length themselves. The uchar casts keep
// bytes from 0x80 up from being sign-extended into the other half.
QString fromUtf16Le(QByteArrayView data) {
    QString text(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(uchar(data[2 * i]) | uchar(data[2 * i + 1]) << 8));
    return text;
}

void chopCr(QString &line) {
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
}

QString undecodable(qsizetype lineNo, const char *what) {
    return QStringLiteral("Line %1: the text is not %2.").arg(lineNo).arg(QLatin1String(what));
}

} // namespace

std::optional<QStringList> decodeRegeditFile(const QByteArray &bytes, QString *error) {
    if (bytes.startsWith("\xff\xfe")) {
        // UTF-16 is decoded before it is split, since a 0x0A byte may be half of another
        // character, such as U+010A.
        QStringList list = fromUtf16Le(QByteArrayView(bytes).sliced(2)).split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < list.size(); ++n) {
            // An odd byte count means half a character at the end, so it is reported for the last
            // line.
            if (!pairedSurrogates(list[n]) || (n + 1 == list.size() && bytes.size() % 2 != 0)) {
                *error = undecodable(n + 1, "UTF-16LE");
                return std::nullopt;
            }
            chopCr(list[n]);
        }
        return list;
    }
    const bool utf8Mark = bytes.startsWith("\xef\xbb\xbf");
    const QList<QByteArray> raw = bytes.mid(utf8Mark ? 3 : 0).split('\n');
    // UTF-8 where all of it is; else, in a REGEDIT4 file, Windows-1252.
    const auto header =
        std::find_if(raw.cbegin(), raw.cend(), [](const QByteArray &l) { return !l.trimmed().isEmpty(); });
    // One line that is not UTF-8 switches the whole file to Windows-1252, so that a file is never
    // read in two encodings.
    const bool ansi = !utf8Mark && header != raw.cend() && header->trimmed() == "REGEDIT4" &&
                      std::any_of(raw.cbegin(), raw.cend(), [](const QByteArray &l) { return !fromUtf8(l); });
    QStringList list;
    list.reserve(raw.size());
    for (qsizetype n = 0; n < raw.size(); ++n) {
        auto text = ansi ? fromCp1252(raw[n]) : fromUtf8(raw[n]);
        if (!text) {
            *error = undecodable(n + 1, ansi ? "Windows-1252" : "UTF-8");
            return std::nullopt;
        }
        chopCr(*text);
        list << *text;
    }
    return list;
}

std::optional<QByteArray> utf16ToUtf8(const QByteArray &data) {
    if (data.size() % 2 != 0)
        return std::nullopt;
    // The length is checked above because fromUtf16Le would silently lose the odd byte.
    const QString text = fromUtf16Le(data);
    if (!pairedSurrogates(text))
        return std::nullopt;
    return text.toUtf8();
}

} // namespace reg
