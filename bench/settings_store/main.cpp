// The settings store and its registry back end at 100,000 keys over 100 sections, each figure
// against its floor in the same run:
//
//   build-100k-random/sorted        building the store in round-robin section order against
//                                   section order (target <= 3)
//   load-100k/raw-sqlite            TqvStorage::Load through the registry back end against
//                                   reading the same rows with plain SQLite in one
//                                   transaction (target <= 3)
//   save-100k/raw-sqlite            TqvStorage::Save over the saved tree against deleting and
//                                   writing the same rows with plain SQLite in one
//                                   transaction (target <= 3)
//   registry-write-tx/raw-sqlite-tx RegSetValueEx inside a Transaction against the same
//                                   insert through a prepared statement (target <= 2)
//
// and the look-up cost growth from 1,000 to 100,000 keys (target <= 3).
//
//   bench_settings_store [KEYS [PART]]  KEYS (default 100000) spread over 100 sections; PART
//                                       (lookup, build, registry, load) runs only that part, for
//                                       profiling

#include "RegistryBackEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

using namespace registry;

namespace {

// Key counts are multiples of this, because keyPaths and main divide by it and a remainder would
// be dropped: 1050 keys would give 1000 paths.
constexpr int Sections = 100;
const QString TreePath = QStringLiteral("Software\\Bench\\SettingsStore");

// Zero padding makes text order equal number order: section 7, key 42 gives Section007\Key00042.
QString keyPath(int section, int key) {
    return QStringLiteral("Section%1\\Key%2")
        .arg(section, 3, 10, QLatin1Char('0'))
        .arg(key, 5, 10, QLatin1Char('0'));
}

// Paths in section order.
QStringList keyPaths(int count) {
    QStringList paths;
    paths.reserve(count);
    for (int s = 0; s < Sections; ++s)
        for (int k = 0; k < count / Sections; ++k)
            paths << keyPath(s, k);
    return paths;
}

// Seconds of the fastest of `runs` runs, so that other work on the machine counts less.
double best(int runs, const std::function<void()> &work) {
    double fastest = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        const double s = double(t.nsecsElapsed()) / 1e9;
        // The first run sets the minimum, since the starting 0 would otherwise win against any
        // time.
        fastest = i == 0 ? s : std::min(fastest, s);
    }
    return fastest;
}

// Value and floor must be in the same unit. A target is printed without decimals, so it should be
// a whole number.
void ratio(const char *name, double value, double floor, double target, const char *unit = "s") {
    std::printf("ratio %s: %.2f (%.3f %s against %.3f %s; target <= %.0f: %s)\n", name, value / floor, value,
                unit, floor, unit, target, value / floor <= target ? "met" : "missed");
}

// Average time of one FindKey in a store of count keys. Filling the store and shuffling the paths
// are not timed.
double lookupNanoseconds(int count) {
    TqvStorage store;
    const QStringList paths = keyPaths(count);
    for (int i = 0; i < paths.size(); ++i)
        store.WriteInteger(paths[i], i);
    QStringList order = paths;
    // The fixed seed gives the same look-up order in each program run, so figures can be compared
    // between runs.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    // Keeps the work equal for both sizes: 1,000 keys take 200 rounds and 100,000 keys take 2,
    // which is 200,000 look-ups either way.
    const int rounds = std::max(1, 200000 / count);
    long found = 0;
    const double s = best(5, [&] {
        for (int r = 0; r < rounds; ++r)
            for (const QString &p : order)
                found += store.FindKey(p, false) >= 0;
    });
    // The counter runs on over the five timed runs, so the 5 here must match the one given to
    // best: 1,000 keys in 200 rounds make 1,000,000 hits.
    if (found != 5L * rounds * order.size())
        std::printf("error: %ld of %ld keys found\n", found, 5L * rounds * long(order.size()));
    return s * 1e9 / double(long(rounds) * order.size());
}

// ---- plain SQLite on the hive file

