// The database layer against a private MariaDB server.
#include "MariaDbServer.h"

#include "db/MyConnection.h"
#include "db/MyDataModel.h"
#include "db/MyDataSet.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace db;

namespace {

// Points into the ServerEnvironment object and owns nothing. It is null until that object's
// SetUp() has run, which is why DbTest::SetUp() tests it before use.
MariaDbServer *server = nullptr;

// Starts one server and one application object for the whole run, so the tests share them and must
// keep their data apart by database name.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QGuiApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these must outlive the function call; locals would dangle once SetUp() returned.
        static int argc = 1;
        static char name[] = "test_db";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        server = &m_server;
        QString error;
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
    }
    void TearDown() override {
        m_server.stop();
        app.reset();
    }

private:
    MariaDbServer m_server;
    std::unique_ptr<QGuiApplication> app;
};

// The variable exists to make the registration run during static initialisation, before the tests
// start. googletest takes ownership of the environment, so nothing here deletes it.
const auto *environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Fills in the settings without connecting; the connection opens at its first use. With no
// database given the session has no default one, as admin needs, since it drops and creates the
// databases itself.
void setUp(MyConnection &c, const QString &database = {}) {
    c.setServer(server->host());
    c.setPort(server->port());
    c.setUsername(MariaDbServer::user());
    c.setPassword(MariaDbServer::password());
    c.setDatabase(database);
}

// Each test works in a database of its own, made afresh.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server && server->running());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // ConnectAndDisconnectFireTheirEvents becomes t_connectanddisconnectfiretheirevents.
        // MariaDB allows 64 characters in a database name, so a test name can have at most 62, and
        // two names must not differ in case alone.
        database = QStringLiteral("t_%1").arg(QString::fromLatin1(info->name()).toLower());
        setUp(admin);
        // Clears what an interrupted earlier run may have left; otherwise CREATE DATABASE would
        // fail.
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIdentifier(database));
        admin.execute(QStringLiteral("CREATE DATABASE ") + quoteIdentifier(database));
        setUp(connection, database);
    }
    void TearDown() override {
        // The test's own session ends first, then admin, which is not tied to the test database,
        // removes it.
        connection.Disconnect();
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIdentifier(database));
    }
    // Goes through connection, not admin, so unqualified table names land in the test's own
    // database. It also opens the connection if that has not happened yet.
    void sql(const QString &text) { connection.execute(text); }

    QString database;
    MyConnection admin;
    MyConnection connection;
};

TEST(QuoteIdentifier, BackquotesAndDoublesInnerOnes) {
    // Each inner backquote is doubled and one is put at either end: two backquotes become four,
    // plus the outer pair, six in all. The DROP TABLE text therefore stays inside a single
    // identifier.
    const std::pair<QString, QString> cases[] = {
        {"mails", "`mails`"},
        {"two words", "`two words`"},
        {"a`b", "`a``b`"},
        {"``", "``````"},
        {"x`; DROP TABLE y; --", "`x``; DROP TABLE y; --`"},
        {"", "``"},
    };
    for (const auto &[name, quoted] : cases)
        EXPECT_EQ(quoteIdentifier(name), quoted) << name.toStdString();
}

TEST_F(DbTest, ConnectAndDisconnectFireTheirEvents) {
    QStringList events;
    connection.AfterConnect = [&](QObject *s) { events << "connect:" + s->objectName(); };
    connection.AfterDisconnect = [&](QObject *) { events << "disconnect"; };
    // The name is set after the handler is assigned but before it fires; the handler reads it from
    // the sender at that moment.
    connection.setObjectName("MyConnection1");
    EXPECT_FALSE(connection.Connected());
    connection.Connect();
    EXPECT_TRUE(connection.Connected());
    connection.Connect(); // already connected: nothing
    EXPECT_TRUE(connection.ServerVersion().contains("MariaDB"));
    connection.Disconnect();
    // Already disconnected, so no event: the list at the end holds one "disconnect" for these two
    // calls.
    connection.Disconnect();
    EXPECT_FALSE(connection.Connected());
    // The property setter takes the same path as Connect() and Disconnect(), events included.
    connection.setConnected(true);
    connection.setConnected(false);
    EXPECT_EQ(events,
              (QStringList{"connect:MyConnection1", "disconnect", "connect:MyConnection1", "disconnect"}));
}

