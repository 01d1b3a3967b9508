// What a save, a move, a batch or a flag may never do to the files: write over bytes it could not read,
// leave a mail twice when another Maildir client renamed it, write through links out of the
// store, or open folders and files to other users.

#include "FileModes.h"
#include "MailStoreFixture.h"

#include "outlook/Maildir.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <optional>

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

using namespace outlook;

namespace {

// The files under a folder (links not followed), each with its content.
QMap<QString, QByteArray> filesUnder(const QString &dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        out.insert(f.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return out;
}

// The files of a folder's cur and new whose names start with the unique name.
QStringList filesOf(Folder *folder, const QString &uniq) {
    QStringList out;
    for (const char *sub : {"/cur", "/new"})
        for (const QString &name : QDir(folder->dirPath() + QLatin1String(sub)).entryList(QDir::Files))
            if (name.startsWith(uniq))
                out << QLatin1String(sub).mid(1) + u'/' + name;
    return out;
}

mode_t modeOf(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs `read` while this thread cannot read files of mode 0 (as root too).
template <typename Read> void withoutReadAccess(const QString &path, Read read) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    {
        const FileModesApply modes;
        read();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

// A mail in the target of the name the arriving one would get.
const QByteArray AlreadyThere = "Subject: Already there\n\nkept\n";

// The target holds the mail that arrived and, unchanged under its name, the one already there.
void expectBothKept(Folder *target, const QString &name, const QString &arrived) {
    ASSERT_EQ(target->items()->count(), 2);
    QStringList subjects;
    for (MailItem *m : target->items()->list())
        subjects << m->subject();
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Already there"), arrived}));
    QFile kept(target->dirPath() + "/cur/" + name);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), AlreadyThere);
}

std::optional<timeval> stoppedClock;

} // namespace

// The clock that the names of new mail files are made from (with the process id and a
// counter), for this program: a test may stop it to know the name the next mail gets.
extern "C" int gettimeofday(struct timeval *__restrict tv, void *__restrict) noexcept {
    if (stoppedClock) {
        *tv = *stoppedClock;
        return 0;
    }
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

TEST_F(MailStoreTest, ASaveNeverWritesOverAFileItCouldNotRead) {
    const QByteArray mail = "From: a@example.org\nSubject: Keep me\n\nThe body.\n";
    const QString path = deliver(inbox(), QStringLiteral("1700001000.unreadable.test:2,S"), mail);
    MailItem *m = inbox()->items()->at(1);
    withoutReadAccess(path, [&] { EXPECT_EQ(m->subject(), QString()); });
    EXPECT_FALSE(m->readError().isEmpty());
    m->setCategories(QStringLiteral("x"));
    try {
        m->save();
        ADD_FAILURE() << "saved over an unread file";
    } catch (const EOutlookError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("could not be read"))) << e.what();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), mail);
    EXPECT_EQ(filesOf(inbox(), QStringLiteral("1700001000.unreadable")).size(), 1);
}

