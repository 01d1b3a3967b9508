#pragma once

#include "com/Variant.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

// Raised by TRegistryEnhanced for an unknown data type; the message is 8-bit text (UTF-8).

namespace quillmere {

class TBrkApart;

class ERegistryEnhanced : public std::runtime_error {
public:
    explicit ERegistryEnhanced(const QByteArray &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised when the registry refuses to store or to read a value.
class ERegistryException : public std::runtime_error {
public:
    explicit ERegistryException(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Raised when a scrambled text does not start with two hexadecimal digits.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Reads and writes one named value under a configured registry key, picking the registry
// type from the variant's type; strings can be scrambled. A value name may carry a subkey
// path: "Sub1\Sub2\Value" is the value Value in Key\Sub1\Sub2.
class TRegistryEnhanced : public QObject {
    Q_OBJECT
public:
    // Ordinal orders are fixed: the lookup tables are indexed by them.
    enum TAccess { kAllAccess, kExecute, kRead, kWrite };
    Q_ENUM(TAccess)
    enum TBinaryType { btNone, btEncryptString, btExpandString, btBinary32BitMax, btBinary32BitMin };
    Q_ENUM(TBinaryType)
    enum TLangType { ltFrench, ltEnglish };
    Q_ENUM(TLangType)
    enum TRootKey {
        hkClassesRoot,
        hkCurrentConfig,
        hkCurrentUser,
        hkDynData,
        hkLocalMachine,
        hkPerformanceData,
        hkUsers
    };
    Q_ENUM(TRootKey)
    enum TScrambleDirection { sdScramble, sdUnscramble };

private:
    Q_PROPERTY(TAccess Access MEMBER Access)
    Q_PROPERTY(TBinaryType BinaryType MEMBER BinaryType)
    Q_PROPERTY(QString Key MEMBER Key)
    Q_PROPERTY(TLangType LangType READ langType WRITE setLangType)
    Q_PROPERTY(bool RaiseExceptions MEMBER RaiseExceptions)
    Q_PROPERTY(TRootKey RootKey MEMBER RootKey)

public:
    explicit TRegistryEnhanced(QObject *owner = nullptr);
    ~TRegistryEnhanced() override;

    TAccess Access = kAllAccess;
    TBinaryType BinaryType = btNone;
    QString Key; // empty switches every read and write off
    bool RaiseExceptions = false;
    TRootKey RootKey = hkCurrentUser;
    // Scrambler configuration: the key bytes and the chain's start (0..255).
    QByteArray ScrambleKey;
    int ScrambleSeed = 0;

    TLangType langType() const { return m_langType; }
    // Refills the message text shared by all instances.
    void setLangType(TLangType value);

    // The value, or an empty variant when Key is empty, the key or value is missing or the
    // type is not read. Throws ERegistryEnhanced for an unknown type with RaiseExceptions.
    Variant ReadValue(const QString &name);
    // Stores the value by the type of the variant (see the .cpp); does nothing for an empty Key.
    void WriteValue(const QString &name, const Variant &value);

    // Helpers, public for their users' tests.
    static QString NormalizeKey(const QString &key);
    QString ExtractKeyPath(const QString &name);
    QString ExtractValueName(const QString &name);
    QByteArray ScrambleString(const QByteArray &text, TScrambleDirection direction) const;

    // The text raised for an unknown data type, in the language assigned last.
    static QByteArray unknownDataTypeText();

private:
    QStringList namePieces(const QString &name);
    QString fullKey(const QString &name);

    TLangType m_langType = ltEnglish;
    TBrkApart *m_splitter;
    std::array<std::uint8_t, 2048> m_buffer{};
};

} // namespace quillmere
