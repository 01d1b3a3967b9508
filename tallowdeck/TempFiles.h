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

// A file in the prepared folder that is written again and again: opened at the first write
// (0600; a link in its place is an error) and kept open, each write replacing what it held.
// It is not synced: its loss in a crash costs nothing. Throws outlook::EOutlookError when it
// cannot be written.
class TempFile {
public:
    explicit TempFile(const QString &path) : m_path(path) {}
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    void write(const QByteArray &data);

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

// Writes `data` to the file at `path` in the prepared folder, replacing what it held (a
// TempFile written once).
void WriteTempFile(const QString &path, const QByteArray &data);

} // namespace tallowdeck
