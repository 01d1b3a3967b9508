#pragma once
// The user of the profile: the name and address that sent mail carries as its sender. It is
// kept in the registry under the application's key (HKEY_CURRENT_USER, key
// Software\mailhost\Identity, values Name and Address); until it is set there it comes from
// the login name and the host name.

#include <QString>

namespace outlook {

struct StoreIdentity {
    QString name;
    QString address;
};

StoreIdentity storeIdentity();
// Throws EOutlookError when the address is no valid mail address or the registry fails.
void setStoreIdentity(const StoreIdentity &identity);
// local@domain, with nothing a mail address cannot hold.
bool isValidMailAddress(const QString &address);

} // namespace outlook
