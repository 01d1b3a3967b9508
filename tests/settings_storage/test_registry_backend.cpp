#include "RegistryBackEnd.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace registry;

namespace {

// A store on a registry back end under its own test key of HKEY_CURRENT_USER.
struct RegStore {
    // Declared before the store, so it is built first and destroyed last: the store goes on using
    // the pointer given to SetStorageData in later Load and Save calls.
    TqvRegData reg;
    TqvStorage store;
    explicit RegStore(const QString &path) {
        // Needed because a new TqvRegData starts at rkLocalMachine, while the helpers below look
        // in HKEY_CURRENT_USER.
        reg.RootKey = TqvRegData::rkCurrentUser;
        reg.SetRootPath(path);
        store.SetStorageData(&reg);
    }
};

// Reads the raw bytes of one value without going through the back end. A failure comes back as
// text in place of the data, so a comparison fails with a readable reason, and "missing value"
// also tells that the key itself was there.
QByteArray valueOf(const QString &key, const QString &name, DWORD *type) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "missing key";
    QByteArray data;
    if (RegQueryValueEx(k, name, type, &data) != ERROR_SUCCESS)
        data = "missing value";
    RegCloseKey(k);
    return data;
}

// Opens the key instead of creating it, so the check adds nothing to the tree.
bool keyExists(const QString &key) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// Plants a value without the back end, in forms the store itself may not write. The ASSERT macros
// need a void function and on failure leave only this helper, so the calling test carries on.
void setValue(const QString &key, const QString &name, DWORD type, const QByteArray &data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, name, type, data), ERROR_SUCCESS);
    RegCloseKey(k);
}

// Keeps the order in which RegEnumKeyEx returns the subkeys and stops at the first index that
// yields none. Callers compare the whole list, so an extra subkey fails as surely as a lost one.
QStringList subkeysOf(const QString &key) {
    QStringList names;
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {"missing key"};
    QString name;
    for (DWORD i = 0; RegEnumKeyEx(k, i, &name) == ERROR_SUCCESS; ++i)
        names << name;
    RegCloseKey(k);
    return names;
}

// Gives full paths in store order; the root section is not among them.
QStringList sectionNames(TqvStorage &s) {
    QStringList names;
    for (int i = 0; i < s.SectionCount(); ++i)
        names << s.SectionPath(i);
    return names;
}

// Builds ten bytes of REG_BINARY data in the form a saved float has: a 16-bit type tag, then eight
// payload bytes, both in the byte order of the machine. On a little-endian machine typed(7, 1) is
// 07 00, then 01 and seven zero bytes.
QByteArray typed(uint16_t type, int64_t payload) {
    QByteArray b(reinterpret_cast<const char *>(&type), 2);
    b += QByteArray(reinterpret_cast<const char *>(&payload), 8);
    return b;
}

} // namespace

TEST(RegistryBackEnd, RootPathLosesOuterSeparators) {
    TqvRegData reg;
    EXPECT_EQ(reg.RootKey, TqvRegData::rkLocalMachine);
    // Both kinds of separator go from both ends, while the one between Software and A stays.
    reg.SetRootPath("\\/Software\\A\\/");
    EXPECT_EQ(reg.RootPath(), "Software\\A");
}

TEST(RegistryBackEnd, NothingToLoadIsNoError) {
    RegStore empty("");
    EXPECT_NO_THROW(empty.store.Load());
    RegStore missing("Software\\Test\\DoesNotExist");
    EXPECT_NO_THROW(missing.store.Load());
    EXPECT_EQ(missing.store.KeyCount(), 0);
    // Loading from a missing key must not create it.
    EXPECT_FALSE(keyExists("Software\\Test\\DoesNotExist"));
}

