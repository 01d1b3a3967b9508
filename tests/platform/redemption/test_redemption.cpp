// Safe mail item exports and the RDO session's message-file import, as the upload and the
// download use them.

#include "../outlook/MailStoreFixture.h"

#include "outlook/UserProperties.h"
#include "redemption/RDOSession.h"
#include "redemption/SafeMailItem.h"

using namespace outlook;
using redemption::RDOSession;
using redemption::SafeMailItem;

namespace {
// A failed open is reported here and the function still returns, with empty bytes. Without the
// EXPECT, a check that some text is absent would pass on a file that was never written.
QByteArray readAll(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}
} // namespace

TEST_F(MailStoreTest, SafeMailItemExportsTheMail) {
    MailItem *m = fixture(QStringLiteral("html.eml"));
    ASSERT_TRUE(m);
    SafeMailItem safe;
    // A SafeMailItem without an item throws on use, and an object of another kind, here the
    // application, is refused instead of being stored.
    EXPECT_THROW(safe.rtfBody(), EOutlookError);
    EXPECT_THROW(safe.setItemObject(app.get()), EOutlookError);
    safe.setItemObject(m);
    const QString rtf = safe.rtfBody();
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1")));
    EXPECT_TRUE(
        rtf.contains(QStringLiteral("Gr\\u252\\'fc\\u223\\'dfe aus K\\u246\\'f6ln - \\u228\\'e4\\u246\\'f6\\u252\\'fc \\u8364\\'80")));

    const QString out = dir.path() + QStringLiteral("/tempmail.msg");
    const struct {
        int type;
        const char *contains;
    } cases[] = {{0, "Subject:\tGrüße aus Köln"},
                 {5, "<b>aus</b>"},
                 {6, "BEGIN:VCARD"},
                 {2, "X-Unsent: 1"},
                 {1024, "Subject: =?utf-8?b?R3LDvMOfZSBhdXMgS8O2bG4=?="}};
    for (const auto &c : cases) {
        safe.SaveAs(out, c.type);
        EXPECT_TRUE(readAll(out).contains(c.contains)) << c.type;
    }
    // The property is set after the loop, so the two exports below differ just by type: 1024
    // leaves the X-Mailhost- headers out, 3 writes them.
    m->setBillingInformation(QStringLiteral("kept"));
    safe.saveAs(out, 1024);
    EXPECT_FALSE(readAll(out).contains("X-Mailhost-"));
    safe.saveAs(out, 3);
    EXPECT_TRUE(readAll(out).contains("X-Mailhost-BillingInformation: kept"));
}

TEST_F(MailStoreTest, UploadedMessageDownloadsBackWithEveryProperty) {
    MailItem *m = fixture(QStringLiteral("attachments.eml"), QString());
    ASSERT_TRUE(m);
    // These values are set on the item itself, so the upload has to carry them for the comparisons
    // at the end to hold.
    m->setCompanies(QStringLiteral("Acme"));
    m->setReminderSet(true);
    m->setCategories(QStringLiteral("Blue"));
    m->userProperties()->add(QStringLiteral("EProcessed"), olText)->setValue(QStringLiteral("True"));
    const QString upload = dir.path() + QStringLiteral("/upload.msg");
    m->saveAs(upload, olMSG);
    // Taken before remove(), because m is not touched after it and the imported copy is compared
    // with these values.
    const QString subject = m->subject(), body = m->body();
    const double received = m->receivedTime(), sentOn = m->sentOn();
    m->remove();

    RDOSession session;
    EXPECT_THROW(session.messageFromMsgFile(upload), EOutlookError); // not logged on
    session.Logon();
    EXPECT_TRUE(session.loggedOn());
    Folder *target = inbox()->folders()->add(QStringLiteral("Downloads"));
    int added = 0;
    QObject::connect(target->items(), &Items::ItemAdd, [&](QObject *) { ++added; });

    QObject *msg = session.GetMessageFromMsgFile(upload);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->property("Subject").toString(), subject);
    // The upload was saved with the reminder set. Clearing it on the imported message, before the
    // move, must show in the stored copy below.
    EXPECT_TRUE(msg->setProperty("ReminderSet", false));
    QObject *folder = session.GetFolderFromID(target->entryId());
    EXPECT_EQ(folder, target); // the host's own folder object
    // Move is called by name, so the argument types given here must match its signature. The
    // returned object replaces msg.
    QMetaObject::invokeMethod(msg, "Move", Q_RETURN_ARG(QObject *, msg), Q_ARG(QObject *, folder));
    EXPECT_EQ(added, 1);

    // Stops the test if the folder is empty, since back is dereferenced next. Positions count from
    // 1.
    ASSERT_EQ(target->items()->count(), 1);
    MailItem *back = target->items()->at(1);
    EXPECT_EQ(back->subject(), subject);
    EXPECT_EQ(back->body(), body);
    EXPECT_FALSE(back->reminderSet());
    EXPECT_TRUE(back->unRead());
    EXPECT_EQ(back->companies(), QStringLiteral("Acme"));
    EXPECT_EQ(back->categories(), QStringLiteral("Blue"));
    EXPECT_DOUBLE_EQ(back->receivedTime(), received);
    EXPECT_DOUBLE_EQ(back->sentOn(), sentOn);
    EXPECT_NE(back->userProperties()->find(QStringLiteral("EProcessed")), nullptr);
    EXPECT_TRUE(readAll(back->filePath()).contains("filename=\"report.pdf\""));

    // A NULL column or something else than a message file is an import error.
    const QString empty = dir.path() + QStringLiteral("/JVX.msg");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_THROW(session.messageFromMsgFile(empty), EOutlookError);
    // Opening for writing truncates the file again, so it now holds just the eight signature bytes
    // of a PNG: readable and not empty, yet no message.
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write("\x89PNG\r\n\x1a\n", 8);
    e.close();
    EXPECT_THROW(session.messageFromMsgFile(empty), EOutlookError);
    EXPECT_THROW(session.messageFromMsgFile(dir.path() + QStringLiteral("/missing.msg")), EOutlookError);
    EXPECT_THROW(session.folderFromId(QStringLiteral("00000000FFFF")), EOutlookError);
}
