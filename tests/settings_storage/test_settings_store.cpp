/*
 * Drives a TqvStorage held in memory, with no back end attached, and checks how paths resolve, how
 * keys are ordered and found, which events fire and how the key array's capacity moves. The tests
 * mainly write keys by path, then read them back both by path and by index, so lookup and sort
 * order check each other. The current section is state inside the store: OpenSection, CloseSection
 * and SetRootSection move it, and a path without a leading separator starts from it. Insertions
 * and removals shift indexes, so ranges are fetched again after changes.
 */
#include "NotificationRecorder.h"
#include "SettingsStore.h"
#include "StorageNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Bits 0 to 11 are set. A recorder's mask has one bit per sn number, so this subscribes it to
// notifications 0 through 11.
constexpr TqvNotifications all = 0x0FFF;

// Lists names in index order, which is the store's own sort order, so a test can compare positions
// in the list to check the ordering.
QStringList keyNames(TqvStorage &s) {
    QStringList out;
    for (int i = 0; i < s.KeyCount(); ++i)
        out << QString::fromUtf8(s.KeyAt(i).Name);
    return out;
}

} // namespace

TEST(SettingsStore, PathForms) {
    TqvStorage s;
    s.WriteInteger("\\Port", 1);
    // Writing through a path also creates the sections on the way, which is why X can be opened
    // below without a CreateSection.
    s.WriteInteger("X\\A\\Port", 2);
    ASSERT_TRUE(s.OpenSection("X"));
    EXPECT_EQ(s.ReadString("\\Port", ""), "1"); // the root, whatever is current
    // A relative name is not looked up in the root when the current section X lacks it; the
    // default comes back.
    EXPECT_EQ(s.ReadString("Port", "none"), "none");
    EXPECT_EQ(s.ReadString("A\\Port", ""), "2"); // below the current section
    EXPECT_EQ(s.ReadString("A/Port", ""), "2");
    EXPECT_EQ(s.ReadString("\\X\\A\\Port", ""), "2");
    // The leading separator starts at the root, which has no A, even though the current section X
    // does.
    EXPECT_EQ(s.ReadString("\\A\\Port", "none"), "none");
    EXPECT_EQ(s.ReadString("a\\PORT", ""), "2"); // ASCII letters fold
}

TEST(SettingsStore, RelativeSectionCacheFollowsTheCurrentSection) {
    TqvStorage s;
    s.WriteInteger("X\\A\\k", 1);
    s.WriteInteger("Y\\A\\k", 2);
    EXPECT_EQ(s.ReadString("X\\A\\k", ""), "1");
    s.OpenSection("Y");
    // The same text A\k now means Y\A\k. A section remembered from the read of X\A must not answer
    // here, or the result would be 1.
    EXPECT_EQ(s.ReadString("A\\k", ""), "2");
    // Back to the root first, because OpenSection takes a relative name and would otherwise look
    // for X below Y.
    s.CloseSection();
    s.OpenSection("X");
    EXPECT_EQ(s.ReadString("A\\k", ""), "1");
}

TEST(SettingsStore, TrailingSeparatorAndDoubleSeparators) {
    TqvStorage s;
    // Passing true creates what is missing. The part after the last separator is the key name, so
    // this makes a key with an empty name in section A\B.
    ASSERT_GE(s.FindKey("A\\B\\", true), 0);
    EXPECT_TRUE(s.SectionExists("A\\B"));
    EXPECT_EQ(s.KeyAt(s.FindKey("A\\B\\", false)).Name, QByteArray());
    EXPECT_EQ(s.SectionPath(s.FindSection("A\\B", false, TqvStorage::foRoot)), "A\\B");

    // The empty part between the two separators ends the work with false, but C, made before it
    // was reached, stays.
    EXPECT_FALSE(s.CreateSection("C//D"));
    EXPECT_TRUE(s.SectionExists("C"));
    EXPECT_FALSE(s.SectionExists("C//D"));
    EXPECT_TRUE(s.SectionExists("A\\"));
    EXPECT_FALSE(s.SectionExists("\\")); // the root is never reported
}

