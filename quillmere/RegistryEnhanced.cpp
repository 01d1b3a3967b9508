/*
 * Reads and writes registry values as variants, below the key and root set on the object, and
 * scrambles strings on request. A name may carry a subkey path, so each call splits it into a
 * path, added to Key, and a value name, then opens the key through a short-lived Accessor that
 * closes it again. The stored type picks the conversion on reading and the variant's type picks it
 * on writing, with BinaryType settling what these leave open. The text for unknown data types is
 * shared by all instances, while the splitter and the binary buffer belong to one object and are
 * overwritten from call to call.
 */
#include "RegistryEnhanced.h"

#include "StringSplitter.h"
#include "registry/Registry.h"

#include <QLoggingCategory>

#include <cctype>
#include <cstring>

namespace quillmere {

using namespace registry;

Q_LOGGING_CATEGORY(lcRegistryEnhanced, "quillmere.registry")

namespace {

// The message text of the component, shared by every instance.
QByteArray &messageText() {
    static QByteArray text;
    return text;
}

// RootKey and Access index these two tables directly, so their order must follow the enumerators.
const HKEY RootKeys[] = {HKEY_CLASSES_ROOT,  HKEY_CURRENT_CONFIG,   HKEY_CURRENT_USER, HKEY_DYN_DATA,
                         HKEY_LOCAL_MACHINE, HKEY_PERFORMANCE_DATA, HKEY_USERS};
const REGSAM AccessMasks[] = {KEY_ALL_ACCESS, KEY_EXECUTE, KEY_READ, KEY_WRITE};

// Modulus of the scrambler's chain.
constexpr int ScrambleModulus = 256;

// One open key for the length of one call; closed on every path.
class Accessor {
public:
    // Leaves key() null when the key can't be opened or created, so callers must test it before
    // read or write.
    Accessor(HKEY root, REGSAM access, const QString &fullKey, bool create) {
        // A leading "\" means the path starts at the root.
        QString path = fullKey;
        if (path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        const LONG rc = create ? RegCreateKeyEx(root, path, 0, access, &m_key)
                               : RegOpenKeyEx(root, path, 0, access, &m_key);
        if (rc != ERROR_SUCCESS) {
            m_key = nullptr;
            // A key that doesn't exist is an ordinary outcome of a read and isn't logged.
            if (rc != ERROR_FILE_NOT_FOUND)
                qCWarning(lcRegistryEnhanced, "%s\\%s: %s", qPrintable(RegRootName(root)), qPrintable(path),
                          qPrintable(RegLastErrorText()));
        }
    }
    ~Accessor() {
        if (m_key)
            RegCloseKey(m_key);
    }
    // A copy would close the same handle twice.
    Accessor(const Accessor &) = delete;
    Accessor &operator=(const Accessor &) = delete;

    HKEY key() const { return m_key; }

    void write(const QString &name, DWORD type, const QByteArray &data) {
        if (RegSetValueEx(m_key, name, type, data) != ERROR_SUCCESS)
            throw ERegistryException(
                QStringLiteral("Failed to set data for '%1': %2").arg(name, RegLastErrorText()));
    }
    QByteArray read(const QString &name) {
        QByteArray data;
        if (RegQueryValueEx(m_key, name, nullptr, &data) != ERROR_SUCCESS)
            throw ERegistryException(
                QStringLiteral("Failed to get data for '%1': %2").arg(name, RegLastErrorText()));
        return data;
    }

private:
    HKEY m_key = nullptr;
};

template <class T> QByteArray littleEndian(T value) {
    QByteArray data(sizeof(T), '\0');
    std::memcpy(data.data(), &value, sizeof(T)); // x86-64 is little-endian
    return data;
}

// Cuts the text at its first NUL and stores one terminator: "ab" becomes the three bytes 61 62 00.
QByteArray stringData(const QByteArray &text) {
    QByteArray data = text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
    data.append('\0');
    return data;
}

// Stored strings need not end in a NUL; without one the whole data is the text.
QByteArray upToNul(const QByteArray &data) {
    const qsizetype end = data.indexOf('\0');
    return end < 0 ? data : data.left(end);
}

// Pads to two digits, 10 giving "0A", because unscrambling takes exactly two digits per byte.
QByteArray hexByte(int value) { return QByteArray::number(value, 16).toUpper().rightJustified(2, '0'); }

int hexNumber(const QByteArray &digits) {
    bool ok = !digits.isEmpty();
    // Each character is checked first because toInt alone would also accept a sign, as in "+5".
    for (char c : digits)
        ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok)
        throw EConvertError(
            QStringLiteral("'$%1' is not a valid integer value").arg(QString::fromLatin1(digits)));
    return digits.toInt(nullptr, 16);
}

// The integer that the binary forms of other types carry (0 when the value has none).
std::int64_t integerOf(const Variant &value) {
    try {
        return value.toInt64();
    } catch (const EVariantError &) {
        // WriteValue then still stores its bytes, as zeros, instead of failing.
        return 0;
    }
}

} // namespace

TRegistryEnhanced::TRegistryEnhanced(QObject *owner) : QObject(owner), m_splitter(new TBrkApart(this)) {
    Access = kAllAccess;
    ScrambleKey.clear();
    BinaryType = btNone;
    RootKey = hkCurrentUser;
    setLangType(ltEnglish);
}

TRegistryEnhanced::~TRegistryEnhanced() { delete m_splitter; }

// Changes the shared text, so a call on one object, its constructor included, sets the language
// for all of them.
void TRegistryEnhanced::setLangType(TLangType value) {
    m_langType = value;
    // The French literal is split because the "e" after \xa9 is a hex digit and would be read as
    // part of the escape.
    if (value == ltFrench)
        messageText() = QByteArray("Type de donn\xc3\xa9"
                                   "e inconnu.");
    else
        messageText() = QByteArray("Unknown data type.");
}

QByteArray TRegistryEnhanced::unknownDataTypeText() { return messageText(); }

// Gives one leading backslash and drops one trailing: "Software\Quillmere\" becomes
// "\Software\Quillmere". The root itself becomes empty, so that a path can be appended directly.
QString TRegistryEnhanced::NormalizeKey(const QString &key) {
    if (key.isEmpty() || key == QLatin1String("\\"))
        return QString();
    QString k = key;
    if (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    if (!k.startsWith(QLatin1Char('\\')))
        k.prepend(QLatin1Char('\\'));
    return k;
}

QStringList TRegistryEnhanced::namePieces(const QString &name) {
    m_splitter->BreakString = QStringLiteral("\\");
    m_splitter->AllowEmptyString = false;
    m_splitter->BaseString = name;
    m_splitter->Split();
    return m_splitter->Pieces;
}

// Relies on the pieces namePieces has just left in the splitter: for "Sub\Name" it drops "Name",
// joins the rest and returns "\Sub". A plain name has no path and gives an empty string.
QString TRegistryEnhanced::ExtractKeyPath(const QString &name) {
    const QStringList pieces = namePieces(name);
    if (pieces.size() < 2)
        return QString();
    m_splitter->Pieces.removeLast();
    m_splitter->Join();
    return QLatin1Char('\\') + m_splitter->BaseString;
}

QString TRegistryEnhanced::ExtractValueName(const QString &name) {
    const QStringList pieces = namePieces(name);
    return pieces.size() < 2 ? name : pieces.last();
}

QString TRegistryEnhanced::fullKey(const QString &name) { return NormalizeKey(Key) + ExtractKeyPath(name); }

QByteArray TRegistryEnhanced::ScrambleString(const QByteArray &text, TScrambleDirection direction) const {
    const qsizetype length = ScrambleKey.size();
    qsizetype i = 0;
    // The next key byte, used cyclically from the first; no key mixes in nothing.
    auto nextKeyByte = [&]() -> int {
        if (length == 0)
            return 0;
        // i counts from 1 and wraps after the last key byte. Both directions take one key byte per
        // character and none for the seed, which keeps them in step.
        i = i < length ? i + 1 : 1;
        return std::uint8_t(ScrambleKey[i - 1]);
    };
    QByteArray result;
    if (direction == sdScramble) {
        // Each output byte feeds the next, starting from the seed, which is written first. With
        // seed 10, key "A" (65) and text "B" (66): 10 + 66 = 76, 76 xor 65 = 13, giving "0A0D".
        const int seed = ScrambleSeed & 0xff;
        result = hexByte(seed);
        int prev = seed;
        for (char ch : text) {
            int v = (prev + std::uint8_t(ch)) % ScrambleModulus;
            v ^= nextKeyByte();
            result += hexByte(v);
            prev = v;
        }
        return result;
    }
    // The first two digits are the seed; an empty text has none and raises EConvertError. A single
    // digit left over at the end is ignored.
    int prev = hexNumber(text.left(2));
    for (qsizetype pos = 2; pos + 1 < text.size(); pos += 2) {
        const int d = hexNumber(text.mid(pos, 2));
        const int e = d ^ nextKeyByte();
        // Undoes the addition modulo 256: for "0A0D", 13 xor 65 = 76 and 76 - 10 = 66, "B" again.
        const int code = prev < e ? e - prev : e - prev + ScrambleModulus;
        // Only a NUL character gives the modulus itself, which is no character: it is lost.
        if (code > 0 && code < 256)
            result += char(code);
        // The chain runs over the stored byte, not the decoded one, as in scrambling.
        prev = d;
    }
    return result;
}

Variant TRegistryEnhanced::ReadValue(const QString &name) {
    if (Key.isEmpty())
        return Variant();
    Accessor reg(RootKeys[RootKey], AccessMasks[Access], fullKey(name), false);
    if (!reg.key())
        return Variant();
    const QString valueName = ExtractValueName(name);
    DWORD type = REG_NONE;
    // The null data pointer asks for the type alone.
    const bool exists =
        RegQueryValueEx(reg.key(), valueName, &type, static_cast<QByteArray *>(nullptr)) == ERROR_SUCCESS;
    if (!exists)
        return Variant(); // a missing value counts as an unknown type, and never raises
    switch (type) {
    case REG_SZ: {
        const QByteArray text = upToNul(reg.read(valueName));
        return Variant::fromAnsi(BinaryType == btEncryptString ? ScrambleString(text, sdUnscramble) : text);
    }
    // Returned as stored: neither expanded nor unscrambled, whatever BinaryType says.
    case REG_EXPAND_SZ:
        return Variant::fromAnsi(upToNul(reg.read(valueName)));
    case REG_DWORD: {
        const QByteArray data = reg.read(valueName);
        std::int32_t value = 0;
        // Short data leave the upper bytes zero and longer data are cut to four.
        std::memcpy(&value, data.constData(), std::min<size_t>(sizeof value, size_t(data.size())));
        return Variant::fromInt32(value);
    }
    case REG_BINARY: {
        // Data longer than the buffer are cut; bytes missing from short data count as zero.
        const QByteArray data = reg.read(valueName);
        // The buffer outlives the call, so bytes of an earlier read would otherwise show behind
        // short data.
        m_buffer.fill(0);
        std::memcpy(m_buffer.data(), data.constData(), std::min(m_buffer.size(), size_t(data.size())));
        // The bytes 01 02 00 00 read as 513 here, but as 1 with btBinary32BitMin; other settings
        // give an empty variant.
        if (BinaryType == btBinary32BitMax) {
            std::int32_t value;
            std::memcpy(&value, m_buffer.data(), sizeof value);
            return Variant::fromInt32(value);
        }
        if (BinaryType == btBinary32BitMin)
            return Variant::fromUInt8(m_buffer[0]);
        return Variant();
    }
    default:
        // RaiseExceptions governs only unknown types; a failed read or write of data raises
        // ERegistryException regardless.
        if (RaiseExceptions)
            throw ERegistryEnhanced(messageText());
        return Variant();
    }
}

void TRegistryEnhanced::WriteValue(const QString &name, const Variant &value) {
    if (Key.isEmpty())
        return;
    // Unlike reading, writing creates the key if it is missing. If that fails, the call returns
    // without raising.
    Accessor reg(RootKeys[RootKey], AccessMasks[Access], fullKey(name), true);
    if (!reg.key())
        return;
    const QString valueName = ExtractValueName(name);
    switch (value.vt()) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
        // Unsigned values keep their bits: 4294967295 is stored as FF FF FF FF and ReadValue
        // returns it as -1.
        reg.write(valueName, REG_DWORD, littleEndian(std::int32_t(value.asInt64())));
        return;
    case VT_BOOL:
        reg.write(valueName, REG_DWORD, littleEndian(std::int32_t(value.asBool() ? 1 : 0)));
        return;
    case VT_R8:
    case VT_DATE:
        reg.write(valueName, REG_BINARY, littleEndian(value.asDouble()));
        return;
    case VT_CY:
        reg.write(valueName, REG_BINARY, littleEndian(value.asCurrency()));
        return;
    case VT_STRING: {
        const QByteArray text = value.asAnsi();
        reg.write(valueName, REG_SZ,
                  stringData(BinaryType == btEncryptString ? ScrambleString(text, sdScramble) : text));
        return;
    }
    default:
        break;
    }
    // Every other type (empty, null, single, wide string, 64-bit integer, object, error, array).
    switch (BinaryType) {
    case btNone:
        if (RaiseExceptions)
            throw ERegistryEnhanced(messageText());
        return;
    // Only VT_STRING values are scrambled; for the types reaching this point nothing is written
    // and nothing raised.
    case btEncryptString:
        return;
    case btExpandString:
        reg.write(valueName, REG_EXPAND_SZ, stringData(value.toText().toUtf8()));
        return;
    case btBinary32BitMax: // the value's integer, little-endian
        reg.write(valueName, REG_BINARY, littleEndian(std::int32_t(integerOf(value))));
        return;
    case btBinary32BitMin: { // the value's integer, little-endian, in 16 bytes
        QByteArray data = littleEndian(integerOf(value));
        // The upper eight bytes are zero even for negative values: -1 is stored as eight FF bytes
        // and eight 00 bytes.
        data.append(QByteArray(8, '\0'));
        reg.write(valueName, REG_BINARY, data);
        return;
    }
    }
}

} // namespace quillmere
