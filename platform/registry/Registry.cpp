#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

namespace registry {

// What a handle last listed of its key: enumeration by index steps through it while the
// hive is unchanged (same epoch, and nothing committed by other processes since).
struct Listing {
    struct Value {
        QString name;
        DWORD type;
        QByteArray data;
    };
    template <class T> struct List {
        std::uint64_t epoch = 0; // 0: not listed
        std::int64_t version = 0;
        std::vector<T> items;
    };
    List<Value> values;           // in the order they were first set
    List<QString> subkeys;        // by folded name
    std::uint64_t keyChecked = 0; // Hive::keySerial when the key was last found to exist
};

// A prepared statement kept for the life of the connection.
struct CachedStmt {
    sqlite3_stmt *stmt;
    bool busy;
};

// One hive file with its connection. Hives are opened on first use and kept for the
// life of the process (handles and transactions point at them).
struct Hive {
    QString file;
    sqlite3 *db = nullptr;
    std::recursive_mutex mutex;
    // Open Transaction and ReadTransaction objects, and whether the outermost is a ReadTransaction.
    int txDepth = 0;
    bool readOnly = false;
    std::unordered_map<const char *, CachedStmt> statements; // by SQL text literal
    std::uint64_t epoch = 1;     // changes with every write and when a transaction begins or ends
    std::uint64_t keySerial = 1; // changes when keys are deleted and when a transaction begins or ends
    std::shared_ptr<Listing> rootListing = std::make_shared<Listing>();

    // A transaction begins or ends: what was seen outside it proves nothing inside, and back.
    void newEpoch() {
        ++epoch;
        ++keySerial;
    }
};

struct HKEY__ {
    Hive *hive;
    std::int64_t id;
    REGSAM access;
    std::shared_ptr<Listing> listing;
};

namespace {

constexpr std::int64_t RootId = 1;
constexpr int ApplicationId = 0x4D484B52; // "MHKR"
constexpr int FormatVersion = 1;
constexpr int BusyTimeoutMs = 30000;

struct RootInfo {
    std::uintptr_t handle;
    const char *name;
    const char *abbreviation;
};

constexpr RootInfo Roots[] = {
    {0x80000000, "HKEY_CLASSES_ROOT", "HKCR"},     {0x80000001, "HKEY_CURRENT_USER", "HKCU"},
    {0x80000002, "HKEY_LOCAL_MACHINE", "HKLM"},    {0x80000003, "HKEY_USERS", "HKU"},
    {0x80000004, "HKEY_PERFORMANCE_DATA", "HKPD"}, {0x80000005, "HKEY_CURRENT_CONFIG", "HKCC"},
    {0x80000006, "HKEY_DYN_DATA", "HKDD"},
};

const RootInfo *rootInfo(HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    for (const RootInfo &r : Roots)
        if (r.handle == value)
            return &r;
    return nullptr;
}

// Internal failure, turned into an error code at the API boundary.
struct Failure {
    LONG code;
    QString text;
};

[[noreturn]] void fail(LONG code, const QString &text = {}) { throw Failure{code, text}; }

thread_local LONG lastCode = ERROR_SUCCESS;
thread_local QString lastText;

LONG codeOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_CANTWRITE;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

[[noreturn]] void failDb(const QString &file, sqlite3 *db, int rc) {
    const QString cause = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const LONG code = codeOf(rc);
    if (code == ERROR_BADDB)
        fail(code, QStringLiteral("The registry hive file \"%1\" is damaged or is not a registry hive (%2). "
                                  "It was left unchanged; repair or remove it.")
                       .arg(file, cause));
    fail(code, QStringLiteral("The registry hive file \"%1\" cannot be used: %2.").arg(file, cause));
}

void requireOpen(const Hive &h) {
    if (!h.db)
        fail(ERROR_CANTOPEN, QStringLiteral("The registry is closed: the process is ending."));
}

void exec(Hive &h, const char *sql) {
    requireOpen(h);
    const int rc = sqlite3_exec(h.db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        failDb(h.file, h.db, rc);
}

// A statement of the hive's cache (prepared once per connection), or a fresh one while the
// cached one is in use. `sql` must be a string literal: the cache goes by its address.
class Stmt {
public:
    Stmt(Hive &h, const char *sql) : h_(h) {
        requireOpen(h);
        auto it = h.statements.find(sql);
        if (it != h.statements.end() && !it->second.busy) {
            s_ = it->second.stmt;
            cached_ = &it->second;
            cached_->busy = true;
            return;
        }
        const int rc = sqlite3_prepare_v3(h.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
        if (rc != SQLITE_OK)
            failDb(h.file, h.db, rc);
        if (it == h.statements.end())
            cached_ = &h.statements.emplace(sql, CachedStmt{s_, true}).first->second;
    }
    ~Stmt() {
        if (!cached_) {
            sqlite3_finalize(s_);
            return;
        }
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        cached_->busy = false;
    }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt &bind(int i, const QString &v) {
        QByteArray &u = texts_[size_t(i) % std::size(texts_)];
        u = v.toUtf8();
        sqlite3_bind_text(s_, i, u.constData(), int(u.size()), SQLITE_STATIC);
        return *this;
    }
    // The data stay where they are until the statement has run.
    Stmt &bindBlob(int i, const std::uint8_t *data, DWORD size) {
        sqlite3_bind_blob(s_, i, size ? static_cast<const void *>(data) : "", int(size), SQLITE_STATIC);
        return *this;
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        failDb(h_.file, h_.db, rc);
    }
    std::int64_t integer(int c) const { return sqlite3_column_int64(s_, c); }
    QString text(int c) const {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s_, c)),
                                 sqlite3_column_bytes(s_, c));
    }
    QByteArray blob(int c) const {
        const void *p = sqlite3_column_blob(s_, c);
        return QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(s_, c));
    }

private:
    Hive &h_;
    sqlite3_stmt *s_ = nullptr;
    CachedStmt *cached_ = nullptr;
    QByteArray texts_[6]; // bound texts, alive until the statement is reset
};

