// The object model's events fire once, when what they tell happened: inspectors opening and
// closing, a send, a mail leaving its folder.

#include "MailStoreFixture.h"

#include "outlook/Explorer.h"

using namespace outlook;

// Events are counted through lambdas that add to local counters, so each expectation checks the
// running total after a call, not just that something fired.
TEST_F(MailStoreTest, InspectorEventsFireWhenTheWindowOpensAndCloses) {
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(m);
    int opened = 0, closed = 0;
    QObject::connect(app.get(), &Application::NewInspector, [&] { ++opened; });
    // The inspector can be asked for before the mail was ever displayed, and it is the one whose
    // Close signal fires later, so connecting here misses nothing.
    QObject::connect(m->inspector(), &Inspector::Close, [&] { ++closed; });
    m->Close(1); // never shown: nothing closes
    EXPECT_EQ(closed, 0);
    m->display(false);
    MailItem *other = fixture(QStringLiteral("html.eml"));
    other->display(false);
    m->display(false); // shown again, already open
    // One for each of the two mails; the repeated display of the first adds none.
    EXPECT_EQ(opened, 2);
    m->Close(1);
    m->Close(1);
    // Closing through the inspector counts as the same close, so three calls after one display
    // still give one event.
    m->inspector()->close(olDiscard);
    EXPECT_EQ(closed, 1);
    m->display(false); // opened anew
    EXPECT_EQ(opened, 3);
}

TEST_F(MailStoreTest, ItemSendFiresOnlyForAMailThatCanBeSent) {
    int sends = 0;
    QObject::connect(app.get(), &Application::ItemSend, [&] { ++sends; });
    MailItem *m = app->createMailItem();
    m->setSubject(QStringLiteral("No one"));
    EXPECT_THROW(m->send(), EOutlookError);
    m->setTo(QStringLiteral("not an address"));
    EXPECT_THROW(m->send(), EOutlookError);
    // Both failed sends threw without firing the event, so a handler sees neither an empty
    // recipient list nor an unusable address.
    EXPECT_EQ(sends, 0);
    m->setTo(QStringLiteral("bob@example.org"));
    m->send();
    EXPECT_EQ(sends, 1);
}

TEST_F(MailStoreTest, AMailLeavingAFolderIsRemovedFromItOnce) {
    Folder *archive = inbox()->folders()->add(QStringLiteral("Archive"));
    QList<MailItem *> mails;
    for (int i = 0; i < 4; ++i)
        mails << fixture(QStringLiteral("plain.eml"));
    int removedFromInbox = 0, removedFromArchive = 0;
    QObject::connect(inbox()->items(), &Items::ItemRemove, [&] { ++removedFromInbox; });
    QObject::connect(archive->items(), &Items::ItemRemove, [&] { ++removedFromArchive; });
    mails[0]->move(archive);
    EXPECT_EQ(removedFromInbox, 1);
    // Moving several mails at once still fires once per mail: 1 from before plus 2 gives 3.
    moveItems({mails[1], mails[2]}, archive);
    EXPECT_EQ(removedFromInbox, 3);
    mails[3]->remove(); // to Deleted Items
    EXPECT_EQ(removedFromInbox, 4);
    mails[0]->setSubject(QStringLiteral("Changed")); // a changed mail moves as well
    mails[0]->move(inbox());
    EXPECT_EQ(removedFromArchive, 1);
    // Coming back into the Inbox is an arrival, so its removal count stays at 4.
    EXPECT_EQ(removedFromInbox, 4);
}
