#pragma once
// OLE automation dates: days since 1899-12-30 00:00, the time of day as the fraction,
// in local time (no time-zone conversion anywhere). Before 1899-12-30 the integer part
// counts backwards while the fraction still counts forward (-1.25 is 1899-12-29 06:00).

#include <QDateTime>

#include <cstdint>

namespace OleDate {

// Local date and time -> OLE date. An invalid date-time gives 0.
double fromDateTime(const QDateTime &local);
// OLE date -> local date and time, to the millisecond.
QDateTime toDateTime(double oleDate);
// Seconds since 1970-01-01 00:00 counted from the OLE date as it stands (no time zone),
// rounded to whole seconds.
int64_t toUnixSeconds(double oleDate);
double fromUnixSeconds(int64_t seconds);

} // namespace OleDate
