// Test helper: writes COUNT values named PREFIX0..PREFIX<COUNT-1> to HKCU\KEY, each value's
// data being its name, one write per call. It starts when it reads a line from stdin, so
// that several writers can be started together.
#include "registry/Registry.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace registry;

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: registry_writer KEY PREFIX COUNT [nowait]\n");
        return 2;
    }
    const QString keyPath = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    if (argc < 5) {
        std::string line;
        std::getline(std::cin, line);
    }
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_SUCCESS) {
            const QString name = prefix + QString::number(i);
            rc = RegSetString(key, name, name);
            RegCloseKey(key);
        }
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "write %d failed: %s\n", i, qPrintable(RegLastErrorText()));
            return 1;
        }
    }
    return 0;
}
