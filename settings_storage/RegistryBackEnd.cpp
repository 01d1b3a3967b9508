#include "RegistryBackEnd.h"

#include "StorageError.h"
#include "StorageNames.h"

#include <QHash>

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

constexpr REGSAM saveAccess = 0x2001F | DELETE; // read, create subkeys, set values; empty the key

// The message carries the registry's own text of the failure.
[[noreturn]] void regError(const char *what, LONG code) {
    // The registry's text goes in last, so a "%1" inside it is not taken as a place for another
    // argument.
    RaiseStorageError(
        skRegData,
        QStringLiteral("%1. Code %2: %3").arg(QLatin1String(what)).arg(code).arg(RegLastErrorText()));
}

[[noreturn]] void nameError(const QString &text) { RaiseStorageError(skRegData, text); }

// The registry compares names with full Unicode case folding, the store folds ASCII letters
// only, and registry names are UTF-8 text: names that the registry would take as one, or
// could not hold as given, are reported instead of being merged or changed. `names` come in
// the store's order, where equal names (a section image may hold a key twice) stand side by side.
void checkNames(const QList<QByteArray> &names, const char *what, const QString &section) {
    const QString where = section.isEmpty() ? QString() : QStringLiteral(" in section \"%1\"").arg(section);
    auto clash = [&](const QString &first, const QString &second) {
        if (first == second)
            nameError(QStringLiteral("The %1 \"%2\"%3 stands twice: the registry holds it once.")
                          .arg(QLatin1String(what), first, where));
        nameError(QStringLiteral("The %1s \"%2\" and \"%3\"%4 differ only in letter case: the registry "
                                 "holds them as one.")
                      .arg(QLatin1String(what), first, second, where));
    };
    const bool plain = std::all_of(names.cbegin(), names.cend(), [](const QByteArray &n) {
        return std::all_of(n.cbegin(), n.cend(), [](char c) { return uchar(c) < 0x80; });
    });
    if (plain) { // ASCII names clash in the registry exactly when they clash in the store
        for (qsizetype i = 1; i < names.size(); ++i)
            if (qvCompareText(names[i - 1], names[i]) == 0)
                clash(QString::fromLatin1(names[i - 1]), QString::fromLatin1(names[i]));
        return;
    }
    QHash<QString, QString> seen;
    for (const QByteArray &bytes : names) {
        const QString name = QString::fromUtf8(bytes);
        if (name.toUtf8() != bytes)
            nameError(QStringLiteral("The %1 name \"%2\"%3 is not UTF-8 text: the registry cannot hold it.")
                          .arg(QLatin1String(what), name, where));
        const QString folded = name.toCaseFolded();
        const auto it = seen.constFind(folded);
        if (it != seen.cend())
            clash(*it, name);
        seen.insert(folded, name);
    }
}

// The types whose 8 value bytes are stored behind a 2-byte type number. writeSection and readKey
// both ask here, so a type added to the list also needs its own case in readKey, or it would be
// read as a 64-bit integer.
bool isTypedBinary(uint16_t type) {
    return type == kvFloat || type == kvCurrency || type == kvDateTime || type == kvPoint || type == kvInt64;
}

} // namespace

TqvRegData::TqvRegData(QObject *owner) : TqvStorageData(owner) {}

TqvRegData::~TqvRegData() {
    // Done here and not left to the base destructor: during this body the object is still a
    // TqvRegData, so a virtual call made on the way still reaches its SaveData.
    Destroying();
    DetachAllStores();
}

// A path of nothing but separators comes out empty, which LoadData and SaveData take as nothing to
// do.
void TqvRegData::SetRootPath(const QString &path) {
    qsizetype first = 0, end = path.size();
    while (first < end && IsPathSeparator(path[first]))
        ++first;
    while (end > first && IsPathSeparator(path[end - 1]))
        --end;
    m_rootPath = path.mid(first, end - first);
}

HKEY TqvRegData::rootHandle() const {
    // Indexed by RootKey, so the order must follow TqvRegRootKey: rkLocalMachine is 2 and picks
    // HKEY_LOCAL_MACHINE.
    static const HKEY roots[] = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
                                 HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};
    return roots[RootKey];
}

