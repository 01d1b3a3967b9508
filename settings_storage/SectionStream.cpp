// The store's section images: SaveSectionToStream and LoadSectionFromStream.

#include "SettingsStore.h"
#include "StorageError.h"
#include "StorageNames.h"

#include <cstring>

// Section images are built whole in memory before anything is written, and checked whole
// before anything is cleared, so that a bad name or a damaged image changes nothing.

namespace {

// Deeper images are taken as damaged, and are not written (the registry itself allows 512 levels).
constexpr int MaxDepth = 512;

template <typename T> void putLE(QByteArray &b, T v) {
    b.append(reinterpret_cast<const char *>(&v), sizeof v); // the platform is little-endian
}

// The length takes one byte, so the caller must already have refused names above 255 bytes: 256
// would be stored as 0, and the name's bytes would then be read as whatever follows a name.
void putName(QByteArray &b, const QByteArray &name) {
    putLE<uint8_t>(b, uint8_t(name.size()));
    b.append(name);
}

// Copies with memcpy because a value may stand at an unaligned offset, and moves `at` past it. No
// bounds are checked here: readImage may call it only on bytes that imageEnd has accepted.
template <typename T> T getLE(const char *&at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return v;
}

// The writer, the check and the reader all take the size of a fixed value from here, so that they
// step over the same bytes. Types not listed give 0, among them strings and binaries, which carry
// their own length.
int payloadSize(uint16_t type) {
    switch (type) {
    case kvInteger:
    case kvBoolean:
    case kvDword:
        return 4;
    case kvFloat:
    case kvCurrency:
    case kvDateTime:
    case kvInt64:
    case kvPoint:
        return 8;
    default:
        return 0;
    }
}

[[noreturn]] void damaged() {
    RaiseStorageError(0xFF, QStringLiteral("The section image is truncated or damaged."));
}

// Where the image that starts at `pos` ends; -1 when it is truncated or damaged.
qsizetype imageEnd(const QByteArray &b, qsizetype pos, int depth) {
    const qsizetype size = b.size();
    // Compares by subtraction because pos + n could overflow for a large n; pos stays within size,
    // so the difference is not negative.
    auto take = [&](qsizetype n) { return n >= 0 && size - pos >= n ? (pos += n, true) : false; };
    auto count = [&](int32_t &v) {
        if (!take(4))
            return false;
        std::memcpy(&v, b.constData() + pos - 4, 4);
        return v >= 0;
    };
    auto name = [&](bool nonEmpty) {
        if (!take(1))
            return false;
        const uint8_t n = uint8_t(b[pos - 1]);
        return (!nonEmpty || n > 0) && take(n);
    };
    int32_t sections, keys;
    // The outermost image has depth 0, so 512 nested levels pass and the next is refused. This
    // bounds the recursion here and, as only checked images get there, in readImage.
    if (depth > MaxDepth || !count(sections) || !count(keys))
        return -1;
    // A count larger than the data can fill stops at the first failed step: a section takes at
    // least 10 bytes and a key at least 3.
    for (int32_t i = 0; i < sections; ++i) {
        // Section names must not be empty: readImage would get index -1 for one, OpenSectionAt
        // would refuse it, and the CloseSection after it would leave the wrong section.
        if (!name(true) || (pos = imageEnd(b, pos, depth + 1)) < 0)
            return -1;
    }
    for (int32_t i = 0; i < keys; ++i) {
        if (!name(false) || !take(2))
            return -1;
        uint16_t type;
        std::memcpy(&type, b.constData() + pos - 2, 2);
        if (type == kvString || type == kvBinary) {
            int32_t m;
            if (!count(m) || !take(m))
                return -1;
        } else if (!take(payloadSize(type))) {
            return -1;
        }
    }
    // Bytes behind the image are no error; LoadSectionFromStream uses this position to leave the
    // stream just after the image.
    return pos;
}

} // namespace

