#pragma once
// Key values: the key record with its typed value, and the cursor through which a store's
// values are written and read in every type. Conversions raise the errors of StorageError.h.

#include "StorageError.h"

#include "com/Variant.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>

class TqvStorage;

using TDateTime = double; // days since 1899-12-30, the time of day as the fraction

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
