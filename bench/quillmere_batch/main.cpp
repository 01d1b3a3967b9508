// Runs a script over N selected mails through the real add-in module with its status pane
// shown (offscreen), in one process, the way a user's batch meets them: the mails (2 KB of
// plain text each) are in the OS page cache but read for the first time by the batch. The
// batch is timed from "Processing 1 of N" to "Completed", which leaves out the fixed 3-second
// wait before the first mail. Its floor is one php-cli process that loops over the same
// Maildir files, parses each into the same variables and runs the same script (floor.php).
// A second figure compares the runner with bare host requests over mails already read.
//
//   bench_quillmere_batch
//
// Prints the microseconds per mail of each (medians of three rounds), and
//   ratio batch-cold/php-cli-loop: per-mail batch cost, N = 10,000, against the php-cli loop (target <= 6)
//   ratio batch-growth-1000-10000: per-mail batch cost at 10,000 against 1,000 (target <= 1.2)
//   ratio batch/request-1000: per-mail batch cost against one host request, mails read, N = 1,000
//     (target <= 1.5)
//   ratio batch-memory-per-mail/mail-size: resident growth from a folder of 10,000 mails of 2 KB
//                                listed as the explorer lists it (each mail's sender, subject,
//                                time and size read) to the end of a batch over them with a script
//                                that prints nothing, per mail, against the mail size; the run
//                                records and status rows are counted (target <= 0.5)
// Exits non-zero when a ratio misses its target or a timed run did not produce its output.

#include "PHPEngine.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "StatusPane.h"
#include "addin/FormsManager.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <unistd.h>

using namespace quillmere;

namespace {

constexpr int kMails = 10000;
const QByteArray kScript = "<?php\n$s = strtoupper($ou_var_MailSubject);\necho \"<p>$s</p>\";\n";
constexpr int kMemoryMailBytes = 2048;
const QByteArray kSilentScript = "<?php\n$s = strtoupper($ou_var_MailSubject . $ou_var_MailBody);\n";

// A mail of 2 KB of plain text.
QByteArray makeMail(int i) {
    const QByteArray n = QByteArray::number(i);
    QByteArray body = "Hello Anna,\r\n\r\nhere is report " + n + " with the figures of the week.\r\n";
    while (body.size() < 1650)
        body += "The totals match ours, except for the shipping costs of order " +
                QByteArray::number(4711 + i) + " (EUR 12.50 instead of EUR 21.50).\r\n";
    body += "\r\nBest regards,\r\nJonas Berger\r\n";
    return "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) +
           "@example.org>\r\nTo: Anna Schmidt <anna.schmidt@example.com>\r\nSubject: Report number " + n +
           "\r\nDate: Tue, 05 Mar 2024 10:12:00 +0100\r\nMessage-ID: <q" + n +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// A mail with `bodyBytes` of body.
QByteArray makeSizedMail(int i, int bodyBytes) {
    return "From: Sender " + QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) +
           "@example.org>\r\nTo: you@example.com\r\nSubject: Report number " + QByteArray::number(i) +
           "\r\nDate: Tue, 05 Mar 2024 10:12:00 +0100\r\nMessage-ID: <q" + QByteArray::number(i) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + QByteArray(bodyBytes, 'x') + "\r\n";
}

// The process's resident size in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// What the script prints for mail i.
QByteArray expectedOutput(int i) { return "<p>REPORT NUMBER " + QByteArray::number(i) + "</p>"; }

// The status pane as the add-in shows it, noting when the run's labels change.
class TimedPane : public TadxOlForm2 {
public:
    static inline QElapsedTimer *clock = nullptr;
    static inline qint64 firstNs = -1, completedNs = -1;
    void SetProcessingText(const QString &text) override {
        if (text.startsWith(QLatin1String("Processing 1 of ")))
            firstNs = clock->nsecsElapsed();
        TadxOlForm2::SetProcessingText(text);
        if (text == QLatin1String("Completed"))
            completedNs = clock->nsecsElapsed();
    }
};

// The explorer's window: the pane fills a visible top-level window.
class Site : public addin::ExplorerSite {
public:
    explicit Site(QObject *explorer) : m_explorer(explorer) {
        m_window.resize(900, 420);
        new QVBoxLayout(&m_window);
        m_window.show();
    }
    QObject *explorerObject() const override { return m_explorer; }
    QString currentFolderPath() const override { return QStringLiteral("Personal folders\\Inbox"); }
    void addSubpane(addin::OlForm *form, const addin::FormsManagerItem &) override {
        m_window.layout()->addWidget(form);
        form->show();
    }
    void setSubpaneVisible(addin::OlForm *form, bool visible) override { form->setVisible(visible); }
    void removeSubpane(addin::OlForm *form) override {
        m_window.layout()->removeWidget(form);
        form->hide();
        form->setParent(nullptr);
    }

private:
    QObject *m_explorer;
    QWidget m_window;
};

class Host : public addin::HostServices {
public:
    explicit Host(QObject *app) : m_app(app) {}
    QObject *application() const override { return m_app; }
    addin::ExplorerSite *explorerSite(QObject *) const override { return nullptr; }
    void reportError(const QString &source, const QString &message) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(source), qPrintable(message));
    }