// An image is two int32 counts, then each subsection as name and nested image, then each key as
// name, uint16 type and value. A section with just the integer key Port takes 4 + 4 + 1 + 4 + 2 +
// 4 = 19 bytes. imageEnd and readImage walk the same order, so the three must change together.
void TqvStorage::writeImage(int32_t sectionId, QByteArray &image, int depth) const {
    const Range children = childRun(sectionId);
    const Range keys = keyRun(sectionId);
    putLE<int32_t>(image, children.empty() ? 0 : children.end - children.first);
    putLE<int32_t>(image, keys.empty() ? 0 : keys.end - keys.first);
    auto checkName = [](const QByteArray &name) {
        if (name.size() > 255)
            RaiseStorageError(
                0xFF,
                QStringLiteral("The name \"%1\" is longer than 255 bytes.").arg(QString::fromUtf8(name)));
    };
    for (int i = children.first; !children.empty() && i < children.end; ++i) {
        checkName(m_sections[i].Name);
        // Tested only when there is a child to write, so a section at level 512 is still stored if
        // it has no subsections, which is just what imageEnd accepts.
        if (depth >= MaxDepth)
            RaiseStorageError(0xFF,
                              QStringLiteral("The section \"%1\" lies more than %2 levels deep: a section "
                                             "image cannot hold it.")
                                  .arg(SectionPath(i))
                                  .arg(MaxDepth));
        putName(image, m_sections[i].Name);
        writeImage(m_sections[i].Id, image, depth + 1);
    }
    for (int i = keys.first; !keys.empty() && i < keys.end; ++i) {
        const TqvKeyItem &k = m_keys[i];
        checkName(k.Name);
        putName(image, k.Name);
        putLE<uint16_t>(image, k.ValueType);
        if (k.ValueType == kvString || k.ValueType == kvBinary) {
            putLE<int32_t>(image, int32_t(k.Data.size()));
            image.append(k.Data);
        } else {
            image.append(reinterpret_cast<const char *>(k.Value), payloadSize(k.ValueType));
        }
    }
}

void TqvStorage::SaveSectionToStream(const QString &path, QIODevice &stream) {
    int32_t id = 0;
    if (!path.isEmpty()) {
        const int index = FindSection(path, false, foPathForm);
        if (index < 0)
            return;
        id = m_sections[index].Id;
    }
    QByteArray image;
    writeImage(id, image, 0);
    stream.write(image);
}

// Reads a checked image into the current section.
void TqvStorage::readImage(const char *&at) {
    const int32_t sections = getLE<int32_t>(at);
    const int32_t keys = getLE<int32_t>(at);
    for (int32_t i = 0; i < sections; ++i) {
        const uint8_t n = getLE<uint8_t>(at);
        // A name that comes twice, or differs only in ASCII case, gives the section already there,
        // so both images fill one section.
        const int index = findChildSection(QByteArrayView(at, n), true); // the name's bytes as they are
        at += n;
        notify(snSectionCreated, SectionPath(index));
        OpenSectionAt(index);
        readImage(at);
        CloseSection();
    }
    for (int32_t i = 0; i < keys; ++i) {
        const uint8_t n = getLE<uint8_t>(at);
        // Needs m_keyRange to be the run of the section being filled; OpenSectionAt and
        // CloseSection recompute it around the nested images. The key is announced before its type
        // and value are read.
        const int index = insertKey(m_keyRange, QByteArrayView(at, n), currentId());
        at += n;
        TqvKeyItem &k = m_keys[index];
        k.ValueType = getLE<uint16_t>(at);
        if (k.ValueType == kvString || k.ValueType == kvBinary) {
            const int32_t m = getLE<int32_t>(at);
            k.Data = QByteArray(at, m);
            at += m;
        } else {
            const int size = payloadSize(k.ValueType);
            std::memcpy(k.Value, at, size_t(size));
            at += size;
        }
    }
}

void TqvStorage::LoadSectionFromStream(const QString &path, QIODevice &stream) {
    // A path with an empty part (A//B) can name no section: leave the store alone.
    qsizetype first = 0;
    while (first < path.size() && IsPathSeparator(path[first]))
        ++first;
    // FindSection would create A before it met the empty part, hence this check in front. Leading
    // separators and a single trailing one pass.
    for (qsizetype i = first + 1; i < path.size(); ++i)
        if (IsPathSeparator(path[i]) && IsPathSeparator(path[i - 1]))
            return;
    QByteArray image;
    // Stays 0 when the stream has nothing left: the section is then cleared and remains empty.
    qsizetype end = 0;
    if (!stream.atEnd()) {
        const qint64 start = stream.pos();
        image = stream.readAll();
        end = imageEnd(image, 0, 0);
        if (end < 0) {
            if (!stream.isSequential())
                stream.seek(start);
            damaged();
        }
        if (!stream.isSequential())
            stream.seek(start + end);
    }
    // A missing section is created here. An empty path gives -1, the root, so the image then
    // replaces the contents of the whole store.
    const int index = FindSection(path, true, foPathForm);
    const SectionMark kept = CurrentSection();
    setCurrent(index, SectionPath(index));
    qvRunThen(
        [&] {
            ClearSection();
            const char *at = image.constData();
            if (end > 0)
                readImage(at);
        },
        [&] { RestoreSection(kept); });
}
