// mailhost with the test add-in loaded, on the offscreen platform: what the add-in declares
// is shown, and the user's actions reach it as events.
#include "ExplorerWindow.h"
#include "HostApp.h"
#include "InspectorWindow.h"
#include "MailListModel.h"
#include "OptionsDialog.h"
#include "RibbonView.h"

#include "AddinServer.h"
#include "ClassRegistry.h"
#include "Registry.h"

#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace mailhost;

namespace {

QAction *findAction(const QList<QAction *> &actions, const QString &text) {
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList texts(const QList<QAction *> &actions) {
    QStringList out;
    for (QAction *a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

QToolButton *ribbonButton(QWidget *ribbon, const QString &caption) {
    for (QToolButton *b : ribbon->findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

} // namespace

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

private:
    int counter(const char *name) const { return module()->property(name).toInt(); }
    QStringList clicks() const { return module()->property("Clicks").toStringList(); }
    addin::AddinModule *module() const { return m_host->addins()->modules().value(0); }

    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    QStringList m_errors;
};

void TestMailhost::initTestCase() {
    // A first start on every run: no store, no settings.
    QDir(outlook::storeRootDir()).removeRecursively();
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    QString error;
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(TEST_ADDIN_PATH), &error);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->registerServer(), S_OK);
    // An add-in whose library is gone: reported, skipped.
    using namespace registry;
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, addin::AddinsKey + QStringLiteral("\\Broken.Addin"), 0, KEY_ALL_ACCESS,
                   &key);
    RegSetDword(key, QStringLiteral("LoadBehavior"), 3);
    RegSetString(key, QStringLiteral("FriendlyName"), QStringLiteral("Broken Add-in"));
    RegCloseKey(key);

    m_host = std::make_unique<HostApp>();
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    m_host->dialogs.askSave = [](const QString &) { return 0; };
    m_window = m_host->start();
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestMailhost::cleanupTestCase() {
    m_host->quit();
    QVERIFY(m_host->explorers().isEmpty());
    m_host.reset();
}

void TestMailhost::startLoadsAddinsAndReportsBrokenOnes() {
    QVERIFY(m_host->firstStart());
    QCOMPARE(m_host->addins()->modules().size(), 1);
    QCOMPARE(module()->AddInName(), QStringLiteral("TestAddin"));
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
    // Shown, so read; the others are still unread.
    QCOMPARE(m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox)->unReadItemCount(), 4);
}

void TestMailhost::toolbarAndMenusShowTheAddinsControls() {
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Test Bar"));
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(texts(bar->actions()), (QStringList{"Test Button", "Failing Button", "Hidden Popup"}));
    QVERIFY(!findAction(bar->actions(), "Hidden Popup")->isVisible());
    findAction(bar->actions(), "Test Button")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Test Button"));
    findAction(bar->actions(), "Failing Button")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("error: the failing button failed"));
    QCOMPARE(m_errors.size(), 1); // handled by the add-in's OnError

    // The control's state follows into the action.
    addin::CommandBarControl *button =
        m_host->addins()->components<addin::ExplorerCommandBar>()[0]->Controls()->Item(0);
    button->setEnabled(false);
    QVERIFY(!findAction(bar->actions(), "Test Button")->isEnabled());
    button->setCaption(QStringLiteral("Renamed"));
    QVERIFY(findAction(bar->actions(), "Renamed"));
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
    const QStringList top = texts(m_window->menuBar()->actions());
    QCOMPARE(top, (QStringList{"&File", "&Edit", "&View", "&Go", "&Tools", "&Help", "Test Addin"}));
    QAction *own = m_window->menuBar()->actions().last();
    QVERIFY(own->menu());
    findAction(own->menu()->actions(), "Test Menu Item")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Test Menu Item"));
}

void TestMailhost::selectionChangesReachTheAddin() {
    QTreeView *list = m_window->itemList();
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
    header->setSortIndicator(MailListModel::ColReceived, Qt::DescendingOrder);
}

