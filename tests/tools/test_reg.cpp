/*
 * Runs the reg program as a child process and compares its exit code and output with what the
 * registry library, called inside the test process, finds stored. Both sides meet in a temporary
 * folder named by an environment variable, which the child inherits, so each test starts from an
 * empty registry. Tests set up keys through either side, run a command, then read the data back
 * through the other side or from an exported file. Across the tests, exit code 0 stands for
 * success or a declined prompt, 1 for a failed operation and 2 for a wrong command line.
 */
#include "registry/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace registry;

namespace {

struct Result {
    int exitCode;
    QString out;
    QString err;
};

class Reg : public ::testing::Test {
protected:
    // The variable has to be set before the first registry call of a test and before a child
    // starts, because QProcess hands the child the environment as it is at that moment.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("MAILHOST_REGISTRY_DIR", dir.path().toLocal8Bit());
    }
    Result reg(const QStringList &args, const QByteArray &input = {}) {
        return run(REG_PROGRAM, args, input);
    }
    // Runs a program to its end and collects its output. The write channel is closed after the
    // input, so a prompt that gets no answer meets end of file instead of waiting. The checks are
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
    Result run(const QString &program, const QStringList &args, const QByteArray &input = {}) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        // QProcess buffers both output streams while it waits, so a child with much output does
        // not block on a full pipe, and both can be read in full afterwards.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Reads a value under HKEY_CURRENT_USER through the library, without the reg program, so an
    // error in reg's own output cannot hide one in the data. An absent value comes back as the
    // text "missing value", which lets callers test for absence with a plain comparison.
    QByteArray stored(const QString &key, const QString &name, DWORD *type) {
        HKEY k = nullptr;
        QByteArray data;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &k), ERROR_SUCCESS);
        if (RegQueryValueEx(k, name, type, &data) != ERROR_SUCCESS)
            data = "missing value";
        RegCloseKey(k);
        return data;
    }
    // GoogleTest builds a new fixture object for each test, so the folder and the hive in it last
    // for one test and are removed with the object.
    QTemporaryDir dir;
};

// One value in the shapes it takes on its way through reg. For the input "42" as REG_DWORD these
// are the little-endian bytes 2a 00 00 00, the query text "0x2a" and the export text
// "dword:0000002a".
struct TypeCase {
    const char *type;
    DWORD typeValue;
    QString input;    // /d
    QByteArray bytes; // stored data
    QString shown;    // query's data column
    QString exported; // the value's line in an export, after "name"=
};

