/*
 * Keeps the per-user class registration and creates objects from it. registerClass() writes the
 * keys that clsidFromProgId() and inprocServerPath() read back, so the key layout must change on
 * both sides together. createObject() follows the whole path: name to class, class to library
 * path, path to loaded library, library to object. AddinHost takes the same steps itself, split
 * between listing and loading.
 */
#include "addin/ClassRegistry.h"

#include "com/Guid.h"
#include "com/InprocLibrary.h"
#include "registry/Registry.h"

#include <QFileInfo>
#include <QHash>

#include <memory>

using namespace registry;

namespace addin {

namespace {

const QString classesKey = QStringLiteral("Software\\Classes");

QString clsidKey(const QUuid &clsid) {
    return classesKey + QStringLiteral("\\CLSID\\") + Guid{clsid}.toString();
}

// Creates `path` and sets its values; false on the first failure.
bool writeKey(const QString &path, const QList<std::pair<QString, QString>> &values) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    // After the first failure the remaining values are skipped, but the key is still closed.
    for (const auto &[name, value] : values)
        ok = ok && RegSetString(key, name, value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The empty name selects the key's default value. A missing key and a missing value both give an
// empty string, so callers cannot tell them apart.
QString readDefault(const QString &path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    QString value;
    if (RegQueryString(key, QString(), &value) != ERROR_SUCCESS)
        value.clear();
    RegCloseKey(key);
    return value;
}

} // namespace

HRESULT registerClass(const ComClassInfo &info, const QString &libraryPath) {
    const QString clsid = Guid{info.clsid}.toString();
    Transaction tx(HKEY_CURRENT_USER);
    bool ok = tx.status() == ERROR_SUCCESS &&
              writeKey(clsidKey(info.clsid), {{QString(), info.description}}) &&
              writeKey(clsidKey(info.clsid) + QStringLiteral("\\InprocServer32"),
                       {{QString(), libraryPath}, {QStringLiteral("ThreadingModel"), info.threadingModel}});
    // The two names point at each other: for a ProgID Demo.Addin, the class key's ProgID subkey
    // holds Demo.Addin, and Software\Classes\Demo.Addin\CLSID holds the class id. A class without
    // a ProgID gets only its CLSID keys and is reached by its id.
    if (ok && !info.progId.isEmpty())
        ok = writeKey(clsidKey(info.clsid) + QStringLiteral("\\ProgID"), {{QString(), info.progId}}) &&
             writeKey(classesKey + '\\' + info.progId, {{QString(), info.description}}) &&
             writeKey(classesKey + '\\' + info.progId + QStringLiteral("\\CLSID"), {{QString(), clsid}});
    // commit() is called only when every write succeeded.
    if (!ok || tx.commit() != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT unregisterClass(const ComClassInfo &info) {
    Transaction tx(HKEY_CURRENT_USER);
    LONG a = RegDeleteTree(HKEY_CURRENT_USER, clsidKey(info.clsid));
    // With an empty ProgID the path would be the classes key itself plus a backslash, so the
    // delete must be skipped.
    LONG b = info.progId.isEmpty() ? ERROR_SUCCESS
                                   : RegDeleteTree(HKEY_CURRENT_USER, classesKey + '\\' + info.progId);
    auto fine = [](LONG r) { return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND; };
    // Both deletes are tried before either result is checked, and a key that was not there counts
    // as deleted.
    if (!fine(a) || !fine(b) || tx.commit() != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

std::optional<QUuid> clsidFromProgId(const QString &progId) {
    if (progId.isEmpty())
        return std::nullopt;
    // A ProgID that is not registered and one whose CLSID value does not parse give the same
    // result, nullopt.
    auto guid = Guid::parse(readDefault(classesKey + '\\' + progId + QStringLiteral("\\CLSID")));
    if (!guid)
        return std::nullopt;
    return guid->uuid;
}

QString inprocServerPath(const QUuid &clsid) {
    return readDefault(clsidKey(clsid) + QStringLiteral("\\InprocServer32"));
}

InprocLibrary *loadServerLibrary(const QString &path, QString *error) {
    // Entries are not removed here, so a returned pointer stays usable while the process runs and
    // callers must not delete it.
    static QHash<QString, std::shared_ptr<InprocLibrary>> loaded;
    // The canonical path is the cache key, so a symbolic link or a path with ".." finds the
    // library already loaded from the same file. It is empty when the file does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        if (error)
            *error = QStringLiteral("The file %1 does not exist.").arg(path);
        return nullptr;
    }
    if (auto it = loaded.constFind(canonical); it != loaded.constEnd())
        return it->get();
    std::shared_ptr<InprocLibrary> lib = InprocLibrary::load(canonical, error);
    // A failed load is not remembered, so a later call tries again.
    if (!lib)
        return nullptr;
    loaded.insert(canonical, lib);
    return lib.get();
}

QObject *createObject(const QString &name, QString *error) {
    auto fail = [&](const QString &why) -> QObject * {
        if (error)
            *error = why;
        return nullptr;
    };
    QUuid clsid;
    // A class id in text form is tried first and needs no ProgID lookup; any other name is looked
    // up as a ProgID.
    if (auto guid = Guid::parse(name))
        clsid = guid->uuid;
    else if (auto id = clsidFromProgId(name))
        clsid = *id;
    else
        return fail(QStringLiteral("The class \"%1\" is not registered.").arg(name));
    const QString path = inprocServerPath(clsid);
    if (path.isEmpty())
        return fail(QStringLiteral("The class \"%1\" has no server library registered.").arg(name));
    QString why;
    // The reason is collected in a local string because `error` may be null; fail() copies it out
    // only when the caller asked for it.
    InprocLibrary *lib = loadServerLibrary(path, &why);
    if (!lib)
        return fail(why);
    HRESULT hr = S_OK;
    QObject *object = lib->createInstance(clsid, &hr);
    if (!object)
        return fail(QStringLiteral("%1 could not create \"%2\" (error 0x%3).")
                        .arg(path, name)
                        .arg(static_cast<uint32_t>(hr), 8, 16, QChar('0')));
    return object;
}

} // namespace addin
