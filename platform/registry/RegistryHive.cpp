/*
 * Opens hive files and keeps one connection per file until the process ends. openHive looks the
 * path up under a process-wide lock; on a miss it opens the file, has it checked or given its
 * tables, and only then registers it for later calls. Errors travel as a thrown Failure, with
 * SQLite result codes mapped to registry codes on the way. During static destruction the
 * connections are closed but the Hive objects stay, so a late call fails cleanly instead of
 * following a dangling pointer.
 */
#include "registry/RegistryHive.h"

#include <QDir>
#include <QFile>

#include <map>

namespace registry::detail {

thread_local LONG lastCode = ERROR_SUCCESS;
thread_local QString lastText;

namespace {

constexpr int ApplicationId = 0x4D484B52; // "MHKR"
constexpr int FormatVersion = 1;
constexpr int BusyTimeoutMs = 30000;

LONG codeOf(int rc) {
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff gives 5, SQLITE_BUSY, hence ERROR_CANTWRITE.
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

// Checks the hive and creates its tables in a new, empty file.
void initialise(Hive &h) {
    sqlite3_busy_timeout(h.db, BusyTimeoutMs);
    {
        // Fails with SQLITE_NOTADB on a file that is no database; changes nothing then.
        Stmt wal(h, "PRAGMA journal_mode=WAL");
        wal.step();
    }
    // In WAL mode FULL syncs the log at each commit, where NORMAL could lose the latest commits on
    // a power failure. SQLite refuses this change inside a transaction, so it precedes BEGIN.
    exec(h, "PRAGMA synchronous=FULL");
    // The first pass only reads, so opening an existing hive needs no write lock. An empty file
    // leads to a second pass under BEGIN IMMEDIATE, which must look again: if another process
    // created the tables in between, this pass finds them and goes on to the checks below.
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
                // AUTOINCREMENT never hands out the id of a deleted row again, so a stale key id
                // cannot come to mean a newer key, and seq keeps the order in which values were
                // first set. The root row must have id 1, which is RootId.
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
                // A sound file yields the single row "ok"; otherwise the first row describes a
                // problem and goes into the message.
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
            // Called directly with its result ignored, because exec() could throw here and replace
            // the original failure.
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

// Hives stay allocated until the process ends (handles point at them); their connections
// are closed when static objects are destroyed, which checkpoints the write-ahead log.
struct Hives {
    // Guards byFile and closed. openHive holds it through the whole opening, so two threads cannot
    // open one file twice.
    std::mutex mutex;
    std::map<QString, Hive *> byFile;
    bool closed = false;
};

// Allocated once and never deleted, so it is still usable while static objects are being
// destroyed.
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
            // Statements go first: with any left, sqlite3_close_v2 would postpone the real close
            // and its checkpoint.
            for (auto &[sql, cached] : hive->statements)
                sqlite3_finalize(cached.stmt);
            hive->statements.clear();
            sqlite3_close_v2(hive->db);
            // requireOpen tests for this null.
            hive->db = nullptr;
            hive->mutex.unlock();
        }
    }
} hiveCloser;

} // namespace

const RootInfo *rootInfo(HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    for (const RootInfo &r : Roots)
        if (r.handle == value)
            return &r;
    return nullptr;
}

[[noreturn]] void failDb(const QString &file, sqlite3 *db, int rc) {
    // The text is copied at once, since the next call on the connection may overwrite it. db is
    // null when SQLite could not even allocate a connection.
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

// No row counts as 0. The text goes through the statement cache, so it must be a literal.
std::int64_t queryInt(Hive &h, const char *sql) {
    Stmt s(h, sql);
    return s.step() ? s.integer(0) : 0;
}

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
        // Applies only to a folder created just now; an existing one keeps its permissions.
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
        // sqlite3_close refuses to close while statements remain, and initialise has left its own
        // in the cache. A failed open also returns a connection that needs closing.
        for (auto &[sql, cached] : hive->statements)
            sqlite3_finalize(cached.stmt);
        sqlite3_close(hive->db);
        throw;
    }
    Hive *ref = hive.release();
    // Reached only after initialise succeeded, so a failed open leaves no entry and the next call
    // tries again.
    hives.byFile.emplace(file, ref);
    return *ref;
}

} // namespace registry::detail
