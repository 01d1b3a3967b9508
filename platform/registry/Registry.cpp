#include "registry/RegistryHive.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

namespace registry {

using namespace detail;

// What a handle stands for. Copies share one listing, so a list read during one call is still
// there for the next call on the same handle.
struct HKEY__ {
    Hive *hive;
    std::int64_t id;
    REGSAM access;
    std::shared_ptr<Listing> listing;
};

namespace {

// Guards liveHandles, which holds each handle from newHandle until RegCloseKey; a pointer is
// looked up there before it is followed.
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
    // Root handles are not in liveHandles, so they are recognised first; they carry all rights and
    // share the hive's own listing.
    if (const RootInfo *root = rootInfo(key)) {
        Hive &hive = openHive(*root);
        return HKEY__{&hive, RootId, KEY_ALL_ACCESS, hive.rootListing};
    }
    std::lock_guard lock(handlesMutex);
    if (!key || !liveHandles.count(key))
        fail(ERROR_INVALID_HANDLE);
    // A copy is returned, so a call goes on with valid data, its listing included, when another
    // thread closes the handle meanwhile.
    return *key;
}

void requireAccess(const HKEY__ &k, REGSAM rights) {
    // All the bits asked for must be there; holding some of them is not enough.
    if ((k.access & rights) != rights)
        fail(ERROR_ACCESS_DENIED);
}

// Names are compared in this form, which makes keys and values case-insensitive while the name
// column keeps the spelling.
QString fold(const QString &name) { return name.toCaseFolded(); }

// Key path components; one trailing "\" is allowed, empty components are not.
QStringList components(const QString &path) {
    if (path.isEmpty())
        return {};
    QString p = path;
    // "A\B\" gives A and B. A lone "\" becomes empty text, which splits into one empty part and
    // fails below, as "A\\B" does.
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
    // keyChecked remembers the keySerial at which the key was last found. Both delete helpers
    // raise keySerial, so a deletion by this process forces a new look even inside a transaction.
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
    // SQLite changes this number when another connection commits, not for commits of this one; the
    // process's own writes are tracked by the epoch instead.
    return queryInt(h, "PRAGMA data_version");
}

// The list, read anew by `read` unless the hive is unchanged since it was read.
template <class T, class Read> const std::vector<T> &listed(Hive &h, Listing::List<T> &list, Read read) {
    const std::int64_t version = othersVersion(h);
    if (list.epoch == h.epoch && list.version == version)
        return list.items;
    // The stamps are set only after the read, so a read that throws leaves them out of date and
    // the next call reads again.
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
    // An empty path gives `from` itself, which is how calls with an empty subkey act on the
    // handle's own key.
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
    // Makes requireKey look up the keys of open handles again.
    ++h.keySerial;
    // Values go first: the tree is found through the rows in keys, and once those are deleted the
    // query could no longer tell which values belonged to it.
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
    if (h.fileReadOnly)
        fail(ERROR_CANTWRITE,
             QStringLiteral("The registry hive file \"%1\" can only be read: its folder cannot be written.")
                 .arg(h.file));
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
            // Raised before the write is tried; if the write then fails, the cost is only that
            // cached lists are read once more.
            ++h.epoch;
        }
        if (h.txDepth == 0) {
            // A write takes SQLite's write lock at the start, so no other process can change what
            // the call has looked up before it writes.
            exec(h_, access == Access::Read ? "BEGIN" : "BEGIN IMMEDIATE");
            commit_ = "COMMIT";
            rollback_ = "ROLLBACK";
        } else if (access == Access::WriteSteps) {
            exec(h_, "SAVEPOINT op");
            commit_ = "RELEASE op";
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to
            // follow.
            rollback_ = "ROLLBACK TO op; RELEASE op";
        }
    }
    // Runs the rollback when commit was not reached, by an early return or an exception. The plain
    // SQLite call is used because its result can be ignored here and nothing is thrown from a
    // destructor.
    ~Scope() {
        if (rollback_)
            sqlite3_exec(h_.db, rollback_, nullptr, nullptr, nullptr);
    }
    void commit() {
        if (commit_)
            exec(h_, commit_);
        // Cleared only after the commit went through, so a commit that throws is still rolled back
        // by the destructor.
        rollback_ = nullptr;
    }

private:
    Hive &h_;
    // Members are released after the destructor's body, so the rollback still runs under the lock.
    // The mutex is recursive because a Transaction on the same thread already holds it.
    std::lock_guard<std::recursive_mutex> lock_;
    const char *commit_ = nullptr;
    const char *rollback_ = nullptr;
};