TEST(RegistryBackEnd, SaveWritesTheRegistryImage) {
    const QString path = "Software\\Test\\Image";
    RegStore r(path);
    r.store.WriteString("a", "x");
    r.store.WriteString("empty", "");
    r.store.WriteInteger("n", 5);
    r.store.WriteFloat("S\\f", 1.5);
    r.store.CreateSection("Hollow");
    r.store.CreateSection("Outer\\Inner");
    r.store.FindKey("nothing", true); // an empty key writes no value
    r.store.Save();

    DWORD type = 0;
    // REG_SZ data carries its terminating null, so "x" takes two bytes and the empty string one.
    // The explicit length keeps that null in the expected array.
    EXPECT_EQ(valueOf(path, "a", &type), QByteArray("x\0", 2));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(valueOf(path, "empty", &type), QByteArray(1, '\0'));
    // An integer is four bytes with the lowest first.
    EXPECT_EQ(valueOf(path, "n", &type), QByteArray("\x05\0\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    // The backslash in S\f made a subkey S with a value f. The float is stored as a two byte tag,
    // here 4, and the eight bytes of the double.
    const QByteArray f = valueOf(path + "\\S", "f", &type);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(f.size(), 10);
    EXPECT_TRUE(f.startsWith(QByteArray("\x04\x00", 2)));
    EXPECT_EQ(valueOf(path, "nothing", &type), "missing value");
    EXPECT_FALSE(keyExists(path + "\\Hollow"));
    EXPECT_TRUE(keyExists(path + "\\Outer")); // holds a section
    EXPECT_FALSE(keyExists(path + "\\Outer\\Inner"));

    // The same store is saved again with the option added; only now do sections with neither keys
    // nor subsections get a registry key.
    r.store.Options |= TqvStorage::soSaveEmptySection;
    r.store.Save();
    EXPECT_TRUE(keyExists(path + "\\Hollow"));
    EXPECT_TRUE(keyExists(path + "\\Outer\\Inner"));
}

TEST(RegistryBackEnd, RoundTripKeepsTypesButBooleanAndCurrency) {
    const QString path = "Software\\Test\\RoundTrip";
    {
        // This store goes out of scope before the reading one is made, so the checks below see
        // only what reached the registry.
        RegStore r(path);
        r.store.WriteString("s", "text");
        const char bin[] = {1, 2, 3};
        r.store.WriteBinary("b", bin, 3);
        r.store.WriteInteger("i", -7);
        r.store.WriteFloat("f", 2.25);
        r.store.WriteDateTime("d", 45000.5);
        r.store.WritePoint("p", QPoint(3, -4));
        r.store.WriteInt64("q", 1LL << 40);
        r.store.FindKey("bool", true);
        // KeyWrapper works on the key that FindKey has just selected, so the two calls must stay
        // in this order with no other lookup between them.
        r.store.KeyWrapper().SetVariant(Variant::fromBool(true));
        r.store.FindKey("cy", true);
        // Currency counts in ten-thousandths, so 12345 stands for 1.2345.
        r.store.KeyWrapper().SetVariant(Variant::fromCurrency(12345));
        r.store.WriteString("Deep\\Er\\s", "down");
        r.store.Save();
    }
    RegStore r(path);
    r.store.Load();
    auto typeOf = [&](const QString &k) { return r.store.KeyAt(r.store.FindKey(k, false)).ValueType; };
    EXPECT_EQ(typeOf("s"), kvString);
    EXPECT_EQ(typeOf("b"), kvBinary);
    EXPECT_EQ(typeOf("i"), kvInteger);
    EXPECT_EQ(typeOf("f"), kvFloat);
    EXPECT_EQ(typeOf("d"), kvDateTime);
    EXPECT_EQ(typeOf("p"), kvPoint);
    EXPECT_EQ(typeOf("q"), kvInt64);
    // These two change type on the way: true returns as integer 1, and currency returns as a float
    // of the same amount.
    EXPECT_EQ(typeOf("bool"), kvInteger);
    EXPECT_EQ(typeOf("cy"), kvFloat);
    EXPECT_EQ(r.store.ReadString("i", ""), "-7");
    EXPECT_EQ(r.store.ReadString("f", ""), "2.25");
    EXPECT_EQ(r.store.ReadString("p", ""), "(3,-4)");
    // 1 << 40 needs more than 32 bits, so this would fail if the number were stored as a
    // REG_DWORD.
    EXPECT_EQ(r.store.ReadString("q", ""), "1099511627776");
    EXPECT_EQ(r.store.ReadString("bool", ""), "1");
    EXPECT_EQ(r.store.ReadString("cy", ""), "1.2345");
    EXPECT_EQ(r.store.ReadString("b", ""), "01,02,03");
    EXPECT_EQ(r.store.ReadString("Deep\\Er\\s", ""), "down");
}

TEST(RegistryBackEnd, ForeignValuesOnLoadAndNextSave) {
    const QString path = "Software\\Test\\Foreign";
    // A stored currency tag is accepted on load, although the store itself saves currency as a
    // float: a payload of 5 reads as 0.0005.
    setValue(path, "cy", REG_BINARY, typed(kvCurrency, 5));
    // Tag 7 is not taken for a store type, so the value loads as plain binary with all ten bytes,
    // tag included.
    setValue(path, "seven", REG_BINARY, typed(7, 1));
    setValue(path, "multi", REG_MULTI_SZ, encodeMultiString({"a", "b"}));
    setValue(path, "exp", REG_EXPAND_SZ, encodeString("$HOME/x"));
    setValue(path, "nul", REG_SZ, QByteArray());
    RegStore r(path);
    r.store.Load();
    r.store.FindKey("cy", false);
    EXPECT_DOUBLE_EQ(r.store.KeyWrapper().AsFloat(), 0.0005);
    EXPECT_EQ(r.store.KeyAt(r.store.FindKey("seven", false)).ValueType, kvBinary);
    EXPECT_EQ(r.store.KeyAt(r.store.FindKey("seven", false)).Data.size(), 10);
    EXPECT_FALSE(r.store.KeyExists("multi"));
    EXPECT_EQ(r.store.ReadString("exp", ""), "$HOME/x");
    // A REG_SZ value without data, not even a null, counts as an existing empty string, so the
    // default is not used.
    EXPECT_EQ(r.store.ReadString("nul", "default"), "");

    // The save writes only what the store holds. The REG_MULTI_SZ value was not loaded and so
    // disappears, and the expandable string, kept with $HOME unexpanded, goes back as plain
    // REG_SZ.
    r.store.Save();
    DWORD type = 0;
    EXPECT_EQ(valueOf(path, "multi", &type), "missing value");
    EXPECT_EQ(valueOf(path, "exp", &type), QByteArray("$HOME/x\0", 8));
    EXPECT_EQ(type, REG_SZ);
}

TEST(RegistryBackEnd, SavingTwiceGivesTheSameTree) {
    const QString path = "Software\\Test\\Twice";
    RegStore r(path);
    r.store.WriteString("A\\x", "1");
    r.store.WriteInteger("y", 2);
    r.store.Save();
    // The second save must not add to the first: two keys and the one section A have to remain.
    r.store.Save();
    RegStore again(path);
    again.store.Load();
    EXPECT_EQ(again.store.KeyCount(), 2);
    EXPECT_EQ(again.store.SectionCount(), 1);
}

TEST(RegistryBackEnd, FailedSaveLeavesTheOldTreeComplete) {
    const QString path = "Software\\Test\\Atomic";
    RegStore r(path);
    for (int i = 0; i < 10; ++i)
        r.store.WriteInteger(QStringLiteral("S%1\\k").arg(i), i);
    r.store.Save();

    // Clearing first means the new tree shares no section name with the saved one, so the names
    // found later tell which tree is in the registry.
    r.store.Clear();
    for (int i = 0; i < 10; ++i)
        r.store.WriteInteger(QStringLiteral("T%1\\k").arg(i), i);
    // Save calls this as it advances, and the exception passes out of Save with its type
    // unchanged. Throwing at 50 percent or later interrupts a save that is already under way.
    r.reg.OnProgress = [](QObject *, int percent) {
        if (percent >= 50)
            throw std::runtime_error("interrupted");
    };
    EXPECT_THROW(r.store.Save(), std::runtime_error);

    // A fresh store is needed here because r still holds the T sections in memory.
    RegStore check(path);
    check.store.Load();
    EXPECT_EQ(check.store.SectionCount(), 10);
    EXPECT_TRUE(check.store.KeyExists("S9\\k"));
    EXPECT_FALSE(check.store.KeyExists("T0\\k"));
}

TEST(RegistryBackEnd, LoadReportsProgressOverTheWholeTree) {
    const QString path = "Software\\Test\\Progress";
    {
        RegStore r(path);
        for (int i = 0; i < 4; ++i)
            r.store.WriteInteger(QStringLiteral("S%1\\k").arg(i), i);
        r.store.Save();
    }
    RegStore r(path);
    QList<int> percents;
    r.reg.OnProgress = [&](QObject *, int p) { percents << p; };
    r.store.Load();
    // The total is the number of sections below the root, with one report for each: four sections
    // give steps of 25 percent.
    EXPECT_EQ(r.reg.ProgressTotal, 4);
    EXPECT_EQ(percents, (QList<int>{25, 50, 75, 100}));
}

TEST(RegistryBackEnd, UnwritableHiveRaisesTheBackEndError) {
    // A damaged hive of its own root, so the other tests' hive stays sound.
    QFile hive(RegHiveFile(HKEY_USERS));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes, so the back end meets the damaged content and not an empty file.
    hive.close();
    TqvRegData reg;
    reg.RootKey = TqvRegData::rkUsers;
    reg.SetRootPath("Software\\Test");
    TqvStorage store;
    store.SetStorageData(&reg);
    store.WriteString("a", "b");
    EXPECT_NO_THROW(store.Load()); // unreadable: nothing loaded, no error
    try {
        store.Save();
        // Reached only when Save did not throw; it ends the test.
        FAIL();
    } catch (const TqvException &e) {
        EXPECT_TRUE(e.Message().startsWith("TqvRegData error: Open/Create key. Code 1009: ")) << e.what();
        EXPECT_TRUE(e.Message().contains(RegHiveFile(HKEY_USERS))) << e.what(); // the hive's own text
    }
    // Neither the failed load nor the failed save may touch what the store holds in memory.
    EXPECT_EQ(store.ReadString("a", ""), "b");
}

TEST(RegistryBackEnd, NamesWithSeparatorsStayOneName) {
    const QString path = "Software\\Test\\Separators";
    setValue(path + "\\S", "s", REG_SZ, encodeString("in S"));
    setValue(path + "\\sl/ash", "v", REG_SZ, encodeString("in sl/ash"));
    setValue(path + "\\Outer", "o", REG_DWORD, QByteArray("\x01\0\0\0", 4));
    setValue(path, "with\\back", REG_SZ, encodeString("back"));
    setValue(path, "with/slash", REG_SZ, encodeString("slash"));
    {
        RegStore r(path);
        r.store.Load();
        EXPECT_EQ(sectionNames(r.store), QStringList({"Outer", "S", "sl/ash"}));
        ASSERT_GE(r.store.FindKeyByName("with\\back", false), 0);
        EXPECT_EQ(r.store.KeyWrapper().AsString(), "back");
        ASSERT_GE(r.store.FindKeyByName("with/slash", false), 0);
        EXPECT_EQ(r.store.KeyWrapper().AsString(), "slash");
        EXPECT_EQ(r.store.ReadString("S\\s", ""), "in S");
        EXPECT_EQ(r.store.ReadString("Outer\\o", ""), "1");
        // Saved from inside "sl/ash", the store stays in it and gains no sections.
        const int slash = r.store.FindSectionByName("sl/ash", false);
        ASSERT_TRUE(r.store.OpenSectionAt(slash));
        r.store.Save();
        r.store.Save();
        EXPECT_EQ(sectionNames(r.store), QStringList({"Outer", "S", "sl/ash"}));
        EXPECT_EQ(r.store.CurrentSectionIndex(), slash);
        EXPECT_EQ(r.store.RootSection(), "sl/ash");
        EXPECT_EQ(r.store.ReadString("v", ""), "in sl/ash");
    }
    EXPECT_EQ(subkeysOf(path), QStringList({"Outer", "S", "sl/ash"}));
    DWORD type = 0;
    EXPECT_EQ(valueOf(path, "with\\back", &type), QByteArray("back\0", 5));
    EXPECT_EQ(valueOf(path + "\\sl/ash", "v", &type), encodeString("in sl/ash"));
    EXPECT_EQ(valueOf(path + "\\Outer", "o", &type), QByteArray("\x01\0\0\0", 4));

    // A section name with a backslash (from a section image) cannot be one registry key:
    // the save reports it and leaves the saved tree as it was.
    RegStore r(path);
    r.store.Load();
    QBuffer image;
    image.setData(QByteArray("\x01\0\0\0\0\0\0\0\x03"
                             "a\\b"
                             "\0\0\0\0\0\0\0\0",
                             20));
    image.open(QIODevice::ReadOnly);
    r.store.LoadSectionFromStream("Img", image);
    EXPECT_TRUE(sectionNames(r.store).contains("Img\\a\\b"));
    r.store.Options |= TqvStorage::soSaveEmptySection;
    try {
        r.store.Save();
        FAIL();
    } catch (const TqvException &e) {
        EXPECT_TRUE(e.Message().contains("\"a\\b\"")) << e.what();
    }
    EXPECT_EQ(subkeysOf(path), QStringList({"Outer", "S", "sl/ash"}));
}

TEST(RegistryBackEnd, NamesTheRegistryWouldMergeAreReported) {
    const QString path = "Software\\Test\\Fold";
    struct Case {
        QStringList keys;      // written with WriteString
        QString first, second; // the names the message gives
    } cases[] = {
        {{"\xc3\x84rger\\x", "\xc3\xa4rger\\y"}, "\xc3\x84rger", "\xc3\xa4rger"},
        {{"S\\\xc3\x84", "S\\\xc3\xa4"}, "\xc3\x84", "\xc3\xa4"},
        {{"S\\\xe2\x84\xaa", "S\\k"}, "\xe2\x84\xaa", "k"}, // KELVIN SIGN folds to k
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.keys.join(" ")));
        RegStore saved(path);
        saved.store.WriteString("keep", "old");
        saved.store.Save();
        RegStore r(path);
        for (const QString &k : c.keys)
            r.store.WriteString(k, "v");
        EXPECT_EQ(r.store.KeyCount(), 2); // the store holds two
        try {
            r.store.Save();
            FAIL();
        } catch (const TqvException &e) {
            EXPECT_TRUE(e.Message().contains("\"" + c.first + "\"")) << e.what();
            EXPECT_TRUE(e.Message().contains("\"" + c.second + "\"")) << e.what();
        }
        DWORD type = 0;
        EXPECT_EQ(valueOf(path, "keep", &type), QByteArray("old\0", 4));
    }
    // Section images may hold what the store itself never makes: an 8-bit key or section name
    // (reported, not changed into another name) and one key twice (reported, not merged).
    const struct {
        QByteArray image;
        const char *message;
        bool eightBit = false;
    } images[] = {
        {QByteArray("\0\0\0\0\x01\0\0\0\x05\xc4rger\x03\0\x01\0\0\0", 20), "is not UTF-8 text", true},
        {QByteArray("\x01\0\0\0\0\0\0\0\x05\xc4rger\0\0\0\0\x01\0\0\0\x01k\x03\0\x01\0\0\0", 30),
         "is not UTF-8 text", true},
        {QByteArray("\0\0\0\0\x02\0\0\0\x01k\x03\0\x01\0\0\0\x01k\x03\0\x02\0\0\0", 24),
         "The key \"k\" stands twice"},
        {QByteArray("\0\0\0\0\x02\0\0\0\x01K\x03\0\x01\0\0\0\x01k\x03\0\x02\0\0\0", 24),
         "differ only in letter case"},
        {QByteArray("\0\0\0\0\x02\0\0\0\x02\xc3\xa4\x03\0\x01\0\0\0\x02\xc3\xa4\x03\0\x02\0\0\0", 26),
         "stands twice"},
    };
    for (const auto &i : images) {
        SCOPED_TRACE(i.image.toHex(' ').constData());
        RegStore r(path);
        QBuffer image;
        image.setData(i.image);
        image.open(QIODevice::ReadOnly);
        r.store.LoadSectionFromStream("", image);
        QBuffer again;
        again.open(QIODevice::WriteOnly);
        r.store.SaveSectionToStream("", again);
        if (i.eightBit) {
            EXPECT_EQ(again.data(), i.image); // the store holds the names as the image gave them
        }
        try {
            r.store.Save();
            FAIL();
        } catch (const TqvException &e) {
            EXPECT_TRUE(e.Message().contains(i.message)) << e.what();
        }
        DWORD type = 0;
        EXPECT_EQ(valueOf(path, "keep", &type), QByteArray("old\0", 4));
    }
    // Names that differ beyond case are saved as they are.
    RegStore r(path);
    r.store.WriteString("\xc3\x84rger\\x", "1");
    r.store.WriteString("\xc3\x84rgerlich\\x", "2");
    r.store.WriteString("stra\xc3\x9f"
                        "e",
                        "3");
    r.store.WriteString("strasse", "4");
    EXPECT_NO_THROW(r.store.Save());
    EXPECT_EQ(subkeysOf(path), QStringList({"\xc3\x84rger", "\xc3\x84rgerlich"}));
}

