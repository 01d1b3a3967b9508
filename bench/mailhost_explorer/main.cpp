// Opens the explorer on a folder of 10,000 mails and times what the user does there:
// opening it, sorting by subject, selecting all, switching away and back.
//
//   bench_mailhost_explorer [store folder]   (default: a temporary folder; offscreen)

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

constexpr int kMails = 10000;
constexpr double kTargetMs = 1000; // each step, for the window to stay responsive

QByteArray makeMail(int i) {
    return "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) +
           "@example.org>\nTo: you@example.com\nSubject: Report number " +
           QByteArray::number((i * 7919) % kMails) +
           "\nDate: Tue, 05 Mar 2024 10:12:00 +0100\nMessage-ID: <b" + QByteArray::number(i) +
           "@example.org>\nContent-Type: text/plain; charset=utf-8\n\n" + QByteArray(800, 'x') + "\n";
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    qputenv("MAILHOST_REGISTRY_DIR", (tmp.path() + QStringLiteral("/registry")).toLocal8Bit());
    {
        outlook::Application app(root);
        outlook::Folder *inbox = app.session()->defaultFolder(outlook::olFolderInbox);
        if (inbox->items()->count() < kMails)
            for (int i = 0; i < kMails; ++i) {
                QFile f(inbox->dirPath() +
                        QStringLiteral("/cur/%1.M%2P1Q1.bench:2,S").arg(1700000000 + i).arg(i));
                if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(i)) < 0)
                    return 2;
            }
    }

    mailhost::HostApp host(root);
    host.dialogs.error = [](const QString &t, const QString &m) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(t), qPrintable(m));
    };
    QElapsedTimer t;
    bool met = true;
    auto step = [&](const char *what) {
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        met = met && ms <= kTargetMs;
        std::printf("%-36s %8.1f ms\n", what, ms);
        t.restart();
    };
    t.start();
    mailhost::ExplorerWindow *window = host.start();
    step("open the explorer on the Inbox");
    std::printf("mails listed: %d\n", window->listModel()->rowCount());
    window->itemList()->header()->setSortIndicator(mailhost::MailListModel::ColSubject, Qt::AscendingOrder);
    step("sort by subject");
    window->itemList()->selectAll();
    step("select all (selection event)");
    outlook::Namespace *ns = host.outlookApp()->session();
    window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderSentMail));
    step("switch to Sent Items");
    window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderInbox));
    step("switch back to the Inbox");
    std::printf("target: every step <= %.0f ms: %s\n", kTargetMs, met ? "met" : "missed");
    host.quit();
    return met ? 0 : 1;
}
