/*
 * Checks conversion between date-times, OLE dates (days since 1899-12-30 with the time as a
 * fraction) and Unix seconds, in both directions.
 */
#include "com/OleDate.h"

#include <gtest/gtest.h>

TEST(OleDate, KnownDates) {
    // Below zero the fraction still counts forward from midnight: -1.25 is day -1 (29 December)
    // plus a quarter day, so 06:00.
    struct Case {
        QDateTime local;
        double ole;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), 25569.0},
        {QDateTime(QDate(2024, 2, 29), QTime(18, 0)), 45351.75},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(OleDate::fromDateTime(c.local), c.ole) << c.local.toString().toStdString();
        EXPECT_EQ(OleDate::toDateTime(c.ole), c.local) << c.ole;
    }
}

TEST(OleDate, UnixSecondsIgnoreTimeZone) {
    EXPECT_EQ(OleDate::toUnixSeconds(25569.0), 0);
    EXPECT_EQ(OleDate::toUnixSeconds(25569.5), 43200);
    EXPECT_EQ(OleDate::toUnixSeconds(25568.75), -21600);
    EXPECT_EQ(OleDate::toUnixSeconds(25569.0 + 1.4 / 86400), 1); // rounds to whole seconds
    // -2209161600 is -25569 * 86400, exactly day 0; the last value lies 43200 seconds earlier, at
    // noon on 29 December 1899.
    for (int64_t s : {int64_t(0), int64_t(1700000000), int64_t(-2209161600), int64_t(-2209204800)})
        EXPECT_EQ(OleDate::toUnixSeconds(OleDate::fromUnixSeconds(s)), s) << s;
}

TEST(OleDate, MillisecondRoundingReachesNextDay) {
    // The value is about 9 microseconds short of day 2, so rounding to milliseconds has to carry
    // into the date.
    EXPECT_EQ(OleDate::toDateTime(1.9999999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    // An invalid date-time maps to 0.0.
    EXPECT_FALSE(OleDate::fromDateTime(QDateTime()) != 0.0);
}