TEST(SettingsStore, NamesCompareByFoldedBytes) {
    TqvStorage s;
    s.WriteString("port", "a");
    s.WriteString("PORT", "b");
    EXPECT_EQ(s.KeyCount(), 1);
    EXPECT_EQ(s.ReadString("Port", ""), "b");
    s.WriteString(QString::fromUtf8("\xc3\xa4"), "lower"); // ä and Ä differ beyond ASCII
    s.WriteString(QString::fromUtf8("\xc3\x84"), "upper");
    EXPECT_EQ(s.KeyCount(), 3);
    s.WriteString("AB", "");
    s.WriteString("A_", "");
    s.WriteString("A", "");
    const QStringList names = keyNames(s);
    // A name that is a prefix of another sorts first. AB before A_ also shows that letters fold to
    // upper case: B is 0x42 and _ is 0x5F, while a lower-case b, 0x62, would come after it.
    EXPECT_LT(names.indexOf("A"), names.indexOf("AB"));
    EXPECT_LT(names.indexOf("AB"), names.indexOf("A_"));
    EXPECT_GT(qvCompareText("A_", "AB"), 0);
}

TEST(SettingsStore, NamesThatShareTheirFirstEightBytes) {
    TqvStorage s;
    // These names agree in their first bytes, so a comparison of eight zero-padded bytes alone
    // cannot separate them. "abc" and "abc" with a trailing zero byte differ in length only.
    const QString names[] = {"abcdefgh", "abcdefghi", "ABCDEFGHIJ", "abc", QString::fromUtf8("abc\0", 4),
                             "abcdefgH"};
    int value = 0;
    for (const QString &n : names)
        s.WriteInteger(n, value++);
    EXPECT_EQ(s.KeyCount(), 5); // abcdefgH is abcdefgh
    // The sixth write, value 5, went to the key made by the first one and replaced its 0.
    EXPECT_EQ(s.ReadString("ABCDEFGH", ""), "5");
    EXPECT_EQ(s.ReadString("abcdefghi", ""), "1");
    EXPECT_EQ(s.ReadString("abcdefghij", ""), "2");
    EXPECT_EQ(s.ReadString("ABC", ""), "3");
    EXPECT_EQ(s.ReadString(QString::fromUtf8("abc\0", 4), ""), "4");
    EXPECT_EQ(s.ReadString("abcdefg", "none"), "none");
    // Strictly less, so this rules out duplicates as well as a wrong order.
    for (int i = 1; i < s.KeyCount(); ++i)
        EXPECT_LT(qvCompareText(s.KeyAt(i - 1).Name, s.KeyAt(i).Name), 0);
}

TEST(SettingsStore, WritingExistingKeyChangesTypeWithoutAddEvent) {
    TqvStorage s;
    QStringList added;
    int typeWhenAdded = -1;
    // KeyWrapper already stands on the new key while the event runs, so a handler can reach the
    // key but not yet its value.
    s.OnKeyAdd = [&](QObject *, const QString &k) {
        added << k;
        typeWhenAdded = s.KeyWrapper().Key()->ValueType;
    };
    s.WriteInteger("k", 5);
    EXPECT_EQ(added, QStringList{"k"});
    EXPECT_EQ(typeWhenAdded, kvEmpty); // the event comes before the value is stored
    s.WriteString("k", "text");
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(s.KeyAt(0).ValueType, kvString);
}

TEST(SettingsStore, SectionNotificationsAndRootSection) {
    TqvStorage s;
    NotificationRecorder r(all);
    r.SetStorage(&s);
    EXPECT_TRUE(s.CreateSection("A"));
    EXPECT_TRUE(s.CreateSection("A")); // exists: still reported
    // Creates B and C on the way, yet sends one snRootSectionChanged and no snSectionCreated for
    // either.
    s.SetRootSection("B\\C");
    EXPECT_TRUE(s.SectionExists("\\B\\C"));
    s.CloseSection();
    EXPECT_EQ(s.RootSection(), "B");
    s.OpenSection("C");
    EXPECT_EQ(s.RootSection(), "B\\C");
    // Steps from B\C to B, and the next call from B to the root. At the root there is nothing left
    // to close, so the third call returns false.
    s.CloseSection();
    EXPECT_TRUE(s.CloseSection());
    EXPECT_EQ(s.RootSection(), "");
    EXPECT_FALSE(s.CloseSection());
    // OpenSection and CloseSection moved the root section four times after SetRootSection without
    // adding an entry here.
    const QList<std::pair<int, QString>> expected = {
        {snSectionCreated, "A"}, {snSectionCreated, "A"}, {snRootSectionChanged, "B\\C"}};
    EXPECT_EQ(r.events, expected);
}

