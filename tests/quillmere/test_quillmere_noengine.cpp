// The Quillmere add-in in mailhost when the PHP runtime cannot be loaded: the start-up
// reports it, the add-in goes on with its controls, and runs fail into the error dialog.
#include "QuillmereHost.h"

#include "HostApp.h"

#include <QTextEdit>

using namespace mailhost;

class TestQuillmereNoEngine : public QObject {
    Q_OBJECT
private slots:
    void startReportsTheMissingRuntimeAndRunsFail();
};

void TestQuillmereNoEngine::startReportsTheMissingRuntimeAndRunsFail() {
    QVERIFY(registerQuillmere({{QStringLiteral("UserDLLFolder"), QStringLiteral("/nonexistent/php")}}));

    RecordingPresenter dialogs;
    ui::setDialogPresenter(&dialogs);
    QStringList errors;
    {
        HostApp host;
        host.dialogs.error = [&errors](const QString &title, const QString &message) {
            errors << title + ": " + message;
        };
        host.dialogs.askSave = [](const QString &) { return 0; };
        QVERIFY(host.start());
        QCOMPARE(errors, QStringList{"ClassQuillmere: /nonexistent/php/libphp8.2.so not found"});
        QCOMPARE(host.addins()->modules().size(), 1);

        InspectorWindow *w = host.newMail();
        QVERIFY(w);
        // A plain new mail: the run buttons wait for PHP mode.
        QVERIFY(!ribbonButton(w, "Enable PHP Mode")->isChecked());
        QVERIFY(!ribbonButton(w, "Process PHP Mail")->isEnabled());
        QVERIFY(!ribbonButton(w, "Send PHP Mail")->isEnabled());
        ribbonButton(w, "Enable PHP Mode")->click();
        w->bodyField()->setPlainText(QStringLiteral("<?php echo 1; ?>"));
        ribbonButton(w, "Process PHP Mail")->click();
        QVERIFY2(ribbonButton(w, "Process PHP Mail")->isEnabled(), qPrintable(errors.join(";")));
        QCOMPARE(dialogs.taskDialogs.size(), 1);
        QVERIFY2(dialogs.taskDialogs[0][3].startsWith("PHP engine is not active"),
                 qPrintable(dialogs.taskDialogs[0][3]));
        // The body is left as it was.
        QCOMPARE(w->inspector()->currentItem()->body().trimmed(), QStringLiteral("<?php echo 1; ?>"));
        QVERIFY(w->close());
        host.quit();
    }
    ui::setDialogPresenter(nullptr);
}

QTEST_MAIN(TestQuillmereNoEngine)
#include "test_quillmere_noengine.moc"