std::int64_t queryInt(Hive &h, const char *sql) {
    Stmt s(h, sql);
    return s.step() ? s.integer(0) : 0;
}

// Checks the hive and creates its tables in a new, empty file.
void initialise(Hive &h) {
    sqlite3_busy_timeout(h.db, BusyTimeoutMs);
    {
        // Fails with SQLITE_NOTADB on a file that is no database; changes nothing then.
        Stmt wal(h, "PRAGMA journal_mode=WAL");
        wal.step();
    }
    exec(h, "PRAGMA synchronous=FULL");
    for (int attempt = 0; attempt < 2; ++attempt) {
        exec(h, attempt == 0 ? "BEGIN" : "BEGIN IMMEDIATE");
        try {
            const std::int64_t appId = queryInt(h, "PRAGMA application_id");
            const std::int64_t tables = queryInt(h, "SELECT count(*) FROM sqlite_master");
            if (appId == 0 && tables == 0) {
                if (attempt == 0) { // take the write lock and look again
                    exec(h, "COMMIT");
                    continue;
                }
                exec(h, "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER, "
                        "name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
                        "CREATE TABLE vals(seq INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, "
                        "name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
                        "UNIQUE(key, fold));"
                        "INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');");
                exec(h, QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2")
                            .arg(ApplicationId)
                            .arg(FormatVersion)
                            .toUtf8()
                            .constData());
            } else if (appId != ApplicationId) {
                fail(ERROR_BADDB,
                     QStringLiteral("The file \"%1\" is not a registry hive. It was left unchanged.")
                         .arg(h.file));
            } else if (queryInt(h, "PRAGMA user_version") > FormatVersion) {
                fail(ERROR_BADDB,
                     QStringLiteral("The registry hive file \"%1\" was written by a newer version.")
                         .arg(h.file));
            } else {
                Stmt check(h, "PRAGMA quick_check");
                const QString result = check.step() ? check.text(0) : QString();
                if (result != QLatin1String("ok"))
                    fail(ERROR_BADDB,
                         QStringLiteral("The registry hive file \"%1\" is damaged (%2). It was left "
                                        "unchanged; repair or remove it.")
                             .arg(h.file, result));
            }
            exec(h, "COMMIT");
            return;
        } catch (...) {
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

// Hives stay allocated until the process ends (handles point at them); their connections
// are closed when static objects are destroyed, which checkpoints the write-ahead log.
struct Hives {
    std::mutex mutex;
    std::map<QString, Hive *> byFile;
    bool closed = false;
};

Hives &allHives() {
    static Hives *hives = new Hives;
    return *hives;
}

struct HiveCloser {
    ~HiveCloser() {
        Hives &hives = allHives();
        std::lock_guard lock(hives.mutex);
        hives.closed = true;
        for (auto &[file, hive] : hives.byFile) {
            if (!hive->mutex.try_lock())
                continue; // in use by another thread: the process ends anyway
            for (auto &[sql, cached] : hive->statements)
                sqlite3_finalize(cached.stmt);
            hive->statements.clear();
            sqlite3_close_v2(hive->db);
            hive->db = nullptr;
            hive->mutex.unlock();
        }
    }
} hiveCloser;

Hive &openHive(const RootInfo &root) {
    const QString dir = RegHiveDirectory();
    const QString file = dir + QLatin1Char('/') + QLatin1String(root.name) + QLatin1String(".sqlite");
    Hives &hives = allHives();
    std::lock_guard lock(hives.mutex);
    if (auto it = hives.byFile.find(file); it != hives.byFile.end())
        return *it->second;
    if (hives.closed)
        fail(ERROR_CANTOPEN, QStringLiteral("The registry is closed: the process is ending."));
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir))
            fail(ERROR_CANTOPEN, QStringLiteral("The registry folder \"%1\" cannot be created.").arg(dir));
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto hive = std::make_unique<Hive>();
    hive->file = file;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &hive->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (rc != SQLITE_OK)
            failDb(file, hive->db, rc);
        initialise(*hive);
    } catch (...) {
        for (auto &[sql, cached] : hive->statements)
            sqlite3_finalize(cached.stmt);
        sqlite3_close(hive->db);
        throw;
    }
    Hive *ref = hive.release();
    hives.byFile.emplace(file, ref);
    return *ref;
}

