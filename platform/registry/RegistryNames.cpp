// Root names, the hive folder and the error texts.

#include "registry/RegistryHive.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace registry {

using namespace detail;

// The texts are fixed English strings, so the result does not depend on the platform's message
// tables or on the locale.
QString RegErrorMessage(LONG code) {
    switch (code) {
    case ERROR_SUCCESS:
        return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE:
        return QStringLiteral("The handle is invalid.");
    case ERROR_OUTOFMEMORY:
        return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("The parameter is incorrect.");
    case ERROR_BAD_PATHNAME:
        return QStringLiteral("The specified path is invalid.");
    case ERROR_MORE_DATA:
        return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS:
        return QStringLiteral("No more data is available.");
    case ERROR_BADDB:
        return QStringLiteral("The configuration registry database is corrupt.");
    case ERROR_BADKEY:
        return QStringLiteral("The configuration registry key is invalid.");
    case ERROR_CANTOPEN:
        return QStringLiteral("The configuration registry key could not be opened.");
    case ERROR_CANTREAD:
        return QStringLiteral("The configuration registry key could not be read.");
    case ERROR_CANTWRITE:
        return QStringLiteral("The configuration registry key could not be written.");
    case ERROR_REGISTRY_IO_FAILED:
        return QStringLiteral("An I/O operation initiated by the registry failed.");
    case ERROR_KEY_DELETED:
        return QStringLiteral(
            "Illegal operation attempted on a registry key that has been marked for deletion.");
    case ERROR_UNSUPPORTED_TYPE:
        return QStringLiteral("Data of this type is not supported.");
    default:
        // An unlisted code is still reported, by its number: 9999 gives "Error 9999."
        return QStringLiteral("Error %1.").arg(code);
    }
}

// A non-empty lastText wins; lastCode is turned into a text only when lastText is empty.
QString RegLastErrorText() { return lastText.isEmpty() ? RegErrorMessage(lastCode) : lastText; }

// The whole string must match a root's full name or abbreviation, so a root name followed by a
// subkey path finds nothing. An unknown name gives a null handle.
HKEY RegRootFromName(const QString &name) {
    for (const RootInfo &r : Roots)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(r.abbreviation), Qt::CaseInsensitive) == 0)
            return reinterpret_cast<HKEY>(r.handle);
    return nullptr;
}

// Gives the full name even where the root was looked up by its abbreviation, and an empty string
// for a handle that is no root.
QString RegRootName(HKEY root) {
    const RootInfo *r = rootInfo(root);
    return r ? QString::fromLatin1(r->name) : QString();
}

// The environment is read on each call, so a change to the variable moves the paths computed
// afterwards. The folder is not created here.
QString RegHiveDirectory() {
    const QByteArray env = qgetenv("MAILHOST_REGISTRY_DIR");
    // A variable that is set but empty counts as unset.
    if (!env.isEmpty())
        return QDir::cleanPath(QFile::decodeName(env));
    // The generic location carries no application name, so different programs of one user arrive
    // at the same folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/mailhost/registry");
}

// Each root has a file of its own: with the folder /tmp/reg, a root named HKEY_CURRENT_USER gives
// /tmp/reg/HKEY_CURRENT_USER.sqlite. An unknown root gives an empty string, not a path with the
// name left out.
QString RegHiveFile(HKEY root) {
    const RootInfo *r = rootInfo(root);
    return r ? RegHiveDirectory() + QLatin1Char('/') + QLatin1String(r->name) + QLatin1String(".sqlite")
             : QString();
}

} // namespace registry
