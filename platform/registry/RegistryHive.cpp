#include "registry/RegistryHive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Checks the hive, and creates its tables in a new, empty file; a file that is no hive is
// looked at only, so nothing in it changes.
void initialise(Hive &h) {
    sqlite3_busy_timeout(h.db, BusyTimeoutMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) { // a new, empty file: write-ahead log, then the write lock and look again
            if (h.fileReadOnly)
                fail(ERROR_CANTOPEN,
                     QStringLiteral("The registry hive file \"%1\" is empty and cannot be made into a hive: "
                                    "its folder cannot be written.")
                         .arg(h.file));
            Stmt wal(h, "PRAGMA journal_mode=WAL");
            wal.step();
        }
        exec(h, attempt == 0 ? "BEGIN" : "BEGIN IMMEDIATE");
        try {
            const std::int64_t appId = queryInt(h, "PRAGMA application_id");
            const std::int64_t tables = queryInt(h, "SELECT count(*) FROM sqlite_master");
            if (appId == 0 && tables == 0) {
                if (attempt == 0) {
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
            break;
        } catch (...) {
            sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    if (!h.fileReadOnly) {
        Stmt wal(h, "PRAGMA journal_mode=WAL");
        wal.step();
    }
    exec(h, "PRAGMA synchronous=FULL");
}

// A hive in write-ahead-log mode (header bytes 18 and 19 are 2) is read through its -wal and
// -shm files, which SQLite can create only in a folder it may write.
bool walFilesMissing(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header[18] == 2 && header[19] == 2 &&
           !(QFile::exists(file + QLatin1String("-wal")) && QFile::exists(file + QLatin1String("-shm")));
}

// The hive file and its log files for the owner only (new hives are created so).
void ownerOnly(const QString &file) {
    for (const QString &f : {file, file + QLatin1String("-wal"), file + QLatin1String("-shm")}) {
        const QByteArray path = QFile::encodeName(f);
        struct stat st;
        if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077))
            ::chmod(path.constData(), st.st_mode & 0700);
    }
}

bool fileSizeLimitReached(const QString &file) {
    rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    for (const QString &f : {file, file + QLatin1String("-wal")})
        if (QFileInfo(f).size() >= qint64(limit.rlim_cur))
            return true;
    return false;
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
    const QString cause = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const LONG code = codeOf(rc);
    if (code == ERROR_BADDB)
        fail(code, QStringLiteral("The registry hive file \"%1\" is damaged or is not a registry hive (%2). "
                                  "It was left unchanged; repair or remove it.")
                       .arg(file, cause));
    // An I/O error names its cause. Past the file size limit (ulimit -f) SQLite reports EFBIG
    // as a bare I/O error or a full disk: then the hive or its log has reached the limit.
    int os = db && (rc & 0xff) == SQLITE_IOERR ? sqlite3_system_errno(db) : 0;
    if (!os && ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_FULL) && fileSizeLimitReached(file))
        os = EFBIG;
    fail(code,
         QStringLiteral("The registry hive file \"%1\" cannot be used: %2%3.")
             .arg(file, cause,
                  os ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(os))) : QString()));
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
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto hive = std::make_unique<Hive>();
    hive->file = file;
    const QByteArray path = QFile::encodeName(file);
    // Reading needs no write access: in a folder that cannot be written the hive is opened
    // for reading only.
    hive->fileReadOnly = ::access(QFile::encodeName(dir).constData(), W_OK) != 0;
    if (hive->fileReadOnly && !QFile::exists(file))
        fail(ERROR_CANTOPEN, QStringLiteral("The registry hive file \"%1\" does not exist and cannot be "
                                            "created: its folder cannot be written.")
                                 .arg(file));
    if (hive->fileReadOnly && walFilesMissing(file))
        fail(ERROR_CANTREAD,
             QStringLiteral("The registry hive file \"%1\" cannot be read: its folder cannot be written, and "
                            "reading it needs its files \"%1-wal\" and \"%1-shm\" there, which are missing. "
                            "Make the folder writable.")
                 .arg(file));
    if (!hive->fileReadOnly) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    const int flags = hive->fileReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.constData(), &hive->db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (rc != SQLITE_OK)
            failDb(file, hive->db, rc);
        initialise(*hive);
        if (!hive->fileReadOnly)
            ownerOnly(file);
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

} // namespace registry::detail
