/*
 * Builds the layer's exceptions, whose text is kept as UTF-8, and quotes identifiers for SQL.
 */
#include "MyError.h"

namespace db {

EDatabaseError::EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}

EMyError::EMyError(const QString &message, int errorCode) : EDatabaseError(message), m_code(errorCode) {}

EAbort::EAbort() : std::runtime_error("Operation aborted") {}

QString quoteIdentifier(const QString &name) {
    QString quoted = name;
    // An inner backquote left single would end the identifier early.
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

} // namespace db