TEST(SettingsStore, ClearReportsEveryKeyAndRestartsIds) {
    QStringList deleted; // outlives the store, whose destruction reports its keys too
    TqvStorage s;
    s.WriteInteger("B\\y", 1);
    s.WriteInteger("A\\x", 1);
    s.WriteInteger("r", 1);
    s.OnKeyDeletion = [&](QObject *, const QString &k) { deleted << k; };
    NotificationRecorder rec(all);
    rec.SetStorage(&s);
    s.Clear();
    EXPECT_EQ(deleted, (QStringList{"r", "y", "x"})); // by section id (root 0, B 1, A 2), then name
    // The recorder listens to everything but gets one snCleared; the single keys are reported
    // through OnKeyDeletion alone.
    EXPECT_EQ(rec.events, (QList<std::pair<int, QString>>{{snCleared, ""}}));
    EXPECT_EQ(s.KeyCapacity(), 0);
    // Had the ids gone on after B and A, N would get 3.
    s.CreateSection("N");
    EXPECT_EQ(s.SectionAt(0)->Id, 1);
}

TEST(SettingsStore, ArraysGrowAndShrinkInSteps) {
    TqvStorage s;
    // Pairs of key count and expected capacity. A full array grows by 8 up to a capacity of 16, by
    // 16 up to 64, and by a quarter above that: the 73rd key finds 72 slots full and gets 72 + 18
    // = 90.
    const std::pair<int, int> steps[] = {{1, 8},   {8, 8},   {9, 16},  {17, 24}, {25, 40},
                                         {41, 56}, {57, 72}, {73, 90}, {91, 112}};
    int written = 0;
    for (auto [count, capacity] : steps) {
        // Four-digit names sort in number order, so each write here appends at the end of the
        // array.
        while (written < count)
            s.WriteInteger(QStringLiteral("k%1").arg(written++, 4, 10, QLatin1Char('0')), 0);
        EXPECT_EQ(s.KeyCapacity(), capacity) << count;
    }
    TqvStorage t;
    for (int i = 0; i < 8; ++i)
        t.WriteInteger(QStringLiteral("k%1").arg(i), 0);
    t.DeleteKey("k0");
    EXPECT_EQ(t.KeyCapacity(), 8); // 7 of 8: stays
    t.DeleteKey("k1");
    EXPECT_EQ(t.KeyCapacity(), 7); // 6 of 8: half the 2 unused slots go
    TqvStorage u;
    u.WriteInteger("only", 1);
    // An empty table gives up all its slots. The halving rule alone would leave 4 of the 8.
    u.DeleteKey("only");
    EXPECT_EQ(u.KeyCapacity(), 0);
}

// Thousands of keys written in random order and removed in between stay sorted and found,
// and the capacity keeps its steps, whatever the order of the work.
TEST(SettingsStore, LargeTablesInAnyOrderStaySortedAndFound) {
    TqvStorage s;
    QStringList paths;
    // 7919 and 3001 share no factor and k stays below 3001, so the 3000 key numbers are all
    // different and no write overwrites another.
    for (int k = 0; k < 3000; ++k)
        paths << QStringLiteral("S%1\\key%2").arg(k % 7).arg(k * 7919 % 3001);
    // The fixed seed repeats the same order on each run with the same standard library, so a
    // failure can be reproduced.
    std::shuffle(paths.begin(), paths.end(), std::mt19937(7));
    int capacity = 0;
    for (int i = 0; i < paths.size(); ++i) {
        // Worked out before the write, since the array grows only when a new key finds it full.
        if (s.KeyCount() == capacity)
            capacity += capacity > 64 ? capacity / 4 : capacity > 16 ? 16 : 8;
        s.WriteInteger(paths[i], i);
        ASSERT_EQ(s.KeyCapacity(), capacity) << i;
    }
    // An ASSERT in here leaves only the lambda; the test itself goes on with its next step.
    auto check = [&](const QStringList &present) {
        ASSERT_EQ(s.KeyCount(), present.size());
        for (int i = 1; i < s.KeyCount(); ++i) {
            const TqvKeyItem &a = s.KeyAt(i - 1), &b = s.KeyAt(i);
            ASSERT_TRUE(a.SectionId < b.SectionId ||
                        (a.SectionId == b.SectionId && qvCompareText(a.Name, b.Name) < 0))
                << i;
        }
        for (const QString &p : present) {
            const int i = s.FindKey(p, false);
            ASSERT_GE(i, 0) << qPrintable(p);
            EXPECT_EQ(QString::fromUtf8(s.KeyAt(i).Name), p.section('\\', 1));
            // The stored value is the path's position in paths, so that list must keep its order;
            // deletions are tracked in kept instead.
            EXPECT_EQ(s.ReadString(p, ""), QString::number(paths.indexOf(p)));
        }
    };
    check(paths);
    QStringList kept;
    for (int i = 0; i < paths.size(); ++i) {
        if (i % 3 == 0)
            s.DeleteKey(paths[i]);
        else
            kept << paths[i];
    }
    check(kept);
    s.ClearSectionAt("S3");
    kept.erase(
        std::remove_if(kept.begin(), kept.end(), [](const QString &p) { return p.startsWith("S3\\"); }),
        kept.end());
    check(kept);
    s.SetRootSection("S5");
    int first, end;
    // The range is half open, from first up to but not including end. Keys sort by section id
    // first, so those of S5 lie side by side.
    ASSERT_TRUE(s.CurrentKeyRange(first, end));
    EXPECT_EQ(end - first,
              std::count_if(kept.begin(), kept.end(), [](const QString &p) { return p.startsWith("S5\\"); }));
}

