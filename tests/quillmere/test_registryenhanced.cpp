/*
 * Checks how TRegistryEnhanced turns Variants into registry values and back, using raw registry
 * calls as a second witness. Tests either write through the object and inspect type and bytes with
 * stored(), or plant raw bytes with put() and read them with ReadValue. BinaryType steers both
 * directions, so a value generally has to be read under the setting it was written with.
 * ScrambleKey and ScrambleSeed matter for encrypted strings. The registry lives in a temporary
 * directory that SetUp names in the environment before the first access.
 */
#include "RegistryEnhanced.h"
#include "com/OleDate.h"
#include "registry/Registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace quillmere;

using namespace registry;

namespace {

// Each test gets a new object and a new, empty registry directory, so values cannot leak between
// tests. The object is constructed before SetUp runs; only its first read or write needs the
// directory to be in place.
class RegistryEnhanced : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("MAILHOST_REGISTRY_DIR", dir.path().toLocal8Bit());
        reg.Key = "Software\\Quillmere";
    }
    // The raw value under HKCU\path; type REG_NONE and no data when it is missing.
    QByteArray stored(const QString &path, const QString &name, DWORD *type, HKEY root = HKEY_CURRENT_USER) {
        // Opens the key for reading only, so looking for a value never creates its key. With a
        // missing key or value the data stays empty and the type becomes DWORD(-1).
        HKEY key = nullptr;
        QByteArray data;
        *type = DWORD(-1);
        if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            if (RegQueryValueEx(key, name, type, &data) != ERROR_SUCCESS)
                *type = DWORD(-1);
            RegCloseKey(key);
        }
        return data;
    }
    // Creates the key when needed and stores the bytes exactly as given, so string data must bring
    // its own terminating NUL. This plants types and lengths that WriteValue would not produce.
    void put(const QString &name, DWORD type, const QByteArray &data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quillmere", 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, type, data), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Copies a number's bytes in memory order, to compare with what a binary value holds.
    static QByteArray bytes(const void *p, size_t n) {
        return QByteArray(static_cast<const char *>(p), qsizetype(n));
    }

    QTemporaryDir dir;
    TRegistryEnhanced reg;
};

// The mark that stored() gives for an absent value. It differs from REG_NONE, which is a type a
// value can really have.
constexpr DWORD Missing = DWORD(-1);

TEST_F(RegistryEnhanced, DefaultsAfterConstruction) {
    TRegistryEnhanced r;
    EXPECT_EQ(r.Access, TRegistryEnhanced::kAllAccess);
    EXPECT_EQ(r.BinaryType, TRegistryEnhanced::btNone);
    EXPECT_TRUE(r.Key.isEmpty());
    EXPECT_EQ(r.langType(), TRegistryEnhanced::ltEnglish);
    EXPECT_FALSE(r.RaiseExceptions);
    EXPECT_EQ(r.RootKey, TRegistryEnhanced::hkCurrentUser);
    EXPECT_TRUE(r.ScrambleKey.isEmpty());
    // The Qt property and the plain member must give the same value.
    EXPECT_EQ(r.property("RootKey").toInt(), int(TRegistryEnhanced::hkCurrentUser));
}

// A normalised key has a leading backslash and no trailing one, and a key with nothing else in it
// becomes empty.
TEST_F(RegistryEnhanced, SplitsNamesAndNormalizesKeys) {
    EXPECT_EQ(TRegistryEnhanced::NormalizeKey(""), "");
    EXPECT_EQ(TRegistryEnhanced::NormalizeKey("\\"), "");
    EXPECT_EQ(TRegistryEnhanced::NormalizeKey("Software\\Quillmere\\"), "\\Software\\Quillmere");
    EXPECT_EQ(TRegistryEnhanced::NormalizeKey("Software\\Quillmere"), "\\Software\\Quillmere");
    EXPECT_EQ(TRegistryEnhanced::NormalizeKey("\\Software"), "\\Software");

    // The name is split at its last backslash and the path is then normalised: "A\\B" with two
    // backslashes leaves "A\", which becomes "\A". A backslash in first position does not split,
    // so "\C" stays whole as the value name.
    const struct {
        const char *name, *path, *value;
    } cases[] = {{"UserDLLFolder", "", "UserDLLFolder"},
                 {"A\\B\\C", "\\A\\B", "C"},
                 {"A\\\\B", "\\A", "B"},
                 {"\\C", "", "\\C"}};
    for (const auto &c : cases) {
        EXPECT_EQ(reg.ExtractKeyPath(c.name), c.path) << c.name;
        EXPECT_EQ(reg.ExtractValueName(c.name), c.value) << c.name;
    }
}

