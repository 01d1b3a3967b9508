/*
 * Fills a mailbox with sample mails: each table row becomes a complete message text with CRLF line
 * ends, which the target folder takes in through addMessage. Dates are counted back from the
 * current time, so the mails look recent whenever this runs. Nothing here checks what the folders
 * already hold, so the caller decides when it is called.
 */
#include "DemoMailbox.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"

#include <QDateTime>
#include <QLocale>

#include <cstdlib>

namespace mailhost {

namespace {

struct DemoMail {
    const char *from;
    const char *to;
    const char *subject;
    // Also forms the Message-ID, so a new row needs a number that no other row of either table
    // uses.
    int minutesAgo;
    const char *contentType;
    const char *body;
};

const DemoMail inbox[] = {
    {"mailhost <welcome@mailhost.invalid>", "You <you@mailhost.invalid>", "Welcome to mailhost", 5,
     "text/plain",
     "Hello,\r\n\r\n"
     "this is your new mailbox. Mails live in Maildir folders under your data folder;\r\n"
     "the folder tree on the left shows them.\r\n\r\n"
     "Add-ins show their toolbars above the item list, their commands in the menus and in\r\n"
     "the item list's context menu, and their pages in Tools > Options.\r\n\r\n"
     "Quillmere runs your PHP scripts over the selected mails; Tallowdeck stores mails in\r\n"
     "MySQL tables and brings them back.\r\n\r\n"
     "Have a good time,\r\nmailhost\r\n"},
    {"Ada Fenwick <ada.fenwick@example.org>", "You <you@mailhost.invalid>", "Quarterly figures", 60 * 3,
     "text/plain",
     "Hi,\r\n\r\nthe figures for the third quarter are in: orders rose by 12 %, returns fell to 2.1 %.\r\n"
     "Could you upload them to the reports table before Monday?\r\n\r\nThanks,\r\nAda\r\n"},
    {"Ben Okafor <ben@example.net>", "You <you@mailhost.invalid>", "Lunch on Friday?", 60 * 26, "text/plain",
     "Are you free for lunch on Friday? The new place on Mill Street opens at noon.\r\n\r\nBen\r\n"},
    {"The Lantern Press <news@lantern.example.com>", "You <you@mailhost.invalid>", "December newsletter",
     60 * 24 * 3, "text/html",
     "<html><body><h2>December at the Lantern Press</h2>"
     "<p>Three new titles, a reading on the 14th and our winter sale.</p>"
     "<ul><li>The Salt Road</li><li>Small Engines</li><li>Letters from Ardmore</li></ul>"
     "<p>See you soon!</p></body></html>"},
    {"Clara Lindqvist <clara@example.org>", "You <you@mailhost.invalid>", "Re: Script for the weekly report",
     60 * 24 * 6, "text/plain",
     "> Could the script read the subject and write a summary line?\r\n\r\n"
     "Yes: it gets the subject as a variable and can print whatever it likes.\r\n"
     "I'll send you a first version tomorrow.\r\n\r\nClara\r\n"},
};

const DemoMail sent[] = {
    {"You <you@mailhost.invalid>", "Ada Fenwick <ada.fenwick@example.org>", "Re: Quarterly figures", 60 * 2,
     "text/plain", "Thanks Ada, I'll upload them today.\r\n"},
};

QByteArray messageText(const DemoMail &m) {
    // The LL suffix makes this a 64-bit product. A value of 180 gives 10800 seconds back.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60LL * m.minutesAgo);
    const int offset = when.offsetFromUtc() / 60;
    // The C locale keeps day and month names English, as mail headers require. The sign is written
    // apart from the digits because an offset of -30 minutes has the hour part 0, which carries no
    // minus: it becomes "-0030", and -210 becomes "-0330".
    const QString date =
        QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
        QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
    QByteArray text;
    text += "From: " + QByteArray(m.from) + "\r\n";
    text += "To: " + QByteArray(m.to) + "\r\n";
    text += "Subject: " + QByteArray(m.subject) + "\r\n";
    text += "Date: " + date.toUtf8() + "\r\n";
    text += "Message-ID: <demo-" + QByteArray::number(m.minutesAgo) + "@mailhost.invalid>\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: " + QByteArray(m.contentType) + "; charset=utf-8\r\n";
    // The second line break makes the empty line that ends the headers; without it the body would
    // be read as more headers.
    text += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    text += m.body;
    return text;
}

} // namespace

void createDemoMailbox(outlook::Application *app) {
    outlook::Namespace *ns = app->session();
    outlook::Folder *in = ns->defaultFolder(outlook::olFolderInbox);
    for (const DemoMail &m : inbox) {
        // New mail to the new user: unread.
        outlook::MailItem *item = in->addMessage(messageText(m));
        // The flag is set on the item that addMessage returned and then saved. The sent mails
        // below keep the state addMessage gives them.
        item->setUnRead(true);
        item->save();
    }
    outlook::Folder *out = ns->defaultFolder(outlook::olFolderSentMail);
    for (const DemoMail &m : sent)
        out->addMessage(messageText(m));
}

} // namespace mailhost