TEST_F(DbTest, FailedConnectsGoThroughOnError) {
    struct Case {
        const char *what;
        QString user, password;
        int port;
        const char *message;
    };
    // The first two cases reach the server and are refused there; the last fails earlier, as
    // nothing listens on port 1.
    const Case cases[] = {
        {"wrong password", MariaDbServer::user(), "Wrong-Pw-Secret", server->port(), "Access denied"},
        {"unknown user", "nobody_here", "Wrong-Pw-Secret", server->port(), "Access denied"},
        {"nothing on the port", MariaDbServer::user(), "Wrong-Pw-Secret", 1, "Can't connect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MyConnection bad;
        setUp(bad);
        bad.setUsername(c.user);
        bad.setPassword(c.password);
        bad.setPort(c.port);
        // Spans both attempts below, so the check at the end covers the raised and the silenced
        // failure alike.
        bool connected = false;
        bad.AfterConnect = [&](QObject *) { connected = true; };
        // Not silenced: the error is raised.
        try {
            bad.Connect();
            ADD_FAILURE() << "connected";
        } catch (const EMyError &e) {
            EXPECT_TRUE(e.Message().contains(c.message)) << e.what();
            // Error texts may end up on screen or in logs, so they must not carry the password
            // that was tried.
            EXPECT_FALSE(e.Message().contains(c.password)) << "the password shows in the message";
            EXPECT_NE(e.ErrorCode(), 0);
        }
        // Silenced: abandoned without a report.
        QStringList seen;
        // Setting fail to false does not make Connect() return normally: it throws EAbort in place
        // of the EMyError, so code after the call still does not run as if connected.
        bad.OnError = [&](QObject *, const EMyError &e, bool &fail) {
            seen << e.Message();
            fail = false;
        };
        EXPECT_THROW(bad.Connect(), EAbort);
        EXPECT_EQ(seen.size(), 1);
        EXPECT_FALSE(bad.Connected());
        EXPECT_FALSE(connected);
        // A null override cursor means that a wait cursor set during the attempt was also restored
        // on the way out through an exception.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stays";
    }
    // The same connection object connects once its settings are right.
    MyConnection later;
    setUp(later);
    later.setPassword("Wrong-Pw-Secret");
    // A failed attempt must leave no state behind that blocks the next one; only the password
    // changes before the second Connect().
    EXPECT_THROW(later.Connect(), EMyError);
    later.setPassword(MariaDbServer::password());
    later.Connect();
    EXPECT_TRUE(later.Connected());
}

TEST_F(DbTest, DatabaseAndTableLists) {
    sql("CREATE TABLE `mails` (id INT)");
    sql("CREATE TABLE `odd name` (id INT)");
    // IF NOT EXISTS lets the test pass over a t_other left by an interrupted run.
    admin.execute("CREATE DATABASE IF NOT EXISTS `t_other`");
    admin.execute("CREATE TABLE IF NOT EXISTS `t_other`.`elsewhere` (id INT)");
    QStringList databases;
    connection.GetDatabaseNames(databases);
    EXPECT_TRUE(databases.contains(database));
    EXPECT_TRUE(databases.contains("t_other"));
    EXPECT_TRUE(databases.contains("information_schema"));
    QStringList tables;
    connection.GetTableNames(tables);
    EXPECT_EQ(tables, (QStringList{"mails", "odd name"}));
    // Choosing another database while connected switches the session.
    connection.setDatabase("t_other");
    // tables still holds the two names from the first call; getting just "elsewhere" means that
    // the list is replaced, not appended to.
    connection.GetTableNames(tables);
    EXPECT_EQ(tables, QStringList{"elsewhere"});
    // An unknown database is an error and leaves the choice as it was.
    EXPECT_THROW(connection.setDatabase("t_missing"), EMyError);
    EXPECT_EQ(connection.Database(), "t_other");
    // TearDown() drops just the test's own database, so t_other has to go here.
    admin.execute("DROP DATABASE `t_other`");
    // Without a database there are no tables to list.
    MyConnection bare;
    setUp(bare);
    EXPECT_THROW(bare.GetTableNames(tables), EMyError);
}

TEST_F(DbTest, TableInsertQuotesNamesAndBindsValues) {
    const QString table = "mail `x`; DROP TABLE keep; --";
    sql("CREATE TABLE keep (id INT)");
    sql("CREATE TABLE " + quoteIdentifier(table) +
        " (id INT AUTO_INCREMENT PRIMARY KEY, `sub ject` TEXT, `n` INT, body LONGBLOB, flag VARCHAR(5) "
        "DEFAULT 'no')");
    MyTable t;
    t.setObjectName("MyTable1");
    t.setConnection(&connection);
    t.setTableName(table);
    QStringList opened;
    t.AfterOpen = [&](QObject *) { opened = t.FieldNames(); };
    t.Open();
    EXPECT_EQ(opened, (QStringList{"id", "sub ject", "n", "body", "flag"}));
    EXPECT_EQ(t.RecordCount(), 0); // no rows fetched on open
    EXPECT_TRUE(t.FieldByName("BODY").IsBlob());

    const QString tricky = "it's a \"quote\" \\ and `tick`; DELETE FROM keep; -- ünïcode";
    QByteArray blob("\0\x01\xff message \r\n", 14);
    blob += QByteArray(300000, 'z');
    QTemporaryDir dir;
    const QString in = dir.filePath("upload.msg");
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(blob);
    }
    t.Insert();
    EXPECT_EQ(t.State(), DataSetState::dsInsert);
    t.FieldByName("sub ject").setAsString(tricky);
    t.FieldByName("n").setAsInteger(42);
    t.FieldByName("body").LoadFromFile(in);
    t.Post();
    EXPECT_EQ(t.State(), DataSetState::dsBrowse);
    // A row with nothing set takes the column defaults.
    t.Insert();
    const qint64 empty = t.RowSize();
    t.FieldByName("sub ject").setAsString(QString::fromUtf8("a\u00fc\u20ac\U0001F600"));
    // Counted as the bytes the text takes in UTF-8: 1 + 2 + 3 + 4.
    EXPECT_EQ(t.RowSize() - empty, 16 + 8 + 10);
    t.Cancel();
    t.Insert();
    t.Post();
    // An inserted row that is cancelled is not stored.
    t.Insert();
    t.FieldByName("n").setAsInteger(7);
    t.Cancel();
    EXPECT_THROW(t.FieldByName("missing"), EDatabaseError);
    EXPECT_THROW(t.Post(), EDatabaseError);

    MyQuery q;
    q.setConnection(&connection);
    q.setSQL("SELECT * FROM " + quoteIdentifier(table) + " ORDER BY id");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("sub ject").AsString(), tricky);
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 42);
    EXPECT_EQ(q.FieldByName("flag").AsString(), "no");
    EXPECT_EQ(q.FieldByName("body").AsBytes(), blob);
    const QString out = dir.filePath("mail.msg");
    q.FieldByName("body").SaveToFile(out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), blob);
    q.Next();
    EXPECT_TRUE(q.FieldByName("sub ject").IsNull());
    EXPECT_EQ(q.FieldByName("flag").AsString(), "no");
    q.Next();
    EXPECT_TRUE(q.Eof());
    QStringList tables;
    connection.GetTableNames(tables);
    EXPECT_TRUE(tables.contains("keep"));
}