// Adds the key's own value count to those of its subkeys, found by recursion. The loop ends at the
// first index that RegEnumKeyEx refuses, and a subkey that cannot be opened adds nothing.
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
    // One snapshot of the hive: a save by another process meanwhile does not tear the tree.
    ReadTransaction tx(rootHandle());
    if (tx.status() != ERROR_SUCCESS)
        return; // not readable: the store stays as it is
    // Declared after tx, so the handle is closed before the snapshot ends.
    KeyHandle key;
    if (RegOpenKeyEx(rootHandle(), m_rootPath, 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return; // nothing stored yet, or not readable: the store stays as it is
    if (OnProgress)
        ProgressTotal = countValues(key.key);
    readKey(key.key, *store);
}

// Names are taken as they stand: a '\\' or '/' in them is part of the name.
void TqvRegData::readKey(HKEY key, TqvStorage &store) {
    // FindKeyByName points the store's wrapper at the key it finds or creates, so the setters
    // called on w below write into that key.
    TqvKeyWrapper &w = store.KeyWrapper();
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // The test comes before the decrement: 3 values give the indexes 2, 1, 0, and an empty key
    // gives no round.
    for (DWORD i = values; i-- > 0;) {
        QString name;
        DWORD type = REG_NONE;
        QByteArray data;
        if (RegEnumValue(key, i, &name, &type, &data) != ERROR_SUCCESS)
            break;
        // From here to the end of the round `key` is this lambda, not the handle. It is called
        // only for types that are understood, so a value of another type creates no key.
        auto key = [&] { return store.FindKeyByName(name, true) >= 0; };
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            if (key()) { // the bytes up to the first NUL
                const qsizetype end = data.indexOf('\0');
                w.SetString8(end < 0 ? data : data.first(end));
            }
            break;
        case REG_DWORD: {
            // Shorter data leaves the upper bytes zero: the two bytes 05 01 give 0x0105, which is
            // 261.
            int32_t v = 0;
            std::memcpy(&v, data.constData(), size_t(std::min<qsizetype>(4, data.size())));
            if (key())
                w.SetInteger(v);
            break;
        }
        case REG_BINARY: {
            uint16_t tag = 0;
            if (data.size() == 10)
                std::memcpy(&tag, data.constData(), 2);
            if (!key())
                break;
            if (data.size() != 10 || !isTypedBinary(tag)) {
                w.SetBinary(data.constData(), int(data.size()));
                break;
            }
            const char *v = data.constData() + 2;
            double d;
            int64_t n;
            int32_t xy[2];
            switch (tag) {
            case kvFloat:
                std::memcpy(&d, v, 8);
                w.SetFloat(d);
                break;
            case kvCurrency:
                std::memcpy(&n, v, 8);
                // Currency is held as an integer count of ten-thousandths: 125000 gives 12.5.
                w.SetFloat(double(n) / 10000.0);
                break;
            case kvDateTime:
                std::memcpy(&d, v, 8);
                w.SetDateTime(d);
                break;
            case kvPoint:
                std::memcpy(xy, v, 8);
                w.SetPoint(QPoint(xy[0], xy[1]));
                break;
            default:
                std::memcpy(&n, v, 8);
                w.SetInt64(n);
                break;
            }
            break;
        }
        default:
            break; // other registry types have no store type
        }
        // Skipped types count as well, because the value counts behind ProgressTotal include them.
        ++ProgressDone;
        DoProgress();
    }
    for (DWORD i = subKeys; i-- > 0;) {
        QString name;
        if (RegEnumKeyEx(key, i, &name) != ERROR_SUCCESS)
            break;
        // A subkey that cannot be opened still leaves its section in the store, without contents.
        const int section = store.FindSectionByName(name, true);
        KeyHandle sub;
        if (section < 0 || RegOpenKeyEx(key, name, 0, KEY_READ, &sub.key) != ERROR_SUCCESS)
            continue;
        store.OpenSectionAt(section);
        // readKey closes the sections it opens, so on return the current section is the one opened
        // here and CloseSection leads back to this level.
        readKey(sub.key, store);
        store.CloseSection();
    }
}