struct Raw {
    // Owns the connection. Statements from prepare belong to the caller and must be finalized
    // before this object goes, since sqlite3_close refuses to close while any remain.
    sqlite3 *db = nullptr;
    explicit Raw(const QString &file) {
        // Without the create flag, a missing hive file is not replaced by an empty database.
        sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // Waits up to 30 seconds for a lock held by another connection instead of failing at once.
        sqlite3_busy_timeout(db, 30000);
    }
    ~Raw() { sqlite3_close(db); }
    void exec(const char *sql) {
        char *error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::printf("error: %s: %s\n", sql, error);
            std::exit(1);
        }
    }
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::printf("error: %s: %s\n", sql, sqlite3_errmsg(db));
            std::exit(1);
        }
        return s;
    }
    // Finds a subkey's id by its case-folded name, or gives -1 if there is none. The name is bound
    // without a copy, so it must stay alive until the call returns.
    int64_t child(int64_t parent, const char *fold) {
        sqlite3_stmt *s = prepare("SELECT id FROM keys WHERE parent=? AND fold=?");
        sqlite3_bind_int64(s, 1, parent);
        sqlite3_bind_text(s, 2, fold, -1, SQLITE_STATIC);
        const int64_t id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return id;
    }
};

// Reads the values and subkeys of a key tree, as the back end does; gives the values read.
long rawRead(Raw &raw, sqlite3_stmt *subkeys, sqlite3_stmt *values, int64_t id) {
    long count = 0, bytes = 0;
    sqlite3_bind_int64(values, 1, id);
    while (sqlite3_step(values) == SQLITE_ROW) {
        // Asking for the sizes and the type makes the loop use the columns it reads; the sum
        // decides the return value below, so this work cannot be optimised away.
        bytes +=
            sqlite3_column_bytes(values, 0) + sqlite3_column_bytes(values, 2) + sqlite3_column_int(values, 1);
        ++count;
    }
    sqlite3_reset(values);
    // The ids are collected first because one subkeys statement serves every level of the
    // recursion: a nested call rebinds and restarts it, which would break a loop still stepping
    // through it.
    std::vector<int64_t> children;
    sqlite3_bind_int64(subkeys, 1, id);
    while (sqlite3_step(subkeys) == SQLITE_ROW) {
        bytes += sqlite3_column_bytes(subkeys, 1);
        children.push_back(sqlite3_column_int64(subkeys, 0));
    }
    sqlite3_reset(subkeys);
    for (int64_t c : children)
        count += rawRead(raw, subkeys, values, c);
    return bytes > 0 ? count : 0;
}

// Holds the UTF-8 bytes ready for binding. The statements bind them without copying, so the rows
// must outlive the steps that use them. Section rows leave data empty.
struct Row {
    QByteArray name, fold, data;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Rounds down to whole sections with at least one key in each: 12345 becomes 12300, while 50
    // or a word becomes 100.
    const int keys = argc > 1 ? std::max(Sections, std::atoi(argv[1])) / Sections * Sections : 100000;
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto runs = [&](const char *name) { return part.isEmpty() || part == QLatin1String(name); };
    // Declared before the stores and the raw connection, so the directory is removed only after
    // they are gone.
    QTemporaryDir hive;
    qputenv("MAILHOST_REGISTRY_DIR", hive.path().toUtf8());
    std::printf("settings store and registry back end, %d keys over %d sections\n", keys, Sections);

    if (runs("lookup")) {
        // These two sizes are fixed and do not follow KEYS.
        const double small = lookupNanoseconds(1000), large = lookupNanoseconds(100000);
        ratio("lookup-100k/lookup-1k", large, small, 3, "ns");
    }

    // Building in section order and round robin over the sections.
    const QStringList sorted = keyPaths(keys);
    QStringList roundRobin;
    // The key number is the outer loop, so with 100 sections successive writes go to different
    // sections and return to the same one after 100 writes.
    for (int k = 0; k < keys / Sections; ++k)
        for (int s = 0; s < Sections; ++s)
            roundRobin << keyPath(s, k);
    auto build = [](const QStringList &paths) {
        // Holds the list by reference, so the list must outlive the returned function. The store
        // is local to it, so freeing the store is part of the time.
        return [&paths] {
            TqvStorage store;
            for (int i = 0; i < paths.size(); ++i)
                store.WriteInteger(paths[i], i);
        };
    };
    if (runs("build")) {
        const double buildSorted = best(3, build(sorted));
        const double buildRandom = best(3, build(roundRobin));
        ratio("build-100k-random/sorted", buildRandom, buildSorted, 3);
    }
    if (!runs("registry") && !runs("load"))
        return 0;

