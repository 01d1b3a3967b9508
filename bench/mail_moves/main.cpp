// Moves and deletes in a shown folder, per mail, against the same work on a small folder:
// - moving 100 mails one by one (as a download files each) into the folder shown in the
//   explorer, when it holds 10,000 mails against 100;
// - deleting every mail of the shown folder with the explorer's Delete, 10,000 against 100.
// Both per-mail costs must not grow with the folder (each the best of three runs). Every
// deleted mail must reach Deleted Items.
//
//   bench_mail_moves [--move-large]   (temporary folders; offscreen; the option runs the large
//   move alone, for a profiler)

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MailListModel.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kMoved = 100;

// Wall and processor time of a piece of work: one move waits for the disk (the folder's
// directory is synced), which hides little of what grows with the folder, but shows it.
struct Clock {
    QElapsedTimer wall;
    double cpu0 = cpuMs();
    Clock() { wall.start(); }
    static double cpuMs() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    double wallMs() const { return wall.nsecsElapsed() / 1e6; }
    double processorMs() const { return cpuMs() - cpu0; }
};

struct Cost {
    double wall = 0; // ms a mail
    double cpu = 0;
};

// The best of three runs: the machine's other work only ever adds to a run.
template <typename Run> Cost best(Run run) {
    Cost b = run();
    for (int i = 1; i < 3; ++i) {
        const Cost c = run();
        b.wall = std::min(b.wall, c.wall);
        b.cpu = std::min(b.cpu, c.cpu);
    }
    return b;
}
constexpr double kTarget = 1.3;

QByteArray makeMail(int i) {
    return "Received: from mx.example.org by mail.example.com; Tue, 05 Mar 2024 10:" +
           QByteArray::number(10 + i % 50) + ":30 +0100\nFrom: Sender " + QByteArray::number(i % 97) +
           " <sender" + QByteArray::number(i % 97) + "@example.org>\nTo: you@example.com\nSubject: Report " +
           QByteArray::number(i) + "\nDate: Tue, 05 Mar 2024 10:12:00 +0100\n\n" + QByteArray(800, 'x') +
           "\n";
}

void fill(outlook::Folder *folder, int count, int first) {
    for (int i = 0; i < count; ++i) {
        QFile f(folder->dirPath() +
                QStringLiteral("/cur/%1.M%2P1Q1.bench:2,S").arg(1700000000 + first + i).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(first + i)) < 0)
            std::exit(2);
    }
}

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<mailhost::HostApp> host;
    mailhost::ExplorerWindow *window = nullptr;
    outlook::Folder *folder(int type) { return host->outlookApp()->session()->defaultFolder(type); }

    // A store whose Inbox holds inbox mails and whose Archive holds archive mails; the
    // explorer shows shown.
    Store(int inbox, int archive, bool showArchive) {
        {
            outlook::Application app(dir.path());
            outlook::Folder *in = app.session()->defaultFolder(outlook::olFolderInbox);
            fill(in, inbox, 0);
            fill(in->folders()->add(QStringLiteral("Archive")), archive, 500000);
        }
        host = std::make_unique<mailhost::HostApp>(dir.path());
        host->dialogs.error = [](const QString &t, const QString &m) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(t), qPrintable(m));
        };
        window = host->start();
        if (showArchive)
            window->explorer()->setCurrentFolder(archive_());
        QCoreApplication::processEvents();
    }
    ~Store() { host->quit(); }
    outlook::Folder *archive_() {
        return folder(outlook::olFolderInbox)->folders()->find(QStringLiteral("Archive"));
    }
};

// The cost a mail of moving kMoved mails one by one into a shown folder of size mails.
Cost movePerMail(int size) {
    Store s(kMoved, size, true);
    const QList<outlook::MailItem *> items = s.folder(outlook::olFolderInbox)->items()->list();
    outlook::Folder *target = s.archive_();
    Clock clock;
    for (outlook::MailItem *m : items) {
        m->move(target);
        QCoreApplication::processEvents();
    }
    const Cost cost{clock.wallMs() / kMoved, clock.processorMs() / kMoved};
    const int shown = s.window->listModel()->rowCount();
    if (shown != size + kMoved)
        std::fprintf(stderr, "the shown folder lists %d mails, not %d\n", shown, size + kMoved);
    return cost;
}

// The cost a mail of deleting all of a shown Inbox of size mails; lost counts the mails
// that did not reach Deleted Items.
Cost deletePerMail(int size, int *lost) {
    Store s(size, 0, false);
    s.window->itemList()->selectAll();
    QCoreApplication::processEvents();
    Clock clock;
    s.window->deleteSelected();
    QCoreApplication::processEvents();
    const Cost cost{clock.wallMs() / size, clock.processorMs() / size};
    outlook::Application check(s.dir.path());
    *lost = size - check.session()->defaultFolder(outlook::olFolderDeletedItems)->items()->count() +
            check.session()->defaultFolder(outlook::olFolderInbox)->items()->count();
    return cost;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir registry;
    qputenv("MAILHOST_REGISTRY_DIR", registry.path().toLocal8Bit());

    if (argc > 1 && qstrcmp(argv[1], "--move-large") == 0) { // for a profiler
        movePerMail(10000);
        return 0;
    }
    const Cost moveSmall = best([] { return movePerMail(100); });
    const Cost moveLarge = best([] { return movePerMail(10000); });
    const double moveRatio = moveLarge.wall / moveSmall.wall;
    std::printf("move into a shown folder of 100: %.3f ms a mail (%.3f ms processor); of 10,000: %.3f ms "
                "(%.3f ms processor)\n",
                moveSmall.wall, moveSmall.cpu, moveLarge.wall, moveLarge.cpu);
    std::printf("processor time alone: %.2f\n", moveLarge.cpu / moveSmall.cpu);
    std::printf("ratio move-growth-100-10000: %.2f\n", moveRatio);

    int lostSmall = 0, lostLarge = 0;
    const Cost deleteSmall = best([&] {
        int lost = 0;
        const Cost c = deletePerMail(100, &lost);
        lostSmall += lost;
        return c;
    });
    const Cost deleteLarge = best([&] {
        int lost = 0;
        const Cost c = deletePerMail(10000, &lost);
        lostLarge += lost;
        return c;
    });
    const double deleteRatio = deleteLarge.wall / deleteSmall.wall;
    std::printf("delete 100: %.3f ms a mail (%.3f ms processor); delete 10,000: %.3f ms (%.3f ms processor; "
                "%.1f s in all)\n",
                deleteSmall.wall, deleteSmall.cpu, deleteLarge.wall, deleteLarge.cpu, deleteLarge.wall * 10);
    std::printf("processor time alone: %.2f\n", deleteLarge.cpu / deleteSmall.cpu);
    std::printf("ratio delete-10000/delete-100-per-mail: %.2f\n", deleteRatio);
    std::printf("mails lost: %d\n", lostSmall + lostLarge);

    const bool met = moveRatio <= kTarget && deleteRatio <= kTarget && lostSmall + lostLarge == 0;
    std::printf("target: both ratios <= %.1f, nothing lost: %s\n", kTarget, met ? "met" : "missed");
    return met ? 0 : 1;
}