TEST_F(DbTest, QueryRunsTextWithBoundParameters) {
    sql("CREATE TABLE m (id INT PRIMARY KEY, who VARCHAR(50))");
    MyQuery q;
    q.setConnection(&connection);
    q.setSQL("INSERT INTO m VALUES (:id, :who)");
    // The statement text stays the same and only the values change; setParam() replaces the value
    // from the round before. The apostrophe in the name would break the statement if the value
    // were pasted in as text.
    for (int i = 1; i <= 3; ++i) {
        q.setParam("id", i);
        q.setParam("who", QStringLiteral("o'neil %1").arg(i));
        q.Execute();
        EXPECT_EQ(q.RowsAffected(), 1);
        // Execute() leaves the dataset closed after an INSERT; the SELECT below, run with the same
        // call, leaves it open.
        EXPECT_FALSE(q.Active());
    }
    // Removes id and who, which the next statement does not use.
    q.clearParams();
    q.setSQL("SELECT who, id FROM m WHERE id >= :low ORDER BY id");
    q.setParam("low", 2);
    q.Execute();
    ASSERT_TRUE(q.Active());
    // Names follow the select list, not the column order of the table.
    EXPECT_EQ(q.FieldNames(), (QStringList{"who", "id"}));
    EXPECT_EQ(q.RecordCount(), 2);
    QStringList seen;
    // RecNo() counts from 1 within the result and is not the id: the row with id 2 comes out as
    // "1:o'neil 2".
    for (q.First(); !q.Eof(); q.Next())
        seen << QString::number(q.RecNo()) + ":" + q.Fields(0).AsString();
    EXPECT_EQ(seen, (QStringList{"1:o'neil 2", "2:o'neil 3"}));
    q.First();
    EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);

    // A statement that returns no rows cannot be opened; an empty result opens empty.
    q.clearParams();
    q.setSQL("DELETE FROM m WHERE id = 99");
    EXPECT_THROW(q.Open(), EDatabaseError);
    q.setSQL("SELECT * FROM m WHERE id > 10");
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Eof());

    // A faulty statement: the server's message.
    q.setSQL("SELECT* fro m");
    try {
        q.Open();
        ADD_FAILURE() << "opened";
    } catch (const EMyError &e) {
        EXPECT_TRUE(e.Message().contains("SQL syntax")) << e.what();
        // 1064 is the server's code for a syntax error.
        EXPECT_EQ(e.ErrorCode(), 1064);
    }
    EXPECT_FALSE(q.Active());
    MyQuery orphan;
    orphan.setSQL("SELECT 1");
    // With no connection assigned there is nothing to open, so the call is refused with an
    // exception.
    EXPECT_THROW(orphan.Open(), EDatabaseError);
}

