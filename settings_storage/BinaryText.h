#pragma once
// Text forms of bytes: comma-separated hex and Base64.

#include <QByteArray>
#include <QString>

// "00,FF,10": two upper-case digits a byte, comma-separated, "\r\n" after 26 pairs.
QString BinaryToHex(const void *bytes, int count);
inline QString BinaryToHex(const QByteArray &bytes) {
    return BinaryToHex(bytes.constData(), int(bytes.size()));
}

// RFC 4648 alphabet, no '=' padding, no line breaks.
QString EncodeBase64(const void *bytes, int count);
inline QString EncodeBase64(const QByteArray &bytes) {
    return EncodeBase64(bytes.constData(), int(bytes.size()));
}
// Empty for any character outside the alphabet and for a lone final character.
QByteArray DecodeBase64(const QString &text);