void TqvRegData::SaveData() {
    TqvStorage *store = CurrentStore();
    if (!store || m_rootPath.isEmpty())
        return;
    const HKEY root = rootHandle();
    // The whole rewrite is one transaction: on any failure the old tree stays as it was.
    Transaction tx(root);
    if (tx.status() != ERROR_SUCCESS)
        regError("Open/Create key", tx.status());
    KeyHandle key;
    // An existing key is kept and emptied. If the open fails for whatever reason, creation is
    // tried and its result is what counts.
    if (RegOpenKeyEx(root, m_rootPath, 0, saveAccess, &key.key) == ERROR_SUCCESS) {
        const LONG rc = RegDeleteTree(key.key, QString()); // its subkeys and values, at once
        if (rc != ERROR_SUCCESS)
            regError("Empty key", rc);
    } else {
        const LONG rc = RegCreateKeyEx(root, m_rootPath, REG_OPTION_NON_VOLATILE, KEY_WRITE, &key.key);
        if (rc != ERROR_SUCCESS)
            regError("Open/Create key", rc);
    }
    ProgressTotal = store->KeyCount();
    DoProgress();
    writeSection(key.key, *store);
    // A failure before this point has left by an exception, so the commit is reached only with the
    // whole tree written.
    const LONG rc = tx.commit();
    if (rc != ERROR_SUCCESS)
        regError("Save", rc);
}

void TqvRegData::writeSection(HKEY key, TqvStorage &store) {
    const QString section = store.RootSection();
    int first, end;
    if (store.CurrentKeyRange(first, end)) {
        QList<QByteArray> names;
        for (int i = first; i < end; ++i)
            names << store.KeyAt(i).Name;
        checkNames(names, "key", section);
        for (int i = first; i < end; ++i) {
            const TqvKeyItem &k = store.KeyAt(i);
            const QString name = QString::fromUtf8(k.Name);
            LONG rc = ERROR_SUCCESS;
            if (k.ValueType == kvString) {
                // REG_SZ data ends in a NUL, which is added here and cut off again by readKey.
                rc = RegSetValueEx(key, name, REG_SZ, k.Data + '\0');
            } else if (k.ValueType == kvBinary) {
                rc = RegSetValueEx(key, name, REG_BINARY, k.Data);
            } else if (k.ValueType == kvInteger || k.ValueType == kvBoolean || k.ValueType == kvDword) {
                rc = RegSetValueEx(key, name, REG_DWORD, k.Value, 4);
            } else if (isTypedBinary(k.ValueType)) {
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
    QList<QByteArray> names;
    for (int i = first; i < end; ++i) {
        const QByteArray &name = store.SectionAt(i)->Name;
        // As a key name "a\b" would mean b below a. Value names are not paths, so the key names
        // above are not tested for it.
        if (name.contains('\\'))
            nameError(QStringLiteral("The section name \"%1\" holds a \"\\\": the registry cannot hold it as "
                                     "one key.")
                          .arg(QString::fromUtf8(name)));
        names << name;
    }
    checkNames(names, "section", section);
    for (int i = first; i < end; ++i) {
        const QString name = QString::fromUtf8(store.SectionAt(i)->Name);
        if (!store.OpenSectionAt(i))
            continue;
        // The `return` inside leaves only the first function. The section is still closed, so that
        // the next OpenSectionAt(i) finds i among the children of the current section.
        qvRunThen(
            [&] {
                int a, b;
                if (!store.CurrentKeyRange(a, b) && !store.CurrentSectionRange(a, b) &&
                    !store.Options.testFlag(TqvStorage::soSaveEmptySection))
                    return;
                KeyHandle sub;
                const LONG rc = RegCreateKeyEx(key, name, REG_OPTION_NON_VOLATILE, KEY_WRITE, &sub.key);
                if (rc != ERROR_SUCCESS)
                    regError("Create key", rc);
                writeSection(sub.key, store);
            },
            [&] { store.CloseSection(); });
    }
}
