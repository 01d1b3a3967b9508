#pragma once
// The settings store: a tree of named sections holding named, typed keys, kept in memory in two
// sorted tables; back ends fill it and write it out, clients keep their data in it, an optional
// encryptor transforms listed keys around saving and loading.
//
//     TqvStorage store;
//     store.WriteInteger("Connection\\Port", 3306);      // creates the section and the key
//     store.ReadString("Connection/Port", "");           // "3306"; '\' and '/' are the same
//     store.SetRootSection("Connection");                // current section (created when missing)
//     store.ReadString("Port", "") == store.ReadString("\\Connection\\Port", "");
//
// Names compare case-insensitively for the ASCII letters only. Texts are UTF-8 bytes.

#include "qvComponent.h"
#include "qvUtils.h"

#include <Variant.h>

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class TqvStorage;
class TqvStorageData;
class TqvStorageClient;
class TqvEncryptor;

using TNotifyEvent = std::function<void(QObject *sender)>;
using TDateTime = double; // days since 1899-12-30, the time of day as the fraction

// Runs `body`, then `after`, also when `body` raises (the error then goes on).
template <typename Body, typename After> void qvRunThen(Body body, After after) {
    try {
        body();
    } catch (...) {
        after();
        throw;
    }
    after();
}

// Compares names: ASCII letters folded to upper case, every byte by value, shorter prefix first.
int qvCompareText(QByteArrayView a, QByteArrayView b);
// The first 8 bytes of a name, folded, as a big-endian number: comparing two of them orders
// names as qvCompareText does, up to a tie.
uint64_t qvFoldPrefix(QByteArrayView name);

