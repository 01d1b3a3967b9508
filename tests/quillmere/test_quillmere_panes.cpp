// The status and result panes in mailhost's explorer window on the offscreen platform, with
// the real PHP runtime and a Maildir store: runs over selected mails, Cancel, Close, the
// result pane and the folders panes are shown for.
#include "RecordingPresenter.h"

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "PhpModule.h"
#include "PhpSettingsDialog.h"
#include "QuillmereModule.h"
#include "ResultPane.h"
#include "StatusPane.h"
#include "TreeEvent.h"
#include "ui/TaskDialog.h"

#include "registry/Registry.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace quillmere;

using namespace mailhost;

namespace {

QStringList rowTexts(QTreeWidget *tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

void doubleClickRow(QTreeWidget *tree, int row) {
    QTreeWidgetItem *item = tree->topLevelItem(row);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestQuillmerePanes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void itemsAndEmptyPane();
    void runFillsThePaneAndCloseRemovesIt();
    void cancelStopsTheBatch();
    void cancelEndsAScriptThatNeverEnds();
    void rowsArriveInStepsAndTheListFollowsTheNewest();
    void longLabelsAreShownWhole();
    void doubleClicks();
    void errorRowOfARemovedScriptOpensNothing();
    void resultHtml();
    void longResultsAreShownAsText();
    void panesFollowTheFolderRule();

private:
    outlook::MailItem *deliver(outlook::Folder *folder, const QString &subject);
    TadxOlForm2 *statusPane() const;
    // Queues one record per mail with `script` and runs them over selected mails.
    QList<TProcessItem *> run(const QList<outlook::MailItem *> &mails, const QByteArray &text);
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QTemporaryDir m_tmp;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    std::unique_ptr<TPaneClassRegistration> m_classes;
    TAddInModule *m_module = nullptr;
    outlook::Folder *m_inbox = nullptr;
    RecordingPresenter m_dialogs;
    QStringList m_errors;
    TTreeEvent m_script;
};

void TestQuillmerePanes::initTestCase() {
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    ui::setDialogPresenter(&m_dialogs);
    m_host = std::make_unique<HostApp>(m_tmp.filePath(QStringLiteral("store")));
    m_host->dialogs.error = [this](const QString &title, const QString &message) {
        m_errors << title + ": " + message;
    };
    m_host->dialogs.askSave = [](const QString &) { return 0; };
    m_window = m_host->start();
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    // The add-in's module in the host, its pane classes registered as its library does.
    m_classes = std::make_unique<TPaneClassRegistration>();
    m_module = new TAddInModule;
    m_module->fireCreate();
    m_module->connectHost(m_host->outlookApp(), m_host.get());
    m_module->fireStartupComplete();
    QVERIFY(m_module->PHPModule->PHPEngine1->IsActive());
    m_inbox = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderInbox);
    m_script.FileName = QStringLiteral("flag.php");
}

void TestQuillmerePanes::cleanupTestCase() {
    m_module->fireBeginShutdown();
    m_module->disconnectHost();
    m_host->quit();
    delete m_module;
    m_classes.reset();
    m_host.reset();
    ui::setDialogPresenter(nullptr);
}

void TestQuillmerePanes::init() {
    m_dialogs.clear();
    m_window->explorer()->setCurrentFolder(m_inbox);
}

outlook::MailItem *TestQuillmerePanes::deliver(outlook::Folder *folder, const QString &subject) {
    static int n = 0;
    const QString file = folder->dirPath() + QStringLiteral("/cur/p%1.host:2,").arg(++n);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write("From: Ada Fenwick <ada@example.org>\r\nTo: you@mailhost.invalid\r\nSubject: " +
            subject.toUtf8() + "\r\nDate: Sun, 27 Dec 2026 10:00:00 +0000\r\n\r\nBody\r\n");
    f.close();
    folder->items()->refresh();
    for (outlook::MailItem *m : folder->items()->list())
        if (m->filePath() == file)
            return m;
    return nullptr;
}

TadxOlForm2 *TestQuillmerePanes::statusPane() const {
    addin::FormsManagerItem *item = m_module->PaneManager->Items(0);
    return item->FormInstanceCount() ? qobject_cast<TadxOlForm2 *>(item->FormInstances(0)) : nullptr;
}

QList<TProcessItem *> TestQuillmerePanes::run(const QList<outlook::MailItem *> &mails,
                                              const QByteArray &text) {
    m_module->ProcessList.clear();
    for (outlook::MailItem *m : mails) {
        TProcessItem *r = m_module->NewProcessItem();
        r->MailItem = m;
        r->Script = &m_script;
        r->RunMode = rmSelectedMails;
        m_module->ProcessList.append(r);
    }
    m_module->ScriptText = text;
    m_module->guard([this] {
        m_module->ShowPaneForCurrentFolder(0);
        m_module->RunProcessList(rmSelectedMails);
    });
    return m_module->ProcessList;
}

void TestQuillmerePanes::itemsAndEmptyPane() {
    addin::FormsManager *fm = m_module->PaneManager;
    QCOMPARE(fm->Count(), 2);
    QCOMPARE(fm->Items(0)->FormClassName, QStringLiteral("TadxOlForm2"));
    QCOMPARE(fm->Items(0)->ExplorerLayoutKind, addin::elBottomSubpane);
    QVERIFY(fm->Items(0)->Enabled);
    QVERIFY(!fm->Items(0)->CloseButton);
    QCOMPARE(fm->Items(1)->FormClassName, QStringLiteral("TadxOlForm3"));
    QCOMPARE(fm->Items(1)->ExplorerLayoutKind, addin::elTopSubpane);
    QVERIFY(!fm->Items(1)->Enabled);
    QVERIFY(fm->Items(1)->CloseButton);

    m_module->Terminated = true;
    m_module->ShowPaneForCurrentFolder(0);
    TadxOlForm2 *pane = statusPane();
    QVERIFY(pane);
    QVERIFY(!m_module->Terminated); // a new pane clears it
    QVERIFY(m_window->bottomPanes()->isVisible());
    QVERIFY(m_window->bottomPanes()->isAncestorOf(pane));
    auto *caption = m_window->bottomPanes()->findChild<QLabel *>(QStringLiteral("SubpaneCaption"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("Quillmere - Processor"));
    QCOMPARE(pane->CancelCloseButton->text(), QStringLiteral("&Cancel"));
    QCOMPARE(pane->RzStatusPane1->text(), QStringLiteral("Success:: 0 of 0"));
    QCOMPARE(pane->RzStatusPane2->text(), QStringLiteral("Errors:: 0"));
    QCOMPARE(pane->ElTree1->headerItem()->text(4), QStringLiteral("Script"));
    QCOMPARE(pane->ElTree1->columnWidth(1), 291);
}

void TestQuillmerePanes::runFillsThePaneAndCloseRemovesIt() {
    const QList<outlook::MailItem *> mails{deliver(m_inbox, QStringLiteral("North")),
                                           deliver(m_inbox, QStringLiteral("South")),
                                           deliver(m_inbox, QStringLiteral("East"))};
    // Two errors of one mail are one row: the first reported error ends its script.
    const QList<TProcessItem *> records =
        run(mails, "<?php\necho \"<b>$ou_var_MailSubject</b>\";\nif ($ou_var_MailSubject == 'South') {\n"
                   "    trigger_error('South is closed', E_USER_WARNING);\n    trigger_error('again');\n}\n");
    QVERIFY2(m_dialogs.taskDialogs.isEmpty(), qPrintable(m_dialogs.taskDialogs.join('\n')));
    TadxOlForm2 *pane = statusPane();
    QVERIFY(pane);
    QCOMPARE(rowTexts(pane->ElTree1, 1), (QStringList{"North", "South", "East"}));
    QCOMPARE(rowTexts(pane->ElTree1, 3), (QStringList{"Success", "Error", "Success"}));
    QCOMPARE(rowTexts(pane->ElTree1, 4), (QStringList{"flag.php", "flag.php", "flag.php"}));
    QVERIFY(!pane->ElTree1->topLevelItem(1)->text(2).isEmpty());
    QCOMPARE(pane->ElTree1->topLevelItem(0)->icon(0).cacheKey(), pane->ImageList1[2].cacheKey());
    QCOMPARE(pane->ElTree1->topLevelItem(1)->icon(0).cacheKey(), pane->ImageList1[0].cacheKey());
    QCOMPARE(TadxOlForm2::RecordOf(pane->ElTree1->topLevelItem(1)), records[1]);
    QCOMPARE(pane->RzStatusPane1->text(), QStringLiteral("Success:: 2 of 3"));
    QCOMPARE(pane->RzStatusPane2->text(), QStringLiteral("Errors:: 1"));
    QCOMPARE(pane->ProcessingLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(pane->ProgressBar1->maximum(), 3);
    QCOMPARE(pane->ProgressBar1->value(), 3);
    QCOMPARE(pane->CancelCloseButton->text(), QStringLiteral("Close"));
    QVERIFY(pane->CancelCloseButton->isEnabled());

    // The next batch gets a fresh pane; Close removes it from the window.
    QPointer<TadxOlForm2> old = pane;
    m_module->ShowPaneForCurrentFolder(0);
    settle();
    QVERIFY(old.isNull());
    pane = statusPane();
    QVERIFY(pane);
    QCOMPARE(pane->ElTree1->topLevelItemCount(), 0);
    pane->ShowCloseButton();
    QPointer<TadxOlForm2> closing = pane;
    QTest::mouseClick(pane->CancelCloseButton, Qt::LeftButton);
    settle();
    QVERIFY(closing.isNull());
    QVERIFY(!statusPane());
    QVERIFY(!m_window->bottomPanes()->isVisible());
}

void TestQuillmerePanes::cancelStopsTheBatch() {
    QList<outlook::MailItem *> mails;
    for (const char *s : {"One", "Two", "Three", "Four"})
        mails << deliver(m_inbox, QString::fromLatin1(s));
    // The first mail's script shows a message; the user presses Cancel meanwhile.
    bool disabledAtOnce = false;
    m_dialogs.onMessage = [&] {
        TadxOlForm2 *pane = statusPane();
        QTest::mouseClick(pane->CancelCloseButton, Qt::LeftButton);
        disabledAtOnce = !pane->CancelCloseButton->isEnabled();
    };
    const QList<TProcessItem *> records =
        run(mails, "<?php if ($ou_var_MailSubject == 'One') ou_func_alert('working'); echo 'done';");
    QVERIFY(disabledAtOnce);
    TadxOlForm2 *pane = statusPane();
    QCOMPARE(m_dialogs.messages, QStringList{"working"});
    // The running mail finished; no other ran.
    QCOMPARE(rowTexts(pane->ElTree1, 1), QStringList{"One"});
    QCOMPARE(records[0]->Output, QByteArray("done"));
    QVERIFY(records[1]->Output.isEmpty());
    QCOMPARE(pane->ProcessingLabel->text(), QStringLiteral("Process Terminated by User"));
    QCOMPARE(pane->ProgressBar1->value(), 0);
    QCOMPARE(pane->CancelCloseButton->text(), QStringLiteral("Close"));
    QVERIFY(pane->CancelCloseButton->isEnabled());
}

void TestQuillmerePanes::cancelEndsAScriptThatNeverEnds() {
    const QList<outlook::MailItem *> mails{deliver(m_inbox, QStringLiteral("Endless 1")),
                                           deliver(m_inbox, QStringLiteral("Endless 2"))};
    QStringList refused;
    QString busy;
    bool pressed = false;
    // Once the first mail's script has run two seconds, the window answers: what would touch
    // the run or the engine is refused, and Cancel ends the script.
    std::function<void()> whileRunning = [&] {
        TadxOlForm2 *pane = statusPane();
        if (!pane || pane->ProcessingLabel->text() != QLatin1String("Processing 1 of 2")) {
            QTimer::singleShot(100, whileRunning);
            return;
        }
        try {
            m_module->RunComposeMail(mails[1]);
        } catch (const std::exception &e) {
            refused << QString::fromUtf8(e.what());
        }
        TServerProps props(nullptr);
        props.RestartServerButton->setEnabled(true);
        props.RestartServerButton->click();
        // The host then keeps its windows and does not quit (tested in mailhost's tests).
        busy = m_module->BusyReason();
        QTest::mouseClick(pane->CancelCloseButton, Qt::LeftButton);
        pressed = true;
    };
    QTimer::singleShot(3200, whileRunning);
    const QList<TProcessItem *> records =
        run(mails, "<?php register_shutdown_function(function () { while (true) {} }); while (true) {}");
    QVERIFY(pressed);
    QCOMPARE(refused, QStringList{"A script run is in progress; wait until it has finished"});
    QCOMPARE(
        m_dialogs.messages,
        QStringList{"A script run is in progress: the PHP server can be restarted once it has finished"});
    QVERIFY2(busy.startsWith(QStringLiteral("A PHP script is running. Press Cancel")), qPrintable(busy));
    QCOMPARE(m_module->BusyReason(), QString());

    TadxOlForm2 *pane = statusPane();
    QCOMPARE(rowTexts(pane->ElTree1, 3), QStringList{"Error"});
    QCOMPARE(records[0]->ErrorObject->ErrorMessage, QByteArray("Script stopped by user"));
    QVERIFY(records[1]->Output.isEmpty() && !records[1]->ErrorObject);
    QCOMPARE(pane->ProcessingLabel->text(), QStringLiteral("Process Terminated by User"));
    QCOMPARE(pane->CancelCloseButton->text(), QStringLiteral("Close"));
    QVERIFY(m_dialogs.taskDialogs.isEmpty());
    // The run over, the engine restarts.
    TServerProps props(nullptr);
    props.RestartServerButton->setEnabled(true);
    props.RestartServerButton->click();
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_module->PHPModule->PHPEngine1->IsActive());
}

void TestQuillmerePanes::rowsArriveInStepsAndTheListFollowsTheNewest() {
    m_module->ShowPaneForCurrentFolder(0);
    TadxOlForm2 *pane = statusPane();
    QVERIFY(pane);
    TProcessItem record;
    int added = 0;
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i)
            pane->AddRow(2, {QStringLiteral("Mail %1").arg(added++), {}, "Success", {}}, &record);
    };
    // The first write shows at once; what follows within the interval waits for it.
    add(1);
    pane->SetProcessingText(QStringLiteral("Processing 2 of 300"));
    add(199);
    QCOMPARE(pane->ElTree1->topLevelItemCount(), 1);
    QCOMPARE(pane->ProcessingLabel->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(pane->ElTree1->topLevelItemCount(), 200, 1000);
    QCOMPARE(pane->ProcessingLabel->text(), QStringLiteral("Processing 2 of 300"));
    QScrollBar *bar = pane->ElTree1->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled away by the user, the list stays where it is; Close shows everything.
    bar->setValue(0);
    add(100);
    pane->SetProcessingText(QStringLiteral("Completed"));
    pane->ShowCloseButton();
    QCOMPARE(pane->ElTree1->topLevelItemCount(), 300);
    QCOMPARE(pane->ProcessingLabel->text(), QStringLiteral("Completed"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(pane->ElTree1->topLevelItem(299)->text(1), QStringLiteral("Mail 299"));
    pane->Close();
    settle();
}

void TestQuillmerePanes::longLabelsAreShownWhole() {
    m_module->ShowPaneForCurrentFolder(0);
    TadxOlForm2 *pane = statusPane();
    QVERIFY(pane);
    const QString text = QStringLiteral("Process Failed :: PHP engine is not active: the PHP runtime did not "
                                        "start from the runtime folder setting \"PHP DLL Folder\" (/opt/php "
                                        "8.2/lib). Choose the folder that holds libphp8.2.so in Quillmere > "
                                        "PHP Server Properties.");
    const QSize size = m_window->size();
    for (int width : {900, 520}) {
        m_window->resize(width, size.height());
        pane->SetProcessingText(text);
        pane->ShowCloseButton();
        QTest::qWait(20); // the layouts follow the label
        QLabel *label = pane->ProcessingLabel;
        const QRect room = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft, text);
        QVERIFY2(needed.height() <= room.height() && needed.width() <= room.width(),
                 qPrintable(QStringLiteral("%1: %2x%3 in %4x%5")
                                .arg(width)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(pane->RzPanel1->rect().contains(label->geometry()));
        QVERIFY(!label->geometry().intersects(pane->ProgressBar1->geometry()));
        QVERIFY(!label->geometry().intersects(pane->Image2->geometry()));
    }
    m_window->resize(size);
    pane->Close();
    settle();
}

void TestQuillmerePanes::doubleClicks() {
    const QList<outlook::MailItem *> mails{deliver(m_inbox, QStringLiteral("Good")),
                                           deliver(m_inbox, QStringLiteral("Bad"))};
    run(mails, "<?php\necho \"<h1>Report for $ou_var_MailSubject</h1>\";\n"
               "if ($ou_var_MailSubject == 'Bad')\n    trigger_error('Bad mail', E_USER_NOTICE);\n");
    TadxOlForm2 *pane = statusPane();
    QCOMPARE(pane->ElTree1->topLevelItemCount(), 2);

    // An empty area: nothing, whatever row is selected.
    pane->ElTree1->setCurrentItem(pane->ElTree1->topLevelItem(0));
    QTest::mouseDClick(pane->ElTree1->viewport(), Qt::LeftButton, {},
                       QPoint(10, pane->ElTree1->viewport()->height() - 3));
    QVERIFY(!m_module->ResultBrowser);
    QVERIFY(!m_window->topPanes()->isVisible());

    // A success row: its output in the result pane above the list, with a close button.
    doubleClickRow(pane->ElTree1, 0);
    auto *result = qobject_cast<TadxOlForm3 *>(m_module->ResultBrowser.data());
    QVERIFY(result);
    QVERIFY(m_window->topPanes()->isVisible());
    QVERIFY(m_window->topPanes()->isAncestorOf(result));
    QCOMPARE(result->windowTitle(), QStringLiteral("Quillmere - Result Browser"));
    QCOMPARE(result->EmbeddedWB1->toPlainText().trimmed(), QStringLiteral("Report for Good"));
    QVERIFY(m_window->topPanes()->findChild<QToolButton *>(QStringLiteral("SubpaneClose")));

    // An error row: the script manager comes forward with the script's node current, and its
    // open page shows the error.
    QWidget manager;
    auto *tree = new QTreeWidget(&manager);
    tree->setObjectName(QStringLiteral("ElTree1"));
    auto *header = new QTreeWidgetItem(tree, {QStringLiteral("Custom")});
    auto *node = new QTreeWidgetItem(header, {QStringLiteral("flag.php")});
    QWidget page;
    auto *errorPanel = new QWidget(&page);
    errorPanel->setObjectName(QStringLiteral("ErrorPanel"));
    auto *splitter = new QWidget(&page);
    splitter->setObjectName(QStringLiteral("ErrorSplitter"));
    auto *list = new QListWidget(&page);
    list->setObjectName(QStringLiteral("ErrorList"));
    errorPanel->hide();
    splitter->hide();
    m_module->ScriptEngine = &manager;
    m_script.ELTreeItem = node;
    m_script.Script = &page;
    QList<std::pair<int, QString>> marks;
    m_module->MarkErrorLine = [&](QObject *p, int line, const QString &hint) {
        QCOMPARE(p, &page);
        marks.push_back({line, hint});
    };
    doubleClickRow(pane->ElTree1, 1);
    TProcessItem *bad = TadxOlForm2::RecordOf(pane->ElTree1->topLevelItem(1));
    QVERIFY(manager.isVisible());
    QCOMPARE(tree->currentItem(), node);
    QVERIFY(header->isExpanded());
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].first, 3); // line 4, from 0
    QVERIFY(marks[0].second.contains(QStringLiteral("Bad mail")));
    QVERIFY(!errorPanel->isHidden());
    QVERIFY(!splitter->isHidden());
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString::fromUtf8(bad->ErrorObject->ErrorTime) + " [LineNo] 4 [ERROR] " +
                                        QString::fromUtf8(bad->ErrorObject->ErrorMessage));
    QCOMPARE(list->item(0)->data(Qt::UserRole).value<void *>(), static_cast<void *>(bad->ErrorObject));
    // The result pane still shows the last success.
    QCOMPARE(result->EmbeddedWB1->toPlainText().trimmed(), QStringLiteral("Report for Good"));

    // Without an editor page the manager only comes forward.
    m_script.Script = nullptr;
    manager.hide();
    doubleClickRow(pane->ElTree1, 1);
    QVERIFY(manager.isVisible());
    QCOMPARE(list->count(), 1);
    m_module->ScriptEngine = nullptr;
    m_module->MarkErrorLine = nullptr;
    m_script.ELTreeItem = nullptr;

    // The result pane's close button removes it; the module forgets it.
    QTest::mouseClick(m_window->topPanes()->findChild<QToolButton *>(QStringLiteral("SubpaneClose")),
                      Qt::LeftButton);
    settle();
    QVERIFY(!m_module->ResultBrowser);
}

void TestQuillmerePanes::errorRowOfARemovedScriptOpensNothing() {
    run({deliver(m_inbox, QStringLiteral("Failing"))}, "<?php trigger_error('no', E_USER_NOTICE);");
    TadxOlForm2 *pane = statusPane();
    QCOMPARE(rowTexts(pane->ElTree1, 3), QStringList{"Error"});
    // The manager's tree holds another script, selected; the run's script has left it.
    QWidget manager;
    auto *tree = new QTreeWidget(&manager);
    tree->setObjectName(QStringLiteral("ElTree1"));
    auto *other = new QTreeWidgetItem(tree, {QStringLiteral("other.php")});
    tree->setCurrentItem(other);
    QWidget otherPage;
    auto *list = new QListWidget(&otherPage);
    list->setObjectName(QStringLiteral("ErrorList"));
    int opened = 0;
    m_module->ScriptEngine = &manager;
    m_module->MarkErrorLine = [&](QObject *, int, const QString &) { ++opened; };
    m_script.ELTreeItem = nullptr; // what removing the script leaves
    m_script.Script = &otherPage;
    m_dialogs.clear();
    doubleClickRow(pane->ElTree1, 0);
    QVERIFY(manager.isVisible());
    QCOMPARE(tree->currentItem(), other);
    QCOMPARE(opened, 0);
    QCOMPARE(list->count(), 0);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY2(m_dialogs.messages[0].contains(QStringLiteral("flag.php has been removed")),
             qPrintable(m_dialogs.messages[0]));
    m_module->ScriptEngine = nullptr;
    m_module->MarkErrorLine = nullptr;
    m_script.Script = nullptr;
}

void TestQuillmerePanes::resultHtml() {
    TResBrowser browser;
    // The runtime's information page links its logos by two fixed ids.
    const QByteArray page = "<p>before</p><img SRC=\"?=PHPE9568F34-D428-11d2-A769-00AA001ACF42\" alt=\"PHP\">"
                            "<img src=\"?=phpe9568f35-d428-11d2-a769-00aa001acf42\" alt=\"Zend\">"
                            "<img src=\"?=PHPE9568F36-D428-11d2-A769-00AA001ACF42\">";
    TAddInModule::LoadResultHtml(page, &browser);
    const QString html = browser.toHtml();
    const QString exe = QCoreApplication::applicationFilePath();
    QVERIFY2(html.contains("src=\"res://" + exe + "/php\""), qPrintable(html));
    QVERIFY2(html.contains("src=\"res://" + exe + "/zend2\""), qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("?=PHPE9568F36"))); // others stay
    QCOMPARE(ResLink(QStringLiteral("php")), "res://" + exe + "/php");
    // The links load pictures of the host program; other files and names load nothing.
    const QImage php =
        browser.loadResource(QTextDocument::ImageResource, QUrl(ResLink("php"))).value<QImage>();
    QVERIFY(!php.isNull());
    QVERIFY(
        !browser.loadResource(QTextDocument::ImageResource, QUrl(ResLink("zend2"))).value<QImage>().isNull());
    QVERIFY(browser.loadResource(QTextDocument::ImageResource, QUrl(ResLink("other"))).isNull());
    QVERIFY(browser.loadResource(QTextDocument::ImageResource, QUrl("res:///bin/sh/php")).isNull());

