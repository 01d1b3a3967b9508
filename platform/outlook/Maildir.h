#pragma once
// Internal: Maildir folders on disk. A folder is a directory with cur, new and tmp; a mail
// is one file, written to tmp and renamed into cur, so that no reader sees half a mail.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace outlook::maildir {

struct Entry {
    QString path;
    QString uniq;     // the file name before ":2,"
    QString flags;    // the info letters after ":2," (sorted)
    qint64 size = -1; // -1: not known yet (a listing reads no file's status)
    qint64 mtimeMs = -1;
};

// Links are never followed inside a store: a folder, its cur, new or tmp, or a mail file
// that is a symbolic link is no part of it.
bool isMaildir(const QString &dir);
// Creates cur, new and tmp (and the folder); throws EOutlookError when it cannot, or when a
// link stands in the place of one of them.
void create(const QString &dir);
// Removes a folder with everything in it; links inside are removed, never followed. Throws
// when dir itself is a link or cannot be removed.
void removeTree(const QString &dir);
// Removes files that a crash left in tmp: those untouched for 36 hours.
void cleanTmp(const QString &dir);
// Whether a file of this name exists, a link (even a dangling one) included.
bool exists(const QString &path);
// A new unique file name (time, micro-seconds, process, counter and host).
QString uniqueName();
// The mails of a folder, from new and cur, in file-name order; withStatus looks up each
// one's size and time as well.
QList<Entry> list(const QString &dir, bool withStatus = false);
// The mail of this unique name in new or cur, whatever its flags: another Maildir client that
// sets a flag renames the file. Nothing when no file of that name is left.
std::optional<Entry> find(const QString &dir, const QString &uniq);
// Fills in size and mtimeMs (-1 when the file is gone).
void status(Entry &entry);
// A value that changes whenever a mail is added to, renamed in or removed from the folder.
// File times tick coarsely: a change made in the same tick as the stamp would not move it,
// so *settled tells whether the folder was last changed more than a tick ago.
qint64 stamp(const QString &dir, bool *settled);
QString curPath(const QString &dir, const QString &uniq, const QString &flags);
// Writes data to tmp, flushes it to disk and renames it to target (replacing a file there).
void writeAtomic(const QString &dir, const QString &target, const QByteArray &data);

// Files stored together, as writeAtomic stores one: add() writes each to its folder's tmp
// (and starts its writing to disk), commit() flushes them all, renames each to its target and
// syncs each directory once. Flushed together, many files cost the disk about what one does.
// Until its commit a file is in tmp only; a crash leaves it there, whole or not, under no
// mail's name (cleanTmp removes it). Files not committed are removed with the object.
class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;

    // Throws EOutlookError when the file cannot be written (nothing is left of it).
    void add(const QString &dir, const QString &target, const QByteArray &data);
    // Throws on the first file that cannot be stored: those before it are stored (*stored
    // tells how many), it and the rest are removed.
    void commit(qsizetype *stored = nullptr);
    qsizetype size() const { return m_files.size(); }

private:
    struct File {
        QString tmp, target;
        int fd;
    };
    void discard();
    QList<File> m_files;
};
// Moves a mail file; across file systems it copies through tmp and then removes the source.
void moveFile(const QString &from, const QString &toDir, const QString &to);
void removeFile(const QString &path);

// While one lives, the writes and moves of this thread leave the folders' directories
// unsynced and the last one to go syncs them once: a move of many mails syncs each folder
// once, not once a mail. (A rename is atomic either way: a crash leaves the old or the new
// name, never both.)
class SyncBatch {
public:
    SyncBatch();
    ~SyncBatch();
    SyncBatch(const SyncBatch &) = delete;
    SyncBatch &operator=(const SyncBatch &) = delete;
};
// Reads a mail file (never through a link): all of it, or its first limit bytes; status,
// when given, gets the file's size and time. On failure errno tells why.
bool readFile(const QString &path, QByteArray *data, qint64 limit = -1, Entry *status = nullptr);
// The same for the file of this name in an opened directory (no walk of the whole path: many
// files of one folder are read at a cost near that of the reads themselves).
bool readFileAt(int dirFd, const QByteArray &name, QByteArray *data, qint64 limit = -1, Entry *status = nullptr);
// Opens a directory (never through a link) for readFileAt; -1 when it cannot. The caller closes it.
int openDir(const QString &path);

// Test hook: called at each step of a write or a move at which a crash leaves the files as
// they are ("written" in tmp and flushed, "stored" under the target name, "moved").
using StepHook = void (*)(const char *step);
void setStepHook(StepHook hook);

// Folder names as directory names: "/", "%" and a leading "." are escaped, and so are
// the names cur, new and tmp.
QString encodeFolderName(const QString &name);
QString decodeFolderName(const QString &dirName);

} // namespace outlook::maildir
