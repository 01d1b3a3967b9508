/*
 * Exercises the registry API from the test process and, where a second process matters, through
 * the registry_writer helper. The fixture points MAILHOST_REGISTRY_DIR at a fresh temporary
 * directory before a test body runs, and a child process inherits that setting, so both work on
 * the same hive files. Handles obtained through the fixture's helpers collect in one list that is
 * closed after the test. Results are mostly checked by reading them back through the API, while
 * the storage tests go below it and damage, replace or inspect the SQLite files directly.
 */
#include "registry/Registry.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace registry;

namespace {

// Every test gets a registry folder of its own.
class Registry : public ::testing::Test {
protected:
    // The variable has to be set before the first registry call of the test, or that call would
    // not use the temporary directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("MAILHOST_REGISTRY_DIR", dir.path().toLocal8Bit());
    }
    // Runs before the fixture's members are destroyed, so the handles are closed while the
    // directory still exists.
    void TearDown() override {
        for (HKEY k : open)
            RegCloseKey(k);
    }
    // Creates missing parent keys along the path too. A failure is recorded with EXPECT because
    // ASSERT cannot be used in a function that returns a value; the caller then goes on with
    // whatever handle it got.
    HKEY create(const QString &path, HKEY root = HKEY_CURRENT_USER) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS) << qPrintable(path);
        open.append(key);
        return key;
    }
    // Returns the code instead of checking it, since several tests expect the open to fail. A
    // handle is listed for closing just on success.
    LONG openKey(const QString &path, HKEY *key, REGSAM access = KEY_ALL_ACCESS,
                 HKEY root = HKEY_CURRENT_USER) {
        const LONG rc = RegOpenKeyEx(root, path, 0, access, key);
        if (rc == ERROR_SUCCESS)
            open.append(*key);
        return rc;
    }
    // Counts the index up from 0 until a call does not succeed. Any error ends the list the same
    // way as ERROR_NO_MORE_ITEMS, so a failing key looks like one with fewer entries.
    QStringList subkeys(HKEY key) {
        QStringList names;
        QString name;
        for (DWORD i = 0; RegEnumKeyEx(key, i, &name) == ERROR_SUCCESS; ++i)
            names << name;
        return names;
    }
    QStringList values(HKEY key) {
        QStringList names;
        QString name;
        for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i)
            names << name;
        return names;
    }

    QTemporaryDir dir;
    // A handle in this list must not be closed by the test itself, as TearDown() would then close
    // it a second time.
    QList<HKEY> open;
};

struct TypedValue {
    DWORD type;
    QByteArray data;
};

