// mailhost with the test add-in loaded, on the offscreen platform: what the add-in declares
// is shown, and the user's actions reach it as events.
#include "AttachmentList.h"
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "InspectorWindow.h"
#include "MailListModel.h"
#include "MessageView.h"
#include "OptionsDialog.h"
#include "RibbonView.h"

#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "registry/Registry.h"

#include "outlook/StoreIdentity.h"
#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <unistd.h>

using namespace mailhost;

namespace {

// The wait before a mail shown alone counts as read: in general, and while keys sweep rows.
constexpr int MarkReadDelay = 100;
// The sweep test waits a twelfth of this between keys, 400 / 12 = 33 ms, which leaves a slow
// machine much room before a row passed over would count as read.
constexpr int SweepDelay = 400;

// Compares the whole text, including the & of a mnemonic, so a built-in entry is found as
// "&Delete" and not as "Delete". Null when there is no match.
QAction *findAction(const QList<QAction *> &actions, const QString &text) {
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

// Leaves out separators but keeps hidden actions; a hidden control of the add-in therefore still
// appears in the lists compared below.
QStringList texts(const QList<QAction *> &actions) {
    QStringList out;
    for (QAction *a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Searches at any depth below the given widget, as the buttons sit inside group widgets. Returns
// the first match, or null.
QToolButton *ribbonButton(QWidget *ribbon, const QString &caption) {
    for (QToolButton *b : ribbon->findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

} // namespace

// One host serves the whole run, and the tests run in the order declared here, each on the mailbox
// its predecessors left. The early ones count on the five demo mails, so a test that adds, moves
// or deletes Inbox mail belongs after them. A test that changes folder, sort order, delay or a
// control's caption puts it back when a later one relies on it.
class TestMailhost : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startLoadsAddinsAndReportsBrokenOnes();
    void toolbarAndMenusShowTheAddinsControls();
    void selectionChangesReachTheAddin();
    void itemListSorts();
    void contextMenuHasTheAddinsPopup();
    void bottomSubpaneFollowsInbox();
    void composeRibbonHasTheAddinsGroup();
    void sendingFiresItemSend();
    void optionsDialogShowsTheAddinsPage();
    void mailDeliveredToTheInboxIsNewMail();
    void closingASecondExplorerLeavesTheFirst();
    void readStateFollowsWhatIsShownAlone();
    void permanentDeleteAsks();
    void sentMailCarriesTheUsersIdentity();
    void receivedMailOpensReadOnly();
    void commandLineWorksWithoutADisplay_data();
    void commandLineWorksWithoutADisplay();
    void startFailuresSayWhyAndExitWithOne_data();
    void startFailuresSayWhyAndExitWithOne();
    void attachmentsAreListedWithOpenAndSaveAs();
    void mailsMoveToAFolderByMenuAndDrag();
    void geometryColumnsAndSortAreRemembered();
    void forwardListsTheAttachmentsItCarries();
    void closingTheItemClosesItsWindowOnce_data();
    void closingTheItemClosesItsWindowOnce();
    void commandsNeedSomethingToActOn();

private:
    // The test add-in publishes what it has seen as properties of its module. An unknown property
    // name reads as 0, so the tests compare with a value taken before the action, not with a fixed
    // number.
    int counter(const char *name) const { return module()->property(name).toInt(); }
    QStringList clicks() const { return module()->property("Clicks").toStringList(); }
    // Null if no module is loaded. The broken add-in never enters the list, so the first module is
    // the test add-in.
    addin::AddinModule *module() const { return m_host->addins()->modules().value(0); }
    outlook::Folder *folder(int type) const { return m_host->outlookApp()->session()->defaultFolder(type); }
    // Makes the row the current and only selected one, as a click does.
    void choose(int row) const {
        // setCurrentIndex() moves the current row as well as the selection; select(), used
        // elsewhere in these tests, leaves the current row where it was.
        m_window->itemList()->selectionModel()->setCurrentIndex(m_window->sortModel()->index(row, 0),
                                                                QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
    }
    // `row` counts in the sorted view, while the list model has an order of its own, so the index
    // is mapped back before the item is fetched. The mail found for a row can change after
    // sorting, moving or delivery.
    outlook::MailItem *rowItem(int row) const {
        return m_window->listModel()->itemAt(
            m_window->sortModel()->mapToSource(m_window->sortModel()->index(row, 0)).row());
    }
    // Looks for an exact subject in the folder now shown, in its sorted order. -1 when it is not
    // there, which some tests use as proof that a mail has gone.
    int rowOfSubject(const QString &subject) const {
        for (int r = 0; r < m_window->sortModel()->rowCount(); ++r)
            if (m_window->sortModel()->index(r, MailListModel::ColSubject).data().toString() == subject)
                return r;
        return -1;
    }

    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    // Collects reports over the whole run. Later tests note the size first and look only at what
    // came after.
    QStringList m_errors;
};

void TestMailhost::initTestCase() {
    // A first start on every run: no store, no settings.
    QDir(outlook::storeRootDir()).removeRecursively();
    // Has to come before registerServer() and before the broken entry is written, since it deletes
    // the branch in which both are kept.
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    QString error;
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->registerServer(), S_OK);
    // An add-in whose library is gone: reported, skipped.
    using namespace registry;
    HKEY key = nullptr;
    // Only the add-in's entry is made by hand. No library is registered for it, so loading must
    // fail while its friendly name is still available for the message.
    RegCreateKeyEx(HKEY_CURRENT_USER, addin::AddinsKey + QStringLiteral("\\Broken.Addin"), 0, KEY_ALL_ACCESS,
                   &key);
    RegSetDword(key, QStringLiteral("LoadBehavior"), 3);
    RegSetString(key, QStringLiteral("FriendlyName"), QStringLiteral("Broken Add-in"));
    RegCloseKey(key);

    m_host = std::make_unique<HostApp>();
    // Set before start(), because the report about the broken add-in comes while the host is
    // starting.
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    // 0 stands for "discard", so closing a changed mail does not stop the run with a question.
    m_host->dialogs.askSave = [](const QString &) { return 0; };
    m_window = m_host->start();
    QVERIFY(m_window);
    m_window->setMarkReadDelay(MarkReadDelay);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestMailhost::cleanupTestCase() {
    m_host->quit();
    // quit() must have closed the windows while the host object still exists. m_window must not be
    // used from here on.
    QVERIFY(m_host->explorers().isEmpty());
    m_host.reset();
}

void TestMailhost::startLoadsAddinsAndReportsBrokenOnes() {
    // True because initTestCase() removed the store directory before the host was made.
    QVERIFY(m_host->firstStart());
    QCOMPARE(m_host->addins()->modules().size(), 1);
    QCOMPARE(module()->AddInName(), QStringLiteral("TestAddin"));
    // The whole list is compared, so a step that is missing, repeated or out of order fails the
    // test.
    QCOMPARE(module()->property("Lifecycle").toStringList(),
             (QStringList{"create", "initialize", "startup"}));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors[0].contains("\"Broken Add-in\" could not be loaded"), qPrintable(m_errors[0]));
    // The demo mailbox, newest first, the newest one shown.
    QCOMPARE(m_window->listModel()->rowCount(), 5);
    QCOMPARE(m_window->statusItems()->text(), QStringLiteral("5 Items"));
    QCOMPARE(m_window->sortModel()->index(0, MailListModel::ColSubject).data().toString(),
             QStringLiteral("Welcome to mailhost"));
    QVERIFY(m_window->readingPane()->toPlainText().contains("this is your new mailbox"));
    // Shown on opening the folder, but not chosen by the user: nothing is read at start-up.
    // A timed wait, longer than the delay: it checks that something does not happen.
    QTest::qWait(3 * MarkReadDelay);
    // Three times the delay is 300 ms. Had the mail shown at start been counted as read, the
    // number would be 4 by now.
    QCOMPARE(folder(outlook::olFolderInbox)->unReadItemCount(), 5);
}

void TestMailhost::toolbarAndMenusShowTheAddinsControls() {
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Test Bar"));
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(texts(bar->actions()), (QStringList{"Test Button", "Failing Button", "Hidden Popup"}));
    // A hidden control still gets its action, but an invisible one; that is why it is in the list
    // above.
    QVERIFY(!findAction(bar->actions(), "Hidden Popup")->isVisible());
    findAction(bar->actions(), "Test Button")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Test Button"));
    findAction(bar->actions(), "Failing Button")->trigger();
    // The failure of the handler comes back as an entry in the add-in's own click list, and the
    // host's error list stays at the one report from start-up.
    QCOMPARE(clicks().last(), QStringLiteral("error: the failing button failed"));
    QCOMPARE(m_errors.size(), 1); // handled by the add-in's OnError

    // The control's state follows into the action.
    addin::CommandBarControl *button =
        m_host->addins()->components<addin::ExplorerCommandBar>()[0]->Controls()->Item(0);
    // The state is checked straight after each setter, with no event processing between, so the
    // control must pass changes on to its action directly.
    button->setEnabled(false);
    QVERIFY(!findAction(bar->actions(), "Test Button")->isEnabled());
    button->setCaption(QStringLiteral("Renamed"));
    QVERIFY(findAction(bar->actions(), "Renamed"));
    // The old caption and state are put back, since the bar is shared with the rest of the run.
    button->setCaption(QStringLiteral("Test Button"));
    button->setEnabled(true);
    // Controls added later appear.
    m_host->addins()->components<addin::ExplorerCommandBar>()[0]->Controls()->AddButton(
        QStringLiteral("Late"));
    QVERIFY(findAction(bar->actions(), "Late"));

    QMenu *tools = m_window->builtInMenu(addin::MenuIdTools);
    QVERIFY(tools);
    QAction *item = findAction(tools->actions(), "Test Tools Item");
    QVERIFY(item);
    item->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Test Tools Item"));
    // The texts keep their mnemonics. The add-in's menu has to stand after the built-in ones,
    // which is why last() finds it below.
    const QStringList top = texts(m_window->menuBar()->actions());
    QCOMPARE(top,
             (QStringList{"&File", "&Edit", "&View", "&Go", "&Actions", "&Tools", "&Help", "Test Addin"}));
    QAction *own = m_window->menuBar()->actions().last();
    QVERIFY(own->menu());
    findAction(own->menu()->actions(), "Test Menu Item")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Test Menu Item"));

    // The popup's menu follows its controls as they come (each adds its action, a group its
    // separator) and go (the menu is built again).
    auto *popup = qobject_cast<addin::CommandBarPopup *>(
        m_host->addins()->components<addin::ExplorerMainMenu>()[0]->Controls()->items().last());
    QVERIFY(popup);
    // The pointer is kept to compare identity: a menu built again would have new action objects.
    // It is not used after the first Remove() below, which does rebuild the menu.
    QAction *first = own->menu()->actions().value(0);
    addin::CommandBarButton *late = popup->Controls()->AddButton(QStringLiteral("Late 1"));
    addin::CommandBarButton *grouped = popup->Controls()->AddButton(QStringLiteral("Late 2"));
    grouped->setBeginGroup(true); // a change of a shown control: its action follows, no separator
    QCOMPARE(texts(own->menu()->actions()), (QStringList{"Test Menu Item", "Late 1", "Late 2"}));
    QCOMPARE(own->menu()->actions().value(0), first); // not built again
    // Grouped before it is shown for good, a new control does get its separator, unlike "Late 2"
    // above, which was already in the menu.
    popup->Controls()->AddButton(QStringLiteral("Late 3"))->setBeginGroup(true);
    popup->Controls()->Remove(late);
    QStringList shown;
    for (QAction *a : own->menu()->actions())
        shown << (a->isSeparator() ? QStringLiteral("|") : a->text());
    // Rebuilding after the removal takes the group flag of "Late 2" into account at last, so two
    // separators appear where there was one.
    QCOMPARE(shown, (QStringList{"Test Menu Item", "|", "Late 2", "|", "Late 3"}));
    popup->Controls()->Remove(grouped);
    popup->Controls()->Remove(popup->Controls()->items().last());
    // Ends with the menu as it was found.
    QCOMPARE(texts(own->menu()->actions()), QStringList{"Test Menu Item"});
}

void TestMailhost::selectionChangesReachTheAddin() {
    QTreeView *list = m_window->itemList();
    // Two select() calls must give two events, hence before + 2. The first replaces the selection,
    // the second adds row 3 to it, and so the last event reports two mails.
    const int before = counter("SelectionChanges");
    list->selectionModel()->select(m_window->sortModel()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->select(m_window->sortModel()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(counter("SelectionChanges"), before + 2);
    QCOMPARE(counter("LastSelectionCount"), 2);
    QCOMPARE(m_window->explorer()->selection()->count(), 2);
    list->selectAll();
    QCOMPARE(counter("LastSelectionCount"), 5);
    list->clearSelection();
    QCOMPARE(counter("LastSelectionCount"), 0);
}

void TestMailhost::itemListSorts() {
    QHeaderView *header = m_window->itemList()->header();
    QAbstractItemModel *sorted = m_window->sortModel();
    // The sort indicator is what a click on a column header changes, so this takes the same way as
    // the user.
    header->setSortIndicator(MailListModel::ColSubject, Qt::AscendingOrder);
    QCOMPARE(sorted->index(0, MailListModel::ColSubject).data().toString(),
             QStringLiteral("December newsletter"));
    QCOMPARE(sorted->index(4, MailListModel::ColSubject).data().toString(),
             QStringLiteral("Welcome to mailhost"));
    header->setSortIndicator(MailListModel::ColFrom, Qt::DescendingOrder);
    QCOMPARE(sorted->index(0, MailListModel::ColFrom).data().toString(), QStringLiteral("The Lantern Press"));
    header->setSortIndicator(MailListModel::ColReceived, Qt::AscendingOrder);
    QCOMPARE(sorted->index(0, MailListModel::ColSubject).data().toString(),
             QStringLiteral("Re: Script for the weekly report"));
    // Newest first again. Later tests address mails by row number and depend on this order.
    header->setSortIndicator(MailListModel::ColReceived, Qt::DescendingOrder);
}

void TestMailhost::contextMenuHasTheAddinsPopup() {
    m_window->itemList()->selectionModel()->select(
        m_window->sortModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int displays = counter("ContextMenuDisplays");
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    // Building the menu is what fires both events, once per menu; it does not have to be shown.
    QCOMPARE(counter("ContextMenuDisplays"), displays + 1);
    QCOMPARE(counter("BeforeAddControls"), displays + 1);
    QAction *popup = findAction(menu->actions(), "Test Actions");
    QVERIFY(popup && popup->menu());
    QCOMPARE(texts(popup->menu()->actions()), (QStringList{"Action One", "Action Two"}));
    // The add-in enables "Action Two" on every other showing, before the menu is shown.
    const bool twoEnabled = counter("BeforeAddControls") % 2 == 1;
    // With the event counted once, 1 % 2 is 1 and the action is enabled; at the second menu 2 % 2
    // is 0 and it is disabled. The state thus has to be set by the add-in while this very menu is
    // built.
    QCOMPARE(findAction(popup->menu()->actions(), "Action Two")->isEnabled(), twoEnabled);
    findAction(popup->menu()->actions(), "Action One")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Action One"));
    std::unique_ptr<QMenu> again(m_window->createItemContextMenu());
    QCOMPARE(findAction(findAction(again->actions(), "Test Actions")->menu()->actions(), "Action Two")
                 ->isEnabled(),
             !twoEnabled);
}

void TestMailhost::bottomSubpaneFollowsInbox() {
    // A pane counts as shown when it exists and both it and the area around it are visible within
    // the window. It is looked up anew each time, because closing and applying replace the widget.
    auto paneShown = [this] {
        auto *pane = m_window->bottomPanes()->findChild<QWidget *>(QStringLiteral("TestPane"));
        return pane && pane->isVisibleTo(m_window) && m_window->bottomPanes()->isVisibleTo(m_window);
    };
    QVERIFY(paneShown());
    QVERIFY(!m_window->topPanes()->isVisibleTo(m_window));
    auto *caption = m_window->bottomPanes()->findChild<QLabel *>(QStringLiteral("SubpaneCaption"));
    QCOMPARE(caption->text(), QStringLiteral("Test Pane"));

    outlook::Namespace *ns = m_host->outlookApp()->session();
    // One assignment of the folder must reach the add-in as exactly one switch.
    const int switches = counter("FolderSwitches");
    m_window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderSentMail));
    QCOMPARE(counter("FolderSwitches"), switches + 1);
    QCOMPARE(m_window->listModel()->rowCount(), 1);
    QVERIFY(!paneShown());
    m_window->explorer()->setCurrentFolder(ns->defaultFolder(outlook::olFolderInbox));
    QVERIFY(paneShown());
    // The folder tree follows and drives the same switch.
    QCOMPARE(m_window->folderTree()->currentIndex().data().toString().section(' ', 0, 0),
             QStringLiteral("Inbox"));

    addin::FormsManagerItem *item = m_host->addins()->components<addin::FormsManager>()[0]->Items(0);
    // One explorer is open, so one pane exists. Closing it with its button brings the count to 0,
    // and ApplyTo() below back to 1.
    QCOMPARE(item->FormInstanceCount(), 1);
    auto *close = m_window->bottomPanes()->findChild<QToolButton *>(QStringLiteral("SubpaneClose"));
    QVERIFY(close);
    close->click();
    QCOMPARE(item->FormInstanceCount(), 0);
    QVERIFY(!m_window->bottomPanes()->isVisibleTo(m_window));
    // Applying the item again brings a fresh pane.
    item->ApplyTo(m_window->explorer());
    QCOMPARE(item->FormInstanceCount(), 1);
    QVERIFY(paneShown());
}

void TestMailhost::composeRibbonHasTheAddinsGroup() {
    // Two windows are needed to show that the ribbon state is shared between them and not kept per
    // window.
    InspectorWindow *first = m_host->newMail();
    QVERIFY(first);
    InspectorWindow *second = m_host->newMail();
    QVERIFY(second && second != first);
    QWidget *tab = first->ribbon()->tab(QStringLiteral("TabNewMailMessage"), QString());
    // The order of the groups is read from the layout, since the order of child widgets says
    // nothing about their place. Layout items without a widget, such as spacers, are skipped.
    auto *row = static_cast<QHBoxLayout *>(tab->layout());
    QStringList order;
    for (int i = 0; i < row->count(); ++i)
        if (QWidget *w = row->itemAt(i)->widget())
            order << w->objectName();
    QCOMPARE(order, (QStringList{"AddinGroup:Test Group", "GroupClipboard", "GroupBasicText"}));

    QToolButton *button = ribbonButton(tab, "Test Ribbon Button");
    QVERIFY(button);
    button->click();
    QCOMPARE(clicks().last(), QStringLiteral("Test Ribbon Button"));
    // One state for the whole ribbon: the toggle in one window disables the button in all.
    ribbonButton(tab, "Test Toggle")->click();
    QCOMPARE(clicks().last(), QStringLiteral("toggle on"));
    QVERIFY(ribbonButton(tab, "Test Toggle")->isChecked());
    QWidget *otherTab = second->ribbon()->tab(QStringLiteral("TabNewMailMessage"), QString());
    // The toggle was clicked in the first window only, yet the second must already show the
    // result.
    QVERIFY(!ribbonButton(otherTab, "Test Ribbon Button")->isEnabled());
    QVERIFY(ribbonButton(otherTab, "Test Toggle")->isChecked());
    // Switched back from the other window, which checks the opposite direction and leaves the
    // shared state as it was at the start.
    ribbonButton(otherTab, "Test Toggle")->click();
    QVERIFY(ribbonButton(tab, "Test Ribbon Button")->isEnabled());

    const int closes = counter("InspectorCloses");
    // The typed text makes the mail a changed one, so that closing has something to ask about; the
    // second mail stays untouched.
    first->bodyField()->setPlainText(QStringLiteral("typed"));
    QVERIFY(first->close()); // askSave answers "discard"
    QVERIFY(second->close());
    QCOMPARE(counter("InspectorCloses"), closes + 2);
}

void TestMailhost::sendingFiresItemSend() {
    InspectorWindow *window = m_host->newMail();
    QTest::keyClicks(window->toField(), QStringLiteral("ada.fenwick@example.org"));
    QTest::keyClicks(window->subjectField(), QStringLiteral("Figures uploaded"));
    window->bodyField()->setPlainText(QStringLiteral("Done."));
    // Turns null when the window is destroyed, which lets the test check that sending closes it
    // for good.
    QPointer<InspectorWindow> alive = window;
    const int sends = counter("ItemSends");
    window->send();
    QCOMPARE(counter("ItemSends"), sends + 1);
    // deleteLater() takes effect only when its event is delivered. No event loop runs here, so
    // these events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
    outlook::Folder *sent = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderSentMail);
    // Reads the folder again before searching, so the check does not depend on when a change on
    // disk is noticed.
    sent->items()->refresh();
    bool found = false;
    // The recipient is looked for inside To, and the body is trimmed, so additions such as a
    // closing newline in the stored mail do not matter.
    for (outlook::MailItem *m : sent->items()->list())
        found = found || (m->subject() == "Figures uploaded" && m->to().contains("ada.fenwick@example.org") &&
                          m->body().trimmed() == "Done.");
    QVERIFY(found);
}

void TestMailhost::optionsDialogShowsTheAddinsPage() {
    // Each opening makes the add-in's page afresh; closing the dialog frees it.
    for (int round = 0; round < 2; ++round) {
        // Declared outside the block, so that it can still be asked after the dialog has gone.
        QPointer<QWidget> page;
        {
            OptionsDialog dialog(*m_host, m_window);
            QStringList titles;
            for (int i = 0; i < dialog.tabs()->count(); ++i)
                titles << dialog.tabs()->tabText(i);
            QCOMPARE(titles, (QStringList{"Mail Setup", "Test Addin"}));
            page = dialog.tabs()->widget(1);
            QCOMPARE(page->objectName(), QStringLiteral("TestOptionsPage"));
            dialog.accept();
            // Has to be read before the block ends, as the page goes with the dialog. The value 1
            // in both rounds shows that a new page was applied once, since a reused one would
            // reach 2.
            QCOMPARE(page->property("Applied").toInt(), 1);
        }
        QVERIFY(page.isNull());
    }
}

void TestMailhost::mailDeliveredToTheInboxIsNewMail() {
    // The mail is delivered the Maildir way: written in tmp and then renamed into new, so a reader
    // of new can never meet a half-written file.
    const QString dir = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox)->dirPath();
    const int rows = m_window->listModel()->rowCount();
    const int before = counter("NewMails");
    QFile file(dir + QStringLiteral("/tmp/delivered.1"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("From: Dee <dee@example.org>\r\nTo: you@mailhost.invalid\r\nSubject: Delivered\r\n"
               "Date: Sun, 27 Dec 2026 10:00:00 +0000\r\n\r\nHello.\r\n");
    file.close();
    QVERIFY(QFile::rename(file.fileName(), dir + QStringLiteral("/new/delivered.1")));
    // Nobody tells the host about the delivery, so the test polls for up to 10 seconds. It takes
    // the event first and the row after it, as the list may follow a little later.
    QTRY_COMPARE_WITH_TIMEOUT(counter("NewMails"), before + 1, 10000);
    QTRY_COMPARE(m_window->listModel()->rowCount(), rows + 1);
    QCOMPARE(m_window->statusItems()->text(), QStringLiteral("%1 Items").arg(rows + 1));
}

void TestMailhost::closingASecondExplorerLeavesTheFirst() {
    addin::FormsManagerItem *item = m_host->addins()->components<addin::FormsManager>()[0]->Items(0);
    // The panes already there are counted first. The second window must add exactly one and take
    // exactly that one away again.
    const int panes = item->FormInstanceCount();
    ExplorerWindow *second =
        m_host->openExplorer(m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox));
    second->show();
    QCOMPARE(item->FormInstanceCount(), panes + 1);
    QVERIFY(second->findChild<QToolBar *>(QStringLiteral("Test Bar")));
    const int closes = counter("ExplorerCloses");
    QVERIFY(second->close());
    QCOMPARE(counter("ExplorerCloses"), closes + 1);
    QCOMPARE(item->FormInstanceCount(), panes);
    QCOMPARE(m_host->explorers(), QList<ExplorerWindow *>{m_window});
    // The active explorer must be one that still exists once the second has closed.
    QCOMPARE(m_host->outlookApp()->activeExplorer(), m_window->explorer());
    QCOMPARE(m_host->addins()->modules().size(), 1);

    // An add-in at work keeps the windows open and the host running, and says why.
    ExplorerWindow *third =
        m_host->openExplorer(m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox));
    third->show();
    // A text in this property makes the test add-in refuse to be closed, and the text is the
    // reason shown to the user.
    module()->setProperty("Busy", QStringLiteral("a run is in progress"));
    const int errors = m_errors.size();
    QVERIFY(!third->close());
    m_host->quit();
    // One report comes from close() and one from quit(). Only what was added after `errors` was
    // noted is compared.
    QCOMPARE(m_errors.mid(errors),
             (QStringList{"mailhost: a run is in progress", "mailhost: a run is in progress"}));
    QCOMPARE(m_host->explorers(), (QList<ExplorerWindow *>{m_window, third}));
    QVERIFY(third->isVisible() && m_window->isVisible());
    QCOMPARE(m_host->addins()->modules().size(), 1);
    // Without this the add-in would go on refusing, and neither the third window nor the host at
    // the end of the run could close.
    module()->setProperty("Busy", QString());
    QVERIFY(third->close());
    QCOMPARE(m_host->explorers(), QList<ExplorerWindow *>{m_window});
}

void TestMailhost::readStateFollowsWhatIsShownAlone() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    m_window->explorer()->setCurrentFolder(inbox);
    // Long enough that a key sweep on a busy machine never rests that long on a row.
    m_window->setMarkReadDelay(SweepDelay);
    QTreeView *list = m_window->itemList();
    // Rows 0 to 4 are used below.
    QVERIFY(m_window->sortModel()->rowCount() >= 5);
    list->selectAll();
    // Every mail starts as unread, whatever the tests before have opened.
    m_window->markSelected(false);
    QCOMPARE(inbox->unReadItemCount(), m_window->sortModel()->rowCount());
    auto unread = [this](int row) { return rowItem(row)->unRead(); };
    // Keeps the bytes of the mail on which the sweep will stop, read through a lambda called on
    // the spot. A file that cannot be read gives an empty array, which the comparison further down
    // would then reveal.
    const QByteArray before = [this] {
        QFile f(rowItem(3)->filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // A sweep with the keys: only the mail where it stops, shown alone, becomes read.
    list->setFocus();
    choose(0);
    for (int i = 0; i < 3; ++i) {
        QTest::qWait(SweepDelay / 12); // the pace of the keys, well below the delay
        QTest::keyClick(list, Qt::Key_Down);
    }
    // Three keys down from row 0 end on row 3, whose delay starts only with the last key.
    QCOMPARE(list->currentIndex().row(), 3);
    QTRY_VERIFY(!unread(3));
    // Rows passed over would have turned read before the row where the sweep stopped.
    QVERIFY(unread(0) && unread(1) && unread(2));
    // The flag is the file's name; the file itself is not rewritten.
    QVERIFY2(rowItem(3)->filePath().endsWith(QStringLiteral(":2,S")), qPrintable(rowItem(3)->filePath()));
    // The path is asked for again, because setting the flag has renamed the file.
    QFile file(rowItem(3)->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // Shift+Down: several selected, none shown alone.
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QTest::qWait(2 * SweepDelay); // timed: longer than the delay, and nothing may happen
    // Row 4 became the current row, but with rows 3 and 4 both selected no mail counts as shown
    // alone.
    QVERIFY(unread(4));

    // With the reading pane off nothing is shown, so nothing is read.
    QAction *pane = findAction(m_window->builtInMenu(addin::MenuIdView)->actions(), "&Reading Pane");
    // Unchecking the action switches the pane off as the user would; it is switched on again
    // below, as later tests read from the pane.
    pane->setChecked(false);
    choose(4);
    QTest::qWait(2 * SweepDelay); // timed: longer than the delay, and nothing may happen
    QVERIFY(unread(4));
    pane->setChecked(true);

    // Mark as Unread holds, however long the mail stays shown.
    choose(3);
    // Row 3 was read a moment ago. The command must clear the flag and also keep the delay from
    // setting it again while the mail is still shown.
    m_window->command(QStringLiteral("MarkUnread"))->trigger();
    QVERIFY(unread(3));
    // The S has to leave the file name too, or other Maildir clients would still see the mail as
    // read.
    QVERIFY(!rowItem(3)->filePath().endsWith(QStringLiteral("S")));
    QTest::qWait(2 * SweepDelay); // timed: longer than the delay, and nothing may happen
    QVERIFY(unread(3));
    // Mark as Read on a selection.
    list->selectionModel()->select(m_window->sortModel()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->select(m_window->sortModel()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_window->command(QStringLiteral("MarkRead"))->trigger();
    QVERIFY(!unread(1) && !unread(2));
    // Row 0 was not selected, so it shows that the command acts on the selection alone.
    QVERIFY(unread(0));
    QCOMPARE(m_window->command(QStringLiteral("MarkRead"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(m_window->command(QStringLiteral("MarkUnread"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    // Opening a mail in its window reads it.
    outlook::MailItem *first = rowItem(0);
    // Checked first, so that the change below can only come from opening the window. No wait
    // follows: opening marks the mail as read at once.
    QVERIFY(first->unRead());
    m_window->openItem(first);
    QVERIFY(!first->unRead());
    QVERIFY(m_host->findInspectorWindow(first->inspector())->close());
    // Back to the short delay set in initTestCase().
    m_window->setMarkReadDelay(MarkReadDelay);
}

void TestMailhost::permanentDeleteAsks() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    outlook::Folder *deleted = folder(outlook::olFolderDeletedItems);
    for (const char *subject : {"Doomed one", "Doomed two"})
        inbox->addMessage(QByteArray("From: a@example.org\nTo: b@example.org\nSubject: ") + subject +
                          "\n\nx\n");
    m_window->explorer()->setCurrentFolder(inbox);
    // The row may appear only after the folder view has caught up. The second mail is waited for,
    // as it was added last.
    QTRY_VERIFY(rowOfSubject(QStringLiteral("Doomed two")) >= 0);
    QStringList questions;
    bool answer = false;
    // Records each question and replies with the present value of `answer`, so the test can change
    // the reply between two deletions.
    m_host->dialogs.confirm = [&](const QString &, const QString &q) {
        questions << q;
        return answer;
    };
    QTreeView *list = m_window->itemList();
    list->clearSelection();
    for (const char *subject : {"Doomed one", "Doomed two"})
        list->selectionModel()->select(m_window->sortModel()->index(rowOfSubject(subject), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_window->deleteSelected();
    QVERIFY(questions.isEmpty()); // to Deleted Items, no question
    // An exact count: Deleted Items has to be empty before this test.
    QCOMPARE(deleted->items()->count(), 2);

    m_window->explorer()->setCurrentFolder(deleted);
    list->selectAll();
    m_window->deleteSelected();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains("The 2 selected mails will be deleted permanently"),
             qPrintable(questions[0]));
    QCOMPARE(deleted->items()->count(), 2); // the answer was no
    // A single row, so the question must now use its singular form.
    choose(0);
    answer = true;
    m_window->deleteSelected();
    QVERIFY2(questions.value(1).contains("The selected mail will be deleted permanently"),
             qPrintable(questions.value(1)));
    // One mail is left in the list and, checked next, one file on disk, so the deletion was not
    // merely a change of the view.
    QCOMPARE(deleted->items()->count(), 1);
    QCOMPARE(QDir(deleted->dirPath() + "/cur").entryList(QDir::Files).size(), 1);
    m_window->explorer()->setCurrentFolder(inbox);
}

void TestMailhost::sentMailCarriesTheUsersIdentity() {
    {
        OptionsDialog dialog(*m_host, m_window);
        dialog.nameField()->clear();
        QTest::keyClicks(dialog.nameField(), QStringLiteral("Ada Fenwick"));
        dialog.addressField()->clear();
        QTest::keyClicks(dialog.addressField(), QStringLiteral("ada at example"));
        const qsizetype errors = m_errors.size();
        // accept() must refuse the address and leave the dialog open for a correction: the result
        // stays Rejected and one error is added.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_errors.size(), errors + 1);
        QVERIFY2(m_errors.last().contains("\"ada at example\" is not a valid mail address"),
                 qPrintable(m_errors.last()));
        dialog.addressField()->clear();
        QTest::keyClicks(dialog.addressField(), QStringLiteral("ada@example.org"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // Read back from the store and not from the dialog, which has gone by now.
    QCOMPARE(outlook::storeIdentity().name, QStringLiteral("Ada Fenwick"));
    QCOMPARE(outlook::storeIdentity().address, QStringLiteral("ada@example.org"));

    InspectorWindow *w = m_host->newMail();
    QVERIFY(w && !w->isReadOnly());
    // focusWidget() names the field that has or would get the focus in this window, so the check
    // holds even if the window is not active.
    QCOMPARE(w->focusWidget(), w->toField()); // the caret starts in To
    QTest::keyClicks(w->toField(), QStringLiteral("not-an-address"));
    QTest::keyClicks(w->subjectField(), QStringLiteral("Signed"));
    QPointer<InspectorWindow> alive = w;
    const qsizetype errors = m_errors.size();
    // The first attempt must fail on the recipient and keep both the window and the unsent mail,
    // since the text would otherwise be lost.
    w->send();
    QCOMPARE(m_errors.size(), errors + 1);
    QVERIFY2(m_errors.last().startsWith("Send: \"not-an-address\" is not a valid mail address"),
             qPrintable(m_errors.last()));
    QVERIFY(alive && !w->item()->sent());
    w->toField()->clear();
    // An empty To is refused with a message of its own, different from the one for a malformed
    // address.
    w->send();
    QVERIFY2(m_errors.last().contains("no recipient"), qPrintable(m_errors.last()));
    QTest::keyClicks(w->toField(), QStringLiteral("Ben <ben@example.net>"));
    // Key combinations are matched only in the active window, so the test activates it and waits
    // before pressing Ctrl+Enter.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->bodyField(), Qt::Key_Return, Qt::ControlModifier); // Ctrl+Enter sends
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());

    m_window->explorer()->setCurrentFolder(folder(outlook::olFolderSentMail));
    const int row = rowOfSubject(QStringLiteral("Signed"));
    QVERIFY(row >= 0);
    QCOMPARE(m_window->sortModel()->index(row, MailListModel::ColFrom).data().toString(),
             QStringLiteral("Ada Fenwick"));
    choose(row);
    // The header is rich text, so the angle brackets around the address are looked for in their
    // escaped form.
    QVERIFY2(m_window->messageView()->header()->text().contains("From: Ada Fenwick &lt;ada@example.org&gt;"),
             qPrintable(m_window->messageView()->header()->text()));
    // Back to the Inbox, where the next tests expect to be.
    m_window->explorer()->setCurrentFolder(folder(outlook::olFolderInbox));
}

void TestMailhost::receivedMailOpensReadOnly() {
    m_window->explorer()->setCurrentFolder(folder(outlook::olFolderInbox));
    outlook::MailItem *mail = rowItem(rowOfSubject(QStringLiteral("Welcome to mailhost")));
    QVERIFY(mail);
    QFile file(mail->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Taken before the mail is opened, for the comparison with the file at the end of the reading
    // part.
    const QByteArray before = file.readAll();
    file.close();
    m_window->openItem(mail);
    InspectorWindow *w = m_host->findInspectorWindow(mail->inspector());
    QVERIFY(w && w->isReadOnly());
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("SendButton")));
    // A read window has no form at all: the accessors return null, so code that handles any
    // inspector window must check them first.
    QVERIFY(!w->toField() && !w->bodyField());
    const QString head = w->messageView()->header()->text();
    QVERIFY2(head.contains("From: mailhost &lt;welcome@mailhost.invalid&gt;") && head.contains("To: You") &&
                 head.contains("Sent: "),
             qPrintable(head));
    // The body is a view that can be scrolled and copied from, but not typed into.
    QVERIFY(w->messageView()->body()->isReadOnly());
    QVERIFY(w->messageView()->body()->toPlainText().contains("this is your new mailbox"));
    // Reply from the window: a compose form, the caret in the text.
    QWidget *tab = w->ribbon()->tab(QStringLiteral("TabReadMessage"), QString());
    QToolButton *reply = ribbonButton(tab, "Reply");
    QVERIFY(reply);
    const int before2 = int(m_host->inspectors().size());
    reply->click();
    QCOMPARE(int(m_host->inspectors().size()), before2 + 1);
    // New windows are added at the end of the list, so last() is the reply just opened.
    InspectorWindow *r = m_host->inspectors().last();
    QVERIFY(!r->isReadOnly());
    QCOMPARE(r->subjectField()->text(), QStringLiteral("RE: Welcome to mailhost"));
    // In a reply the recipient is known already, so the caret goes to the body, while a new mail
    // starts in To. The cast gives both sides of the comparison one type.
    QCOMPARE(r->focusWidget(), static_cast<QWidget *>(r->bodyField()));
    QVERIFY(r->close());
    QVERIFY(w->close());
    // Opening marks it read, which may rename its file; the bytes stay.
    QFile after(mail->filePath());
    // Opened by its present path, as filePath() follows the rename.
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);

    // A draft opens for editing.
    outlook::MailItem *draft = m_host->outlookApp()->createMailItem();
    draft->setSubject(QStringLiteral("Half written"));
    draft->save();
    // The same kind of call as for a received mail, but a saved and unsent one must come up as a
    // form with its Send button.
    draft->display(false);
    InspectorWindow *d = m_host->findInspectorWindow(draft->inspector());
    QVERIFY(d && !d->isReadOnly());
    QCOMPARE(d->subjectField()->text(), QStringLiteral("Half written"));
    QVERIFY(d->findChild<QPushButton *>(QStringLiteral("SendButton")));
    QVERIFY(d->close());
}

// Each row gives the arguments, the exit code and a piece of the output. The codes form a rule: 0
// for success, 2 for a command line that makes no sense, 1 for a library that could not be dealt
// with.
void TestMailhost::commandLineWorksWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: mailhost [options]";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "mailhost 1.0";
    QTest::newRow("register without a library")
        << QStringList{"--register"} << 2 << "--register needs at least one add-in library";
    QTest::newRow("unregister without a library")
        << QStringList{"--unregister"} << 2 << "--unregister needs at least one add-in library";
    QTest::newRow("stray library") << QStringList{"/tmp/lib.so"} << 2
                                   << "Unexpected argument \"/tmp/lib.so\"";
    QTest::newRow("both") << QStringList{"--register", "--unregister", "x.so"} << 2
                          << "cannot be given together";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "Unknown option 'frobnicate'";
    // Names the library that initTestCase() has registered already, so registering a second time
    // must succeed as well.
    QTest::newRow("register") << QStringList{"--register", TEST_ADDIN_PATH} << 0 << "registered ";
    QTest::newRow("missing library") << QStringList{"--register", "/nonexistent/addin.so"} << 1
                                     << "/nonexistent/addin.so";
}

void TestMailhost::commandLineWorksWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tests themselves may run with a platform set in the environment. The child must do
    // without one, so the variables are removed from its copy only.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MAILHOST_PATH), arguments);
    QVERIFY(process.waitForFinished(30000));
    // Both streams are joined, so a row need not say on which of them its text appears.
    const QString text =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    // Checked before the exit code, which has a meaning only if the process ended by itself and
    // did not crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(QString::number(process.exitCode()) + ": " + text));
    QVERIFY2(text.contains(output), qPrintable(text));
}

// A layout is written as kind:path, where the path is taken inside the store folder, or is the
// DISPLAY value for the kind "display". "file:Personal folders/Inbox" puts a plain file where the
// Inbox folder should be.
void TestMailhost::startFailuresSayWhyAndExitWithOne_data() {
    QTest::addColumn<QString>("layout"); // what the store folder is made of
    QTest::addColumn<QString>("wrong");  // the path the message names, in the store folder
    QTest::addColumn<QString>("why");
    QTest::newRow("store is a file") << "file:."
                                     << "."
                                     << "is a file";
    QTest::newRow("inbox is a file") << "file:Personal folders/Inbox"
                                     << "Personal folders/Inbox"
                                     << "is a file";
    QTest::newRow("cur is a file") << "file:Personal folders/Inbox/cur"
                                   << "Personal folders/Inbox/cur"
                                   << "is a file";
    QTest::newRow("inbox is a link") << "link:Personal folders/Inbox"
                                     << "Personal folders/Inbox"
                                     << "is a symbolic link";
    QTest::newRow("read-only folder") << "read-only:."
                                      << "."
                                      << "Permission denied";
    QTest::newRow("no display") << "display:"
                                << ""
                                << "a graphical display is needed: neither DISPLAY";
    QTest::newRow("display not reachable")
        << "display::977"
        << ""
        << "a graphical display is needed, and none could be opened (DISPLAY=:977";
}

// The store is not what mailhost needs, or there is no display: it says why and exits with 1.
void TestMailhost::startFailuresSayWhyAndExitWithOne() {
    QFETCH(QString, layout);
    QFETCH(QString, wrong);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    // Splits at the first colon only: "display::977" gives the kind "display" and the path ":977",
    // and "display:" gives an empty path.
    const QString kind = layout.section(u':', 0, 0), path = layout.section(u':', 1);
    // cleanPath() turns store/. into the store path itself, so "." stands for the store folder.
    const QString target = QDir::cleanPath(store + u'/' + path);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAILHOST_STORE_DIR"), store);
    if (kind == QLatin1String("display")) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // An empty path leaves DISPLAY unset, which is the case without any display; otherwise it
        // names one that does not answer.
        if (!path.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), path);
    } else if (kind == QLatin1String("read-only")) {
        // Root may write whatever the mode says, so the failure this row waits for would not come.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("locked"))));
        // Readable and searchable but not writable: the store folder named below cannot be created
        // inside.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                                      QFile::ReadOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("MAILHOST_STORE_DIR"), dir.filePath(QStringLiteral("locked/store")));
        // Relative to `store`, as the check at the end joins the two: store/../locked/store
        // becomes locked/store in the temporary directory.
        wrong = QStringLiteral("../locked/store");
    } else {
        // Makes the folders above the target and not the target itself, whose place is taken by a
        // file or a link next.
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        if (kind == QLatin1String("file")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // The link leads to an existing folder with a cur inside, so the refusal can only be
            // due to the link and not to a missing target.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere/cur"))));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), target));
        }
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MAILHOST_PATH), QStringList{});
    QVERIFY(process.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 1, qPrintable(QString::number(process.exitCode()) + ": " + err));
    QVERIFY2(err.contains(QStringLiteral("mailhost: ")) && err.contains(why), qPrintable(err));
    // The space after the path matters: without it, a message about a file deeper in the store
    // would also pass for one about the store folder.
    if (!wrong.isEmpty())
        QVERIFY2(err.contains(QDir::cleanPath(store + u'/' + wrong) + QLatin1Char(' ')), qPrintable(err));
}

void TestMailhost::attachmentsAreListedWithOpenAndSaveAs() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    // PROJECT_SOURCE_DIR has to be set in the environment of the test, or the fixture is not
    // found.
    QFile fixture(qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/tests/fixtures/mail/attachments.eml");
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // The closing boundary is replaced by two more parts and a new closing boundary, which brings
    // the fixture's two attachments to four.
    QByteArray text = fixture.readAll();
    // A third one whose name tries to leave the folder it is saved in.
    text.replace("--mix-b--",
                 "--mix-b\nContent-Type: text/x-sh\nContent-Disposition: attachment; "
                 "filename=\"../../evil.sh\"\n\necho hi\n--mix-b\nContent-Type: text/plain\n"
                 "Content-Disposition: attachment; filename*=utf-8''Gr%C3%BC%C3%9Fe.txt\n\nhallo\n--mix-b--");
    inbox->addMessage(text);
    m_window->explorer()->setCurrentFolder(inbox);
    QTRY_VERIFY(rowOfSubject(QStringLiteral("Report with attachments")) >= 0);
    // Selecting the row puts the mail into the reading pane, whose attachment list is the one
    // examined here.
    choose(rowOfSubject(QStringLiteral("Report with attachments")));
    AttachmentList *list = m_window->messageView()->attachmentList();
    QVERIFY(list->isVisibleTo(m_window));
    QCOMPARE(list->count(), 4);
    // The name was sent percent-encoded as UTF-8 and must be shown decoded.
    QVERIFY2(list->item(3)->text().startsWith(QStringLiteral("Grüße.txt (")),
             qPrintable(list->item(3)->text()));
    QVERIFY2(list->item(0)->text().startsWith("report.pdf (2"), qPrintable(list->item(0)->text()));
    QVERIFY(list->item(1)->text().startsWith("notes.txt ("));
    // Only the last part of "../../evil.sh" is left: the folders are dropped in the list already,
    // not just when saving.
    QVERIFY(list->item(2)->text().startsWith("evil.sh ("));

    QTemporaryDir target;
    QStringList suggested;
    // Returns the same target for any attachment and records the proposed name, which is what the
    // checks below are about.
    m_host->dialogs.saveFileName = [&](const QString &, const QString &s) {
        suggested << s;
        return target.filePath(QStringLiteral("saved.bin"));
    };
    list->saveAttachment(0);
    QFile saved(target.filePath(QStringLiteral("saved.bin")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), list->attachments()[0].data);
    QCOMPARE(QFileInfo(suggested.value(0)).fileName(), QStringLiteral("report.pdf"));
    list->saveAttachment(2);
    // The proposal may have a folder in front, so its last part is compared and the whole of it is
    // searched for "..".
    QCOMPARE(QFileInfo(suggested.value(1)).fileName(), QStringLiteral("evil.sh"));
    QVERIFY(!suggested.value(1).contains(".."));

    QStringList opened;
    m_host->dialogs.openFile = [&](const QString &path) {
        opened << path;
        return true;
    };
    m_host->dialogs.confirm = [](const QString &, const QString &) { return true; };
    // The same attachment is opened twice, so that the second copy cannot overwrite a file some
    // program may still have open.
    list->openAttachment(1);
    list->openAttachment(1);
    QCOMPARE(opened.size(), 2);
    // The paths differ while both end in /notes.txt, so the difference lies in the folder and the
    // user sees the real name.
    QVERIFY(opened[0] != opened[1]);
    for (const QString &path : opened) {
        QVERIFY2(path.startsWith(m_host->attachmentFolder() + '/') && path.endsWith("/notes.txt"),
                 qPrintable(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), list->attachments()[1].data);
    }
    // Takes the handler out again, so that the agreement given here does not carry over to later
    // questions.
    m_host->dialogs.confirm = {};
    // The message window lists them too.
    outlook::MailItem *mail = m_window->currentItem();
    m_window->openItem(mail);
    InspectorWindow *w = m_host->findInspectorWindow(mail->inspector());
    QVERIFY(w && w->isReadOnly());
    QCOMPARE(w->messageView()->attachmentList()->count(), 4);
    QVERIFY(w->close());
}

void TestMailhost::mailsMoveToAFolderByMenuAndDrag() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    outlook::Folder *processed = inbox->folders()->add(QStringLiteral("Processed"));
    // Brings the view up to date before the rows are counted, because the drops below are measured
    // against this number.
    m_window->refreshFolder();
    const int rows = m_window->sortModel()->rowCount();
    QTreeView *list = m_window->itemList();
    list->selectionModel()->select(m_window->sortModel()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->selectionModel()->select(m_window->sortModel()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Noted before the move, after which row 0 holds another mail.
    const QString moved = rowItem(0)->subject();
    // Stands in for the user's choice. It returns the target only when the dialog is opened with
    // the Inbox as the current folder, so a wrong starting folder leads to no move.
    m_host->dialogs.chooseFolder = [&](const QString &, outlook::Folder *current) {
        return current == inbox ? processed : nullptr;
    };
    m_window->command(QStringLiteral("MoveToFolder"))->trigger();
    QCOMPARE(processed->items()->count(), 2);
    QCOMPARE(m_window->sortModel()->rowCount(), rows - 2);
    QCOMPARE(rowOfSubject(moved), -1);
    // Two files in cur show that the mails moved on disk too.
    QCOMPARE(QDir(processed->dirPath() + "/cur").entryList(QDir::Files).size(), 2);

    // Dragging a mail onto the folder tree.
    QModelIndex at;
    // Searches the tree from the given parent down. A std::function is used because the lambda
    // calls itself by name.
    std::function<void(const QModelIndex &)> find = [&](const QModelIndex &parent) {
        QAbstractItemModel *m = m_window->folderTree()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            // Compares only the start of the label, which leaves room for anything the tree shows
            // after the name.
            if (i.data().toString().startsWith(QStringLiteral("Processed")))
                at = i;
            find(i);
        }
    };
    find({});
    QVERIFY(at.isValid());
    // visualRect() is empty for a row inside a collapsed branch, so Processed has to be unfolded
    // in the tree for this position to be usable.
    const QPoint onProcessed = m_window->folderTree()->visualRect(at).center();
    const QPoint onInbox =
        m_window->folderTree()->visualRect(m_window->folderTree()->currentIndex()).center();
    // The drag data comes from the list's own sort model, so the same content travels as in a real
    // drag.
    std::unique_ptr<QMimeData> data(m_window->sortModel()->mimeData({m_window->sortModel()->index(0, 0)}));
    QWidget *viewport = m_window->folderTree()->viewport();
    QDragEnterEvent ontoItself(onInbox, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &ontoItself);
    // The mail lies in the Inbox, the folder current in the tree, so dropping it there would move
    // nothing and is refused on entry.
    QVERIFY(!ontoItself.isAccepted());
    QDragEnterEvent enter(onProcessed, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Item views receive drag events through their viewport. The enter event has to go first, as a
    // drop follows an accepted enter in a real drag.
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(onProcessed), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // Polled, so the test does not require the move to be finished within the drop event.
    QTRY_COMPARE(processed->items()->count(), 3);
    QCOMPARE(m_window->sortModel()->rowCount(), rows - 3);
    QVERIFY(list->dragEnabled());
}

void TestMailhost::geometryColumnsAndSortAreRemembered() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    // Changes are made in a second window, so m_window keeps the layout the other tests use.
    ExplorerWindow *second = m_host->openExplorer(inbox);
    second->show();
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QHeaderView *header = second->itemList()->header();
    QCOMPARE(header->sectionResizeMode(MailListModel::ColSubject), QHeaderView::Stretch);
    QVERIFY(!header->stretchLastSection());
    second->resize(900, 600);
    header->resizeSection(MailListModel::ColFrom, 222);
    auto *panes = second->findChild<QSplitter *>(QStringLiteral("FoldersAndList"));
    auto *listAndView = second->findChild<QSplitter *>(QStringLiteral("ListAndView"));
    QVERIFY(panes && listAndView);
    panes->setSizes({150, 750});
    listAndView->setSizes({500, 250});
    // A splitter adjusts the sizes it is given to its handle and the minimum widths, so the sizes
    // it really took are read back and compared later.
    const QList<int> paneSizes = panes->sizes(), listSizes = listAndView->sizes();
    header->setSortIndicator(MailListModel::ColSubject, Qt::AscendingOrder);
    // Closing is the moment at which the layout is stored; the third window must therefore be
    // opened after it.
    QVERIFY(second->close());

    ExplorerWindow *third = m_host->openExplorer(inbox);
    third->show();
    QVERIFY(QTest::qWaitForWindowExposed(third));
    QCOMPARE(third->size(), QSize(900, 600));
    QCOMPARE(third->findChild<QSplitter *>(QStringLiteral("FoldersAndList"))->sizes(), paneSizes);
    QCOMPARE(third->findChild<QSplitter *>(QStringLiteral("ListAndView"))->sizes(), listSizes);
    header = third->itemList()->header();
    QCOMPARE(header->sectionSize(MailListModel::ColFrom), 222);
    QCOMPARE(header->sortIndicatorSection(), int(MailListModel::ColSubject));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QAbstractItemModel *sorted = third->sortModel();
    // Compares neighbours in lower case, so the remembered order must have been applied to the
    // rows and not only to the arrow in the header.
    for (int r = 1; r < sorted->rowCount(); ++r)
        QVERIFY(sorted->index(r - 1, MailListModel::ColSubject).data().toString().toLower() <=
                sorted->index(r, MailListModel::ColSubject).data().toString().toLower());
    // Subject, not Size, takes the width that is left.
    QVERIFY(header->sectionSize(MailListModel::ColSubject) > header->sectionSize(MailListModel::ColSize));
    QCOMPARE(header->sectionSize(MailListModel::ColSize), 60);
    QVERIFY(third->close());
}

void TestMailhost::forwardListsTheAttachmentsItCarries() {
    outlook::Folder *inbox = folder(outlook::olFolderInbox);
    QFile fixture(qEnvironmentVariable("PROJECT_SOURCE_DIR") + "/tests/fixtures/mail/attachments.eml");
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // The fixture is used unchanged this time, so two attachments are expected, not four.
    outlook::MailItem *mail = inbox->addMessage(fixture.readAll());
    const int before = int(m_host->inspectors().size());
    m_host->respond(mail, 2);
    // Exactly one window must open, and being the newest it is the last in the list.
    QCOMPARE(int(m_host->inspectors().size()), before + 1);
    InspectorWindow *w = m_host->inspectors().last();
    QVERIFY(!w->isReadOnly());
    QVERIFY(w->attachmentList()->isVisibleTo(w));
    QCOMPARE(w->attachmentList()->count(), 2);
    QVERIFY(w->attachmentList()->item(0)->text().startsWith("report.pdf ("));
    QVERIFY(w->attachmentList()->item(1)->text().startsWith("notes.txt ("));
    QVERIFY(w->close());
    // A new mail has none to list.
    InspectorWindow *fresh = m_host->newMail();
    // The list widget exists in any compose window but is hidden while it has nothing to list.
    QVERIFY(fresh && !fresh->attachmentList()->isVisibleTo(fresh));
    QVERIFY(fresh->close());
}

// Each row pairs a way of closing with the user's reply and tells whether a question appears and
// whether the draft is kept. In the first two rows the reply is the opposite of the mode: if a
// question were asked there after all, the result would come out wrong.
void TestMailhost::closingTheItemClosesItsWindowOnce_data() {
    QTest::addColumn<int>("saveMode");
    QTest::addColumn<int>("answer"); // the user's, when asked: 1 save, 0 discard, -1 cancel
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("save") << int(outlook::olSave) << 0 << false << true;
    QTest::newRow("discard") << int(outlook::olDiscard) << 1 << false << false;
    QTest::newRow("prompt, save") << int(outlook::olPromptForSave) << 1 << true << true;
    QTest::newRow("prompt, discard") << int(outlook::olPromptForSave) << 0 << true << false;
    QTest::newRow("prompt, cancel") << int(outlook::olPromptForSave) << -1 << true << false;
}

void TestMailhost::closingTheItemClosesItsWindowOnce() {
    QFETCH(int, saveMode);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(bool, keeps);
    const QString typed = QStringLiteral("Typed in the window");
    outlook::Items *drafts = folder(outlook::olFolderDrafts)->items();
    // Drafts may hold mails from earlier tests, so only the difference is checked.
    const int stored = drafts->count();
    InspectorWindow *w = m_host->newMail();
    QVERIFY(w);
    QPointer<InspectorWindow> window(w);
    outlook::MailItem *mail = w->item();
    int closes = 0;
    // Counts the item's Close events. Window and item can each start the closing, and the two
    // together must still give a single event.
    connect(mail->inspector(), &outlook::Inspector::Close, this, [&] { ++closes; });
    int questions = 0;
    m_host->dialogs.askSave = [&](const QString &) { return ++questions, answer; };
    // QCOMPARE and QVERIFY return early on failure. The guard puts the simple handler back on that
    // path too, since the one above refers to locals of this test.
    const auto restore = qScopeGuard([this] { m_host->dialogs.askSave = [](const QString &) { return 0; }; });
    QTest::keyClicks(w->subjectField(), typed);

    mail->Close(saveMode);
    QCOMPARE(questions, asks ? 1 : 0);
    if (answer < 0 && asks) { // Cancel: the window stays, with the edit
        // Gives a window that was wrongly set to be deleted the time to disappear before it is
        // checked.
        QTest::qWait(50);
        QVERIFY(window && window->isVisible());
        QVERIFY(mail->inspector()->isShown());
        QCOMPARE(closes, 0);
        QCOMPARE(w->subjectField()->text(), typed);
        // Discarding asks nothing, so the number of questions stays at 1 and the checks below hold
        // for the cancelled row as well.
        mail->Close(outlook::olDiscard);
    }
    // The window is destroyed a little after Close() returns, so its end is waited for.
    QTRY_VERIFY(!window);
    QCOMPARE(closes, 1);
    QCOMPARE(drafts->count(), stored + (keeps ? 1 : 0));
    // A discarded mail goes back to what it was when the window opened: an empty subject here.
    QCOMPARE(mail->subject(), keeps ? typed : QString());
    QCOMPARE(mail->saved(), keeps);
    mail->Close(saveMode); // closed already: nothing closes, nothing is asked
    QCOMPARE(closes, 1);
    QCOMPARE(questions, asks ? 1 : 0);
}

void TestMailhost::commandsNeedSomethingToActOn() {
    const QStringList all = {"Open",   "Reply",    "ReplyAll",   "Forward",
                             "Delete", "MarkRead", "MarkUnread", "MoveToFolder"};
    // The Outbox is empty here, which gives a folder with nothing to select.
    m_window->explorer()->setCurrentFolder(folder(outlook::olFolderOutbox));
    QCOMPARE(m_window->sortModel()->rowCount(), 0);
    for (const QString &name : all)
        QVERIFY2(!m_window->command(name)->isEnabled(), qPrintable(name));
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    // The context menu can be built without a selection, and its entries must then be disabled in
    // the same way as the commands.
    QVERIFY(!findAction(menu->actions(), "&Delete")->isEnabled());

    m_window->explorer()->setCurrentFolder(folder(outlook::olFolderInbox));
    choose(0);
    for (const QString &name : all)
        QVERIFY2(m_window->command(name)->isEnabled(), qPrintable(name));
    // Adds a second row to the selection. Commands that work on several mails stay enabled, while
    // Reply needs exactly one.
    m_window->itemList()->selectionModel()->select(m_window->sortModel()->index(1, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(!m_window->command("Reply")->isEnabled()); // one mail to answer
    QVERIFY(m_window->command("Delete")->isEnabled());

    // The keys users expect.
    QCOMPARE(m_window->command("Reply")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(m_window->command("ReplyAll")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QCOMPARE(m_window->command("Forward")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    choose(0);
    outlook::MailItem *mail = m_window->currentItem();
    m_window->itemList()->setFocus();
    QTest::keyClick(m_window->itemList(), Qt::Key_Return); // Enter opens
    InspectorWindow *w = m_host->findInspectorWindow(mail->inspector());
    QVERIFY(w);
    // The Escape key goes to the mail's window, which has to be active first.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Escape); // Esc closes
    // Delivers the pending deletion; until then the host could still find the window by its
    // inspector.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_host->findInspectorWindow(mail->inspector()));
    // The main window has to be active again, or the Ctrl+Shift+R shortcut would not be matched.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    const qsizetype open = m_host->inspectors().size();
    QTest::keyClick(m_window->itemList(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // One more window, opened by the key alone; its subject below shows that it is an answer.
    QCOMPARE(m_host->inspectors().size(), open + 1);
    InspectorWindow *replyAll = m_host->inspectors().last();
    QVERIFY(replyAll->subjectField()->text().startsWith(QStringLiteral("RE: ")));
    QVERIFY(replyAll->close());
}

QTEST_MAIN(TestMailhost)
#include "test_mailhost.moc"