TEST_F(Reg, EveryValueTypeRoundTrips) {
    // Strings are stored as UTF-8 with a closing zero byte, and REG_MULTI_SZ with one more zero
    // after the last string. The byte arrays are given explicit lengths because they hold zeros:
    // "eins", 0, "zwei", 0, 0 makes 11 bytes. The empty string still stores 1 byte, while empty
    // REG_BINARY and REG_NONE store none.
    const QList<TypeCase> cases = {
        {"REG_SZ", REG_SZ, "C:\\Pfad \"zitiert\" Äpfel",
         QByteArray("C:\\Pfad \"zitiert\" \xc3\x84pfel\0", 25), "C:\\Pfad \"zitiert\" Äpfel",
         "\"C:\\\\Pfad \\\"zitiert\\\" Äpfel\""},
        {"REG_SZ", REG_SZ, "", QByteArray("\0", 1), "", "\"\""},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, "%HOME%\\bin", QByteArray("%HOME%\\bin\0", 11), "%HOME%\\bin",
         "hex(2):25,48,4f,4d,45,25,5c,62,69,6e,00"},
        {"REG_MULTI_SZ", REG_MULTI_SZ, "eins\\0zwei", QByteArray("eins\0zwei\0\0", 11), "eins\\0zwei",
         "hex(7):65,69,6e,73,00,7a,77,65,69,00,00"},
        {"REG_DWORD", REG_DWORD, "0x12345678", QByteArray("\x78\x56\x34\x12", 4), "0x12345678",
         "dword:12345678"},
        {"REG_DWORD", REG_DWORD, "42", QByteArray("\x2a\0\0\0", 4), "0x2a", "dword:0000002a"},
        {"REG_QWORD", REG_QWORD, "0x1122334455667788", QByteArray("\x88\x77\x66\x55\x44\x33\x22\x11", 8),
         "0x1122334455667788", "hex(b):88,77,66,55,44,33,22,11"},
        {"REG_BINARY", REG_BINARY, "00ff10", QByteArray("\x00\xff\x10", 3), "00FF10", "hex:00,ff,10"},
        {"REG_BINARY", REG_BINARY, "", QByteArray(), "", "hex:"},
        {"REG_NONE", REG_NONE, "0102", QByteArray("\x01\x02", 2), "0102", "hex(0):01,02"},
        {"REG_NONE", REG_NONE, "", QByteArray(), "", "hex(0):"},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const TypeCase &c = cases[i];
        // The index in the name ties a value to its table row, both here and in the export and
        // import checks further down.
        const QString name = QString("v%1").arg(i);
        SCOPED_TRACE(qPrintable(name + " " + c.type));
        Result r = reg({"add", "HKCU\\Software\\Types", "/v", name, "/t", c.type, "/d", c.input, "/f"});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        DWORD type = 0;
        EXPECT_EQ(stored("Software\\Types", name, &type), c.bytes);
        EXPECT_EQ(type, c.typeValue);

        // The key was added under the short root HKCU and is queried under the long one, so both
        // spellings must lead to the same key.
        r = reg({"query", "HKEY_CURRENT_USER\\Software\\Types", "/v", name});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        // Columns are set apart by four spaces. The comparison is with whole lines, so for empty
        // data the line must still end in the four spaces that follow the type.
        const QString line = QString("    %1    %2    %3").arg(name, c.type, c.shown);
        EXPECT_TRUE(r.out.split('\n').contains(line)) << qPrintable(r.out);

        // What query shows goes back in unchanged.
        r = reg({"add", "HKCU\\Software\\Again", "/v", name, "/t", c.type, "/d", c.shown, "/f"});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        DWORD againType = 0;
        EXPECT_EQ(stored("Software\\Again", name, &againType), c.bytes);
        EXPECT_EQ(againType, type);
    }
    const QString file = dir.path() + "/types.reg";
    Result r = reg({"export", "HKCU\\Software\\Types", file});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The header is at index 0, an empty line at 1 and the key at 2, so value i stands at index 3
    // + i. This also fixes the order: v10 comes after v9, not after v1 as in a plain text sort.
    // value() yields an empty string past the end, so a short file fails the check instead of
    // crashing the test.
    EXPECT_EQ(lines.value(0), "REGEDIT4");
    EXPECT_EQ(lines.value(2), "[HKEY_CURRENT_USER\\Software\\Types]");
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines.value(3 + i), QString("\"v%1\"=%2").arg(i).arg(cases[i].exported));
    f.close();

    // The export goes back in as it was.
    ASSERT_EQ(reg({"delete", "HKCU\\Software\\Types", "/f"}).exitCode, 0);
    r = reg({"import", file});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    for (int i = 0; i < cases.size(); ++i) {
        DWORD type = 0;
        EXPECT_EQ(stored("Software\\Types", QString("v%1").arg(i), &type), cases[i].bytes) << i;
        EXPECT_EQ(type, cases[i].typeValue) << i;
    }
}

