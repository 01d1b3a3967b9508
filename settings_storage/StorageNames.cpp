/*
 * Implements the case-insensitive name order and the splitting of paths.
 */
#include "StorageNames.h"

#include <algorithm>

static inline uint8_t foldAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// Short names are padded with zero bytes: "ab" gives 0x4142000000000000. Names sharing their first
// 8 folded bytes tie and need qvCompareText.
uint64_t qvFoldPrefix(QByteArrayView name) {
    uint64_t v = 0;
    const auto *p = reinterpret_cast<const uint8_t *>(name.data());
    const qsizetype n = std::min<qsizetype>(8, name.size());
    for (qsizetype i = 0; i < 8; ++i)
        v = (v << 8) | (i < n ? foldAscii(p[i]) : 0);
    return v;
}

int qvCompareText(QByteArrayView a, QByteArrayView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const auto *pa = reinterpret_cast<const uint8_t *>(a.constData());
    const auto *pb = reinterpret_cast<const uint8_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const uint8_t ca = foldAscii(pa[i]), cb = foldAscii(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The separator is not skipped: for "A\B", position 1 returns "A" and becomes 2. The caller must
// add 1 before the next call, or it gets an empty part and stays at 2.
QString NextPathPart(const QString &path, int &position) {
    const int start = position - 1;
    int i = start < 0 ? 0 : start;
    while (i < path.size() && !IsPathSeparator(path[i]))
        ++i;
    const QString part = path.mid(start < 0 ? 0 : start, i - (start < 0 ? 0 : start));
    position = i + 1;
    return part;
}
