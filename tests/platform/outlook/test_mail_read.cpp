// Opening a store and reading mails: folders, headers, bodies, damaged files.

#include "MailStoreFixture.h"

#include "com/OleDate.h"
#include "outlook/Explorer.h"
#include "outlook/StoreLocation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

using namespace outlook;

namespace {
// Takes a UTC time in ISO form, as "2024-03-05T09:12:00Z", and turns it to local time before
// making the OLE number, since the items give their times in local time. Expected values thus hold
// in whatever zone the tests run.
double localOle(const char *isoUtc) {
    return OleDate::fromDateTime(QDateTime::fromString(QLatin1String(isoUtc), Qt::ISODate).toLocalTime());
}
} // namespace

// Starts from an empty temporary directory, so the folders found here were made by the application
// itself. The second half checks that names and entry IDs outlast the application that made them.
TEST_F(MailStoreTest, FirstStartMakesTheStandardFolders) {
    Namespace *ns = app->session();
    const struct {
        int type;
        const char *name;
    } defaults[] = {{3, "Deleted Items"}, {4, "Outbox"}, {5, "Sent Items"}, {6, "Inbox"}, {16, "Drafts"}};
    // The listed numbers are the folder types callers pass in. Type 9 is not among them and must
    // throw below instead of giving a null folder.
    for (const auto &d : defaults) {
        Folder *f = ns->defaultFolder(d.type);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name(), QLatin1String(d.name));
        EXPECT_TRUE(QFileInfo(f->dirPath() + QStringLiteral("/cur")).isDir());
        EXPECT_TRUE(QFileInfo(f->dirPath() + QStringLiteral("/tmp")).isDir());
    }
    EXPECT_THROW(ns->defaultFolder(9), EOutlookError);
    EXPECT_THROW(app->GetNamespace(QStringLiteral("Other")), EOutlookError);
    // Asking for the namespace by name gives the session's own object, not a second one, so
    // pointers from both ways can be compared.
    EXPECT_EQ(app->GetNamespace(QStringLiteral("mapi")), ns);

    // Inbox -> the store's top folder -> the namespace (no folder).
    Folder *top = inbox()->parentFolder();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->name(), QStringLiteral("Personal folders"));
    // The top folder's parent is the namespace, which is no Folder. Code that climbs with
    // parentObject() and casts must therefore expect null here and stop.
    EXPECT_EQ(qobject_cast<Folder *>(top->parentObject()), nullptr);
    EXPECT_EQ(top->parentObject(), ns);
    EXPECT_EQ(ns->folders()->count(), 1);

    // Folders nest, and entry IDs find them again after a restart.
    Folder *sub = inbox()->folders()->add(QStringLiteral("Projects/2024"));
    // A folder may be called "cur" even though each Maildir keeps its mails in a directory of that
    // name. The two must not be mixed up on disk or when folders are listed.
    Folder *subsub = sub->folders()->add(QStringLiteral("cur"));
    // Names that differ only in case count as duplicates, and adding one throws.
    EXPECT_THROW(inbox()->folders()->add(QStringLiteral("projects/2024")), EOutlookError);
    const QString id = subsub->entryId();
    // The ID was taken from the first application and is looked up in a second one, so it must
    // rest on what is stored and not on objects in memory.
    auto again = reopen();
    Folder *found = again->session()->folderFromId(id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), QStringLiteral("cur"));
    EXPECT_EQ(found->parentFolder()->name(), QStringLiteral("Projects/2024"));
    // Path parts are joined with backslashes, which leaves the slash in "Projects/2024" readable
    // as part of a name.
    EXPECT_EQ(found->folderPath(), QStringLiteral("\\\\Personal folders\\Inbox\\Projects/2024\\cur"));
    EXPECT_THROW(again->session()->GetFolderFromID(QStringLiteral("00000000ABCD")), EOutlookError);
}

