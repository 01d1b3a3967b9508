// The upload run on its own, against a private MariaDB server, with the mails of a Maildir
// store in a temporary folder: the rows it stores (mapped values and the whole message), the
// tag on each uploaded mail, what it reports, where it stops (a row the server refuses, an
// item that is no mail, a foreign exception, the server going away) and which mails
// it moves to Deleted Items.
#include "UploadRun.h"

#include "ColumnValues.h"
#include "MariaDbServer.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/UserProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

using tallowdeck::TUploadMapping;
using tallowdeck::TUploadRun;
using tallowdeck::TUploadSettings;
using Outcome = TUploadRun::Outcome;

namespace {

QByteArray plainMail(const QString &sender, const QString &subject) {
    return QStringLiteral("From: %1 <%2@example.org>\r\nTo: desk@example.org\r\nSubject: %3\r\n"
                          "Date: Mon, 04 Mar 2024 09:30:00 +0000\r\nMessage-ID: <%2.%3@example.org>\r\n"
                          "\r\nLine one\nLine two\n")
        .arg(sender, sender.toLower().remove(' '), subject)
        .toUtf8();
}

QByteArray fixture(const QString &name) {
    // PROJECT_SOURCE_DIR has to be set in the environment of the test. A missing file ends the
    // whole program through qFatal instead of handing an empty mail to the test.
    QFile f(qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/tests/fixtures/mail/" + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return f.readAll();
}

// Records what a run reports, as lines; throws something that is no std::exception while a
// given mail is read.
struct Recorder : tallowdeck::TUploadReport {
    QStringList events;
    // Compared with the index the run reports, which starts at 1, so the default 0 throws for no
    // mail.
    int throwAt = 0;
    // Runs after the "uploaded" line is recorded, which lets a test change the world between two
    // mails. Left empty it is skipped.
    std::function<void(int)> afterMail;

    void starting(int count) override { events << QStringLiteral("starting %1").arg(count); }
    void uploading(int index, int count, const QString &sender) override {
        events << QStringLiteral("uploading %1 of %2: %3").arg(index).arg(count).arg(sender);
        if (index == throwAt)
            throw 42;
    }
    void uploaded(int index, int count) override {
        events << QStringLiteral("uploaded %1 of %2").arg(index).arg(count);
        if (afterMail)
            afterMail(index);
    }
    void completed() override { events << QStringLiteral("completed"); }
    void failed(const QString &sender, const QString &reason) override {
        events << QStringLiteral("failed: ") + sender;
        reasons << reason;
    }
    QStringList reasons;
};

class UploadRunTest : public ::testing::Test {
protected:
    // One server serves all tests of a suite. The parameterised cases form a suite of their own
    // and start another one through this same inherited function, which works because the teardown
    // has cleared the pointer.
    static void SetUpTestSuite() {
        server = new MariaDbServer;
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // The database outlives a single test, the table does not: dropping and creating it gives each
    // test an empty one with ids counting from 1 again.
    void SetUp() override {
        connect();
        connection.execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS uploads"));
        connection.setDatabase(QStringLiteral("uploads"));
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS mails"));
        // Two columns are shaped for the tests. subj holds 30 characters, so a longer subject is
        // refused, and links has a default that shows whether a run wrote to it.
        connection.execute(
            QStringLiteral("CREATE TABLE mails (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(200), "
                           "subj VARCHAR(30), sent VARCHAR(40), txt TEXT, links VARCHAR(20) DEFAULT "
                           "'untouched', msg LONGBLOB)"));
        table.setConnection(&connection);
        table.setTableName(QStringLiteral("mails"));
        // Collects the message and leaves the action as it was passed, so what happens after a
        // refused row is not changed from here.
        table.OnPostError = [this](QObject *, const db::EDatabaseError &e, db::DataAction &) {
            postErrors << e.Message();
        };
        // Pairs of mail key and column. A test that needs more replaces the list before it calls
        // run().
        settings.mapping = {{"sendername", "sender"}, {"Subject", "subj"}};
        // The trailing slash matters, as file names are appended to this text directly.
        settings.tempFolder = dir.filePath(QStringLiteral("temp/"));
    }

    // Also called in the middle of a test, after Disconnect(). Host and port are asked from the
    // server object each time, not remembered from the first connection.
    void connect() {
        connection.setServer(server->host());
        connection.setPort(server->port());
        connection.setUsername(MariaDbServer::user());
        connection.setPassword(MariaDbServer::password());
        connection.Connect();
    }

    outlook::Folder *inbox() const { return app.session()->defaultFolder(outlook::olFolderInbox); }
    outlook::Folder *deletedItems() const {
        return app.session()->defaultFolder(outlook::olFolderDeletedItems);
    }
    // What move() returns is the item that is kept and later checked, not the one built from the
    // message. The order of the calls is the order in which the run gets the mails.
    outlook::MailItem *deliver(const QByteArray &data) {
        outlook::MailItem *mail = outlook::MailItem::fromMessageFile(&app, data)->move(inbox());
        items << mail;
        return mail;
    }
    // Mails "Sender i" with the subjects "Mail i", i from 1.
    void deliverMails(int count) {
        for (int i = 1; i <= count; ++i)
            deliver(plainMail(QStringLiteral("Sender %1").arg(i), QStringLiteral("Mail %1").arg(i)));
    }
    // Builds a new run from the present settings and items, so both must be complete before the
    // call.
    Outcome run() { return TUploadRun(table, settings, items).run(report); }

    // Ordering by the id gives the rows in the order of their insertion, which lets the tests
    // compare them with the items by position. The column list goes into the statement as it is.
    QList<QVariantList> rows(const QString &columns) {
        QList<QVariantList> out;
        QSqlQuery q = connection.execute("SELECT " + columns + " FROM mails ORDER BY id");
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // A mail without the property counts as untagged, and so does one whose property holds another
    // text than "True".
    static bool tagged(outlook::MailItem *mail) {
        outlook::UserProperty *p = mail->userProperties()->find(QStringLiteral("EProcessed"));
        return p && p->value().toString() == QLatin1String("True");
    }

    static MariaDbServer *server;
    // Declared before the application, whose store path is built from it. Members are destroyed in
    // reverse order, so the application is gone before the folder is removed.
    QTemporaryDir dir;
    outlook::Application app{dir.filePath(QStringLiteral("store"))};
    // Stands before the table, which keeps a pointer to it and is therefore destroyed first.
    db::MyConnection connection;
    db::MyTable table;
    TUploadSettings settings;
    QList<QObject *> items;
    Recorder report;
    QStringList postErrors;
};

MariaDbServer *UploadRunTest::server = nullptr;

TEST_F(UploadRunTest, StoresOneRowPerMailWithTheMappedValuesAndTheMessage) {
    deliverMails(3);
    // The last three pairs have no column, no key and an unknown key. The run must pass over them:
    // subj still gets the subject from the second pair, and links keeps its default.
    settings.mapping = {
        {"sendername", "sender"}, {"Subject", "subj"}, {"senton", "sent"}, {"TXT Format", "txt"},
        {"Links", "links"},       {"Body", ""},        {"", "subj"},       {"NoSuchKey", "links"}};
    settings.messageColumn = QStringLiteral("msg");
    ASSERT_EQ(run(), Outcome::Completed);

    EXPECT_EQ(report.events, (QStringList{"starting 3", "uploading 1 of 3: Sender 1", "uploaded 1 of 3",
                                          "uploading 2 of 3: Sender 2", "uploaded 2 of 3",
                                          "uploading 3 of 3: Sender 3", "uploaded 3 of 3", "completed"}));
    const QList<QVariantList> stored = rows(QStringLiteral("sender, subj, sent, txt, links, msg"));
    // Fatal, because the loop below indexes the rows by mail number.
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *mail = qobject_cast<outlook::MailItem *>(items[i]);
        const QVariantList &row = stored[i];
        EXPECT_EQ(row[0].toString(), mail->senderName());
        EXPECT_EQ(row[1].toString(), mail->subject());
        EXPECT_EQ(row[2].toString(), tallowdeck::UploadDateText(mail->sentOn()));
        // The text export with CR LF after every line, the last one included.
        const QString txt = row[3].toString();
        EXPECT_TRUE(txt.endsWith(QLatin1String("Line one\r\nLine two\r\n"))) << txt.toStdString();
        // Equal counts mean that each LF has a CR before it, so no bare LF of the original body is
        // left.
        EXPECT_EQ(txt.count(u'\n'), txt.count(QLatin1String("\r\n")));
        // Keys that write nothing leave their column alone.
        EXPECT_EQ(row[4].toString(), QStringLiteral("untouched"));
        // The message column holds the message file, which reads back as the same mail.
        std::unique_ptr<outlook::MailItem> back(
            outlook::MailItem::fromMessageFile(&app, row[5].toByteArray()));
        // Compared field by field after parsing, so the stored file need not match the delivered
        // bytes.
        EXPECT_EQ(back->subject(), mail->subject());
        EXPECT_EQ(back->senderName(), mail->senderName());
        EXPECT_EQ(back->body(), mail->body());
        EXPECT_TRUE(tagged(mail));
        EXPECT_EQ(mail->folder(), inbox());
    }
    // Of these two files in the temporary folder the run removes the first and leaves the second
    // behind.
    EXPECT_FALSE(QFile::exists(settings.tempFolder + "tempmail.msg"));
    EXPECT_TRUE(QFile::exists(settings.tempFolder + "upload.msg"));
    EXPECT_TRUE(postErrors.isEmpty());
}

// How a run ends, and which mails it leaves with a row, a tag and in Deleted Items: the mails
// 1 to `rows` are uploaded (and moved when asked), every other item is untouched.
struct RunCase {
    const char *name;
    int mails;
    bool deleteAfter;
    // The three positions count from 1, and 0 means that the case has no such item.
    int refusedAt = 0; // this mail's subject is too long for its column
    int meetingAt = 0; // this item is a meeting request
    int throwAt = 0;   // the report throws while this mail is read
    Outcome outcome = Outcome::Completed;
    int rows = 0;
    // Null when no failure may be reported.
    const char *failedSender = nullptr;
};

// Lets GoogleTest print the name of a case instead of its raw bytes. It is found through the
// namespace of RunCase, so the two must stay together.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class UploadRunCases : public UploadRunTest, public ::testing::WithParamInterface<RunCase> {};

// Delivers the items a case describes, runs once, and checks table, tags, folders and report
// against the number of rows expected. With refusal at mail 3 of 5, rows 1 and 2 exist, and mails
// 4 and 5 stay untouched although nothing is wrong with them.
TEST_P(UploadRunCases, StopsWhereItShouldAndMovesOnlyTheUploadedMails) {
    const RunCase &c = GetParam();
    for (int i = 1; i <= c.mails; ++i) {
        if (i == c.meetingAt) {
            deliver(fixture(QStringLiteral("meeting.eml")));
            continue;
        }
        // 40 characters against the 30 of the column.
        const QString subject = i == c.refusedAt ? QString(40, u'x') : QStringLiteral("Mail %1").arg(i);
        deliver(plainMail(QStringLiteral("Sender %1").arg(i), subject));
    }
    settings.deleteAfter = c.deleteAfter;
    report.throwAt = c.throwAt;

    EXPECT_EQ(run(), c.outcome);

    QList<QVariantList> expected;
    for (int i = 1; i <= c.rows; ++i)
        expected << QVariantList{QStringLiteral("Sender %1").arg(i), QStringLiteral("Mail %1").arg(i)};
    EXPECT_EQ(rows(QStringLiteral("sender, subj")), expected);
    for (int i = 1; i <= c.mails; ++i) {
        auto *mail = qobject_cast<outlook::MailItem *>(items[i - 1]);
        const bool uploaded = i <= c.rows;
        EXPECT_EQ(tagged(mail), uploaded) << "mail " << i;
        // The condition groups as (uploaded && deleteAfter). In MeetingRequestStops mail 1 is
        // expected in Deleted Items, items 2 and 3 in the inbox.
        EXPECT_EQ(mail->folder(), uploaded && c.deleteAfter ? deletedItems() : inbox()) << "mail " << i;
    }
    EXPECT_EQ(report.events.contains(QStringLiteral("completed")), c.outcome == Outcome::Completed);
    const QStringList failures = report.events.filter(QStringLiteral("failed: "));
    if (c.failedSender) {
        EXPECT_EQ(failures, QStringList{QStringLiteral("failed: ") + QLatin1String(c.failedSender)});
    } else {
        EXPECT_TRUE(failures.isEmpty()) << failures.join(' ').toStdString();
    }
    // The server's refusal reaches the post-error handler, once.
    EXPECT_EQ(postErrors.size(), c.refusedAt ? 1 : 0);
    // A meeting request or a foreign exception fails the run without a post error, so the text is
    // checked just for a refused row.
    if (c.refusedAt) {
        EXPECT_TRUE(postErrors.value(0).contains(QLatin1String("too long")))
            << postErrors.value(0).toStdString();
    }
}

// The values follow the field order of RunCase: mails, deleteAfter, refusedAt, meetingAt, throwAt,
// outcome, rows, failedSender. An empty selection still counts as completed.
INSTANTIATE_TEST_SUITE_P(
    Runs, UploadRunCases,
    ::testing::Values(
        RunCase{"AllUploaded", 3, false, 0, 0, 0, Outcome::Completed, 3},
        RunCase{"AllUploadedAndMoved", 3, true, 0, 0, 0, Outcome::Completed, 3},
        RunCase{"NothingSelected", 0, true, 0, 0, 0, Outcome::Completed, 0},
        RunCase{"RefusedInTheMiddle", 5, false, 3, 0, 0, Outcome::Failed, 2, "Sender 3"},
        RunCase{"RefusedInTheMiddleMovesTheUploaded", 5, true, 3, 0, 0, Outcome::Failed, 2, "Sender 3"},
        // The sender named is that of the mail before the item that is none.
        RunCase{"MeetingRequestStops", 3, true, 0, 2, 0, Outcome::Failed, 1, "Sender 1"},
        RunCase{"ForeignExceptionFailsTheMail", 3, true, 0, 0, 2, Outcome::Failed, 1, "Sender 2"}),
    [](const ::testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

TEST_F(UploadRunTest, AFailureSaysWhy) {
    deliverMails(2);
    settings.mapping = {{"Subject", "subj"}, {"sendername", "sender_name"}};
    EXPECT_EQ(run(), Outcome::Failed);
    EXPECT_EQ(report.events.last(), QStringLiteral("failed: Sender 1"));
    ASSERT_EQ(report.reasons.size(), 1);
    EXPECT_TRUE(report.reasons[0].contains(QLatin1String("sender_name")) &&
                report.reasons[0].contains(QLatin1String("not found")))
        << report.reasons[0].toStdString();
    // A failure without a message of its own gives none.
    report = Recorder{};
    report.throwAt = 1;
    EXPECT_EQ(run(), Outcome::Failed);
    EXPECT_EQ(report.reasons, QStringList{QString()});
}

// The row of the mail that failed is dropped: a later run on the same table does not post it.
TEST_F(UploadRunTest, AFailedMailLeavesNoPendingRow) {
    const struct {
        const char *name;
        int throwAt;      // the report throws while this mail is read (its row is still empty)
        bool refuseSecond; // the second mail's subject is too long for its column
    } cases[] = {{"failure before the values", 2, false}, {"row refused by the server", 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connection.execute(QStringLiteral("DELETE FROM mails"));
        items.clear();
        deliver(plainMail(QStringLiteral("Sender 1"), QStringLiteral("Mail 1")));
        deliver(plainMail(QStringLiteral("Sender 2"), c.refuseSecond ? QString(40, u'x') : QStringLiteral("Mail 2")));
        report = Recorder{};
        report.throwAt = c.throwAt;
        EXPECT_EQ(run(), Outcome::Failed);
        items = {deliver(plainMail(QStringLiteral("Sender 3"), QStringLiteral("Mail 3")))};
        report = Recorder{};
        EXPECT_EQ(run(), Outcome::Completed);
        EXPECT_EQ(rows(QStringLiteral("sender, subj")),
                  (QList<QVariantList>{{QStringLiteral("Sender 1"), QStringLiteral("Mail 1")},
                                       {QStringLiteral("Sender 3"), QStringLiteral("Mail 3")}}));
    }
}

mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(QDir::cleanPath(path)).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The temp folder and the files in it are the user's alone; a link where the folder or a file
// should be is refused and whatever it points to stays untouched.
TEST_F(UploadRunTest, TheTempFilesAreTheUsersAlone) {
    deliverMails(1);
    settings.mapping = {{"Subject", "subj"}, {"TXT Format", "txt"}};
    settings.messageColumn = QStringLiteral("msg");
    const QString folder = QDir::cleanPath(settings.tempFolder);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString target = elsewhere + QStringLiteral("/target");
    enum Setup { Missing, WideFolderAndFiles, FileIsALink, FolderIsALink };
    struct Case {
        const char *name;
        Setup setup;
        const char *reason; // empty: the run completes
    } cases[] = {{"missing folder", Missing, ""},
                 {"wide folder and files", WideFolderAndFiles, ""},
                 {"upload.msg is a link", FileIsALink, "link"},
                 {"folder is a link", FolderIsALink, "link"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("keep me");
        old.close();
        if (c.setup == WideFolderAndFiles) {
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            QFile wide(folder + QStringLiteral("/upload.msg"));
            ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
            wide.write(QByteArray(100000, 'w'));
            wide.close();
            ::chmod(QFile::encodeName(wide.fileName()).constData(), 0644);
        } else if (c.setup == FileIsALink) {
            QDir().mkpath(folder);
            ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/upload.msg")));
        } else if (c.setup == FolderIsALink) {
            ASSERT_TRUE(QFile::link(elsewhere, folder));
        }
        report = Recorder{};
        connection.execute(QStringLiteral("DELETE FROM mails"));
        const Outcome outcome = run();
        if (*c.reason) {
            EXPECT_EQ(outcome, Outcome::Failed);
            EXPECT_TRUE(report.reasons.value(0).contains(QLatin1String(c.reason)))
                << report.reasons.value(0).toStdString();
            EXPECT_TRUE(rows(QStringLiteral("id")).isEmpty());
        } else {
            EXPECT_EQ(outcome, Outcome::Completed);
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_EQ(modeOf(folder + QStringLiteral("/upload.msg")), 0600u);
            const QList<QVariantList> stored = rows(QStringLiteral("msg"));
            ASSERT_EQ(stored.size(), 1);
            QFile message(folder + QStringLiteral("/upload.msg"));
            ASSERT_TRUE(message.open(QIODevice::ReadOnly));
            EXPECT_EQ(message.readAll(), stored[0][0].toByteArray());
        }
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
        EXPECT_EQ(QFileInfo(elsewhere).isDir(), true);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("target")});
    }
}

TEST_F(UploadRunTest, ARowLargerThanTheServerTakesIsRefusedBeforeItIsSent) {
    connection.execute(QStringLiteral("SET GLOBAL max_allowed_packet = 1048576"));
    // A session takes over the global limit when it connects, so the new value of 1 MiB needs a
    // new connection.
    connection.Disconnect();
    connect();
    deliver(plainMail(QStringLiteral("Kim Kelp"), QStringLiteral("small")));
    // The 2 MiB are appended to the body, which leaves the headers readable and makes the message
    // alone exceed the limit.
    deliver(plainMail(QStringLiteral("Jo Jumbo"), QStringLiteral("jumbo")) +
            QByteArray(2 * 1024 * 1024, 'x'));
    settings.messageColumn = QStringLiteral("msg");
    const Outcome outcome = run();
    // Put back to 16 MiB before the checks, since a failing ASSERT leaves the test at once and the
    // server is shared with the tests that follow.
    connection.execute(QStringLiteral("SET GLOBAL max_allowed_packet = 16777216"));
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(report.events.last(), QStringLiteral("failed: Jo Jumbo"));
    ASSERT_EQ(postErrors.size(), 1);
    EXPECT_TRUE(postErrors[0].contains(QLatin1String("\"jumbo\" from Jo Jumbo")) &&
                postErrors[0].contains(QLatin1String("max_allowed_packet")))
        << postErrors[0].toStdString();
    // Reads over the same connection, which shows that it survived the refusal. A server that
    // receives too large a packet closes the connection.
    EXPECT_EQ(rows(QStringLiteral("subj")), (QList<QVariantList>{{QStringLiteral("small")}}));
}

TEST_F(UploadRunTest, TheServerGoingAwayFailsTheRunAtTheNextMail) {
    deliverMails(3);
    settings.deleteAfter = true;
    // The server dies after mail 1 is reported as uploaded, so mail 2 is the first to meet the
    // dead connection.
    report.afterMail = [](int index) {
        if (index == 1)
            server->kill();
    };
    EXPECT_EQ(run(), Outcome::Failed);
    EXPECT_FALSE(report.events.contains(QStringLiteral("completed")));
    EXPECT_EQ(report.events.last(), QStringLiteral("failed: Sender 2"));
    ASSERT_EQ(postErrors.size(), 1);
    // The client library has two wordings, depending on whether the loss shows on sending or while
    // waiting for the answer.
    EXPECT_TRUE(postErrors[0].contains(QLatin1String("gone away"), Qt::CaseInsensitive) ||
                postErrors[0].contains(QLatin1String("Lost connection"), Qt::CaseInsensitive))
        << postErrors[0].toStdString();
    // Only the first mail was stored, tagged and moved.
    auto mail = [this](int i) { return qobject_cast<outlook::MailItem *>(items[i]); };
    EXPECT_EQ(mail(0)->folder(), deletedItems());
    EXPECT_EQ(mail(1)->folder(), inbox());
    EXPECT_FALSE(tagged(mail(1)));
    EXPECT_FALSE(tagged(mail(2)));
    // Back on the same data.
    QString error;
    // Later tests need the server too, and the row of mail 1 must have survived the kill.
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    connection.Disconnect();
    connect();
    EXPECT_EQ(rows(QStringLiteral("sender")), (QList<QVariantList>{{QStringLiteral("Sender 1")}}));
}

} // namespace
