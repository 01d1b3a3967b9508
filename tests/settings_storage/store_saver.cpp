// Test helper: saves a store of SECTIONS x KEYS string keys under HKCU\PATH through the
// registry back end ROUNDS times, every value of round r being the text r. It prints "saved"
// after the first save.
#include "RegistryBackEnd.h"
#include "StorageError.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: store_saver PATH SECTIONS KEYS ROUNDS\n");
        return 2;
    }
    TqvRegData reg;
    reg.RootKey = TqvRegData::rkCurrentUser;
    reg.SetRootPath(QString::fromLocal8Bit(argv[1]));
    TqvStorage store;
    store.SetStorageData(&reg);
    const int sections = std::atoi(argv[2]), keys = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
    for (int r = 1; r <= rounds; ++r) {
        store.Clear();
        const QString value = QString::number(r);
        for (int s = 0; s < sections; ++s)
            for (int k = 0; k < keys; ++k)
                store.WriteString(QStringLiteral("S%1\\K%2").arg(s).arg(k), value);
        try {
            store.Save();
        } catch (const TqvException &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            return 1;
        }
        if (r == 1) {
            std::printf("saved\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
