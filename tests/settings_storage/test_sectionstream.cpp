/*
 * Checks the section images of TqvStorage through in-memory buffers: their exact bytes, the
 * treatment of empty and missing sections, copying to another path, and a load that fails. Each
 * image is made by imageOf and read by loadInto, which opens a new buffer at position zero. Paths
 * with a leading backslash start at the top of the store whatever the root section is.
 */
#include "qvStorage.h"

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
    // Read as nested blocks: section A with key X = 5 comes complete before key S of the outer
    // level.
    EXPECT_EQ(imageOf(s, "").toHex(' '), "01 00 00 00 01 00 00 00 01 41 00 00 00 00 01 00 00 00 01 58 03 00 "
                                         "05 00 00 00 01 53 01 00 02 00 00 00 68 69");
}

TEST(SectionImage, EmptyRootAndMissingSection) {
    TqvStorage s;
    EXPECT_EQ(imageOf(s, ""), QByteArray(8, '\0'));
    EXPECT_EQ(imageOf(s, "Nowhere"), QByteArray());
    s.WriteInteger("K\\a", 1);
    // Eight zero bytes mean no sections and no keys, so loading them empties K without removing
    // it.
    loadInto(s, "K", QByteArray(8, '\0'));
    EXPECT_TRUE(s.SectionExists("K"));
    EXPECT_FALSE(s.KeyExists("K\\a"));

    TqvStorage t;
    t.FindKey("E\\z", true); // a key of type 0
    EXPECT_EQ(imageOf(t, "E").size(), 8 + 1 + 1 + 2);
}

TEST(SectionImage, LoadsIntoAnotherPathWithNewIds) {
    TqvStorage s;
    s.WriteInteger("Src\\Sub\\n", 7);
    s.WriteFloat("Src\\f", 1.5);
    s.WriteString("Src\\t", "text");
    s.WriteInt64("Src\\Sub\\big", 1LL << 40);
    s.WritePoint("Src\\p", QPoint(-1, 2));
    s.SetRootSection("Src");
    // Taken while Src is the root section, so the load and the later reads also show that absolute
    // paths ignore that setting.
    const QByteArray image = imageOf(s, "\\Src");
    loadInto(s, "\\Dst\\Copy", image);
    EXPECT_EQ(s.RootSection(), "Src");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\Sub\\n", ""), "7");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\f", ""), "1.5");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\t", ""), "text");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\Sub\\big", ""), "1099511627776");
    EXPECT_EQ(s.ReadString("\\Dst\\Copy\\p", ""), "(-1,2)");
    EXPECT_EQ(imageOf(s, "\\Dst\\Copy"), image);
    EXPECT_NE(s.SectionAt(s.FindSection("\\Dst\\Copy\\Sub", false, TqvStorage::foRoot))->Id,
              s.SectionAt(s.FindSection("\\Src\\Sub", false, TqvStorage::foRoot))->Id);
}

TEST(SectionImage, TruncatedImageRaisesAndRestoresRootSection) {
    TqvStorage s;
    s.WriteString("A\\S", "hello");
    QByteArray image = imageOf(s, "A");
    // The text count still says 5, but only "he" is left of "hello".
    image.chop(3);
    s.SetRootSection("A");
    EXPECT_THROW(loadInto(s, "\\B", image), TqvException);
    // The root section has to survive a load that ends in an exception.
    EXPECT_EQ(s.RootSection(), "A");
    // A path that can name no section leaves the store alone.
    loadInto(s, "X//Y", QByteArray(8, '\0'));
    EXPECT_EQ(s.ReadString("\\A\\S", ""), "hello");
}
