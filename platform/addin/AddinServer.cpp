/*
 * Writes and removes the registry entries of an add-in library: its classes, then one key per
 * add-in under AddinsKey, which registeredAddins() later reads. Each operation holds one
 * transaction around all its steps and commits only when every step has succeeded.
 */
#include "addin/AddinServer.h"

#include "addin/ClassRegistry.h"
#include "registry/Registry.h"

using namespace registry;

namespace addin {

const QString AddinsKey = QStringLiteral("Software\\mailhost\\Addins");

HRESULT AddinServer::registerServer(const void *libraryAddress) {
    // The address lies in the library itself, which is how its own path is found for
    // InprocServer32.
    const QString path = libraryPathOf(libraryAddress);
    if (path.isEmpty())
        return SELFREG_E_CLASS;
    Transaction tx(HKEY_CURRENT_USER);
    for (const ComClassInfo *info : classes())
        if (FAILED(registerClass(*info, path)))
            return SELFREG_E_CLASS;
    for (const Addin &a : m_addins) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, AddinsKey + '\\' + a.progId, 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        const bool ok =
            RegSetDword(key, QStringLiteral("LoadBehavior"), a.registration.loadBehavior) == ERROR_SUCCESS &&
            RegSetString(key, QStringLiteral("FriendlyName"), a.registration.friendlyName) == ERROR_SUCCESS &&
            RegSetString(key, QStringLiteral("Description"), a.registration.description) == ERROR_SUCCESS;
        // The key is closed before the result is checked, so a failed write does not leave it
        // open.
        RegCloseKey(key);
        if (!ok)
            return SELFREG_E_CLASS;
    }
    return tx.commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT AddinServer::unregisterServer() {
    Transaction tx(HKEY_CURRENT_USER);
    for (const Addin &a : m_addins) {
        LONG r = RegDeleteTree(HKEY_CURRENT_USER, AddinsKey + '\\' + a.progId);
        // A key that is already gone counts as removed, so unregistering twice succeeds.
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND)
            return SELFREG_E_CLASS;
    }
    for (const ComClassInfo *info : classes())
        if (FAILED(unregisterClass(*info)))
            return SELFREG_E_CLASS;
    return tx.commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

} // namespace addin
