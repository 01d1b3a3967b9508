/*
 * Keeps one MySQL session behind a named Qt SQL connection and sends the statements of its
 * datasets through it. Bound and plain statements go through run, which connects when needed, ends
 * an unfinished row stream and makes a single attempt; openStream takes the same steps itself on
 * the raw client handle. Failures of both meet in fail, which may open a new session first, and
 * leave as an exception from raiseError. The prepared statements and the packet size belong to the
 * current session, so openSession starts them afresh.
 */
#include "MyConnection.h"

#include "ClearTextLogin.h"
#include "MyDataSet.h"
#include "RowStream.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <atomic>

#include <mysql.h>

namespace db {

namespace {

// Numbers the Qt connection names, which are shared by the whole process: a second addDatabase
// under a name in use would replace the first connection. The first object gets
// "db.MyConnection.1".
std::atomic<int> connectionCounter{0};

// Client library errors of a session that is gone: server gone away, lost during a query,
// lost with extended information, and the server's own wait-timeout notice.
bool lostCode(int code) { return code == 2006 || code == 2013 || code == 2055 || code == 4031; }

std::atomic<int> waitCursor{Qt::BusyCursor};

// Shows the SQL-wait cursor for as long as it lives.
class SqlWait {
public:
    // Override cursors belong to the GUI thread. In a console program the cast gives null, and on
    // a worker thread the comparison fails; either way nothing is shown.
    SqlWait() {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        m_shown = app && QThread::currentThread() == app->thread();
        if (m_shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::CursorShape(waitCursor.load())));
    }
    // Override cursors form a stack, so the restore must match a set made by this same object;
    // m_shown remembers whether there was one.
    ~SqlWait() {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    SqlWait(const SqlWait &) = delete;
    SqlWait &operator=(const SqlWait &) = delete;

private:
    bool m_shown;
};

} // namespace

void setSqlWaitCursor(Qt::CursorShape shape) { waitCursor = int(shape); }
Qt::CursorShape sqlWaitCursor() { return Qt::CursorShape(waitCursor.load()); }

// The server's text is preferred to the driver's, and a message is never empty. A native code that
// is missing or not a number becomes 0, which lostCode does not take for a lost connection.
EMyError toMyError(const QSqlError &error) {
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    if (message.isEmpty())
        message = QStringLiteral("Unknown database error");
    return EMyError(message, error.nativeErrorCode().toInt());
}

bool isConnectionLost(const QSqlError &error) { return lostCode(error.nativeErrorCode().toInt()); }

bool isConnectionLost(const EMyError &error) { return lostCode(error.ErrorCode()); }

MyConnection::MyConnection(QObject *owner)
    : QObject(owner), m_connectionName(QStringLiteral("db.MyConnection.%1").arg(++connectionCounter)) {}

MyConnection::~MyConnection() {
    // No events from a connection being destroyed: its owner is going too.
    AfterDisconnect = nullptr;
    // Works on a copy of the list, so that closing a dataset cannot disturb the loop; a dataset
    // already freed shows up as null.
    for (const QPointer<MyDataSet> &set : QList<QPointer<MyDataSet>>(m_dataSets))
        if (set) {
            set->closeForDisconnect();
            // The dataset may outlive the connection. With the link cleared, its destructor does
            // not call detach on a freed object, and a later Open reports a missing connection.
            set->m_connection = nullptr;
        }
    closeSession();
}

void MyConnection::setDatabase(const QString &v) {
    // The session is switched before the name is stored: if USE fails, the exception leaves
    // m_database as it was. An empty or unchanged name sends nothing.
    if (m_connected && !v.isEmpty() && v != m_database)
        execute(QStringLiteral("USE ") + quoteIdentifier(v), QVariantList{}, this,
                ConnLostCause::clServiceQuery);
    m_database = v;
    if (m_db.isValid())
        m_db.setDatabaseName(v);
}

// Reports failure through `error`, which must not be null, and raises nothing itself: Connect and
// fail clean up in different ways.
bool MyConnection::openSession(QSqlError *error) {
    QString guardError;
    // Must come before open, because the client library chooses the login plugin while it
    // connects.
    if (!guardClearTextLogin(&guardError)) {
        *error = QSqlError(QStringLiteral("Cannot connect"), guardError, QSqlError::ConnectionError);
        return false;
    }
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    // The properties are copied at each opening, so a server, user or password changed while
    // connected takes effect with the next session.
    m_db.setHostName(m_server);
    m_db.setPort(m_port);
    m_db.setUserName(m_user);
    m_db.setPassword(m_password);
    m_db.setDatabaseName(m_database);
    // With a timeout of 15 and a remote server the options become
    // "MYSQL_OPT_CONNECT_TIMEOUT=15;SSL_CIPHER=".
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(m_timeout);
    // As the server's own clients do: "localhost" (or no server) is the local socket.
    if (isLocal() && !m_socket.isEmpty())
        options += QStringLiteral(";UNIX_SOCKET=") + m_socket;
    // Over the network: TLS when the server offers it, a plain session when it does not. The
    // driver asks the client library for TLS only when a TLS file or cipher list is named; an
    // empty cipher list asks for it and keeps the library's ciphers.
    if (!isLocal())
        options += QStringLiteral(";SSL_CIPHER=");
    m_db.setConnectOptions(options);
    // Statements prepared in an earlier session mean nothing to the new one, and its packet limit
    // may differ; 0 stands for "not read yet".
    m_statements.clear();
    m_maxPacket = 0;
    const SqlWait wait;
    if (!m_db.open()) {
        *error = m_db.lastError();
        return false;
    }
    // The driver asks for several statements per text; one text is one statement here.
    auto *mysql = static_cast<MYSQL *>(handle());
    // The option is set on a live session, hence after open. A session that refuses it is closed
    // again and counts as a failed connect.
    if (!mysql || mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
        *error =
            QSqlError(QStringLiteral("Cannot switch off multiple statements"),
                      mysql ? QString::fromUtf8(mysql_error(mysql)) : QString(), QSqlError::ConnectionError);
        m_db.close();
        return false;
    }
    // Read with the session, so that a later check costs no statement that could fail.
    QSqlQuery packet(m_db);
    // A failure here does not fail the connect: m_maxPacket stays 0 and MaxAllowedPacket asks
    // again.
    if (packet.exec(QStringLiteral("SELECT @@max_allowed_packet")) && packet.next())
        m_maxPacket = packet.value(0).toLongLong();
    return true;
}

void MyConnection::closeSession() {
    // The order matters: the stream and the prepared statements use the session, so they go before
    // it closes. m_db must then be emptied before removeDatabase, since Qt expects no QSqlDatabase
    // copy or query of that name to be left.
    endStream();
    m_statements.clear();
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void MyConnection::Connect() {
    if (m_connected)
        return;
    QSqlError error;
    if (!openSession(&error)) {
        // Removes the half-made Qt connection, so that the next Connect starts from nothing.
        closeSession();
        // A failed open without an error of its own must still raise one. raiseError does not
        // return, so the second call is reached only with a real error.
        if (error.type() == QSqlError::NoError)
            raiseError(EMyError(QStringLiteral("The MySQL driver is not available"), 0));
        raiseError(error);
    }
    // Set before the event, so that a handler can run statements: their own call of Connect
    // returns at once.
    m_connected = true;
    if (AfterConnect)
        AfterConnect(this);
}

void MyConnection::Disconnect() {
    if (m_connected)
        endSession();
}

void MyConnection::endSession() {
    // Datasets close while the session still exists, since one of them may be reading a stream
    // from it. m_connected is false before AfterDisconnect runs, so the handler sees the
    // connection as closed.
    for (const QPointer<MyDataSet> &set : QList<QPointer<MyDataSet>>(m_dataSets))
        if (set)
            set->closeForDisconnect();
    closeSession();
    m_connected = false;
    if (AfterDisconnect)
        AfterDisconnect(this);
}

void MyConnection::raiseError(const EMyError &error) {
    // Starts as true, so a handler that leaves it alone, or no handler at all, lets the error
    // through as EMyError.
    bool fail = true;
    if (OnError)
        OnError(this, error, fail);
    if (!fail)
        throw EAbort();
    throw error;
}

void MyConnection::raiseError(const QSqlError &error) { raiseError(toMyError(error)); }

bool MyConnection::isLocal() const {
    return m_server.isEmpty() || m_server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

void *MyConnection::handle() const {
    if (!m_db.isValid() || !m_db.driver())
        return nullptr;
    const QVariant v = m_db.driver()->handle();
    // The driver's variant holds the pointer itself, so constData points to a MYSQL* and is read
    // through once. The type name is checked first because the cast is valid for that type alone;
    // callers must expect null.
    if (!v.isValid() || (qstrcmp(v.typeName(), "MYSQL*") != 0 && qstrcmp(v.typeName(), "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL *const *>(v.constData());
}

void MyConnection::endStream() {
    if (m_stream)
        m_stream->finish(true);
}

void MyConnection::fail(const EMyError &error, QObject *component, ConnLostCause cause) {
    // With LocalFailover set and a handler asking for rmReconnect, error 2013 opens a new session
    // and the caller still gets 2013. Error 1062 skips this block and is raised directly. Without
    // a handler the mode stays rmRaise and nothing is reopened.
    if (Options.LocalFailover && isConnectionLost(error)) {
        RetryMode mode = RetryMode::rmRaise;
        if (OnConnectionLost)
            OnConnectionLost(this, component ? component : this, cause, mode);
        if (mode == RetryMode::rmReconnect) {
            // A new session for what comes next; the interrupted statement is not sent again,
            // since the server may have carried it out before the loss.
            endStream();
            m_statements.clear();
            m_db.close();
            // The reason for a failed reopening is dropped; the caller sees the error that started
            // it.
            QSqlError reopenError;
            if (!openSession(&reopenError))
                endSession(); // the server is gone for good: the connection is closed
        }
    }
    raiseError(error);
}

QSqlQuery MyConnection::run(const Attempt &attempt, QObject *component, ConnLostCause cause) {
    Connect();
    endStream();
    QSqlQuery query(m_db);
    EMyError error(QString(), 0);
    bool ok;
    {
        // The scope ends the wait cursor before fail runs, so event handlers do not work under it.
        const SqlWait wait;
        ok = attempt(query, error);
    }
    if (ok)
        return query;
    // Lets go of the failed query first, because fail may close the session it belongs to.
    query = QSqlQuery();
    fail(error, component, cause);
}

namespace {

// Runs `sql` as plain text, or prepared with the values that `bind` sets when there are any.
bool runStatement(QSqlQuery &q, const QString &sql, bool hasValues,
                  const std::function<void(QSqlQuery &)> &bind, EMyError &error) {
    bool ok;
    // Without values the text goes out as it is, and a ? in it is no placeholder. With values,
    // binding waits for prepare, which is what makes the placeholders known.
    if (!hasValues) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        if (ok) {
            bind(q);
            ok = q.exec();
        }
    }
    if (!ok)
        error = toMyError(q.lastError());
    return ok;
}

} // namespace

QSqlQuery MyConnection::execute(const QString &sql, const QVariantList &values, QObject *component,
                                ConnLostCause cause) {
    const auto bind = [&values](QSqlQuery &q) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
    };
    return run(
        [&](QSqlQuery &q, EMyError &error) { return runStatement(q, sql, !values.isEmpty(), bind, error); },
        component, cause);
}

QSqlQuery MyConnection::execute(const QString &sql, const QVariantMap &namedValues, QObject *component,
                                ConnLostCause cause) {
    const auto bind = [&namedValues](QSqlQuery &q) {
        // The map's keys carry no colon: the key "id" is bound to :id.
        for (auto it = namedValues.begin(); it != namedValues.end(); ++it)
            q.bindValue(QLatin1Char(':') + it.key(), it.value());
    };
    return run([&](QSqlQuery &q,
                   EMyError &error) { return runStatement(q, sql, !namedValues.isEmpty(), bind, error); },
               component, cause);
}

void MyConnection::executeRepeated(const QString &sql, const QVariantList &values, QObject *component,
                                   ConnLostCause cause) {
    run(
        [&](QSqlQuery &, EMyError &error) {
            // The lookup runs inside the attempt, after run has connected, so a statement found
            // here belongs to the current session. The key is the exact text; one more space makes
            // another statement.
            auto it = m_statements.find(sql);
            if (it == m_statements.end()) {
                // A handful of texts at most; a caller that builds many starts afresh.
                if (m_statements.size() >= 32)
                    m_statements.clear();
                QSqlQuery prepared(m_db);
                if (!prepared.prepare(sql)) {
                    error = toMyError(prepared.lastError());
                    return false;
                }
                it = m_statements.insert(sql, prepared);
            }
            QSqlQuery &q = it.value();
            // Values are bound by position from 0 and replace those of the previous call, so the
            // caller must give one for each placeholder.
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
            if (q.exec())
                return true;
            // The error is copied before the erase, which frees the query that q refers to. A
            // failed statement is not kept; the next call prepares it again.
            error = toMyError(q.lastError());
            m_statements.erase(it);
            return false;
        },
        component, cause);
}

std::unique_ptr<RowStream> MyConnection::openStream(const QString &sql, QObject *component,
                                                    ConnLostCause cause) {
    Connect();
    // The client library takes no new statement while rows of an unbuffered result are unread, so
    // the previous stream has to end first.
    endStream();
    auto *mysql = static_cast<MYSQL *>(handle());
    if (!mysql)
        raiseError(EMyError(QStringLiteral("The MySQL driver gives no client handle"), 0));
    MYSQL_RES *result = nullptr;
    {
        const SqlWait wait;
        const QByteArray text = sql.toUtf8();
        // mysql_use_result leaves the rows to be fetched one by one instead of storing them all in
        // the client.
        if (mysql_real_query(mysql, text.constData(), text.size()) == 0)
            result = mysql_use_result(mysql);
    }
    // No result means either an error or a statement that has no rows, such as an UPDATE; only the
    // error number tells them apart.
    if (!result) {
        if (mysql_errno(mysql) != 0)
            fail(EMyError(QString::fromUtf8(mysql_error(mysql)), int(mysql_errno(mysql))), component, cause);
        // A statement without rows.
        return nullptr;
    }
    std::unique_ptr<RowStream> stream(new RowStream(this, result, component));
    // A borrowed pointer for endStream; the caller owns the stream.
    m_stream = stream.get();
    return stream;
}

namespace {

QStringList firstColumn(QSqlQuery query) {
    QStringList out;
    while (query.next())
        out << query.value(0).toString();
    return out;
}

} // namespace

void MyConnection::GetDatabaseNames(QStringList &list) {
    // The list is assigned only after the statement succeeded, so an error leaves the caller's
    // list unchanged.
    list = firstColumn(
        execute(QStringLiteral("SHOW DATABASES"), QVariantList{}, this, ConnLostCause::clServiceQuery));
}

void MyConnection::GetTableNames(QStringList &list) {
    list = firstColumn(
        execute(QStringLiteral("SHOW TABLES"), QVariantList{}, this, ConnLostCause::clServiceQuery));
}

QString MyConnection::ServerVersion() {
    QSqlQuery q =
        execute(QStringLiteral("SELECT VERSION()"), QVariantList{}, this, ConnLostCause::clServiceQuery);
    return q.next() ? q.value(0).toString() : QString();
}

qint64 MyConnection::MaxAllowedPacket() {
    // Zero means the read at connecting gave nothing. If this one gives no row either, 0 is
    // returned and the next call asks again.
    if (m_maxPacket <= 0) {
        QSqlQuery q = execute(QStringLiteral("SELECT @@max_allowed_packet"), QVariantList{}, this,
                              ConnLostCause::clServiceQuery);
        m_maxPacket = q.next() ? q.value(0).toLongLong() : 0;
    }
    return m_maxPacket;
}

qint64 MyConnection::ConnectionId() {
    // Asked of the server on each call, since a reconnect brings a new id.
    QSqlQuery q = execute(QStringLiteral("SELECT CONNECTION_ID()"), QVariantList{}, this,
                          ConnLostCause::clServiceQuery);
    return q.next() ? q.value(0).toLongLong() : 0;
}

void MyConnection::attach(MyDataSet *set) {
    if (!m_dataSets.contains(set))
        m_dataSets.append(set);
}

void MyConnection::detach(MyDataSet *set) { m_dataSets.removeAll(set); }

} // namespace db