    // Saving and loading through the registry back end.
    TqvRegData reg;
    reg.RootKey = TqvRegData::rkCurrentUser;
    reg.SetRootPath(TreePath);
    TqvStorage store;
    store.SetStorageData(&reg);
    for (int i = 0; i < sorted.size(); ++i)
        store.WriteString(sorted[i], QStringLiteral("value %1").arg(i));
    // This save is not timed. It puts the tree in place, so that the timed saves below replace an
    // existing one.
    store.Save();
    const bool loadOnly = part == QLatin1String("load");
    // The load part skips the timed saves; the 0 is never reported, as that part returns before
    // the ratios.
    const double save = loadOnly ? 0 : best(3, [&] { store.Save(); });
    // Loading into a new store (freeing it afterwards is not timed).
    int loadedKeys = 0;
    double load = 0;
    for (int run = 0; run < (loadOnly ? 10 : 3); ++run) {
        auto loaded = std::make_unique<TqvStorage>();
        loaded->SetStorageData(&reg);
        // A single run per new store, so that Load does not meet a tree filled by an earlier run;
        // the minimum is kept by the loop instead.
        const double s = best(1, [&] { loaded->Load(); });
        load = run == 0 ? s : std::min(load, s);
        loadedKeys = loaded->KeyCount();
    }
    if (loadedKeys != keys)
        std::printf("error: %d of %d keys loaded\n", loadedKeys, keys);
    if (loadOnly)
        return 0;

    Raw raw(RegHiveFile(HKEY_CURRENT_USER));
    // The walk starts at key id 1 and goes down one path part at a time, through software and
    // bench to settingsstore, folded as in the fold column.
    int64_t tree = 1;
    for (const QString &part : TreePath.split(QLatin1Char('\\')))
        tree = raw.child(tree, part.toCaseFolded().toUtf8().constData());
    sqlite3_stmt *subkeys = raw.prepare("SELECT id, name FROM keys WHERE parent=? ORDER BY fold");
    sqlite3_stmt *values = raw.prepare("SELECT name, type, data FROM vals WHERE key=? ORDER BY seq");
    long rawValues = 0;
    const double rawLoad = best(3, [&] {
        // One transaction spans all the selects, so SQLite does not take and release its read lock
        // for each of them.
        raw.exec("BEGIN");
        rawValues = rawRead(raw, subkeys, values, tree);
        raw.exec("COMMIT");
    });
    if (rawValues != keys)
        std::printf("error: %ld of %d rows read\n", rawValues, keys);
    sqlite3_finalize(subkeys);
    sqlite3_finalize(values);
    ratio("load-100k/raw-sqlite", load, rawLoad, 3);