std::mutex handlesMutex;
std::unordered_set<HKEY> liveHandles;

HKEY newHandle(Hive &hive, std::int64_t id, REGSAM access) {
    auto key = new HKEY__{&hive, id, access, std::make_shared<Listing>()};
    std::lock_guard lock(handlesMutex);
    liveHandles.insert(key);
    return key;
}

// The hive, key id and rights behind a handle.
HKEY__ resolve(HKEY key) {
    if (const RootInfo *root = rootInfo(key)) {
        Hive &hive = openHive(*root);
        return HKEY__{&hive, RootId, KEY_ALL_ACCESS, hive.rootListing};
    }
    std::lock_guard lock(handlesMutex);
    if (!key || !liveHandles.count(key))
        fail(ERROR_INVALID_HANDLE);
    return *key;
}

void requireAccess(const HKEY__ &k, REGSAM rights) {
    if ((k.access & rights) != rights)
        fail(ERROR_ACCESS_DENIED);
}

QString fold(const QString &name) { return name.toCaseFolded(); }

// Key path components; one trailing "\" is allowed, empty components are not.
QStringList components(const QString &path) {
    if (path.isEmpty())
        return {};
    QString p = path;
    if (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const QStringList parts = p.split(QLatin1Char('\\'));
    for (const QString &part : parts)
        if (part.isEmpty())
            fail(ERROR_BAD_PATHNAME);
    return parts;
}

// Fails when the handle's key has been deleted. Inside a transaction a key found once stays
// until this process deletes keys.
void requireKey(const HKEY__ &k) {
    Hive &h = *k.hive;
    if (k.id == RootId || (h.txDepth > 0 && k.listing->keyChecked == h.keySerial))
        return;
    Stmt s(h, "SELECT 1 FROM keys WHERE id=?");
    s.bind(1, k.id);
    if (!s.step())
        fail(ERROR_KEY_DELETED);
    k.listing->keyChecked = h.keySerial;
}

// What other processes have committed, as far as this connection has seen it: constant
// inside a transaction (its snapshot, or its write lock, keeps them out).
std::int64_t othersVersion(Hive &h) {
    if (h.txDepth > 0)
        return 0;
    queryInt(h, "SELECT 1 FROM keys WHERE id=1"); // starts the read, which takes in their commits
    return queryInt(h, "PRAGMA data_version");
}

// The list, read anew by `read` unless the hive is unchanged since it was read.
template <class T, class Read> const std::vector<T> &listed(Hive &h, Listing::List<T> &list, Read read) {
    const std::int64_t version = othersVersion(h);
    if (list.epoch == h.epoch && list.version == version)
        return list.items;
    list.items.clear();
    read(list.items);
    list.epoch = h.epoch;
    list.version = version;
    return list.items;
}

const std::vector<Listing::Value> &listValues(const HKEY__ &k) {
    return listed(*k.hive, k.listing->values, [&](std::vector<Listing::Value> &items) {
        Stmt s(*k.hive, "SELECT name, type, data FROM vals WHERE key=? ORDER BY seq");
        s.bind(1, k.id);
        while (s.step())
            items.push_back({s.text(0), DWORD(s.integer(1)), s.blob(2)});
    });
}

const std::vector<QString> &listSubkeys(const HKEY__ &k) {
    return listed(*k.hive, k.listing->subkeys, [&](std::vector<QString> &items) {
        Stmt s(*k.hive, "SELECT name FROM keys WHERE parent=? ORDER BY fold");
        s.bind(1, k.id);
        while (s.step())
            items.push_back(s.text(0));
    });
}

// Id of a direct subkey, or -1.
std::int64_t child(Hive &h, std::int64_t parent, const QString &name) {
    Stmt s(h, "SELECT id FROM keys WHERE parent=? AND fold=?");
    s.bind(1, parent).bind(2, fold(name));
    return s.step() ? s.integer(0) : -1;
}

// Id of the key at path below `from`, or -1.
std::int64_t find(Hive &h, std::int64_t from, const QStringList &path) {
    std::int64_t id = from;
    for (const QString &part : path) {
        id = child(h, id, part);
        if (id < 0)
            return -1;
    }
    return id;
}

// Deletes every key below `id` (not `id` itself) with its values.
void deleteBelow(Hive &h, std::int64_t id) {
#define REGISTRY_TREE                                                                                        \
    "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE parent=?1 "                                          \
    "UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) "
    ++h.keySerial;
    Stmt vals(h, REGISTRY_TREE "DELETE FROM vals WHERE key IN (SELECT id FROM t)");
    vals.bind(1, id).step();
    Stmt keys(h, REGISTRY_TREE "DELETE FROM keys WHERE id IN (SELECT id FROM t)");
    keys.bind(1, id).step();
#undef REGISTRY_TREE
}

void deleteKeyRow(Hive &h, std::int64_t id) {
    ++h.keySerial;
    Stmt vals(h, "DELETE FROM vals WHERE key=?");
    vals.bind(1, id).step();
    Stmt key(h, "DELETE FROM keys WHERE id=?");
    key.bind(1, id).step();
}

// Lock of the hive for one call; writes run in their own transaction, or in a savepoint
// inside an open Transaction.
void requireWritable(const Hive &h) {
    if (h.readOnly)
        fail(ERROR_ACCESS_DENIED,
             QStringLiteral("The registry hive file \"%1\" is open for reading only: a read transaction is "
                            "running.")
                 .arg(h.file));
}

// What a call does to the hive: reads, one write statement, or several.
enum class Access { Read, Write, WriteSteps };

// Lock of the hive for one call. Outside a transaction the call is a transaction of its own;
// inside one, only a call of several write steps takes a savepoint (a single statement is
// atomic by itself, and reads need none).
class Scope {
public:
    Scope(Hive &h, Access access) : h_(h), lock_(h.mutex) {
        if (access != Access::Read) {
            requireWritable(h);
            ++h.epoch;
        }
        if (h.txDepth == 0) {
            exec(h_, access == Access::Read ? "BEGIN" : "BEGIN IMMEDIATE");
            commit_ = "COMMIT";
            rollback_ = "ROLLBACK";
        } else if (access == Access::WriteSteps) {
            exec(h_, "SAVEPOINT op");
            commit_ = "RELEASE op";
            rollback_ = "ROLLBACK TO op; RELEASE op";
        }
    }
    ~Scope() {
        if (rollback_)
            sqlite3_exec(h_.db, rollback_, nullptr, nullptr, nullptr);
    }
    void commit() {
        if (commit_)
            exec(h_, commit_);
        rollback_ = nullptr;
    }

private:
    Hive &h_;
    std::lock_guard<std::recursive_mutex> lock_;
    const char *commit_ = nullptr;
    const char *rollback_ = nullptr;
};

template <class F> LONG guard(F &&f) {
    LONG code;
    try {
        lastText.clear();
        code = f();
    } catch (const Failure &e) {
        code = e.code;
        lastText = e.text;
    } catch (const std::bad_alloc &) {
        code = ERROR_OUTOFMEMORY;
    }
    lastCode = code;
    return code;
}

LONG query(HKEY key, const QString &name, DWORD *type, QByteArray *data) {
    const HKEY__ k = resolve(key);
    requireAccess(k, KEY_QUERY_VALUE);
    Scope scope(*k.hive, Access::Read);
    Stmt s(*k.hive, "SELECT type, data FROM vals WHERE key=? AND fold=?");
    s.bind(1, k.id).bind(2, fold(name));
    if (!s.step()) {
        requireKey(k);
        return ERROR_FILE_NOT_FOUND;
    }
    if (type)
        *type = DWORD(s.integer(0));
    if (data)
        *data = s.blob(1);
    scope.commit();
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY key, const QString &subKey, DWORD, REGSAM access, HKEY *result) {
    return guard([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        const HKEY__ k = resolve(key);
        const QStringList path = components(subKey);
        Scope scope(*k.hive, Access::Read);
        requireKey(k);
        const std::int64_t id = find(*k.hive, k.id, path);
        if (id < 0)
            return ERROR_FILE_NOT_FOUND;
        scope.commit();
        *result = newHandle(*k.hive, id, access);
        return ERROR_SUCCESS;
    });
}

LONG RegCreateKeyEx(HKEY key, const QString &subKey, DWORD, REGSAM access, HKEY *result, DWORD *disposition) {
    return guard([&]() -> LONG {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        const HKEY__ k = resolve(key);
        const QStringList path = components(subKey);
        Scope scope(*k.hive, Access::WriteSteps);
        requireKey(k);
        std::int64_t id = k.id;
        bool created = false;
        for (const QString &part : path) {
            const std::int64_t next = child(*k.hive, id, part);
            if (next >= 0) {
                id = next;
                continue;
            }
            requireAccess(k, KEY_CREATE_SUB_KEY);
            Stmt s(*k.hive, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
            s.bind(1, id).bind(2, part).bind(3, fold(part)).step();
            id = sqlite3_last_insert_rowid(k.hive->db);
            created = true;
        }
        scope.commit();
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        *result = newHandle(*k.hive, id, access);
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (rootInfo(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard lock(handlesMutex);
        if (!key || !liveHandles.erase(key))
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, std::uint8_t *data, DWORD *size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    QByteArray bytes;
    const LONG rc = RegQueryValueEx(key, name, type, &bytes);
    if (rc != ERROR_SUCCESS)
        return rc;
    const DWORD needed = DWORD(bytes.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, bytes.constData(), needed);
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, QByteArray *data) {
    return guard([&] { return query(key, name, type, data); });
}

LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const std::uint8_t *data, DWORD size) {
    return guard([&]() -> LONG {
        if (!data && size)
            return ERROR_INVALID_PARAMETER;
        const HKEY__ k = resolve(key);
        requireAccess(k, KEY_SET_VALUE);
        Scope scope(*k.hive, Access::Write);
        requireKey(k);
        Stmt s(*k.hive, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                        "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        s.bind(1, k.id).bind(2, name).bind(3, fold(name)).bind(4, std::int64_t(type)).bindBlob(5, data, size);
        s.step();
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const QByteArray &data) {
    return RegSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t *>(data.constData()),
                         DWORD(data.size()));
}

LONG RegDeleteValue(HKEY key, const QString &name) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        requireAccess(k, KEY_SET_VALUE);
        Scope scope(*k.hive, Access::Write);
        requireKey(k);
        Stmt s(*k.hive, "DELETE FROM vals WHERE key=? AND fold=?");
        s.bind(1, k.id).bind(2, fold(name)).step();
        if (sqlite3_changes(k.hive->db) == 0)
            return ERROR_FILE_NOT_FOUND;
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, QString *name) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        requireAccess(k, KEY_ENUMERATE_SUB_KEYS);
        Scope scope(*k.hive, Access::Read);
        requireKey(k);
        const std::vector<QString> &subkeys = listSubkeys(k);
        if (index >= subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        if (name)
            *name = subkeys[index];
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY key, DWORD index, QString *name, DWORD *type, QByteArray *data) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        requireAccess(k, KEY_QUERY_VALUE);
        Scope scope(*k.hive, Access::Read);
        requireKey(k);
        const std::vector<Listing::Value> &values = listValues(k);
        if (index >= values.size())
            return ERROR_NO_MORE_ITEMS;
        const Listing::Value &v = values[index];
        if (name)
            *name = v.name;
        if (type)
            *type = v.type;
        if (data)
            *data = v.data;
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegQueryInfoKey(HKEY key, DWORD *subKeys, DWORD *maxSubKeyLen, DWORD *values, DWORD *maxValueNameLen,
                     DWORD *maxValueLen) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        requireAccess(k, KEY_QUERY_VALUE);
        Scope scope(*k.hive, Access::Read);
        requireKey(k);
        DWORD keyLen = 0, nameLen = 0, dataLen = 0;
        const std::vector<QString> &keyList = listSubkeys(k);
        for (const QString &n : keyList)
            keyLen = std::max(keyLen, DWORD(n.size()));
        const std::vector<Listing::Value> &valueList = listValues(k);
        for (const Listing::Value &v : valueList) {
            nameLen = std::max(nameLen, DWORD(v.name.size()));
            dataLen = std::max(dataLen, DWORD(v.data.size()));
        }
        scope.commit();
        if (subKeys)
            *subKeys = DWORD(keyList.size());
        if (maxSubKeyLen)
            *maxSubKeyLen = keyLen;
        if (values)
            *values = DWORD(valueList.size());
        if (maxValueNameLen)
            *maxValueNameLen = nameLen;
        if (maxValueLen)
            *maxValueLen = dataLen;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const QString &subKey) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        const QStringList path = components(subKey);
        Scope scope(*k.hive, Access::WriteSteps);
        requireKey(k);
        const std::int64_t id = find(*k.hive, k.id, path);
        if (id < 0)
            return ERROR_FILE_NOT_FOUND;
        if (id == RootId)
            return ERROR_ACCESS_DENIED;
        Stmt children(*k.hive, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
        children.bind(1, id);
        if (children.step())
            return ERROR_ACCESS_DENIED;
        deleteKeyRow(*k.hive, id);
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTree(HKEY key, const QString &subKey) {
    return guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        const QStringList path = components(subKey);
        requireAccess(k, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE |
                             (path.isEmpty() ? KEY_SET_VALUE : 0));
        Scope scope(*k.hive, Access::WriteSteps);
        requireKey(k);
        const std::int64_t id = find(*k.hive, k.id, path);
        if (id < 0)
            return ERROR_FILE_NOT_FOUND;
        deleteBelow(*k.hive, id);
        if (path.isEmpty()) {
            Stmt vals(*k.hive, "DELETE FROM vals WHERE key=?");
            vals.bind(1, id).step();
        } else {
            deleteKeyRow(*k.hive, id);
        }
        scope.commit();
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY key) {
    return guard([&]() -> LONG {
        resolve(key);
        return ERROR_SUCCESS;
    });
}

// ---- typed helpers

QByteArray encodeString(const QString &text) {
    QByteArray data = text.toUtf8();
    data.append('\0');
    return data;
}

QString decodeString(const QByteArray &data) {
    const qsizetype end = data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? data : data.left(end));
}

QByteArray encodeMultiString(const QStringList &list) {
    QByteArray data;
    for (const QString &s : list) {
        data.append(s.toUtf8());
        data.append('\0');
    }
    data.append('\0');
    return data;
}

QStringList decodeMultiString(const QByteArray &data) {
    QStringList list;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\0', pos);
        if (end < 0)
            end = data.size();
        if (end == pos)
            break;
        list.append(QString::fromUtf8(data.mid(pos, end - pos)));
        pos = end + 1;
    }
    return list;
}

namespace {
template <class T> QByteArray littleEndian(T value) {
    QByteArray data(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i)
        data[qsizetype(i)] = char((value >> (8 * i)) & 0xff);
    return data;
}

template <class T> T fromLittleEndian(const QByteArray &data) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= T(std::uint8_t(data[qsizetype(i)])) << (8 * i);
    return value;
}

LONG queryTyped(HKEY key, const QString &name, QByteArray *data, DWORD *type,
                std::initializer_list<DWORD> accepted, int size = -1) {
    DWORD t = 0;
    const LONG rc = RegQueryValueEx(key, name, &t, data);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = t;
    if (std::find(accepted.begin(), accepted.end(), t) == accepted.end() ||
        (size >= 0 && data->size() != size)) {
        lastCode = ERROR_UNSUPPORTED_TYPE;
        return ERROR_UNSUPPORTED_TYPE;
    }
    return ERROR_SUCCESS;
}
} // namespace

LONG RegSetString(HKEY key, const QString &name, const QString &value, DWORD type) {
    return RegSetValueEx(key, name, type, encodeString(value));
}

LONG RegSetMultiString(HKEY key, const QString &name, const QStringList &value) {
    return RegSetValueEx(key, name, REG_MULTI_SZ, encodeMultiString(value));
}

LONG RegSetDword(HKEY key, const QString &name, DWORD value) {
    return RegSetValueEx(key, name, REG_DWORD, littleEndian(value));
}

LONG RegSetQword(HKEY key, const QString &name, QWORD value) {
    return RegSetValueEx(key, name, REG_QWORD, littleEndian(value));
}

LONG RegQueryString(HKEY key, const QString &name, QString *value, DWORD *type) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, type, {REG_SZ, REG_EXPAND_SZ});
    if (rc == ERROR_SUCCESS && value)
        *value = decodeString(data);
    return rc;
}

LONG RegQueryMultiString(HKEY key, const QString &name, QStringList *value) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_MULTI_SZ});
    if (rc == ERROR_SUCCESS && value)
        *value = decodeMultiString(data);
    return rc;
}