TEST_F(DbTest, FailedPostGoesToThePostErrorHandlerThenOnError) {
    sql("CREATE TABLE u (id INT PRIMARY KEY, name VARCHAR(10) NOT NULL)");
    MyTable t;
    t.setConnection(&connection);
    t.setTableName("u");
    t.Open();
    QStringList calls;
    // Leaves the bool untouched, so the error is still raised after the handler has run.
    connection.OnError = [&](QObject *, const EMyError &e, bool &) { calls << "connection:" + e.Message(); };
    // The handler captures answer by reference, so assigning to it later changes the reply without
    // a new handler.
    DataAction answer = DataAction::daFail;
    t.OnPostError = [&](QObject *, const EDatabaseError &e, DataAction &action) {
        calls << "post:" + e.Message();
        action = answer;
    };
    t.Insert();
    t.FieldByName("id").setAsInteger(1);
    t.FieldByName("name").setAsString("first");
    t.Post();
    EXPECT_TRUE(calls.isEmpty());

    t.Insert();
    // The id repeats the row just stored, so the primary key makes the server refuse it.
    t.FieldByName("id").setAsInteger(1);
    t.FieldByName("name").setAsString("twice");
    EXPECT_THROW(t.Post(), EMyError);
    // The dataset's handler is asked first; its daFail passes the error on to the connection's
    // OnError, and then Post() throws.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith("post:Duplicate entry")) << calls[0].toStdString();
    EXPECT_TRUE(calls[1].startsWith("connection:Duplicate entry")) << calls[1].toStdString();
    EXPECT_EQ(t.State(), DataSetState::dsInsert); // the row stays in insert state

    calls.clear();
    answer = DataAction::daAbort;
    // The same row is posted again, as it is still in insert state. daAbort ends the post with
    // EAbort and skips OnError, hence a single call.
    EXPECT_THROW(t.Post(), EAbort);
    EXPECT_EQ(calls.size(), 1);

    // A retry after the handler mended the row stores it.
    calls.clear();
    // Gives the pending row a free id and asks for another try. It records nothing in calls, so an
    // empty list at the end means that the first failure never reached the connection's OnError.
    t.OnPostError = [&](QObject *, const EDatabaseError &, DataAction &action) {
        t.FieldByName("id").setAsInteger(2);
        action = DataAction::daRetry;
    };
    t.Post();
    MyQuery q;
    q.setConnection(&connection);
    q.setSQL("SELECT name FROM u ORDER BY id");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    q.Next();
    EXPECT_EQ(q.Fields(0).AsString(), "twice");
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DbTest, LostConnectionReconnectsButNeverSendsTheStatementAgain) {
    sql("CREATE TABLE r (id INT)");
    sql("INSERT INTO r VALUES (1), (2)");
    // Lets a loss be put to OnConnectionLost, whose mode argument then decides between
    // reconnecting and raising.
    connection.Options.LocalFailover = true;
    QStringList lost;
    RetryMode answer = RetryMode::rmReconnect;
    // component is the dataset whose call met the loss, here recorded by its object name.
    connection.OnConnectionLost = [&](QObject *, QObject *component, ConnLostCause, RetryMode &mode) {
        lost << component->objectName();
        mode = answer;
    };
    int disconnects = 0;
    connection.AfterDisconnect = [&](QObject *) { ++disconnects; };
    MyTable t;
    t.setObjectName("MyTable1");
    t.setConnection(&connection);
    t.setTableName("r");
    t.Open();
    // Rows already read stay readable across the reconnect.
    MyQuery kept;
    kept.setConnection(&connection);
    kept.setSQL("SELECT id FROM r ORDER BY id");
    kept.Open();

    // The insert fails with the loss itself; it is not sent a second time.
    const qint64 before = connection.ConnectionId();
    admin.execute(QStringLiteral("KILL %1").arg(before));
    t.Insert();
    t.FieldByName("id").setAsInteger(3);
    // The post throws even though the connection comes back. After a loss a client cannot know
    // whether the server ran the statement, and sending an INSERT again could store the row twice.
    try {
        t.Post();
        ADD_FAILURE() << "the post did not fail";
    } catch (const EMyError &e) {
        EXPECT_TRUE(isConnectionLost(e)) << e.ErrorCode() << " " << e.Message().toStdString();
    }
    EXPECT_EQ(lost, QStringList{"MyTable1"});
    EXPECT_TRUE(connection.Connected());
    EXPECT_NE(connection.ConnectionId(), before);
    // A successful reconnect is not a disconnect to the outside: AfterDisconnect does not fire.
    EXPECT_EQ(disconnects, 0);
    MyQuery count;
    count.setConnection(&connection);
    count.setSQL("SELECT COUNT(*) FROM r");
    count.Open();
    // Still the two original rows: the failed insert was neither stored nor repeated.
    EXPECT_EQ(count.Fields(0).AsInteger(), 2);
    ASSERT_TRUE(kept.Active());
    kept.Next();
    EXPECT_EQ(kept.Fields(0).AsInteger(), 2);
    // The new session keeps the database, and the prepared insert is prepared anew.
    t.Post();
    // An open result does not follow the table; closing and opening runs the COUNT again. It gives
    // 3 because the pending row with id 3 was kept through the failure and could be posted.
    count.Close();
    count.Open();
    EXPECT_EQ(count.Fields(0).AsInteger(), 3);

    // Left to raise, the error reaches the caller.
    answer = RetryMode::rmRaise;
    count.Close();
    admin.execute(QStringLiteral("KILL %1").arg(connection.ConnectionId()));
    EXPECT_THROW(count.Open(), EMyError);
    // Two entries so far: the insert and this query. The handler is asked before the error is
    // raised, also when its answer is rmRaise.
    EXPECT_EQ(lost.size(), 2);

    // A server that is gone for good closes the connection, with the loss as the error.
    connection.Disconnect();
    connection.Connect();
    // The port matters only when a connection is made, so the live session goes on while the
    // coming reconnect finds nobody listening. The condition keeps the value different from the
    // server's own port.
    connection.setPort(server->port() == 1 ? 2 : 1);
    answer = RetryMode::rmReconnect;
    admin.execute(QStringLiteral("KILL %1").arg(connection.ConnectionId()));
    try {
        count.Open();
        ADD_FAILURE() << "the query did not fail";
    } catch (const EMyError &e) {
        EXPECT_TRUE(isConnectionLost(e)) << e.Message().toStdString();
    }
    EXPECT_FALSE(connection.Connected());
    // Unlike the successful reconnect, which left the count at 0, giving up on the server closes
    // the connection and fires AfterDisconnect.
    EXPECT_EQ(disconnects, 2);
}

