#pragma once
// Internal: Maildir folders on disk. A folder is a directory with cur, new and tmp; a mail
// is one file, written to tmp and renamed into cur, so that no reader sees half a mail.

#include <QByteArray>
#include <QList>
#include <QString>

namespace outlook::maildir {

struct Entry {
    QString path;
    QString uniq;  // the file name before ":2,"
    QString flags; // the info letters after ":2," (sorted)
    qint64 size = 0;
    qint64 mtimeMs = 0;
};

bool isMaildir(const QString &dir);
// Creates cur, new and tmp (and the folder); throws EOutlookError when it cannot.
void create(const QString &dir);
// A new unique file name (time, micro-seconds, process, counter and host).
QString uniqueName();
// The mails of a folder, from new and cur, in file-name order.
QList<Entry> list(const QString &dir);
// A value that changes whenever a mail is added to, renamed in or removed from the folder;
// kUnsettled while the folder is changing (it never equals a stamp).
constexpr qint64 kUnsettled = -5;
qint64 stamp(const QString &dir);
QString curPath(const QString &dir, const QString &uniq, const QString &flags);
// Writes data to tmp, flushes it to disk and renames it to target (replacing a file there).
void writeAtomic(const QString &dir, const QString &target, const QByteArray &data);
// Moves a mail file; across file systems it copies through tmp and then removes the source.
void moveFile(const QString &from, const QString &toDir, const QString &to);
void removeFile(const QString &path);
bool readFile(const QString &path, QByteArray *data, qint64 limit = -1);

// Folder names as directory names: "/", "%" and a leading "." are escaped, and so are
// the names cur, new and tmp.
QString encodeFolderName(const QString &name);
QString decodeFolderName(const QString &dirName);

} // namespace outlook::maildir