TEST_F(Registry, EveryValueTypeRoundTrips) {
    // Literals holding zero bytes need their explicit length, or QByteArray would stop at the
    // first one. The empty entries check that a value without data still exists and keeps its
    // type.
    const QList<TypedValue> cases = {
        {REG_SZ, encodeString(QStringLiteral("C:\\Programme\\Quillmère ✓"))},
        {REG_SZ, encodeString(QString())},
        {REG_EXPAND_SZ, encodeString(QStringLiteral("%HOME%/scripts"))},
        {REG_MULTI_SZ,
         encodeMultiString({QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")})},
        {REG_DWORD, QByteArray("\x78\x56\x34\x12", 4)},
        {REG_QWORD, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x88", 8)},
        {REG_BINARY, QByteArray("\x00\xff\x00\x10", 4)},
        {REG_BINARY, QByteArray()},
        {REG_NONE, QByteArray()},
        {REG_NONE, QByteArray("raw", 3)},
        {REG_LINK, QByteArray("any type number is kept", 23)},
    };
    HKEY key = create("Software\\Types");
    for (int i = 0; i < cases.size(); ++i)
        ASSERT_EQ(RegSetValueEx(key, QString("v%1").arg(i), cases[i].type, cases[i].data), ERROR_SUCCESS);
    // Reading starts after all values are written, so a value that disturbed an earlier one would
    // be noticed.
    for (int i = 0; i < cases.size(); ++i) {
        // Both outputs start with content that no case uses. A query that left them untouched, for
        // instance for empty data, would fail the comparison.
        DWORD type = 99;
        QByteArray data("junk");
        ASSERT_EQ(RegQueryValueEx(key, QString("v%1").arg(i), &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, cases[i].type) << i;
        EXPECT_EQ(data, cases[i].data) << i;
    }
}

TEST_F(Registry, TypedHelpersEncodeAsDocumented) {
    HKEY key = create("Software\\Typed");
    ASSERT_EQ(RegSetString(key, "s", "x"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "e", "%PATH%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(RegSetMultiString(key, "m", {"a", "bc"}), ERROR_SUCCESS);
    ASSERT_EQ(RegSetDword(key, "d", 0xDEADBEEF), ERROR_SUCCESS);
    ASSERT_EQ(RegSetQword(key, "q", 0x0102030405060708ULL), ERROR_SUCCESS);

    QByteArray raw;
    DWORD type = 0;
    RegQueryValueEx(key, "s", &type, &raw);
    EXPECT_EQ(type, REG_SZ);
    // Strings are stored with their terminating zero: one byte for x plus one makes 2.
    EXPECT_EQ(raw, QByteArray("x\0", 2));
    RegQueryValueEx(key, "m", &type, &raw);
    // Each string has its own terminator and one more zero ends the list: 2 bytes for a, 3 for bc
    // and 1 at the end make 6.
    EXPECT_EQ(raw, QByteArray("a\0bc\0\0", 6));
    RegQueryValueEx(key, "d", &type, &raw);
    // Numbers are stored with the lowest byte first, so 0xDEADBEEF begins with EF.
    EXPECT_EQ(raw, QByteArray("\xEF\xBE\xAD\xDE", 4));

    QString s;
    // The string query accepts REG_EXPAND_SZ as well, reports that type and returns the text with
    // %PATH% unexpanded.
    EXPECT_EQ(RegQueryString(key, "e", &s, &type), ERROR_SUCCESS);
    EXPECT_EQ(s, "%PATH%");
    EXPECT_EQ(type, REG_EXPAND_SZ);
    QStringList m;
    EXPECT_EQ(RegQueryMultiString(key, "m", &m), ERROR_SUCCESS);
    EXPECT_EQ(m, QStringList({"a", "bc"}));
    DWORD d = 0;
    EXPECT_EQ(RegQueryDword(key, "d", &d), ERROR_SUCCESS);
    EXPECT_EQ(d, 0xDEADBEEF);
    QWORD q = 0;
    EXPECT_EQ(RegQueryQword(key, "q", &q), ERROR_SUCCESS);
    EXPECT_EQ(q, 0x0102030405060708ULL);
    // The typed queries look at the stored type and do not convert: a string is not read as a
    // number, nor a number as a string.
    EXPECT_EQ(RegQueryDword(key, "s", &d), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(RegQueryString(key, "d", &s), ERROR_UNSUPPORTED_TYPE);

    // An empty string ends a REG_MULTI_SZ list: such a list is refused and nothing is written.
    const QList<QStringList> holdingEmpty = {{"a", "", "b"}, {""}, {"a", ""}};
    for (const QStringList &list : holdingEmpty) {
        // Each list is tried on an existing name and on a new one. The checks after the loop show
        // that m keeps its old list and that new was not created.
        EXPECT_EQ(RegSetMultiString(key, "m", list), ERROR_INVALID_PARAMETER) << qPrintable(list.join('|'));
        EXPECT_TRUE(RegLastErrorText().contains("\"m\"")) << qPrintable(RegLastErrorText());
        EXPECT_EQ(RegSetMultiString(key, "new", list), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(RegQueryMultiString(key, "m", &m), ERROR_SUCCESS);
    EXPECT_EQ(m, QStringList({"a", "bc"}));
    EXPECT_EQ(RegQueryValueEx(key, "new", &type, &raw), ERROR_FILE_NOT_FOUND);
    // A list with no strings is valid, unlike a list whose one string is empty.
    ASSERT_EQ(RegSetMultiString(key, "none", {}), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryMultiString(key, "none", &m), ERROR_SUCCESS);
    EXPECT_EQ(m, QStringList());
}

TEST_F(Registry, BufferQueryReportsSizeAndMoreData) {
    HKEY key = create("Software\\Buffer");
    ASSERT_EQ(RegSetValueEx(key, "b", REG_BINARY, QByteArray("123456", 6)), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Without a buffer the call succeeds and just reports the size needed.
    EXPECT_EQ(RegQueryValueEx(key, "b", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    std::uint8_t buffer[8] = {};
    // The size is passed in as the room available and comes back as the size of the data. With 4
    // bytes offered for 6, the call fails and size becomes 6, which tells the caller how much to
    // allocate.
    size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "b", &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    // Must be set again before each call, because the previous one overwrote it. Here 8 goes in
    // and 6 comes out.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "b", &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), 6), "123456");
    EXPECT_EQ(RegQueryValueEx(key, "missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesCompareCaseInsensitivelyAndKeepTheirCase) {
    HKEY key = create("Software\\Quillmere\\Ärger");
    HKEY same = nullptr;
    // The umlaut differs in case as well, so folding just the ASCII letters would not find this
    // key.
    ASSERT_EQ(openKey("SOFTWARE\\quillmere\\äRGER", &same), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "Äpfel", "rot"), ERROR_SUCCESS);
    QString text;
    EXPECT_EQ(RegQueryString(same, "äPFEL", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "rot");
    // Setting with another case replaces the value and keeps its first name.
    ASSERT_EQ(RegSetString(same, "ÄPFEL", "grün"), ERROR_SUCCESS);
    EXPECT_EQ(values(key), QStringList{"Äpfel"});
    EXPECT_EQ(RegQueryString(key, "äpfel", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "grün");
    // Creating with another case opens the existing key.
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "software\\QUILLMERE", 0, KEY_ALL_ACCESS, &again, &disposition),
        ERROR_SUCCESS);
    open.append(again);
    // The disposition tells opening from creating, which the return code alone does not.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(subkeys(again), QStringList{"Ärger"});
    // Three spellings of the first path part were used above, and the root still has one subkey,
    // spelled as it was first created.
    EXPECT_EQ(subkeys(HKEY_CURRENT_USER), QStringList{"Software"});
    EXPECT_EQ(RegDeleteValue(key, "äpfel"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryString(key, "Äpfel", &text), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumeratesSubkeysByNameAndValuesInOrder) {
    HKEY key = create("Software\\Enum");
    create("Software\\Enum\\beta");
    create("Software\\Enum\\Alpha\\Deep");
    create("Software\\Enum\\gamma");
    RegSetDword(key, "z", 1);
    RegSetDword(key, "a", 2);
    RegSetString(key, "", "default");
    // Created as beta, Alpha, gamma but listed by name. Deep is missing because enumeration covers
    // direct children, not deeper levels.
    EXPECT_EQ(subkeys(key), QStringList({"Alpha", "beta", "gamma"}));
    // Values come in the order they were written, not by name. The default value is an ordinary
    // entry whose name is empty.
    EXPECT_EQ(values(key), QStringList({"z", "a", ""}));
    QString name;
    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(RegEnumKeyEx(key, 3, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValue(key, 3, &name), ERROR_NO_MORE_ITEMS);
    DWORD type = 0;
    QByteArray data;
    EXPECT_EQ(RegEnumValue(key, 2, &name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(decodeString(data), "default");

    DWORD subKeys = 0, maxKey = 0, valueCount = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(key, &subKeys, &maxKey, &valueCount, &maxName, &maxData), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Name lengths are in characters without a terminator: Alpha and gamma give 5, and z gives 1
    // for the values. Data sizes are in bytes and include it: default takes 7 + 1 = 8, more than
    // the 4 of a DWORD.
    EXPECT_EQ(maxKey, 5u);
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxName, 1u);
    EXPECT_EQ(maxData, 8u);
}

TEST_F(Registry, DeletesKeysWithTheirSubkeys) {
    HKEY top = create("Software\\Del");
    HKEY deep = create("Software\\Del\\A\\B\\C");
    RegSetDword(deep, "x", 1);
    RegSetDword(top, "keep", 1);
    create("Software\\Other");

    // RegDeleteKey refuses a key that still has subkeys, here B below A. The next call removes the
    // leaf C and leaves A and B in place.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Del\\A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(top, "A\\B\\C"), ERROR_SUCCESS);
    QString name;
    // The handle to C is still open after its key is gone, and using it gives an error of its own,
    // not ERROR_FILE_NOT_FOUND. The cast selects the QByteArray overload, since a bare nullptr
    // would also fit the buffer one.
    EXPECT_EQ(RegQueryValueEx(deep, "x", nullptr, static_cast<QByteArray *>(nullptr)), ERROR_KEY_DELETED);

    // Puts C back so that the tree delete has several levels to remove.
    create("Software\\Del\\A\\B\\C");
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Del\\A"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(openKey("Software\\Del\\A\\B", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(openKey("Software\\Del\\A", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(values(top), QStringList{"keep"});

    // An empty subkey empties the key itself and keeps it.
    create("Software\\Del\\X\\Y");
    EXPECT_EQ(RegDeleteTree(top, QString()), ERROR_SUCCESS);
    EXPECT_TRUE(subkeys(top).isEmpty());
    EXPECT_TRUE(values(top).isEmpty());
    EXPECT_EQ(subkeys(HKEY_CURRENT_USER), QStringList{"Software"});
    HKEY software = create("Software");
    // Del has been emptied but is still listed, and its sibling Other was not touched.
    EXPECT_EQ(subkeys(software), QStringList({"Del", "Other"}));
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Nothing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ReportsMissingKeysBadPathsAndAccess) {
    HKEY key = nullptr;
    EXPECT_EQ(openKey("Software\\Missing", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The literal is a, two backslashes, b. The empty part between them makes the path invalid.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a\\\\b", 0, KEY_ALL_ACCESS, &key), ERROR_BAD_PATHNAME);
    // One trailing backslash is no path error: the open fails just because the key does not exist
    // yet. Creating with it makes a key that opens under the plain name.
    EXPECT_EQ(openKey("Software\\Tail\\", &key), ERROR_FILE_NOT_FOUND);
    create("Software\\Tail\\");
    EXPECT_EQ(openKey("Software\\Tail", &key), ERROR_SUCCESS);

    HKEY readOnly = nullptr;
    // Access belongs to the handle, not to the key: key, opened above on the same path, keeps full
    // access.
    ASSERT_EQ(openKey("Software\\Tail", &readOnly, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(RegSetDword(readOnly, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(readOnly, "x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(readOnly, "Sub", 0, KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);
    // Deleting with full access reaches the lookup and finds no x, which also shows that the
    // refused write left nothing behind.
    EXPECT_EQ(RegDeleteValue(key, "x"), ERROR_FILE_NOT_FOUND);

    HKEY closed = nullptr;
    // Opened directly and not through openKey(), because the test closes this handle itself and
    // TearDown() must not do so again.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetDword(nullptr, "x", 1), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, RootsAreSeparateHives) {
    const HKEY roots[] = {HKEY_CLASSES_ROOT,   HKEY_CURRENT_USER,     HKEY_LOCAL_MACHINE, HKEY_USERS,
                          HKEY_CURRENT_CONFIG, HKEY_PERFORMANCE_DATA, HKEY_DYN_DATA};
    // The same path gets a different text under each root. If two roots shared storage, the later
    // write would replace the earlier one and the second loop would read the wrong name.
    for (HKEY root : roots) {
        HKEY key = create("Software\\Root", root);
        ASSERT_EQ(RegSetString(key, "name", RegRootName(root)), ERROR_SUCCESS);
    }
    for (HKEY root : roots) {
        HKEY key = nullptr;
        ASSERT_EQ(openKey("Software\\Root", &key, KEY_READ, root), ERROR_SUCCESS);
        QString name;
        EXPECT_EQ(RegQueryString(key, "name", &name), ERROR_SUCCESS);
        EXPECT_EQ(name, RegRootName(root));
        EXPECT_TRUE(QFile::exists(RegHiveFile(root))) << qPrintable(RegHiveFile(root));
    }
    // Both the short and the long form of a root name are understood, the short one in lower case
    // too. An unknown name gives a null handle.
    EXPECT_EQ(RegRootFromName("hkcu"), HKEY_CURRENT_USER);
    EXPECT_EQ(RegRootFromName("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegRootFromName("HKEY_NOWHERE"), nullptr);
    EXPECT_EQ(RegHiveFile(HKEY_CURRENT_USER), dir.path() + "/HKEY_CURRENT_USER.sqlite");
}

TEST_F(Registry, TransactionCommitsAllOrNothing) {
    HKEY key = create("Software\\Tx");
    {
        // The inner scope matters: the destructor rolls back when commit() was not called, so the
        // checks have to come after the closing brace.
        Transaction tx(HKEY_CURRENT_USER);
        ASSERT_EQ(tx.status(), ERROR_SUCCESS);
        RegSetDword(key, "a", 1);
        HKEY sub = create("Software\\Tx\\Sub");
        RegSetDword(sub, "b", 2);
        // no commit: everything goes
    }
    EXPECT_TRUE(values(key).isEmpty());
    EXPECT_TRUE(subkeys(key).isEmpty());
    {
        // A transaction can be started from a subkey's handle as well as from its root, and the
        // two forms are nested below.
        Transaction tx(key);
        RegSetDword(key, "a", 1);
        {
            // Ends without a commit while the outer transaction stays open and usable, as the
            // later writes and the final commit show.
            Transaction inner(HKEY_CURRENT_USER);
            RegSetDword(key, "dropped", 1);
        }
        {
            Transaction inner(key);
            RegSetDword(key, "kept", 1);
            EXPECT_EQ(inner.commit(), ERROR_SUCCESS);
        }
        // Deletes and writes share the outer transaction. The tree delete clears what was written
        // so far, so b alone remains after the commit.
        RegDeleteTree(key, QString());
        RegSetDword(key, "b", 2);
        EXPECT_EQ(tx.commit(), ERROR_SUCCESS);
    }
    EXPECT_EQ(values(key), QStringList{"b"});
}

TEST_F(Registry, ReadTransactionSeesOneSnapshot) {
    HKEY key = create("Software\\Snap");
    RegSetDword(key, "before", 1);
    {
        ReadTransaction tx(HKEY_CURRENT_USER);
        ASSERT_EQ(tx.status(), ERROR_SUCCESS);
        EXPECT_EQ(values(key), QStringList{"before"});
        QProcess writer; // another process commits 20 values meanwhile
        // The nowait argument keeps the writer from waiting for a line on stdin that nobody sends
        // here.
        writer.start(REGISTRY_WRITER, {"Software\\Snap", "v", "20", "nowait"});
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
        EXPECT_EQ(values(key), QStringList{"before"});
        // Read anew, not from what the handle listed before: still the snapshot.
        HKEY fresh = nullptr;
        ASSERT_EQ(openKey("Software\\Snap", &fresh, KEY_READ), ERROR_SUCCESS);
        EXPECT_EQ(values(fresh), QStringList{"before"});
        EXPECT_EQ(RegQueryValueEx(key, "v0", nullptr, static_cast<QByteArray *>(nullptr)),
                  ERROR_FILE_NOT_FOUND);
        // Writing is refused while a read transaction is open, and so is starting a write
        // transaction. A nested read transaction is allowed.
        EXPECT_EQ(RegSetDword(key, "inside", 1), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(RegLastErrorText().contains("read transaction")) << qPrintable(RegLastErrorText());
        Transaction write(HKEY_CURRENT_USER);
        EXPECT_EQ(write.status(), ERROR_ACCESS_DENIED);
        ReadTransaction nested(key);
        EXPECT_EQ(nested.status(), ERROR_SUCCESS);
    }
    // The snapshot has ended, so the 20 values of the writer join the one from before: 21. The
    // refused write to inside adds nothing.
    EXPECT_EQ(values(key).size(), 21);
    // Outside a transaction a handle's enumeration sees what another process commits.
    QProcess more;
    more.start(REGISTRY_WRITER, {"Software\\Snap", "w", "5", "nowait"});
    ASSERT_TRUE(more.waitForFinished(60000));
    EXPECT_EQ(values(key).size(), 26);
    // Inside a write transaction it reads what that transaction wrote.
    Transaction tx(key);
    RegSetDword(key, "pending", 1);
    {
        ReadTransaction read(key);
        // 21 values, 5 from the second writer and the uncommitted pending one make 27.
        EXPECT_EQ(values(key).size(), 27);
    }
    // The end of the nested read must not end the write transaction around it, so writing and
    // committing still work.
    EXPECT_EQ(RegSetDword(key, "after", 1), ERROR_SUCCESS);
    EXPECT_EQ(tx.commit(), ERROR_SUCCESS);
}

TEST_F(Registry, DamagedHiveFailsWithTheFileNameAndIsLeftAlone) {
    const QString file = RegHiveFile(HKEY_CURRENT_USER);
    QFile f(file);
    // The file is written before the first registry call of this test, so the hive is already
    // damaged when it is first opened.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray garbage = QByteArray("this is not a registry hive\n").repeated(200);
    f.write(garbage);
    f.close();

    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key), ERROR_BADDB);
    EXPECT_TRUE(RegLastErrorText().contains(file)) << qPrintable(RegLastErrorText());
    // A root handle is a constant that exists without its file, so the damage shows up in the
    // calls that use it. A transaction that could not begin keeps its error and returns it from
    // commit() too.
    EXPECT_EQ(RegSetDword(HKEY_CURRENT_USER, "x", 1), ERROR_BADDB);
    Transaction tx(HKEY_CURRENT_USER);
    EXPECT_EQ(tx.status(), ERROR_BADDB);
    EXPECT_EQ(tx.commit(), ERROR_BADDB);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: a damaged hive is neither repaired nor replaced by a new one.
    EXPECT_EQ(f.readAll(), garbage);
    f.close();
    // The other roots are not affected.
    HKEY machine = create("Software", HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegSetDword(machine, "x", 1), ERROR_SUCCESS);
}

TEST_F(Registry, ForeignDatabaseIsOnlyLookedAt) {
    const QString file = RegHiveFile(HKEY_CURRENT_USER);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // This is a valid SQLite database with a table of someone else, so it opens without error and
    // has to be recognised by its content.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mine(x); INSERT INTO mine VALUES(1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole file is kept for comparison, because switching a database to write-ahead logging
    // changes bytes in its header even when no table is touched.
    const QByteArray before = f.readAll();
    f.close();

    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key), ERROR_BADDB);
    EXPECT_TRUE(RegLastErrorText().contains("is not a registry hive. It was left unchanged."))
        << qPrintable(RegLastErrorText());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // still in rollback-journal mode
    EXPECT_FALSE(QFile::exists(file + "-wal"));
}

TEST_F(Registry, HiveFilesAreTheOwnersOnly) {
    // Returns -1 when the file cannot be examined, so a missing file fails the comparison with
    // 0600 as well.
    auto mode = [](const QString &file) {
        struct stat st = {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // An older hive made readable for others is tightened when it is opened.
    QProcess writer;
    // The hive is made by another process so that its mode can be loosened before this process
    // opens it for the first time.
    writer.start(REGISTRY_WRITER, {"Software\\Old", "v", "1", "nowait"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    const QString old = RegHiveFile(HKEY_CURRENT_USER);
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    create("Software\\Old");
    create("Software\\New", HKEY_LOCAL_MACHINE);
    for (const QString &file : {old, RegHiveFile(HKEY_LOCAL_MACHINE)}) {
        // SQLite keeps recent changes and shared state in these two side files and normally
        // removes them when the last connection closes, so they are checked while the hives are
        // still in use.
        for (const QString &f : {file, file + "-wal", file + "-shm"})
            EXPECT_EQ(mode(f), 0600) << qPrintable(f);
    }
}

TEST_F(Registry, HiveWithDamagedPagesFailsWithTheFileName) {
    // Another process fills the hive, then its pages are overwritten.
    QProcess writer;
    writer.start(REGISTRY_WRITER, {"Software\\Filled", "v", "50", "nowait"});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
    const QString file = RegHiveFile(HKEY_CURRENT_USER);
    QFile f(file);
    // ReadWrite keeps the existing content, whereas WriteOnly would truncate the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Bytes 4096 to 8191 are overwritten below. The size check makes sure they lie inside the
    // file, and the SQLite header at its start stays intact, so the damage is met when pages are
    // read.
    ASSERT_GE(f.size(), 8192);
    f.seek(4096);
    f.write(QByteArray(4096, '\xA5'));
    f.close();

    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Filled", 0, KEY_READ, &key);
    EXPECT_EQ(rc, ERROR_BADDB);
    EXPECT_TRUE(RegLastErrorText().contains(file)) << qPrintable(RegLastErrorText());
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing) {
    const int count = 1000;
    QProcess a, b;
    // Without nowait each writer blocks until it reads a line. Both are known to be running before
    // either gets its line, so their 1000 writes can overlap instead of one finishing while the
    // other starts.
    a.start(REGISTRY_WRITER, {"Software\\Shared", "a", QString::number(count)});
    b.start(REGISTRY_WRITER, {"Software\\Shared", "b", QString::number(count)});
    ASSERT_TRUE(a.waitForStarted());
    ASSERT_TRUE(b.waitForStarted());
    a.write("go\n");
    b.write("go\n");
    a.closeWriteChannel();
    b.closeWriteChannel();
    ASSERT_TRUE(a.waitForFinished(300000));
    ASSERT_TRUE(b.waitForFinished(300000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();

    HKEY key = nullptr;
    ASSERT_EQ(openKey("Software\\Shared", &key, KEY_READ), ERROR_SUCCESS);
    QSet<QString> seen;
    QString name;
    DWORD type = 0;
    QByteArray data;
    for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
        EXPECT_EQ(type, REG_SZ);
        // Each writer stores the name as the data, so a mismatch would mean that two writes got
        // mixed up.
        EXPECT_EQ(decodeString(data), name);
        seen.insert(name);
    }
    // The set counts a name once even if it were listed twice, so 2000 means that many different
    // values. The loop below names the ones that are lost.
    EXPECT_EQ(seen.size(), 2 * count);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(seen.contains(QString("a%1").arg(i))) << i;
        EXPECT_TRUE(seen.contains(QString("b%1").arg(i))) << i;
    }
}

} // namespace
