#pragma once
// A connection to a MySQL (MariaDB) server: server, port, user, password and database;
// connect and disconnect with their events; an error event that may silence an error; a
// connection-lost event that may reconnect; the server's databases and the current
// database's tables.
//
// Every call sends one statement: the session refuses several statements in one text. A
// statement that met a lost connection is never sent again by the layer: the connection
// reconnects when asked to and the statement's own error is raised.
//
// Errors go through OnError first, with fail set: a handler that clears fail abandons the
// operation silently (EAbort is raised); otherwise the EMyError is raised. The password is
// kept for connecting only: it has no getter, and no message or log line holds it.

#include "MyError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QHash>

#include <functional>
#include <memory>

class QSqlError;

namespace db {

class MyDataSet;
class RowStream;

// What a connection-lost handler asks for: leave the connection lost, or open a new session
// (the interrupted statement still fails with its error).
enum class RetryMode { rmRaise, rmReconnect };
// The kind of operation that found the connection lost.
enum class ConnLostCause { clUnknown, clExecute, clOpen, clApply, clServiceQuery };

struct ConnectionOptions {
    // Lost connections are reported to OnConnectionLost, which may reconnect.
    bool LocalFailover = false;
};

class MyConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Server READ Server WRITE setServer)
    Q_PROPERTY(QString Socket READ Socket WRITE setSocket)
    Q_PROPERTY(int Port READ Port WRITE setPort)
    Q_PROPERTY(QString Username READ Username WRITE setUsername)
    Q_PROPERTY(QString Database READ Database WRITE setDatabase)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE setLoginPrompt)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected)
    Q_PROPERTY(int ConnectionTimeout READ ConnectionTimeout WRITE setConnectionTimeout)

public:
    explicit MyConnection(QObject *owner = nullptr);
    ~MyConnection() override;

    QString Server() const { return m_server; }
    void setServer(const QString &v) { m_server = v; }
    // The local server's socket, used when Server is empty or "localhost" (empty: the client
    // library's default socket).
    QString Socket() const { return m_socket; }
    void setSocket(const QString &path) { m_socket = path; }
    int Port() const { return m_port; }
    void setPort(int v) { m_port = v; }
    QString Username() const { return m_user; }
    void setUsername(const QString &v) { m_user = v; }
    void setPassword(const QString &v) { m_password = v; }
    QString Database() const { return m_database; }
    // While connected, switches the session to the database (USE).
    void setDatabase(const QString &v);
    // There is no login dialog: the connection always uses the properties as set.
    bool LoginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool v) { m_loginPrompt = v; }
    int ConnectionTimeout() const { return m_timeout; }
    void setConnectionTimeout(int seconds) { m_timeout = seconds; }
    ConnectionOptions Options;

    bool Connected() const { return m_connected; }
    void setConnected(bool v) { v ? Connect() : Disconnect(); }
    // Does nothing when connected; AfterConnect follows a successful connect.
    void Connect();
    // Closes the datasets on this connection first; AfterDisconnect follows. Does nothing
    // when not connected.
    void Disconnect();

    // The server's database names, in the server's order (connects first when needed).
    void GetDatabaseNames(QStringList &list);
    // The table names of the current database.
    void GetTableNames(QStringList &list);
    QString ServerVersion();
    // The largest statement the server takes, in bytes (its setting max_allowed_packet); read
    // once per session.
    qint64 MaxAllowedPacket();

    std::function<void(QObject *sender)> AfterConnect;
    std::function<void(QObject *sender)> AfterDisconnect;
    std::function<void(QObject *sender, const EMyError &error, bool &fail)> OnError;
    std::function<void(QObject *sender, QObject *component, ConnLostCause cause, RetryMode &mode)>
        OnConnectionLost;

    // Runs one statement. `values` are bound to its ? placeholders (or its :name placeholders,
    // given as a map); a statement without values runs as plain text. A lost connection goes
    // to OnConnectionLost (with LocalFailover); errors go through raiseError.
    QSqlQuery execute(const QString &sql, const QVariantList &values = {}, QObject *component = nullptr,
                      ConnLostCause cause = ConnLostCause::clExecute);
    QSqlQuery execute(const QString &sql, const QVariantMap &namedValues, QObject *component = nullptr,
                      ConnLostCause cause = ConnLostCause::clExecute);
    // Runs a statement that returns no rows with `values` bound; the statement is prepared
    // once per session and run again for each call with the same text.
    void executeRepeated(const QString &sql, const QVariantList &values, QObject *component = nullptr,
                         ConnLostCause cause = ConnLostCause::clExecute);
    // Runs a statement whose rows are read one at a time as the caller asks for them. Until the
    // stream is finished or freed, the next statement on this connection ends it first.
    std::unique_ptr<RowStream> openStream(const QString &sql, QObject *component = nullptr,
                                          ConnLostCause cause = ConnLostCause::clOpen);
    // Reports the error to OnError, then raises EMyError, or EAbort when the handler cleared fail.
    [[noreturn]] void raiseError(const EMyError &error);
    [[noreturn]] void raiseError(const QSqlError &error);

    // The server's thread id of this session (as CONNECTION_ID()).
    qint64 ConnectionId();

private:
    friend class MyDataSet;
    friend class RowStream;
    void attach(MyDataSet *set);
    void detach(MyDataSet *set);
    // Makes one attempt with the session; on failure it fills the error.
    using Attempt = std::function<bool(QSqlQuery &query, EMyError &error)>;
    QSqlQuery run(const Attempt &attempt, QObject *component, ConnLostCause cause);
    // Reports a failed statement: a lost connection goes to OnConnectionLost first.
    [[noreturn]] void fail(const EMyError &error, QObject *component, ConnLostCause cause);
    // Server empty or "localhost": the connection goes through the local socket.
    bool isLocal() const;
    // The session's client handle (a MYSQL*).
    void *handle() const;
    // Ends the unfinished stream, if any, so that the session can take a statement.
    void endStream();
    bool openSession(QSqlError *error);
    void closeSession();
    // Closes the datasets and the session; AfterDisconnect follows.
    void endSession();

    QString m_server, m_socket, m_user, m_password, m_database;
    int m_port = 3306;
    int m_timeout = 15;
    bool m_loginPrompt = false;
    bool m_connected = false;
    QString m_connectionName;
    QSqlDatabase m_db;
    QList<QPointer<MyDataSet>> m_dataSets;
    QHash<QString, QSqlQuery> m_statements;
    qint64 m_maxPacket = 0;
    RowStream *m_stream = nullptr;
};

// While it lives, the connection's errors are raised with their message instead of going to
// its (silencing) error handler.
class LoudErrors {
public:
    explicit LoudErrors(MyConnection *c) : m_c(c), m_saved(c ? c->OnError : nullptr) {
        if (m_c)
            m_c->OnError = nullptr;
    }
    ~LoudErrors() {
        if (m_c)
            m_c->OnError = m_saved;
    }
    LoudErrors(const LoudErrors &) = delete;
    LoudErrors &operator=(const LoudErrors &) = delete;

private:
    QPointer<MyConnection> m_c;
    decltype(MyConnection::OnError) m_saved;
};

// The cursor shown while a connection waits on the server (in a graphical application, on
// its GUI thread); Qt::BusyCursor unless changed.
void setSqlWaitCursor(Qt::CursorShape shape);
Qt::CursorShape sqlWaitCursor();

// The message of a Qt Sql error as the server or the client library gave it, and its number.
EMyError toMyError(const QSqlError &error);
// The error means the session to the server is gone.
bool isConnectionLost(const QSqlError &error);
bool isConnectionLost(const EMyError &error);

} // namespace db