void TestMailhost::contextMenuHasTheAddinsPopup() {
    m_window->itemList()->selectionModel()->select(
        m_window->sortModel()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int displays = counter("ContextMenuDisplays");
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QCOMPARE(counter("ContextMenuDisplays"), displays + 1);
    QCOMPARE(counter("BeforeAddControls"), displays + 1);
    QAction *popup = findAction(menu->actions(), "Test Actions");
    QVERIFY(popup && popup->menu());
    QCOMPARE(texts(popup->menu()->actions()), (QStringList{"Action One", "Action Two"}));
    // The add-in enables "Action Two" on every other showing, before the menu is shown.
    const bool twoEnabled = counter("BeforeAddControls") % 2 == 1;
    QCOMPARE(findAction(popup->menu()->actions(), "Action Two")->isEnabled(), twoEnabled);
    findAction(popup->menu()->actions(), "Action One")->trigger();
    QCOMPARE(clicks().last(), QStringLiteral("Action One"));
    std::unique_ptr<QMenu> again(m_window->createItemContextMenu());
    QCOMPARE(findAction(findAction(again->actions(), "Test Actions")->menu()->actions(), "Action Two")
                 ->isEnabled(),
             !twoEnabled);
}

void TestMailhost::bottomSubpaneFollowsInbox() {
    auto paneShown = [this] {
        auto *pane = m_window->bottomPanes()->findChild<QWidget *>(QStringLiteral("TestPane"));
        return pane && pane->isVisibleTo(m_window) && m_window->bottomPanes()->isVisibleTo(m_window);
    };
    QVERIFY(paneShown());
    QVERIFY(!m_window->topPanes()->isVisibleTo(m_window));
    auto *caption = m_window->bottomPanes()->findChild<QLabel *>(QStringLiteral("SubpaneCaption"));
    QCOMPARE(caption->text(), QStringLiteral("Test Pane"));

    outlook::Namespace *ns = m_host->outlookApp()->session();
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
    InspectorWindow *first = m_host->newMail();
    QVERIFY(first);
    InspectorWindow *second = m_host->newMail();
    QVERIFY(second && second != first);
    QWidget *tab = first->ribbon()->tab(QStringLiteral("TabNewMailMessage"), QString());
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
    QVERIFY(!ribbonButton(otherTab, "Test Ribbon Button")->isEnabled());
    QVERIFY(ribbonButton(otherTab, "Test Toggle")->isChecked());
    ribbonButton(otherTab, "Test Toggle")->click();
    QVERIFY(ribbonButton(tab, "Test Ribbon Button")->isEnabled());

    const int closes = counter("InspectorCloses");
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
    QPointer<InspectorWindow> alive = window;
    const int sends = counter("ItemSends");
    window->send();
    QCOMPARE(counter("ItemSends"), sends + 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
    outlook::Folder *sent = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderSentMail);
    sent->items()->refresh();
    bool found = false;
    for (outlook::MailItem *m : sent->items()->list())
        found = found || (m->subject() == "Figures uploaded" && m->to().contains("ada.fenwick@example.org") &&
                          m->body().trimmed() == "Done.");
    QVERIFY(found);
}

void TestMailhost::optionsDialogShowsTheAddinsPage() {
    // Each opening makes the add-in's page afresh; closing the dialog frees it.
    for (int round = 0; round < 2; ++round) {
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
            QCOMPARE(page->property("Applied").toInt(), 1);
        }
        QVERIFY(page.isNull());
    }
}

void TestMailhost::mailDeliveredToTheInboxIsNewMail() {
    const QString dir = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox)->dirPath();
    const int rows = m_window->listModel()->rowCount();
    const int before = counter("NewMails");
    QFile file(dir + QStringLiteral("/tmp/delivered.1"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("From: Dee <dee@example.org>\r\nTo: you@mailhost.invalid\r\nSubject: Delivered\r\n"
               "Date: Sun, 27 Dec 2026 10:00:00 +0000\r\n\r\nHello.\r\n");
    file.close();
    QVERIFY(QFile::rename(file.fileName(), dir + QStringLiteral("/new/delivered.1")));
    QTRY_COMPARE_WITH_TIMEOUT(counter("NewMails"), before + 1, 10000);
    QTRY_COMPARE(m_window->listModel()->rowCount(), rows + 1);
    QCOMPARE(m_window->statusItems()->text(), QStringLiteral("%1 Items").arg(rows + 1));
}

void TestMailhost::closingASecondExplorerLeavesTheFirst() {
    addin::FormsManagerItem *item = m_host->addins()->components<addin::FormsManager>()[0]->Items(0);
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
    QCOMPARE(m_host->outlookApp()->activeExplorer(), m_window->explorer());
    QCOMPARE(m_host->addins()->modules().size(), 1);
}

QTEST_MAIN(TestMailhost)
#include "test_mailhost.moc"
