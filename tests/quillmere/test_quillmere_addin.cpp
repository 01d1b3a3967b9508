// The Quillmere add-in library loaded into mailhost on the offscreen platform, with the real
// PHP runtime: its controls, their states, its compose runs and its error dialog.
#include "QuillmereHost.h"

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "TreeEvent.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace quillmere;

using namespace mailhost;

namespace {

// Separators are left out and the order is kept, so a comparison covers captions and their
// sequence alone; where the groups begin has to be checked on the actions themselves.
QStringList texts(const QList<QAction *> &actions) {
    QStringList out;
    for (QAction *a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Stands in for the browser: setUrlHandler calls the slot by its name, "open", so it must stay a
// slot of a Q_OBJECT class under exactly that name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and they share one running host,
// one explorer window and one dialog recorder. A test therefore inherits the selection,
// environment variables and recorded dialogs its predecessor left, and has to restore or clear
// what the next one relies on.
class TestQuillmereAddin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadsWithItsControls();
    void paneClassesAreRegisteredByTheLibrary();
    void selectionEnablesTheScriptsPopup();
    void contextMenuFollowsTheFirstSelectedItem();
    void scriptButtonsFollowFileFound();
    void newPHPMailRunsThroughTheEngine();
    void phpModeToggleAndInspectorCloseResetTheRibbon();
    void composeRunOfAFailingScriptKeepsTheBody();
    void composeRunThatNeverEndsIsStoppedFromItsPrompt();
    void phpIniAndHelpOpenOutside();
    void openersSayWhatFailedAndWhatToSet();
    void handlerErrorsShowTheErrorDialog();

private:
    // value(0) yields null instead of asserting when no add-in was loaded. The helpers and tests
    // dereference the result at once, so they depend on the library having been registered and
    // loaded in initTestCase.
    addin::AddinModule *module() const { return m_host->addins()->modules().value(0); }
    template <class T> T *component(const char *name) const {
        return module()->findChild<T *>(QString::fromLatin1(name));
    }
    // Looks the action up afresh on each call, by caption, and gives null both when the bar is
    // absent and when no action has that text.
    QAction *toolbarAction(const QString &caption) const {
        auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
        return bar ? findAction(bar->actions(), caption) : nullptr;
    }
    void select(const QList<int> &rows);
    InspectorWindow *newPHPMail();

    QTemporaryDir m_tmp;
    std::unique_ptr<HostApp> m_host;
    ExplorerWindow *m_window = nullptr;
    // The host's error callback keeps a pointer to this list. Members are destroyed in reverse
    // order, so this list would go before m_host; cleanupTestCase resets the host first for that
    // reason.
    QStringList m_errors;
    // Installed by address as the process-wide presenter, so it has to be uninstalled before this
    // object is destroyed.
    RecordingPresenter m_dialogs;
};

// The order matters: registerQuillmere wipes the store and the settings and writes the new value
// before the host starts and the module reads it, and the presenter is installed before the start
// so that a dialog shown while loading is recorded instead of waiting for a person.
void TestQuillmereAddin::initTestCase() {
    QVERIFY(m_tmp.isValid());
    // A fresh machine: no UserDLLFolder, so the runtime comes through the loader's search
    // path; a php.ini of the user's.
    QFile ini(m_tmp.filePath(QStringLiteral("php.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("; the user's php.ini\n");
    // Closing flushes the text and releases the file before its path is handed on as the user's
    // setting.
    ini.close();
    QVERIFY(registerQuillmere({{QStringLiteral("UserPHPini"), ini.fileName()}}));

    ui::setDialogPresenter(&m_dialogs);
    m_window = startQuillmereHost(m_host, &m_errors);
    QVERIFY(m_window);
}

// The presenter is taken away last, so a dialog raised while the host shuts down still reaches the
// recorder.
void TestQuillmereAddin::cleanupTestCase() {
    m_host->quit();
    m_host.reset();
    ui::setDialogPresenter(nullptr);
}

// Replaces the selection with the given rows, added one by one in the order given; an empty list
// just clears it. Rows count in the sorted view, as on screen, not in the underlying model.
void TestQuillmereAddin::select(const QList<int> &rows) {
    QItemSelectionModel *sel = m_window->itemList()->selectionModel();
    sel->clearSelection();
    for (int row : rows)
        sel->select(m_window->sortModel()->index(row, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The toolbar action returns no window, so the new inspector is found by comparing the host's list
// before and after the trigger. This works because the window is opened during trigger(); null
// means none appeared.
InspectorWindow *TestQuillmereAddin::newPHPMail() {
    const auto before = m_host->inspectors();
    toolbarAction(QStringLiteral("New PHP Mail"))->trigger();
    for (InspectorWindow *w : m_host->inspectors())
        if (!before.contains(w))
            return w;
    return nullptr;
}

void TestQuillmereAddin::loadsWithItsControls() {
    // Checked first, with the collected messages as the failure text: if loading failed, the
    // reason is printed before a later check trips over the missing module.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QCOMPARE(m_host->addins()->modules().size(), 1);
    QCOMPARE(module()->AddInName(), QStringLiteral("ClassQuillmere"));
    QObject *engine = module()->findChild<QObject *>(QStringLiteral("PHPEngine1"));
    QVERIFY(engine);
    QCOMPARE(engine->property("DLLFolder").toString(), QString());
    QCOMPARE(engine->property("IniPath").toString(), m_tmp.filePath(QStringLiteral("php.ini")));

    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
    QVERIFY(bar);
    QCOMPARE(texts(bar->actions()), (QStringList{"PHP Designer", "MY PHP Scripts", "Custom Variables",
                                                 "New PHP Mail", "PHP INI", "Help"}));
    // The popup starts hidden and disabled, unlike the five buttons below, which need no
    // selection.
    QVERIFY(!toolbarAction("MY PHP Scripts")->isVisible());
    QVERIFY(!toolbarAction("MY PHP Scripts")->isEnabled());
    for (const char *caption : {"PHP Designer", "Custom Variables", "New PHP Mail", "PHP INI", "Help"}) {
        QVERIFY2(toolbarAction(caption)->isEnabled(), caption);
        QVERIFY2(!toolbarAction(caption)->icon().isNull(), caption);
    }
    // Groups begin before "MY PHP Scripts", "New PHP Mail" and "Help".
    QStringList withSeparators;
    // Separators are written as "|" here because texts() drops them and would not notice a group
    // that begins in the wrong place.
    for (QAction *a : bar->actions())
        withSeparators << (a->isSeparator() ? QStringLiteral("|") : a->text());
    QCOMPARE(withSeparators.join(','),
             QStringLiteral("PHP Designer,|,MY PHP Scripts,Custom Variables,|,New PHP Mail,PHP INI,|,Help"));

    const QStringList top = texts(m_window->menuBar()->actions());
    QCOMPARE(top.last(), QStringLiteral("Quillmere"));
    QCOMPARE(top.count(QStringLiteral("&Tools")), 1); // the built-in menus are named, not added
    QCOMPARE(texts(m_window->menuBar()->actions().last()->menu()->actions()),
             QStringList{"PHP Server Properties"});
}

void TestQuillmereAddin::paneClassesAreRegisteredByTheLibrary() {
    const std::pair<const char *, const char *> panes[] = {{"TadxOlForm2", "Quillmere - Processor"},
                                                           {"TadxOlForm3", "Quillmere - Result Browser"}};
    // Found by object name among the module's children.
    auto *forms = component<addin::FormsManager>("adxOlFormsManager1");
    QVERIFY(forms);
    QCOMPARE(forms->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(forms->Items(i)->FormClassName, QLatin1String(panes[i].first));
        // The name is resolved through the class registry, which shows that loading the library
        // put the pane classes there. The caller owns the form it gets, hence the unique_ptr.
        std::unique_ptr<addin::OlForm> form(addin::CreateFormByClassName(QLatin1String(panes[i].first)));
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QLatin1String(panes[i].second));
    }
    // No pane is shown before a run.
    QVERIFY(!m_window->bottomPanes()->isVisible());
    QVERIFY(!m_window->topPanes()->isVisible());
}

void TestQuillmereAddin::selectionEnablesTheScriptsPopup() {
    // Controls are counted from 0 and separators do not count, so Item(1) is "MY PHP Scripts", the
    // one after "PHP Designer".
    auto *popup =
        module()->findChild<addin::ExplorerCommandBar *>("adxOlExplorerCommandbar1")->Controls()->Item(1);
    select({0, 2});
    QVERIFY(popup->Enabled());
    // Selecting mails changes the enabled state alone; the popup stays hidden as it was after
    // loading.
    QVERIFY(!popup->Visible());
    select({});
    QVERIFY(!popup->Enabled());
    select({1});
    QVERIFY(popup->Enabled());
}

void TestQuillmereAddin::contextMenuFollowsTheFirstSelectedItem() {
    // Builds a new menu for each question, so the answer reflects the selection at that moment. A
    // popup that is missing or has no submenu counts as not enabled, which lets the negative
    // checks pass in that case too.
    auto executesEnabled = [this] {
        std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
        QAction *popup = findAction(menu->actions(), QStringLiteral("Quillmere Executes"));
        return popup && popup->menu() && popup->isEnabled();
    };
    select({0});
    QVERIFY(executesEnabled());
    select({});
    QVERIFY(!executesEnabled());

    // A meeting request first in the selection: disabled, though mails follow it.
    select({4, 0, 1});
    QObject *firstItem = m_window->explorer()->selection()->at(1);
    auto *meeting = outlook::asMailItem(firstItem);
    QVERIFY(meeting);
    // The item belongs to the store shared with the later tests, so its class is kept here and put
    // back below.
    const QString oldClass = meeting->messageClass();
    meeting->setMessageClass(QStringLiteral("IPM.Schedule.Meeting.Request"));
    QVERIFY(!executesEnabled());
    meeting->setMessageClass(oldClass);
    // With the same three items selected and just the class restored, the popup is enabled again,
    // so the class of the first item decided the outcome.
    QVERIFY(executesEnabled());
}

void TestQuillmereAddin::scriptButtonsFollowFileFound() {
    auto *context = module()->findChild<addin::ContextMenu *>("adxContextMenu1");
    // The cast is unchecked: it holds as long as the first control of the context menu is the
    // "Quillmere Executes" popup.
    auto *popup = static_cast<addin::CommandBarPopup *>(context->Controls()->Item(0));
    // Run buttons as the script manager adds them: the script's record in the tag.
    TTreeEvent found, missing;
    found.FileName = QStringLiteral("found.php");
    found.FileFound = true;
    missing.FileName = QStringLiteral("missing.php");
    addin::CommandBarButton *a = popup->Controls()->AddButton(found.FileName);
    // The tag holds the bare address of a local record, so both buttons must be removed before
    // this function returns.
    a->setTagPointer(&found);
    addin::CommandBarButton *b = popup->Controls()->AddButton(missing.FileName);
    b->setTagPointer(&missing);
    // A mail has to be selected, or the parent popup would be disabled whatever the scripts'
    // records say.
    select({0});
    std::unique_ptr<QMenu> menu(m_window->createItemContextMenu());
    QMenu *sub = findAction(menu->actions(), QStringLiteral("Quillmere Executes"))->menu();
    QVERIFY(findAction(sub->actions(), "found.php")->isEnabled());
    QVERIFY(!findAction(sub->actions(), "missing.php")->isEnabled());
    // The menu built from the controls is destroyed before the buttons are removed, so none of its
    // actions outlives the control behind it.
    menu.reset();
    popup->Controls()->Remove(a);
    popup->Controls()->Remove(b);
}

void TestQuillmereAddin::newPHPMailRunsThroughTheEngine() {
    InspectorWindow *w = newPHPMail();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    outlook::MailItem *mail = w->inspector()->currentItem();
    // Five line breaks between the tags, which leaves four blank lines to type in.
    QCOMPARE(mail->body(), QStringLiteral("<?php\r\n\r\n\r\n\r\n\r\n?>"));
    QCOMPARE(mail->bodyFormat(), int(outlook::olFormatPlain));
    QVERIFY(ribbonButton(w, "Enable PHP Mode")->isChecked());
    QVERIFY(ribbonButton(w, "Process PHP Mail")->isEnabled());
    QVERIFY(ribbonButton(w, "Send PHP Mail")->isEnabled());
    QVERIFY(ribbonButton(w, "Custom Variables")->isEnabled());

    // The body is the script; the output replaces it. The mail's own subject is a variable.
    QTest::keyClicks(w->subjectField(), QStringLiteral("Weekly figures"));
    // No PHP tags here: the body runs as code without them. The first echo gives "Subject: Weekly
    // figures, " and 6 * 7 = 42, the second " unread=False"; the newline between the statements
    // belongs to the script and is not printed.
    w->bodyField()->setPlainText(QStringLiteral("echo \"Subject: $ou_var_MailSubject, \" . (6 * 7);\n"
                                                "echo \" unread=$ou_var_UnRead\";"));
    ribbonButton(w, "Process PHP Mail")->click();
    // Checked before the body, so that a failed run prints the fields of its error dialog and not
    // merely a body that differs.
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
    QCOMPARE(mail->body().trimmed(), QStringLiteral("Subject: Weekly figures, 42 unread=False"));
    QCOMPARE(w->bodyField()->toPlainText().trimmed(), mail->body().trimmed());

    // The engine's built-in dialogs are the add-in's.
    w->bodyField()->setPlainText(QStringLiteral(
        "kestrel_show_message('Hello from PHP'); echo kestrel_input_box('Ask', 'olleh', 'x');"));
    // The recorder answers an input box with its prompt reversed, so "olleh" comes back as "hello"
    // and the default 'x' is dropped. This proves that the call went through the presenter and its
    // answer returned to the script.
    ribbonButton(w, "Process PHP Mail")->click();
    QCOMPARE(mail->body().trimmed(), QStringLiteral("hello"));
    QCOMPARE(m_dialogs.messages, QStringList{"Hello from PHP"});

    // Send PHP Mail runs the body and sends the output.
    w->bodyField()->setPlainText(QStringLiteral("<?php echo 'Sent by PHP'; ?>"));
    QTest::keyClicks(w->toField(), QStringLiteral("ada@example.org"));
    // Watches the window without owning it, and turns null when the window is deleted.
    QPointer<InspectorWindow> alive = w;
    ribbonButton(w, "Send PHP Mail")->click();
    QVERIFY(mail->sent());
    QCOMPARE(mail->body().trimmed(), QStringLiteral("Sent by PHP"));
    // A deleteLater is carried out by the event loop, which has not run since the click; sending
    // the deferred deletions by hand makes the window go now. After this, w must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alive.isNull());
}

void TestQuillmereAddin::phpModeToggleAndInspectorCloseResetTheRibbon() {
    InspectorWindow *w = newPHPMail();
    QVERIFY(w);
    outlook::MailItem *mail = w->inspector()->currentItem();
    // The pointer stays valid through the test because the window w remains open until the last
    // line.
    QToolButton *mode = ribbonButton(w, "Enable PHP Mode");
    mode->click(); // released: rich text, both run buttons off
    QVERIFY(!mode->isChecked());
    QCOMPARE(mail->bodyFormat(), int(outlook::olFormatRichText));
    QVERIFY(!ribbonButton(w, "Process PHP Mail")->isEnabled());
    QVERIFY(!ribbonButton(w, "Send PHP Mail")->isEnabled());
    mode->click(); // pressed: plain text, both on
    QCOMPARE(mail->bodyFormat(), int(outlook::olFormatPlain));
    QVERIFY(ribbonButton(w, "Process PHP Mail")->isEnabled());

    // Closing any inspector, here another one, resets the one ribbon state.
    InspectorWindow *other = m_host->newMail();
    QVERIFY(other);
    QVERIFY(other->close());
    QVERIFY(!mode->isChecked());
    QVERIFY(!ribbonButton(w, "Process PHP Mail")->isEnabled());
    QVERIFY(!ribbonButton(w, "Send PHP Mail")->isEnabled());
    // The ribbon and the mail now disagree: PHP mode is off, yet the mail is still plain text from
    // the second click.
    QCOMPARE(mail->bodyFormat(), int(outlook::olFormatPlain)); // formats are not touched
    QVERIFY(w->close());
}

void TestQuillmereAddin::composeRunOfAFailingScriptKeepsTheBody() {
    InspectorWindow *w = newPHPMail();
    QVERIFY(w);
    outlook::MailItem *mail = w->inspector()->currentItem();
    // A reported warning ends the script: the body stays the script, the error is shown.
    const QString script = QStringLiteral(
        "<?php\necho 'before';\ntrigger_error('stop here', E_USER_WARNING);\necho 'after';\n?>");
    w->bodyField()->setPlainText(script);
    // Dialogs recorded earlier would spoil the count of exactly one below.
    m_dialogs.taskDialogFields.clear();
    // Both buttons share the failure path. takeFirst empties the list again, so the second round
    // also expects one dialog, and the unchanged body serves as its script.
    for (const char *button : {"Process PHP Mail", "Send PHP Mail"}) {
        ribbonButton(w, button)->click();
        QCOMPARE(m_dialogs.taskDialogFields.size(), 1);
        const QStringList d = m_dialogs.taskDialogFields.takeFirst();
        QCOMPARE(d[0], QStringLiteral("Quillmere Error"));
        // The line counts from the opening tag: "<?php" is 1, echo 'before' is 2 and trigger_error
        // is 3. The text 'before' was already printed by then, but must not reach the body.
        QCOMPARE(d[3], QStringLiteral("The script reported an error on line 3: stop here"));
        // The mail body may carry CR LF breaks while the script has bare LF, so the CRs are
        // removed before comparing.
        QCOMPARE(mail->body().trimmed().remove(QLatin1Char('\r')), script);
        QVERIFY(w->isVisible()); // not sent
    }
    // A script that prints nothing leaves an empty body.
    w->bodyField()->setPlainText(QStringLiteral("<?php $x = 1; ?>"));
    ribbonButton(w, "Process PHP Mail")->click();
    QCOMPARE(mail->body(), QString());
    QVERIFY(m_dialogs.taskDialogFields.isEmpty());
    // A NUL, like a byte that is no UTF-8, becomes U+FFFD; what follows it stays.
    w->bodyField()->setPlainText(QStringLiteral("<?php echo \"a\\0b\\xff\\xfe c\\0\";"));
    ribbonButton(w, "Process PHP Mail")->click();
    QVERIFY(m_dialogs.taskDialogFields.isEmpty());
    // Each bad byte gets its own replacement: the NUL after "a" one, 0xFF and 0xFE one each after
    // "b", and the NUL at the very end one more, so nothing is cut off at the first NUL.
    QCOMPARE(mail->body(), QStringLiteral("a\uFFFDb\uFFFD\uFFFD c\uFFFD"));
    QCOMPARE(w->bodyField()->toPlainText(), mail->body());
    // A megabyte of output as one word is laid out in time proportional to its length.
    w->bodyField()->setPlainText(QStringLiteral("<?php echo str_repeat('x', 1 << 20);"));
    ribbonButton(w, "Process PHP Mail")->click();
    // Forces layout and painting at this point; without it the cost of the long word would fall
    // outside the test.
    w->bodyField()->viewport()->repaint();
    QVERIFY(m_dialogs.taskDialogFields.isEmpty());
    // 1 << 20 is 1,048,576 characters, and not one may be lost.
    QCOMPARE(w->bodyField()->toPlainText().size(), 1 << 20);
    QCOMPARE(w->bodyField()->wordWrapMode(), QTextOption::WrapAnywhere);
    QVERIFY(w->close());
}

void TestQuillmereAddin::composeRunThatNeverEndsIsStoppedFromItsPrompt() {
    InspectorWindow *w = newPHPMail();
    QVERIFY(w);
    outlook::MailItem *mail = w->inspector()->currentItem();
    // The shutdown function loops as well, so ending the main loop is not enough: the stop has to
    // hold while PHP winds the script down.
    const QString script =
        QStringLiteral("<?php register_shutdown_function(function () { while (true) {} });\n"
                       "echo 'never shown'; while (true) {}");
    w->bodyField()->setPlainText(script);
    m_dialogs.taskDialogFields.clear();
    QElapsedTimer clock;
    clock.start();
    // Stays -1 if the prompt never shows, which fails the lower bound further down.
    qint64 promptAt = -1;
    // The prompt comes once the script has run for two seconds; the user presses Stop.
    std::function<void()> pressStop = [&] {
        QWidget *prompt = QApplication::activeModalWidget();
        if (!prompt || prompt->objectName() != QLatin1String("StopScriptPrompt")) {
            // Not there yet: look again in 50 ms. The function reschedules itself by reference, so
            // it must stay in scope until the prompt has been answered.
            QTimer::singleShot(50, pressStop);
            return;
        }
        promptAt = clock.elapsed();
        QVERIFY(prompt->isVisible());
        auto *stop = prompt->findChild<QPushButton *>(QStringLiteral("StopButton"));
        QVERIFY(stop);
        QCOMPARE(stop->text(), QStringLiteral("&Stop"));
        QTest::mouseClick(stop, Qt::LeftButton);
    };
    // Armed before the click, because click() does not return until the run is over; the timer
    // fires in the event loop that runs meanwhile.
    QTimer::singleShot(50, pressStop);
    ribbonButton(w, "Process PHP Mail")->click();
    QVERIFY(promptAt >= 2000 - 50); // the runner's two seconds
    // Ten seconds bound the whole run, prompt and shutdown function included.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QApplication::activeModalWidget());
    // The body stays the script; a stop the user asked for shows no error.
    QVERIFY2(m_dialogs.taskDialogFields.isEmpty(), qPrintable(m_dialogs.taskDialogFields.value(0).join('|')));
    QCOMPARE(mail->body().trimmed().remove(QLatin1Char('\r')), script);
    // The engine runs the next body as usual.
    w->bodyField()->setPlainText(QStringLiteral("<?php echo 'after';"));
    ribbonButton(w, "Process PHP Mail")->click();
    QCOMPARE(mail->body().trimmed(), QStringLiteral("after"));
    QVERIFY(w->close());
}

void TestQuillmereAddin::phpIniAndHelpOpenOutside() {
    const QString seen = m_tmp.filePath(QStringLiteral("editor-args"));
    // An editor that writes down what it was asked to open.
    const QString editor = m_tmp.filePath(QStringLiteral("editor.sh"));
    QFile script(editor);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The argument goes to a ".part" file that is then renamed, so the awaited file appears with
    // its content complete. printf adds no newline, which lets the path be compared exactly.
    script.write(
        QStringLiteral("#!/bin/sh\nprintf %s \"$1\" > %1.part && mv %1.part %1\n").arg(seen).toUtf8());
    script.close();
    // Without the execute permission the script could not be started as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VISUAL", editor.toUtf8());
    toolbarAction("PHP INI")->trigger();
    // The editor is a separate process, so its output is waited for, up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 10000);
    QFile f(seen);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), m_tmp.filePath(QStringLiteral("php.ini")));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    toolbarAction("Help")->trigger();
    // Removed at once: the catcher is a local object, and the next test needs Help to go looking
    // for a desktop opener again.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].path(), QStringLiteral("/Help/Frames.html"));
    QVERIFY(m_dialogs.taskDialogFields.isEmpty());
}

void TestQuillmereAddin::openersSayWhatFailedAndWhatToSet() {
    // Both variables are cleared, since the previous test left VISUAL pointing at its editor
    // script and either one would supply an editor.
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    // No desktop opener on the search path.
    const QByteArray searchPath = qgetenv("PATH");
    // A directory that does not exist, so a search by program name finds nothing.
    qputenv("PATH", m_tmp.filePath(QStringLiteral("no-programs")).toUtf8());
    m_dialogs.taskDialogFields.clear();
    toolbarAction("PHP INI")->trigger();
    toolbarAction("Help")->trigger();
    QObject *engine = module()->findChild<QObject *>(QStringLiteral("PHPEngine1"));
    QVERIFY(engine);
    const QString ini = engine->property("IniPath").toString();
    // With no path set, the same button reports the missing choice instead of the missing program,
    // which gives the third message.
    engine->setProperty("IniPath", QString());
    toolbarAction("PHP INI")->trigger();
    engine->setProperty("IniPath", ini);
    // The path and the engine's setting are restored before any comparison, because a failing
    // QCOMPARE leaves the function at once and later tests would inherit the broken state.
    qputenv("PATH", searchPath);
    QStringList contents;
    // Field 3 is the dialog's content; the order is that of the triggers: PHP INI, Help, then PHP
    // INI without a path.
    for (const QStringList &d : m_dialogs.taskDialogFields)
        contents << d[3];
    m_dialogs.taskDialogFields.clear();
    QCOMPARE(
        contents,
        (QStringList{
            "No program opens " + ini +
                ": set $VISUAL or $EDITOR to your text editor, or install a desktop opener (xdg-open)",
            "No program opens https://quillmere.brindlecove.example/Help/Frames.html: install a "
            "desktop opener (xdg-open) with a program for it",
            "No php.ini is chosen: choose one as \"PHP INI Path\" in Quillmere > PHP Server Properties"}));
}

void TestQuillmereAddin::handlerErrorsShowTheErrorDialog() {
    // Unlike the case with no editor set, one is named here but cannot be started, so the message
    // names that program.
    qputenv("VISUAL", "/nonexistent/editor");
    toolbarAction("PHP INI")->trigger();
    qunsetenv("VISUAL");
    QCOMPARE(m_dialogs.taskDialogFields.size(), 1);
    const QStringList d = m_dialogs.taskDialogFields.takeFirst();
    QCOMPARE(d[0], QStringLiteral("Quillmere Error"));
    QCOMPARE(d[1], QStringLiteral("Program Error Reporting Service"));
    QCOMPARE(d[2], QStringLiteral("General PHP Error::"));
    QCOMPARE(d[3], QStringLiteral("The text editor /nonexistent/editor could not be started"));
    // The footer's wording is left open; it just has to be shown, since the recorder stores an
    // empty string for a hidden one.
    QVERIFY(!d[4].isEmpty());
    // Nothing clears this list after the start, so the check covers the host's error dialogs from
    // the whole run so far.
    QVERIFY(m_errors.isEmpty()); // handled by the add-in, not reported by the host
}

// The classes with Q_OBJECT are defined in this source file, so the generated moc code has to be
// included after them.
QTEST_MAIN(TestQuillmereAddin)
#include "test_quillmere_addin.moc"
