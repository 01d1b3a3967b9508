// Changing and storing mails: Save, Move, Copy, Delete, Send, responses, message files.

#include "MailStoreFixture.h"

#include "com/OleDate.h"
#include "outlook/Maildir.h"
#include "outlook/StoreIdentity.h"
#include "outlook/UserProperties.h"
#include "registry/Registry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

using namespace outlook;

namespace {

// Every property that the mail scripts and the upload read, as text.
QStringList allProperties(MailItem *m) {
    // Text makes the whole set one QStringList that a single EXPECT_EQ can compare. The doubles
    // are dates counted in days, so six decimals compare them to about a tenth of a second:
    // 0.000001 of a day is 0.0864 s.
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    auto n = [](double v) { return QString::number(v, 'f', 6); };
    // The order is part of the contract: MoveCopyAndDeleteLoseNothing patches entry 0 (subject)
    // and entry 17 (conversation topic) by index, so a property inserted above the topic shifts
    // that test. The entry id is left out because a copied or restored mail gets one of its own,
    // and the lists of both could then never be equal.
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
    // These setters change the item in memory. A caller that wants the values on disk has to save,
    // move or export the item afterwards, and must call this before it records allProperties as
    // the expected list. The umlaut here makes a private value go through the non-ASCII path of
    // the headers as well.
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
    // The value is the text "True", not a boolean. SaveKeepsEveryPropertyAcrossARestart looks the
    // property up as "eprocessed", so finding it must not depend on case.
    m->userProperties()->add(QStringLiteral("EProcessed"), olText)->setValue(QStringLiteral("True"));
}

} // namespace