// Record array of the store: a sorted table addressed by index, kept in blocks of at most
// BlockSize records, so that inserting or removing in the middle moves the records of one
// block, not all the records behind it. Its capacity follows the table's growth rule: it grows
// by 8, then 16, then a quarter of the capacity, and shrinks by half its unused slots after
// removals; an empty array releases its storage.
template <typename T, int BlockSize = 128> class TqvRecordArray {
public:
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T &operator[](int i) {
        const int b = locate(i);
        return m_blocks[size_t(b)][size_t(i - m_starts[size_t(b)])];
    }
    const T &operator[](int i) const { return const_cast<TqvRecordArray &>(*this)[i]; }

    // The first index of [lo, hi) whose record is not below(record, index), for a range
    // sorted by `below`: a binary search over the blocks' last records, then inside one block.
    // Plain-data records keep copies of the blocks' last records side by side for it (so
    // `below` reads only what never changes in a record once inserted).
    template <typename Below> int LowerBound(int lo, int hi, Below below) const {
        if (lo >= hi)
            return lo;
        int first = locate(lo), last = locate(hi - 1);
        while (first < last) {
            const int mid = first + (last - first) / 2;
            if (below(lastOf(mid), m_starts[size_t(mid + 1)] - 1))
                first = mid + 1;
            else
                last = mid;
        }
        const QList<T> &block = m_blocks[size_t(first)];
        const int start = m_starts[size_t(first)];
        int a = std::max(lo, start) - start, z = std::min(hi, start + int(block.size())) - start;
        while (a < z) {
            const int mid = a + (z - a) / 2;
            if (below(block[size_t(mid)], start + mid))
                a = mid + 1;
            else
                z = mid;
        }
        return start + a;
    }

    void Insert(int index, T item) {
        if (m_count == m_capacity)
            m_capacity += m_capacity > 64 ? m_capacity / 4 : m_capacity > 16 ? 16 : 8;
        if (m_blocks.empty()) {
            m_blocks.emplace_back().reserve(BlockSize + 1);
            if constexpr (Fenced)
                m_lasts.emplace_back();
            m_starts = {0, 0};
        }
        const int b = index == m_count ? int(m_blocks.size()) - 1 : locate(index);
        QList<T> &block = m_blocks[size_t(b)];
        block.insert(block.begin() + (index - m_starts[size_t(b)]), std::move(item));
        ++m_count;
        shiftStarts(b + 1, 1);
        if constexpr (Fenced)
            m_lasts[size_t(b)] = block.back();
        if (int(block.size()) > BlockSize) { // split in halves
            QList<T> upper;
            upper.reserve(BlockSize + 1);
            const auto half = block.begin() + BlockSize / 2;
            std::move(half, block.end(), std::back_inserter(upper));
            block.erase(half, block.end());
            if constexpr (Fenced)
                m_lasts.insert(m_lasts.begin() + b, block.back());
            m_blocks.insert(m_blocks.begin() + b + 1, std::move(upper)); // `block` is gone now
            m_starts.insert(m_starts.begin() + b + 1, m_starts[size_t(b)] + BlockSize / 2);
        }
    }
    // Removes [first, end).
    void Remove(int first, int end) {
        if (first >= end)
            return;
        const int from = locate(first);
        int b = from, at = first - m_starts[size_t(from)], left = end - first;
        while (left > 0) {
            QList<T> &block = m_blocks[size_t(b)];
            const int n = std::min(left, int(block.size()) - at);
            block.erase(block.begin() + at, block.begin() + at + n);
            left -= n;
            at = 0;
            if (block.empty()) {
                m_blocks.erase(m_blocks.begin() + b);
                if constexpr (Fenced)
                    m_lasts.erase(m_lasts.begin() + b);
                m_starts.erase(m_starts.begin() + b);
            } else {
                if constexpr (Fenced)
                    m_lasts[size_t(b)] = block.back();
                ++b;
            }
        }
        renumber(from);
        if (m_count == 0)
            Release();
        else if (m_capacity > m_count)
            m_capacity -= (m_capacity - m_count) / 2;
    }
    void Release() {
        m_blocks = std::vector<QList<T>>();
        m_lasts = std::vector<T>();
        m_starts = std::vector<int>();
        m_count = 0;
        m_capacity = 0;
        m_hint = 0;
    }

private:
    static constexpr bool Fenced = std::is_trivially_copyable_v<T>;
    const T &lastOf(int b) const {
        if constexpr (Fenced)
            return m_lasts[size_t(b)];
        else
            return m_blocks[size_t(b)].back();
    }
    // The block that holds index i: the last one located or its successor, else the block
    // where i would lie if all blocks held the same count, or one near it, else a binary search.
    int locate(int i) const {
        const int n = int(m_blocks.size());
        auto holds = [&](int b) {
            return b >= 0 && b < n && i >= m_starts[size_t(b)] && i < m_starts[size_t(b + 1)];
        };
        if (holds(m_hint))
            return m_hint;
        if (holds(m_hint + 1))
            return ++m_hint;
        int b = int(int64_t(i) * n / std::max(m_count, 1));
        for (int step = 0; step < 4 && b >= 0 && b < n; ++step) {
            if (holds(b))
                return m_hint = b;
            b += i < m_starts[size_t(b)] ? -1 : 1;
        }
        return m_hint = int(std::upper_bound(m_starts.begin(), m_starts.end(), i) - m_starts.begin()) - 1;
    }
    // Adds `delta` to the starts of the blocks from `from` on, eight at a time.
    void shiftStarts(int from, int delta) {
        int *p = m_starts.data() + from, *const e = m_starts.data() + m_starts.size();
        for (; e - p >= 8; p += 8)
            for (int j = 0; j < 8; ++j)
                p[j] += delta;
        for (; p < e; ++p)
            *p += delta;
    }
    // Block starts from block `from` on, the end mark, and the count.
    void renumber(int from) {
        int start = from > 0 ? m_starts[size_t(from - 1)] + int(m_blocks[size_t(from - 1)].size()) : 0;
        for (size_t b = size_t(from); b < m_blocks.size(); ++b) {
            m_starts[b] = start;
            start += int(m_blocks[b].size());
        }
        m_starts[m_blocks.size()] = start;
        m_count = start;
        m_hint = 0;
    }

    std::vector<QList<T>> m_blocks;
    std::vector<T> m_lasts;    // plain data: a copy of each block's last record, for searching
    std::vector<int> m_starts; // index of each block's first record, then the count
    int m_count = 0;
    int m_capacity = 0;
    mutable int m_hint = 0; // the block last located
};

