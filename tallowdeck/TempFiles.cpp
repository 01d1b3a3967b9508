/*
 * Makes the wizards' temp folder private and writes files in it through POSIX calls, which expose
 * links, owners and modes. PrepareTempFolder has to come before the first write, because opening a
 * file does not create its folder. The first write opens and checks the file; later ones reuse the
 * descriptor and the remembered size. Failures are thrown as outlook::EOutlookError.
 */
#include "TempFiles.h"

#include "outlook/OlTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowdeck {

namespace {

[[noreturn]] void refuse(const QString &message) { throw outlook::EOutlookError(message); }

// Reads errno, so it must be called before another system call can change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

void PrepareTempFolder(const QString &folder) {
    // Drops a final slash, with which lstat would follow a link instead of reporting it.
    QString path = QDir::cleanPath(folder);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            refuse(QStringLiteral("Cannot use the temp folder %1: %2").arg(path, systemError()));
        const QString parent = QFileInfo(path).path();
        if (!QDir().mkpath(parent))
            refuse(QStringLiteral("Cannot make the folder %1").arg(parent));
        // EEXIST is accepted because another process may make the folder in between; the second
        // lstat then puts it through the same checks.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            refuse(QStringLiteral("Cannot make the temp folder %1: %2").arg(path, systemError()));
        if (::lstat(name.constData(), &st) != 0)
            refuse(QStringLiteral("Cannot use the temp folder %1: %2").arg(path, systemError()));
    }
    if (S_ISLNK(st.st_mode))
        refuse(QStringLiteral("The temp folder %1 is a link; it is not used.").arg(path));
    if (!S_ISDIR(st.st_mode))
        refuse(QStringLiteral("The temp folder %1 is not a folder.").arg(path));
    if (st.st_uid != ::geteuid())
        refuse(QStringLiteral("The temp folder %1 belongs to another user; it is not used.").arg(path));
    // Only removes rights: 0755 becomes 0700, and 0500 stays as it is.
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), st.st_mode & 0700) != 0)
        refuse(QStringLiteral("Cannot make the temp folder %1 private: %2").arg(path, systemError()));
}

TempFile::~TempFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void TempFile::write(const QByteArray &data) {
    if (m_fd < 0) {
        const int fd =
            ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP)
                refuse(QStringLiteral("Cannot write the file %1: it is a link.").arg(m_path));
            refuse(QStringLiteral("Cannot write the file %1: %2").arg(m_path, systemError()));
        }
        struct stat st {};
        QString failure;
        // Checks the open descriptor, not the path, so the result holds for the very file written.
        // The mode given to open applies only to new files, hence the fchmod.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            failure = QStringLiteral("Cannot write the file %1: it is not a file of this user.").arg(m_path);
        else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
            failure = QStringLiteral("Cannot make the file %1 private: %2").arg(m_path, systemError());
        // The message is already built, since close could change errno.
        if (!failure.isEmpty()) {
            ::close(fd);
            refuse(failure);
        }
        m_fd = fd;
        m_size = st.st_size;
    }
    // Overwritten in place and cut only when it held more: emptying it first would make the
    // file system write it out at once, and the cut costs as much as the write.
    qsizetype done = 0;
    // pwrite may store only part of the data, so the loop goes on from `done`; explicit offsets
    // make each write start at 0.
    while (done < data.size()) {
        const ssize_t n = ::pwrite(m_fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Writing 3000 bytes over 5000 needs the cut to 3000; writing 5000 over 3000 does not.
    if (done != data.size() || (m_size > data.size() && ::ftruncate(m_fd, off_t(data.size())) != 0))
        refuse(QStringLiteral("Cannot write the file %1: %2").arg(m_path, systemError()));
    m_size = data.size();
}

// The temporary closes its descriptor at the end of this statement.
void WriteTempFile(const QString &path, const QByteArray &data) { TempFile(path).write(data); }

} // namespace tallowdeck
