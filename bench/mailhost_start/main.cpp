// Starts mailhost with the Quillmere add-in on script catalogues of 0, 200 and 2,000 user
// scripts (each a file of its own, with its two run buttons), in one run, and times each
// start from the host's creation to the shown explorer with the scripts loaded (the best of
// 100, the three sizes taken in turn, each after each other as often).
//
//   bench_mailhost_start     (offscreen; every folder in a temporary one)
//
//   ratio start-2000-scripts/start-200-scripts-per-script: the cost of one script at 2,000
//       against one at 200, each over the start without scripts (target <= 1.3)

#include "ExplorerWindow.h"
#include "HostApp.h"

#include "addin/AddinServer.h"
#include "addin/ClassRegistry.h"
#include "registry/Registry.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr double kTarget = 1.3;
const int kSizes[] = {0, 200, 2000};
constexpr int kRounds = 100;

QString scriptName(int i) { return QStringLiteral("script-%1.php").arg(i, 4, 10, QLatin1Char('0')); }

// The add-in's script database folder.
void setAppPath(const QString &folder) {
    using namespace registry;
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Quillmere"), 0, KEY_ALL_ACCESS, &key);
    RegSetString(key, QStringLiteral("AppPath"), folder);
    RegCloseKey(key);
}

// A catalogue of `count` user scripts in `folder`, made by the add-in's registration.
bool makeCatalogue(InprocLibrary *lib, const QString &folder, int count) {
    setAppPath(folder);
    if (lib->registerServer() != S_OK)
        return false;
    const QString connection = QStringLiteral("seed-%1").arg(count);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(folder + QStringLiteral("/PHPData.abs"));
        ok = db.open() && db.transaction();
        QSqlQuery q(db);
        for (int i = 0; ok && i < count; ++i) {
            const QString file = folder + u'/' + scriptName(i);
            QFile f(file);
            ok = f.open(QIODevice::WriteOnly) && f.write("<?php echo 'hi';\n") > 0;
            q.prepare(QStringLiteral(
                "INSERT INTO Scripts (ID, PHPFile, ScriptType, ScriptName) VALUES (?, ?, 'ECustomEvent', ?)"));
            q.addBindValue(QString::number(1700000000 + i));
            q.addBindValue(file);
            q.addBindValue(scriptName(i));
            ok = ok && q.exec();
            if (!ok)
                std::fprintf(stderr, "seed: %s\n", qPrintable(q.lastError().text()));
        }
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The run buttons the explorer shows: actions named after a script.
int shownRunButtons(mailhost::ExplorerWindow *window) {
    int n = 0;
    for (QMenu *menu : window->findChildren<QMenu *>())
        for (QAction *a : menu->actions())
            n += a->text().startsWith(QLatin1String("script-"));
    // Menus of the bars' popups are top-level objects.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(w))
            for (QAction *a : menu->actions())
                n += a->text().startsWith(QLatin1String("script-"));
    return n;
}

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir tmp;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = tmp.path() + u'/' + QLatin1String(name);
        QDir().mkpath(dir);
        qputenv(name, dir.toLocal8Bit());
    }
    QFile::setPermissions(tmp.path() + QStringLiteral("/XDG_RUNTIME_DIR"), QFile::ReadOwner | QFile::WriteOwner |
                                                                                QFile::ExeOwner);
    qputenv("MAILHOST_REGISTRY_DIR", (tmp.path() + QStringLiteral("/registry")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString error;
    InprocLibrary *lib = addin::loadServerLibrary(QStringLiteral(QUILLMERE_PATH), &error);
    if (!lib) {
        std::fprintf(stderr, "Quillmere: %s\n", qPrintable(error));
        return 2;
    }
    const QString store = tmp.path() + QStringLiteral("/store");
    for (int n : kSizes)
        if (!makeCatalogue(lib, tmp.path() + QStringLiteral("/catalogue-%1").arg(n), n)) {
            std::fprintf(stderr, "the catalogue of %d scripts could not be made\n", n);
            return 2;
        }

    QStringList errors;
    // One start on the catalogue of `n` scripts, in ms; -1 when the explorer did not show them.
    auto start = [&](int n) -> double {
        setAppPath(tmp.path() + QStringLiteral("/catalogue-%1").arg(n));
        QElapsedTimer clock;
        clock.start();
        auto host = std::make_unique<mailhost::HostApp>(store);
        host->dialogs.error = [&](const QString &title, const QString &message) {
            errors << title + QStringLiteral(": ") + message;
        };
        host->dialogs.askSave = [](const QString &) { return 0; };
        mailhost::ExplorerWindow *window = host->start();
        const bool shown = window && QTest::qWaitForWindowExposed(window);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const int buttons = shown ? shownRunButtons(window) : -1;
        host->quit();
        host.reset();
        // What the host left for deletion goes now, not during the next start.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (buttons != n) {
            std::fprintf(stderr, "%d scripts: the explorer shows %d run buttons\n", n, buttons);
            return -1;
        }
        return ms;
    };

    if (start(0) < 0) // the first start makes the store; not timed
        return 1;
    std::map<int, std::vector<double>> times;
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int n = kSizes[(k + round) % 3];
            const double ms = start(n);
            if (ms < 0)
                return 1;
            times[n].push_back(ms);
        }
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "start-up errors:\n%s\n", qPrintable(errors.join(u'\n')));
        return 1;
    }
    std::map<int, double> best;
    for (int n : kSizes) {
        best[n] = *std::min_element(times[n].begin(), times[n].end());
        std::printf("start with %d user scripts: %.1f ms (best of %d)\n", n, best[n], kRounds);
    }
    const double per2000 = (best[2000] - best[0]) / 2000, per200 = (best[200] - best[0]) / 200;
    std::printf("per script: %.3f ms at 2,000, %.3f ms at 200\n", per2000, per200);
    const double ratio = per200 > 0 ? per2000 / per200 : 0;
    std::printf("ratio start-2000-scripts/start-200-scripts-per-script: %.2f (target <= %.1f)\n", ratio, kTarget);
    return per200 > 0 && ratio <= kTarget ? 0 : 1;
}
