#pragma once

// The registry: a tree of keys holding typed values, one SQLite hive file per root key.
//
// The API has the shape of the Win32 registry functions and returns their error codes:
//
//     using namespace registry;
//     HKEY key = nullptr;
//     const LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quillmere", 0, KEY_ALL_ACCESS, &key);
//     if (rc == ERROR_SUCCESS) {
//         RegSetString(key, "AppPath", "/home/me/quillmere");     // REG_SZ
//         RegSetDword(key, "Count", 3);                            // REG_DWORD
//         QString path;
//         RegQueryString(key, "AppPath", &path);
//         RegCloseKey(key);
//     }
//     // Several writes as one transaction (all or nothing, and atomic for other processes):
//     {
//         Transaction tx(HKEY_CURRENT_USER);
//         RegDeleteTree(HKEY_CURRENT_USER, "Software\\Brindlecove\\Tallowdeck");
//         ... RegCreateKeyEx / RegSetValueEx ...
//         tx.commit();                  // without commit() the destructor rolls everything back
//     }
//
// - Keys are separated by "\"; key and value names compare case-insensitively (Unicode case
//   folding, so "Ä" equals "ä"); a key keeps the case it was created with. The empty value name
//   is the key's default value.
// - Value data are bytes. Strings (REG_SZ, REG_EXPAND_SZ) are UTF-8 followed by one NUL;
//   REG_MULTI_SZ is each string NUL-terminated plus a final NUL; REG_DWORD and REG_QWORD are
//   little-endian. The RegSet*/RegQuery* helpers below do the encoding.
// - Every write is one SQLite transaction (WAL, busy timeout): a crash or a concurrent writer in
//   another process loses nothing. Each call outside a transaction sees the hive as it is then;
//   to walk a tree that another process may be rewriting, read it inside a ReadTransaction.
// - Hive files live in $MAILHOST_REGISTRY_DIR, else in ~/.config/mailhost/registry, named after
//   the root ("HKEY_CURRENT_USER.sqlite"). A damaged or unreadable hive makes the calls fail with
//   ERROR_BADDB (or another error code); RegLastErrorText() then names the file and the cause.
//   Such a file is never replaced or modified.
// - Handles may be used from several threads; calls on one hive are serialised.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace registry {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using REGSAM = DWORD;
using QWORD = std::uint64_t;

struct HKEY__;
using HKEY = HKEY__ *;

// Predefined root keys.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003});
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(std::uintptr_t{0x80000004});
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(std::uintptr_t{0x80000005});
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(std::uintptr_t{0x80000006});

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options of RegCreateKeyEx / RegOpenKeyEx (volatile keys are stored like the others).
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;

// Dispositions reported by RegCreateKeyEx.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Error codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;
constexpr LONG ERROR_OUTOFMEMORY = 14;

// Opens an existing key. An empty subKey opens another handle to `key` itself.
LONG RegOpenKeyEx(HKEY key, const QString &subKey, DWORD options, REGSAM access, HKEY *result);
// Opens a key, creating it and every missing parent. `disposition` (optional) tells which.
LONG RegCreateKeyEx(HKEY key, const QString &subKey, DWORD options, REGSAM access, HKEY *result,
                    DWORD *disposition = nullptr);
// Frees a handle returned by the two calls above (closing a root key does nothing).
LONG RegCloseKey(HKEY key);

// Win32 form: with data null only the type and size are returned; a buffer too small gives
// ERROR_MORE_DATA with the needed size in *size. type, data and size may each be null
// (data needs size).
LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, std::uint8_t *data, DWORD *size);
// Whole data at once; type and data may be null.
LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, QByteArray *data);
LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const std::uint8_t *data, DWORD size);
LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const QByteArray &data);
LONG RegDeleteValue(HKEY key, const QString &name);