private:
    QObject *m_app;
};

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir tmp;
    qputenv("MAILHOST_REGISTRY_DIR", (tmp.path() + QStringLiteral("/registry")).toLocal8Bit());
    QElapsedTimer clock;
    clock.start();
    TimedPane::clock = &clock;

    const QString storeDir = tmp.filePath(QStringLiteral("store"));
    outlook::Application mailApp(storeDir);
    outlook::Folder *inbox = mailApp.session()->defaultFolder(outlook::olFolderInbox);
    for (int i = 0; i < kMails; ++i) {
        QFile f(inbox->dirPath() + QStringLiteral("/cur/%1.M%2P1Q1.bench:2,S").arg(1700000000 + i).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(i)) < 0)
            return 2;
    }
    inbox->items()->refresh();
    const QList<outlook::MailItem *> mails = inbox->items()->list();
    if (mails.size() < kMails)
        return 2;
    outlook::Explorer *explorer = mailApp.addExplorer(inbox);

    TPaneClassRegistration panes;
    addin::RegisterFormClass(QStringLiteral("TBenchPane"), [] { return new TimedPane; });
    Host host(&mailApp);
    TAddInModule module;
    module.fireCreate();
    module.connectHost(&mailApp, &host);
    if (!module.PHPModule->PHPEngine1->IsActive()) {
        std::fprintf(stderr, "the PHP engine is not active\n");
        return 2;
    }
    addin::FormsManagerItem *item = module.PaneManager->Items(0);
    item->FormClassName = QStringLiteral("TBenchPane");
    item->FolderName = QStringLiteral("Personal folders\\Inbox");
    Site site(explorer);

    // One host request per mail with its mail variables, as the runner makes them.
    auto requests = [&](const QList<outlook::MailItem *> &mails, int n) {
        TProcessItem record;
        record.RunMode = rmCompose;
        const QByteArray code = NormalizeLineBreaks(kScript);
        QByteArray unused;
        const qint64 t0 = clock.nsecsElapsed();
        for (int i = 0; i < n; ++i) {
            record.MailItem = mails[i];
            module.PHPModule->CurrentItem = &record;
            module.PHPModule->PrepareMailVariables();
            module.PHPModule->ZbPHP1->ExecuteCode(code, unused);
        }
        module.PHPModule->CurrentItem = nullptr;
        return (clock.nsecsElapsed() - t0) / 1e3 / n;
    };
    // The batch over the first n mails with a fresh status pane.
    auto batch = [&](const QList<outlook::MailItem *> &mails, int n, const QByteArray &script = kScript) {
        while (item->FormInstanceCount() > 0)
            item->FormInstances(0)->Close();
        QCoreApplication::processEvents();
        item->applyToSite(&site);
        module.ProcessList.clear();
        for (int i = 0; i < n; ++i) {
            TProcessItem *r = module.NewProcessItem();
            r->MailItem = mails[i];
            r->RunMode = rmSelectedMails;
            module.ProcessList.append(r);
        }
        module.ScriptText = script;
        TimedPane::firstNs = TimedPane::completedNs = -1;
        module.Terminated = false;
        module.RunProcessList(rmSelectedMails);
        const QByteArray last = n ? module.ProcessList[n - 1]->Output : QByteArray();
        if (TimedPane::firstNs < 0 || TimedPane::completedNs < 0 || module.PHPModule->SuccessCount != n ||
            (script == kScript && !last.startsWith("<p>REPORT NUMBER "))) {
            std::fprintf(stderr, "the batch of %d did not complete (%d successes, last output \"%s\")\n", n,
                         module.PHPModule->SuccessCount, last.constData());
            std::exit(2);
        }
        return (TimedPane::completedNs - TimedPane::firstNs) / 1e3 / n;
    };
    // The batch over n mails that this process has not read: a second object model over the
    // same store, its Inbox listed as the explorer lists it before the user selects.
    auto coldBatch = [&](int n) {
        outlook::Application fresh(storeDir);
        const QList<outlook::MailItem *> unread =
            fresh.session()->defaultFolder(outlook::olFolderInbox)->items()->list();
        if (unread.size() < n)
            std::exit(2);
        return batch(unread, n);
    };
    // The same work in one php-cli process over the same files.
    const QString floorScript = QStringLiteral(QUILLMERE_BATCH_FLOOR);
    const QString scriptFile = tmp.filePath(QStringLiteral("script.php"));
    {
        QFile f(scriptFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(kScript) < 0)
            return 2;
    }
    auto phpLoop = [&](int n) {
        QProcess php;
        php.start(QStringLiteral("php"),
                  {QStringLiteral("-n"), floorScript, inbox->dirPath(), QString::number(n), scriptFile});
        if (!php.waitForFinished(600000) || php.exitCode() != 0) {
            std::fprintf(stderr, "php-cli failed: %s\n", php.readAllStandardError().constData());
            std::exit(2);
        }
        // "COUNT US-PER-MAIL LAST-OUTPUT"
        const QByteArray out = php.readAllStandardOutput().trimmed();
        const qsizetype a = out.indexOf(' '), b = out.indexOf(' ', a + 1);
        if (a < 0 || b < 0 || out.left(a).toInt() != n || out.mid(b + 1) != expectedOutput(n - 1)) {
            std::fprintf(stderr, "the php-cli loop did not produce its output: %s\n", out.constData());
            std::exit(2);
        }
        return out.mid(a + 1, b - a - 1).toDouble();
    };

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Three rounds, each the php-cli loop right before the batches, so that both see the same
    // load of the machine; the files stay in the page cache throughout.
    std::vector<double> floor10k, cold10k, cold1k, coldRatio;
    for (int round = 0; round < 3; ++round) {
        floor10k.push_back(phpLoop(kMails));
        cold10k.push_back(coldBatch(kMails));
        cold1k.push_back(coldBatch(1000));
        coldRatio.push_back(cold10k.back() / floor10k.back());
    }
    std::printf("N = %5d: php-cli loop %7.1f us/mail, batch of unread mails %7.1f us/mail\n", kMails,
                median(floor10k), median(cold10k));
    std::printf("N = %5d: batch of unread mails %7.1f us/mail\n", 1000, median(cold1k));

    // The runner against bare requests, over mails read before.
    std::vector<double> req, run, ratio;
    requests(mails, 1000); // reads the mails
    for (int round = 0; round < 3; ++round) {
        req.push_back(requests(mails, 1000));
        run.push_back(batch(mails, 1000));
        ratio.push_back(run.back() / req.back());
    }
    std::printf("N = %5d: request %7.1f us/mail, batch %7.1f us/mail (mails read before)\n", 1000,
                median(req), median(run));

    // What a batch keeps of the mails it ran over: a folder of 2 KB mails, listed, then run
    // through once (a few mails of the Inbox before, so that the run's own set-up is not counted).
    // The explorer's list has read the headers of the mails a user selects.
    outlook::Folder *memoryFolder = inbox->folders()->add(QStringLiteral("Memory"));
    for (int i = 0; i < kMails; ++i) {
        QFile f(memoryFolder->dirPath() + QStringLiteral("/cur/%1.M%2P2Q1.bench:2,S").arg(1700000000 + i).arg(i));
        const QByteArray mail = makeSizedMail(i, kMemoryMailBytes - int(makeSizedMail(i, 0).size()));
        if (!f.open(QIODevice::WriteOnly) || f.write(mail) != kMemoryMailBytes)
            return 2;
    }
    batch(mails, 100, kSilentScript);
    const QList<outlook::MailItem *> memoryMails = memoryFolder->items()->list();
    for (outlook::MailItem *m : memoryMails)
        if (m->senderName().isEmpty() || m->subject().isEmpty() || m->receivedTime() <= 0 || m->size() <= 0)
            return 2;
    const qint64 listed = residentBytes();
    batch(memoryMails, kMails, kSilentScript);
    const double memoryRatio = double(residentBytes() - listed) / kMails / kMemoryMailBytes;
    std::printf("resident growth of a batch over %d mails of %d bytes: %.0f bytes per mail\n", kMails,
                kMemoryMailBytes, memoryRatio * kMemoryMailBytes);

    const double cold = median(coldRatio);
    const double growth = median(cold10k) / median(cold1k);
    const double runner = median(ratio);
    std::printf("ratio batch-cold/php-cli-loop: %.2f (target <= 6)\n", cold);
    std::printf("ratio batch-growth-1000-10000: %.2f (target <= 1.2)\n", growth);
    std::printf("ratio batch/request-1000: %.2f (target <= 1.5)\n", runner);
    std::printf("ratio batch-memory-per-mail/mail-size: %.2f (target <= 0.5)\n", memoryRatio);
    module.disconnectHost();
    return cold <= 6 && growth <= 1.2 && runner <= 1.5 && memoryRatio <= 0.5 ? 0 : 1;
}
