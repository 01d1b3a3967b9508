// The download run on its own, against a private MariaDB server and a store in a temporary
// folder: stored messages come back into the target folder with their subjects, rows that hold
// no message are counted as import errors, and a run that loses its server keeps
// and counts what it stored before.
#include "DownloadRun.h"

#include "MariaDbServer.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

using tallowdeck::TDownloadProgress;
using tallowdeck::TDownloadRun;

namespace {

// Set by ServerEnvironment::SetUp and borrowed from it, so nothing here deletes it. The tests
// reach the one server of the process through this pointer, and the lost-server test also kills
// and restarts it.
MariaDbServer *server = nullptr;

// Starting a server is slow, so one serves the whole program: googletest sets up a global
// environment before the first test and tears it down after the last. Tests stay apart by using a
// database of their own instead.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Set before the start is tried, so a failed start leaves a non-null pointer. That is why
        // the fixture asks for running() as well as for the pointer.
        server = &m_server;
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
    }
    void TearDown() override { m_server.stop(); }

private:
    MariaDbServer m_server;
};

// The registration must happen before RUN_ALL_TESTS, which the initialization of a namespace
// variable ensures. googletest takes ownership of the object and deletes it, so it must not be
// deleted here.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

QByteArray fixture(const char *name) {
    QFile f(qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/tests/fixtures/mail/") +
            QLatin1String(name));
    // A fatal ASSERT needs a void function, so a file that does not open is noted as a failure and
    // the caller gets an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// A message of about `bodyBytes` with the subject "Mail <i>".
QByteArray makeMail(int i, int bodyBytes = 100) {
    QByteArray body;
    // Whole lines are added, so the body can end a little above the wanted size: for 100 bytes it
    // grows 21, 43, 65, 87, 109 and stops after five lines.
    while (body.size() < bodyBytes)
        body += "Line " + QByteArray::number(body.size()) + " of the mail.\r\n";
    return "From: Sender <sender@example.org>\r\nTo: desk@example.org\r\nSubject: Mail " +
           QByteArray::number(i) + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + body;
}

// A null that still has the byte array type, bound as SQL NULL. It differs from QByteArray(""),
// which is a value of length zero; the tests use both.
const QVariant nullBytes = QVariant(QMetaType(QMetaType::QByteArray));

// Writes down what the run reports, as text lines, and calls `onStored` after each stored batch.
class Recorder : public TDownloadProgress {
public:
    QStringList events;
    // The answer to reportDue(). With true the run stores a message as soon as it is read; with
    // false it waits for a full batch.
    bool due = true;
    std::function<void(int mails)> onStored;
    // Stays at -1 until the first rowsRead, so a run without rows can be told from one with a time
    // of zero.
    qint64 shortestRow = -1;
    int idles = 0;

    void downloadBegun() override { events << QStringLiteral("begun"); }
    void rowsRead(int rows, qint64 ns) override {
        events << QStringLiteral("read %1").arg(rows);
        shortestRow = shortestRow < 0 ? ns : qMin(shortestRow, ns);
    }
    void mailsStored(int mails, int row, const QString &subject) override {
        events << QStringLiteral("stored %1, row %2: %3").arg(mails).arg(row).arg(subject);
        if (onStored)
            onStored(mails);
    }
    void importFailed(int errors) override { events << QStringLiteral("error %1").arg(errors); }
    void downloadCompleted(int rows) override { events << QStringLiteral("completed %1").arg(rows); }
    bool reportDue() override {
        ++rowsAsked;
        if (afterRow)
            afterRow(rowsAsked);
        return due;
    }
    // Called after each row with the number of rows so far.
    std::function<void(int rows)> afterRow;
    int rowsAsked = 0;
    void idle() override { ++idles; }
};

// Joined into one string because googletest prints a line-by-line difference for strings of
// several lines.
std::string lines(const QStringList &l) { return l.join(QLatin1Char('\n')).toStdString(); }

// Each test has a database of its own with the table `Stored Mails` (id, note, msg), a store in
// a temporary folder and an empty target folder in it.
class DownloadRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer is tested first because a fatal failure must come before anything that would
        // use a null or stopped server.
        ASSERT_TRUE(server && server->running());
        ASSERT_TRUE(m_store.isValid());
        app = std::make_unique<outlook::Application>(m_store.path());
        target = app->session()
                     ->defaultFolder(outlook::olFolderInbox)
                     ->folders()
                     ->add(QStringLiteral("Downloads"));
        connection.setServer(server->host());
        connection.setPort(server->port());
        connection.setUsername(MariaDbServer::user());
        connection.setPassword(MariaDbServer::password());
        connection.Connect();
        // The name of the running test becomes the database name, which keeps tests apart. The
        // connection opens without a database, since this one is dropped and created just below
        // and can be selected after that.
        const QString database =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        connection.execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db::quoteIdentifier(database)));
        connection.execute(QStringLiteral("CREATE DATABASE %1").arg(db::quoteIdentifier(database)));
        connection.setDatabase(database);
        connection.execute(QStringLiteral(
            "CREATE TABLE `Stored Mails` (id INT PRIMARY KEY, note VARCHAR(40), msg LONGBLOB)"));
        query.setConnection(&connection);
        // The subfolders of this path are not made here; QTemporaryDir creates just its own top
        // folder.
        filePath = m_temp.filePath(QStringLiteral("Brindlecove/MySQL/JVX.msg"));
    }

    void store(const QList<QVariant> &messages) {
        for (const QVariant &m : messages) {
            // Ids count up from 1, so with ORDER BY id the id of a row is also its row number in
            // the reported events. A test that sets m_rows back must empty the table first, or the
            // primary key collides.
            ++m_rows;
            connection.execute(QStringLiteral("INSERT INTO `Stored Mails` VALUES (?, ?, ?)"),
                               {m_rows, QStringLiteral("row %1").arg(m_rows), m});
        }
    }

    // The download of every row's msg, in id order.
    TDownloadRun makeRun(const QString &sql = QStringLiteral("SELECT * FROM `Stored Mails` ORDER BY id"),
                         const QString &column = QStringLiteral("msg")) {
        // The run works on the fixture's own query, which lets a test look at the state of the
        // query once the run is over.
        return TDownloadRun(query, sql, column, filePath, target->entryId());
    }

    QStringList subjects() const {
        QStringList out;
        for (outlook::MailItem *m : target->items()->list())
            out << m->subject();
        // Sorted, so that comparisons do not depend on the order in which the folder lists its
        // items.
        out.sort();
        return out;
    }
    QString subjectOf(const QByteArray &message) const {
        // The expected subject comes from parsing the same bytes, which keeps the fixtures'
        // subjects out of the test code. The parsed item is in no target folder and is freed on
        // return.
        std::unique_ptr<outlook::MailItem> m(outlook::MailItem::fromMessageFile(app.get(), message));
        return m->subject();
    }

    // Members are destroyed from the last to the first: the query goes before its connection, and
    // the application before the temporary folders that hold its store. Keep this order when
    // adding members.
    QTemporaryDir m_store, m_temp;
    std::unique_ptr<outlook::Application> app;
    outlook::Folder *target = nullptr;
    db::MyConnection connection;
    db::MyQuery query;
    QString filePath;
    int m_rows = 0;
};

