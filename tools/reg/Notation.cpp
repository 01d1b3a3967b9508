/*
 * Translates between registry values as the API holds them (root handle, type number, raw bytes)
 * and the text a user types or reads. Type names go both ways through one table, so a type added
 * there is known in both directions. dataText and dataFromText are a pair that switch on the type:
 * strings go through the registry string helpers, numbers are little-endian bytes, and other types
 * are plain hex digits. Failed parsing is reported as an empty optional, without a message.
 */
#include "Notation.h"

namespace reg {

namespace {

const struct {
    DWORD type;
    const char *name;
} TypeNames[] = {
    {REG_NONE, "REG_NONE"},           {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},         {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},           {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

} // namespace

QString typeName(DWORD type) {
    for (const auto &t : TypeNames)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    return QString::number(type);
}

// Takes names from the table only, in upper or lower case; the bare number that typeName gives for
// an unknown type is not accepted back.
std::optional<DWORD> typeFromName(const QString &name) {
    for (const auto &t : TypeNames)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    return std::nullopt;
}

QString dataText(DWORD type, const QByteArray &data, const QString &separator) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return decodeString(data);
    case REG_MULTI_SZ:
        return decodeMultiString(data).join(separator);
    // Bytes 2A 00 00 00 give "0x2a". Data of any other length leave the switch and are shown as
    // hex digits, so nothing is cut or padded.
    case REG_DWORD:
        if (data.size() == 4)
            return QStringLiteral("0x") + QString::number(littleEndian<DWORD>(data), 16);
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return QStringLiteral("0x") + QString::number(littleEndian<QWORD>(data), 16);
        break;
    default:
        break;
    }
    return QString::fromLatin1(data.toHex().toUpper());
}

std::optional<QByteArray> dataFromText(DWORD type, const QString &text, const QString &separator) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return encodeString(text);
    case REG_MULTI_SZ:
        // Splitting an empty text would give a list of one empty string, so the empty list is made
        // explicitly.
        return encodeMultiString(text.isEmpty() ? QStringList() : text.split(separator));
    case REG_DWORD:
    case REG_QWORD: {
        bool ok = false;
        const QString t = text.trimmed();
        // "0x1F" and "31" both give 1F 00 00 00 as REG_DWORD. Without the prefix the base is fixed
        // at 10, so a leading zero does not mean octal.
        const QWORD value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                ? t.mid(2).toULongLong(&ok, 16)
                                : t.toULongLong(&ok, 10);
        if (!ok || (type == REG_DWORD && value > 0xFFFFFFFFULL))
            return std::nullopt;
        QByteArray data(type == REG_DWORD ? 4 : 8, '\0');
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((value >> (8 * i)) & 0xff);
        return data;
    }
    default: {
        const QString hex = QString(text).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        if (hex.size() % 2 != 0)
            return std::nullopt;
        // QByteArray::fromHex skips characters it does not know, so a typing error has to be
        // caught before the call.
        for (QChar c : hex)
            if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                return std::nullopt;
        return QByteArray::fromHex(hex.toLatin1());
    }
    }
}

bool multiStringEndsEarly(const QByteArray &data) {
    // For "a\0\0b\0" the loop stops at index 2, the empty string, and the scan behind it meets
    // "b": true. For "a\0b\0\0" only NULs remain: false.
    qsizetype pos = 0;
    while (pos < data.size() && data[pos] != '\0') { // up to the first empty string
        const qsizetype end = data.indexOf('\0', pos);
        if (end < 0)
            return false;
        pos = end + 1;
    }
    for (; pos < data.size(); ++pos)
        if (data[pos] != '\0')
            return true;
    return false;
}

QString emptyItemMessage(const QString &name) {
    return QStringLiteral("REG_MULTI_SZ value \"%1\" holds an empty string, which ends such a list: it "
                          "cannot be stored as given.")
        .arg(name.isEmpty() ? QStringLiteral("(Default)") : name);
}

std::optional<KeyName> parseKey(const QString &text) {
    QString t = text;
    // Only backslashes at the end are dropped. Doubled ones inside the path stay, and parseImport
    // refuses them itself.
    while (t.endsWith(QLatin1Char('\\')))
        t.chop(1);
    const qsizetype slash = t.indexOf(QLatin1Char('\\'));
    KeyName k;
    k.root = RegRootFromName(slash < 0 ? t : t.left(slash));
    if (!k.root)
        return std::nullopt;
    k.path = slash < 0 ? QString() : t.mid(slash + 1);
    return k;
}

} // namespace reg
