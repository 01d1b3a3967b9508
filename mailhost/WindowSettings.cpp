/*
 * Keeps window settings as binary registry values, with one key per window. Each function opens
 * the key, makes one access and closes it again; a failure gives an empty result or stores
 * nothing, without a message.
 */
#include "WindowSettings.h"

#include "registry/Registry.h"

namespace mailhost {

namespace {
QString keyOf(const QString &window) { return QStringLiteral("Software\\mailhost\\") + window; }
} // namespace

QByteArray windowSetting(const QString &window, const QString &name) {
    using namespace registry;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyOf(window), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    QByteArray data;
    DWORD type = 0;
    // A value of another type counts as not stored, so data already read is dropped.
    if (RegQueryValueEx(key, name, &type, &data) != ERROR_SUCCESS || type != REG_BINARY)
        data.clear();
    RegCloseKey(key);
    return data;
}

void setWindowSetting(const QString &window, const QString &name, const QByteArray &value) {
    using namespace registry;
    HKEY key = nullptr;
    // Makes the key at the first store; reading only opens it and creates nothing.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, keyOf(window), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegSetValueEx(key, name, REG_BINARY, value);
    RegCloseKey(key);
}

} // namespace mailhost
