#pragma once
// The login methods that send the password as typed ("mysql_clear_password", "dialog") are
// answered only on the local socket. Over TCP a session refuses them before the password
// leaves: TLS without a checked certificate does not keep a man in the middle out.

#include <QString>

namespace db {

// Installs the guard in the client library of this process (once; later calls do nothing).
// False, with the reason, when the library would not take it.
bool guardClearTextLogin(QString *error);

// The client library's message for a server that asks for the password in clear text over TCP.
QString clearTextRefusedMessage();

} // namespace db
