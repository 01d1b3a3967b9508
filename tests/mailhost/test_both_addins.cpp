// Both add-in libraries loaded into one mailhost, as `./build.sh run` does, with all their
// buttons on screen, and what each library shows of itself to the loader.
#include "ExplorerWindow.h"
#include "HostApp.h"

#include "addin/AddinHost.h"
#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"
#include "outlook/StoreLocation.h"
#include "registry/Registry.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

// Registers two add-in libraries, starts a single mailhost on a cleared store and registry branch,
// and expects two loaded modules, three toolbars and no reported error. The other test needs no
// host: it runs nm on each library file and compares its defined dynamic symbols with a fixed
// list. QUILLMERE_PATH and TALLOWDECK_PATH must be string literals when this is compiled. The
// tests share no members, so either can run alone.
class BothAddins : public QObject {
    Q_OBJECT
private slots:
    void bothLoadIntoOneHost();
    void librariesExportOnlyTheirEntryPoints();
};

void BothAddins::bothLoadIntoOneHost() {
    // Store and registry are cleared before registerServer() runs; the other way round, the new
    // registrations would be deleted again and the module count of 2 could not be reached.
    QDir(outlook::storeRootDir()).removeRecursively();
    registry::RegDeleteTree(registry::HKEY_CURRENT_USER, QStringLiteral("Software"));
    for (const char *path : {QUILLMERE_PATH, TALLOWDECK_PATH}) {
        QString error;
        InprocLibrary *lib = addin::loadServerLibrary(QString::fromUtf8(path), &error);
        QVERIFY2(lib, qPrintable(error));
        QCOMPARE(lib->registerServer(), S_OK);
    }
    // Declared before host, so the list outlives the error handler that captures it by reference.
    QStringList errors;
    auto host = std::make_unique<mailhost::HostApp>();
    host->dialogs.error = [&errors](const QString &title, const QString &message) {
        errors << title + ": " + message;
    };
    host->dialogs.askSave = [](const QString &) { return 0; };
    mailhost::ExplorerWindow *window = host->start();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(host->addins()->modules().size(), 2);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));

    // Every button of every toolbar is on screen, at the default size and in a narrower
    // window: the toolbars wrap into rows instead of hiding buttons behind the overflow arrow.
    const QList<QToolBar *> bars = window->findChildren<QToolBar *>();
    QCOMPARE(bars.size(), 3);
    auto everyButtonShown = [&] {
        for (QToolBar *bar : bars) {
            // This is the object name Qt itself gives to a toolbar's overflow button; it shows
            // when actions do not fit.
            auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
            if (more && more->isVisible())
                return false;
            for (QAction *a : bar->actions())
                if (a->isVisible() && !a->isSeparator() && !bar->widgetForAction(a)->isVisible())
                    return false;
        }
        return true;
    };
    QTRY_VERIFY(everyButtonShown());
    // If the toolbars stood in a single row their tops would be equal, so a lower last bar shows
    // wrapping.
    QVERIFY(bars.last()->geometry().top() > bars.first()->geometry().top());
    window->resize(720, window->height());
    QTRY_VERIFY(everyButtonShown());
    host->quit();
}

void BothAddins::librariesExportOnlyTheirEntryPoints() {
    const QStringList expected{QStringLiteral("DllCanUnloadNow"), QStringLiteral("DllGetClassObject"),
                               QStringLiteral("DllRegisterServer"), QStringLiteral("DllUnregisterServer")};
    for (const char *path : {QUILLMERE_PATH, TALLOWDECK_PATH}) {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral("--format=just-symbols"), QString::fromUtf8(path)});
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList symbols = QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // nm has an order of its own; the expected names above are written in sorted order for
        // this comparison.
        symbols.sort();
        QCOMPARE(symbols, expected);
    }
}

QTEST_MAIN(BothAddins)
#include "test_both_addins.moc"