TEST_F(RegistryEnhanced, KeyWithOrWithoutTrailingBackslashIsTheSameKey) {
    reg.Key = "Software\\Quillmere\\";
    reg.WriteValue("AppPath", Variant::fromAnsi("/opt/quillmere"));
    // A second object with another spelling of the key shows that the value comes from the
    // registry and that upper and lower case do not matter.
    TRegistryEnhanced other;
    other.Key = "software\\QUILLMERE";
    EXPECT_EQ(other.ReadValue("AppPath"), Variant::fromAnsi("/opt/quillmere"));
    DWORD type;
    // The stored size includes the terminating NUL: 14 characters plus 1.
    EXPECT_EQ(stored("Software\\Quillmere", "AppPath", &type), QByteArray("/opt/quillmere\0", 15));
    EXPECT_EQ(type, REG_SZ);
}

TEST_F(RegistryEnhanced, NameWithSubkeyPathCreatesTheSubkey) {
    // The part of the name before the last backslash is added to Key, and the missing subkeys are
    // created on the way.
    reg.WriteValue("Sub1\\Sub2\\Value", Variant::fromInt32(7));
    DWORD type;
    EXPECT_EQ(stored("Software\\Quillmere\\Sub1\\Sub2", "Value", &type), QByteArray("\x07\0\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(reg.ReadValue("Sub1\\Sub2\\Value"), Variant::fromInt32(7));
}

// The label serves as the value name in the registry and as the message when a check fails.
struct WriteCase {
    const char *label;
    Variant value;
    DWORD type; // Missing: nothing stored
    QByteArray data;
};

TEST_F(RegistryEnhanced, WritesEachVariantTypeAsItsRegistryType) {
    // These are variables because bytes() needs their addresses to build the expected data.
    const double d = 1.5;
    const double date = OleDate::fromDateTime(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    // Currency is a 64-bit integer scaled by 10000, so this is -12345.6789; it is stored unscaled,
    // as the integer's eight bytes.
    const std::int64_t cy = -123456789;
    // Integers of up to 32 bits are widened to four bytes with their sign kept: -2 becomes fe ff
    // ff ff, while the unsigned 200 becomes c8 00 00 00. True is stored as 1. Doubles, dates and
    // currency keep their eight bytes. The types marked Missing store nothing while BinaryType is
    // btNone, and without an exception because RaiseExceptions is off.
    const QList<WriteCase> cases = {
        {"i2", Variant::fromInt16(-2), REG_DWORD, QByteArray("\xfe\xff\xff\xff", 4)},
        {"i4", Variant::fromInt32(0x12345678), REG_DWORD, QByteArray("\x78\x56\x34\x12", 4)},
        {"i1", Variant::fromInt8(-1), REG_DWORD, QByteArray("\xff\xff\xff\xff", 4)},
        {"ui1", Variant::fromUInt8(200), REG_DWORD, QByteArray("\xc8\0\0\0", 4)},
        {"ui2", Variant::fromUInt16(65535), REG_DWORD, QByteArray("\xff\xff\0\0", 4)},
        {"ui4", Variant::fromUInt32(0xFFFFFFFE), REG_DWORD, QByteArray("\xfe\xff\xff\xff", 4)},
        {"true", Variant::fromBool(true), REG_DWORD, QByteArray("\x01\0\0\0", 4)},
        {"false", Variant::fromBool(false), REG_DWORD, QByteArray("\0\0\0\0", 4)},
        {"r8", Variant::fromDouble(d), REG_BINARY, bytes(&d, 8)},
        {"date", Variant::fromDate(date), REG_BINARY, bytes(&date, 8)},
        {"cy", Variant::fromCurrency(cy), REG_BINARY, bytes(&cy, 8)},
        {"ansi", Variant::fromAnsi("Chemin \xc3\xa9"), REG_SZ, QByteArray("Chemin \xc3\xa9\0", 10)},
        {"empty", Variant(), Missing, {}},
        {"null", Variant::null(), Missing, {}},
        {"r4", Variant::fromFloat(2.5f), Missing, {}},
        {"wide", Variant::fromWide("wide"), Missing, {}},
        {"i8", Variant::fromInt64(5), Missing, {}},
        {"error", Variant::fromError(-1), Missing, {}},
        {"array", Variant::fromArray({Variant::fromInt32(1)}), Missing, {}},
    };
    for (const WriteCase &c : cases) {
        reg.WriteValue(c.label, c.value);
        DWORD type;
        const QByteArray data = stored("Software\\Quillmere", c.label, &type);
        EXPECT_EQ(type, c.type) << c.label;
        EXPECT_EQ(data, c.data) << c.label;
    }
}

TEST_F(RegistryEnhanced, OtherTypesAreStoredByBinaryType) {
    const Variant wide = Variant::fromWide(QStringLiteral("1234"));
    // Needs more than 32 bits: as text it is 4328719365, and its low 32 bits are 0x02030405.
    const Variant big = Variant::fromInt64(0x0102030405LL);
    reg.BinaryType = TRegistryEnhanced::btEncryptString;
    // Encryption applies to 8-bit strings; a wide one stores nothing under this setting.
    reg.WriteValue("enc", wide);
    reg.BinaryType = TRegistryEnhanced::btExpandString;
    reg.WriteValue("expand", wide);
    reg.WriteValue("expandBig", big);
    reg.WriteValue("ansiExpand", Variant::fromAnsi("%HOME%")); // 8-bit strings stay REG_SZ
    reg.BinaryType = TRegistryEnhanced::btBinary32BitMax;
    reg.WriteValue("max", wide);
    reg.BinaryType = TRegistryEnhanced::btBinary32BitMin;
    reg.WriteValue("min", big);

    DWORD type;
    stored("Software\\Quillmere", "enc", &type);
    EXPECT_EQ(type, Missing);
    EXPECT_EQ(stored("Software\\Quillmere", "expand", &type), QByteArray("1234\0", 5));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(stored("Software\\Quillmere", "expandBig", &type), QByteArray("4328719365\0", 11));
    stored("Software\\Quillmere", "ansiExpand", &type);
    EXPECT_EQ(type, REG_SZ);
    // The text "1234" is converted to a number first: 1234 is 0x04D2, stored low byte first in
    // four bytes.
    EXPECT_EQ(stored("Software\\Quillmere", "max", &type), QByteArray("\xd2\x04\0\0", 4));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(stored("Software\\Quillmere", "min", &type).size(), 16);
    EXPECT_EQ(type, REG_BINARY);

    // Read back by the same binary types.
    EXPECT_EQ(reg.ReadValue("min"), Variant::fromUInt8(0x05));
    reg.BinaryType = TRegistryEnhanced::btBinary32BitMax;
    EXPECT_EQ(reg.ReadValue("max"), Variant::fromInt32(1234));
    // Read as 32 bits, the same data gives its first four bytes, 05 04 03 02, so the upper part of
    // the 64-bit value is lost.
    EXPECT_EQ(reg.ReadValue("min"), Variant::fromInt32(0x02030405));
    reg.BinaryType = TRegistryEnhanced::btExpandString;
    // The string was written as a wide one but comes back as an 8-bit string; the registry type
    // does not record the difference.
    EXPECT_EQ(reg.ReadValue("expand"), Variant::fromAnsi("1234"));
}

// With BinaryType at btNone, strings and DWORDs are readable. The other types and a missing value
// all give an empty Variant, so a caller cannot tell those cases apart.
TEST_F(RegistryEnhanced, ReadsEachRegistryType) {
    put("sz", REG_SZ, QByteArray("text\0", 5));
    put("expand", REG_EXPAND_SZ, QByteArray("%HOME%/x\0", 9));
    put("dword", REG_DWORD, QByteArray("\xfe\xff\xff\xff", 4));
    put("bin", REG_BINARY, QByteArray("\x01\x02\x03\x84\x05", 5));
    put("short", REG_BINARY, QByteArray("\x01\x02", 2));
    put("long", REG_BINARY, QByteArray(5000, '\x7f'));
    put("multi", REG_MULTI_SZ, QByteArray("a\0b\0\0", 5));
    put("qword", REG_QWORD, QByteArray(8, '\x01'));
    put("none", REG_NONE, QByteArray());

    EXPECT_EQ(reg.ReadValue("sz"), Variant::fromAnsi("text"));
    EXPECT_EQ(reg.ReadValue("expand"), Variant::fromAnsi("%HOME%/x")); // not expanded
    // A DWORD is read as a signed number, so fe ff ff ff is -2 even if it was written as unsigned.
    EXPECT_EQ(reg.ReadValue("dword"), Variant::fromInt32(-2));
    EXPECT_EQ(reg.ReadValue("bin"), Variant()); // binary only with the two binary types
    EXPECT_EQ(reg.ReadValue("multi"), Variant());
    EXPECT_EQ(reg.ReadValue("qword"), Variant());
    EXPECT_EQ(reg.ReadValue("none"), Variant());
    EXPECT_EQ(reg.ReadValue("missing"), Variant());

    reg.BinaryType = TRegistryEnhanced::btBinary32BitMax;
    // The first four bytes 01 02 03 84 form 0x84030201, which is negative as a signed number; the
    // fifth byte is ignored.
    EXPECT_EQ(reg.ReadValue("bin"), Variant::fromInt32(std::int32_t(0x84030201)));
    // Only the first four bytes count, and a value of 5000 bytes must not make the read fail.
    EXPECT_EQ(reg.ReadValue("long"), Variant::fromInt32(0x7f7f7f7f));
    EXPECT_EQ(reg.ReadValue("short"), Variant::fromInt32(0x0201)); // missing bytes count as zero
    reg.BinaryType = TRegistryEnhanced::btBinary32BitMin;
    EXPECT_EQ(reg.ReadValue("bin"), Variant::fromUInt8(1));
    EXPECT_EQ(reg.ReadValue("short"), Variant::fromUInt8(1));
    // The binary types affect binary values only; strings read as before.
    EXPECT_EQ(reg.ReadValue("sz"), Variant::fromAnsi("text"));
}

// What the default settings can write is not always what they can read: a double is stored as
// binary and reads as empty, a bool returns as the integer 1, and a wide string is silently not
// stored.
TEST_F(RegistryEnhanced, DefaultSettingsRoundTrips) {
    reg.WriteValue("double", Variant::fromDouble(3.25));
    EXPECT_EQ(reg.ReadValue("double"), Variant());
    reg.WriteValue("flag", Variant::fromBool(true));
    EXPECT_EQ(reg.ReadValue("flag"), Variant::fromInt32(1));
    EXPECT_NO_THROW(reg.WriteValue("wide", Variant::fromWide("w")));
    EXPECT_EQ(reg.ReadValue("wide"), Variant());
}

TEST_F(RegistryEnhanced, UnknownTypesRaiseInTheLanguageAssignedLast) {
    put("multi", REG_MULTI_SZ, QByteArray("a\0\0", 3));
    reg.RaiseExceptions = true;
    reg.setLangType(TRegistryEnhanced::ltFrench);
    try {
        reg.ReadValue("multi");
        FAIL() << "no exception";
    } catch (const ERegistryEnhanced &e) {
        // The literal is split because the "e" after \xa9 is a hex digit and would otherwise
        // become part of the escape. what() gives UTF-8 bytes, while message() gives the same text
        // as a QString.
        EXPECT_STREQ(e.what(), "Type de donn\xc3\xa9"
                               "e inconnu.");
        EXPECT_EQ(e.message(), QString::fromUtf8("Type de donnée inconnu."));
    }
    // A missing value is not an unknown type, so it does not raise even with RaiseExceptions on.
    EXPECT_EQ(reg.ReadValue("missing"), Variant());
    EXPECT_THROW(reg.WriteValue("wide", Variant::fromWide("w")), ERegistryEnhanced);

    // A new instance switches every instance back to English.
    TRegistryEnhanced another;
    // The message text is common to all instances, and constructing one sets it to English. This
    // object is still set to French but now reports in English.
    try {
        reg.ReadValue("multi");
        FAIL() << "no exception";
    } catch (const ERegistryEnhanced &e) {
        EXPECT_STREQ(e.what(), "Unknown data type.");
    }
    EXPECT_EQ(reg.langType(), TRegistryEnhanced::ltFrench); // only the text is shared
}

// The output is the seed as two hex digits, then two digits per character. Each character is added
// to the previous scrambled byte, starting from the seed, and XORed with the next key character,
// the key repeating. Going back, 0x39 ^ 'A' = 0x78, and 0x78 - 0x10 = 0x68, which is 'h'.
TEST_F(RegistryEnhanced, ScramblerChainsSeedKeyAndText) {
    reg.ScrambleKey = "AB";
    reg.ScrambleSeed = 0x10;
    // (0x10+'h') ^ 'A' = 0x39, (0x39+'i') ^ 'B' = 0xE0, (0xE0+'!') mod 256 = 0x01, ^ 'A' = 0x40
    EXPECT_EQ(reg.ScrambleString("hi!", TRegistryEnhanced::sdScramble), "1039E040");
    EXPECT_EQ(reg.ScrambleString("1039E040", TRegistryEnhanced::sdUnscramble), "hi!");
    EXPECT_EQ(reg.ScrambleString("1039e040", TRegistryEnhanced::sdUnscramble), "hi!");
    EXPECT_EQ(reg.ScrambleString("1039E0C", TRegistryEnhanced::sdUnscramble), "hi"); // trailing digit ignored

    reg.ScrambleSeed = 42;
    // An empty text still yields the seed prefix, 42 being 2A. So an empty input is not valid
    // scrambled text and raises, as do digits that are not hex.
    EXPECT_EQ(reg.ScrambleString("", TRegistryEnhanced::sdScramble), "2A");
    EXPECT_EQ(reg.ScrambleString("2A", TRegistryEnhanced::sdUnscramble), "");
    EXPECT_EQ(reg.ScrambleString("2", TRegistryEnhanced::sdUnscramble), "");
    EXPECT_THROW(reg.ScrambleString("", TRegistryEnhanced::sdUnscramble), EConvertError);
    EXPECT_THROW(reg.ScrambleString("zz00", TRegistryEnhanced::sdUnscramble), EConvertError);

    // Every non-NUL byte comes back, with any key and seed, and without a key.
    QByteArray all;
    // The counter is an int because a char could not reach 256 to end the loop. NUL is left out
    // since it does not survive unscrambling.
    for (int c = 1; c < 256; ++c)
        all += char(c);
    for (const QByteArray &key : {QByteArray("k\xff\x01"), QByteArray()}) {
        reg.ScrambleKey = key;
        // A seed of 300 does not fit in a byte, yet the prefix stays two digits long and the text
        // comes back.
        for (int seed : {0, 255, 300}) {
            reg.ScrambleSeed = seed;
            const QByteArray scrambled = reg.ScrambleString(all, TRegistryEnhanced::sdScramble);
            EXPECT_EQ(scrambled.size(), 2 + 2 * all.size());
            EXPECT_EQ(reg.ScrambleString(scrambled, TRegistryEnhanced::sdUnscramble), all) << seed;
        }
    }
}

TEST_F(RegistryEnhanced, EncryptedStringsAreStoredScrambled) {
    reg.BinaryType = TRegistryEnhanced::btEncryptString;
    reg.ScrambleKey = "key";
    reg.ScrambleSeed = 7;
    reg.WriteValue("secret", Variant::fromAnsi("p\xc3\xa4ss"));
    DWORD type;
    const QByteArray data = stored("Software\\Quillmere", "secret", &type);
    EXPECT_EQ(type, REG_SZ);
    // The five bytes become 2 + 2 * 5 = 12 hex digits plus the terminating NUL, stored as an
    // ordinary REG_SZ. Reading back needs the same BinaryType and key.
    EXPECT_EQ(data, reg.ScrambleString("p\xc3\xa4ss", TRegistryEnhanced::sdScramble) + '\0');
    EXPECT_EQ(reg.ReadValue("secret"), Variant::fromAnsi("p\xc3\xa4ss"));

    // A NUL character does not survive.
    reg.WriteValue("nul", Variant::fromAnsi(QByteArray("a\0b", 3)));
    EXPECT_EQ(reg.ReadValue("nul"), Variant::fromAnsi("ab"));

    // An empty stored string cannot be unscrambled.
    put("blank", REG_SZ, QByteArray("\0", 1));
    // This raises although RaiseExceptions is off, because that setting governs unknown data types
    // and not failed conversions.
    EXPECT_THROW(reg.ReadValue("blank"), EConvertError);
}

// With an empty Key a write is silently dropped and a read gives an empty Variant.
TEST_F(RegistryEnhanced, EmptyKeyMissingKeyAndAccessRights) {
    reg.Key.clear();
    reg.WriteValue("x", Variant::fromInt32(1));
    EXPECT_EQ(reg.ReadValue("x"), Variant());
    QString name;
    // The registry directory is new for this test, so finding no subkey at index 0 shows that the
    // write created nothing.
    EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, &name), ERROR_NO_MORE_ITEMS);

    reg.Key = "Software\\Nowhere";
    EXPECT_EQ(reg.ReadValue("x"), Variant());
    HKEY key = nullptr;
    // Reading under an absent key must not create it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    reg.Key = "Software\\Quillmere";
    reg.WriteValue("x", Variant::fromInt32(1));
    reg.Access = TRegistryEnhanced::kWrite;
    EXPECT_EQ(reg.ReadValue("x"), Variant()); // cannot query with write rights
    reg.Access = TRegistryEnhanced::kRead;
    EXPECT_EQ(reg.ReadValue("x"), Variant::fromInt32(1));
    // Missing rights show differently by direction: a read gives an empty Variant, while a write
    // raises whatever RaiseExceptions says. The read below confirms that the old value is
    // untouched.
    EXPECT_THROW(reg.WriteValue("x", Variant::fromInt32(2)), ERegistryException);
    EXPECT_EQ(reg.ReadValue("x"), Variant::fromInt32(1));
}

// The same key path exists separately under each root, so a value written for the machine is
// visible neither under the current user nor under hkUsers.
TEST_F(RegistryEnhanced, RootKeySelectsTheHive) {
    reg.RootKey = TRegistryEnhanced::hkLocalMachine;
    reg.WriteValue("where", Variant::fromAnsi("machine"));
    DWORD type;
    EXPECT_EQ(stored("Software\\Quillmere", "where", &type, HKEY_LOCAL_MACHINE), QByteArray("machine\0", 8));
    stored("Software\\Quillmere", "where", &type);
    EXPECT_EQ(type, Missing);
    reg.RootKey = TRegistryEnhanced::hkUsers;
    EXPECT_EQ(reg.ReadValue("where"), Variant());
}

TEST_F(RegistryEnhanced, IsFreedWithItsOwner) {
    auto *owner = new QObject;
    // QPointer turns null by itself when its object is destroyed, so the check does not touch
    // freed memory.
    QPointer<TRegistryEnhanced> r = new TRegistryEnhanced(owner);
    delete owner;
    EXPECT_TRUE(r.isNull());
}

} // namespace
