/*
 * Loads a store from a registry key and writes it back, mapping sections to subkeys and keys to
 * values. LoadData and SaveData open the key at the root path, then readKey and writeSection
 * recurse, opening and closing store sections in step with the subkeys. Both therefore rely on the
 * store standing at its root when they start, which DoSave arranges. Saving empties the old key
 * and rewrites it inside a transaction that is committed last.
 */
#include "qvRegData.h"

#include <cstring>

using namespace registry;

namespace {

// Closes a key handle when it goes out of scope.
struct KeyHandle {
    HKEY key = nullptr;
    ~KeyHandle() {
        if (key)
            RegCloseKey(key);
    }
};

constexpr REGSAM saveAccess = 0x2001F; // read, create subkeys, set values

[[noreturn]] void regError(const char *what, LONG code) {
    RaiseStorageError(skRegData, QStringLiteral("%1. Code %2").arg(QLatin1String(what)).arg(code));
}

// These types have no registry counterpart and are stored as 10 bytes of REG_BINARY: a 2-byte type
// tag, then the 8-byte value.
bool isTypedBinary(uint16_t type) {
    return type == kvFloat || type == kvCurrency || type == kvDateTime || type == kvPoint || type == kvInt64;
}

// Deletes the subkeys and values of a key, the last first.
void emptyKey(HKEY key) {
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // Counting down keeps the remaining indexes valid while entries are deleted.
    for (DWORD i = subKeys; i-- > 0;) {
        QString name;
        KeyHandle sub;
        if (RegEnumKeyEx(key, i, &name) != ERROR_SUCCESS ||
            RegOpenKeyEx(key, name, 0, saveAccess, &sub.key) != ERROR_SUCCESS)
            continue;
        // RegDeleteKey refuses a key that still has subkeys, so the subkey is emptied first.
        emptyKey(sub.key);
        RegDeleteKey(key, name);
    }
    for (DWORD i = values; i-- > 0;) {
        QString name;
        if (RegEnumValue(key, i, &name) == ERROR_SUCCESS)
            RegDeleteValue(key, name);
    }
}

} // namespace

TqvRegData::TqvRegData(QObject *owner) : TqvStorageData(owner) {}

TqvRegData::~TqvRegData() {
    Destroying();
    DetachAllStores();
}

// Strips separators at both ends only: "\Software\App/" becomes "Software\App". A path of nothing
// but separators becomes empty, which turns loading and saving into no-ops.
void TqvRegData::SetRootPath(const QString &path) {
    qsizetype first = 0, end = path.size();
    while (first < end && IsPathSeparator(path[first]))
        ++first;
    while (end > first && IsPathSeparator(path[end - 1]))
        --end;
    m_rootPath = path.mid(first, end - first);
}

HKEY TqvRegData::rootHandle() const {
    // RootKey is the index, so this order must match its enumeration.
    static const HKEY roots[] = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
                                 HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};
    return roots[RootKey];
}

// Counts the values of the key and its whole subtree, to give loading a progress total. Subkeys
// that cannot be opened add nothing.
int32_t TqvRegData::countValues(HKEY key) {
    DWORD values = 0;
    if (RegQueryInfoKey(key, nullptr, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    int32_t total = int32_t(values);
    for (DWORD i = 0;; ++i) {
        QString name;
        if (RegEnumKeyEx(key, i, &name) != ERROR_SUCCESS)
            break;
        KeyHandle sub;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub.key) == ERROR_SUCCESS)
            total += countValues(sub.key);
    }
    return total;
}

void TqvRegData::LoadData() {
    TqvStorage *store = CurrentStore();
    if (!store || m_rootPath.isEmpty())
        return;
    KeyHandle key;
    if (RegOpenKeyEx(rootHandle(), m_rootPath, 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return; // nothing stored yet, or not readable: the store stays as it is
    // Counting walks the whole tree, so it is done only when someone listens.
    if (OnProgress)
        ProgressTotal = countValues(key.key);
    readKey(key.key, *store);
}

// Reads the values into the store's current section, then recurses into each subkey with the
// matching section open.
void TqvRegData::readKey(HKEY key, TqvStorage &store) {
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    for (DWORD i = values; i-- > 0;) {
        QString name;
        DWORD type = REG_NONE;
        QByteArray data;
        if (RegEnumValue(key, i, &name, &type, &data) != ERROR_SUCCESS)
            break;
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            store.WriteString(name, decodeString(data));
            break;
        case REG_DWORD: {
            int32_t v = 0;
            // Data shorter than 4 bytes leaves the upper bytes zero: the single byte 05 reads as
            // 5.
            std::memcpy(&v, data.constData(), size_t(std::min<qsizetype>(4, data.size())));
            store.WriteInteger(name, v);
            break;
        }
        case REG_BINARY: {
            uint16_t tag = 0;
            // Only 10 bytes starting with a known tag are unpacked; other data stays plain binary.
            if (data.size() == 10)
                std::memcpy(&tag, data.constData(), 2);
            if (data.size() != 10 || !isTypedBinary(tag)) {
                store.WriteBinary(name, data.constData(), int(data.size()));
                break;
            }
            const char *v = data.constData() + 2;
            double d;
            int64_t n;
            int32_t xy[2];
            switch (tag) {
            case kvFloat:
                std::memcpy(&d, v, 8);
                store.WriteFloat(name, d);
                break;
            case kvCurrency:
                std::memcpy(&n, v, 8);
                // Currency is an integer scaled by 10000: 125000 is read as 12.5 and becomes a
                // float key.
                store.WriteFloat(name, double(n) / 10000.0);
                break;
            case kvDateTime:
                std::memcpy(&d, v, 8);
                store.WriteDateTime(name, d);
                break;
            case kvPoint:
                std::memcpy(xy, v, 8);
                store.WritePoint(name, QPoint(xy[0], xy[1]));
                break;
            default:
                std::memcpy(&n, v, 8);
                store.WriteInt64(name, n);
                break;
            }
            break;
        }
        default:
            break; // other registry types have no store type
        }
        // Skipped types count too, because countValues included them in the total.
        ++ProgressDone;
        DoProgress();
    }
    for (DWORD i = subKeys; i-- > 0;) {
        QString name;
        if (RegEnumKeyEx(key, i, &name) != ERROR_SUCCESS)
            break;
        // Created before the subkey is opened, so an unreadable subkey still appears as an empty
        // section.
        store.CreateSection(name);
        KeyHandle sub;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub.key) != ERROR_SUCCESS)
            continue;
        store.OpenSection(name);
        readKey(sub.key, store);
        store.CloseSection();
    }
}

