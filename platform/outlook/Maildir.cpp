/*
 * Lists, finds, reads, stores, moves and removes mails kept as single files in directories with
 * cur, new and tmp. A store goes through StagedFiles: data is written to tmp, flushed, renamed to
 * its target, and only then is the target's directory synced. Directory syncs after stores, moves
 * and removals pass through syncDir, which a SyncBatch on the same thread can hold back and merge.
 * Listings take a mail's unique name and flags from its file name alone, so finding a mail again
 * needs no index. Failed writes, moves and removals throw EOutlookError, whereas reads return
 * false with errno set.
 */
#include "Maildir.h"

#include "OlTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace outlook::maildir {

namespace {

// Call it right after the failing call: a close or unlink in between may change errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

StepHook stepHook = nullptr;
void step(const char *name) {
    if (stepHook)
        stepHook(name);
}

bool isRealDir(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Before a write: the folder, its cur, new and tmp are directories of their own, not links
// that would take the mail out of the store (one that is missing fails the write itself).
void checkWritable(const QString &dir) {
    // The empty string stands for the folder itself.
    for (const char *sub : {"", "/cur", "/new", "/tmp"})
        if (exists(dir + QLatin1String(sub)) && !isRealDir(dir + QLatin1String(sub)))
            throw EOutlookError(
                QStringLiteral("%1 is no mail folder of the store (a link or a file stands in its place): "
                               "nothing is written to it.")
                    .arg(dir));
}

// Counts the nested SyncBatch objects of this thread. unsynced is set exactly while this is above
// 0, which is why syncDir may use it without a null check.
thread_local int batchDepth = 0;
thread_local QSet<QString> *unsynced = nullptr;

// A rename or unlink changes the directory, not the file, so it is the directory that has to be
// flushed for the change to outlast a power loss.
void syncNow(const QString &dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void syncDir(const QString &dir) {
    if (batchDepth > 0)
        unsynced->insert(dir);
    else
        syncNow(dir);
}

// A folder's cur, new or tmp for reading, never through a link.
DIR *openSub(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR *d = ::fdopendir(fd);
    if (!d)
        ::close(fd);
    return d;
}

void setStatus(Entry &entry, const struct stat &st) {
    entry.size = st.st_size;
    // Cut to whole milliseconds: 12 s and 345678901 ns give 12345.
    entry.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// QFile::decodeName, the common ASCII names taken the short way.
QString fileName(const char *name) {
    const size_t length = std::strlen(name);
    // Below 0x80 Latin-1 and the usual file name encodings agree, so one higher byte is enough to
    // need the full decoding.
    for (size_t i = 0; i < length; ++i)
        if (uchar(name[i]) >= 0x80)
            return QFile::decodeName(name);
    return QString::fromLatin1(name, qsizetype(length));
}

// QString's order (by UTF-16 code units), compared inline: a listing sorts every name.
bool uniqBefore(const Entry &a, const Entry &b) {
    const QChar *p = a.uniq.constData();
    const QChar *q = b.uniq.constData();
    const qsizetype n = std::min(a.uniq.size(), b.uniq.size());
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != q[i])
            return p[i].unicode() < q[i].unicode();
    // With equal beginnings the shorter name goes first: "17.M5" before "17.M52". Equal names end
    // up side by side, which list() needs to find doubles.
    return a.uniq.size() < b.uniq.size();
}

// Where ":2," starts in a mail file's name (-1: nowhere); a plain scan, as every listed name
// is searched.
qsizetype infoAt(const QString &name) {
    const QChar *c = name.constData();
    // The bound keeps c[i + 2] inside the name. In "17.M5:2,FS" the result is 5: the first 5
    // characters are the unique name, and the flags "FS" start at 5 + 3 = 8.
    for (qsizetype i = 0; i + 2 < name.size(); ++i)
        if (c[i] == u':' && c[i + 1] == u'2' && c[i + 2] == u',')
            return i;
    return -1;
}

// The mails of cur or new; with only set, just the one of that unique name (encoded).
void listSub(const QString &dir, const char *sub, bool withStatus, QList<Entry> &out,
             const QByteArray &only = {}) {
    const QByteArray path = QFile::encodeName(dir) + '/' + sub;
    DIR *d = openSub(path);
    if (!d)
        return;
    // Belongs to d and is closed with it.
    const int dfd = ::dirfd(d);
    const QString prefix = QFile::decodeName(path) + u'/';
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        // The unique name must be followed by the end or a colon: "17.M5" takes "17.M5" and
        // "17.M5:2,S" but not "17.M52". Once strncmp has matched, d_name has at least only.size()
        // bytes, so the index stays within it.
        if (!only.isEmpty() && (std::strncmp(e->d_name, only.constData(), size_t(only.size())) != 0 ||
                                (e->d_name[only.size()] != 0 && e->d_name[only.size()] != ':')))
            continue;
        // The entry's type tells files from links and directories without a look at each.
        struct stat st;
        // st is filled only when looked is true. If the look fails, the entry's type decides: a
        // known regular file is still listed, with size -1, and one of unknown type is left out.
        const bool looked = (withStatus || e->d_type == DT_UNKNOWN) &&
                            ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (looked ? !S_ISREG(st.st_mode) : e->d_type != DT_REG)
            continue;
        Entry en;
        if (looked)
            setStatus(en, st);
        const QString name = fileName(e->d_name);
        en.path = prefix + name;
        const qsizetype info = infoAt(name);
        en.uniq = info < 0 ? name : name.left(info);
        if (info >= 0)
            en.flags = name.mid(info + 3);
        out.append(en);
    }
    ::closedir(d);
}

} // namespace

bool isMaildir(const QString &dir) {
    // new and tmp may be missing (create() makes them), never links.
    const auto realOrAbsent = [](const QString &path) { return !exists(path) || isRealDir(path); };
    return isRealDir(dir) && isRealDir(dir + QStringLiteral("/cur")) &&
           realOrAbsent(dir + QStringLiteral("/new")) && realOrAbsent(dir + QStringLiteral("/tmp"));
}

bool exists(const QString &path) {
    struct stat st;
    // Any failure of lstat counts as absent, for example a parent directory that may not be
    // searched.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

// Why `path`, which exists as `st` says, is not a folder.
QString notAFolder(const QString &path, const struct stat &st) {
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (S_ISREG(st.st_mode))
        return QStringLiteral("%1 is a file").arg(path);
    return QStringLiteral("%1 is not a folder").arg(path);
}

// Makes the folder `path` (with `mode`) and its missing parents; a parent may be a link to a
// folder, `path` itself must be a real one. Empty when done, else which path is wrong and why.
QString makeFolder(const QString &path, mode_t mode, bool linkAllowed) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // stat follows a link, lstat sees the link itself; that is the whole difference between a
    // parent and the folder asked for.
    if ((linkAllowed ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) == 0)
        return S_ISDIR(st.st_mode) ? QString() : notAFolder(path, st);
    // Not there, or under something that is not a folder: the parent tells which.
    if (errno != ENOENT && errno != ENOTDIR)
        return QStringLiteral("%1: %2").arg(path, errnoText());
    // Reached for a parent that is a dangling link: stat found nothing but lstat does. Without
    // this check mkdir would answer EEXIST, which below counts as done.
    if (errno == ENOENT && ::lstat(name.constData(), &st) == 0)
        return QStringLiteral("%1 is a symbolic link to nothing").arg(path);
    const QString parent = QFileInfo(path).path();
    // The parent of "/" is "/" and that of "." is ".", which ends the recursion. Parents are made
    // from the top down: for /a/b/c first /a, then /a/b, both with 0777 less the umask.
    if (parent != path) {
        const QString why = makeFolder(parent, 0777, true);
        if (!why.isEmpty())
            return why;
    }
    // Another process may have made the folder since the look above, so EEXIST is no error.
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST)
        return QStringLiteral("%1 cannot be made: %2").arg(path, errnoText());
    return {};
}

} // namespace

