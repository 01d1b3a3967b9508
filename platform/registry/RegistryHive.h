#pragma once
// Inside the registry: one hive file with its SQLite connection and statement cache, the
// table of root keys, and the internal failure that the API turns into error codes. Not
// part of the registry's interface.

#include "registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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
    bool fileReadOnly = false; // opened for reading only: its folder cannot be written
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

namespace detail {

constexpr std::int64_t RootId = 1;

struct RootInfo {
    std::uintptr_t handle;
    const char *name;
    const char *abbreviation;
};

inline constexpr RootInfo Roots[] = {
    {0x80000000, "HKEY_CLASSES_ROOT", "HKCR"},     {0x80000001, "HKEY_CURRENT_USER", "HKCU"},
    {0x80000002, "HKEY_LOCAL_MACHINE", "HKLM"},    {0x80000003, "HKEY_USERS", "HKU"},
    {0x80000004, "HKEY_PERFORMANCE_DATA", "HKPD"}, {0x80000005, "HKEY_CURRENT_CONFIG", "HKCC"},
    {0x80000006, "HKEY_DYN_DATA", "HKDD"},
};

const RootInfo *rootInfo(HKEY key);

// The hive of a root, opened (and created when missing) on first use.
Hive &openHive(const RootInfo &root);

// Internal failure, turned into an error code at the API boundary.
struct Failure {
    LONG code;
    QString text;
};

[[noreturn]] inline void fail(LONG code, const QString &text = {}) { throw Failure{code, text}; }
[[noreturn]] void failDb(const QString &file, sqlite3 *db, int rc);

// The error code and text of the calling thread's last call.
extern thread_local LONG lastCode;
extern thread_local QString lastText;

void requireOpen(const Hive &h);
void exec(Hive &h, const char *sql);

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

std::int64_t queryInt(Hive &h, const char *sql);

} // namespace detail
} // namespace registry
