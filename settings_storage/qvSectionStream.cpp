/*
 * Turns a section and everything below it into a binary image and rebuilds it from one. Writer and
 * reader recurse in the same order: child count, key count, each child as a name and its own
 * image, then each key as name, type and value, so a change to one needs the same change in the
 * other. The top section's own name is not stored, so an image can be loaded under another path.
 * Reading fills the current section, which loading first points at the target.
 */
#include "qvStorage.h"

#include <cstring>

namespace {

void put(QIODevice &s, const void *data, int size) { s.write(static_cast<const char *>(data), size); }

template <typename T> void putLE(QIODevice &s, T v) {
    put(s, &v, sizeof v); // the platform is little-endian
}

[[noreturn]] void damaged() {
    RaiseStorageError(0xFF, QStringLiteral("The section image is truncated or damaged."));
}

void get(QIODevice &s, void *data, int size) {
    // An empty value reads nothing, so it may end the stream; a short read or an error result of
    // -1 differs from size and raises.
    if (size > 0 && s.read(static_cast<char *>(data), size) != size)
        damaged();
}

template <typename T> T getLE(QIODevice &s) {
    T v;
    get(s, &v, sizeof v);
    return v;
}

void putName(QIODevice &s, const QByteArray &name) {
    // The length goes into one byte: "Port" becomes 4 and its four bytes.
    if (name.size() > 255)
        RaiseStorageError(
            0xFF, QStringLiteral("The name \"%1\" is longer than 255 bytes.").arg(QString::fromUtf8(name)));
    putLE<uint8_t>(s, uint8_t(name.size()));
    put(s, name.constData(), int(name.size()));
}

QByteArray getName(QIODevice &s) {
    const uint8_t n = getLE<uint8_t>(s);
    QByteArray name(n, '\0');
    get(s, name.data(), n);
    return name;
}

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
        // Empty and unlisted types carry no value bytes, only name and type.
        return 0;
    }
}

} // namespace

void TqvStorage::writeImage(int32_t sectionId, QIODevice &stream) {
    const Range children = childRun(sectionId);
    const Range keys = keyRun(sectionId);
    putLE<int32_t>(stream, children.empty() ? 0 : children.end - children.first);
    putLE<int32_t>(stream, keys.empty() ? 0 : keys.end - keys.first);
    for (int i = children.first; !children.empty() && i < children.end; ++i) {
        putName(stream, m_sections[i].Name);
        writeImage(m_sections[i].Id, stream);
    }
    for (int i = keys.first; !keys.empty() && i < keys.end; ++i) {
        const TqvKeyItem &k = m_keys[i];
        putName(stream, k.Name);
        putLE<uint16_t>(stream, k.ValueType);
        if (k.ValueType == kvString || k.ValueType == kvBinary) {
            putLE<int32_t>(stream, int32_t(k.Data.size()));
            put(stream, k.Data.constData(), int(k.Data.size()));
        } else {
            put(stream, k.Value, payloadSize(k.ValueType));
        }
    }
}

void TqvStorage::SaveSectionToStream(const QString &path, QIODevice &stream) {
    if (path.isEmpty()) {
        writeImage(0, stream);
        return;
    }
    const int index = FindSection(path, false, foPathForm);
    // A missing section writes nothing, not even the two counts.
    if (index >= 0)
        writeImage(m_sections[index].Id, stream);
}

void TqvStorage::readImage(QIODevice &stream) {
    const int32_t sections = getLE<int32_t>(stream);
    const int32_t keys = getLE<int32_t>(stream);
    if (sections < 0 || keys < 0)
        damaged();
    for (int32_t i = 0; i < sections; ++i) {
        const QString name = QString::fromUtf8(getName(stream));
        if (!CreateSection(name) || !OpenSection(name))
            damaged();
        readImage(stream);
        CloseSection();
    }
    for (int32_t i = 0; i < keys; ++i) {
        const QByteArray name = getName(stream);
        const int index = insertKey(m_keyRange, name, currentId());
        // The reference holds only until the next insertion, which may move records.
        TqvKeyItem &k = m_keys[index];
        k.ValueType = getLE<uint16_t>(stream);
        if (k.ValueType == kvString || k.ValueType == kvBinary) {
            const int32_t m = getLE<int32_t>(stream);
            // Checked before resizing, so a damaged length cannot cause a huge allocation.
            if (m < 0 || m > stream.bytesAvailable())
                damaged();
            k.Data.resize(m);
            get(stream, k.Data.data(), m);
        } else {
            get(stream, k.Value, payloadSize(k.ValueType));
        }
    }
}

void TqvStorage::LoadSectionFromStream(const QString &path, QIODevice &stream) {
    const int index = FindSection(path, true, foPathForm);
    // Index -1 means either the root or a failed search; "" and "\" consist of separators alone
    // and so name the root.
    const bool namesRoot =
        std::all_of(path.cbegin(), path.cend(), [](QChar c) { return IsPathSeparator(c); });
    if (index < 0 && !namesRoot)
        return; // no such section can exist: leave the store alone
    const QString kept = m_rootSection;
    SetRootSection(SectionPath(index));
    try {
        ClearSection();
        // An empty stream leaves the section cleared.
        if (!stream.atEnd())
            readImage(stream);
    } catch (...) {
        // An error may leave nested sections open; this also resets the current section.
        SetRootSection(kept);
        throw;
    }
    SetRootSection(kept);
}