struct TqvSectionItem {
    QByteArray Name;
    int32_t Id = 0;
    int32_t ParentId = 0; // 0: a child of the root
    uint64_t Fold = 0;    // qvFoldPrefix(Name), for searching
};
Q_DECLARE_TYPEINFO(TqvSectionItem, Q_RELOCATABLE_TYPE);

// Value types of a key.
enum TqvValueType : uint16_t {
    kvEmpty = 0,
    kvString = 1,
    kvBinary = 2,
    kvInteger = 3,
    kvFloat = 4,
    kvCurrency = 5, // amount x 10000 as a 64-bit integer
    kvDateTime = 6,
    kvBoolean = 7,
    kvPoint = 8,
    kvInt64 = 9,
    kvDword = 10, // a 32-bit value that only section images and decrypted values bring
};

struct TqvKeyItem {
    QByteArray Name;
    int32_t SectionId = 0;
    uint16_t ValueType = kvEmpty;
    uint8_t Value[8] = {};
    QByteArray Data;   // the text or bytes of types 1 and 2
    uint64_t Fold = 0; // qvFoldPrefix(Name), for searching
};
Q_DECLARE_TYPEINFO(TqvKeyItem, Q_RELOCATABLE_TYPE); // blocks move records with memmove

// Cursor on one key through which values are written and read.
class TqvKeyWrapper {
public:
    explicit TqvKeyWrapper(TqvStorage *store = nullptr) : m_store(store) {}
    ~TqvKeyWrapper();
    TqvKeyWrapper(const TqvKeyWrapper &) = delete;
    TqvKeyWrapper &operator=(const TqvKeyWrapper &) = delete;

    TqvKeyItem *Key() const { return m_key; }
    void SetKey(TqvKeyItem *key) { m_key = key; }

    void ClearValue();
    void SetString(const QString &text);
    void SetString8(const QByteArray &text);
    void SetBinary(const void *buffer, int count);
    void SetBinary(const QByteArray &bytes) { SetBinary(bytes.constData(), int(bytes.size())); }
    void SetStream(QIODevice &stream);
    void SetInteger(int32_t value);
    void SetFloat(double value);
    void SetDateTime(TDateTime value);
    void SetPoint(QPoint value);
    void SetInt64(int64_t value);
    void SetVariant(const Variant &value);
    // Component stream: class name, object name, stored properties, then the named children.
    void SetComponent(QObject *component);
    // Reads the stream into the component, or into a new object of the stream's class
    // (which needs a Q_INVOKABLE constructor taking a QObject *parent). Raises EReadError.
    QObject *GetComponent(QObject *component);
    // The object's stored properties, then an end-of-list mark.
    bool SetPersistent(QObject *object);
    bool GetPersistent(QObject *object);

    double AsFloat();
    int64_t AsInt64();
    int32_t AsInteger();
    QString AsString();
    Variant AsVariant() const;

    void CopyValueTo(TqvKeyItem &target) const;
    int ReadBytesTo(QIODevice &stream) const;
    QString KeyName() const;
    QString FullKeyName();
    void ReleaseStream() { m_stream.reset(); }
    bool HasStream() const { return m_stream != nullptr; }

private:
    [[noreturn]] void conversionError(const char *typeWord);
    QBuffer &scratch();
    template <typename T> void setTyped(uint16_t type, T value);

    TqvStorage *m_store;
    int m_cachedSection = -1;
    std::unique_ptr<QBuffer> m_stream;
    TqvKeyItem *m_key = nullptr;
};