// Exports a tree, deletes it, imports the file and exports again; the two files must be identical.
// Since a loss in the first export would show in neither comparison, some values are also read
// back directly afterwards.
TEST_F(Reg, ImportRoundTripsTreesNamesAndLongData) {
    // The empty name is the key's default value. The others hold characters that have a meaning in
    // a registry file: quotes, backslash, equals sign and brackets, besides one letter outside
    // ASCII.
    const QString names[] = {"", "with \"quotes\"", "back\\slash", "Ärger", "a=b", "[x]"};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Im\\Sub Key\\Tief", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    for (const QString &n : names)
        ASSERT_EQ(RegSetString(key, n, "value of " + n), ERROR_SUCCESS);
    // 300 bytes do not fit on one line of an export, so this value goes through the continuation
    // lines, both written and read.
    ASSERT_EQ(RegSetValueEx(key, "long", REG_BINARY, QByteArray(300, '\x7f')), ERROR_SUCCESS);
    // A line break inside string data has to survive the trip. Only one in a key or value name
    // makes an export fail, as ExportRefusesNamesWithLineBreaks checks.
    ASSERT_EQ(RegSetValueEx(key, "lines", REG_SZ, encodeString("one\ntwo")), ERROR_SUCCESS);
    // A type number without a REG_ name must be kept as the number it is, together with its bytes.
    ASSERT_EQ(RegSetValueEx(key, "odd", 0x1234, QByteArray("xy", 2)), ERROR_SUCCESS);
    RegCloseKey(key);
    // A key with neither values nor subkeys appears in the export only as its own bracketed line,
    // so it would vanish on import if that line were left out.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Im\\Leer", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);

    const QString file = dir.path() + "/im.reg", again = dir.path() + "/again.reg";
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Im", file}).exitCode, 0);
    ASSERT_EQ(reg({"delete", "HKCU\\Software\\Im", "/f"}).exitCode, 0);
    Result r = reg({"import", file});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Im", again}).exitCode, 0);
    QFile a(file), b(again);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray text = a.readAll();
    EXPECT_EQ(text, b.readAll());
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Im\\Leer]")) << text.constData();
    DWORD type = 0;
    EXPECT_EQ(stored("Software\\Im\\Sub Key\\Tief", "long", &type), QByteArray(300, '\x7f'));
    EXPECT_EQ(decodeString(stored("Software\\Im\\Sub Key\\Tief", "with \"quotes\"", &type)),
              "value of with \"quotes\"");
    EXPECT_EQ(stored("Software\\Im\\Sub Key\\Tief", "odd", &type), "xy");
    EXPECT_EQ(type, 0x1234u);
}

TEST_F(Reg, ImportAppliesDeletionsAndRejectsBadFilesWhole) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Gone\\Deep", "/v", "x", "/d", "1"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Keep", "/v", "old", "/d", "1"}).exitCode, 0);
    // Writes a file into the test folder and returns its path. The QFile is destroyed on return,
    // which flushes and closes it before reg opens the file.
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    // The file starts with a UTF-8 byte order mark and uses CRLF line ends, both of which must be
    // accepted. A minus before the key name deletes that key with its subkey Deep; a minus as the
    // data deletes one value. dword:0000000a is stored as 0a 00 00 00.
    Result r = reg({"import", write("ok.reg", "\xef\xbb\xbfREGEDIT4\r\n\r\n; a comment\r\n"
                                              "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
                                              "[HKEY_CURRENT_USER\\Software\\Keep]\r\n"
                                              "\"old\"=-\r\n"
                                              "\"new\"=dword:0000000a\r\n")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Gone", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    EXPECT_EQ(stored("Software\\Keep", "new", &type), QByteArray("\x0a\0\0\0", 4));

    // Each text breaks one rule, and the message must name the line, counted from 1 with empty
    // lines included. The byte e4 is refused under the 5.00 header, where the text must be UTF-8,
    // though a REGEDIT4 file may hold it as Windows-1252; 81 is neither valid UTF-8 nor assigned
    // in Windows-1252. The hex(2) data have three bytes, which cannot be whole UTF-16 units.
    const struct {
        const char *text;
        const char *message;
    } bad[] = {
        {"[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=\"1\"\n", "Line 1: the file is not a registry file"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=\"1\"\n\"b\"=dword:12\n", "Line 4:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=hex:1,zz\n", "Line 3: invalid hex"},
        {"REGEDIT4\n[HKEY_NOWHERE\\Software]\n", "Line 2: invalid key name"},
        {"REGEDIT4\n\"a\"=\"1\"\n", "Line 2: a value stands outside a key"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a=\"1\"\n", "Line 3:"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep\\\\B]\n\"a\"=\"1\"\n", "Line 2: the key name"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=\"tab\\there\"\n",
         "Line 3: unknown escape \"\\t\""},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\\n\"=\"1\"\n", "Line 3: unknown escape \"\\n\""},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=\"\x81\"\n",
         "Line 3: the text is not Windows-1252"},
        {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=\"\xe4\"\n",
         "Line 4: the text is not UTF-8"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Keep]\n\"a\"=hex(2):41,00,00\n",
         "Line 3: the data of hex(2) are no UTF-16LE text"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.text);
        r = reg({"import", write("bad.reg", b.text)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(b.message)) << qPrintable(r.err);
        // In several of these files the line for "a" is valid and the error comes later or in
        // another place. Its absence shows that nothing is written until the whole file has been
        // accepted.
        EXPECT_EQ(stored("Software\\Keep", "a", &type), "missing value");
    }
    EXPECT_EQ(reg({"import", dir.path() + "/none.reg"}).exitCode, 1);
}

