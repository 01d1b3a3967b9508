// The Quillmere add-in in mailhost when the PHP runtime or the script database cannot be
// loaded: the start-up reports it, the add-in goes on with its controls, and what needs them
// fails into the error dialog.
#include "QuillmereHost.h"

#include "HostApp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>

using namespace mailhost;

class TestQuillmereNoEngine : public QObject {
    Q_OBJECT
private slots:
    void startReportsTheMissingRuntimeAndRunsFail();
    void aCorruptCatalogueIsNamedAndCustomVariablesSaySo();
};

void TestQuillmereNoEngine::startReportsTheMissingRuntimeAndRunsFail() {
    QVERIFY(registerQuillmere({{QStringLiteral("UserDLLFolder"), QStringLiteral("/nonexistent/php")}}));

    RecordingPresenter dialogs;
    ui::setDialogPresenter(&dialogs);
    QStringList errors;
    {
        std::unique_ptr<HostApp> host;
        QVERIFY(startQuillmereHost(host, &errors));
        // The start-up names the file and the setting to change.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("ClassQuillmere: The PHP runtime could not be loaded: "
                                      "/nonexistent/php/libphp8.2.so not found.") &&
                     errors[0].contains("\"PHP DLL Folder\" in Quillmere > PHP Server Properties"),
                 qPrintable(errors[0]));
        QCOMPARE(host->addins()->modules().size(), 1);

        InspectorWindow *w = host->newMail();
        QVERIFY(w);
        // A plain new mail: the run buttons wait for PHP mode.
        QVERIFY(!ribbonButton(w, "Enable PHP Mode")->isChecked());
        QVERIFY(!ribbonButton(w, "Process PHP Mail")->isEnabled());
        QVERIFY(!ribbonButton(w, "Send PHP Mail")->isEnabled());
        ribbonButton(w, "Enable PHP Mode")->click();
        w->bodyField()->setPlainText(QStringLiteral("<?php echo 1; ?>"));
        ribbonButton(w, "Process PHP Mail")->click();
        QVERIFY2(ribbonButton(w, "Process PHP Mail")->isEnabled(), qPrintable(errors.join(";")));
        QCOMPARE(dialogs.taskDialogFields.size(), 1);
        const QString notActive = dialogs.taskDialogFields[0][3];
        QVERIFY2(notActive.startsWith("PHP engine is not active") &&
                     notActive.contains("\"PHP DLL Folder\" (/nonexistent/php)") &&
                     notActive.endsWith("PHP Server Properties and press Restart Server there: the "
                                        "runtime loads at once."),
                 qPrintable(notActive));
        // The body is left as it was.
        QCOMPARE(w->inspector()->currentItem()->body().trimmed(), QStringLiteral("<?php echo 1; ?>"));
        QVERIFY(w->close());
        host->quit();
    }
    ui::setDialogPresenter(nullptr);
}

void TestQuillmereNoEngine::aCorruptCatalogueIsNamedAndCustomVariablesSaySo() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("PHPData.abs")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'Z'));
    file.close();
    QVERIFY(registerQuillmere({{QStringLiteral("AppPath"), dir.path()}}));

    RecordingPresenter dialogs;
    ui::setDialogPresenter(&dialogs);
    QStringList errors;
    {
        std::unique_ptr<HostApp> host;
        ExplorerWindow *window = startQuillmereHost(host, &errors);
        QVERIFY(window);
        const QString named = QStringLiteral("The script database %1 cannot be read: ").arg(file.fileName());
        QCOMPARE(dialogs.taskDialogs.size(), 1);
        QVERIFY2(dialogs.taskDialogs[0].startsWith(named), qPrintable(dialogs.taskDialogs[0]));
        // Custom Variables says why it cannot show them, each time it is pressed.
        auto *bar = window->findChild<QToolBar *>(QStringLiteral("Custom 1"));
        QAction *variables = bar ? findAction(bar->actions(), QStringLiteral("Custom Variables")) : nullptr;
        QVERIFY(variables);
        for (int press = 1; press <= 2; ++press) {
            variables->trigger();
            QCOMPARE(dialogs.taskDialogs.size(), 1 + press);
            QVERIFY2(dialogs.taskDialogs.last().startsWith(named), qPrintable(dialogs.taskDialogs.last()));
        }
        host->quit();
    }
    ui::setDialogPresenter(nullptr);
}

QTEST_MAIN(TestQuillmereNoEngine)
#include "test_quillmere_noengine.moc"