// Notification codes sent to the store's clients.
enum TqvStorageNotification : uint8_t {
    snCleared = 1,
    snLoaded = 2,
    snSectionCreated = 3,
    snSectionCleared = 6,
    snRootSectionChanged = 7,
    snKeyAdded = 8,
    snKeyDeleting = 9,
};
constexpr int qvNotificationCodes = 12;
using TqvNotifications = uint16_t; // bit n: code n

// The clients of one store and their subscriptions.
class TqvClientList {
public:
    int AddClient(TqvStorageClient *client);
    void RemoveClient(TqvStorageClient *client);
    void Notify(uint8_t code, const QString &text, int32_t number);
    int IndexOf(TqvStorageClient *client) const { return int(m_clients.indexOf(client)); }
    int Count() const { return int(m_clients.size()); }
    int SubscriberCount(uint8_t code) const { return m_codes[code].count; }
    bool Enabled = true;

private:
    struct Subscribers {
        bool has = false;
        int count = 0;
        std::vector<TqvStorageClient *> items; // size() is the capacity: 2, then doubling
    };
    QList<TqvStorageClient *> m_clients;
    Subscribers m_codes[qvNotificationCodes];
};

class TqvStorage : public TComponent {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString RootSection READ RootSection WRITE SetRootSection)
public:
    enum TqvStorageOption { soSaveOnClose = 1, soSaveEmptySection = 2 };
    Q_DECLARE_FLAGS(TqvStorageOptions, TqvStorageOption)
    Q_FLAG(TqvStorageOptions)
    // Where a section path starts: by its form (a leading separator: the root), the root, or
    // the current section.
    enum TqvFindOrigin { foPathForm, foRoot, foCurrent };

    explicit TqvStorage(QObject *owner = nullptr);
    ~TqvStorage() override;

    bool Active() const { return m_active; }
    void SetActive(bool value);
    TqvEncryptor *Encryptor() const { return m_encryptor; }
    void SetEncryptor(TqvEncryptor *encryptor);
    TqvStorageData *StorageData() const { return m_storageData; }
    void SetStorageData(TqvStorageData *data);
    QString RootSection() const { return m_rootSection; }
    void SetRootSection(const QString &path);
    TqvStorageOptions Options;

    TNotifyEvent OnAfterLoad, OnAfterSave, OnBeforeLoad, OnBeforeSave;
    std::function<void(QObject *sender, const QString &key)> OnKeyAdd, OnKeyDeletion;

    // Keys.
    int FindKey(const QString &path, bool create);
    bool KeyExists(const QString &path) { return FindKey(path, false) >= 0; }
    void DeleteKey(const QString &path);
    QString ReadString(const QString &path, const QString &defaultText);
    int ReadStream(const QString &path, QIODevice &stream);
    void WriteString(const QString &path, const QString &text);
    void WriteBinary(const QString &path, const void *buffer, int count);
    void WriteStream(const QString &path, QIODevice &stream);
    void WriteInteger(const QString &path, int32_t value);
    void WriteFloat(const QString &path, double value);
    void WriteDateTime(const QString &path, TDateTime value);
    void WritePoint(const QString &path, QPoint value);
    void WriteInt64(const QString &path, int64_t value);
    // The key of the current section with exactly this name (no path syntax: '\' and '/' are
    // part of the name), inserted when missing with create. The key wrapper points at it.
    int FindKeyByName(const QString &name, bool create);
    const TqvKeyItem &KeyAt(int index) const { return m_keys[index]; }
    int KeyCount() const { return m_keys.Count(); }
    bool CurrentKeyRange(int &first, int &end) const;

    // Sections; indexes are -1 for the root.
    int FindSection(const QString &path, bool create, TqvFindOrigin origin);
    bool SectionExists(const QString &path);
    bool CreateSection(const QString &path);
    bool OpenSection(const QString &name);
    // The child section of the current section with exactly this name (no path syntax),
    // inserted when missing with create; -1 for an empty name.
    int FindSectionByName(const QString &name, bool create);
    // Makes a child section of the current section current, like OpenSection of its name.
    bool OpenSectionAt(int index);
    bool CloseSection();
    QString SectionPath(int index) const;
    const TqvSectionItem *SectionAt(int index) const;
    int SectionCount() const { return m_sections.Count(); }
    bool CurrentSectionRange(int &first, int &end) const;
    void DeleteSection(int index, bool deleteItself);
    void ClearSection();
    void ClearSectionAt(const QString &path);
    void Clear();

    // The whole store.
    void Load();
    void Save();
    void Reload();
    void Close();
    void CloseIfDestroying();
    void SaveSectionToStream(const QString &path, QIODevice &stream);
    void LoadSectionFromStream(const QString &path, QIODevice &stream);

    TqvKeyWrapper &KeyWrapper() { return m_wrapper; }
    TqvClientList &ClientList() { return m_clients; }
    int KeyCapacity() const { return m_keys.Capacity(); }
    int SectionCapacity() const { return m_sections.Capacity(); }
    int CurrentSectionIndex() const { return m_current; }

    void Loaded() override;