void create(const QString &dir) {
    // The folder is the user's alone, as its mails are; the folders above it are the store's.
    QString why = makeFolder(dir, 0700, false);
    // The first failure is kept in why and stops the remaining steps.
    for (const char *sub : {"cur", "new", "tmp"})
        if (why.isEmpty())
            why = makeFolder(dir + u'/' + QLatin1String(sub), 0700, false);
    if (!why.isEmpty())
        throw EOutlookError(QStringLiteral("Cannot create the mail folder %1: %2.").arg(dir, why));
}

void removeTree(const QString &dir) {
    // QDir::removeRecursively removes links inside without following them, but walks into a
    // linked directory given as its start.
    if (!isRealDir(dir) || !QDir(dir).removeRecursively())
        throw EOutlookError(QStringLiteral("Cannot remove the folder %1.").arg(dir));
}

void cleanTmp(const QString &dir) {
    DIR *d = openSub(QFile::encodeName(dir) + "/tmp");
    if (!d)
        return;
    // A file must be older than this by both its write and its read time: one written two days ago
    // but read an hour ago stays.
    const qint64 before = QDateTime::currentSecsSinceEpoch() - 36 * 3600;
    const int dfd = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            st.st_mtime < before && st.st_atime < before)
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

void setStepHook(StepHook hook) { stepHook = hook; }

