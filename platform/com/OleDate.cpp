/*
 * Converts OLE dates to and from QDateTime and Unix seconds. OLE dates below zero do not run
 * linearly, so day and time of day are split and recombined by sign.
 */
#include "com/OleDate.h"

#include <cmath>

namespace OleDate {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as an OLE date
} // namespace

double fromDateTime(const QDateTime &local) {
    if (!local.isValid())
        return 0.0;
    const double days = double(kEpoch.daysTo(local.date()));
    const double frac = local.time().msecsSinceStartOfDay() / kMsPerDay;
    // For negative days the time is subtracted: day -1 at 06:00 gives -1 - 0.25 = -1.25.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime toDateTime(double oleDate) {
    double days = std::trunc(oleDate);
    double frac = std::fabs(oleDate - days);
    int64_t ms = std::llround(frac * kMsPerDay);
    if (ms >= int64_t(kMsPerDay)) { // rounding reached the next midnight
        ms -= int64_t(kMsPerDay);
        days += oleDate >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(int64_t(days)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

int64_t toUnixSeconds(double oleDate) {
    // Work on the linear time line: the date's day plus its time of day.
    const double days = std::trunc(oleDate);
    const double frac = std::fabs(oleDate - days);
    const double linear = days + frac;
    // For -1.25, days is -1 and frac 0.25, so linear is -0.75, three quarters of a day before the
    // epoch.
    return std::llround((linear - double(kUnixEpochDays)) * 86400.0);
}

double fromUnixSeconds(int64_t seconds) {
    const double linear = double(kUnixEpochDays) + double(seconds) / 86400.0;
    if (linear >= 0)
        return linear;
    // The reverse step: linear -0.75 has floor -1 and remainder 0.25, which gives -1.25.
    const double days = std::floor(linear);
    return days - (linear - days);
}

} // namespace OleDate