// Enumeration by index from 0 until ERROR_NO_MORE_ITEMS. Subkeys come in name order,
// values in the order they were first set. A handle lists its key once and steps through
// that list while the hive is unchanged, so a whole enumeration costs one read; inside a
// Transaction or ReadTransaction no other process can change it meanwhile.
LONG RegEnumKeyEx(HKEY key, DWORD index, QString *name);
LONG RegEnumValue(HKEY key, DWORD index, QString *name, DWORD *type = nullptr, QByteArray *data = nullptr);
// Counts and maximum lengths (names in UTF-16 units, data in bytes); each pointer may be null.
LONG RegQueryInfoKey(HKEY key, DWORD *subKeys, DWORD *maxSubKeyLen, DWORD *values, DWORD *maxValueNameLen,
                     DWORD *maxValueLen);

// Deletes subKey, which must have no subkeys (else ERROR_ACCESS_DENIED), with its values.
LONG RegDeleteKey(HKEY key, const QString &subKey);
// Deletes subKey with all its subkeys and values; an empty subKey empties `key` itself
// (its subkeys and values) and keeps it.
LONG RegDeleteTree(HKEY key, const QString &subKey);
// Writes are committed when they return; kept for the Win32 shape.
LONG RegFlushKey(HKEY key);

// Typed helpers (they encode as described at the top).
LONG RegSetString(HKEY key, const QString &name, const QString &value, DWORD type = REG_SZ);
// An empty string would end the list: a list holding one fails with ERROR_INVALID_PARAMETER.
LONG RegSetMultiString(HKEY key, const QString &name, const QStringList &value);
LONG RegSetDword(HKEY key, const QString &name, DWORD value);
LONG RegSetQword(HKEY key, const QString &name, QWORD value);
// These fail with ERROR_UNSUPPORTED_TYPE when the stored type does not fit (string: REG_SZ or
// REG_EXPAND_SZ; DWORD: REG_DWORD of 4 bytes; QWORD: REG_QWORD of 8 bytes).
LONG RegQueryString(HKEY key, const QString &name, QString *value, DWORD *type = nullptr);
LONG RegQueryMultiString(HKEY key, const QString &name, QStringList *value);
LONG RegQueryDword(HKEY key, const QString &name, DWORD *value);
LONG RegQueryQword(HKEY key, const QString &name, QWORD *value);

QByteArray encodeString(const QString &text);
QString decodeString(const QByteArray &data); // up to the first NUL
QByteArray encodeMultiString(const QStringList &list);
QStringList decodeMultiString(const QByteArray &data);

// Text of the last failure on this thread, naming the hive file where one is involved;
// a short description of the error code otherwise.
QString RegLastErrorText();
// A description of an error code ("The system cannot find the file specified.").
QString RegErrorMessage(LONG code);

// Root keys by name: "HKEY_CURRENT_USER" or "HKCU" (any letter case); null when unknown.
HKEY RegRootFromName(const QString &name);
// "HKEY_CURRENT_USER" for the predefined handles, empty for others.
QString RegRootName(HKEY root);
// The folder of the hive files and the file of one root.
QString RegHiveDirectory();
QString RegHiveFile(HKEY root);

// Runs every write on one hive between construction and commit() as one transaction.
// `key` is a root key or any key of the hive. Other threads of this process wait for the
// hive until the transaction ends; other processes see all of it or nothing. Without
// commit() the destructor rolls back. Transactions on one hive may nest: an inner one
// commits or rolls back its own part, and the outermost one decides for all.
class Transaction {
public:
    explicit Transaction(HKEY key);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // ERROR_SUCCESS when the transaction began (and, after commit(), was committed).
    LONG status() const { return status_; }
    LONG commit();
    void rollback();

private:
    struct Hive *hive_ = nullptr; // hives live as long as the process
    LONG status_ = ERROR_SUCCESS;
    bool open_ = false;
};

// Runs every read on one hive between construction and destruction on one snapshot of it:
// what other processes commit meanwhile stays invisible, so a tree walked inside is whole.
// Writes inside fail with ERROR_ACCESS_DENIED (and so does a Transaction begun inside).
// Other threads of this process wait for the hive until it ends. Begun inside a Transaction,
// it reads what that transaction sees and leaves its writes alone.
class ReadTransaction {
public:
    explicit ReadTransaction(HKEY key);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

    // ERROR_SUCCESS when the snapshot was taken.
    LONG status() const { return status_; }

private:
    struct Hive *hive_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

} // namespace registry