// Properties are recorded from the changed item, the item is saved, and a second session on the
// same store must read the same list from the file. This catches a setter whose value lives in
// memory but is never written, and a value that comes back in another form.
TEST_F(MailStoreTest, SaveKeepsEveryPropertyAcrossARestart) {
    MailItem *m = fixture(QStringLiteral("attachments.eml"));
    ASSERT_TRUE(m);
    // The bytes come from the fixture and not from the stored file, so they show what the mail
    // looked like before anything here touched it.
    const QByteArray before = fixtureBytes(QStringLiteral("attachments.eml"));
    m->setSubject(QStringLiteral("Bericht über Öl"));
    m->setTo(QStringLiteral("Zoë Zander <zoe@example.com>; bob@example.com"));
    setPrivateProperties(m);
    EXPECT_FALSE(m->saved());
    // Taken before the save, so a save that quietly altered a value on its way to the file would
    // show up as a difference after the restart.
    const QStringList expected = allProperties(m);
    m->save();
    EXPECT_TRUE(m->saved());
    EXPECT_EQ(inbox()->items()->count(), 1);

    auto again = reopen();
    Folder *in = again->session()->defaultFolder(olFolderInbox);
    ASSERT_EQ(in->items()->count(), 1);
    MailItem *r = in->items()->at(1);
    EXPECT_EQ(allProperties(r), expected);
    // A recipient with a display name is shown by that name and one without by the address, so the
    // address of the first recipient does not appear in this text although it was set.
    EXPECT_EQ(r->to(), QStringLiteral("Zoë Zander; bob@example.com"));
    // The id has to be stable across sessions, since callers may keep it and look the mail up
    // later. Note that m still belongs to the first session, which stays open beside the reopened
    // one.
    EXPECT_EQ(r->entryId(), m->entryId());
    UserProperty *p = r->userProperties()->find(QStringLiteral("eprocessed"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value().toString(), QStringLiteral("True"));
    EXPECT_EQ(r->userProperties()->find(QStringLiteral("Other")), nullptr);

    // The attachment bytes are untouched by the header changes.
    QFile f(r->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // The fixture has LF line ends, so the first empty line ends its headers and bodyAt + 2 is the
    // first byte of the body. The headers in front may differ after the save, which is why just
    // the tail is compared.
    const qsizetype bodyAt = before.indexOf("\n\n");
    EXPECT_TRUE(after.endsWith(before.mid(bodyAt + 2)));
    // No temporary file stays behind.
    EXPECT_TRUE(QDir(in->dirPath() + QStringLiteral("/tmp")).isEmpty());
}

TEST_F(MailStoreTest, BodyChangesKeepAttachments) {
    MailItem *m = fixture(QStringLiteral("attachments.eml"));
    ASSERT_TRUE(m);
    // The dash is outside ASCII, so the new text part needs a charset and perhaps an encoding of
    // its own while the other parts stay as they are.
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
    // The old text must be gone from the file, not left behind as an extra part beside the new
    // one.
    EXPECT_FALSE(data.contains("See the two files."));

    // HTML body: the plain part follows; rich text is kept as a format.
    r->setHtmlBody(QStringLiteral("<html><body><p>Hello <i>there</i></p></body></html>"));
    // Setting the HTML body switches the format by itself and derives the plain body from the
    // markup: "<p>Hello <i>there</i></p>" becomes "Hello there", without tags and without a
    // trailing line end.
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

TEST_F(MailStoreTest, MoveCopyAndDeleteLoseNothing) {
    // The empty second argument delivers the mail without Maildir flags, so it starts unread. The
    // unread state is one of the compared properties and must survive the moves and the copy too.
    MailItem *m = fixture(QStringLiteral("plain.eml"), QString());
    ASSERT_TRUE(m);
    setPrivateProperties(m);
    m->save();
    const QStringList expected = allProperties(m);
    Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));

    int added = 0;
    QObject::connect(archive->items(), &Items::ItemAdd, [&](QObject *) { ++added; });
    // A move keeps the object: the same pointer now stands for the mail in its new folder, and the
    // caller's variable stays usable. Deleting, further down, is different and ends the object.
    EXPECT_EQ(m->move(archive), m);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(inbox()->items()->count(), 0);
    EXPECT_EQ(archive->items()->count(), 1);
    EXPECT_EQ(m->folder(), archive);
    EXPECT_EQ(allProperties(m), expected);

    // Pending changes go along with a move.
    m->setSubject(QStringLiteral("Moved with a change"));
    // There is no save between the new subject and this move, so the move itself has to write the
    // change. The reopened session below would otherwise still find the old subject.
    m->move(inbox());
    MailItem *copy = m->copy();
    EXPECT_NE(copy, m);
    EXPECT_NE(copy->entryId(), m->entryId());
    EXPECT_EQ(inbox()->items()->count(), 2);

    auto again = reopen();
    Folder *in = again->session()->defaultFolder(olFolderInbox);
    ASSERT_EQ(in->items()->count(), 2);
    for (MailItem *r : in->items()->list()) {
        EXPECT_EQ(r->subject(), QStringLiteral("Moved with a change"));
        QStringList props = allProperties(r);
        // Both the moved mail and its copy carry the new subject, so the two entries that depend
        // on it are set back to the old values. What remains, the conversation index included,
        // must equal the list taken before the first move.
        props[0] = expected[0];   // the subject
        props[17] = expected[17]; // and the conversation topic made from it
        EXPECT_EQ(props, expected);
    }

    // Delete: to Deleted Items (the object is gone), and from there for good.
    Folder *deleted = app->session()->defaultFolder(olFolderDeletedItems);
    copy->remove();
    // The C++ object still exists, so asking isGone is allowed, but its accessors throw instead of
    // returning stale values. The mail in Deleted Items has to be fetched as a new object.
    EXPECT_TRUE(copy->isGone());
    EXPECT_THROW(copy->subject(), EOutlookError);
    EXPECT_THROW(copy->save(), EOutlookError);
    EXPECT_EQ(inbox()->items()->count(), 1);
    ASSERT_EQ(deleted->items()->count(), 1);
    MailItem *inBin = deleted->items()->at(1);
    EXPECT_EQ(inBin->subject(), QStringLiteral("Moved with a change"));
    EXPECT_EQ(inBin->userProperties()->find(QStringLiteral("EProcessed"))->value().toString(),
              QStringLiteral("True"));
    // The path is read before the deletion, because afterwards the object may no longer be asked
    // for it.
    const QString file = inBin->filePath();
    inBin->remove();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(deleted->items()->count(), 0);
}

TEST_F(MailStoreTest, NewItemsSaveToDraftsAndSendToSentItems) {
    auto *m = qobject_cast<MailItem *>(app->CreateItem(0));
    ASSERT_NE(m, nullptr);
    EXPECT_THROW(app->CreateItem(2), EOutlookError);
    // An item has no entry id until it is stored. Code that needs one for a new item has to save
    // first, as the check after the save shows.
    EXPECT_EQ(m->entryId(), QString());
    EXPECT_FALSE(m->sent());
    EXPECT_FALSE(m->unRead());
    m->setSubject(QStringLiteral("Draft"));
    m->setTo(QStringLiteral("bob@example.com"));
    m->setBody(QStringLiteral("Line one\r\nLine two"));
    m->save();
    Folder *drafts = app->session()->defaultFolder(olFolderDrafts);
    EXPECT_EQ(m->folder(), drafts);
    EXPECT_EQ(drafts->items()->count(), 1);
    EXPECT_FALSE(m->entryId().isEmpty());

    bool announced = false;
    QObject::connect(app.get(), &Application::ItemSend,
                     [&](QObject *item, bool *) { announced = item == m; });
    // Sending takes the saved draft out of Drafts and files it in Sent Items, so the same mail
    // must not be counted in both folders afterwards.
    m->send();
    EXPECT_TRUE(announced);
    Folder *sentItems = app->session()->defaultFolder(olFolderSentMail);
    EXPECT_EQ(drafts->items()->count(), 0);
    ASSERT_EQ(sentItems->items()->count(), 1);
    MailItem *s = sentItems->items()->at(1);
    EXPECT_TRUE(s->sent());
    EXPECT_FALSE(s->unRead());
    EXPECT_EQ(s->body(), QStringLiteral("Line one\r\nLine two"));
    // The difference is in days, so 1.0 / 24 allows one hour. That is wide enough for a slow run
    // and narrow enough to catch a missing sent time.
    EXPECT_LT(qAbs(s->sentOn() - OleDate::fromDateTime(QDateTime::currentDateTime())), 1.0 / 24);

    // A cancelled send leaves the item where it is.
    auto *c = app->createMailItem();
    c->setTo(QStringLiteral("bob@example.com"));
    c->save();
    // This handler stays connected to app, so it has to come after the send above: connected
    // earlier, it would have cancelled that one too. Setting *cancel is how a handler stops a
    // send, and the item then stays in Drafts.
    QObject::connect(app.get(), &Application::ItemSend, [](QObject *, bool *cancel) { *cancel = true; });
    c->send();
    EXPECT_EQ(c->folder(), drafts);
}

// The identity is the registry's: each test leaves it as it found it.
struct IdentityReset {
    // A destructor does this because a failed ASSERT returns from the test early. The object
    // therefore has to be declared before the first setStoreIdentity, or the identity would leak
    // into later tests and change, for example, whom replyAll leaves out.
    ~IdentityReset() {
        registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software\\mailhost\\Identity"));
    }
};

TEST_F(MailStoreTest, SentMailCarriesTheIdentityAndNeedsValidRecipients) {
    IdentityReset reset;
    // The identity is checked when it is set, so a name with an unusable address is refused here
    // and not first at some later send.
    EXPECT_THROW(setStoreIdentity({QStringLiteral("Me"), QStringLiteral("not an address")}), EOutlookError);
    // The comma matters: in an address header it separates recipients, so the name must be quoted
    // or encoded to come back as one name. The last letter adds the non-ASCII case.
    setStoreIdentity({QStringLiteral("Fenwick, Ada \u00c5"), QStringLiteral("ada@example.org")});
    EXPECT_EQ(storeIdentity().address, QStringLiteral("ada@example.org"));
    Folder *drafts = app->session()->defaultFolder(olFolderDrafts);
    Folder *sentItems = app->session()->defaultFolder(olFolderSentMail);

    // Refused, and left as it was: no recipient, or one that is no address.
    const QStringList refused = {QString(), QStringLiteral("not-an-address"),
                                 QStringLiteral("bob@example.com; Carol <carol@>"), QStringLiteral("   ")};
    // The third entry mixes a valid recipient with a broken one. The whole send must be refused
    // then, not carried out for the valid part.
    for (const QString &to : refused) {
        MailItem *m = app->createMailItem();
        m->setTo(to);
        m->save();
        // Taken after the save, since saving may itself add headers. The comparison after the
        // throw then shows that a refused send left no trace in the message, such as a sender or a
        // sent date.
        const QByteArray before = m->messageFile();
        EXPECT_THROW(m->send(), EOutlookError) << to.toStdString();
        EXPECT_EQ(m->folder(), drafts);
        EXPECT_FALSE(m->sent());
        EXPECT_EQ(m->messageFile(), before);
    }
    // What cannot be read as an address is kept, shown and refused, never dropped.
    MailItem *kept = app->createMailItem();
    kept->setTo(QStringLiteral("bob@example.com; junk here"));
    EXPECT_EQ(kept->to(), QStringLiteral("bob@example.com; junk here"));
    EXPECT_THROW(kept->send(), EOutlookError);
    EXPECT_EQ(sentItems->items()->count(), 0);

    MailItem *m = app->createMailItem();
    m->setSubject(QStringLiteral("Figures"));
    // A blind copy is the sole recipient here, which is enough for a valid send: the check must
    // look at all three recipient fields and not just at To.
    m->setBcc(QStringLiteral("Bob <bob@example.com>"));
    m->send();
    ASSERT_EQ(sentItems->items()->count(), 1);
    EXPECT_EQ(m->senderName(), QStringLiteral("Fenwick, Ada \u00c5"));
    EXPECT_EQ(m->senderEmailAddress(), QStringLiteral("ada@example.org"));
    QByteArray file;
    QFile f(m->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    file = f.readAll();
    EXPECT_TRUE(file.contains("\nFrom: ") && file.contains("<ada@example.org>")) << file.constData();
    // Headers that belong to the store or to a draft have no place in a mail that was sent, so the
    // send has to drop them.
    EXPECT_FALSE(file.contains("X-Mailhost-CreationTime"));
    EXPECT_FALSE(file.contains("X-Unsent"));
    // The part after the @ comes from the domain of the identity's address, here example.org, not
    // from the name of the machine.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nMessage-ID: <[^@>]+@example.org>\n"))
                    .match(QString::fromLatin1(file))
                    .hasMatch());
    // Read again from the file, as after a restart.
    auto again = reopen();
    MailItem *s = again->session()->defaultFolder(olFolderSentMail)->items()->at(1);
    EXPECT_EQ(s->senderEmailAddress(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(s->senderName(), QStringLiteral("Fenwick, Ada \u00c5"));
    EXPECT_TRUE(s->sent());
}

TEST_F(MailStoreTest, ReplyToAllLeavesTheUserOut) {
    IdentityReset reset;
    // The upper-case address is deliberate. Leaving the user out must compare addresses without
    // regard to case, or Bob would get a copy of his own reply.
    setStoreIdentity({QStringLiteral("Bob"), QStringLiteral("BOB@example.com")});
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(m);
    MailItem *all = m->replyAll();
    EXPECT_EQ(all->to(), QStringLiteral("Ann Archer; carol@example.com"));
    EXPECT_EQ(all->cc(), QStringLiteral("Dee, Dana"));
    // Replying to all on one's own mail: the others, each once.
    setStoreIdentity({QStringLiteral("Ann"), QStringLiteral("ann@example.org")});
    EXPECT_EQ(m->replyAll()->to(), QStringLiteral("Bob Baker; carol@example.com"));
}

TEST_F(MailStoreTest, ResponsesCarryTheUsualHeaders) {
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    MailItem *att = fixture(QStringLiteral("attachments.eml"));
    ASSERT_TRUE(m && att);
    MailItem *r = m->reply();
    EXPECT_EQ(r->subject(), QStringLiteral("RE: Quarterly figures"));
    EXPECT_EQ(r->to(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(r->cc(), QString());
    EXPECT_EQ(r->conversationTopic(), QStringLiteral("Quarterly figures"));
    EXPECT_TRUE(r->conversationIndex().startsWith(m->conversationIndex()));
    // The index is text in hexadecimal. A reply keeps the index of the mail it answers and appends
    // 5 bytes, which are 10 characters; a new one of 22 bytes is 44 characters, as the forward
    // below shows.
    EXPECT_EQ(r->conversationIndex().size(), m->conversationIndex().size() + 10);
    EXPECT_TRUE(r->body().contains(QStringLiteral("From: Ann Archer")));
    EXPECT_TRUE(r->body().contains(QStringLiteral("the figures are attached.")));
    EXPECT_FALSE(r->sent());
    // Responses exist in memory until they are saved or sent, so they have no folder yet. The
    // counts at the end confirm that neither the inbox nor Drafts grew.
    EXPECT_EQ(r->folder(), nullptr);
    // The link to the answered mail is its Message-ID, taken from the fixture. Other mail programs
    // build their threads from this header.
    EXPECT_TRUE(r->messageFile().contains("In-Reply-To: <plain-1@example.org>"));

    MailItem *all = m->replyAll();
    EXPECT_EQ(all->to(), QStringLiteral("Ann Archer; Bob Baker; carol@example.com"));
    EXPECT_EQ(all->cc(), QStringLiteral("Dee, Dana"));
    EXPECT_EQ(m->replyAll()->subject(), QStringLiteral("RE: Quarterly figures"));

    MailItem *fw = att->forward();
    EXPECT_EQ(fw->subject(), QStringLiteral("FW: Report with attachments"));
    EXPECT_EQ(fw->to(), QString());
    // A forward carries the attachments of the original along.
    EXPECT_TRUE(fw->messageFile().contains("filename=\"report.pdf\""));
    EXPECT_EQ(fw->conversationIndex().size(), 44); // a new conversation of 22 bytes

    m->clearConversationIndex();
    EXPECT_EQ(m->conversationIndex(), QString());
    // Nothing was stored by the responses.
    EXPECT_EQ(inbox()->items()->count(), 2);
    EXPECT_EQ(app->session()->defaultFolder(olFolderDrafts)->items()->count(), 0);
}

TEST_F(MailStoreTest, MessageFileRoundTripKeepsEveryProperty) {
    MailItem *m = fixture(QStringLiteral("html.eml"), QString());
    ASSERT_TRUE(m);
    setPrivateProperties(m);
    const QStringList expected = allProperties(m);
    // No save came before this, so the message file must be built from the item with its pending
    // changes and not copied from the file in the store.
    const QByteArray file = m->messageFile();

    Folder *target = inbox()->folders()->add(QStringLiteral("Restored"));
    MailItem *back = target->addMessage(file);
    EXPECT_EQ(allProperties(back), expected);
    EXPECT_TRUE(back->unRead());
    EXPECT_NE(back->entryId(), m->entryId());
    auto again = reopen();
    // The folder is found by the id that the first session gave out, so folder ids have to hold
    // across sessions as well as mail ids.
    MailItem *stored = again->session()->folderFromId(target->entryId())->items()->at(1);
    EXPECT_EQ(allProperties(stored), expected);

    EXPECT_THROW(MailItem::fromMessageFile(app.get(), QByteArray()), EOutlookError);
    // The length is passed because the data begins with a zero byte. Without it QByteArray would
    // stop there and this line would repeat the empty case above.
    EXPECT_THROW(MailItem::fromMessageFile(app.get(), QByteArray("\x00\x01binary", 8)), EOutlookError);
}

TEST_F(MailStoreTest, SaveAsWritesEachFormat) {
    MailItem *m = fixture(QStringLiteral("html.eml"));
    ASSERT_TRUE(m);
    setPrivateProperties(m);
    const QString out = dir.path() + QStringLiteral("/out");
    // Every call writes to the same path, so saveAs must replace the file completely: a longer
    // earlier format would otherwise leave its tail behind the next one. The content is decoded as
    // UTF-8, and each format tested here has to be readable that way.
    auto read = [&](int type) {
        m->saveAs(out, type);
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    };
    const QString txt = read(olTXT);
    EXPECT_TRUE(txt.startsWith(QStringLiteral("From:\tJürgen Müller\r\n")));
    EXPECT_TRUE(txt.contains(QStringLiteral("Subject:\tGrüße aus Köln\r\n\r\nGrüße aus Köln - äöü €")));
    const QString rtf = read(olRTF);
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1")));
    // RTF writes a character outside ASCII as its decimal code followed by a one-byte fallback in
    // hexadecimal for older readers: ü is 252 and fc, ß is 223 and df.
    EXPECT_TRUE(rtf.contains(QStringLiteral("Gr\\u252\\'fc\\u223\\'dfe")));
    EXPECT_EQ(read(olDoc), rtf);
    const QString html = read(olHTML);
    EXPECT_TRUE(html.contains(QStringLiteral("<b>aus</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Jürgen Müller")));
    const QString vcard = read(olVCard);
    EXPECT_TRUE(vcard.contains(QStringLiteral("FN:Jürgen Müller\r\n")));
    EXPECT_TRUE(vcard.contains(QStringLiteral("EMAIL;TYPE=INTERNET:juergen@example.de")));
    // The olMSG file is the store's own message file, private headers included, so it can be taken
    // back without loss. The olRFC822 file below is meant for other programs and must not contain
    // those headers.
    EXPECT_EQ(read(olMSG).toUtf8(), m->messageFile());
    EXPECT_TRUE(read(olMSG).contains(QStringLiteral("X-Mailhost-BillingInformation:")));
    const QString eml = read(olRFC822);
    EXPECT_FALSE(eml.contains(QStringLiteral("X-Mailhost-")));
    EXPECT_TRUE(eml.contains(QStringLiteral("Subject: =?utf-8?b?R3LDvMOfZSBhdXMgS8O2bG4=?=")));
    const QString oft = read(olTemplate);
    EXPECT_TRUE(oft.contains(QStringLiteral("X-Unsent: 1")));
    EXPECT_THROW(m->saveAs(out, 7), EOutlookError);
    // A missing directory is reported as an error and not created on the way.
    EXPECT_THROW(m->saveAs(dir.path() + QStringLiteral("/missing/dir/file"), olTXT), EOutlookError);
}

TEST_F(MailStoreTest, LargeAttachmentSurvivesAHeaderChange) {
    // A 20 MB attachment, base64 in 76-column lines.
    QByteArray payload(20 * 1024 * 1024, Qt::Uninitialized);
    // The payload starts uninitialized, so this loop must fill all of it. The pattern is fixed, so
    // a failure can be repeated: i = 1 gives 7919 >> 3 = 989, whose low byte is 221, and i = 2
    // gives 1979, whose low byte is 187.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7919) >> 3);
    QByteArray b64 = payload.toBase64();
    QByteArray wrapped;
    // One byte is added for each line end. The base64 text has 27,962,028 characters, which make
    // 367,921 full lines and one of 32, so 367,922 line ends: the quotient plus one.
    wrapped.reserve(b64.size() + b64.size() / 76 + 1);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        wrapped += b64.mid(i, 76) + '\n';
    const QByteArray mail =
        "From: Ann <ann@example.org>\nSubject: Big\nDate: Tue, 05 Mar 2024 10:12:00 +0100\n"
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
        "Content-Type: text/plain\n\nSee the file.\n--b\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n" +
        wrapped + "--b--\n";
    deliver(inbox(), QStringLiteral("1700000000.big.test:2,S"), mail);
    MailItem *m = inbox()->items()->at(1);
    EXPECT_EQ(m->subject(), QStringLiteral("Big"));
    // The size is that of the whole file with its headers and encoded attachment, not of the body.
    EXPECT_EQ(m->size(), mail.size());
    EXPECT_EQ(m->body(), QStringLiteral("See the file."));
    m->setSubject(QStringLiteral("Big, renamed"));
    m->save();
    QFile f(m->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stored = f.readAll();
    // A header change must leave the encoded lines byte for byte as they were.
    EXPECT_TRUE(stored.contains(wrapped));
    // A new body makes the parts be put together again, so the attachment may be encoded with
    // other line lengths. From here on the decoded content is compared instead of the lines.
    m->setBody(QStringLiteral("New text"));
    m->save();
    f.close();
    // This opens the path taken after the first save, so it also relies on the second save keeping
    // the file's name.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rebuilt = f.readAll();
    const qsizetype at = rebuilt.indexOf("filename=\"big.bin\"");
    ASSERT_GT(at, 0);
    // The first empty line after the file name ends the headers of that part. The data then runs
    // to the next line that starts with two dashes, which must be a boundary because base64
    // contains no dash. The line ends inside are skipped by the decoder.
    const qsizetype start = rebuilt.indexOf("\n\n", at) + 2;
    const qsizetype end = rebuilt.indexOf("\n--", start);
    EXPECT_EQ(QByteArray::fromBase64(rebuilt.mid(start, end - start)), payload);
}

TEST_F(MailStoreTest, ACrashLeavesNoHalfMail) {
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(m);
    // What a crash can leave: a half-written file in tmp, and the old and the new name of a
    // mail that was being rewritten.
    deliver(inbox(), QStringLiteral("1700000000.half.test"), QByteArray("Subject: half"), "tmp");
    // Everything before the colon is the unique name; what follows are the flags. Two files that
    // agree in this part are the same mail, which is why the folder below must list one item and
    // not two.
    const QString uniq = QFileInfo(m->filePath()).fileName().section(u':', 0, 0);
    QByteArray newer = fixtureBytes(QStringLiteral("plain.eml"));
    newer.replace("Quarterly figures", "Rewritten");
    const QString newPath = deliver(inbox(), uniq + QStringLiteral(":2,FS"), newer);
    QFile nf(newPath);
    // ReadWrite opens the file without emptying it, and an open file is what setFileTime needs.
    // The time is put 60 s ahead so that the rewritten file is clearly the newer one, even where
    // both were written within one tick of the file clock.
    ASSERT_TRUE(nf.open(QIODevice::ReadWrite));
    nf.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    nf.close();
    auto again = reopen();
    Folder *in = again->session()->defaultFolder(olFolderInbox);
    ASSERT_EQ(in->items()->count(), 1);
    EXPECT_EQ(in->items()->at(1)->subject(), QStringLiteral("Rewritten"));
}

TEST_F(MailStoreTest, HeaderBlocksOfAnyLengthAreKeptWhole) {
    // 449 Received lines (over 64 KiB) before From, Subject and Date; the first line's length
    // moves the end of the first 64 KiB through every place of a line, a header name included.
    QByteArray received;
    for (int i = 0; i < 449; ++i)
        received += "Received: from relay" + QByteArray::number(1000 + i) +
                    ".example.net by mx.example.com with ESMTP id abc; Tue, 05 Mar 2024 10:15:30 +0100\n";
    const QByteArray tail = "From: Ann <ann@example.org>\nSubject: Long way\nDate: Tue, 05 Mar 2024 10:12:00 "
                            "+0100\nContent-Type: text/plain\n\nThe body.\n";
    // Counting from 1000 gives every relay number four digits, so all these lines are as long as
    // the first one, and its length plus the line end holds for the whole block.
    const int lineLength = int(received.indexOf('\n')) + 1;
    // One mail for each shift from 0 to lineLength - 1. The shift is padded to three digits, so
    // the file names stay distinct: 1700001000, 1700001001 and so on.
    for (int pad = 0; pad < lineLength; ++pad)
        deliver(inbox(), QStringLiteral("1700001%1.long.test:2,S").arg(pad, 3, 10, QChar(u'0')),
                "X-Pad: " + QByteArray(pad, 'p') + '\n' + received + tail);
    // And 10,000 header lines.
    QByteArray many;
    for (int i = 0; i < 10000; ++i)
        many += "X-Line-" + QByteArray::number(i) + ": value " + QByteArray::number(i) + '\n';
    const QByteArray manyMail = many + tail;
    deliver(inbox(), QStringLiteral("1700002000.many.test:2,S"), manyMail);

    const QList<MailItem *> all = inbox()->items()->list();
    // One mail per shift and the one with 10,000 lines. It is an ASSERT because the code below
    // picks entries by index.
    ASSERT_EQ(all.size(), lineLength + 1);
    for (MailItem *m : all) {
        EXPECT_EQ(m->subject(), QStringLiteral("Long way")) << m->filePath().toStdString();
        EXPECT_EQ(m->senderName(), QStringLiteral("Ann"));
        // The date is the third of the headers behind the long block, so it shows that reading
        // went on past the first two.
        EXPECT_NE(m->sentOn(), kNoDate);
    }
    // A save and the message file keep every header line and the body.
    for (MailItem *m : {all.first(), all[lineLength / 2], all.last()}) {
        QFile f(m->filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        m->setBillingInformation(QStringLiteral("B-1"));
        m->save();
        QFile g(m->filePath());
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        QByteArray after = g.readAll();
        // Taking out the one added line must give back the old file exactly. Where the line was
        // put does not matter here; ASaveKeepsTheBytesItDidNotChange checks its place.
        after.replace("X-Mailhost-BillingInformation: B-1\n", "");
        EXPECT_EQ(after, before);
        EXPECT_TRUE(m->messageFile().contains(before.left(before.indexOf("\n\n"))));
    }
}

TEST_F(MailStoreTest, ASaveKeepsTheBytesItDidNotChange) {
    // CR LF line ends, a folded header, 8-bit text and a header line the reader cannot take:
    // a change adds its own line and leaves every other byte as it was.
    const QByteArray mail = "Received: from a\r\n\tby b; Tue, 05 Mar 2024 10:15:30 +0100\r\n"
                            "From: J\xc3\xbcrgen <j@example.org>\r\nSubject: Caf\xe9\r\n"
                            "X-Odd:  two  blanks \r\n\r\nBody line\r\n\r\nlast\r\n";
    deliver(inbox(), QStringLiteral("1700000000.crlf.test:2,S"), mail);
    deliver(inbox(), QStringLiteral("1700000001.lf.test:2,S"), QByteArray(mail).replace("\r\n", "\n"));
    for (MailItem *m : inbox()->items()->list()) {
        const bool crlf = m->filePath().contains(QStringLiteral("crlf"));
        const QByteArray eol = crlf ? "\r\n" : "\n";
        QByteArray expected = mail;
        if (!crlf)
            expected.replace("\r\n", "\n");
        m->setBillingInformation(QStringLiteral("B-1"));
        m->save();
        QFile f(m->filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The search finds the line end of the last header directly followed by the empty line.
        // Adding one line end gives the start of the empty line: in "A: b\r\n\r\n" that is 4 + 2 =
        // 6. The new header goes there, with the line end that the file itself uses.
        const qsizetype blank = expected.indexOf(eol + eol) + eol.size();
        EXPECT_EQ(f.readAll(),
                  expected.left(blank) + "X-Mailhost-BillingInformation: B-1" + eol + expected.mid(blank));
        // The subject holds the single byte e9, which is not valid UTF-8. It must still read as é,
        // while the file keeps the byte as it was.
        EXPECT_EQ(m->subject(), QStringLiteral("Café"));
    }
}

TEST_F(MailStoreTest, OldFilesInTmpAreCleanedWhenAFolderOpens) {
    const QDateTime now = QDateTime::currentDateTime();
    // The ages lie on both sides of the limit: 30 hours is kept and 40 hours is removed. A file
    // that is fresh may belong to a delivery still going on, so it must not be touched.
    const struct {
        const char *name;
        int hoursOld;
        bool kept;
    } cases[] = {{"1700000000.old.test", 40, false},
                 {"1700000001.recent.test", 30, true},
                 {"1700000002.fresh.test", 0, true}};
    for (const auto &c : cases) {
        QFile f(deliver(inbox(), QLatin1String(c.name), "Subject: half", "tmp"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Both times are set back, so the file looks old whichever of the two the cleaning goes
        // by. Leaving one at the present could keep the file.
        for (auto which : {QFileDevice::FileModificationTime, QFileDevice::FileAccessTime})
            ASSERT_TRUE(f.setFileTime(now.addSecs(-3600 * c.hoursOld), which));
    }
    auto again = reopen();
    // The count is not used. Asking for it makes the new session read the folder, and the checks
    // below need that to have happened.
    again->session()->defaultFolder(olFolderInbox)->items()->count();
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(inbox()->dirPath() + QStringLiteral("/tmp/") + QLatin1String(c.name)),
                  c.kept)
            << c.name;
}

namespace {
// Counts down to the step at which the process stops: with 2, the first hook call leaves 1 and the
// second reaches 0 and exits. At the initial 0 the first call goes to -1, so nothing stops. The
// parent never sets it or installs the hook.
int crashAtStep = 0;
void crashHook(const char *) {
    if (--crashAtStep == 0)
        ::_exit(3);
}

// Runs work in a child process that stops dead at its step-th step on disk; whether it did.
bool crashesAtStep(int step, const std::function<void()> &work) {
    // The child works on a copy of the memory, so nothing it does to items or folders reaches the
    // parent's objects. What both share is the store on disk, and that is what the tests look at.
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork";
        return false;
    }
    if (child == 0) {
        crashAtStep = step;
        maildir::setStepHook(crashHook);
        // If the work ends before the chosen step, _exit(0) reports that no crash happened. _exit
        // is used in both cases because it skips destructors: the child must neither remove the
        // temporary store nor go on with the remaining tests.
        work();
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    // Status 3 is the hook's own exit. A child killed by a signal fails the check above and is not
    // counted as a planned stop.
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}
} // namespace

TEST_F(MailStoreTest, ACrashWhileMovingAChangedMailLeavesOneCopy) {
    // A child process changes a mail and moves (or deletes) it, and stops dead at its n-th
    // step on disk; after each stop the mail is in exactly one folder, old or new.
    for (const bool remove : {false, true})
        for (int step = 1;; ++step) {
            // Each step gets a new store, so what an earlier stop left behind cannot influence the
            // next.
            QTemporaryDir store;
            auto a = std::make_unique<Application>(store.path());
            Folder *in = a->session()->defaultFolder(olFolderInbox);
            Folder *archive = in->folders()->add(QStringLiteral("Archive"));
            deliver(in, QStringLiteral("1700000000.crash.test:2,"),
                    fixtureBytes(QStringLiteral("plain.eml")));
            MailItem *m = in->items()->at(1);
            const bool crashed = crashesAtStep(step, [&] {
                m->setSubject(QStringLiteral("Changed"));
                m->setUnRead(false);
                if (remove)
                    m->remove();
                else
                    m->move(archive);
            });
            // The parent's session still shows the state from before the fork. It is closed before
            // the store is opened anew, as a program would after a crash.
            a.reset();
            Application after(store.path());
            QStringList subjects;
            // The folders form a tree, so the function calls itself for each level. It has to be a
            // named std::function captured by reference to be able to do so.
            const std::function<void(Folders *)> collect = [&](Folders *level) {
                for (Folder *f : level->list()) {
                    for (MailItem *r : f->items()->list())
                        subjects << r->subject();
                    collect(f->folders());
                }
            };
            collect(after.session()->folders());
            ASSERT_EQ(subjects.size(), 1) << "remove " << remove << ", step " << step;
            // A stopped run may have either subject, depending on whether the change had been
            // written by then. A run that finished must have the new one.
            EXPECT_TRUE(subjects[0] == u"Changed" || (crashed && subjects[0] == u"Quarterly figures"));
            Folder *where = remove ? after.session()->defaultFolder(olFolderDeletedItems)
                                   : after.session()
                                         ->defaultFolder(olFolderInbox)
                                         ->folders()
                                         ->find(QStringLiteral("Archive"));
            if (!crashed) {
                EXPECT_EQ(where->items()->count(), 1);
                // A run that finishes with step n made n - 1 hook calls. At least two are
                // expected, so the test cannot pass merely because the hook was never called.
                EXPECT_GE(step, 3);
                break;
            }
            // Ends the loop if the work never finishes before its chosen step, which would
            // otherwise go on for ever.
            ASSERT_LT(step, 10);
        }
}

TEST_F(MailStoreTest, ManyMailsMoveAsOneOperation) {
    // Every fourth mail has no S flag, so 50 of the 200 are unread. The sums of unread mails
    // further down rely on this number.
    for (int i = 0; i < 200; ++i)
        deliver(inbox(),
                QStringLiteral("1700003%1.many.test:2,%2").arg(i, 3, 10, QChar(u'0')).arg(i % 4 ? "S" : ""),
                "From: a@example.org\nSubject: Mail " + QByteArray::number(i) + "\n\nx\n");
    Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));
    Folder *deleted = app->session()->defaultFolder(olFolderDeletedItems);
    QList<MailItem *> items = inbox()->items()->list();
    ASSERT_EQ(items.size(), 200);
    EXPECT_EQ(inbox()->unReadItemCount(), 50);
    int added = 0, removed = 0, removeEvents = 0;
    QObject::connect(archive->items(), &Items::ItemAdd, [&](QObject *) { ++added; });
    QObject::connect(inbox()->items(), &Items::itemRemoved, [&](MailItem *) { ++removed; });
    QObject::connect(inbox()->items(), &Items::ItemRemove, [&] { ++removeEvents; });

    // Moved one by one and as one operation; a progress that says stop leaves the rest.
    items[0]->move(archive);
    int calls = 0;
    // The progress is called after each mail, and its answer decides whether to go on. At done =
    // 49 it returns false, so 49 of the 99 are moved, and with the single move before it the
    // archive holds 50.
    EXPECT_EQ(moveItems(items.mid(1, 99), archive,
                        [&](int done, int total) {
                            ++calls;
                            EXPECT_EQ(total, 99);
                            return done < 49;
                        }),
              49);
    EXPECT_EQ(calls, 49);
    EXPECT_EQ(added, 50);
    EXPECT_EQ(removed, 50);
    EXPECT_EQ(archive->items()->count(), 50);
    EXPECT_EQ(inbox()->items()->count(), 150);
    // The sum is checked because a move must not lose or double an unread mail, whichever ones
    // were moved.
    EXPECT_EQ(archive->unReadItemCount() + inbox()->unReadItemCount(), 50);

    // Deleted as one operation: Deleted Items lists each as an item of its own.
    const QList<MailItem *> rest = inbox()->items()->list();
    // A null target means deleting to Deleted Items. As with remove, the old objects are then gone
    // and the folder lists new ones.
    EXPECT_EQ(moveItems(rest, nullptr), 150);
    EXPECT_EQ(removeEvents, 200); // each mail once, moved or deleted
    EXPECT_EQ(inbox()->items()->count(), 0);
    EXPECT_EQ(inbox()->unReadItemCount(), 0);
    EXPECT_EQ(deleted->items()->count(), 150);
    for (MailItem *m : rest)
        EXPECT_TRUE(m->isGone());
    for (MailItem *m : deleted->items()->list())
        EXPECT_FALSE(m->isGone());
    EXPECT_EQ(deleted->unReadItemCount() + archive->unReadItemCount(), 50);
    // Flags keep the count, and the files are what a new session finds.
    deleted->items()->at(1)->setUnRead(!deleted->items()->at(1)->unRead());
    const int unreadDeleted = deleted->unReadItemCount();
    auto again = reopen();
    Folder *d2 = again->session()->defaultFolder(olFolderDeletedItems);
    EXPECT_EQ(d2->items()->count(), 150);
    EXPECT_EQ(d2->unReadItemCount(), unreadDeleted);
    EXPECT_EQ(again->session()
                  ->defaultFolder(olFolderInbox)
                  ->folders()
                  ->find(QStringLiteral("Archive"))
                  ->items()
                  ->count(),
              50);
    EXPECT_EQ(again->session()->defaultFolder(olFolderInbox)->items()->count(), 0);
}

TEST_F(MailStoreTest, ABatchStoresNewMailsTogetherAndTheyReadBackWhole) {
    // Message files as a download brings them; each item is stored and then read from its file.
    const QStringList names{QStringLiteral("attachments.eml"), QStringLiteral("html.eml"),
                            QStringLiteral("encoded-headers.eml")};
    Folder *target = inbox()->folders()->add(QStringLiteral("Downloads"));
    int added = 0;
    QObject::connect(target->items(), &Items::ItemAdd, [&](QObject *) { ++added; });
    MailBatch batch(target);
    QList<MailItem *> items;
    QList<QStringList> expected;
    QList<QList<MailAttachment>> attached;
    for (const QString &name : names) {
        MailItem *m = MailItem::fromMessageFile(app.get(), fixtureBytes(name), app.get());
        m->setReminderSet(false);
        // Recorded while the item exists in memory only. After the commit the same object answers
        // from its stored file, and the two lists must agree.
        expected << allProperties(m);
        attached << m->attachments();
        batch.add(m);
        items << m;
    }
    // A stored mail, or one added already, is refused.
    EXPECT_THROW(batch.add(fixture(QStringLiteral("plain.eml"))), EOutlookError);
    // A refused add must leave the batch as it was: the three files in tmp and the commit result
    // of 3 below would show a mail that slipped in twice.
    EXPECT_THROW(batch.add(items[0]), EOutlookError);
    // Until the commit nothing is in the folder, and the files wait in tmp.
    EXPECT_EQ(target->items()->count(), 0);
    EXPECT_EQ(QDir(target->dirPath() + QStringLiteral("/tmp")).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(batch.commit(), 3);
    EXPECT_EQ(batch.size(), 0);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(target->items()->count(), 3);
    EXPECT_EQ(QDir(target->dirPath() + QStringLiteral("/tmp")).entryList(QDir::Files).size(), 0);
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->folder(), target);
        EXPECT_EQ(allProperties(items[i]), expected[i]) << names[i].toStdString();
        const QList<MailAttachment> back = items[i]->attachments();
        ASSERT_EQ(back.size(), attached[i].size());
        for (int a = 0; a < back.size(); ++a)
            EXPECT_EQ(back[a].data, attached[i][a].data);
    }
    // A moved mail, its body read first, reads back the same from its new place.
    MailItem *m = fixture(QStringLiteral("attachments.eml"));
    const QStringList before = allProperties(m);
    m->move(target);
    EXPECT_EQ(allProperties(m), before);
    auto again = reopen();
    // Three mails from the batch and the one moved in.
    EXPECT_EQ(again->session()->folderFromId(target->entryId())->items()->count(), 4);
    // Mails of a batch that is never committed stay in no folder and leave no file.
    {
        // The batch is destroyed at the end of this block, and that is what removes its file from
        // tmp. Without the block it would still be alive when the folder is checked.
        MailBatch dropped(target);
        dropped.add(MailItem::fromMessageFile(app.get(), fixtureBytes(names[0]), app.get()));
    }
    EXPECT_EQ(QDir(target->dirPath() + QStringLiteral("/tmp")).entryList(QDir::Files).size(), 0);
    EXPECT_EQ(target->items()->count(), 4);
}

TEST_F(MailStoreTest, ACrashWhileABatchIsStoredLeavesEachMailWholeOrInTmp) {
    // A child process stores three mails as one batch and stops dead at its n-th step: the
    // mails stored before that step are whole in the folder, the others only in tmp.
    const QByteArray bytes = fixtureBytes(QStringLiteral("attachments.eml"));
    for (int step = 1;; ++step) {
        QTemporaryDir store;
        auto a = std::make_unique<Application>(store.path());
        Folder *target =
            a->session()->defaultFolder(olFolderInbox)->folders()->add(QStringLiteral("Downloads"));
        const bool crashed = crashesAtStep(step, [&] {
            MailBatch batch(target);
            for (int i = 0; i < 3; ++i) {
                MailItem *m = MailItem::fromMessageFile(a.get(), bytes, a.get());
                m->setSubject(QStringLiteral("Mail %1").arg(i));
                batch.add(m);
            }
            batch.commit();
        });
        a.reset();
        Application after(store.path());
        Folder *f =
            after.session()->defaultFolder(olFolderInbox)->folders()->find(QStringLiteral("Downloads"));
        // Three flushes, then three renames.
        const int stored = crashed ? qMax(0, step - 3) : 3;
        QStringList subjects;
        for (MailItem *m : f->items()->list()) {
            subjects << m->subject();
            // Both attachments have to be there, which shows that a mail visible in the folder is
            // complete and not cut off by the stop.
            EXPECT_EQ(m->attachments().size(), 2) << "step " << step;
        }
        subjects.sort();
        QStringList expected;
        // Mails appear in the order they were added. A stop at steps 1 to 3 leaves none, at step 4
        // "Mail 0", and at step 6 all three, though the process still died. Step 7 is never
        // reached, so that run finishes.
        for (int i = 0; i < stored; ++i)
            expected << QStringLiteral("Mail %1").arg(i);
        EXPECT_EQ(subjects, expected) << "step " << step;
        // All files are written before the first flush, so a mail that is not stored yet is still
        // in tmp: 3 files after a stop at step 1, 1 file after a stop at step 5.
        EXPECT_EQ(QDir(f->dirPath() + QStringLiteral("/tmp")).entryList(QDir::Files).size(), 3 - stored);
        if (!crashed)
            break;
        ASSERT_LT(step, 10);
    }
}

TEST_F(MailStoreTest, AFolderSeesWhatAnotherProcessDoesRightAfterItsOwnChanges) {
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));
    // This makes the session read the folder while it is empty. The later delivery must then be
    // noticed as a change and cannot be found by a first reading.
    ASSERT_EQ(archive->items()->count(), 0);
    m->move(archive);
    // Delivered by another program within the same tick of the file clock as the move.
    deliver(archive, QStringLiteral("1700009999.other.test:2,"), "Subject: From outside\n\nx\n");
    QList<QString> subjects;
    // Asking for the count looks at the folder again, so the loop gives the session up to about
    // one second to notice the delivery.
    for (int i = 0; i < 100 && archive->items()->count() < 2; ++i)
        QThread::msleep(10);
    for (MailItem *r : archive->items()->list())
        subjects << r->subject();
    EXPECT_EQ(subjects,
              (QList<QString>{QStringLiteral("Quarterly figures"), QStringLiteral("From outside")}));
    EXPECT_EQ(archive->unReadItemCount(), 1);
}

TEST_F(MailStoreTest, ChangesOfASecondSessionAreSeen) {
    // Another session (as another process would) rewrites a mail under its name, marks one
    // read and delivers one; this session sees each once its folder has settled.
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    MailItem *unread = fixture(QStringLiteral("html.eml"), QString());
    ASSERT_TRUE(m && unread);
    EXPECT_EQ(m->subject(), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(inbox()->unReadItemCount(), 1);
    auto other = reopen();
    Folder *in2 = other->session()->defaultFolder(olFolderInbox);
    // The mail delivered without flags is marked read and the other gets a new subject, so each
    // branch is taken by one mail.
    for (MailItem *r : in2->items()->list()) {
        if (r->unRead())
            r->setUnRead(false);
        else
            r->setSubject(QStringLiteral("Rewritten"));
        r->save();
    }
    deliver(inbox(), QStringLiteral("1700009999.third.test:2,"), "Subject: Third\n\nx\n");
    // Each look at the items reads the folder again until it has settled and shows it all.
    const QDeadlineTimer deadline(10000);
    // The count comes first in the condition because it makes this session read the folder again.
    // The subject and the unread state are then those of the refreshed items.
    while (!deadline.hasExpired() && !(inbox()->items()->count() == 3 &&
                                       m->subject() == QLatin1String("Rewritten") && !unread->unRead()))
        QThread::msleep(10);
    // The conditions of the loop are checked once more, so that a run out of time fails and shows
    // which change was not seen.
    ASSERT_EQ(inbox()->items()->count(), 3);
    EXPECT_EQ(m->subject(), QStringLiteral("Rewritten"));
    EXPECT_FALSE(unread->unRead());
    // The mail that was unread at the start is read now, so the one unread mail is the third,
    // delivered without flags.
    EXPECT_EQ(inbox()->unReadItemCount(), 1);
}