// Runs the body of a call and records its outcome in lastCode and lastText. The text of the
// previous call is cleared first; exceptions other than the two caught here pass through.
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
    // A missing row can mean a missing value or a deleted key. The key is checked only in this
    // case, so a value that is found costs one query.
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
        // The rights asked for are kept with the new handle, and later calls test them there.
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
        // Walks down the path and adds what is missing: with A present, "A\B\C" steps into A, then
        // inserts B below A and C below B.
        for (const QString &part : path) {
            const std::int64_t next = child(*k.hive, id, part);
            if (next >= 0) {
                id = next;
                continue;
            }
            // The right is needed only once a part is missing, so opening an existing path passes
            // without it. A failure here or later undoes the keys already inserted.
            requireAccess(k, KEY_CREATE_SUB_KEY);
            Stmt s(*k.hive, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
            s.bind(1, id).bind(2, part).bind(3, fold(part)).step();
            // This id belongs to the connection, not the statement; the hive's lock keeps other
            // threads from inserting in between.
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
        // erase succeeds for one caller only, so a handle closed twice is deleted once and the
        // second call gets the error.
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
    // A value of 10 bytes with room for 4 copies nothing, sets *size to 10 and gives
    // ERROR_MORE_DATA. Without a buffer the call succeeds and just reports the size.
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
        // Writing "NAME" over an existing "Name" meets the same fold: type and data are replaced,
        // while the stored spelling and the seq that orders the listing stay.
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
        // Nothing matched, so the value was not there; the return without commit ends the
        // transaction by rollback.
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
        // Enumerating by rising index reads the table once while the hive is unchanged. Deleting a
        // subkey on the way moves the later ones down by one index.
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
        // Both lists are read in one Scope, so the counts and lengths describe the same state.
        // Names are measured in UTF-16 units, data in bytes.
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
        // Reached with an empty subkey on a root handle; the root key itself is never deleted
        // here.
        if (id == RootId)
            return ERROR_ACCESS_DENIED;
        Stmt children(*k.hive, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
        children.bind(1, id);
        // A key with subkeys is refused; RegDeleteTree is the call that takes them along.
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
        // With an empty path the handle's own values are deleted as well, hence the additional
        // right.
        requireAccess(k, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE |
                             (path.isEmpty() ? KEY_SET_VALUE : 0));
        Scope scope(*k.hive, Access::WriteSteps);
        requireKey(k);
        const std::int64_t id = find(*k.hive, k.id, path);
        if (id < 0)
            return ERROR_FILE_NOT_FOUND;
        deleteBelow(*k.hive, id);
        // An empty path empties the key but keeps it, so the handle stays usable; a named subkey
        // goes with everything below it.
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
        // Outside a transaction each write has committed before its call returns, so only the
        // handle is checked.
        resolve(key);
        return ERROR_SUCCESS;
    });
}

// ---- transactions

Transaction::Transaction(HKEY key) {
    status_ = guard([&]() -> LONG {
        const HKEY__ k = resolve(key);
        // Held until commit or rollback, so other threads wait for the whole transaction. It has
        // to end on the thread that began it, since that thread owns the mutex.
        k.hive->mutex.lock();
        try {
            requireWritable(*k.hive);
            // Nested transactions reuse the name tx, and SQLite takes the newest savepoint of a
            // name, so they must end in reverse order.
            exec(*k.hive, k.hive->txDepth > 0 ? "SAVEPOINT tx" : "BEGIN IMMEDIATE");
        } catch (...) {
            k.hive->mutex.unlock();
            throw;
        }
        ++k.hive->txDepth;
        // Inside a transaction othersVersion is constantly 0, so a new epoch at both ends keeps
        // lists from being carried across the boundary.
        k.hive->newEpoch();
        hive_ = k.hive;
        open_ = true;
        return ERROR_SUCCESS;
    });
}

Transaction::~Transaction() { rollback(); }

LONG Transaction::commit() {
    // A transaction that never started reports why; one already finished successfully or rolled
    // back gives ERROR_INVALID_HANDLE.
    if (!open_)
        return status_ == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : status_;
    status_ = guard([&]() -> LONG {
        // The depth counts this transaction too: above 1 it is nested, and its changes become
        // permanent only with the outermost COMMIT.
        exec(*hive_, hive_->txDepth > 1 ? "RELEASE tx" : "COMMIT");
        return ERROR_SUCCESS;
    });
    if (status_ != ERROR_SUCCESS) {
        // open_ is still set here, so the rollback also lowers the depth and gives the lock back.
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
        // Only the outermost one begins a transaction and blocks writes. Inside a Transaction this
        // just raises the depth, and writing stays possible.
        if (k.hive->txDepth == 0) {
            try {
                exec(*k.hive, "BEGIN");
                queryInt(*k.hive, "SELECT count(*) FROM keys WHERE id=1"); // the snapshot starts here
            } catch (...) {
                // Needed when BEGIN went through but the query failed; if BEGIN itself failed, the
                // error of this call is ignored.
                sqlite3_exec(k.hive->db, "ROLLBACK", nullptr, nullptr, nullptr);
                k.hive->mutex.unlock();
                throw;
            }
            k.hive->readOnly = true;
        }
        ++k.hive->txDepth;
        k.hive->newEpoch();
        // Stays null when the constructor fails, which tells the destructor that there is no lock
        // or depth to give back.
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
