// Runs a script over N selected mails through the real add-in module with its status pane
// shown (offscreen), and one host request per mail with the same mail variables, in one
// process. The batch is timed from "Processing 1 of N" to "Completed", which leaves out
// the fixed 3-second wait before the first mail.
//
//   bench_quillmere_batch
//
// Prints per N the microseconds per mail of both (medians of five rounds), and
//   ratio batch/request-1000: per-mail batch cost against one request, N = 1,000 (target <= 1.5)
//   ratio batch-growth-1000-10000: per-mail batch cost at 10,000 against 1,000 (target <= 1.2)
//   ratio batch-memory-per-mail/mail-size: resident growth from a folder of 10,000 mails of 2 KB
//                                listed as the explorer lists it (each mail's sender, subject,
//                                time and size read) to the end of a batch over them with a script
//                                that prints nothing, per mail, against the mail size; the run
//                                records and status rows are counted (target <= 0.5)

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
#include <QElapsedTimer>
#include <QFile>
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

QByteArray makeMail(int i, int bodyBytes = 600) {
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

    outlook::Application mailApp(tmp.filePath(QStringLiteral("store")));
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
    auto requests = [&](int n) {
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
    auto batchOver = [&](const QList<outlook::MailItem *> &list, int n, const QByteArray &script) {
        while (item->FormInstanceCount() > 0)
            item->FormInstances(0)->Close();
        QCoreApplication::processEvents();
        item->applyToSite(&site);
        module.ProcessList.clear();
        for (int i = 0; i < n; ++i) {
            TProcessItem *r = module.NewProcessItem();
            r->MailItem = list[i];
            r->RunMode = rmSelectedMails;
            module.ProcessList.append(r);
        }
        module.ScriptText = script;
        TimedPane::firstNs = TimedPane::completedNs = -1;
        module.Terminated = false;
        module.RunProcessList(rmSelectedMails);
        if (TimedPane::firstNs < 0 || TimedPane::completedNs < 0 || module.PHPModule->SuccessCount != n) {
            std::fprintf(stderr, "the batch of %d did not complete (%d successes)\n", n,
                         module.PHPModule->SuccessCount);
            std::exit(2);
        }
        return (TimedPane::completedNs - TimedPane::firstNs) / 1e3 / n;
    };
    auto batch = [&](int n) { return batchOver(mails, n, kScript); };

    // What a batch keeps of the mails it ran over: a folder of 2 KB mails, listed, then run
    // through once (a few mails of the Inbox before, so that the run's own set-up is not counted).
    // The explorer's list has read the headers of the mails a user selects.
    outlook::Folder *memoryFolder = inbox->folders()->add(QStringLiteral("Memory"));
    for (int i = 0; i < kMails; ++i) {
        QFile f(memoryFolder->dirPath() + QStringLiteral("/cur/%1.M%2P2Q1.bench:2,S").arg(1700000000 + i).arg(i));
        const QByteArray mail = makeMail(i, kMemoryMailBytes - int(makeMail(i, 0).size()));
        if (!f.open(QIODevice::WriteOnly) || f.write(mail) != kMemoryMailBytes)
            return 2;
    }
    batchOver(mails, 100, kSilentScript);
    const QList<outlook::MailItem *> memoryMails = memoryFolder->items()->list();
    for (outlook::MailItem *m : memoryMails)
        if (m->senderName().isEmpty() || m->subject().isEmpty() || m->receivedTime() <= 0 || m->size() <= 0)
            return 2;
    const qint64 listed = residentBytes();
    batchOver(memoryMails, kMails, kSilentScript);
    const double memoryRatio = double(residentBytes() - listed) / kMails / kMemoryMailBytes;
    std::printf("resident growth of a batch over %d mails of %d bytes: %.0f bytes per mail\n", kMails,
                kMemoryMailBytes, memoryRatio * kMemoryMailBytes);

    // Five rounds per N, each a request pass right before a batch, so that both see the same
    // load of the machine; each figure is the median of its rounds.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::map<int, double> perMail, ratios;
    for (int n : {100, 1000, 10000}) {
        requests(n); // the mails' headers are read once, as for the batch
        std::vector<double> req, run, ratio;
        for (int round = 0; round < 5; ++round) {
            req.push_back(requests(n));
            run.push_back(batch(n));
            ratio.push_back(run.back() / req.back());
        }
        perMail[n] = median(run);
        ratios[n] = median(ratio);
        std::printf("N = %5d: request %7.1f us/mail, batch %7.1f us/mail, batch/request %.2f\n", n,
                    median(req), perMail[n], ratios[n]);
    }
    const double ratio = ratios[1000];
    const double growth = perMail[10000] / perMail[1000];
    std::printf("ratio batch/request-1000: %.2f (target <= 1.5)\n", ratio);
    std::printf("ratio batch-growth-1000-10000: %.2f (target <= 1.2)\n", growth);
    std::printf("ratio batch-memory-per-mail/mail-size: %.2f (target <= 0.5)\n", memoryRatio);
    module.disconnectHost();
    return ratio <= 1.5 && growth <= 1.2 && memoryRatio <= 0.5 ? 0 : 1;
}
