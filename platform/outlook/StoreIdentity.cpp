/*
 * Builds the sender by laying stored values over a default made from the login and host names, and
 * writes a new sender back once its address passes the check. Name and address are read
 * separately, so one can come from the registry while the other keeps its default. Reader and
 * writer use the same key path and the same address test, so an address that setStoreIdentity
 * takes is taken again when storeIdentity reads it.
 */
#include "StoreIdentity.h"

#include "OlTypes.h"

#include "registry/Registry.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace outlook {

namespace {

const QString kIdentityKey = QStringLiteral("Software\\mailhost\\Identity");

StoreIdentity loginIdentity() {
    StoreIdentity id;
    QString login;
    if (const passwd *pw = getpwuid(getuid())) {
        login = QString::fromLocal8Bit(pw->pw_name);
        // The full name is the first field of the comment field.
        id.name = QString::fromLocal8Bit(pw->pw_gecos).section(u',', 0, 0).trimmed();
    }
    if (login.isEmpty())
        login = qEnvironmentVariable("USER", QStringLiteral("user"));
    if (id.name.isEmpty())
        id.name = login;
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    // A login "ann" on a host "box" gives ann@box; a domain without a dot passes
    // isValidMailAddress too.
    id.address = login + u'@' + host;
    return id;
}

} // namespace

bool isValidMailAddress(const QString &address) {
    // Each domain label may hold hyphens inside but starts and ends with a letter or digit:
    // a@b-c.org matches, a@-b.org and a@b..org do not.
    static const QRegularExpression valid(
        QStringLiteral("^[^\\s@<>()\\[\\],;:\"\\\\]+@[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?"
                       "(?:\\.[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?)*$"));
    return valid.match(address).hasMatch();
}

StoreIdentity storeIdentity() {
    using namespace registry;
    StoreIdentity id = loginIdentity();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kIdentityKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return id;
    QString name, address;
    if (RegQueryString(key, QStringLiteral("Name"), &name) == ERROR_SUCCESS) {
        // One line: no control character reaches a header.
        name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        if (!name.trimmed().isEmpty())
            id.name = name.trimmed();
    }
    // An address that fails the test is passed over, and the one from loginIdentity stays.
    if (RegQueryString(key, QStringLiteral("Address"), &address) == ERROR_SUCCESS &&
        isValidMailAddress(address.trimmed()))
        id.address = address.trimmed();
    RegCloseKey(key);
    return id;
}

void setStoreIdentity(const StoreIdentity &identity) {
    using namespace registry;
    const QString address = identity.address.trimmed();
    if (!isValidMailAddress(address))
        throw EOutlookError(QStringLiteral("\"%1\" is not a valid mail address.").arg(address));
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, kIdentityKey, 0, KEY_ALL_ACCESS, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetString(key, QStringLiteral("Name"), identity.name.trimmed());
        if (rc == ERROR_SUCCESS)
            rc = RegSetString(key, QStringLiteral("Address"), address);
        RegCloseKey(key);
    }
    // rc holds the first failure until the handle is closed, so throwing here leaves no key open.
    if (rc != ERROR_SUCCESS)
        throw EOutlookError(QStringLiteral("The sender could not be stored: %1").arg(RegErrorMessage(rc)));
}

} // namespace outlook
