// Starts mailhost with both add-ins registered on a store whose Inbox holds 10,000 mails, and on
// one of 100,000, and times each start to the shown Inbox against a lean read of the same files
// taken in the same run (the best of three each): cur and new listed by directory iteration (no
// sort, no status) and each file's header block read with one read of the store's header chunk,
// parsing nothing. Both find the files in the cache (one untimed read before). Then times what
// the user does in the larger Inbox: sorting by subject, selecting all, switching away and back.
//
//   ratio start-up/plain-read-10000, ratio start-up/plain-read   (100,000 mails; each <= 1.2)
//
//   bench_mailhost_explorer [store folder [--start-only]]   (default: a temporary folder; offscreen)

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"

#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"
#include "outlook/Application.h"
#include "outlook/Folder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMails = 100000;
constexpr int kSmallMails = 10000;
constexpr qint64 kHeaderChunk = 64 * 1024; // what the store reads of a mail to list it
constexpr double kTargetRatio = 1.2; // start-up against the plain read
constexpr double kTargetMs = 1000;   // each later step, for the window to stay responsive

QByteArray makeMail(int i) {
    return "Received: from mx.example.org by mail.example.com; Tue, 05 Mar 2024 10:" +
           QByteArray::number(10 + i % 50) + ":30 +0100\nFrom: Sender " + QByteArray::number(i % 97) +
           " <sender" + QByteArray::number(i % 97) +
           "@example.org>\nTo: you@example.com\nSubject: Report number " +
           QByteArray::number((i * 7919) % kMails) +
           "\nDate: Tue, 05 Mar 2024 10:12:00 +0100\nMessage-ID: <b" + QByteArray::number(i) +
           "@example.org>\nContent-Type: text/plain; charset=utf-8\n\n" + QByteArray(800, 'x') + "\n";
}

// Every mail file's header block, read with the bare system calls: one read of the header chunk.
qint64 plainRead(const QString &dir) {
    qint64 bytes = 0;
    static char chunk[kHeaderChunk];
    for (const char *sub : {"/cur", "/new"}) {
        const QByteArray path = QFile::encodeName(dir) + sub;
        DIR *d = ::opendir(path.constData());
        if (!d)
            continue;
        while (const dirent *e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            bytes += got > 0 ? got : 0;
            ::close(fd);
        }
        ::closedir(d);
    }
    return bytes;
}

// A store of `count` mails in its Inbox (made once; a store given on the command line is kept).
QString makeStore(const QString &root, int count) {
    outlook::Application app(root);
    outlook::Folder *inbox = app.session()->defaultFolder(outlook::olFolderInbox);
    const QString inboxDir = inbox->dirPath();
    if (QDir(inboxDir + QStringLiteral("/cur")).count() < uint(count)) {
        std::printf("generating %d mails in %s\n", count, qPrintable(inboxDir));
        for (int i = 0; i < count; ++i) {
            // Every tenth mail is unread.
            QFile f(inboxDir + QStringLiteral("/cur/%1.M%2P1Q1.bench:2,%3")
                                   .arg(1700000000 + i)
                                   .arg(i)
                                   .arg(i % 10 ? QStringLiteral("S") : QString()));
            if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(i)) < 0)
                std::exit(2);
        }
    }
    return inboxDir;
}

// Both add-ins registered, as `./build.sh run` does.
void registerAddins() {
    for (const char *path : {QUILLMERE_PATH, TALLOWDECK_PATH}) {
        QString error;
        InprocLibrary *lib = addin::loadServerLibrary(QString::fromUtf8(path), &error);
        if (!lib || lib->registerServer() != S_OK) {
            std::fprintf(stderr, "cannot register %s: %s\n", path, qPrintable(error));
            std::exit(2);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir tmp;
    // Everything else in a temporary home: the add-ins' data and the user's are not touched.
    for (const auto &[name, sub] :
         {std::pair{"HOME", ""}, std::pair{"XDG_DATA_HOME", "/.local/share"},
          std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_RUNTIME_DIR", "/run"},
          std::pair{"MAILHOST_REGISTRY_DIR", "/registry"}})
        qputenv(name, (tmp.path() + QLatin1String(sub)).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    registerAddins();

    // Three rounds of both, each figure the best of its three: the machine's other work only
    // ever adds to a run. The last round's window stays for the steps after.
    QElapsedTimer t;
    std::unique_ptr<mailhost::HostApp> host;
    mailhost::ExplorerWindow *window = nullptr;
    bool met = true;
    for (const int count : {kSmallMails, kMails}) {
        const QString store = root + QStringLiteral("/%1").arg(count);
        const QString inboxDir = makeStore(store, count);
        plainRead(inboxDir); // both timed runs find the files in the cache
        host.reset();
        host = std::make_unique<mailhost::HostApp>(store);
        host->start();
        double plainMs = 0, startMs = 0;
        qint64 bytes = 0;
        for (int round = 0; round < 3; ++round) {
            t.restart();
            bytes = plainRead(inboxDir);
            const double plain = t.nsecsElapsed() / 1e6;
            host.reset();
            host = std::make_unique<mailhost::HostApp>(store);
            host->dialogs.error = [](const QString &title, const QString &m) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(m));
            };
            t.restart();
            window = host->start();
            QCoreApplication::processEvents();
            const double start = t.nsecsElapsed() / 1e6;
            plainMs = round == 0 ? plain : std::min(plainMs, plain);
            startMs = round == 0 ? start : std::min(startMs, start);
        }
        const double ratio = startMs / plainMs;
        if (window->listModel()->rowCount() != count || host->addins()->modules().size() != 2) {
            std::fprintf(stderr, "listed %d mails of %d with %lld add-ins\n", window->listModel()->rowCount(),
                         count, qlonglong(host->addins()->modules().size()));
            return 2;
        }
        std::printf("%d mails (%lld bytes of header chunks): lean read %.1f ms; start to the shown Inbox with "
                    "both add-ins: %.1f ms\n",
                    count, bytes, plainMs, startMs);
        std::printf("ratio start-up/plain-read%s: %.2f   (target <= %.1f)\n",
                    count == kMails ? "" : qPrintable(QStringLiteral("-%1").arg(count)), ratio, kTargetRatio);
        met = met && ratio <= kTargetRatio;
    }
    if (argc > 2 && qstrcmp(argv[2], "--start-only") == 0)
        return met ? 0 : 1;
    auto step = [&](const char *what) {
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        met = met && ms <= kTargetMs;
        std::printf("%-36s %8.1f ms\n", what, ms);
        t.restart();
    };
    t.restart();
    window->itemList()->header()->setSortIndicator(mailhost::MailListModel::ColSubject, Qt::AscendingOrder);
    step("sort by subject");
    window->itemList()->selectAll();
    step("select all (selection event)");
    outlook::Namespace *ns = host->outlookApp()->session();
    window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderSentMail));
    step("switch to Sent Items");
    window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderInbox));
    step("switch back to the Inbox");
    std::printf("target: every later step <= %.0f ms: %s\n", kTargetMs, met ? "met" : "missed");
    host->quit();
    return met ? 0 : 1;
}