LONG RegQueryDword(HKEY key, const QString &name, DWORD *value) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_DWORD}, 4);
    if (rc == ERROR_SUCCESS && value)
        *value = fromLittleEndian<DWORD>(data);
    return rc;
}

LONG RegQueryQword(HKEY key, const QString &name, QWORD *value) {
    QByteArray data;
    const LONG rc = queryTyped(key, name, &data, nullptr, {REG_QWORD}, 8);
    if (rc == ERROR_SUCCESS && value)
        *value = fromLittleEndian<QWORD>(data);
    return rc;
}

// ---- names, folders, errors

QString RegErrorMessage(LONG code) {
    switch (code) {
    case ERROR_SUCCESS:
        return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE:
        return QStringLiteral("The handle is invalid.");
    case ERROR_OUTOFMEMORY:
        return QStringLiteral("Not enough memory resources are available to complete this operation.");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("The parameter is incorrect.");
    case ERROR_BAD_PATHNAME:
        return QStringLiteral("The specified path is invalid.");
    case ERROR_MORE_DATA:
        return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS:
        return QStringLiteral("No more data is available.");
    case ERROR_BADDB:
        return QStringLiteral("The configuration registry database is corrupt.");
    case ERROR_BADKEY:
        return QStringLiteral("The configuration registry key is invalid.");
    case ERROR_CANTOPEN:
        return QStringLiteral("The configuration registry key could not be opened.");
    case ERROR_CANTREAD:
        return QStringLiteral("The configuration registry key could not be read.");
    case ERROR_CANTWRITE:
        return QStringLiteral("The configuration registry key could not be written.");
    case ERROR_REGISTRY_IO_FAILED:
        return QStringLiteral("An I/O operation initiated by the registry failed.");
    case ERROR_KEY_DELETED:
        return QStringLiteral(
            "Illegal operation attempted on a registry key that has been marked for deletion.");
    case ERROR_UNSUPPORTED_TYPE:
        return QStringLiteral("Data of this type is not supported.");
    default:
        return QStringLiteral("Error %1.").arg(code);
    }
}