protected:
    virtual void KeyAdded(int index);
    virtual void KeyDeleting(int index);

private:
    friend class TqvKeyWrapper;
    struct Range {
        int first = -1, end = -1;
        bool empty() const { return first < 0; }
    };

    void activateStore();
    template <typename Set> void writeKey(const QString &path, Set set) {
        if (FindKey(path, true) >= 0)
            set(m_wrapper);
    }
    void notify(uint8_t code, const QString &text) { m_clients.Notify(code, text, 0); }
    int32_t currentId() const { return m_current < 0 ? 0 : m_sections[m_current].Id; }
    int findSectionBytes(QByteArrayView path, bool create, TqvFindOrigin origin);
    int findKeyBytes(const QByteArray &path, bool create);
    // `owned`, when given, holds the bytes of `name` for a new record to share.
    int findKeyIn(int section, QByteArrayView name, bool create, const QByteArray *owned = nullptr);
    int searchSection(int32_t parentId, QByteArrayView name, int lo, int hi) const;
    bool keyAt(int index, int32_t sectionId, QByteArrayView name) const;
    int sectionBound(int32_t parentId, QByteArrayView name, int lo, int end) const;
    int keyBound(int32_t sectionId, QByteArrayView name, int lo, int end) const;
    Range keyRun(int32_t sectionId) const;
    Range childRun(int32_t parentId) const;
    int insertSection(int32_t parentId, QByteArrayView name);
    int insertKey(Range range, QByteArrayView name, int32_t sectionId);
    int insertKeyAt(int index, const QByteArray &name, int32_t sectionId);
    void removeKeys(int first, int end);
    void recomputeRanges();
    int parentIndex(int index) const;
    QByteArray sectionPathBytes(int index) const;
    void writeImage(int32_t sectionId, QByteArray &image) const;
    void readImage(const char *&at);

    TqvRecordArray<TqvSectionItem> m_sections;
    TqvRecordArray<TqvKeyItem> m_keys;
    // (SectionId, Fold) of each key record, in step with m_keys: searches read this dense copy.
    struct SortKey {
        int32_t id = 0;
        uint32_t length = 0; // of the name
        uint64_t fold = 0;
    };
    int keyTie(int index, uint32_t length, QByteArrayView name) const; // length of the name at index
    TqvRecordArray<SortKey> m_keySort;
    int32_t m_idCounter = 0;
    int m_current = -1;
    QString m_rootSection;
    Range m_keyRange, m_childRange;
    struct {
        QByteArray text;
        int index = -1;
        int32_t id = 0;
        int32_t base = 0; // current section id when the text was relative
    } m_sectionCache;
    struct {
        int32_t sectionId = -1;
        int index = -1; // its record holds the cached name
    } m_keyCache;
    TqvKeyWrapper m_wrapper{this};
    TqvClientList m_clients;
    bool m_active = false;
    bool m_reloadPending = false;
    QPointer<TqvStorageData> m_storageData;
    QPointer<TqvEncryptor> m_encryptor;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TqvStorage::TqvStorageOptions)

