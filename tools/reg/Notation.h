#pragma once
// The notation of reg's command line and output: key names ROOT\path, value type names, and
// value data as query prints them and add's /d takes them.

#include "registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace reg {
using namespace registry;

struct KeyName {
    HKEY root = nullptr;
    QString path; // below the root, no leading or trailing "\"
    QString full() const { return path.isEmpty() ? RegRootName(root) : RegRootName(root) + '\\' + path; }
};

std::optional<KeyName> parseKey(const QString &text);

// REG_SZ, REG_DWORD, ...; an unknown type as its number.
QString typeName(DWORD type);
std::optional<DWORD> typeFromName(const QString &name);

template <class T> T littleEndian(const QByteArray &data) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T) && qsizetype(i) < data.size(); ++i)
        value |= T(std::uint8_t(data[qsizetype(i)])) << (8 * i);
    return value;
}

// A value's data in the notation of query output (and of add's /d).
QString dataText(DWORD type, const QByteArray &data, const QString &separator = QStringLiteral("\\0"));
// Empty when the text is no data of the type.
std::optional<QByteArray> dataFromText(DWORD type, const QString &text, const QString &separator);
// Whether REG_MULTI_SZ data hold an empty string with more strings behind it: every reader
// ends the list at the empty string, so the rest would be lost.
bool multiStringEndsEarly(const QByteArray &data);
// The message for such data (or for a list with an empty item) in the value `name`.
QString emptyItemMessage(const QString &name);

} // namespace reg
