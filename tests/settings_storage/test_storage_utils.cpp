/*
 * Calls the storage helpers directly, without a store: hex and Base64 text, error messages, path
 * splitting and the search for an owned component. The cases sit on the limits, such as the length
 * at which a hex line breaks or an input that is not valid.
 */
#include "BinaryText.h"
#include "FormComponent.h"
#include "StorageError.h"
#include "StorageNames.h"

#include <gtest/gtest.h>

TEST(StorageUtils, BinaryToHexBreaksLinesAfter26Pairs) {
    const uint8_t three[] = {0x00, 0xFF, 0x10};
    EXPECT_EQ(BinaryToHex(three, 3), "00,FF,10");
    EXPECT_EQ(BinaryToHex(three, 0), "");

    const QByteArray b27(27, '\x01');
    const QString one = BinaryToHex(b27);
    // 27 pairs and 26 commas make 54 + 26 = 80 characters. A single pair left over after the 26th
    // stays on the line; the break needs at least two.
    EXPECT_EQ(one.size(), 80);
    EXPECT_FALSE(one.contains(u'\n'));

    const QString two = BinaryToHex(QByteArray(28, '\x01'));
    const QStringList lines = two.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].count(u','), 26); // 26 pairs, each followed by a comma
    EXPECT_EQ(lines[1], "01,01");
}

TEST(StorageUtils, Base64WithoutPadding) {
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"", ""},        {"f", "Zg"},        {"fo", "Zm8"},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {QByteArray("\xff\x00\x80", 3), "/wCA"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text);
        EXPECT_EQ(DecodeBase64(c.text), c.bytes);
    }
    EXPECT_EQ(DecodeBase64("Zm8="), QByteArray()); // padding is outside the alphabet
    EXPECT_EQ(DecodeBase64("Zm 8"), QByteArray());
    // One character carries 6 bits, too few for a byte. Wrong input gives an empty result, just
    // like empty text, so a caller cannot tell the two apart.
    EXPECT_EQ(DecodeBase64("Zm9vY"), QByteArray()); // lone final character
}

TEST(StorageUtils, StorageErrorPrefixByLow7Bits) {
    // 133 is 128 + 5, so the top bit is ignored and it gets the prefix of 5.
    struct Case {
        uint8_t kind;
        const char *message;
    } cases[] = {
        {0, "TqvStorage get key value error: x"},
        {5, "TqvRegData error: x"},
        {133, "TqvRegData error: x"},
        {9, "Storage library error: x"},
        {2, "TqvStorage set key value error: x"},
    };
    for (const Case &c : cases) {
        try {
            RaiseStorageError(c.kind, "x");
            FAIL();
        } catch (const TqvException &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(StorageUtils, NextPathPart) {
    const QString path = "A\\bc/d";
    // Positions count from 1. Each call leaves pos on the separator, or at 7, one past the end of
    // the six characters, and the caller steps over the separator itself.
    int pos = 1;
    EXPECT_EQ(NextPathPart(path, pos), "A");
    EXPECT_EQ(pos, 2);
    ++pos;
    EXPECT_EQ(NextPathPart(path, pos), "bc");
    EXPECT_EQ(pos, 5);
    ++pos;
    EXPECT_EQ(NextPathPart(path, pos), "d");
    EXPECT_EQ(pos, 7);
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator('\\'));
    EXPECT_FALSE(IsPathSeparator('.'));
}

TEST(StorageUtils, FindComponentOfClassTakesTheLastOwned) {
    QObject owner;
    // Declared after their owner, so they are destroyed first and leave its child list before it
    // would delete them.
    QObject first(&owner), last(&owner);
    QObject *seen = nullptr;
    QObject *found =
        FindComponentOfClass(QObject::staticMetaObject, &owner, [&](void *, QObject *c) { seen = c; });
    EXPECT_EQ(found, &last);
    EXPECT_EQ(seen, &last);
}
