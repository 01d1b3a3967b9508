/*
 * Turns bytes into hex or Base64 text and Base64 text back into bytes. The encoders only read the
 * buffer they are given; the decoder refuses the whole text rather than return part of it.
 */
#include "BinaryText.h"

#include <cstdint>

static const char hexDigits[] = "0123456789ABCDEF";

QString BinaryToHex(const void *bytes, int count) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    QString out;
    out.reserve(count * 3 + count / 26 * 2);
    int column = 1;
    for (int i = 0; i < count; ++i) {
        out += QLatin1Char(hexDigits[p[i] >> 4]);
        out += QLatin1Char(hexDigits[p[i] & 15]);
        if (i + 1 < count) {
            out += u',';
            column += 3;
            // column grows by 3 a byte from 1, so it is 76 after 25 bytes and 79 after 26, where
            // the line breaks. A single last byte stays on the line: 27 bytes give one line, 28
            // give two.
            if (column > 77 && count - (i + 1) >= 2) {
                out += QLatin1String("\r\n");
                column = 1;
            }
        }
    }
    return out;
}

static const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QString EncodeBase64(const void *bytes, int count) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    QString out;
    out.reserve((count + 2) / 3 * 4);
    int i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += QLatin1Char(base64Alphabet[(v >> s) & 63]);
    }
    // One leftover byte gives two characters and two give three, the missing low bits being zero.
    // The byte 4D alone yields the values 19 and 16, so "TQ".
    const int rest = count - i;
    if (rest == 1) {
        const uint32_t v = p[i] << 16;
        out += QLatin1Char(base64Alphabet[(v >> 18) & 63]);
        out += QLatin1Char(base64Alphabet[(v >> 12) & 63]);
    } else if (rest == 2) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += QLatin1Char(base64Alphabet[(v >> 18) & 63]);
        out += QLatin1Char(base64Alphabet[(v >> 12) & 63]);
        out += QLatin1Char(base64Alphabet[(v >> 6) & 63]);
    }
    return out;
}

static int base64Value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

QByteArray DecodeBase64(const QString &text) {
    const int n = int(text.size());
    // One character beyond a group of four carries 6 bits, too few for a byte.
    if (n % 4 == 1)
        return {};
    QByteArray out;
    out.reserve(n / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (QChar c : text) {
        const int v = base64Value(c);
        if (v < 0)
            return {};
        // At most 12 bits are pending here, so older bits shifted out of the top do no harm. For
        // "TQ" acc is 1232, and shifting off the 4 spare bits gives 77, the byte 4D.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}
