/*
 * Picks the store and print folders: a variable that is set and not empty wins, its path cleaned
 * of doubled separators and dot parts; otherwise a standard location of the platform is used.
 */
#include "StoreLocation.h"

#include <QDir>
#include <QStandardPaths>

namespace outlook {

QString storeRootDir() {
    const QString env = qEnvironmentVariable("MAILHOST_STORE_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/mailhost/store");
}

QString printOutputDir() {
    const QString env = qEnvironmentVariable("MAILHOST_PRINT_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace outlook