QString RegLastErrorText() { return lastText.isEmpty() ? RegErrorMessage(lastCode) : lastText; }

HKEY RegRootFromName(const QString &name) {
    for (const RootInfo &r : Roots)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(r.abbreviation), Qt::CaseInsensitive) == 0)
            return reinterpret_cast<HKEY>(r.handle);
    return nullptr;
}

QString RegRootName(HKEY root) {
    const RootInfo *r = rootInfo(root);
    return r ? QString::fromLatin1(r->name) : QString();
}

QString RegHiveDirectory() {
    const QByteArray env = qgetenv("MAILHOST_REGISTRY_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QFile::decodeName(env));
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/mailhost/registry");
}

QString RegHiveFile(HKEY root) {
    const RootInfo *r = rootInfo(root);
    return r ? RegHiveDirectory() + QLatin1Char('/') + QLatin1String(r->name) + QLatin1String(".sqlite")
             : QString();
}

// ---- transactions

Transaction::Transaction(HKEY key) {
    status_ = guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        k.hive->mutex.lock();
        try {
            requireWritable(*k.hive);
            exec(*k.hive, k.hive->txDepth > 0 ? "SAVEPOINT tx" : "BEGIN IMMEDIATE");
        } catch (...) {
            k.hive->mutex.unlock();
            throw;
        }
        ++k.hive->txDepth;
        k.hive->newEpoch();
        hive_ = k.hive;
        open_ = true;
        return ERROR_SUCCESS;
    });
}

