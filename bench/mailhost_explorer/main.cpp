// Starts mailhost on a store whose Inbox holds 100,000 mails and times the start to the
// shown Inbox against one plain read of every file's bytes, taken in the same run (the best
// of three each); then times
// what the user does there: sorting by subject, selecting all, switching away and back.
//
//   bench_mailhost_explorer [store folder [--start-only]]   (default: a temporary folder; offscreen)

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"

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

namespace {

constexpr int kMails = 100000;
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

// Every mail file's bytes, read once with the bare library.
qint64 plainRead(const QString &dir) {
    qint64 bytes = 0;
    for (const char *sub : {"/cur", "/new"}) {
        const QString path = dir + QLatin1String(sub);
        for (const QString &name : QDir(path).entryList(QDir::Files)) {
            QFile f(path + u'/' + name);
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    qputenv("MAILHOST_REGISTRY_DIR", (tmp.path() + QStringLiteral("/registry")).toLocal8Bit());
    QString inboxDir;
    {
        outlook::Application app(root);
        outlook::Folder *inbox = app.session()->defaultFolder(outlook::olFolderInbox);
        inboxDir = inbox->dirPath();
        if (QDir(inboxDir + QStringLiteral("/cur")).count() < uint(kMails)) {
            std::printf("generating %d mails in %s\n", kMails, qPrintable(inboxDir));
            for (int i = 0; i < kMails; ++i) {
                // Every tenth mail is unread.
                QFile f(inboxDir + QStringLiteral("/cur/%1.M%2P1Q1.bench:2,%3")
                                       .arg(1700000000 + i)
                                       .arg(i)
                                       .arg(i % 10 ? QStringLiteral("S") : QString()));
                if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(i)) < 0)
                    return 2;
            }
        }
    }
    plainRead(inboxDir); // both timed runs find the files in the cache

    // Three rounds of both, each figure the best of its three: the machine's other work only
    // ever adds to a run. The last round's window stays for the steps after.
    QElapsedTimer t;
    double plainMs = 0, startMs = 0;
    qint64 bytes = 0;
    std::unique_ptr<mailhost::HostApp> host;
    mailhost::ExplorerWindow *window = nullptr;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        bytes = plainRead(inboxDir);
        const double plain = t.nsecsElapsed() / 1e6;
        host.reset();
        host = std::make_unique<mailhost::HostApp>(root);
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
    std::printf("mails listed: %d (%lld bytes)\n", window->listModel()->rowCount(), bytes);
    std::printf("plain read of all files: %.1f ms; start to the shown Inbox: %.1f ms\n", plainMs, startMs);
    std::printf("ratio start-up/plain-read: %.2f\n", ratio);
    std::printf("target: ratio <= %.1f: %s\n", kTargetRatio, ratio <= kTargetRatio ? "met" : "missed");

    bool met = ratio <= kTargetRatio;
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