TEST_F(MailStoreTest, RenamesByOtherMaildirClientsAreFollowed) {
    const QString uniq = QStringLiteral("1700001100.other.test");
    const QByteArray mail = "From: a@example.org\nSubject: Shared\n\nBody of the shared mail.\n";
    const QString listed = deliver(inbox(), uniq + QStringLiteral(":2,"), mail);
    MailItem *m = inbox()->items()->at(1);
    EXPECT_TRUE(m->unRead());
    QSignalSpy changes(inbox()->items(), &Items::ItemChange);

    // Another client marks it read before mailhost read anything of it, then flags it.
    ASSERT_TRUE(QFile::rename(listed, inbox()->dirPath() + "/cur/" + uniq + ":2,S"));
    EXPECT_EQ(m->subject(), QStringLiteral("Shared"));
    ASSERT_TRUE(QFile::rename(inbox()->dirPath() + "/cur/" + uniq + ":2,S",
                              inbox()->dirPath() + "/cur/" + uniq + ":2,FS"));
    // A save writes the found file, with the client's flags, and leaves one file.
    m->setCategories(QStringLiteral("Work"));
    m->save();
    EXPECT_EQ(filesOf(inbox(), uniq), QStringList{"cur/" + uniq + ":2,FS"});
    EXPECT_FALSE(m->unRead());
    auto again = reopen();
    MailItem *r = again->session()->defaultFolder(olFolderInbox)->items()->at(1);
    EXPECT_EQ(r->categories(), QStringLiteral("Work"));
    EXPECT_EQ(r->body(), QStringLiteral("Body of the shared mail.\r\n"));

    // Marking it unread after another rename renames the file the client left.
    ASSERT_TRUE(QFile::rename(inbox()->dirPath() + "/cur/" + uniq + ":2,FS",
                              inbox()->dirPath() + "/cur/" + uniq + ":2,FRS"));
    EXPECT_NO_THROW(m->setUnRead(true));
    EXPECT_EQ(filesOf(inbox(), uniq), QStringList{"cur/" + uniq + ":2,FR"});
    EXPECT_EQ(inbox()->unReadItemCount(), 1);

    // A rename seen by a folder read is a change of the mail.
    changes.clear();
    ASSERT_TRUE(QFile::rename(inbox()->dirPath() + "/cur/" + uniq + ":2,FR",
                              inbox()->dirPath() + "/cur/" + uniq + ":2,FRS"));
    ::usleep(60000); // the folder's time settles, so that the read sees the rename
    EXPECT_EQ(inbox()->unReadItemCount(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QObject *>(), m);
    EXPECT_FALSE(m->unRead());

    // Deleting it after a rename leaves nothing behind, and a mail another client removed
    // is not saved anew.
    ASSERT_TRUE(QFile::rename(inbox()->dirPath() + "/cur/" + uniq + ":2,FRS",
                              inbox()->dirPath() + "/cur/" + uniq + ":2,RS"));
    m->remove();
    EXPECT_TRUE(filesOf(inbox(), uniq).isEmpty());
    Folder *deleted = app->session()->defaultFolder(olFolderDeletedItems);
    ASSERT_EQ(deleted->items()->count(), 1);
    MailItem *d = deleted->items()->at(1);
    const QString file = d->filePath();
    d->setCategories(QStringLiteral("Gone"));
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_THROW(d->save(), EOutlookError);
    EXPECT_TRUE(QDir(deleted->dirPath() + "/cur").entryList(QDir::Files).isEmpty());
}

TEST_F(MailStoreTest, NothingIsWrittenThroughALinkedNewOrTmp) {
    // A complete Maildir outside the store; a folder of the store whose new and tmp are links
    // into it (the folder object taken before the links were put in).
    QTemporaryDir outside;
    Application other(outside.path());
    Folder *away = other.session()->defaultFolder(olFolderInbox);
    Folder *half = inbox()->folders()->add(QStringLiteral("Half"));
    for (const char *sub : {"/new", "/tmp"}) {
        ASSERT_TRUE(QDir(half->dirPath() + QLatin1String(sub)).removeRecursively());
        ASSERT_TRUE(QFile::link(away->dirPath() + QLatin1String(sub), half->dirPath() + QLatin1String(sub)));
    }
    // And the whole outside folder linked in as a folder.
    ASSERT_TRUE(QFile::link(away->dirPath(), inbox()->dirPath() + QStringLiteral("/Linked")));
    const QMap<QString, QByteArray> before = filesUnder(outside.path());

    EXPECT_EQ(inbox()->folders()->count(), 0);
    EXPECT_THROW(inbox()->folders()->add(QStringLiteral("Linked")), EOutlookError);
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(m);
    EXPECT_THROW(m->move(half), EOutlookError);
    EXPECT_EQ(m->folder(), inbox());
    EXPECT_EQ(inbox()->items()->count(), 1);
    EXPECT_THROW(half->addMessage(m->messageFile()), EOutlookError);
    auto *draft = qobject_cast<MailItem *>(half->items()->Add(QVariant()));
    draft->setSubject(QStringLiteral("Into the half folder"));
    EXPECT_THROW(draft->save(), EOutlookError);
    EXPECT_EQ(filesUnder(outside.path()), before);
}

TEST_F(MailStoreTest, FoldersAreTheUsersAloneAndASaveKeepsAFilesMode) {
    Folder *sub = inbox()->folders()->add(QStringLiteral("Private"));
    for (Folder *f : {inbox(), sub, app->session()->defaultFolder(olFolderDrafts)})
        for (const char *dir : {"", "/cur", "/new", "/tmp"})
            EXPECT_EQ(modeOf(f->dirPath() + QLatin1String(dir)), mode_t(0700))
                << f->name().toStdString() << dir;

    const QString path = deliver(inbox(), QStringLiteral("1700001200.mode.test:2,"), "Subject: m\n\nx\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    MailItem *m = inbox()->items()->at(1);
    m->setCategories(QStringLiteral("x"));
    m->save();
    m->setUnRead(false);
    EXPECT_EQ(modeOf(m->filePath()), mode_t(0644));
}

TEST_F(MailStoreTest, AMoveNeverReplacesAMailOfTheSameNameInTheTarget) {
    Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));
    const QString name = QStringLiteral("1700001300.clash.test:2,S");
    deliver(archive, name, AlreadyThere);
    deliver(inbox(), name, "Subject: Moved in\n\nmoved\n");
    MailItem *m = inbox()->items()->at(1);
    m->move(archive);
    expectBothKept(archive, name, QStringLiteral("Moved in"));
}

TEST_F(MailStoreTest, ABatchNeverReplacesAMailOfTheSameNameInTheTarget) {
    // A mail of the name the next new mail gets is in the target already, as after the clock
    // was set back or the folder was restored.
    Folder *downloads = inbox()->folders()->add(QStringLiteral("Downloads"));
    MailItem *m = MailItem::fromMessageFile(app.get(), "Subject: Downloaded\n\nnew\n", app.get());
    stoppedClock = timeval{1700001400, 0};
    const auto restart = qScopeGuard([] { stoppedClock.reset(); });
    const QRegularExpressionMatch last =
        QRegularExpression(QStringLiteral("^(\\d+\\.M\\d+P\\d+Q)(\\d+)(\\..*)$"))
            .match(maildir::uniqueName());
    ASSERT_TRUE(last.hasMatch());
    const QString name = last.captured(1) + QString::number(last.captured(2).toInt() + 1) + last.captured(3) +
                         QStringLiteral(":2,S");
    deliver(downloads, name, AlreadyThere);
    MailBatch batch(downloads);
    batch.add(m);
    EXPECT_EQ(batch.commit(), 1);
    expectBothKept(downloads, name, QStringLiteral("Downloaded"));
}

TEST_F(MailStoreTest, DraftsCarryTheMaildirDraftFlag) {
    auto *m = qobject_cast<MailItem *>(app->CreateItem(0));
    m->setTo(QStringLiteral("bob@example.org"));
    m->save();
    EXPECT_TRUE(m->filePath().endsWith(QStringLiteral(":2,DS"))) << m->filePath().toStdString();
    EXPECT_FALSE(m->unRead());
    m->send();
    EXPECT_TRUE(m->filePath().endsWith(QStringLiteral(":2,S"))) << m->filePath().toStdString();
}
