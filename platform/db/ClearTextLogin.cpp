#include "ClearTextLogin.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dlfcn.h>

#include <errmsg.h>
#include <mariadb_version.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>

namespace db {

namespace {

// The client library takes the first plugin registered under a name and loads one from its
// plugin folder only when none is. The guard registers a plugin under each clear-text name:
// on the local socket it hands the login to the library's own plugin of that name, over the
// network it fails the login without writing a byte.

const char *const refusedText = "The server asks for the password in clear text; this is refused over the network.";

using Authenticate = int (*)(MYSQL_PLUGIN_VIO *, MYSQL *);

// An authentication plugin as the library declares it (its mysql/client_plugin.h names a header
// that the distribution does not ship).
struct AuthPlugin {
    MYSQL_CLIENT_PLUGIN_HEADER
    Authenticate authenticate_user;
};
constexpr int authenticationPlugin = 2;
constexpr unsigned authenticationInterface = 0x0100;
using Init = int (*)(char *, size_t, int, va_list);

int callInit(Init init, char *buffer, size_t size, ...) {
    va_list none;
    va_start(none, size);
    const int result = init(buffer, size, 0, none);
    va_end(none);
    return result;
}

// The library's own plugin `name`, loaded from its plugin folder on first use.
struct OwnPlugin {
    const char *name;
    std::once_flag loaded;
    Authenticate authenticate = nullptr;
    std::string error;

    void load() {
        const char *dir = std::getenv("MARIADB_PLUGIN_DIR");
        const std::string path = std::string(dir && *dir ? dir : MARIADB_PLUGINDIR) + "/" + name + ".so";
        void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto *plugin = library ? static_cast<AuthPlugin *>(
                                     ::dlsym(library, "_mysql_client_plugin_declaration_"))
                               : nullptr;
        if (!plugin || plugin->type != authenticationPlugin) {
            error = "Cannot load the login method " + std::string(name) + " from " + path;
            return;
        }
        char message[MYSQL_ERRMSG_SIZE] = {};
        if (plugin->init && callInit(plugin->init, message, sizeof message) != 0) {
            error = "Cannot start the login method " + std::string(name) + ": " + message;
            return;
        }
        authenticate = plugin->authenticate_user;
    }
};

OwnPlugin ownPlugins[] = {{"mysql_clear_password", {}, nullptr, {}}, {"dialog", {}, nullptr, {}}};

int loginError(MYSQL *mysql, unsigned code, const char *text) {
    mysql->net.last_errno = code;
    qstrncpy(mysql->net.sqlstate, "HY000", sizeof mysql->net.sqlstate);
    qstrncpy(mysql->net.last_error, text, sizeof mysql->net.last_error);
    return CR_ERROR;
}

template <int Index> int guardedLogin(MYSQL_PLUGIN_VIO *vio, MYSQL *mysql) {
    MYSQL_PLUGIN_VIO_INFO info{};
    vio->info(vio, &info);
    if (info.protocol != MYSQL_PLUGIN_VIO_INFO::MYSQL_VIO_SOCKET)
        return loginError(mysql, CR_AUTH_PLUGIN_ERR, refusedText);
    OwnPlugin &own = ownPlugins[Index];
    std::call_once(own.loaded, [&own] { own.load(); });
    if (!own.authenticate)
        return loginError(mysql, CR_AUTH_PLUGIN_CANNOT_LOAD, own.error.c_str());
    return own.authenticate(vio, mysql);
}

template <int Index> AuthPlugin guard() {
    AuthPlugin plugin{};
    plugin.type = authenticationPlugin;
    plugin.interface_version = authenticationInterface;
    plugin.name = ownPlugins[Index].name;
    plugin.author = "mailhost";
    plugin.desc = "The clear-text login, on the local socket only";
    plugin.version[0] = 1;
    plugin.license = "GPL";
    plugin.authenticate_user = &guardedLogin<Index>;
    return plugin;
}

AuthPlugin guards[] = {guard<0>(), guard<1>()};

} // namespace

QString clearTextRefusedMessage() { return QString::fromLatin1(refusedText); }

bool guardClearTextLogin(QString *error) {
    static std::once_flag installed;
    static QString failure;
    std::call_once(installed, [] {
        MYSQL *mysql = mysql_init(nullptr);
        if (!mysql) {
            failure = QStringLiteral("The MySQL client library cannot start");
            return;
        }
        for (auto &plugin : guards)
            if (!mysql_client_register_plugin(mysql, reinterpret_cast<st_mysql_client_plugin *>(&plugin))) {
                failure = QStringLiteral("Cannot guard the login method %1: %2")
                              .arg(QString::fromLatin1(plugin.name), QString::fromUtf8(mysql_error(mysql)));
                break;
            }
        mysql_close(mysql);
    });
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}

} // namespace db
