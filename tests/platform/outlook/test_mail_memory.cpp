// What mail items hold of their bodies: a mail that is not shown lets go of its body, text and
// HTML once they are unchanged, pending changes of other properties kept, and reads the body again
// when asked for, unless its file changed since it was read.

#include "MailStoreFixture.h"

#include "outlook/BodyCache.h"
#include "outlook/Explorer.h"
#include "outlook/UserProperties.h"

using namespace outlook;

namespace {

// A mail whose body alone is more than the bodies held together may be.
QByteArray bigMail(int i) {
    QByteArray body;
    while (body.size() < BodyCache::kBudget)
        body += "Line " + QByteArray::number(body.size()) + " of a long report.\n";
    return "From: ann@example.org\nSubject: Big " + QByteArray::number(i) + "\n\n" + body;
}

void tag(MailItem *m) {
    m->userProperties()->add(QStringLiteral("EProcessed"), olText)->setValue(QStringLiteral("True"));
}

bool tagged(MailItem *m) { return m->userProperties()->find(QStringLiteral("EProcessed")) != nullptr; }

// Rewrites a mail's file in place as another program may.
void rewrite(MailItem *m, const QByteArray &data) {
    QFile f(m->filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

TEST_F(MailStoreTest, TaggedMailsLetGoOfTheirBodiesAndKeepTheirTags) {
    // As an upload does: each mail is read whole, then tagged and not saved.
    QList<MailItem *> mails;
    for (int i = 0; i < 4; ++i) {
        deliver(inbox(), QStringLiteral("1700000000.M%1P1Q1.big:2,S").arg(i), bigMail(i));
        for (MailItem *m : inbox()->items()->list())
            if (m->filePath().contains(QStringLiteral(".M%1P1Q1.big").arg(i)))
                mails << m;
        ASSERT_EQ(mails.size(), i + 1);
        ASSERT_TRUE(mails[i]->body().startsWith(QStringLiteral("Line 0 ")));
        tag(mails[i]);
        EXPECT_LT(app->bodyCache().heldBytes(), 4 * BodyCache::kBudget) << i;
    }
    for (MailItem *m : mails)
        EXPECT_FALSE(m->saved());
    // Read again from the file, with the pending tag: the delete step finds it and the move
    // stores mail and tag whole.
    EXPECT_TRUE(mails[0]->body().startsWith(QStringLiteral("Line 0 ")));
    for (MailItem *m : mails)
        EXPECT_TRUE(tagged(m));
    moveItems(mails, app->session()->defaultFolder(olFolderDeletedItems));
    auto again = reopen();
    const QList<MailItem *> deleted = again->session()->defaultFolder(olFolderDeletedItems)->items()->list();
    ASSERT_EQ(deleted.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(tagged(deleted[i]));
        QFile f(deleted[i]->filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().endsWith(bigMail(i).mid(bigMail(i).indexOf("\n\n")))) << i;
    }
}

TEST_F(MailStoreTest, ABodyLetGoIsNotReadFromAFileChangedSince) {
    const QByteArray other = "From: bob@example.org\nSubject: Changed elsewhere\n\nAnother text.\n";
    MailItem *pending = fixture(QStringLiteral("plain.eml"));
    MailItem *clean = fixture(QStringLiteral("html.eml"));
    MailItem *shown = fixture(QStringLiteral("plain.eml"));
    MailItem *edited = fixture(QStringLiteral("plain.eml"));
    MailItem *big = nullptr;
    deliver(inbox(), QStringLiteral("1700000001.M9P1Q1.big:2,S"), bigMail(9));
    for (MailItem *m : inbox()->items()->list())
        if (m->filePath().contains(QStringLiteral(".big")))
            big = m;
    ASSERT_TRUE(pending && clean && shown && edited && big);
    const QString original = pending->body();
    clean->body();
    tag(pending);
    shown->body();
    tag(shown);
    shown->display(false);
    edited->setBody(QStringLiteral("My own words."));
    big->body(); // the others let go of theirs, but for the shown and the edited one

    for (MailItem *m : {pending, clean, shown, edited})
        rewrite(m, other);
    // Its pending tag belongs to the mail as it was read: neither read nor saved with another.
    EXPECT_THROW(pending->body(), EOutlookError);
    EXPECT_THROW(pending->save(), EOutlookError);
    QFile f(pending->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), other);
    // With nothing pending, the mail is read as the file is now.
    EXPECT_EQ(clean->body(), QStringLiteral("Another text.\r\n"));
    EXPECT_EQ(clean->subject(), QStringLiteral("Changed elsewhere"));
    // A shown mail and a changed body were kept.
    EXPECT_EQ(shown->body(), original);
    EXPECT_EQ(edited->body(), QStringLiteral("My own words."));
}
