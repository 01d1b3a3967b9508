/*
 * Checks the folder lookups and the OutlookFolders object against an object model whose store
 * lives in a temporary directory. The fixture makes a new application for each test and installs a
 * message handler that gathers the lines of one logging category in a shared list, so a test can
 * check a result together with what was logged about it. The tests go from default folders and
 * parents, through logging and errors, to the comparison by name that decides whether a folder
 * counts as the inbox.
 */
#include "FolderLookups.h"

#include "outlook/OlTypes.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace quillmere;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// QString, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using outlook::Folder;

namespace {

// A Qt message handler is a plain function without a context pointer, so the lines are kept in a
// static that both it and the tests can reach.
QStringList &loggedLines() {
    static QStringList lines;
    return lines;
}

// Drops the messages of other categories, so unrelated Qt output cannot upset the checks for an
// empty list.
void collect(QtMsgType, const QMessageLogContext &context, const QString &text) {
    if (QLatin1String(context.category) == QLatin1String("quillmere.utils"))
        loggedLines().append(text);
}

class FolderUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app = std::make_unique<outlook::Application>(dir.path());
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.utils.debug=true"));
        // The list outlives each test, so lines of the previous one are removed before the handler
        // goes in.
        loggedLines().clear();
        previous = qInstallMessageHandler(collect);
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }

    Folder *defaultFolder(int type) { return app->session()->defaultFolder(type); }
    Folder *store() { return app->session()->defaultStore(); }

    // Declared before app, so the directory is removed only after the application that uses it has
    // been destroyed.
    QTemporaryDir dir;
    std::unique_ptr<outlook::Application> app;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(FolderUtilsTest, FindsTheDefaultFoldersAndTheInboxParent) {
    Folder *inbox = OutlookUtils::GetDefaultFolder(app.get(), outlook::olFolderInbox);
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ(inbox->name(), "Inbox");
    EXPECT_EQ(OutlookUtils::GetDefaultFolder(app.get(), outlook::olFolderDeletedItems)->name(),
              "Deleted Items");
    EXPECT_EQ(OutlookUtils::GetInboxParentFolder(app.get()), store());
    EXPECT_EQ(store()->name(), "Personal folders");

    const OutlookFolders folders(app.get());
    // These compare pointers: the object must hold the very folders the lookups return, not others
    // of the same name.
    EXPECT_EQ(folders.Inbox, inbox);
    EXPECT_EQ(folders.InboxParent, store());
    EXPECT_EQ(folders.GetInboxName(), "Inbox");
    EXPECT_TRUE(loggedLines().isEmpty());
}

TEST_F(FolderUtilsTest, ParentOfFoldersAtEachLevel) {
    Folder *project = defaultFolder(outlook::olFolderInbox)->folders()->add("Project");
    Folder *notes = project->folders()->add("Notes");
    EXPECT_EQ(OutlookUtils::GetParentFolder(notes), project);
    EXPECT_EQ(OutlookUtils::GetParentFolder(project), defaultFolder(outlook::olFolderInbox));
    // Above a store's top folder is the namespace, which is no folder: none, and no log line.
    EXPECT_EQ(OutlookUtils::GetParentFolder(store()), nullptr);
    EXPECT_TRUE(loggedLines().isEmpty());
    // No folder at all has no parent to read: logged.
    EXPECT_EQ(OutlookUtils::GetParentFolder(nullptr), nullptr);
    EXPECT_EQ(loggedLines(), QStringList{"GetParentFolder: parent = nil"});
}

TEST_F(FolderUtilsTest, LogLineIsOffUnlessEnabled) {
    // Withdraws the rule made in SetUp; the same null call that logs a line in the test above must
    // now log nothing.
    QLoggingCategory::setFilterRules(QString());
    OutlookUtils::GetParentFolder(nullptr);
    EXPECT_TRUE(loggedLines().isEmpty());
}

TEST_F(FolderUtilsTest, ObjectModelErrorsReachTheCaller) {
    EXPECT_THROW(OutlookUtils::GetDefaultFolder(app.get(), 99), outlook::EOutlookError);
    // A null application raises an error, unlike a null folder, for which GetParentFolder returns
    // null.
    EXPECT_THROW(OutlookUtils::GetDefaultFolder(nullptr, outlook::olFolderInbox), outlook::EOutlookError);
    EXPECT_THROW(OutlookUtils::GetInboxParentFolder(nullptr), outlook::EOutlookError);
    EXPECT_THROW(OutlookFolders(nullptr), outlook::EOutlookError);
}

TEST_F(FolderUtilsTest, AnyFolderNamedLikeTheInboxCountsAsTheInbox) {
    Folder *archive = app->session()->folders()->add("Archive");
    Folder *otherInbox = archive->folders()->add("Inbox");
    Folder *nested = defaultFolder(outlook::olFolderSentMail)->folders()->add("Inbox");
    Folder *lowerCase = archive->folders()->add("inbox-old");
    // The new name differs from "Inbox" in case alone, so a comparison that ignores case would
    // accept this folder.
    lowerCase->setName("inbox");

    const OutlookFolders folders(app.get());
    EXPECT_TRUE(folders.IsInboxFolder(defaultFolder(outlook::olFolderInbox)));
    EXPECT_TRUE(folders.IsInboxFolder(otherInbox));
    EXPECT_TRUE(folders.IsInboxFolder(nested));
    EXPECT_FALSE(folders.IsInboxFolder(lowerCase)); // names compare case-sensitively
    EXPECT_FALSE(folders.IsInboxFolder(archive));
    EXPECT_FALSE(folders.IsInboxFolder(defaultFolder(outlook::olFolderDrafts)));
    EXPECT_FALSE(folders.IsInboxFolder(nullptr));
}

TEST_F(FolderUtilsTest, NamesOutsideAsciiAreKeptWhole) {
    // The kept name is 8-bit text in UTF-8: every character survives the round trip.
    Folder *archive = app->session()->folders()->add("Archiv");
    Folder *mail = archive->folders()->add("Posteingang 受信トレイ");
    // The five question marks stand where the other name has five Japanese characters. A
    // conversion that replaced each of those with "?" would make the two names equal.
    Folder *like = archive->folders()->add("Posteingang ?????");
    OutlookFolders folders(app.get());
    // Inbox can be assigned, and the name used for comparing follows it: the default inbox no
    // longer counts further down.
    folders.Inbox = mail;
    EXPECT_EQ(folders.GetInboxName(), QStringLiteral("Posteingang 受信トレイ").toUtf8());
    EXPECT_TRUE(folders.IsInboxFolder(mail));
    EXPECT_FALSE(folders.IsInboxFolder(like));
    EXPECT_FALSE(folders.IsInboxFolder(defaultFolder(outlook::olFolderInbox)));

    // Without an inbox the name is empty and even the default inbox is not recognised.
    folders.Inbox = nullptr;
    EXPECT_EQ(folders.GetInboxName(), QByteArray());
    EXPECT_FALSE(folders.IsInboxFolder(defaultFolder(outlook::olFolderInbox)));
}