// For second 17, microsecond 5, process 9 and the first call on "host" this gives
// "17.M5P9Q1.host". The atomic counter keeps names apart that threads of one process make in the
// same microsecond.
QString uniqueName() {
    static std::atomic<int> counter{0};
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    QString host = QSysInfo::machineHostName();
    // A slash would split the path, and a colon could be taken for the start of the flags.
    host.replace(u'/', QStringLiteral("\\057")).replace(u':', QStringLiteral("\\072"));
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return QStringLiteral("%1.M%2P%3Q%4.%5")
        .arg(qint64(tv.tv_sec))
        .arg(qint64(tv.tv_usec))
        .arg(qint64(::getpid()))
        .arg(++counter)
        .arg(host);
}

QList<Entry> list(const QString &dir, bool withStatus) {
    QList<Entry> out;
    // new is read before cur, as clients move mails from new to cur: one moved between the two
    // reads shows up twice rather than not at all, and the loop below drops the double.
    listSub(dir, "new", withStatus, out);
    listSub(dir, "cur", withStatus, out);
    std::sort(out.begin(), out.end(), uniqBefore);
    // A crash between writing a mail anew and removing its old name leaves two files of one
    // mail: the newer one counts.
    for (qsizetype i = 1; i < out.size();) {
        // i stays put after a removal, so three or more files of one name also shrink to one.
        // Times 100, 300, 200: the 100 goes first, then the 200, and 300 is left. A file that has
        // vanished has time -1 and loses to one that is there.
        if (out[i].uniq == out[i - 1].uniq) {
            if (out[i].size < 0)
                status(out[i]);
            if (out[i - 1].size < 0)
                status(out[i - 1]);
            out.removeAt(out[i].mtimeMs >= out[i - 1].mtimeMs ? i - 1 : i);
            continue;
        }
        ++i;
    }
    return out;
}

std::optional<Entry> find(const QString &dir, const QString &uniq) {
    QList<Entry> found;
    const QByteArray name = QFile::encodeName(uniq);
    // cur comes first, so a mail found in both is taken from cur.
    listSub(dir, "cur", false, found, name);
    listSub(dir, "new", false, found, name);
    // listSub also lets through a name with a colon that does not start ":2,". Its unique name is
    // then the whole file name, which this comparison rules out.
    for (const Entry &e : std::as_const(found))
        if (e.uniq == uniq)
            return e;
    return std::nullopt;
}

void status(Entry &entry) {
    struct stat st;
    if (::lstat(QFile::encodeName(entry.path).constData(), &st) == 0)
        setStatus(entry, st);
    else
        entry.size = entry.mtimeMs = -1;
}

qint64 stamp(const QString &dir, bool *settled) {
    // Taken before the directories are looked at, so a change made meanwhile counts as unsettled.
    // At 10000 ms the bound is 9950: a change at 9960 is unsettled, one at 9900 is settled.
    const qint64 settledBefore = QDateTime::currentMSecsSinceEpoch() - 50;
    quint64 s = 0;
    *settled = true;
    for (const char *sub : {"/cur", "/new"}) {
        struct stat st;
        if (::stat(QFile::encodeName(dir + QLatin1String(sub)).constData(), &st) != 0)
            continue;
        if (qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 >= settledBefore)
            *settled = false;
        // Multiplying by 31 makes the order count, so cur and new with swapped times give another
        // value. The unsigned arithmetic may wrap without harm.
        s = s * 31 + quint64(st.st_mtim.tv_sec) * 1000000000u + quint64(st.st_mtim.tv_nsec);
    }
    // Clearing the top two bits keeps the result from being negative. It is 0 when neither
    // directory can be looked at.
    return qint64(s & 0x3FFFFFFFFFFFFFFFull);
}