TEST(SettingsStore, CurrentRangesFollowInsertionsElsewhere) {
    TqvStorage s;
    s.WriteInteger("S\\b", 1);
    s.WriteInteger("S\\a", 1);
    s.SetRootSection("S");
    s.WriteInteger("\\top", 1);  // a root key sorts before S's keys
    s.WriteInteger("\\T\\z", 1); // a later section's key sorts after them
    s.WriteInteger("c", 1);
    int first, end;
    ASSERT_TRUE(s.CurrentKeyRange(first, end));
    QStringList names;
    for (int i = first; i < end; ++i)
        names << QString::fromUtf8(s.KeyAt(i).Name);
    EXPECT_EQ(names, (QStringList{"a", "b", "c"}));
    // Before this the range was 1 to 4. Removing the root key moves it down by one and removing b
    // shortens it, leaving 0 to 2.
    s.DeleteKey("\\top");
    s.DeleteKey("b");
    ASSERT_TRUE(s.CurrentKeyRange(first, end));
    EXPECT_EQ(end - first, 2);
    EXPECT_EQ(s.KeyAt(first).Name, "a");

    // A section created before the current one keeps the current section in place.
    s.CreateSection("\\0first");
    EXPECT_EQ(s.SectionPath(s.CurrentSectionIndex()), "S");
    s.CreateSection("Child");
    ASSERT_TRUE(s.CurrentSectionRange(first, end));
    EXPECT_EQ(s.SectionAt(first)->Name, "Child");
}

TEST(SettingsStore, ClearSectionRemovesDescendants) {
    QStringList deleted;
    TqvStorage s;
    s.WriteInteger("A\\B\\C\\k", 1);
    s.WriteInteger("A\\B\\k", 1);
    s.WriteInteger("A\\k", 1);
    s.WriteInteger("Z\\k", 1);
    s.OnKeyDeletion = [&](QObject *, const QString &k) { deleted << k; };
    s.ClearSectionAt("A");
    // The keys of A, A\B and A\B\C are each reported; A itself stays as an empty section.
    EXPECT_EQ(deleted.size(), 3);
    EXPECT_TRUE(s.SectionExists("A"));
    EXPECT_FALSE(s.SectionExists("A\\B"));
    EXPECT_EQ(s.ReadString("Z\\k", ""), "1");
    EXPECT_EQ(s.RootSection(), "");
}

TEST(SettingsStore, LoadAndSaveWithoutBackEndOnlyFireEvents) {
    TqvStorage s;
    QStringList events;
    s.OnBeforeLoad = [&](QObject *) { events << "bl"; };
    s.OnAfterLoad = [&](QObject *) { events << "al"; };
    s.OnBeforeSave = [&](QObject *) { events << "bs"; };
    s.OnAfterSave = [&](QObject *) { events << "as"; };
    s.WriteInteger("k", 1);
    s.Load();
    s.Save();
    EXPECT_EQ(events, (QStringList{"bl", "al", "bs", "as"}));
    EXPECT_EQ(s.KeyCount(), 1);
}

TEST(SettingsStore, ActivatingWhileFormDataIsReadWaitsForLoaded) {
    QObject form;
    int loads = 0;
    BeginFormData(&form);
    auto *s = new TqvStorage(&form);
    s->OnAfterLoad = [&](QObject *) { ++loads; };
    // The store counts as active at once, but its load is put off until EndFormData is called for
    // the form that owns it.
    s->SetActive(true);
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(loads, 0);
    EndFormData(&form);
    EXPECT_EQ(loads, 1);
}