TEST(RegistryBackEnd, LoadWhileAnotherProcessSavesReadsOneWholeTree) {
    const QString path = "Software\\Test\\Concurrent";
    const int sections = 20, keys = 100;
    QProcess saver;
    saver.start(STORE_SAVER, {path, QString::number(sections), QString::number(keys), "100000"});
    // The first line tells that one save is complete; without waiting for it, the first load could
    // find nothing.
    ASSERT_TRUE(saver.waitForReadyRead(60000)) << saver.readAllStandardError().constData();
    ASSERT_EQ(saver.readLine().trimmed(), "saved");
    for (int load = 0; load < 12; ++load) {
        SCOPED_TRACE(load);
        // Once the saver has ended, loads no longer overlap with saves and would prove nothing.
        ASSERT_EQ(saver.state(), QProcess::Running) << saver.readAllStandardError().constData();
        RegStore r(path);
        r.store.Load();
        ASSERT_EQ(r.store.KeyCount(), sections * keys);
        // Keys written by one save share the same text, so one key serves as reference for the
        // rest. A load that mixed two saves could still have 20 * 100 = 2000 keys, but not 2000
        // equal texts.
        const QString version = r.store.ReadString("S0\\K0", "");
        int same = 0;
        for (int i = 0; i < r.store.KeyCount(); ++i)
            same += QString::fromUtf8(r.store.KeyAt(i).Data) == version;
        EXPECT_EQ(same, sections * keys) << "version " << qPrintable(version);
    }
    saver.kill(); // in the middle of a save: its transaction goes, the tree stays whole
    // Waits until the process is gone, so the last load reads what the killed save left behind.
    saver.waitForFinished();
    RegStore r(path);
    r.store.Load();
    EXPECT_EQ(r.store.KeyCount(), sections * keys);
}
