// `build.sh local-db`: where the local server's socket goes for short and long data folders,
// a server whose socket is gone, a port taken while the server was stopped, and
// `local-db stop`; the add-in finds the socket and the port through the data folder's files.
#include "TallowdeckModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    int code = -1;
    QString output;
};

QString login() {
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool processAlive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// A loopback listener on a free port, as another program holding that port.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// One user's home folder (`length` characters long) with the local server started from it.
class LocalServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }
    void TearDown() override {
        if (!m_home.isEmpty())
            localDb({"stop"});
    }

    // Makes the home folder `length` characters long (at least its temporary folder's).
    void makeHome(int length) {
        m_home = m_tmp.path() + QStringLiteral("/h");
        m_home += QString(qMax(0, length - int(m_home.size())), QLatin1Char('h'));
        ASSERT_TRUE(QDir().mkpath(m_home));
        // The add-in, in this process, reads the same data folder.
        qputenv("XDG_DATA_HOME", (m_home + QStringLiteral("/.local/share")).toLocal8Bit());
    }
    QString dataFolder() const {
        return m_home + QStringLiteral("/.local/share/Brindlecove/Tallowdeck/mariadb");
    }
    QString file(const QString &name) const {
        QFile f(dataFolder() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
    }
    pid_t serverPid() const { return pid_t(file(QStringLiteral("mysqld.pid")).toLong()); }

    Outcome localDb(const QStringList &args = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(qEnvironmentVariable("PROJECT_SOURCE_DIR") + QStringLiteral("/build.sh"),
                QStringList{QStringLiteral("local-db")} + args);
        Outcome r;
        if (p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit)
            r.code = p.exitCode();
        r.output = QString::fromLocal8Bit(p.readAll());
        return r;
    }

    // The user's login reaches the table through `socket`.
    static bool reaches(const QString &socket, QString *output) {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("mariadb"), {"--no-defaults", "--socket=" + socket, "--user=" + login(),
                                                 "-N", "-e", "SELECT COUNT(*) FROM mail.mails"});
        const bool ok = client.waitForFinished(30000) && client.exitCode() == 0;
        *output = QString::fromLocal8Bit(client.readAll());
        return ok;
    }

    QTemporaryDir m_tmp{QStringLiteral("/tmp/tdls-XXXXXX")};
    QString m_home;
};

TEST_F(LocalServer, SocketStaysInADataFolderWhosePathFits) {
    makeHome(20);
    const Outcome start = localDb();
    ASSERT_EQ(start.code, 0) << start.output.toStdString();
    const QString socket = dataFolder() + QStringLiteral("/mysqld.sock");
    EXPECT_EQ(file(QStringLiteral("socket")), socket);
    EXPECT_EQ(tallowdeck::TallowdeckLocalSocket(), socket);
    EXPECT_EQ(tallowdeck::TallowdeckLocalPort(), file(QStringLiteral("port")).toInt());
    EXPECT_GT(tallowdeck::TallowdeckLocalPort(), 0);
    QString output;
    EXPECT_TRUE(reaches(socket, &output)) << output.toStdString();

    // Stopped: the process has gone, and a second stop says so.
    const pid_t pid = serverPid();
    ASSERT_TRUE(processAlive(pid));
    const Outcome stop = localDb({"stop"});
    EXPECT_EQ(stop.code, 0) << stop.output.toStdString();
    EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(localDb({"stop"}).output.contains("not running"));
}

TEST_F(LocalServer, LongDataFolderPutsTheSocketInAPrivateFolder) {
    makeHome(150);
    const Outcome start = localDb();
    ASSERT_EQ(start.code, 0) << start.output.toStdString();
    const QString socket = file(QStringLiteral("socket"));
    const QString privateFolder = QStringLiteral("/tmp/tallowdeck-%1").arg(::geteuid());
    EXPECT_EQ(QFileInfo(socket).path(), privateFolder);
    EXPECT_LE(QFile::encodeName(socket).size(), 107);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(privateFolder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(tallowdeck::TallowdeckLocalSocket(), socket);
    QString output;
    EXPECT_TRUE(reaches(socket, &output)) << output.toStdString();

    // The socket removed (a cleaner of /tmp): the server nobody reaches is stopped by its pid
    // and a new one starts.
    const pid_t first = serverPid();
    ASSERT_TRUE(QFile::remove(socket));
    const Outcome again = localDb();
    ASSERT_EQ(again.code, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(QStringLiteral("Stopping the local MariaDB (process %1)").arg(first)))
        << again.output.toStdString();
    EXPECT_FALSE(processAlive(first));
    EXPECT_NE(serverPid(), first);
    EXPECT_TRUE(reaches(socket, &output)) << output.toStdString();
}

TEST_F(LocalServer, PortTakenWhileStoppedIsReplaced) {
    makeHome(20);
    ASSERT_EQ(localDb().code, 0);
    ASSERT_EQ(localDb({"stop"}).code, 0);
    // Another program now holds the port the server had: the next start takes another one.
    Listener other;
    ASSERT_GT(other.port, 0);
    QFile port(dataFolder() + QStringLiteral("/port"));
    ASSERT_TRUE(port.open(QIODevice::WriteOnly));
    port.write(QByteArray::number(other.port) + '\n');
    port.close();
    const Outcome start = localDb();
    ASSERT_EQ(start.code, 0) << start.output.toStdString();
    const int now = file(QStringLiteral("port")).toInt();
    EXPECT_GT(now, 0);
    EXPECT_NE(now, other.port);
    EXPECT_TRUE(start.output.contains(QStringLiteral("127.0.0.1:%1").arg(now))) << start.output.toStdString();
    QString output;
    EXPECT_TRUE(reaches(file(QStringLiteral("socket")), &output)) << output.toStdString();
}

} // namespace
