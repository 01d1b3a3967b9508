#pragma once
// The encodings of registry files as regedit writes them: version 5.00 files in UTF-16LE with
// a byte order mark, REGEDIT4 files in Windows-1252, and the UTF-16LE text of hex(1), hex(2)
// and hex(7) data in version 5.00 files.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace reg {

// The file's lines (without line ends). Text with a UTF-16LE or UTF-8 byte order mark is read
// so; other text as UTF-8 where all of it is UTF-8 (as reg export writes it), else, in a
// REGEDIT4 file, as Windows-1252. Text that does not decode gives an error naming its line.
std::optional<QStringList> decodeRegeditFile(const QByteArray &bytes, QString *error);

// UTF-16LE data as UTF-8, NULs kept; empty when the data are no UTF-16LE text.
std::optional<QByteArray> utf16ToUtf8(const QByteArray &data);

} // namespace reg