TEST_F(DownloadRunTest, RowsComeBackAsMailsAndRowsWithoutAMessageAreCountedAsErrors) {
    const QByteArray plain = fixture("plain.eml"), html = fixture("html.eml"),
                     attachments = fixture("attachments.eml"), encoded = fixture("encoded-headers.eml");
    const QString p = subjectOf(plain), h = subjectOf(html), a = subjectOf(attachments),
                  e = subjectOf(encoded);
    // With a report due at once, a good row gives "read" and "stored", while a bad row gives just
    // "error" with the running total. In the second case row 1 is an error, so the first "read"
    // says 2; rows 3 and 4 raise the errors to 3 before "read 5". A last "read" repeats the row
    // count before "completed", and an empty result reports nothing, not even "begun".
    const struct {
        const char *name;
        QList<QVariant> rows;
        QStringList events;
    } cases[] = {
        {"every row a message",
         {plain, attachments, html, encoded},
         {"begun", "read 1", "stored 1, row 1: " + p, "read 2", "stored 2, row 2: " + a, "read 3",
          "stored 3, row 3: " + h, "read 4", "stored 4, row 4: " + e, "read 4", "completed 4"}},
        {"bytes that are no message, an empty value and NULL",
         {QByteArray("\x89PNG\r\n\x1a\n"), plain, QByteArray(""), nullBytes, html},
         {"begun", "error 1", "read 2", "stored 1, row 2: " + p, "error 2", "error 3", "read 5",
          "stored 2, row 5: " + h, "read 5", "completed 5"}},
        {"no row holds a message",
         {nullBytes, QByteArray("no message")},
         {"begun", "error 1", "error 2", "read 2", "completed 2"}},
        {"an empty result", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connection.execute(QStringLiteral("DELETE FROM `Stored Mails`"));
        for (outlook::MailItem *m : target->items()->list())
            m->remove();
        // The ids start at 1 again to match the row numbers in the expected events.
        m_rows = 0;
        store(c.rows);
        Recorder progress;
        TDownloadRun run = makeRun();
        run.run(progress);
        EXPECT_EQ(lines(progress.events), lines(c.events));
        QStringList expected;
        // The subject is what follows the first ": ". section() keeps later separators, so "stored
        // 1, row 1: Re: x" gives "Re: x".
        for (const QString &event : c.events)
            if (event.startsWith(QLatin1String("stored")))
                expected << event.section(QStringLiteral(": "), 1);
        expected.sort();
        EXPECT_EQ(lines(subjects()), lines(expected));
        EXPECT_EQ(run.stored(), expected.size());
        EXPECT_EQ(run.rows() - run.errors(), run.stored());
        EXPECT_EQ(run.rows(), c.rows.size());
        // Without rows there is no rowsRead, and the shortest time is still -1.
        if (!c.rows.isEmpty()) {
            EXPECT_GT(progress.shortestRow, 0);
        }
        // The reminders are cleared, the message file is gone and the query is closed again.
        for (outlook::MailItem *m : target->items()->list())
            EXPECT_FALSE(m->reminderSet());
        EXPECT_FALSE(QFileInfo::exists(filePath));
        EXPECT_FALSE(query.Active());
        // The flag has to be back at false because the next case runs on the same query object.
        EXPECT_FALSE(query.UniDirectional());
    }
}

TEST_F(DownloadRunTest, FullBatchesAreStoredWhenTheDriverAsksForNoReport) {
    QList<QVariant> rows;
    for (int i = 1; i <= 150; ++i)
        rows << makeMail(i);
    store(rows);
    Recorder progress;
    progress.due = false;
    TDownloadRun run = makeRun();
    run.run(progress);
    // 150 rows make two batches of 64 and a rest of 22, so the totals are 64, 128 and 150. The row
    // in the event is the last one of its batch.
    EXPECT_EQ(lines(progress.events), lines({"begun", "read 64", "stored 64, row 64: Mail 64", "read 128",
                                             "stored 128, row 128: Mail 128", "read 150",
                                             "stored 150, row 150: Mail 150", "completed 150"}));
    // One fewer than the three batches.
    EXPECT_EQ(progress.idles, 2);
    EXPECT_EQ(target->items()->count(), 150);
    // Another application on the store, as after a restart, finds them all.
    outlook::Application again(m_store.path());
    // The first application is still open, so these items are read from the store's files and not
    // from its memory. The entry id names the same folder in both.
    EXPECT_EQ(again.session()->folderFromId(target->entryId())->items()->count(), 150);
}

TEST_F(DownloadRunTest, FailuresBeforeTheRowsEndTheRunWithTheirMessage) {
    store({makeMail(1)});
    const struct {
        const char *sql, *column;
        // Empty stands for the fixture's own target folder; just the last case names one that does
        // not exist.
        QString target;
        const char *message;
    } cases[] = {
        {"SELECT * FROM `Moved Mails`", "msg", {}, "Moved Mails' doesn't exist"},
        {"SELECT * FROM `Stored Mails`", "message", {}, "Field 'message' not found"},
        {"SELECT * FROM `Stored Mails`", "msg", QStringLiteral("no-such-folder"), "There is no folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        Recorder progress;
        TDownloadRun run(query, QLatin1String(c.sql), QLatin1String(c.column), filePath,
                         c.target.isEmpty() ? target->entryId() : c.target);
        try {
            run.run(progress);
            // Not fatal, so the other cases still run.
            ADD_FAILURE() << "the run succeeded";
        } catch (const std::exception &e) {
            // A part of the message is enough: the server puts the database name before the table
            // name, and that name belongs to the test.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.message))) << e.what();
        }
        EXPECT_FALSE(progress.events.join(' ').contains(QLatin1String("completed")));
        EXPECT_EQ(target->items()->count(), 0);
        EXPECT_FALSE(QFileInfo::exists(filePath));
        EXPECT_FALSE(query.Active());
        EXPECT_FALSE(query.UniDirectional());
    }
}

TEST_F(DownloadRunTest, ALostServerEndsTheRunAndWhatWasStoredStaysCounted) {
    // Rows large enough that the server is still sending when it goes away.
    constexpr int kRows = 80;
    QList<QVariant> rows;
    for (int i = 1; i <= kRows; ++i)
        rows << makeMail(i, 256 * 1024);
    store(rows);
    Recorder progress;
    // The rows read after the loss (the ones already on their way) wait in the open batch.
    progress.onStored = [&progress](int mails) {
        if (mails == 3) {
            server->kill();
            progress.due = false;
        }
    };
    TDownloadRun run = makeRun();
    std::optional<db::EMyError> failure;
    try {
        run.run(progress);
    } catch (const db::EMyError &e) {
        failure = e;
    }
    QString error;
    const bool restarted = server->start(&error);
    ASSERT_TRUE(failure) << "the run ended as a success: " << lines(progress.events);
    EXPECT_TRUE(db::isConnectionLost(*failure)) << failure->what();
    EXPECT_FALSE(progress.events.join(' ').contains(QLatin1String("completed")));
    EXPECT_GE(run.stored(), 3);
    EXPECT_LT(run.stored(), kRows);
    EXPECT_EQ(run.errors(), 0);
    EXPECT_EQ(run.stored(), run.rows());
    EXPECT_EQ(target->items()->count(), run.stored());
    EXPECT_EQ(lines(progress.events.filter(QStringLiteral("stored")).mid(3)),
              QStringLiteral("stored %1, row %1: Mail %1").arg(run.stored()).toStdString());
    EXPECT_FALSE(QFileInfo::exists(filePath));
    EXPECT_FALSE(query.Active());
    ASSERT_TRUE(restarted) << error.toStdString();
}

// A failure in the middle of a batch (here the message file replaced by a link, which is never
// followed) ends the run after the mails of the open batch are stored and counted.
TEST_F(DownloadRunTest, AFailureStoresTheOpenBatchFirst) {
    QList<QVariant> rows;
    for (int i = 1; i <= 10; ++i)
        rows << makeMail(i);
    store(rows);
    const QString elsewhere = m_temp.filePath(QStringLiteral("elsewhere"));
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    Recorder progress;
    progress.due = false;
    progress.afterRow = [&](int rows) {
        if (rows == 5) {
            QFile::remove(filePath);
            QFile::link(elsewhere, filePath);
        }
    };
    TDownloadRun run = makeRun();
    QString message;
    try {
        run.run(progress);
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(message.contains(QLatin1String("link"))) << message.toStdString();
    EXPECT_EQ(lines(progress.events), lines({"begun", "read 5", "stored 5, row 5: Mail 5"}));
    EXPECT_EQ(run.stored(), 5);
    EXPECT_EQ(target->items()->count(), 5);
    QFile kept(elsewhere);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // The folder of the message file is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(filePath).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
