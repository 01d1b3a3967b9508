#include "SettingsStore.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {
QByteArray imageOf(TqvStorage &s, const QString &path) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    s.SaveSectionToStream(path, b);
    return b.data();
}
void loadInto(TqvStorage &s, const QString &path, const QByteArray &image) {
    QBuffer b;
    b.setData(image);
    b.open(QIODevice::ReadOnly);
    s.LoadSectionFromStream(path, b);
}
} // namespace

TEST(SectionImage, ByteLayout) {
    TqvStorage s;
    s.WriteInteger("A\\X", 5);
    s.WriteString("S", "hi");
    // The counts 1 and 1 come first, then section A (01 41) with its counts 0 and 1 and key X (01
    // 58) of type 3 holding 5. Key S follows with type 1, a text count of 2 and the bytes 68 69.
    // Sections precede keys, and numbers have their low byte first.
    EXPECT_EQ(imageOf(s, "").toHex(' '), "01 00 00 00 01 00 00 00 01 41 00 00 00 00 01 00 00 00 01 58 03 00 "
                                         "05 00 00 00 01 53 01 00 02 00 00 00 68 69");
}

TEST(SectionImage, EmptyRootAndMissingSection) {
    TqvStorage s;
    // An empty root still has its two zero counts, while a section that does not exist writes no
    // bytes at all.
    EXPECT_EQ(imageOf(s, ""), QByteArray(8, '\0'));
    EXPECT_EQ(imageOf(s, "Nowhere"), QByteArray());
    s.WriteInteger("K\\a", 1);
    // The empty image replaces what K held: the section stays and its key goes.
    loadInto(s, "K", QByteArray(8, '\0'));
    EXPECT_TRUE(s.SectionExists("K"));
    EXPECT_FALSE(s.KeyExists("K\\a"));

    TqvStorage t;
    t.FindKey("E\\z", true); // a key of type 0
    // Two counts, name length, name and type; a key of type 0 has no payload.
    EXPECT_EQ(imageOf(t, "E").size(), 8 + 1 + 1 + 2);
}

TEST(SectionImage, LoadsIntoAnotherPathWithNewIds) {
    TqvStorage s;
    s.WriteInteger("Src\\Sub\\n", 7);
    s.WriteFloat("Src\\f", 1.5);
    s.WriteString("Src\\t", "text");
    s.WriteInt64("Src\\Sub\\big", 1LL << 40);
    s.WritePoint("Src\\p", QPoint(-1, 2));
    // The root section is moved so that the leading backslash matters: those paths start at the
    // top of the store, not at Src. Loading must also leave this setting as it was.
    s.SetRootSection("Src");
    const QByteArray image = imageOf(s, "\\Src");
    loadInto(s, "\\Dst\\Copy", image);
    EXPECT_EQ(s.RootSection(), "Src");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\Sub\\n", ""), "7");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\f", ""), "1.5");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\t", ""), "text");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\Sub\\big", ""), "1099511627776");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\p", ""), "(-1,2)");
    // The image carries neither ids nor its own path, so the copy gives the same bytes although
    // its sections have new ids.
    EXPECT_EQ(imageOf(s, "\\Dst\\Copy"), image);
    EXPECT_NE(s.SectionAt(s.FindSection("\\Dst\\Copy\\Sub", false, TqvStorage::foRoot))->Id,
              s.SectionAt(s.FindSection("\\Src\\Sub", false, TqvStorage::foRoot))->Id);
}