TEST_F(DbTest, OneStatementPerCall) {
    sql("CREATE TABLE victim (id INT)");
    MyQuery q;
    q.setConnection(&connection);
    for (const QString &text : {QStringLiteral("SELECT 1; INSERT INTO victim VALUES (1)"),
                                QStringLiteral("SELECT 1; DROP TABLE victim")}) {
        // Buffered and streamed reading are both tried, as each has to refuse a second statement.
        for (bool streamed : {false, true}) {
            q.setUniDirectional(streamed);
            q.setSQL(text);
            EXPECT_THROW(q.Execute(), EMyError) << text.toStdString();
        }
        EXPECT_THROW(connection.execute(text), EMyError);
    }
    q.setUniDirectional(false);
    // A count of 0 covers both texts: the INSERT did not run, and the table still exists, or this
    // SELECT would throw.
    q.setSQL("SELECT COUNT(*) FROM victim");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}

TEST_F(DbTest, UniDirectionalQueryReadsOneRowAtATime) {
    sql("CREATE TABLE s (id INT, name VARCHAR(20), sent DATETIME, data LONGBLOB, price DECIMAL(6,2))");
    sql("INSERT INTO s VALUES (1, 'caf\u00e9', '2024-03-05 09:12:00', x'00ff', 1.5), "
        "(2, NULL, NULL, NULL, NULL), (3, 'three', '2024-01-01 00:00:00', 'abc', 2)");
    MyQuery q;
    q.setObjectName("MyQuery1");
    q.setConnection(&connection);
    // Set before Open(): rows are then read one at a time and not kept, which limits where the
    // cursor can go.
    q.setUniDirectional(true);
    q.setSQL("SELECT * FROM s ORDER BY id");
    q.Open();
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.FieldNames(), (QStringList{"id", "name", "sent", "data", "price"}));
    EXPECT_TRUE(q.FieldByName("data").IsBlob());
    EXPECT_FALSE(q.FieldByName("name").IsBlob());
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    EXPECT_EQ(q.Fields(1).AsString(), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(q.Fields(2).Value().toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(9, 12)));
    // The length is given because the data starts with a zero byte.
    EXPECT_EQ(q.Fields(3).AsBytes(), QByteArray("\x00\xff", 2));
    EXPECT_DOUBLE_EQ(q.Fields(4).Value().toDouble(), 1.5);
    q.First(); // still on the first row
    q.Next();
    EXPECT_EQ(q.RecNo(), 2);
    EXPECT_TRUE(q.Fields(1).IsNull());
    EXPECT_TRUE(q.Fields(3).IsNull());
    // value() takes a row index from 0, so this asks for record 1 while record 2 is current.
    // Passed rows are not kept, and the result is an invalid value.
    EXPECT_FALSE(q.value(0, 0).isValid()); // the row before is gone
    // Going back would need row 1, which is gone. The First() above was fine because the cursor
    // had not moved yet.
    EXPECT_THROW(q.First(), EDatabaseError);
    q.Next();
    EXPECT_EQ(q.FieldByName("data").AsBytes(), "abc");
    // Being on the last row is not the end; Eof turns true when the next Next() finds no row.
    EXPECT_FALSE(q.Eof());
    q.Next();
    EXPECT_TRUE(q.Eof());
    // All three rows have been read by now, so the count is complete although none of the passed
    // rows is kept.
    EXPECT_EQ(q.RecordCount(), 3);

    // Another statement ends an unfinished read, which then says so.
    q.Close();
    q.Open();
    // Asked on the same connection while q still has rows to read, so the pending result is given
    // up and the next Next() throws instead of ending quietly as if at Eof.
    EXPECT_GT(connection.MaxAllowedPacket(), 0);
    EXPECT_FALSE(connection.ServerVersion().isEmpty());
    EXPECT_THROW(q.Next(), EDatabaseError);
    // An empty result opens with no row.
    q.setSQL("SELECT * FROM s WHERE id > 10");
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.IsEmpty());
    q.setSQL("SELECT * FROM nosuch");
    EXPECT_THROW(q.Open(), EMyError);
}

