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

#include "ClientList.h"
#include "FormComponent.h"
#include "KeyValue.h"
#include "RecordArray.h"
#include "StorageError.h"

#include <QByteArray>
#include <QIODevice>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class TqvStorageData;
class TqvEncryptor;

struct TqvSectionItem {
    QByteArray Name;
    int32_t Id = 0;
    int32_t ParentId = 0; // 0: a child of the root
    uint64_t Fold = 0;    // qvFoldPrefix(Name), for searching
};
Q_DECLARE_TYPEINFO(TqvSectionItem, Q_RELOCATABLE_TYPE);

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
    TqvEncryptor *Encryptor() const;
    void SetEncryptor(TqvEncryptor *encryptor);
    TqvStorageData *StorageData() const;
    void SetStorageData(TqvStorageData *data);
    QString RootSection() const { return m_rootSection; }
    void SetRootSection(const QString &path);
    // The current section, put back after work that moves it by the section itself: its path
    // text names another section when a name in it holds a separator.
    struct SectionMark {
        int32_t id = 0; // 0: the root
        QString text;
    };
    SectionMark CurrentSection() const { return {currentId(), m_rootSection}; }
    // A section deleted meanwhile is found again (and created) by its text.
    void RestoreSection(const SectionMark &mark);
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
    // A section's keys and subsections as one binary image, and back (SectionStream.cpp).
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
    void setCurrent(int index, const QString &text);
    int findSectionBytes(QByteArrayView path, bool create, TqvFindOrigin origin);
    int findChildSection(QByteArrayView name, bool create);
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
    void writeImage(int32_t sectionId, QByteArray &image, int depth) const;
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