TEST(SectionImage, DamagedImageChangesNothing) {
    TqvStorage s;
    s.WriteString("A\\S", "hello");
    s.WriteInteger("A\\Sub\\n", 3);
    s.WriteString("B\\kept", "yes");
    const QByteArray good = imageOf(s, "A");
    QByteArray negative = QByteArray(8, '\0');
    negative[4] = '\xff';
    negative[5] = '\xff';
    negative[6] = '\xff';
    negative[7] = '\xff';
    QByteArray longText = good;
    longText[good.indexOf("\x05\0\0\0hello")] = '\x50'; // text count beyond the data
    QList<QByteArray> damaged = {
        negative,                                                         // negative key count
        longText, QByteArray("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17), // a section with an empty name
        QByteArray("\0\0\0\0\x01\0\0\0\x01k\x03\0\x01", 13),              // integer payload cut short
    };
    for (qsizetype n = 1; n < good.size(); ++n) // cut short at every length
        damaged << good.left(n);
    s.SetRootSection("A");
    for (const QByteArray &image : damaged) {
        SCOPED_TRACE(image.toHex(' ').constData());
        EXPECT_THROW(loadInto(s, "\\B", image), TqvException);
        EXPECT_THROW(loadInto(s, "\\New", image), TqvException);
        EXPECT_EQ(s.RootSection(), "A");
        EXPECT_EQ(s.ReadString("\\B\\kept", ""), "yes");
        EXPECT_FALSE(s.SectionExists("\\New"));
        EXPECT_EQ(imageOf(s, "\\A"), good);
    }
    // A path that can name no section leaves the store alone.
    loadInto(s, "X//Y", QByteArray(8, '\0'));
    EXPECT_FALSE(s.SectionExists("\\X"));
    EXPECT_EQ(s.ReadString("\\A\\S", ""), "hello");
    // The stream is left just behind the image it held.
    QBuffer b;
    b.setData(good + "tail");
    b.open(QIODevice::ReadOnly);
    s.LoadSectionFromStream("\\C", b);
    EXPECT_EQ(b.readAll(), "tail");
    EXPECT_EQ(imageOf(s, "\\C"), good);
}

TEST(SectionImage, OverlongNameWritesNothing) {
    TqvStorage s;
    s.WriteInteger("A\\a", 1);
    // A name's length is stored in one byte, so 255 is the longest that fits. The valid key a must
    // not reach the stream either, which is why the buffer is expected to be empty.
    s.WriteInteger("A\\" + QString(256, 'k'), 2);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    EXPECT_THROW(s.SaveSectionToStream("A", b), TqvException);
    EXPECT_EQ(b.data(), QByteArray());
    s.WriteInteger(QString(256, 's') + "\\x", 3);
    EXPECT_THROW(s.SaveSectionToStream("", b), TqvException);
    EXPECT_EQ(b.data(), QByteArray());
}

TEST(SectionImage, NamesWithSeparatorsStayOneName) {
    // Sections "sl/ash" (holding k) and "z", key "with\back".
    const QByteArray image("\x02\0\0\0\x01\0\0\0"
                           "\x06sl/ash\0\0\0\0\x01\0\0\0\x01k\x03\0\x07\0\0\0"
                           "\x01z\0\0\0\0\0\0\0\0"
                           "\x09with\\back\x01\0\x01\0\0\0v",
                           8 + 7 + 8 + 1 + 1 + 2 + 4 + 2 + 8 + 10 + 2 + 4 + 1);
    TqvStorage s;
    loadInto(s, "Top", image);
    QStringList paths;
    for (int i = 0; i < s.SectionCount(); ++i)
        paths << s.SectionPath(i);
    EXPECT_EQ(paths, QStringList({"Top", "Top\\sl/ash", "Top\\z"}));
    s.SetRootSection("Top");
    ASSERT_GE(s.FindKeyByName("with\\back", false), 0);
    EXPECT_EQ(s.KeyWrapper().AsString(), "v");
    EXPECT_EQ(imageOf(s, "\\Top"), image);

    // From inside "sl/ash", loading and clearing elsewhere return to it and create nothing.
    const int slash = s.FindSectionByName("sl/ash", false);
    ASSERT_TRUE(s.OpenSectionAt(slash));
    loadInto(s, "\\Copy", image);
    s.ClearSectionAt("\\Copy\\z");
    EXPECT_EQ(s.RootSection(), "Top\\sl/ash");
    EXPECT_EQ(s.SectionPath(s.CurrentSectionIndex()), "Top\\sl/ash");
    EXPECT_EQ(s.ReadString("k", ""), "7");
    EXPECT_FALSE(s.SectionExists("\\Top\\sl"));
    EXPECT_EQ(s.SectionCount(), 6);
}

TEST(SectionImage, NoImageDeeperThanTheReaderTakes) {
    TqvStorage s;
    const QString levels = QStringList(512, "d").join('\\');
    s.WriteInteger("Top\\" + levels + "\\k", 1);
    const QByteArray image = imageOf(s, "Top"); // 512 levels below Top
    loadInto(s, "\\Copy", image);
    EXPECT_EQ(s.ReadString("\\Copy\\" + levels + "\\k", ""), "1");
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    try {
        s.SaveSectionToStream("", b); // 513 levels below the root
        FAIL();
    } catch (const TqvException &e) {
        EXPECT_TRUE(e.Message().contains("\"Copy\\" + levels + "\" lies more than 512 levels deep"))
            << e.what();
    }
    EXPECT_EQ(b.data(), QByteArray());
}