    // The same rows written by hand under a key of their own: the old ones deleted first.
    std::vector<Row> sectionRows, valueRows;
    // Names and data are encoded before the clock starts, so the floor holds the SQLite work and
    // not the string conversions.
    for (int s = 0; s < Sections; ++s) {
        const QString name = QStringLiteral("Section%1").arg(s, 3, 10, QLatin1Char('0'));
        sectionRows.push_back({name.toUtf8(), name.toCaseFolded().toUtf8(), {}});
    }
    for (int i = 0; i < sorted.size(); ++i) {
        // Drops the section part: Section007\Key00042 leaves Key00042.
        const QString name = sorted[i].section(QLatin1Char('\\'), 1);
        valueRows.push_back(
            {name.toUtf8(), name.toCaseFolded().toUtf8(), encodeString(QStringLiteral("value %1").arg(i))});
    }
    raw.exec("INSERT INTO keys(parent, name, fold) VALUES(1, 'RawCopy', 'rawcopy')");
    const int64_t copy = sqlite3_last_insert_rowid(raw.db);
    sqlite3_stmt *insertKey = raw.prepare("INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
    // The conflict clause turns a repeated name under one key into an update. The single-write
    // floor needs it, as it writes the same names again in each run.
    sqlite3_stmt *insertValue =
        raw.prepare("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    // Finds the values through their keys' rows, so it must run before deleteKeys; in the other
    // order it would match nothing and leave the values behind.
    sqlite3_stmt *deleteValues =
        raw.prepare("DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE parent=?)");
    sqlite3_stmt *deleteKeys = raw.prepare("DELETE FROM keys WHERE parent=?");
    auto bindText = [](sqlite3_stmt *s, int i, const QByteArray &t) {
        sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_STATIC);
    };
    // Both raw write floors use this. A reset keeps the old bindings, so all five parameters are
    // bound again for each row.
    auto insert = [&](int64_t key, const Row &r) {
        sqlite3_bind_int64(insertValue, 1, key);
        bindText(insertValue, 2, r.name);
        bindText(insertValue, 3, r.fold);
        sqlite3_bind_int64(insertValue, 4, REG_SZ);
        sqlite3_bind_blob(insertValue, 5, r.data.constData(), int(r.data.size()), SQLITE_STATIC);
        sqlite3_step(insertValue);
        sqlite3_reset(insertValue);
    };
    const int perSection = keys / Sections;
    const double rawSave = best(3, [&] {
        // Takes the write lock at the start, and the single commit spares a separate transaction
        // for each row.
        raw.exec("BEGIN IMMEDIATE");
        for (sqlite3_stmt *d : {deleteValues, deleteKeys}) {
            sqlite3_bind_int64(d, 1, copy);
            sqlite3_step(d);
            sqlite3_reset(d);
        }
        for (int s = 0; s < Sections; ++s) {
            sqlite3_bind_int64(insertKey, 1, copy);
            bindText(insertKey, 2, sectionRows[size_t(s)].name);
            bindText(insertKey, 3, sectionRows[size_t(s)].fold);
            sqlite3_step(insertKey);
            sqlite3_reset(insertKey);
            // Read before the values go in, because their inserts change the connection's last row
            // id.
            const int64_t id = sqlite3_last_insert_rowid(raw.db);
            // valueRows follows section order: with 1,000 keys per section, section 2, key 5 is
            // row 2005.
            for (int k = 0; k < perSection; ++k)
                insert(id, valueRows[size_t(s * perSection + k)]);
        }
        raw.exec("COMMIT");
    });
    ratio("save-100k/raw-sqlite", save, rawSave, 3);

    // Single writes inside a transaction.
    QStringList names;
    // The names carry no section, so they repeat: 100,000 rows hold 1,000 different names, and
    // most writes below update a value. Both sides write the same sequence.
    for (const Row &r : valueRows)
        names << QString::fromUtf8(r.name);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Bench\\Writes", 0, KEY_ALL_ACCESS, &key);
    const double writes = best(3, [&] {
        Transaction tx(HKEY_CURRENT_USER);
        for (int i = 0; i < names.size(); ++i)
            RegSetValueEx(key, names[i], REG_SZ, valueRows[size_t(i)].data);
        // The commit is inside the timed work, as it is in the raw loop below.
        tx.commit();
    });
    RegCloseKey(key);
    raw.exec("INSERT INTO keys(parent, name, fold) VALUES(1, 'RawWrites', 'rawwrites')");
    const int64_t writesKey = sqlite3_last_insert_rowid(raw.db);
    const double rawWrites = best(3, [&] {
        raw.exec("BEGIN IMMEDIATE");
        for (const Row &r : valueRows)
            insert(writesKey, r);
        raw.exec("COMMIT");
    });
    // Must come before raw is destroyed at the end of main, or its connection could not close.
    for (sqlite3_stmt *s : {insertKey, insertValue, deleteValues, deleteKeys})
        sqlite3_finalize(s);
    ratio("registry-write-tx/raw-sqlite-tx", writes, rawWrites, 2);
    return 0;
}
