// Lists a folder of 10,000 mails and reads the mail-script properties of 1,000 of them,
// against one plain read of the same files' bytes.
//
//   bench_mail_store [folder]   (default: a temporary folder)

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace outlook;

namespace {

// A store whose Inbox already counts this many mails is measured as it stands; below that, the
// full set is written.
constexpr int kMails = 10000;
constexpr int kDetailed = 1000;

// The text depends on i alone, so runs that generate the store measure the same bytes.
QByteArray makeMail(int i) {
    QByteArray body;
    // Lengths run from 20 to 99 lines. For i = 7, 259 % 80 is 19, which gives 39 lines. As 37 and
    // 80 share no factor, 80 consecutive mails take each length once.
    const int lines = 20 + (i * 37) % 80;
    for (int l = 0; l < lines; ++l)
        body += "Line " + QByteArray::number(l) + " of mail " + QByteArray::number(i) +
                ": the quick brown fox jumps over the lazy dog.\n";
    // Every third subject is a MIME encoded word with non-ASCII letters, so reading it as text
    // takes decoding; the others are plain ASCII.
    const QByteArray subject = i % 3 == 0 ? "=?utf-8?q?Gr=C3=BC=C3=9Fe_" + QByteArray::number(i) + "?="
                                          : "Report number " + QByteArray::number(i);
    QByteArray mail = "Received: from mx.example.org by mail.example.com; Tue, 05 Mar 2024 10:15:30 +0100\n"
                      "Message-ID: <bench-" +
                      QByteArray::number(i) +
                      "@example.org>\n"
                      "Date: Tue, 05 Mar 2024 10:12:00 +0100\n"
                      "From: Sender " +
                      QByteArray::number(i % 97) + " <sender" + QByteArray::number(i % 97) +
                      "@example.org>\n"
                      "To: Bob Baker <bob@example.com>, carol@example.com\n"
                      "Subject: " +
                      subject +
                      "\n"
                      "Thread-Index: AQHaBc3kP1vF7w==\n"
                      "MIME-Version: 1.0\n";
    // These mails carry the body twice, as plain text and inside HTML, plus 3000 bytes that base64
    // turns into 4000 characters. The body ends in a newline, so the boundary after it starts on a
    // line of its own.
    if (i % 5 == 0) { // every fifth mail has an HTML part and an attachment
        mail +=
            "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain; "
            "charset=utf-8\n\n" +
            body + "--b\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>" + body +
            "</p></body></html>\n--b\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n" +
            QByteArray(3000, 'x').toBase64() + "\n--b--\n";
    } else {
        mail += "Content-Type: text/plain; charset=utf-8\n\n" + body;
    }
    return mail;
}

// Touches every property that the mail scripts read.
qint64 readAllProperties(MailItem *m) {
    // The sum means nothing in itself; it gives each getter's result a use, and main prints it so
    // the reads can't be dropped as dead code.
    qint64 sink = 0;
    sink += m->subject().size() + m->body().size() + m->to().size() + m->unRead() + m->htmlBody().size();
    sink += m->receivedByName().size() + m->receivedOnBehalfOfEntryId().size() +
            m->receivedOnBehalfOfName().size();
    sink += qint64(m->receivedTime()) + m->recipientReassignmentProhibited() + m->readReceiptRequested();
    sink += m->receivedByEntryId().size() + m->outlookInternalVersion() + m->billingInformation().size();
    sink += m->categories().size() + m->companies().size() + m->conversationIndex().size();
    sink += m->conversationTopic().size() + qint64(m->creationTime()) + m->entryId().size();
    sink += qint64(m->lastModificationTime()) + m->messageClass().size() + m->mileage().size();
    sink += m->outlookVersion().size() + m->size() + m->cc().size() + m->bcc().size();
    return sink;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication qapp(argc, argv);
    QTemporaryDir tmp;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QString inboxDir;
    {
        // This session lives only in the inner block, so the timed listing below doesn't reuse its
        // objects.
        Application app(root);
        Folder *inbox = app.session()->defaultFolder(olFolderInbox);
        inboxDir = inbox->dirPath();
        // With fewer mails than kMails, numbering restarts at 0: files of the same name are
        // overwritten and others stay, so the folder can end up with more than kMails.
        if (inbox->items()->count() < kMails) {
            std::printf("generating %d mails in %s\n", kMails, qPrintable(inboxDir));
            for (int i = 0; i < kMails; ++i) {
                // Mail 5 becomes 1700000005.M5P1Q1.bench:2,S, where the S after "2," is the
                // Maildir flag for a seen mail.
                QFile f(inboxDir + QStringLiteral("/cur/%1.M%2P1Q1.bench:2,S").arg(1700000000 + i).arg(i));
                if (!f.open(QIODevice::WriteOnly) || f.write(makeMail(i)) < 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                    return 2;
                }
            }
        }
    }

    // One plain read of every file's bytes.
    QElapsedTimer t;
    // This pass comes before the listing, which may therefore find the files in the system's
    // cache.
    t.start();
    qint64 bytes = 0;
    const QStringList files = QDir(inboxDir + QStringLiteral("/cur")).entryList(QDir::Files);
    for (const QString &name : files) {
        QFile f(inboxDir + QStringLiteral("/cur/") + name);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    const double plainMs = t.nsecsElapsed() / 1e6;

    // Listing: sender, subject, received time and size of every mail, in a fresh session.
    Application app(root);
    // The clock restarts after the session is constructed, so its constructor isn't counted, but
    // finding the folder and building the list are.
    t.restart();
    qint64 sink = 0;
    const QList<MailItem *> items = app.session()->defaultFolder(olFolderInbox)->items()->list();
    for (MailItem *m : items)
        sink += m->senderName().size() + m->subject().size() + qint64(m->receivedTime()) + m->size();
    const double listMs = t.nsecsElapsed() / 1e6;

    t.restart();
    // The integer stride spreads the sample over the list: 10,000 mails give a stride of 10 and
    // indexes 0 to 9990. The size test ends the loop early on a short list.
    for (int i = 0; i < kDetailed && i < items.size(); ++i)
        sink += readAllProperties(items[i * (items.size() / kDetailed)]);
    const double detailMs = t.nsecsElapsed() / 1e6;

    // A listing of 100 ms against a plain read of 40 ms gives 2.50, which meets the target. Only
    // this ratio decides the exit code; the detail time is just reported.
    const double ratio = listMs / plainMs;
    std::printf("mails: %lld (%lld bytes)\n", qint64(items.size()), bytes);
    std::printf("plain read of all files: %.1f ms\n", plainMs);
    std::printf(
        "listing (sender, subject, received, size): %.1f ms (%.2fx the plain read; target <= 3x: %s)\n",
        listMs, ratio, ratio <= 3.0 ? "met" : "missed");
    std::printf("ratio listing/plain-read: %.2f\n", ratio);
    std::printf("every mail-script property of %d mails: %.1f ms\n", kDetailed, detailMs);
    std::printf("(checksum %lld)\n", sink);
    return ratio <= 3.0 ? 0 : 1;
}
