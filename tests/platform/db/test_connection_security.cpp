// How a connection protects the password and the session: TLS when the server offers it, and
// no clear-text login over the network (a small fake server asks for one).
#include "MariaDbServer.h"

#include "db/ClearTextLogin.h"
#include "db/MyConnection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace db;

namespace {

std::unique_ptr<QCoreApplication> app;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_connection_security";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
};

const auto *environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// A server that greets a client as a native-password server, then asks it to switch to mysql_clear_password, keeps every byte
// the client sends and refuses the login. It listens on a loopback port or a local socket.
class ClearTextServer {
public:
    explicit ClearTextServer(const QString &socketPath = {}) {
        if (socketPath.isEmpty()) {
            m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
            m_port = ntohs(addr.sin_port);
        } else {
            m_listen = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = socketPath.toLocal8Bit();
            qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
            ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        }
        ::listen(m_listen, 1);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClearTextServer() {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Everything the client sent, once the session is over.
    QByteArray received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    static QByteArray packet(const QByteArray &payload, char sequence) {
        QByteArray out;
        out.append(char(payload.size() & 0xff)).append(char((payload.size() >> 8) & 0xff));
        out.append(char(payload.size() >> 16)).append(sequence);
        return out + payload;
    }
    // Reads one packet into m_received; false at the end of the session or after 10 s.
    bool readPacket(int fd) {
        QByteArray header;
        qsizetype wanted = 4;
        for (int part = 0; part < 2; ++part) {
            QByteArray data;
            while (data.size() < wanted) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0)
                    return false;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, size_t(qMin<qsizetype>(wanted - data.size(), 4096)));
                if (n <= 0)
                    return false;
                data.append(buffer, n);
            }
            m_received += data;
            if (part == 0)
                wanted = (uchar(data[0]) | uchar(data[1]) << 8 | uchar(data[2]) << 16);
        }
        return true;
    }
    void serve() {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        const QByteArray scramble = "abcdefghijklmnopqrst";
        QByteArray greeting;
        greeting.append(char(10)).append("5.5.5-10.11.99-fake").append('\0');
        greeting.append("\x01\x00\x00\x00", 4).append(scramble.left(8)).append('\0');
        // Long password, found rows, long flag, with database, protocol 4.1, transactions,
        // secure connection; multiple statements and results, plugin login. No TLS.
        greeting.append("\x0f\xa2", 2).append(char(45)).append("\x02\x00", 2).append("\x0f\x00", 2);
        greeting.append(char(21)).append(QByteArray(10, '\0'));
        greeting.append(scramble.mid(8)).append('\0').append("mysql_native_password").append('\0');
        const auto send = [fd](const QByteArray &bytes) { return ::write(fd, bytes.constData(), bytes.size()); };
        send(packet(greeting, 0));
        if (readPacket(fd)) {
            send(packet(QByteArray("\xfe") + "mysql_clear_password" + '\0' + scramble + '\0', 2));
            if (readPacket(fd))
                send(packet(QByteArray("\xff\x15\x04#28000Access denied (fake)"), 4));
        }
        while (readPacket(fd)) {
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    QByteArray m_received;
};

const QString password = QStringLiteral("Plain-Secret-42");

TEST(ClearTextLogin, TheServerGetsThePasswordOnlyOnTheLocalSocket) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ctl-XXXXXX"));
    struct Case {
        const char *name;
        bool socket;
    } cases[] = {{"TCP", false}, {"local socket", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("fake%1.sock").arg(c.socket));
        ClearTextServer fake(c.socket ? path : QString());
        MyConnection connection;
        connection.setServer(c.socket ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"));
        connection.setSocket(path);
        connection.setPort(fake.port());
        connection.setUsername(QStringLiteral("ann"));
        connection.setPassword(password);
        QString message;
        try {
            connection.Connect();
        } catch (const EMyError &e) {
            message = e.Message();
        }
        const QByteArray received = fake.received();
        if (c.socket) {
            EXPECT_TRUE(received.contains(password.toUtf8() + '\0'));
            EXPECT_TRUE(message.contains(QStringLiteral("Access denied (fake)"))) << message.toStdString();
        } else {
            EXPECT_FALSE(received.contains(password.toUtf8()));
            EXPECT_TRUE(received.contains("ann")); // the login did start
            EXPECT_EQ(message.toStdString(), clearTextRefusedMessage().toStdString());
        }
    }
}

QString sslCipher(MyConnection &c) {
    QSqlQuery q = c.execute(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'"));
    return q.next() ? q.value(1).toString() : QStringLiteral("(no row)");
}

void setUp(MyConnection &c, const MariaDbServer &server) {
    c.setServer(server.host());
    c.setPort(server.port());
    c.setUsername(MariaDbServer::user());
    c.setPassword(MariaDbServer::password());
}

TEST(Tls, UsedWhenTheServerOffersItAndNotRequired) {
    QTemporaryDir dir;
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();

    MariaDbServer withTls, withoutTls;
    withTls.setTls(certificate, key);
    for (MariaDbServer *server : {&withTls, &withoutTls}) {
        const bool tls = server == &withTls;
        SCOPED_TRACE(tls ? "server with TLS" : "server without TLS");
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        MyConnection c;
        setUp(c, *server);
        c.Connect();
        EXPECT_EQ(sslCipher(c).isEmpty(), !tls) << sslCipher(c).toStdString();
        // The local socket needs none.
        MyConnection local;
        setUp(local, *server);
        local.setServer(QStringLiteral("localhost"));
        local.setSocket(server->socketPath());
        local.Connect();
        EXPECT_TRUE(local.Connected());
    }
}

} // namespace
