// The typed helpers: strings, string lists, DWORDs and QWORDs over the raw value calls.

#include "registry/RegistryHive.h"

#include <algorithm>
#include <initializer_list>

namespace registry {

// The terminator is part of the stored data and counts in its size: "ab" becomes the three bytes
// 61 62 00.
QByteArray encodeString(const QString &text) {
    QByteArray data = text.toUtf8();
    data.append('\0');
    return data;
}

// Text ends at the first NUL and whatever follows is dropped. Data without a terminator is taken
// whole.
QString decodeString(const QByteArray &data) {
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

// Each string gets its own NUL and one more closes the list: {"a", "bc"} becomes a 0 b c 0 0, six
// bytes. An empty list is a single NUL.
QByteArray encodeMultiString(const QStringList &list) {
    QByteArray data;
    for (const QString &s : list) {
        data.append(s.toUtf8());
        data.append('\0');
    }
    data.append('\0');
    return data;
}

QStringList decodeMultiString(const QByteArray &data) {
    QStringList list;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\0', pos);
        // A last string without a terminator runs to the end of the data.
        if (end < 0)
            end = data.size();
        // An empty string is the end mark of the list, so reading stops here even if bytes follow.
        if (end == pos)
            break;
        list.append(QString::fromUtf8(data.mid(pos, end - pos)));
        pos = end + 1;
    }
    return list;
}

namespace {
// Shifting instead of copying memory fixes the byte order whatever the host uses: the DWORD
// 0x12345678 is stored as 78 56 34 12.
template <class T> QByteArray littleEndian(T value) {
    QByteArray data(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i)
        data[qsizetype(i)] = char((value >> (8 * i)) & 0xff);
    return data;
}

// Reads sizeof(T) bytes unchecked, so callers must have verified the size. The cast to an unsigned
// byte stops 0xff from being sign-extended over the higher bytes, and the cast to T keeps shifts
// of up to 56 bits within a QWORD.
template <class T> T fromLittleEndian(const QByteArray &data) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= T(std::uint8_t(data[qsizetype(i)])) << (8 * i);
    return value;
}

// Adds a type check, and a size check unless `size` is negative, to the raw query.
LONG queryTyped(HKEY key, const QString &name, QByteArray *data, DWORD *type,
                std::initializer_list<DWORD> accepted, int size = -1) {
    DWORD t = 0;
    const LONG rc = RegQueryValueEx(key, name, &t, data);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Set before the check, so a caller refused with ERROR_UNSUPPORTED_TYPE still learns the
    // actual type.
    if (type)
        *type = t;
    if (std::find(accepted.begin(), accepted.end(), t) == accepted.end() ||
        (size >= 0 && data->size() != size)) {
        // The raw call succeeded, so the refusal made here has to be recorded separately.
        detail::lastCode = ERROR_UNSUPPORTED_TYPE;
        return ERROR_UNSUPPORTED_TYPE;
    }
    return ERROR_SUCCESS;
}
} // namespace

LONG RegSetString(HKEY key, const QString &name, const QString &value, DWORD type) {
    return RegSetValueEx(key, name, type, encodeString(value));
}

LONG RegSetMultiString(HKEY key, const QString &name, const QStringList &value) {
    if (value.contains(QString())) { // an empty string would end the list for every reader
        detail::lastCode = ERROR_INVALID_PARAMETER;
        detail::lastText = QStringLiteral("The list for the value \"%1\" holds an empty string, which "
                                          "ends a REG_MULTI_SZ list: it cannot be stored.")
                               .arg(name);
        return ERROR_INVALID_PARAMETER;
    }
    return RegSetValueEx(key, name, REG_MULTI_SZ, encodeMultiString(value));
}

LONG RegSetDword(HKEY key, const QString &name, DWORD value) {
    return RegSetValueEx(key, name, REG_DWORD, littleEndian(value));
}

LONG RegSetQword(HKEY key, const QString &name, QWORD value) {
    return RegSetValueEx(key, name, REG_QWORD, littleEndian(value));
}

// `value` may be null to test only for presence and type, and it stays untouched on failure.
// REG_EXPAND_SZ text gets no expansion here.
LONG RegQueryString(HKEY key, const QString &name, QString *value, DWORD *type) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, type, {REG_SZ, REG_EXPAND_SZ});
    if (rc == ERROR_SUCCESS && value)
        *value = decodeString(data);
    return rc;
}

LONG RegQueryMultiString(HKEY key, const QString &name, QStringList *value) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_MULTI_SZ});
    if (rc == ERROR_SUCCESS && value)
        *value = decodeMultiString(data);
    return rc;
}

LONG RegQueryDword(HKEY key, const QString &name, DWORD *value) {
    QByteArray data;
    // The size of 4 guarantees the bytes that fromLittleEndian<DWORD> indexes.
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_DWORD}, 4);
    if (rc == ERROR_SUCCESS && value)
        *value = fromLittleEndian<DWORD>(data);
    return rc;
}

LONG RegQueryQword(HKEY key, const QString &name, QWORD *value) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_QWORD}, 8);
    if (rc == ERROR_SUCCESS && value)
        *value = fromLittleEndian<QWORD>(data);
    return rc;
}

} // namespace registry
