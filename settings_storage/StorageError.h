#pragma once
// Errors of the settings storage: its own exception, the platform's conversion and stream
// errors, and running a clean-up step past an error.

#include <QString>

#include <cstdint>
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

// Runs `body`, then `after`, also when `body` raises (the error then goes on).
template <typename Body, typename After> void qvRunThen(Body body, After after) {
    try {
        body();
    } catch (...) {
        after();
        throw;
    }
    after();
}