Transaction::~Transaction() { rollback(); }

LONG Transaction::commit() {
    if (!open_)
        return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
    status_ = guard([&]() -> LONG {
        exec(*hive_, hive_->txDepth > 1 ? "RELEASE tx" : "COMMIT");
        return ERROR_SUCCESS;
    });
    if (status_ != ERROR_SUCCESS) {
        rollback();
        return status_;
    }
    --hive_->txDepth;
    hive_->newEpoch();
    open_ = false;
    hive_->mutex.unlock();
    return ERROR_SUCCESS;
}

void Transaction::rollback() {
    if (!open_)
        return;
    sqlite3_exec(hive_->db, hive_->txDepth > 1 ? "ROLLBACK TO tx; RELEASE tx" : "ROLLBACK", nullptr, nullptr,
                 nullptr);
    --hive_->txDepth;
    hive_->newEpoch();
    open_ = false;
    hive_->mutex.unlock();
}

ReadTransaction::ReadTransaction(HKEY key) {
    status_ = guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        k.hive->mutex.lock();
        if (k.hive->txDepth == 0) {
            try {
                exec(*k.hive, "BEGIN");
                queryInt(*k.hive, "SELECT count(*) FROM keys WHERE id=1"); // the snapshot starts here
            } catch (...) {
                sqlite3_exec(k.hive->db, "ROLLBACK", nullptr, nullptr, nullptr);
                k.hive->mutex.unlock();
                throw;
            }
            k.hive->readOnly = true;
        }
        ++k.hive->txDepth;
        k.hive->newEpoch();
        hive_ = k.hive;
        return ERROR_SUCCESS;
    });
}

ReadTransaction::~ReadTransaction() {
    if (!hive_)
        return;
    if (--hive_->txDepth == 0) {
        sqlite3_exec(hive_->db, "COMMIT", nullptr, nullptr, nullptr);
        hive_->readOnly = false;
    }
    hive_->newEpoch();
    hive_->mutex.unlock();
}

} // namespace registry
