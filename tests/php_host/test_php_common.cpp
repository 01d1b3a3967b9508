// Request variables, constants and headers collections.

#include "PHPCommon.h"

#include <gtest/gtest.h>

namespace {

TEST(PhpCommon, QueryStringJoinsPairsUnescaped) {
    TPHPVariables vars(nullptr);
    QString q;
    vars.BuildQueryString(q);
    EXPECT_EQ(q, "");
    // A repeated name, a value holding & and =, an empty value and an empty name: no pair is
    // merged, escaped or dropped.
    const char *pairs[][2] = {{"a", "1"}, {"b", "x&y=z"}, {"a", ""}, {"", "v"}};
    for (const auto &p : pairs) {
        auto *v = vars.Add();
        v->Name = p[0];
        v->Value = p[1];
    }
    // The string is appended to, so the prefix has to survive, and & stands between pairs but not
    // before the first.
    q = "pre:";
    vars.BuildQueryString(q);
    EXPECT_EQ(q, "pre:a=1&b=x&y=z&a=&=v");
}

TEST(PhpCommon, TypedSettersAndCopies) {
    TPHPVariables vars(nullptr);
    auto *v = vars.Add();
    v->SetAsBoolean(true);
    EXPECT_EQ(v->Value, "True");
    v->SetAsBoolean(false);
    EXPECT_EQ(v->Value, "False");
    for (const auto &[n, text] : std::initializer_list<std::pair<int32_t, const char *>>{
             {-42, "-42"}, {0, "0"}, {7, "7"}, {INT32_MIN, "-2147483648"}}) {
        v->SetAsInteger(n);
        EXPECT_EQ(v->Value, text);
    }
    EXPECT_EQ(v->DisplayName(), "TPHPVariable");
    v->Name = "x";
    EXPECT_EQ(v->DisplayName(), "x");

    TPHPVariables copy(nullptr);
    copy.Add()->Name = "old";
    // Assignment replaces the old item and copies the new one deeply: the change to the copy below
    // must not reach vars.
    copy = vars;
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetItem(0)->Name, "x");
    EXPECT_EQ(copy.GetItem(0)->Value, "-2147483648");
    copy.GetItem(0)->Value = "changed";
    EXPECT_EQ(vars.GetItem(0)->Value, "-2147483648");
}

} // namespace
