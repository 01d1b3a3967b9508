#pragma once
// The temp folder of the wizards and the files the runs write there. The folder is the user's
// alone (0700) and each file is readable by its owner only (0600); a link in the place of the
// folder or of a file is refused, never followed.

#include <QByteArray>
#include <QString>

namespace tallowdeck {

// Makes the folder (path with or without its final "/") when it is missing; narrows it to
// 0700 when it is ours and wider. Throws outlook::EOutlookError when it is a link, not a
// folder or not ours.
void PrepareTempFolder(const QString &folder);

// Writes `data` to the file at `path` in the prepared folder, replacing what it held, as one
// write. It is not synced: it is read back at once and its loss in a crash costs nothing.
// Throws outlook::EOutlookError when it cannot (a link in its place is an error).
void WriteTempFile(const QString &path, const QByteArray &data);

} // namespace tallowdeck
