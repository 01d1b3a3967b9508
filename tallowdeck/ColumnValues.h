#pragma once
// What the wizards write: mail values as their columns' types store them, the texts of dates,
// exports and row times.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace tallowdeck {

// How a column stores a value, by its type.
enum class ColumnKind { Text, Date, Time, DateTime, Number };
ColumnKind ColumnKindOf(QMetaType type);

// A date as text: the short date format, then the long time format (without a time zone)
// unless the time is midnight.
QString UploadDateText(double oleDate);
// A mail date (a local OLE date) for a column: the date, time or both for the date kinds,
// NULL for a mail without the date; the date text for the others.
QVariant DateColumnValue(double oleDate, ColumnKind kind);
// A flag for a column: 1 or 0 for a number column, "True" or "False" for the others.
QVariant FlagColumnValue(bool flag, ColumnKind kind);

// The bytes of an export file as text, in the export's character set: UTF-8 when they are
// valid UTF-8, else the first charset the file declares (a MIME part's or an HTML page's),
// else Latin-1, which keeps every byte.
QString ExportedText(const QByteArray &data);

// "Item Download Process Time :: Time: " and the row's milliseconds with three decimals, at
// least four characters, the locale's decimal separator and no grouping, then " ms" CR LF.
QString DownloadTimeText(qint64 nanoseconds);

} // namespace tallowdeck