TEST_F(MailStoreTest, HeadersOfRealMailDecode) {
    MailItem *plain = fixture(QStringLiteral("plain.eml"));
    MailItem *html = fixture(QStringLiteral("html.eml"));
    MailItem *enc = fixture(QStringLiteral("encoded-headers.eml"));
    ASSERT_TRUE(plain && html && enc);

    EXPECT_EQ(plain->subject(), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(plain->senderName(), QStringLiteral("Ann Archer"));
    EXPECT_EQ(plain->senderEmailAddress(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(plain->to(), QStringLiteral("Bob Baker; carol@example.com"));
    // The comma belongs to one display name. Recipients are joined with "; ", as in the line for
    // To, so a comma does not mean a second person.
    EXPECT_EQ(plain->cc(), QStringLiteral("Dee, Dana"));
    EXPECT_EQ(plain->bcc(), QString());
    EXPECT_DOUBLE_EQ(plain->sentOn(), localOle("2024-03-05T09:12:00Z"));
    // Three and a half minutes after the sent time, which shows that the two properties are read
    // from different headers.
    EXPECT_DOUBLE_EQ(plain->receivedTime(), localOle("2024-03-05T09:15:30Z"));
    EXPECT_EQ(plain->importance(), olImportanceHigh);
    EXPECT_EQ(plain->categories(), QStringLiteral("Work, Finance"));
    EXPECT_EQ(plain->conversationIndex(), QStringLiteral("0101DA05CDE43F5BC5EF"));
    EXPECT_EQ(plain->conversationTopic(), QStringLiteral("Quarterly figures"));
    EXPECT_EQ(plain->messageClass(), QStringLiteral("IPM.Note"));
    // The size is that of the raw message in bytes, headers and encoding included, not the length
    // of the decoded body.
    EXPECT_EQ(plain->size(), fixtureBytes(QStringLiteral("plain.eml")).size());
    // Read, because fixture() delivers with the flag S unless told otherwise.
    EXPECT_FALSE(plain->unRead());
    EXPECT_TRUE(plain->sent());
    EXPECT_TRUE(plain->entryId().startsWith(QStringLiteral("00000001")));
    // A date the mail does not carry is given as kNoDate, so callers compare with that value and
    // not with zero.
    EXPECT_DOUBLE_EQ(plain->expiryTime(), kNoDate);

    EXPECT_EQ(html->subject(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(html->senderName(), QStringLiteral("Jürgen Müller"));
    EXPECT_EQ(enc->subject(), QStringLiteral("Café und Straße"));
    EXPECT_EQ(enc->senderName(), QStringLiteral("田中"));
    EXPECT_EQ(enc->to(), QStringLiteral("Иван; François"));
    EXPECT_EQ(enc->sensitivity(), olPrivate);
    EXPECT_EQ(enc->companies(), QStringLiteral("Müller GmbH"));
    EXPECT_DOUBLE_EQ(enc->receivedTime(), localOle("2024-03-08T00:00:00Z")); // no Received: the Date

    // Unencoded 8-bit headers: UTF-8, else Windows-1252.
    deliver(inbox(), QStringLiteral("1700000400.utf8.test:2,S"), "Subject: Caf\xc3\xa9 utf-8\n\nx\n");
    // The byte E9 followed by a space is no valid UTF-8 sequence, so the whole value falls back to
    // Windows-1252, where E9 is é. In the mail above, C3 A9 is valid UTF-8 for the same letter.
    deliver(inbox(), QStringLiteral("1700000401.latin.test:2,S"), "Subject: Caf\xe9 latin\n\nx\n");
    const QList<MailItem *> all = inbox()->items()->list();
    // The two mails are found by position: their names start with 1700000400 and 1700000401, after
    // the fixtures' 1700000000, and the list must keep that order.
    EXPECT_EQ(all.at(all.size() - 2)->subject(), QStringLiteral("Café utf-8"));
    EXPECT_EQ(all.last()->subject(), QStringLiteral("Café latin"));
}

TEST_F(MailStoreTest, BodiesDecodeOnDemand) {
    MailItem *plain = fixture(QStringLiteral("plain.eml"));
    MailItem *html = fixture(QStringLiteral("html.eml"));
    MailItem *htmlOnly = fixture(QStringLiteral("html-only.eml"));
    MailItem *att = fixture(QStringLiteral("attachments.eml"));
    MailItem *enc = fixture(QStringLiteral("encoded-headers.eml"));

    EXPECT_EQ(plain->body(), QStringLiteral("Hello Bob,\r\n\r\nthe figures are attached.\r\nAnn\r\n"));
    EXPECT_EQ(plain->bodyFormat(), olFormatPlain);
    // A mail without an HTML part still gives HTML, made from its text with line ends turned into
    // <br>, while its format stays plain.
    EXPECT_TRUE(plain->htmlBody().contains(QStringLiteral("Hello Bob,<br>")));

    EXPECT_EQ(html->body(), QStringLiteral("Grüße aus Köln - äöü €")); // quoted-printable, ISO-8859-15
    EXPECT_TRUE(html->htmlBody().contains(QStringLiteral("<b>aus</b>")));
    EXPECT_EQ(html->bodyFormat(), olFormatHTML);

    // With no text part to take, the text is drawn from the HTML: blocks become lines parted by CR
    // LF, with none after the last.
    EXPECT_EQ(htmlOnly->body(), QStringLiteral("News\r\nFirst item\r\nSecond item"));
    EXPECT_EQ(att->body(), QStringLiteral("See the two files."));
    EXPECT_EQ(enc->body(), QStringLiteral("Привет, мир"));
}

TEST_F(MailStoreTest, AttachmentsComeDecoded) {
    MailItem *att = fixture(QStringLiteral("attachments.eml"));
    MailItem *plain = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(att && plain);
    const QList<MailAttachment> list = att->attachments();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].fileName, QStringLiteral("report.pdf"));
    EXPECT_EQ(list[0].mimeType, QStringLiteral("application/pdf"));
    // Must stop the test on a mismatch, since the loop below indexes 2048 bytes.
    ASSERT_EQ(list[0].data.size(), 2048);
    // The content runs through all 256 byte values eight times, so a decoder that drops NULs,
    // changes line ends or treats the data as text is caught. The casts keep bytes above 127 from
    // comparing as negative numbers.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(uchar(list[0].data[i]), uchar(i % 256)) << i;
    EXPECT_EQ(list[1].fileName, QStringLiteral("notes.txt"));
    // This part is text as well, yet it must come as an attachment and stay out of the body.
    EXPECT_EQ(list[1].data, QByteArray("These are notes, not the body."));
    EXPECT_TRUE(plain->attachments().isEmpty());
}

TEST_F(MailStoreTest, DamagedMailsNeverStopAFolder) {
    MailItem *cut = fixture(QStringLiteral("truncated.eml"));
    MailItem *anon = fixture(QStringLiteral("no-date-no-from.eml"));
    // The length is given because the third byte is a NUL, where a plain C string would end. The
    // 12 bytes are the 11 written out and the literal's closing NUL.
    deliver(inbox(), QStringLiteral("1700000001.garbage.test:2,"), QByteArray("\x01\x02\x00\xff binary", 12));
    deliver(inbox(), QStringLiteral("1700000002.empty.test:2,"), QByteArray());
    ASSERT_TRUE(cut && anon);
    // The garbage and the empty file are listed as mails too, not skipped.
    EXPECT_EQ(inbox()->items()->count(), 4);

    EXPECT_EQ(cut->subject(), QStringLiteral("Cut short"));
    EXPECT_EQ(cut->body(), QStringLiteral("The beginning survived."));

    EXPECT_EQ(anon->senderName(), QString());
    EXPECT_DOUBLE_EQ(anon->sentOn(), kNoDate);
    // OLE dates count days from 30 December 1899, so 40000 lies in 2009. The fixture's file name
    // starts with 1700000000 seconds, about day 45244, which passes, while a zero date would not.
    EXPECT_GT(anon->receivedTime(), 40000.0); // from the delivery time of the file name

    for (MailItem *m : inbox()->items()->list()) {
        EXPECT_NO_THROW(m->subject());
        EXPECT_NO_THROW(m->body());
        EXPECT_NO_THROW(m->receivedTime());
    }
}

TEST_F(MailStoreTest, UnReadIsTheSeenFlag) {
    MailItem *m = fixture(QStringLiteral("plain.eml"), QString());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->unRead());
    m->setUnRead(false);
    // The state lives in the file name, so setting it renames the file. The item must follow to
    // the new path, and the count of 1 below shows that no second copy stays behind.
    EXPECT_TRUE(m->filePath().endsWith(QStringLiteral(":2,S")));
    EXPECT_TRUE(QFileInfo::exists(m->filePath()));
    EXPECT_EQ(inbox()->items()->count(), 1);

    // Mail in new/ is unread and moves to cur/ when its flags change.
    const QString path = deliver(inbox(), QStringLiteral("1700000100.M1P1Q1.test"),
                                 fixtureBytes(QStringLiteral("plain.eml")), "new");
    // A fresh application reads both directories from disk, so this also checks that the first
    // mail's flag was stored.
    auto again = reopen();
    Folder *in = again->session()->defaultFolder(olFolderInbox);
    ASSERT_EQ(in->items()->count(), 2);
    // Items are numbered from 1. The mail named 1700000100 comes after the one named 1700000000,
    // so it is the second.
    MailItem *fresh = in->items()->at(2);
    EXPECT_TRUE(fresh->unRead());
    EXPECT_FALSE(in->items()->at(1)->unRead());
    fresh->setUnRead(false);
    // The file was moved, not copied: had the old one stayed in new/, the mail would show up
    // twice.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(fresh->filePath().contains(QStringLiteral("/cur/")));
}

TEST_F(MailStoreTest, MeetingRequestIsNoMailItem) {
    MailItem *meeting = fixture(QStringLiteral("meeting.eml"));
    MailItem *plain = fixture(QStringLiteral("plain.eml"));
    // A meeting request is held in a MailItem object all the same, so the C++ type alone does not
    // tell mail from meeting. Callers go through asMailItem() and must expect null, as they also
    // get for an object of another kind.
    EXPECT_EQ(asMailItem(meeting), nullptr);
    EXPECT_EQ(meeting->itemClass(), olMeetingRequest);
    EXPECT_EQ(asMailItem(plain), plain);
    EXPECT_EQ(asMailItem(app.get()), nullptr);
}

TEST_F(MailStoreTest, ExplorerSelectionAndInspector) {
    MailItem *a = fixture(QStringLiteral("plain.eml"));
    MailItem *b = fixture(QStringLiteral("html.eml"));
    Explorer *ex = app->addExplorer(inbox());
    EXPECT_EQ(app->ActiveExplorer(), ex);
    int changes = 0, switches = 0;
    QObject::connect(ex, &Explorer::SelectionChange, [&] { ++changes; });
    QObject::connect(ex, &Explorer::FolderSwitch, [&] { ++switches; });
    ex->setSelection(QList<MailItem *>{a, b});
    // Selecting two mails is one change, not one for each mail.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ex->selection()->count(), 2);
    EXPECT_EQ(ex->selection()->Item(1), a);
    EXPECT_EQ(ex->selection()->Item(2), b);
    EXPECT_THROW(ex->selection()->Item(3), EOutlookError);
    // Positions run from 1 to the count, so with two mails both 0 and 3 throw; neither end wraps
    // or gives null.
    EXPECT_THROW(ex->selection()->Item(0), EOutlookError);

    ex->setCurrentFolder(app->session()->defaultFolder(olFolderDrafts));
    EXPECT_EQ(switches, 1);
    // The selection belongs to the folder shown and is emptied by the switch, so a handler cannot
    // go on to act on mails of the previous folder.
    EXPECT_EQ(ex->selection()->count(), 0);
    EXPECT_EQ(ex->currentFolder()->name(), QStringLiteral("Drafts"));

    // Display goes to the host; the inspector becomes the active one.
    Inspector *shown = nullptr;
    // Starts as true so that the check for false proves the signal passed the argument on.
    bool shownModal = true;
    QObject::connect(app.get(), &Application::displayRequested, [&](Inspector *i, bool modal) {
        shown = i;
        shownModal = modal;
    });
    a->Display(false);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shownModal);
    EXPECT_EQ(shown->currentItem(), a);
    EXPECT_EQ(app->ActiveInspector(), shown);
    EXPECT_EQ(a->GetInspector(), shown);
    int closed = 0;
    QObject::connect(shown, &Inspector::Close, [&] { ++closed; });
    shown->close(olDiscard);
    EXPECT_EQ(closed, 1);
    // The closed inspector is no longer the active one, and with no other open the answer is null.
    EXPECT_EQ(app->ActiveInspector(), nullptr);
}

TEST_F(MailStoreTest, ObjectModelNamesReachTheItems) {
    MailItem *m = fixture(QStringLiteral("plain.eml"));
    ASSERT_TRUE(m);
    // By name, as the dispatch layer and the script bridge reach them.
    EXPECT_EQ(m->property("Subject").toString(), QStringLiteral("Quarterly figures"));
    // Dates pass through the property as plain doubles in OLE form, not as QDateTime. Scripts and
    // dispatch callers depend on this type, so changing it breaks them even if the value converts.
    EXPECT_EQ(m->property("SentOn").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(m->property("SentOn").toDouble(), m->sentOn());
    EXPECT_EQ(m->property("UnRead").typeId(), QMetaType::Bool);
    EXPECT_EQ(m->property("Importance").toInt(), olImportanceHigh);
    EXPECT_TRUE(m->setProperty("Subject", QStringLiteral("By name")));
    // Setting the property changes only the item; this call stores it, which the reopened
    // application at the end confirms by reading the new subject.
    EXPECT_TRUE(QMetaObject::invokeMethod(m, "Save"));
    QObject *folder = nullptr;
    // Qt looks methods up by name and argument types at run time, so a renamed method or changed
    // signature fails here and not when compiling.
    EXPECT_TRUE(QMetaObject::invokeMethod(app->session(), "GetDefaultFolder", Q_RETURN_ARG(QObject *, folder),
                                          Q_ARG(int, olFolderInbox)));
    EXPECT_EQ(folder, inbox());
    EXPECT_EQ(folder->property("Name").toString(), QStringLiteral("Inbox"));
    auto again = reopen();
    EXPECT_EQ(again->session()->defaultFolder(olFolderInbox)->items()->at(1)->subject(),
              QStringLiteral("By name"));
}

TEST_F(MailStoreTest, MailDeliveredFromOutsideIsNewMail) {
    EXPECT_EQ(inbox()->items()->count(), 0);
    QString ids;
    int newMail = 0;
    QObject::connect(app.get(), &Application::NewMail, [&] { ++newMail; });
    QObject::connect(app.get(), &Application::NewMailEx, [&](const QString &e) { ids = e; });
    deliver(inbox(), QStringLiteral("1700000300.M1P1Q1.test"), fixtureBytes(QStringLiteral("plain.eml")),
            "new");
    // No event loop runs in this test, so the new mail must be noticed while the folder is asked
    // for its items, and the signals sent before that call returns.
    ASSERT_EQ(inbox()->items()->count(), 1);
    EXPECT_EQ(newMail, 1);
    // The signal with an argument carries the entry ID, by which a handler can find the mail.
    EXPECT_EQ(ids, inbox()->items()->at(1)->entryId());
    // Mail stored by the layer itself is no new mail.
    inbox()->items()->at(1)->copy();
    EXPECT_EQ(inbox()->items()->count(), 2);
    EXPECT_EQ(newMail, 1);
}

// Does without the fixture, because the application here is made without a path and has to find
// its store through the environment.
TEST(StoreLocation, SettingOrDataFolder) {
    QTemporaryDir dir;
    qputenv("MAILHOST_STORE_DIR", dir.path().toUtf8());
    {
        // The inner block ends the application before the variable is unset and the temporary
        // directory goes away.
        Application app;
        EXPECT_EQ(app.storeRoot(), dir.path());
        EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/Personal folders/Inbox/cur")).isDir());
    }
    qunsetenv("MAILHOST_STORE_DIR");
    // Only the path is asked for; no application is made, so the test opens no store in the user's
    // data folder.
    EXPECT_EQ(storeRootDir(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/mailhost/store"));
}

TEST_F(MailStoreTest, BodiesOfInlineTextPartsAndHtmlEntities) {
    // A lone HTML part sent as "inline; filename=": its text is the body.
    deliver(inbox(), QStringLiteral("1700000500.inline.test:2,S"),
            "From: a@example.org\nSubject: Newsletter\nMIME-Version: 1.0\n"
            "Content-Type: text/html; charset=utf-8\n"
            "Content-Disposition: inline; filename=\"news.html\"\n\n"
            "<html><body><p>Price: 5&nbsp;&euro; &hellip; &copy; &frac12; &#x263A; &amp;c &bogus;</p>"
            "</body></html>\n");
    // Beside a text body, an inline part with a file name stays an attachment, and one marked
    // "attachment" never is a body.
    deliver(inbox(), QStringLiteral("1700000501.mixed.test:2,S"),
            "From: a@example.org\nSubject: Notes\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
            "Content-Type: text/html; charset=utf-8\n\n<p>The text</p>\n--b\n"
            "Content-Type: text/plain; charset=utf-8\nContent-Disposition: inline; filename=\"notes.txt\"\n\n"
            "File text\n--b--\n");
    deliver(inbox(), QStringLiteral("1700000502.attached.test:2,S"),
            "From: a@example.org\nSubject: Only a file\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=utf-8\n"
            "Content-Disposition: attachment; filename=\"notes.txt\"\n\nFile text\n");
    const QList<MailItem *> all = inbox()->items()->list();
    ASSERT_EQ(all.size(), 3);
    // Entities are decoded once: "&amp;c" becomes "&c" and is not looked at again. A name that is
    // not known, like "&bogus;", stays as written instead of vanishing.
    EXPECT_EQ(all[0]->body(), QStringLiteral("Price: 5 € … © ½ ☺ &c &bogus;"));
    EXPECT_EQ(all[0]->bodyFormat(), olFormatHTML);
    // Only the text form is decoded; the HTML keeps its entities as sent.
    EXPECT_TRUE(all[0]->htmlBody().contains(QStringLiteral("&euro;")));
    EXPECT_EQ(all[1]->body(), QStringLiteral("The text"));
    EXPECT_EQ(all[2]->body(), QString());
}

TEST_F(MailStoreTest, DatesWithA12HourClock) {
    // Twelve o'clock is the odd case: 12:05 AM is 00:05, while 12:30 PM stays 12:30. Otherwise PM
    // adds twelve hours, so 06:09:22 PM EDT is 18:09:22 at four hours behind UTC, giving 22:09:22.
    // The last case checks that 24-hour times are left alone.
    const struct {
        const char *date;
        const char *utc;
    } cases[] = {
        {"Wed 29 May 2019 06:09:22 PM EDT", "2019-05-29T22:09:22Z"},
        {"Wed, 29 May 2019 06:09:22 am -0400", "2019-05-29T10:09:22Z"},
        {"Wed, 29 May 2019 12:05:00 AM +0000", "2019-05-29T00:05:00Z"},
        {"Wed, 29 May 2019 12:30 PM +0000", "2019-05-29T12:30:00Z"},
        {"Wed, 29 May 2019 18:09:22 -0400", "2019-05-29T22:09:22Z"},
    };
    // Numbers the files with two digits, 1700000600 and up, so that the list comes in the order of
    // the table and can be compared by index.
    int n = 0;
    for (const auto &c : cases)
        deliver(inbox(), QStringLiteral("17000006%1.date.test:2,S").arg(n++, 2, 10, QChar(u'0')),
                QByteArray("From: a@example.org\nDate: ") + c.date + "\nSubject: d\n\nx\n");
    const QList<MailItem *> all = inbox()->items()->list();
    ASSERT_EQ(all.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(all[i]->sentOn(), localOle(cases[i].utc)) << cases[i].date;
}

TEST_F(MailStoreTest, LinksNeverLeadOutOfTheStore) {
    // A Maildir outside the store with one mail, linked into the store as a folder, as a
    // mail file and as a subfolder of a folder that is then removed for good.
    QTemporaryDir outside;
    Application other(outside.path());
    Folder *away = other.session()->defaultFolder(olFolderInbox);
    const QString awayMail = deliver(away, QStringLiteral("1700000700.away.test:2,S"),
                                     "From: a@example.org\nSubject: Outside\n\nsecret\n");
    ASSERT_TRUE(QFile::link(away->dirPath(), inbox()->dirPath() + QStringLiteral("/Linked")));
    ASSERT_TRUE(QFile::link(awayMail, inbox()->dirPath() + QStringLiteral("/cur/1700000701.link.test:2,S")));
    // Links are left out when listing, both the one to a directory and the one to a mail file.
    EXPECT_EQ(inbox()->folders()->count(), 0);
    EXPECT_EQ(inbox()->items()->count(), 0);
    EXPECT_EQ(inbox()->folders()->find(QStringLiteral("Linked")), nullptr);
    // The linked name cannot be found but is still taken on disk, so adding a folder of that name
    // must throw and not open the link's target as a folder of the store.
    EXPECT_THROW(inbox()->folders()->add(QStringLiteral("Linked")), EOutlookError);

    Folder *real = inbox()->folders()->add(QStringLiteral("Real"));
    ASSERT_TRUE(QFile::link(away->dirPath(), real->dirPath() + QStringLiteral("/Inner")));
    EXPECT_EQ(real->folders()->count(), 0);
    // The first removal only moves the folder, and the link inside it goes along.
    inbox()->folders()->Remove(1); // to Deleted Items
    Folder *deleted = app->session()->defaultFolder(olFolderDeletedItems);
    ASSERT_EQ(deleted->folders()->count(), 1);
    // Removing from Deleted Items erases the directory tree. It must delete the link "Inner"
    // itself and not go through it, or the mails of the other store would be erased with it.
    deleted->folders()->Remove(1); // for good
    EXPECT_EQ(deleted->folders()->count(), 0);
    EXPECT_TRUE(QFileInfo::exists(awayMail));
    // The other application still lists and reads its mail, so neither the directory behind the
    // links nor the file was touched.
    EXPECT_EQ(away->items()->count(), 1);
    EXPECT_EQ(away->items()->at(1)->body(), QStringLiteral("secret\r\n"));
}