void TqvRegData::SaveData() {
    TqvStorage *store = CurrentStore();
    // An empty path would open the root key itself, and emptying that would wipe everything below
    // it.
    if (!store || m_rootPath.isEmpty())
        return;
    const HKEY root = rootHandle();
    // The whole rewrite is one transaction: on any failure the old tree stays as it was.
    Transaction tx(root);
    // An error raised from here on leaves before the commit.
    if (tx.status() != ERROR_SUCCESS)
        regError("Open/Create key", tx.status());
    KeyHandle key;
    if (RegOpenKeyEx(root, m_rootPath, 0, saveAccess, &key.key) == ERROR_SUCCESS) {
        emptyKey(key.key);
    } else {
        const LONG rc = RegCreateKeyEx(root, m_rootPath, REG_OPTION_NON_VOLATILE, KEY_WRITE, &key.key);
        if (rc != ERROR_SUCCESS)
            regError("Open/Create key", rc);
    }
    // The total covers the whole store, while progress is counted section by section. The call
    // reports 0 percent when there are keys.
    ProgressTotal = store->KeyCount();
    DoProgress();
    writeSection(key.key, *store);
    const LONG rc = tx.commit();
    if (rc != ERROR_SUCCESS)
        regError("Save", rc);
}

// Writes the current section's keys as values of the given key, then each child section into its
// own subkey. The index ranges stay valid only while nothing is added to or deleted from the
// store.
void TqvRegData::writeSection(HKEY key, TqvStorage &store) {
    int first, end;
    if (store.CurrentKeyRange(first, end)) {
        for (int i = first; i < end; ++i) {
            const TqvKeyItem &k = store.KeyAt(i);
            const QString name = QString::fromUtf8(k.Name);
            LONG rc = ERROR_SUCCESS;
            if (k.ValueType == kvString) {
                // The terminating zero is part of REG_SZ data, so it is appended here.
                rc = RegSetValueEx(key, name, REG_SZ, k.Data + '\0');
            } else if (k.ValueType == kvBinary) {
                rc = RegSetValueEx(key, name, REG_BINARY, k.Data);
            } else if (k.ValueType == kvInteger || k.ValueType == kvBoolean || k.ValueType == kvDword) {
                rc = RegSetValueEx(key, name, REG_DWORD, k.Value, 4);
            } else if (isTypedBinary(k.ValueType)) {
                // Same layout that readKey unpacks: the tag in bytes 0 and 1, the value in bytes 2
                // to 9.
                uint8_t typed[10];
                std::memcpy(typed, &k.ValueType, 2);
                std::memcpy(typed + 2, k.Value, 8);
                rc = RegSetValueEx(key, name, REG_BINARY, typed, 10);
            }
            if (rc != ERROR_SUCCESS)
                regError("Set value", rc);
            ++ProgressDone;
            DoProgress();
        }
    }
    if (!store.CurrentSectionRange(first, end))
        return;
    for (int i = first; i < end; ++i) {
        const QString name = QString::fromUtf8(store.SectionAt(i)->Name);
        if (!store.OpenSection(name))
            continue;
        int a, b;
        // A section without keys or subsections is skipped unless the option is set. If A holds
        // only an empty B, A is written and B is not.
        if (store.CurrentKeyRange(a, b) || store.CurrentSectionRange(a, b) ||
            store.Options.testFlag(TqvStorage::soSaveEmptySection)) {
            KeyHandle sub;
            const LONG rc = RegCreateKeyEx(key, name, REG_OPTION_NON_VOLATILE, KEY_WRITE, &sub.key);
            if (rc != ERROR_SUCCESS) {
                // The section is closed before the error goes on, so each level leaves the store
                // in the section where it began.
                store.CloseSection();
                regError("Create key", rc);
            }
            try {
                writeSection(sub.key, store);
            } catch (...) {
                store.CloseSection();
                throw;
            }
        }
        store.CloseSection();
    }
}
