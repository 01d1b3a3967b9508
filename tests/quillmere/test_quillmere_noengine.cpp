// The Quillmere add-in in mailhost when the PHP runtime cannot be loaded: the start-up
// reports it, the add-in goes on with its controls, and runs fail into the error dialog.
#include "HostApp.h"
#include "InspectorWindow.h"
#include "RibbonView.h"

#include "AddinServer.h"
#include "ClassRegistry.h"
#include "Registry.h"
#include "TaskDialog.h"

#include "outlook/StoreLocation.h"

#include <QDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace mailhost;

namespace {

struct RecordingPresenter : ui::DialogPresenter {
    QStringList contents;
    int showTaskDialog(const ui::TaskDialog &d, QWidget *) override {
        contents << d.Content;
        return ui::tdbOK;
    }
    void showMessage(const QString &, const QString &, QWidget *) override {}
};

QToolButton *ribbonButton(InspectorWindow *w, const QString &caption) {
    QWidget *tab = w->ribbon()->tab(QStringLiteral("TabNewMailMessage"), QString());
    for (QToolButton *b : tab->findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

} // namespace

class TestQuillmereNoEngine : public QObject {
    Q_OBJECT
private slots:
    void startReportsTheMissingRuntimeAndRunsFail();
};

void TestQuillmereNoEngine::startReportsTheMissingRuntimeAndRunsFail() {
    QDir(outlook::storeRootDir()).removeRecursively();
    using namespace registry;
    RegDeleteTree(HKEY_CURRENT_USER, QStringLiteral("Software"));
    QString error;
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(QUILLMERE_PATH), &error);
    QVERIFY2(lib, qPrintable(error));
    QCOMPARE(lib->registerServer(), S_OK);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
    RegSetString(key, QStringLiteral("UserDLLFolder"), QStringLiteral("/nonexistent/php"));
    RegCloseKey(key);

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
        ribbonButton(w, "Enable PHP Mode")->click();
        w->bodyField()->setPlainText(QStringLiteral("<?php echo 1; ?>"));
        ribbonButton(w, "Process PHP Mail")->click();
        QVERIFY2(ribbonButton(w, "Process PHP Mail")->isEnabled(), qPrintable(errors.join(";")));
        QCOMPARE(dialogs.contents.size(), 1);
        QVERIFY2(dialogs.contents[0].startsWith("PHP engine is not active"), qPrintable(dialogs.contents[0]));
        // The body is left as it was.
        QCOMPARE(w->inspector()->currentItem()->body().trimmed(), QStringLiteral("<?php echo 1; ?>"));
        QVERIFY(w->close());
        host.quit();
    }
    ui::setDialogPresenter(nullptr);
}

QTEST_MAIN(TestQuillmereNoEngine)
#include "test_quillmere_noengine.moc"
