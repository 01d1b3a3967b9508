#pragma once
// Errors of the database layer and the quoting of identifiers.

#include <QString>

#include <stdexcept>

namespace db {

// A failed dataset or connection operation (closed dataset, unknown field, ...).
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// An error reported by the server or the client library, with the server's error number
// (0 when there is none).
class EMyError : public EDatabaseError {
public:
    EMyError(const QString &message, int errorCode);
    int ErrorCode() const { return m_code; }

private:
    int m_code;
};

// A silent abort: the failing operation was abandoned because an error handler silenced
// its error. Callers let it pass without showing anything.
class EAbort : public std::runtime_error {
public:
    EAbort();
};

// `name` as a MySQL identifier: in backquotes, inner backquotes doubled.
QString quoteIdentifier(const QString &name);

} // namespace db
