#include "MyConnection.h"

#include "MyDataSet.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <optional>

namespace db {

namespace {

std::atomic<int> connectionCounter{0};

// Client library errors of a session that is gone: server gone away, lost during a query,
// lost with extended information, and the server's own wait-timeout notice.
bool lostCode(int code) { return code == 2006 || code == 2013 || code == 2055 || code == 4031; }

std::atomic<int> waitCursor{Qt::BusyCursor};

// Shows the SQL-wait cursor for as long as it lives.
class SqlWait {
public:
    SqlWait() {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        m_shown = app && QThread::currentThread() == app->thread();
        if (m_shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::CursorShape(waitCursor.load())));
    }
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

EMyError toMyError(const QSqlError &error) {
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    if (message.isEmpty())
        message = QStringLiteral("Unknown database error");
    return EMyError(message, error.nativeErrorCode().toInt());
}

bool isConnectionLost(const QSqlError &error) { return lostCode(error.nativeErrorCode().toInt()); }

MyConnection::MyConnection(QObject *owner)
    : QObject(owner), m_connectionName(QStringLiteral("db.MyConnection.%1").arg(++connectionCounter)) {}

MyConnection::~MyConnection() {
    // No events from a connection being destroyed: its owner is going too.
    AfterDisconnect = nullptr;
    for (const QPointer<MyDataSet> &set : QList<QPointer<MyDataSet>>(m_dataSets))
        if (set) {
            set->closeForDisconnect();
            set->m_connection = nullptr;
        }
    closeSession();
}

void MyConnection::setDatabase(const QString &v) {
    if (m_connected && !v.isEmpty() && v != m_database)
        execute(QStringLiteral("USE ") + quoteIdentifier(v), QVariantList{}, this,
                ConnLostCause::clServiceQuery);
    m_database = v;
    if (m_db.isValid())
        m_db.setDatabaseName(v);
}

bool MyConnection::openSession(QSqlError *error) {
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    m_db.setHostName(m_server);
    m_db.setPort(m_port);
    m_db.setUserName(m_user);
    m_db.setPassword(m_password);
    m_db.setDatabaseName(m_database);
    m_db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(m_timeout));
    const SqlWait wait;
    if (m_db.open())
        return true;
    *error = m_db.lastError();
    return false;
}

void MyConnection::closeSession() {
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
        closeSession();
        if (error.type() == QSqlError::NoError)
            raiseError(EMyError(QStringLiteral("The MySQL driver is not available"), 0));
        raiseError(error);
    }
    m_connected = true;
    if (AfterConnect)
        AfterConnect(this);
}

void MyConnection::Disconnect() {
    if (m_connected)
        endSession();
}

void MyConnection::endSession() {
    for (const QPointer<MyDataSet> &set : QList<QPointer<MyDataSet>>(m_dataSets))
        if (set)
            set->closeForDisconnect();
    closeSession();
    m_connected = false;
    if (AfterDisconnect)
        AfterDisconnect(this);
}

void MyConnection::raiseError(const EMyError &error) {
    bool fail = true;
    if (OnError)
        OnError(this, error, fail);
    if (!fail)
        throw EAbort();
    throw error;
}

void MyConnection::raiseError(const QSqlError &error) { raiseError(toMyError(error)); }

QSqlQuery MyConnection::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind, bool prepared,
                            QObject *component, ConnLostCause cause) {
    Connect();
    for (bool retried = false;; retried = true) {
        QSqlQuery query(m_db);
        bool ok;
        std::optional<SqlWait> wait(std::in_place);
        if (prepared) {
            ok = query.prepare(sql);
            if (ok) {
                bind(query);
                ok = query.exec();
            }
        } else {
            ok = query.exec(sql);
        }
        wait.reset();
        if (ok)
            return query;
        const QSqlError error = query.lastError();
        if (!retried && Options.LocalFailover && isConnectionLost(error)) {
            RetryMode mode = RetryMode::rmRaise;
            if (OnConnectionLost)
                OnConnectionLost(this, component ? component : this, cause, mode);
            if (mode != RetryMode::rmRaise) {
                query = QSqlQuery();
                m_db.close();
                QSqlError reopenError;
                if (!openSession(&reopenError)) {
                    // The session is gone for good: the connection is closed.
                    endSession();
                    raiseError(reopenError);
                }
                if (mode == RetryMode::rmReconnectExecute)
                    continue;
            }
        }
        raiseError(error);
    }
}

QSqlQuery MyConnection::execute(const QString &sql, const QVariantList &values, QObject *component,
                                ConnLostCause cause) {
    return run(
        sql,
        [&values](QSqlQuery &q) {
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values[i]);
        },
        !values.isEmpty(), component, cause);
}

QSqlQuery MyConnection::execute(const QString &sql, const QVariantMap &namedValues, QObject *component,
                                ConnLostCause cause) {
    return run(
        sql,
        [&namedValues](QSqlQuery &q) {
            for (auto it = namedValues.begin(); it != namedValues.end(); ++it)
                q.bindValue(QLatin1Char(':') + it.key(), it.value());
        },
        !namedValues.isEmpty(), component, cause);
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

qint64 MyConnection::ConnectionId() {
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