// Depth and set belong to the thread, so a batch must end on the thread that began it.
SyncBatch::SyncBatch() {
    if (batchDepth++ == 0)
        unsynced = new QSet<QString>;
}

SyncBatch::~SyncBatch() {
    // An inner batch leaves its directories to the outermost one.
    if (--batchDepth > 0)
        return;
    for (const QString &dir : std::as_const(*unsynced))
        syncNow(dir);
    delete unsynced;
    unsynced = nullptr;
}

QString curPath(const QString &dir, const QString &uniq, const QString &flags) {
    QString f = flags;
    // Sorted flags give one name for one set: both "SF" and "FS" end in ":2,FS".
    std::sort(f.begin(), f.end());
    return dir + QStringLiteral("/cur/") + uniq + QStringLiteral(":2,") + f;
}

void writeAtomic(const QString &dir, const QString &target, const QByteArray &data) {
    StagedFiles files;
    files.add(dir, target, data);
    files.commit();
}

StagedFiles::~StagedFiles() { discard(); }

// Touches only files still in m_files; commit() takes each one out before renaming it, so stored
// mails are out of reach here. A second call finds the list empty.
void StagedFiles::discard() {
    for (const File &f : std::as_const(m_files)) {
        ::close(f.fd);
        ::unlink(QFile::encodeName(f.tmp).constData());
    }
    m_files.clear();
}

void StagedFiles::add(const QString &dir, const QString &target, const QByteArray &data) {
    checkWritable(dir);
    // tmp lies in the same folder as cur and new because rename cannot cross file systems.
    const QString tmp = dir + QStringLiteral("/tmp/") + uniqueName();
    const QByteArray tmpName = QFile::encodeName(tmp);
    // O_EXCL refuses a name that is already there instead of writing into that file. Without an
    // old mail to copy the mode from, the file stays readable by its owner alone.
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EOutlookError(QStringLiteral("Cannot write the mail file %1: %2").arg(tmp, errnoText()));
    // A file written anew over a mail keeps the mail's mode.
    struct stat old;
    if (::lstat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 0777);
    const char *p = data.constData();
    qsizetype left = data.size();
    // write may take less than asked: if 4 of 10 bytes go through, the next round starts at byte 4
    // with 6 left. Empty data skips the loop and stages an empty file.
    while (left > 0) {
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // Read before close and unlink, which may overwrite errno.
            const QString why = errnoText();
            ::close(fd);
            ::unlink(tmpName.constData());
            throw EOutlookError(QStringLiteral("Cannot write the mail file %1: %2").arg(tmp, why));
        }
        p += w;
        left -= w;
    }
#ifdef __linux__
    // The disk starts on it now: the flush of the commit then finds little left to write.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // From here the object owns the descriptor and the tmp file. The descriptor stays open for the
    // flush in commit(), so each staged file holds one until then.
    m_files.append({tmp, target, fd});
}

void StagedFiles::commit(qsizetype *stored) {
    if (stored)
        *stored = 0;
    // All are flushed before any is renamed: a name in cur always stands for a whole file.
    for (File &f : m_files) {
        // A failed flush comes before the first rename, so nothing is stored and *stored stays 0.
        if (::fsync(f.fd) != 0) {
            const QString message =
                QStringLiteral("Cannot write the mail file %1: %2").arg(f.tmp, errnoText());
            discard();
            throw EOutlookError(message);
        }
        step("written");
    }
    QSet<QString> dirs;
    while (!m_files.isEmpty()) {
        // Out of the list, this file is no longer covered by discard(), hence its own close and
        // unlink. If the second of three renames fails, the first mail stays, *stored is 1, and
        // the second and third leave tmp.
        const File f = m_files.takeFirst();
        ::close(f.fd);
        if (::rename(QFile::encodeName(f.tmp).constData(), QFile::encodeName(f.target).constData()) != 0) {
            const QString why = errnoText();
            ::unlink(QFile::encodeName(f.tmp).constData());
            discard();
            // The mails already renamed stay stored, so their directories need their sync before
            // the throw too.
            for (const QString &dir : std::as_const(dirs))
                syncDir(dir);
            throw EOutlookError(QStringLiteral("Cannot store the mail file %1: %2").arg(f.target, why));
        }
        dirs.insert(QFileInfo(f.target).absolutePath());
        if (stored)
            ++*stored;
        step("stored");
    }
    for (const QString &dir : std::as_const(dirs))
        syncDir(dir);
}

