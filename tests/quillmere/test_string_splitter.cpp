#include "StringSplitter.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

struct SplitCase {
    QString base;
    bool allowEmpty;
    QStringList pieces;
    QString separator = "\\";
};

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, SplitsAtSeparator) {
    const SplitCase &c = GetParam();
    TBrkApart b;
    b.BreakString = c.separator;
    b.AllowEmptyString = c.allowEmpty;
    b.BaseString = c.base;
    b.Split();
    EXPECT_EQ(b.Pieces, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTable,
    ::testing::Values(SplitCase{"a\\b", false, {"a", "b"}}, SplitCase{"a\\b", true, {"a", "b"}},
                      SplitCase{"a\\\\b", false, {"a", "b"}}, SplitCase{"a\\\\b", true, {"a", "", "b"}},
                      SplitCase{"\\a\\", false, {"a"}}, SplitCase{"\\a\\", true, {"", "a", ""}},
                      SplitCase{"", false, {}}, SplitCase{"", true, {""}},
                      // a separator of several characters is skipped whole, case folded
                      SplitCase{"ab<>c<>d", false, {"ab", "c", "d"}, "<>"},
                      SplitCase{"<><>a<>", true, {"", "", "a", ""}, "<>"},
                      SplitCase{"1AND2and3", false, {"1", "2", "3"}, "and"}));

TEST(BrkApart, DefaultsAfterConstruction) {
    TBrkApart b;
    EXPECT_FALSE(b.AllowEmptyString);
    EXPECT_FALSE(b.CaseSensitive);
    EXPECT_TRUE(b.BreakString.isEmpty());
    EXPECT_TRUE(b.BaseString.isEmpty());
    EXPECT_TRUE(b.Pieces.isEmpty());
}

TEST(BrkApart, EmptySeparatorIsNeverFound) {
    TBrkApart b;
    b.BaseString = "a\\b";
    b.Split();
    EXPECT_EQ(b.Pieces, QStringList{"a\\b"});
    b.BaseString.clear();
    b.Split();
    EXPECT_TRUE(b.Pieces.isEmpty());
    b.AllowEmptyString = true;
    b.Split();
    EXPECT_EQ(b.Pieces, QStringList{""});
}

TEST(BrkApart, CaseFoldingIsAsciiOnly) {
    TBrkApart b;
    b.BreakString = "x";
    b.BaseString = "aXb";
    b.Split();
    EXPECT_EQ(b.Pieces, (QStringList{"a", "b"}));
    // Join writes the separator as BreakString spells it, so the X that matched regardless of case
    // comes back as x.
    b.Join();
    EXPECT_EQ(b.BaseString, "axb");

    b.BreakString = QString::fromUtf8("é");
    b.BaseString = QString::fromUtf8("aÉb");
    b.Split();
    EXPECT_EQ(b.Pieces, QStringList{QString::fromUtf8("aÉb")});

    b.CaseSensitive = true;
    b.BreakString = "x";
    b.BaseString = "aXbxc";
    b.Split();
    EXPECT_EQ(b.Pieces, (QStringList{"aXb", "c"}));
}

TEST(BrkApart, JoinRules) {
    TBrkApart b;
    b.BreakString = "\\";
    // An empty first piece still produces a leading separator although empty pieces are not
    // allowed; the empty middle piece below is skipped.
    b.Pieces = {"", "a"};
    b.Join();
    EXPECT_EQ(b.BaseString, "\\a");
    b.Pieces = {"a", "", "b"};
    b.Join();
    EXPECT_EQ(b.BaseString, "a\\b");
    b.AllowEmptyString = true;
    b.Join();
    EXPECT_EQ(b.BaseString, "a\\\\b");
    b.Pieces.clear();
    b.Join();
    EXPECT_EQ(b.BaseString, "");
}

TEST(BrkApart, SplitThenJoinRoundTrips) {
    TBrkApart b;
    b.BreakString = "\\";
    // The round trip needs the empty pieces: without them leading, trailing and doubled separators
    // would be lost.
    b.AllowEmptyString = true;
    b.CaseSensitive = true;
    for (const QString s : {"", "\\", "a\\\\b\\", "\\\\x\\y\\\\"}) {
        b.BaseString = s;
        b.Split();
        b.Join();
        EXPECT_EQ(b.BaseString, s);
    }
}

} // namespace