TEST_F(Reg, RefusesMultiStringsWithAnEmptyString) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\M", "/v", "list", "/t", "REG_MULTI_SZ", "/d", "x\\0y"}).exitCode,
              0);
    // In a REG_MULTI_SZ an empty string is the end mark, so one inside the list would cut off what
    // follows. The three inputs put it in the middle, at the end and at the start. /f rules out
    // the overwrite prompt as the cause of the refusal.
    for (const char *data : {"a\\0\\0b", "a\\0", "\\0b"}) {
        const Result r =
            reg({"add", "HKCU\\Software\\M", "/v", "list", "/t", "REG_MULTI_SZ", "/d", data, "/f"});
        EXPECT_EQ(r.exitCode, 1) << qPrintable(data);
        EXPECT_TRUE(r.err.contains("\"list\" holds an empty string")) << qPrintable(r.err);
    }
    DWORD type = 0;
    EXPECT_EQ(stored("Software\\M", "list", &type), QByteArray("x\0y\0\0", 5));

    QFile f(dir.path() + "/m.reg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\M]\n\"ok\"=hex(7):61,00,00,00\n"
            "\"list\"=hex(7):61,00,00,\\\n  62,00,00\n");
    f.close();
    const Result r = reg({"import", f.fileName()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Line 5: REG_MULTI_SZ value \"list\" holds an empty string"))
        << qPrintable(r.err);
    EXPECT_EQ(stored("Software\\M", "list", &type), QByteArray("x\0y\0\0", 5));
    // "ok" precedes the refused value and is valid by itself, yet it must not have been written.
    EXPECT_EQ(stored("Software\\M", "ok", &type), "missing value");
}

// Encodes text as UTF-16LE behind its byte order mark, low byte first: U+2713 becomes 13 27. It
// works on single code units, so a character beyond U+FFFF comes out as its two surrogates, and a
// lone surrogate passes unchanged, which the refusal cases below rely on.
QByteArray utf16le(const QString &text) {
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text)
        bytes += char(c.unicode() & 0xff), bytes += char(c.unicode() >> 8);
    return bytes;
}

