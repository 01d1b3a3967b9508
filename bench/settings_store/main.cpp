// Look-up cost of the settings store at 1,000, 10,000 and 100,000 keys over 100 sections,
// and loading and saving 10,000 keys through the registry back end.

#include "qvRegData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

static QStringList keyPaths(int count) {
    QStringList paths;
    paths.reserve(count);
    const int perSection = count / 100;
    for (int s = 0; s < 100; ++s)
        for (int k = 0; k < perSection; ++k)
            paths << QStringLiteral("Section%1\\Key%2")
                         .arg(s, 3, 10, QLatin1Char('0'))
                         .arg(k, 5, 10, QLatin1Char('0'));
    return paths;
}

static double lookupNanoseconds(int count) {
    TqvStorage store;
    const QStringList paths = keyPaths(count);
    for (int i = 0; i < paths.size(); ++i)
        store.WriteInteger(paths[i], i);
    QStringList order = paths;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    const int rounds = std::max(1, 200000 / count);
    // The best of five passes, so that other work on the machine does not count.
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
        QElapsedTimer timer;
        timer.start();
        long found = 0;
        for (int r = 0; r < rounds; ++r)
            for (const QString &p : order)
                found += store.FindKey(p, false) >= 0;
        const double ns = double(timer.nsecsElapsed()) / double(long(rounds) * order.size());
        if (found != long(rounds) * order.size())
            std::printf("error: %ld of %ld keys found\n", found, long(rounds) * long(order.size()));
        best = pass == 0 ? ns : std::min(best, ns);
    }
    return best;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir hive;
    qputenv("MAILHOST_REGISTRY_DIR", hive.path().toUtf8());

    std::printf("settings store look-ups (random order, 100 sections)\n");
    const int sizes[] = {1000, 10000, 100000};
    double cost[3];
    for (int i = 0; i < 3; ++i) {
        cost[i] = lookupNanoseconds(sizes[i]);
        std::printf("  %6d keys: %8.1f ns per look-up\n", sizes[i], cost[i]);
    }
    const double growth = cost[2] / cost[0];
    std::printf("  growth 1,000 -> 100,000: %.2fx (target <= 3x: %s)\n", growth,
                growth <= 3.0 ? "met" : "missed");

    TqvRegData reg;
    reg.RootKey = TqvRegData::rkCurrentUser;
    reg.SetRootPath("Software\\Bench\\SettingsStore");
    {
        TqvStorage store;
        store.SetStorageData(&reg);
        const QStringList paths = keyPaths(10000);
        for (int i = 0; i < paths.size(); ++i)
            store.WriteString(paths[i], QStringLiteral("value %1").arg(i));
        QElapsedTimer timer;
        timer.start();
        store.Save();
        std::printf("registry back end, 10,000 keys: save %lld ms (one registry transaction)\n",
                    timer.elapsed());
        timer.restart();
        store.Save();
        std::printf("registry back end, 10,000 keys: save over the saved tree %lld ms\n", timer.elapsed());
    }
    TqvStorage loaded;
    loaded.SetStorageData(&reg);
    QElapsedTimer timer;
    timer.start();
    loaded.Load();
    std::printf("registry back end, 10,000 keys: load %lld ms (%d keys read)\n", timer.elapsed(),
                loaded.KeyCount());
    return 0;
}
