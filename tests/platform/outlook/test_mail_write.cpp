// Changing and storing mails: Save, Move, Copy, Delete, Send, responses, message files.

#include "MailStoreFixture.h"

#include "OleDate.h"
#include "outlook/UserProperties.h"

#include <QDateTime>
#include <QFileInfo>

using namespace outlook;

namespace {

// Every property that the mail scripts and the upload read, as text.
QStringList allProperties(MailItem *m) {
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    auto n = [](double v) { return QString::number(v, 'f', 6); };
    return {m->subject(),
            m->body(),
            m->to(),
            b(m->unRead()),
            m->htmlBody(),
            m->receivedByName(),
            m->receivedOnBehalfOfEntryId(),
            m->receivedOnBehalfOfName(),
            n(m->receivedTime()),
            b(m->recipientReassignmentProhibited()),
            b(m->readReceiptRequested()),
            m->receivedByEntryId(),
            QString::number(m->outlookInternalVersion()),
            m->billingInformation(),
            m->categories(),
            m->companies(),
            m->conversationIndex(),
            m->conversationTopic(),
            n(m->creationTime()),
            m->messageClass(),
            m->mileage(),
            m->outlookVersion(),
            m->cc(),
            m->bcc(),
            m->senderName(),
            n(m->sentOn()),
            n(m->expiryTime()),
            n(m->flagDueBy()),
            m->flagRequest(),
            QString::number(m->importance()),
            b(m->originatorDeliveryReportRequested()),
            n(m->reminderTime()),
            m->replyRecipientNames(),
            QString::number(m->sensitivity()),
            b(m->sent()),
            m->sentOnBehalfOfName(),
            b(m->submitted()),
            b(m->reminderSet())};
}

// Sets every property that mail headers do not carry, and a user property.
void setPrivateProperties(MailItem *m) {
    m->setBillingInformation(QStringLiteral("Project Ä-7"));
    m->setCompanies(QStringLiteral("Acme; Globex"));
    m->setMileage(QStringLiteral("42 km"));
    m->setFlagRequest(QStringLiteral("Follow up"));
    m->setFlagDueBy(OleDate::fromDateTime(QDateTime(QDate(2024, 4, 1), QTime(9, 30))));
    m->setReminderTime(OleDate::fromDateTime(QDateTime(QDate(2024, 3, 31), QTime(8, 0))));
    m->setReminderSet(true);
    m->setExpiryTime(OleDate::fromDateTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0))));
    m->setReadReceiptRequested(true);
    m->setRecipientReassignmentProhibited(true);
    m->setSensitivity(olConfidential);
    m->setImportance(olImportanceLow);
    m->setCategories(QStringLiteral("Red, Blue"));
    m->setMessageClass(QStringLiteral("IPM.Note.Custom"));
    m->userProperties()->add(QStringLiteral("EProcessed"), olText)->setValue(QStringLiteral("True"));
}

} // namespace

TEST_F(MailStoreTest, SaveKeepsEveryPropertyAcrossARestart) {
    MailItem *m = fixture(QStringLiteral("attachments.eml"));
    ASSERT_TRUE(m);
    const QByteArray before = fixtureBytes(QStringLiteral("attachments.eml"));
    m->setSubject(QStringLiteral("Bericht über Öl"));
    m->setTo(QStringLiteral("Zoë Zander <zoe@example.com>; bob@example.com"));
    setPrivateProperties(m);
    EXPECT_FALSE(m->saved());
    const QStringList expected = allProperties(m);
    m->save();
    EXPECT_TRUE(m->saved());
    EXPECT_EQ(inbox()->items()->count(), 1);

    auto again = reopen();
    Folder *in = again->session()->defaultFolder(olFolderInbox);
    ASSERT_EQ(in->items()->count(), 1);
    MailItem *r = in->items()->at(1);
    EXPECT_EQ(allProperties(r), expected);
    EXPECT_EQ(r->to(), QStringLiteral("Zoë Zander; bob@example.com"));
    EXPECT_EQ(r->entryId(), m->entryId());
    UserProperty *p = r->userProperties()->find(QStringLiteral("eprocessed"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value().toString(), QStringLiteral("True"));
    EXPECT_EQ(r->userProperties()->find(QStringLiteral("Other")), nullptr);

    // The attachment bytes are untouched by the header changes.
    QFile f(r->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    const qsizetype bodyAt = before.indexOf("\n\n");
    EXPECT_TRUE(after.endsWith(before.mid(bodyAt + 2)));
    // No temporary file stays behind.
    EXPECT_TRUE(QDir(in->dirPath() + QStringLiteral("/tmp")).isEmpty());
}

TEST_F(MailStoreTest, BodyChangesKeepAttachments) {
    MailItem *m = fixture(QStringLiteral("attachments.eml"));
    ASSERT_TRUE(m);
    m->setBody(QStringLiteral("New text – with a dash"));
    m->save();
    auto again = reopen();
    MailItem *r = again->session()->defaultFolder(olFolderInbox)->items()->at(1);
    EXPECT_EQ(r->body(), QStringLiteral("New text – with a dash"));
    QFile f(r->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    EXPECT_TRUE(data.contains("filename=\"report.pdf\""));
    EXPECT_TRUE(data.contains("These are notes, not the body."));
    EXPECT_FALSE(data.contains("See the two files."));

    // HTML body: the plain part follows; rich text is kept as a format.
    r->setHtmlBody(QStringLiteral("<html><body><p>Hello <i>there</i></p></body></html>"));
    EXPECT_EQ(r->bodyFormat(), olFormatHTML);
    EXPECT_EQ(r->body(), QStringLiteral("Hello there"));
    r->setBodyFormat(olFormatRichText);
    r->save();
    auto third = reopen();
    MailItem *r2 = third->session()->defaultFolder(olFolderInbox)->items()->at(1);
    EXPECT_EQ(r2->bodyFormat(), olFormatRichText);
    EXPECT_EQ(r2->body(), QStringLiteral("Hello there"));
    EXPECT_THROW(r2->setBodyFormat(7), EOutlookError);
}