    // Empty output leaves the page.
    TAddInModule::LoadResultHtml({}, &browser);
    QVERIFY(browser.toPlainText().startsWith(QStringLiteral("before")));

    // A script's page shows the res: pictures, never a local file.
    QTemporaryDir dir;
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray file = dir.filePath(QStringLiteral("local.png")).toUtf8();
    QVERIFY(red.save(QString::fromUtf8(file)));
    TAddInModule::LoadResultHtml("<img src=\"file://" + file + "\"><img src=\"" + file + "\">" +
                                     "<img src=\"" + ResLink(QStringLiteral("php")).toUtf8() + "\">",
                                 &browser);
    QImage shot(400, 100, QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    browser.document()->setTextWidth(shot.width());
    browser.document()->drawContents(&painter);
    painter.end();
    int local = 0, logo = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            local += shot.pixel(x, y) == red.pixel(0, 0);
            logo += shot.pixel(x, y) != qRgb(255, 255, 255);
        }
    QCOMPARE(local, 0);
    QVERIFY(logo > 0);
}

void TestQuillmerePanes::longResultsAreShownAsText() {
    TResBrowser browser;
    // Up to the limit the output is HTML; above it, its text as it is.
    const QByteArray line = "<b>bold</b> &amp; <i>more</i>\n";
    QByteArray html;
    while (html.size() + line.size() <= TAddInModule::PlainResultAbove)
        html += line;
    TAddInModule::LoadResultHtml(html, &browser);
    QVERIFY(browser.toPlainText().startsWith(QStringLiteral("bold & more")));
    QCOMPARE(browser.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    html += line;
    TAddInModule::LoadResultHtml(html, &browser);
    QCOMPARE(browser.toPlainText(), QString::fromUtf8(html));
    // Laid out in time proportional to its length, also as one long word.
    QCOMPARE(browser.wordWrapMode(), QTextOption::WrapAnywhere);
    const QByteArray word(1 << 20, 'x');
    TAddInModule::LoadResultHtml(word, &browser);
    browser.show();
    browser.viewport()->repaint();
    QCOMPARE(browser.toPlainText().size(), word.size());
}

void TestQuillmerePanes::panesFollowTheFolderRule() {
    // A folder directly below the Inbox has panes.
    auto *projects = m_inbox->folders()->add(QStringLiteral("Projects"));
    QVERIFY(projects);
    m_window->explorer()->setCurrentFolder(projects);
    run({deliver(projects, QStringLiteral("Plan"))}, "<?php echo 'ok';");
    QVERIFY2(m_dialogs.taskDialogs.isEmpty(), qPrintable(m_dialogs.taskDialogs.join('\n')));
    QCOMPARE(m_module->PaneManager->Items(0)->FolderName,
             QStringLiteral("Personal folders\\Inbox\\Projects"));
    QVERIFY(statusPane());
    QCOMPARE(rowTexts(statusPane()->ElTree1, 3), QStringList{"Success"});

    // Any other folder has none: the batch does not start and the error dialog says why.
    outlook::Folder *sent = m_host->outlookApp()->session()->defaultFolder(outlook::olFolderSentMail);
    m_window->explorer()->setCurrentFolder(sent);
    const QList<TProcessItem *> records = run({deliver(sent, QStringLiteral("Sent"))}, "<?php echo 'ran';");
    settle();
    QVERIFY(!statusPane());
    QVERIFY(records[0]->Output.isEmpty());
    QCOMPARE(m_dialogs.taskDialogs.size(), 1);
    QVERIFY2(m_dialogs.taskDialogs[0].contains(QStringLiteral("status pane")),
             qPrintable(m_dialogs.taskDialogs[0]));
    QVERIFY(m_errors.isEmpty());
}

QTEST_MAIN(TestQuillmerePanes)
#include "test_quillmere_panes.moc"