TEST_F(Reg, ImportsTheEncodingsRegeditWrites) {
    // As regedit exports: version 5.00 in UTF-16LE, with hex(2) and hex(7) data in UTF-16LE.
    QFile f(dir.path() + "/wide.reg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(utf16le("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n"
                    "\"\u00c4pfel \u2713\"=\"gr\u00fcn \U0001F34F\"\r\n"
                    "\"exp\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
                    "\"multi\"=hex(7):61,00,00,00,e4,00,00,00,00,00\r\n"));
    f.close();
    Result r = reg({"import", f.fileName()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    DWORD type = 0;
    EXPECT_EQ(stored("Software\\Enc", "\u00c4pfel \u2713", &type), encodeString("gr\u00fcn \U0001F34F"));
    // The UTF-16LE data are converted to the stored UTF-8 form. The 14 bytes of "exp" shrink to 7,
    // and in "multi" the unit e4 00 grows into the two bytes c3 a4.
    EXPECT_EQ(stored("Software\\Enc", "exp", &type), QByteArray("%HOME%\0", 7));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(stored("Software\\Enc", "multi", &type), QByteArray("a\0\xc3\xa4\0\0", 6));

    // REGEDIT4 as Windows writes it: Windows-1252.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"latin\"=\"\xe4rger \x80\"\r\n");
    f.close();
    r = reg({"import", f.fileName()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // The byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
    // comparison tells the two decodings apart.
    EXPECT_EQ(stored("Software\\Enc", "latin", &type), encodeString("\u00e4rger \u20ac"));

    // What does not decode is refused with its line.
    const struct {
        // In the first case the file's own text holds a lone surrogate. In the second the file
        // decodes well, but the data bytes 00,d8 form the unit D800 without its partner, so the
        // error concerns the data and carries another message.
        QString text;
        const char *message;
    } bad[] = {
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"x\"=\"" +
             QString(QChar(0xD800)) + "\"\r\n",
         "Line 3: the text is not UTF-16LE"},
        {"Windows Registry Editor Version "
         "5.00\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n\"x\"=hex(7):61,00,00,d8,00,00\r\n",
         "Line 3: the data of hex(7) are no UTF-16LE text"},
    };
    for (const auto &b : bad) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(utf16le(b.text));
        f.close();
        r = reg({"import", f.fileName()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(b.message)) << qPrintable(r.err);
        EXPECT_EQ(stored("Software\\Enc", "x", &type), "missing value");
    }
}

TEST_F(Reg, ExportRefusesNamesWithLineBreaks) {
    const QString file = dir.path() + "/br.reg";
    // The first round puts the line break into the name of the exported key, the second into a
    // value name of its parent. By then the parent also has the broken subkey from the first
    // round, and the expected message shows that a key's values are examined before its subkeys.
    for (const QString key : {"Software\\Br\\line\nbreak", "Software\\Br"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        ASSERT_EQ(RegSetString(k, key.endsWith("Br") ? "value\r\nname" : "v", "x"), ERROR_SUCCESS);
        RegCloseKey(k);
        const Result r = reg({"export", "HKCU\\" + key, file});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("holds a line break: a registry file cannot hold it"))
            << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(key.endsWith("Br") ? "\"HKEY_CURRENT_USER\\Software\\Br\\value\r\nname\""
                                                      : "\"HKEY_CURRENT_USER\\Software\\Br\\line\nbreak\""))
            << qPrintable(r.err);
        // A refused export must leave no file behind, not even a partial one.
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(Reg, ReportsAFileSizeLimitAndAnEmptyHive) {
    // An empty hive file is made into a new hive, and reg says so.
    QFile empty(RegHiveFile(HKEY_CURRENT_USER));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    Result r = reg({"add", "HKCU\\Software\\Big", "/v", "small", "/d", "1"});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("\"" + RegHiveFile(HKEY_CURRENT_USER) + "\" was empty")) << qPrintable(r.err);
    // The first command has filled the hive, so the notice must not be repeated.
    EXPECT_FALSE(reg({"add", "HKCU\\Software\\Big", "/v", "again", "/d", "1"}).err.contains("empty"));

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Big", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "large", REG_BINARY, QByteArray(300000, 'x')), ERROR_SUCCESS);
    RegCloseKey(key);
    // Past the limit (ulimit -f) a write fails: reg says so instead of dying by the signal.
    const QString file = dir.path() + "/big.reg";
    // With sh -c the first argument after the script becomes $0 and the rest "$@", so the program
    // and its arguments arrive unsplit. exec replaces the shell, which makes the exit code reg's
    // own. In the 512-byte blocks POSIX defines for ulimit -f, 100 blocks are 51200 bytes.
    const QString limited = QStringLiteral("ulimit -f 100; exec \"$0\" \"$@\"");
    for (const QStringList &args : {QStringList{"export", "HKCU\\Software\\Big", file},
                                    QStringList{"add", "HKCU\\Software\\Big", "/v", "more", "/t",
                                                "REG_BINARY", "/d", QString(120000, 'a'), "/f"}}) {
        r = run("/bin/sh", QStringList{"-c", limited, REG_PROGRAM} + args);
        EXPECT_EQ(r.exitCode, 1) << qPrintable(args.first());
        EXPECT_TRUE(r.err.contains("File too large")) << qPrintable(r.err);
    }
    // Both failures must leave things as they were: no partial export, the old value whole and the
    // new one absent.
    EXPECT_FALSE(QFile::exists(file));
    DWORD type = 0;
    EXPECT_EQ(stored("Software\\Big", "large", &type), QByteArray(300000, 'x'));
    EXPECT_EQ(stored("Software\\Big", "more", &type), "missing value");
}

// reg run by a user who cannot write the registry folder: the folder made read-only, and as
// root without the capabilities that override file modes. (Root keeps its user id, so the
// build folder stays reachable however the checkout's parents are protected.)
TEST_F(Reg, ReadsAHiveInAFolderItCannotWrite) {
    const bool root = ::geteuid() == 0;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Mode 0555 still lets files in the folder be found and opened but none be created or removed.
    // The chmod runs in the test process, which keeps its capabilities.
    auto readOnly = [&](bool on) { ASSERT_EQ(::chmod(folder.constData(), on ? 0555 : 0700), 0); };
    // When root executes a program, the new process gets its capabilities from the inheritable and
    // the bounding set, so the two overrides are dropped from both. Otherwise root would write
    // into the folder despite its mode.
    auto regAs = [&](const QStringList &args) {
        const QString modes = QStringLiteral("-dac_override,-dac_read_search");
        return root ? run("setpriv", QStringList{"--inh-caps=" + modes, "--bounding-set=" + modes, REG_PROGRAM} + args)
                    : reg(args);
    };
    ASSERT_EQ(reg({"add", "HKCU\\Software\\RO", "/v", "kept", "/d", "yes"}).exitCode, 0);
    readOnly(true);
    // Closed cleanly, the hive has no -wal and -shm files, which SQLite cannot make here.
    Result r = regAs({"query", "HKCU\\Software\\RO"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("-wal\" and \"") && r.err.contains("Make the folder writable"))
        << qPrintable(r.err);

    // With them (this process holds the hive open) it reads, and a write says why it fails.
    readOnly(false);
    HKEY key = nullptr;
    // Opened while the folder is writable, so that SQLite can create its two side files. The
    // handle stays open until the end of the test, because closing the last connection would
    // remove them again.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\RO", 0, KEY_READ, &key), ERROR_SUCCESS);
    readOnly(true);
    r = regAs({"query", "HKCU\\Software\\RO"});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("    kept    REG_SZ    yes\n")) << qPrintable(r.out);
    r = regAs({"add", "HKCU\\Software\\RO", "/v", "new", "/d", "1", "/f"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("can only be read: its folder cannot be written")) << qPrintable(r.err);
    QTemporaryDir out; // where that user may write
    ASSERT_TRUE(out.isValid());
    r = regAs({"export", "HKCU\\Software\\RO", out.filePath("ro.reg")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QFile exported(out.filePath("ro.reg"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_TRUE(exported.readAll().contains("\"kept\"=\"yes\""));
    RegCloseKey(key);
    // Without write permission on the folder, an ordinary user could not delete the files in it,
    // and the temporary folder would be left behind.
    readOnly(false);
}

TEST_F(Reg, QueriesKeysDefaultValuesAndSubkeys) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Quillmere", "/ve", "/d", "standard"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Quillmere", "/v", "AppPath", "/d", "/opt/q"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Quillmere\\Sub"}).exitCode, 0);
    Result r = reg({"query", "hkcu\\software\\quillmere"});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // Key names are matched without regard to case. The heading repeats the path as typed, with
    // only the root spelled out, while the subkey shows its stored spelling "Sub". Subkeys are
    // listed by name without their values.
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\software\\quillmere\n"
                     "    (Default)    REG_SZ    standard\n"
                     "    AppPath    REG_SZ    /opt/q\n"
                     "\nHKEY_CURRENT_USER\\software\\quillmere\\Sub\n");
    r = reg({"query", "HKCU\\Software\\Quillmere", "/ve"});
    EXPECT_TRUE(r.out.contains("    (Default)    REG_SZ    standard\n")) << qPrintable(r.out);

    r = reg({"query", "HKCU\\Software\\Nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");
    r = reg({"query", "HKCU\\Software\\Quillmere", "/v", "Nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(reg({"query", "HKXX\\Software"}).exitCode, 1);
    // As bash passes an unquoted HKCU\Software\Quillmere: the message names it and says why.
    r = reg({"query", "HKCUSoftwareQuillmere"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("\"HKCUSoftwareQuillmere\"")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("In a shell, quote the key")) << qPrintable(r.err);
    r = reg({"add", "HKCU\\Software\\Quillmere", "/v", "n", "/t", "REG_DWORD", "/d", "zwölf"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Invalid data")) << qPrintable(r.err);
}

TEST_F(Reg, DeletesValuesAndKeysAfterConfirmation) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Del\\Sub", "/v", "a", "/d", "1"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Del\\Sub", "/v", "b", "/d", "2"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Del\\Sub", "/v", "c", "/d", "3"}).exitCode, 0);

    // Declining is not an error: the exit code is 0 and the value stays.
    Result r = reg({"delete", "HKCU\\Software\\Del\\Sub", "/v", "a"}, "no\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Delete the registry value a (Yes/No)?")) << qPrintable(r.out);
    DWORD type = 0;
    EXPECT_EQ(decodeString(stored("Software\\Del\\Sub", "a", &type)), "1");
    // The value was stored as "a" and is deleted as "A", so value names ignore case as well.
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Del\\Sub", "/v", "A"}, "yes\n").exitCode, 0);
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Del\\Sub", "/v", "b", "/f"}).exitCode, 0);
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Del\\Sub", "/v", "b", "/f"}).exitCode, 1);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Del\\Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    QString name;
    // With "c" at index 0 and nothing at index 1, "a" and "b" are known to be gone and "c"
    // untouched.
    EXPECT_EQ(RegEnumValue(sub, 0, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "c");
    EXPECT_EQ(RegEnumValue(sub, 1, &name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(sub);

    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Del"}, "n\n").exitCode, 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Del\\Sub", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Del", "/f"}).exitCode, 0);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Del", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // A root itself cannot be deleted, even with /f.
    EXPECT_EQ(reg({"delete", "HKCU", "/f"}).exitCode, 1);
}

TEST_F(Reg, ExportsTheWholeTree) {
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Ex", "/ve", "/d", "top"}).exitCode, 0);
    // B is created before A, while the expected export lists A first: subkeys come out in name
    // order, not in order of creation.
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Ex\\B", "/v", "n", "/t", "REG_DWORD", "/d", "5"}).exitCode, 0);
    ASSERT_EQ(reg({"add", "HKCU\\Software\\Ex\\A", "/v", "long", "/t", "REG_BINARY", "/d", QString(64, 'a')})
                  .exitCode,
              0);
    const QString file = dir.path() + "/ex.reg";
    ASSERT_EQ(reg({"export", "HKCU\\Software\\Ex", file}).exitCode, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The 64 digits make 32 bytes. The first line takes 22 of them, which with the name and the
    // closing backslash gives 78 characters; the other 10 follow on a line indented by two spaces.
    // An empty line precedes each key and one ends the file.
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              "REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software\\Ex]\n"
              "@=\"top\"\n"
              "\n[HKEY_CURRENT_USER\\Software\\Ex\\A]\n"
              "\"long\"=hex:aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,\\\n"
              "  aa,aa,aa,aa,aa,aa,aa,aa,aa,aa\n"
              "\n[HKEY_CURRENT_USER\\Software\\Ex\\B]\n"
              "\"n\"=dword:00000005\n"
              "\n");
    f.close();
    // An existing file is kept unless the user agrees (or /y).
    EXPECT_EQ(reg({"export", "HKCU\\Software\\Ex\\B", file}, "n\n").exitCode, 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Ex\\A"));
    f.close();
    EXPECT_EQ(reg({"export", "HKCU\\Software\\Ex\\B", file, "/y"}).exitCode, 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file now holds only the branch B, so /y replaces the old content rather than adding to
    // it.
    EXPECT_FALSE(f.readAll().contains("Ex\\A"));
}

// --help is an answer (stdout, status 0); a wrong command line gets the usage on stderr and 2.
TEST_F(Reg, HelpAndWrongCommandLines) {
    for (const char *asked : {"--help", "/?"}) {
        const Result r = reg({asked});
        EXPECT_EQ(r.exitCode, 0) << asked;
        EXPECT_TRUE(r.out.startsWith("usage:\n")) << qPrintable(r.out);
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    }
    // No command at all, a command without its key, and an unknown command.
    for (const QStringList &wrong : {QStringList{}, QStringList{"query"}, QStringList{"frob", "HKCU\\x"}}) {
        const Result r = reg(wrong);
        EXPECT_EQ(r.exitCode, 2) << qPrintable(wrong.join(' '));
        EXPECT_TRUE(r.err.startsWith("usage:\n")) << qPrintable(r.err);
    }
}

} // namespace

int main(int argc, char **argv) {
    // The application object has to exist while the tests run, but its event loop is not started,
    // since run() uses the blocking waits of QProcess.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