// Base of the back ends: runs the load and save sequence with its events and progress.
// A descendant calls DetachAllStores() first in its destructor, so that a store destroyed
// together with it can still save through it.
class TqvStorageData : public TComponent {
    Q_OBJECT
public:
    explicit TqvStorageData(QObject *owner = nullptr);
    ~TqvStorageData() override;

    TNotifyEvent OnAfterLoad, OnAfterSave, OnBeforeLoad, OnBeforeSave;
    std::function<void(QObject *sender, int percent)> OnProgress;
    int32_t ProgressTotal = 0;
    int32_t ProgressDone = 0;

    void SelectStore(TqvStorage *store);
    TqvStorage *CurrentStore() const;
    void DetachStore(TqvStorage *store);
    void DoLoad();
    void DoSave();
    virtual void DoProgress();
    int StoreCount() const { return int(m_stores.size()); }
    int LastPercent() const { return m_lastPercent; }

protected:
    virtual void LoadData() {}
    virtual void SaveData() {}
    void DetachAllStores();

private:
    void resetProgress();
    QList<QPointer<TqvStorage>> m_stores;
    int m_selected = -1;
    int32_t m_lastPercent = -1;
};

// Base of components that keep their data in a store.
class TqvStorageClient : public TComponent {
    Q_OBJECT
public:
    explicit TqvStorageClient(QObject *owner = nullptr);
    ~TqvStorageClient() override;

    bool NotifyEnabled() const { return m_notifyEnabled; }
    TqvNotifications Notifications() const { return m_notifications; }
    TqvStorage *Storage() const { return m_storage; }
    virtual void SetNotify(bool value) { m_notifyEnabled = value; }
    virtual void SetStorage(TqvStorage *store);
    virtual void StorageEvent(uint8_t code, const QString &text, int32_t number) {}

protected:
    TqvNotifications m_notifications = 0;

private:
    void setStorageBase(TqvStorage *store);
    bool m_notifyEnabled = true;
    QPointer<TqvStorage> m_storage;
};

// Encryptor interface of the store. The four buffer primitives are the cipher; here they
// return -1 (no cipher), so a descendant supplies them. A descendant calls DetachFromStore()
// first in its destructor.
class TqvEncryptor : public TComponent {
    Q_OBJECT
public:
    explicit TqvEncryptor(QObject *owner = nullptr);
    ~TqvEncryptor() override;

    bool Active = true;
    QStringList EncryptKeys;
    bool EncryptAll = false;

    void AttachStore(TqvStorage *store);
    TqvStorage *Store() const { return m_store; }
    uint16_t LastValueType() const { return m_valueType; }

    virtual int DecryptBuffer(char *buffer, int size) { return -1; }
    virtual int EncryptBuffer(char *buffer, int size) { return -1; }
    virtual int DecryptedSize(int size) { return -1; }
    virtual int EncryptedSize(int size) { return -1; }
    virtual void DecryptStore();
    virtual void DecryptWholeStore();
    virtual void DecryptKey(const QString &path);
    virtual void DecryptSection(const QString &path);
    virtual QByteArray DecryptKeyValue(const QString &path);
    virtual QString DecryptText(const QString &text);
    virtual void EncryptStore();
    virtual void EncryptWholeStore();
    virtual void EncryptKey(const QString &path);
    virtual void EncryptSection(const QString &path);
    virtual QString EncryptKeyValue(const QString &path);
    virtual QString EncryptText(const QString &text);
    virtual bool MatchesEncrypted(const QString &path, const QString &text);

protected:
    void DetachFromStore();

private:
    void forEachListed(bool encrypt);
    QString encryptValue(uint16_t type, const QByteArray &payload);
    QByteArray encryptBlock(QByteArray bytes);
    QByteArray decryptBlock(QByteArray bytes);
    static QString normalizeSection(const QString &path);
    QPointer<TqvStorage> m_store;
    uint16_t m_valueType = 0;
};