// toDir is the mail folder, to the full path of the file in it.
void moveFile(const QString &from, const QString &toDir, const QString &to) {
    checkWritable(toDir);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        syncDir(QFileInfo(to).absolutePath());
        step("moved");
        return;
    }
    // Only a move between file systems goes on to copying; that way reports the steps "written"
    // and "stored" instead of "moved".
    if (errno != EXDEV)
        throw EOutlookError(QStringLiteral("Cannot move the mail file %1: %2").arg(from, errnoText()));
    QByteArray data;
    if (!readFile(from, &data))
        throw EOutlookError(QStringLiteral("Cannot read the mail file %1.").arg(from));
    writeAtomic(toDir, to, data);
    // Last on purpose: a failure before this leaves the source in place, at worst with a second
    // copy, but never no mail.
    removeFile(from);
}

void removeFile(const QString &path) {
    // A file that is already gone counts as removed.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw EOutlookError(QStringLiteral("Cannot remove the mail file %1: %2").arg(path, errnoText()));
    syncDir(QFileInfo(path).absolutePath());
}

namespace {

// readFile on the opened file (closed here).
bool readOpened(int fd, QByteArray *data, qint64 limit, Entry *status) {
    // errno is still that of the failed open, which the caller gets to see.
    if (fd < 0)
        return false;
    struct stat st;
    // Asked of the open descriptor, so type and size belong to the very file that is read, even if
    // its name is replaced meanwhile.
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const int why = !looked ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = why;
        return false;
    }
    if (status)
        setStatus(*status, st);
    // Mail files are never written in place (tmp, then rename): the size stands.
    const qint64 want = limit < 0 ? qint64(st.st_size) : qMin<qint64>(limit, st.st_size);
    data->resize(want);
    qint64 got = 0;
    while (got < want) {
        const ssize_t r = ::read(fd, data->data() + got, size_t(want - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int why = errno;
            ::close(fd);
            errno = why;
            return false;
        }
        if (r == 0)
            break;
        got += r;
    }
    ::close(fd);
    // Drops the unfilled end if the file ended before want bytes.
    data->resize(got);
    return true;
}

} // namespace

bool readFile(const QString &path, QByteArray *data, qint64 limit, Entry *status) {
    return readOpened(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), data,
                      limit, status);
}

// dirFd stays open and remains the caller's; only the mail file's descriptor is closed.
bool readFileAt(int dirFd, const QByteArray &name, QByteArray *data, qint64 limit, Entry *status) {
    return readOpened(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), data, limit,
                      status);
}

int openDir(const QString &path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString encodeFolderName(const QString &name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // "a/b%" becomes "a%2fb%25" and ".." becomes "%2e.". Escaping the percent sign itself is
        // what lets decodeFolderName tell an escape from plain text.
        if (c == u'%' || c == u'/' || (i == 0 && c == u'.'))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    // A subfolder so named would fall on the mail directory of its parent; "cur" becomes "%63ur".
    if (out == u"cur" || out == u"new" || out == u"tmp")
        out = QStringLiteral("%") + QString::number(out[0].unicode(), 16) + out.mid(1);
    return out;
}

QString decodeFolderName(const QString &dirName) {
    QString out;
    for (qsizetype i = 0; i < dirName.size(); ++i) {
        // A percent sign without two characters after it, or with ones that are no hex number, is
        // kept as it is. What was decoded is not looked at again: "%2563" gives "%63", not "c".
        if (dirName[i] == u'%' && i + 2 < dirName.size()) {
            bool ok = false;
            const int code = dirName.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += dirName[i];
    }
    return out;
}

} // namespace outlook::maildir
