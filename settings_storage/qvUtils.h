#pragma once
// Helpers of the settings storage: its exception, hex and Base64 forms of bytes, path parts,
// and the platform's conversion and stream errors.

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

// The only exception the storage library raises itself.
class TqvException : public std::runtime_error {
public:
    explicit TqvException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

// A text that is no number, or a number out of range (the platform's conversion error).
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Bytes that are no component or property stream.
class EReadError : public std::runtime_error {
public:
    explicit EReadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Error kinds; the low 7 bits choose the message prefix.
enum : uint8_t {
    skGetValue = 0,
    skXmlParser = 1,
    skSetValue = 2,
    skSearchPrepare = 3,
    skSearch = 4,
    skRegData = 5,
};

[[noreturn]] void RaiseStorageError(uint8_t kind, const QString &text);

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

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsPathSeparator(QChar c) { return c == u'\\' || c == u'/'; }
// The text from the 1-based position up to the next separator; position moves onto that
// separator, or one past the end.
QString NextPathPart(const QString &path, int &position);

// Last component of the class (or a descendant) among the owner's children, then among the
// top-level windows from the last to the first, skipping the owner; the callback gets the match.
QObject *FindComponentOfClass(const QMetaObject &cls, QObject *owner,
                              const std::function<void(void *data, QObject *found)> &callback = {},
                              void *data = nullptr);