TEST_F(DbTest, LocalhostGoesThroughTheSocket) {
    MyConnection local;
    setUp(local, database);
    local.setServer("localhost");
    local.setPort(1); // nothing listens there: only the socket can answer
    local.setSocket(server->socketPath());
    local.Connect();
    QStringList tables;
    local.GetTableNames(tables);
    EXPECT_TRUE(local.Connected());
    // Asks the server for its own socket path, which proves that the answer comes from the private
    // test server and not from another one on the machine.
    QSqlQuery q = local.execute("SELECT @@socket");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), server->socketPath());
    local.Disconnect();
    // A server named by address does not use it.
    local.setServer(server->host());
    // The port is still 1, so a connection by address has nothing to reach and fails although the
    // socket path is still set.
    EXPECT_THROW(local.Connect(), EMyError);
}

TEST_F(DbTest, ModelShowsTheOpenResult) {
    sql("CREATE TABLE g (id INT, name VARCHAR(20), data LONGBLOB)");
    sql("INSERT INTO g VALUES (1, 'one', 'x'), (2, NULL, NULL)");
    MyQuery q;
    q.setConnection(&connection);
    MyDataModel model;
    // Attached while the query is closed: the model has no rows yet and must pick up the later
    // Open() by itself.
    model.setDataSet(&q);
    EXPECT_EQ(model.rowCount(), 0);
    q.setSQL("SELECT * FROM g ORDER BY id");
    q.Open();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "one");
    // A blob cell shows a fixed marker in place of its content; the NULL name in the next row
    // shows as empty text.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "(BLOB)");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "");
    q.Next();
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "1"); // the model does not follow the cursor
    q.setSQL("SELECT name FROM g WHERE id = 1");
    // Changing the SQL closes the query, so the model is empty at once and not only after the next
    // Open().
    EXPECT_EQ(model.rowCount(), 0);
    q.Open();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DbTest, DisconnectClosesTheDatasets) {
    sql("CREATE TABLE d (id INT)");
    MyTable t;
    t.setConnection(&connection);
    t.setTableName("d");
    MyQuery q;
    q.setConnection(&connection);
    q.setSQL("SELECT 1 AS one");
    // Opening connects.
    t.Open();
    q.Open();
    EXPECT_TRUE(connection.Connected());
    connection.Disconnect();
    // Both datasets were closed by the connection; nothing called Close() on them.
    EXPECT_FALSE(t.Active());
    EXPECT_FALSE(q.Active());
    // Insert() and Next() do not reopen a closed dataset; they throw, and the caller has to open
    // it again.
    EXPECT_THROW(t.Insert(), EDatabaseError);
    EXPECT_THROW(q.Next(), EDatabaseError);
    // A dataset may outlive its connection.
    auto gone = std::make_unique<MyConnection>();
    setUp(*gone, database);
    MyQuery left;
    left.setConnection(gone.get());
    left.setSQL("SELECT 1");
    left.Open();
    // Destroying the connection closes the query and clears its pointer, so left can be asked
    // about its state, and destroyed later, without touching freed memory.
    gone.reset();
    EXPECT_EQ(left.Connection(), nullptr);
    EXPECT_FALSE(left.Active());
}

} // namespace
