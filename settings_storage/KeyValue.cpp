/*
 * Converts the typed value of a key record to and from the types a program works with. Setters
 * clear the record, set its ValueType and put the value either in Data (text and bytes) or in the
 * eight raw bytes of Value (numbers, points, booleans). The As methods switch on ValueType and
 * convert; where they have no conversion they end in conversionError, which names the key by its
 * full path. The cursor does not own the record, so SetKey must point it at a live one first. With
 * no key, setters store nothing and getters give zero or empty results.
 */
#include "KeyValue.h"

#include "BinaryText.h"
#include "PropertyStream.h"
#include "SettingsStore.h"
#include "StorageError.h"

#include "com/OleDate.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace {

// Value is a bare byte array with no alignment for wider types, so the bytes are copied out
// instead of being read through a cast pointer. T must fit in eight bytes and match the type that
// the key's ValueType was stored with.
template <typename T> T payload(const TqvKeyItem &k) {
    T v;
    std::memcpy(&v, k.Value, sizeof v);
    return v;
}

template <typename T> void setPayload(TqvKeyItem &k, T v) { std::memcpy(k.Value, &v, sizeof v); }

// Nearest integer, halves to the even neighbour; out of range is a conversion error.
int64_t roundToInt64(double v) {
    const double r = std::nearbyint(v);
    // The upper bound is exclusive because 2^63 is the first double past the int64_t range. The
    // negated test also catches NaN, for which both comparisons are false.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EConvertError(QStringLiteral("Invalid floating point operation"));
    return int64_t(r);
}

QString floatToText(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 reads as 0.3.
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e < 0)
        return s;
    // 1.5e-07 -> 1.5E-7, 1e+20 -> 1E20
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    bool negative = exponent.startsWith(u'-');
    if (exponent.startsWith(u'-') || exponent.startsWith(u'+'))
        exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.startsWith(u'0'))
        exponent.remove(0, 1);
    return mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
}

QString currencyToText(int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating as uint64_t gives the right magnitude even for INT64_MIN, which has no positive
    // int64_t counterpart.
    const uint64_t a = negative ? uint64_t(0) - uint64_t(tenThousandths) : uint64_t(tenThousandths);
    QString s = QString::number(a / 10000);
    // The padding to four digits keeps leading zeros of the fraction. 10500 splits into 1 and 500,
    // which becomes "0500", then "05", and so "1.05"; unpadded it would read 1.5.
    QString fraction = QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0'));
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        s += u'.' + fraction;
    return negative ? u'-' + s : s;
}

QString dateTimeToText(double oleDate) {
    const QDateTime dt = OleDate::toDateTime(oleDate);
    const QLocale locale = QLocale::system();
    QString text = locale.toString(dt.date(), QLocale::ShortFormat);
    // Midnight counts as a date without a time, so a value such as 45000.0 shows the date alone.
    if (dt.time() != QTime(0, 0)) {
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        // The time zone marker t is taken out of the long format and the rest is kept.
        timeFormat.remove(QLatin1String(" t")).remove(u't');
        text += u' ' + locale.toString(dt.time(), timeFormat.trimmed());
    }
    return text;
}

QByteArray numberText(const QByteArray &text) { return text.trimmed(); }

// Reads decimal text, or hexadecimal after $ or 0x, within the inclusive range min to max. "$1F"
// gives 31, while "$FFFFFFFF" is 4294967295 and raises EConvertError when max is INT32_MAX. Blank
// text raises too, unlike a kvEmpty key, which its callers read as 0.
int64_t parseInteger(const QByteArray &text, int64_t min, int64_t max) {
    const QByteArray t = numberText(text);
    bool ok = false;
    int64_t v = 0;
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith("0x") || t.startsWith("0X"))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(text)));
    return v;
}

double parseFloat(const QByteArray &text) {
    bool ok = false;
    // The C locale keeps the decimal point a dot whatever the user's settings, matching what
    // floatToText writes.
    const double v = QLocale::c().toDouble(QString::fromUtf8(numberText(text)), &ok);
    if (!ok)
        throw EConvertError(
            QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromUtf8(text)));
    return v;
}

} // namespace

TqvKeyWrapper::~TqvKeyWrapper() = default;

// ClearValue runs first so that a four-byte value leaves the other four bytes of Value zero and no
// old Data behind.
template <typename T> void TqvKeyWrapper::setTyped(uint16_t type, T value) {
    if (!m_key)
        return;
    ClearValue();
    m_key->ValueType = type;
    setPayload(*m_key, value);
}

// Empties the contents but leaves ValueType as it was, so a caller that wants an empty key must
// also set kvEmpty.
void TqvKeyWrapper::ClearValue() {
    if (!m_key)
        return;
    m_key->Data.clear();
    std::memset(m_key->Value, 0, sizeof m_key->Value);
}

void TqvKeyWrapper::SetString(const QString &text) { SetString8(text.toUtf8()); }

// The text must not be a reference to the key's own Data, which ClearValue empties before the
// assignment.
void TqvKeyWrapper::SetString8(const QByteArray &text) {
    if (!m_key)
        return;
    ClearValue();
    m_key->ValueType = kvString;
    m_key->Data = text;
}

void TqvKeyWrapper::SetBinary(const void *buffer, int count) {
    if (!m_key)
        return;
    ClearValue();
    m_key->ValueType = kvBinary;
    // The bytes are copied, so the caller keeps its buffer; a negative count is stored as no
    // bytes.
    m_key->Data = QByteArray(static_cast<const char *>(buffer), count > 0 ? count : 0);
}

void TqvKeyWrapper::SetStream(QIODevice &stream) {
    // Rewinds first, so the whole stream is stored wherever its position stood.
    stream.seek(0);
    SetBinary(stream.readAll());
}

void TqvKeyWrapper::SetInteger(int32_t value) { setTyped(kvInteger, value); }

void TqvKeyWrapper::SetFloat(double value) { setTyped(kvFloat, value); }

void TqvKeyWrapper::SetDateTime(TDateTime value) { setTyped(kvDateTime, value); }

void TqvKeyWrapper::SetPoint(QPoint value) {
    if (!m_key)
        return;
    ClearValue();
    m_key->ValueType = kvPoint;
    // x takes the first four bytes of Value and y the last four; AsString reads them back in the
    // same order.
    const int32_t xy[2] = {int32_t(value.x()), int32_t(value.y())};
    std::memcpy(m_key->Value, xy, sizeof xy);
}

void TqvKeyWrapper::SetInt64(int64_t value) { setTyped(kvInt64, value); }

// Picks the key type from the variant's type tag. The small integer types share kvInteger, both
// float sizes become kvFloat, and empty or null makes the key kvEmpty.
void TqvKeyWrapper::SetVariant(const Variant &value) {
    if (!m_key)
        return;
    const Variant &v = value;
    switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
        ClearValue();
        m_key->ValueType = kvEmpty;
        return;
    case VT_I2:
    case VT_I4:
    case VT_UI1:
        SetInteger(int32_t(v.asInt64()));
        return;
    case VT_R4:
    case VT_R8:
        SetFloat(v.asDouble());
        return;
    case VT_CY:
        setTyped(kvCurrency, int64_t(v.asCurrency()));
        return;
    case VT_DATE:
        SetDateTime(v.asDouble());
        return;
    case VT_BSTR:
        SetString(v.asWide());
        return;
    case VT_STRING:
        SetString8(v.asAnsi());
        return;
    case VT_BOOL:
        // Booleans are held as a 32-bit 1 or 0, the width that AsInteger, AsString and AsVariant
        // read back.
        setTyped(kvBoolean, int32_t(v.asBool() ? 1 : 0));
        return;
    case VT_I8:
        SetInt64(v.asInt64());
        return;
    default:
        ClearValue(); // no value of this kind is stored; the key keeps its type
        return;
    }
}

QBuffer &TqvKeyWrapper::scratch() {
    if (!m_stream)
        m_stream = std::make_unique<QBuffer>();
    // QBuffer does not accept setData while it is open, so the buffer is closed before it is
    // emptied and reopened. The same buffer serves each call until ReleaseStream, so a reference
    // from an earlier call sees its contents replaced.
    m_stream->close();
    m_stream->setData(QByteArray());
    m_stream->open(QIODevice::ReadWrite);
    return *m_stream;
}

void TqvKeyWrapper::SetComponent(QObject *component) {
    QBuffer &s = scratch();
    qvWriteComponent(component, s);
    SetBinary(s.data());
}

QObject *TqvKeyWrapper::GetComponent(QObject *component) {
    QBuffer &s = scratch();
    if (m_key && (m_key->ValueType == kvString || m_key->ValueType == kvBinary))
        s.write(m_key->Data);
    // Writing left the position at the end; without the rewind the reader would find nothing.
    s.seek(0);
    return qvReadComponent(s, component);
}

bool TqvKeyWrapper::SetPersistent(QObject *object) {
    QBuffer &s = scratch();
    qvWriteProperties(object, s);
    SetBinary(s.data());
    return true;
}

bool TqvKeyWrapper::GetPersistent(QObject *object) {
    QBuffer &s = scratch();
    if (m_key && (m_key->ValueType == kvString || m_key->ValueType == kvBinary))
        s.write(m_key->Data);
    s.seek(0);
    // An empty stream has no property list to read, so the object then stays as it is and the call
    // still returns true.
    if (s.size() > 0)
        qvReadProperties(s, object);
    return true;
}

// Does not return, which is why the As methods can end with this call and no return statement.
void TqvKeyWrapper::conversionError(const char *typeWord) {
    RaiseStorageError(skGetValue, QStringLiteral("Can't read value of key \"%1\" as %2 type.")
                                      .arg(FullKeyName(), QLatin1String(typeWord)));
}

double TqvKeyWrapper::AsFloat() {
    if (!m_key)
        return 0;
    const TqvKeyItem &k = *m_key;
    switch (k.ValueType) {
    case kvEmpty:
        return 0;
    case kvString:
        return parseFloat(k.Data);
    case kvBinary:
        // Eight raw bytes are taken as a double in memory layout; any other length is a conversion
        // error.
        if (k.Data.size() == 8) {
            double v;
            std::memcpy(&v, k.Data.constData(), 8);
            return v;
        }
        break;
    case kvInteger:
        return payload<int32_t>(k);
    case kvFloat:
        return payload<double>(k);
    case kvCurrency:
        return double(payload<int64_t>(k)) / 10000.0;
    case kvInt64:
        return double(payload<int64_t>(k));
    default:
        break;
    }
    conversionError("float");
}

int64_t TqvKeyWrapper::AsInt64() {
    if (!m_key)
        return 0;
    const TqvKeyItem &k = *m_key;
    switch (k.ValueType) {
    case kvEmpty:
        return 0;
    case kvString:
        return parseInteger(k.Data, INT64_MIN, INT64_MAX);
    case kvBinary:
        if (k.Data.size() == 8) {
            int64_t v;
            std::memcpy(&v, k.Data.constData(), 8);
            return v;
        }
        break;
    case kvInteger:
        return payload<int32_t>(k);
    case kvFloat:
        // Fractions are rounded, not cut off, with halves going to the even neighbour: 2.5 gives 2
        // and 3.5 gives 4.
        return roundToInt64(payload<double>(k));
    case kvCurrency:
        return roundToInt64(double(payload<int64_t>(k)) / 10000.0);
    case kvInt64:
        return payload<int64_t>(k);
    default:
        break;
    }
    conversionError("Int64");
}

int32_t TqvKeyWrapper::AsInteger() {
    if (!m_key)
        return 0;
    const TqvKeyItem &k = *m_key;
    switch (k.ValueType) {
    case kvEmpty:
        return 0;
    case kvString:
        // Text outside the 32-bit range raises an error, whereas the numeric types below are cut
        // to their low 32 bits.
        return int32_t(parseInteger(k.Data, INT32_MIN, INT32_MAX));
    case kvBinary:
        if (k.Data.size() == 4) {
            int32_t v;
            std::memcpy(&v, k.Data.constData(), 4);
            return v;
        }
        break;
    case kvInteger:
        return payload<int32_t>(k);
    case kvFloat:
    case kvDateTime:
        // Rounds to 64 bits, then keeps the low 32: 4294967297.0 gives 1. A date-time gives its
        // day number rounded, so 45000.75 becomes 45001.
        return int32_t(uint32_t(uint64_t(roundToInt64(payload<double>(k)))));
    case kvCurrency:
        return int32_t(uint32_t(uint64_t(roundToInt64(double(payload<int64_t>(k)) / 10000.0))));
    case kvBoolean:
        return payload<int32_t>(k) != 0 ? 1 : 0;
    case kvInt64:
        return int32_t(uint32_t(uint64_t(payload<int64_t>(k))));
    default:
        break;
    }
    conversionError("integer");
}

QString TqvKeyWrapper::AsString() {
    if (!m_key)
        return {};
    const TqvKeyItem &k = *m_key;
    switch (k.ValueType) {
    case kvEmpty:
        return {};
    case kvString:
        return QString::fromUtf8(k.Data);
    case kvBinary:
        return BinaryToHex(k.Data);
    case kvInteger:
    case kvDword:
        return QString::number(payload<int32_t>(k));
    case kvFloat:
        return floatToText(payload<double>(k));
    case kvCurrency:
        return currencyToText(payload<int64_t>(k));
    case kvDateTime:
        return dateTimeToText(payload<double>(k));
    case kvBoolean:
        return payload<int32_t>(k) != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case kvPoint: {
        int32_t xy[2];
        std::memcpy(xy, k.Value, sizeof xy);
        return QStringLiteral("(%1,%2)").arg(xy[0]).arg(xy[1]);
    }
    case kvInt64:
        return QString::number(payload<int64_t>(k));
    default:
        break;
    }
    conversionError("string");
}

// Raises no conversion error: empty keys, points and unknown types come back as an empty variant.
// Text and binary both become an ANSI string variant, so the difference between those two types is
// lost here.
Variant TqvKeyWrapper::AsVariant() const {
    if (!m_key)
        return {};
    const TqvKeyItem &k = *m_key;
    switch (k.ValueType) {
    case kvString:
    case kvBinary:
        return Variant::fromAnsi(k.Data);
    case kvInteger:
    case kvDword:
        return Variant::fromInt32(payload<int32_t>(k));
    case kvFloat:
        return Variant::fromDouble(payload<double>(k));
    case kvCurrency:
        return Variant::fromCurrency(payload<int64_t>(k));
    case kvDateTime:
        return Variant::fromDate(payload<double>(k));
    case kvBoolean:
        return Variant::fromBool(payload<int32_t>(k) != 0);
    case kvInt64:
        return Variant::fromInt64(payload<int64_t>(k));
    default:
        return {};
    }
}

// Replaces the target's type and value but not its Name, SectionId or Fold, so a value can be
// moved between keys. The target must not be the cursor's own record, since it is cleared before
// the source is read.
void TqvKeyWrapper::CopyValueTo(TqvKeyItem &target) const {
    target.Data.clear();
    std::memset(target.Value, 0, sizeof target.Value);
    if (!m_key) {
        target.ValueType = kvEmpty;
        return;
    }
    target.ValueType = m_key->ValueType;
    switch (m_key->ValueType) {
    case kvEmpty:
        break;
    case kvString:
    case kvBinary:
        target.Data = m_key->Data;
        break;
    case kvInteger:
    case kvBoolean:
    case kvDword:
        // These types use the first four bytes; the rest stay zero from the memset above.
        std::memcpy(target.Value, m_key->Value, 4);
        break;
    default:
        std::memcpy(target.Value, m_key->Value, 8);
        break;
    }
}

int TqvKeyWrapper::ReadBytesTo(QIODevice &stream) const {
    if (!m_key || (m_key->ValueType != kvString && m_key->ValueType != kvBinary))
        return 0;
    stream.write(m_key->Data);
    return int(m_key->Data.size());
}

QString TqvKeyWrapper::KeyName() const { return m_key ? QString::fromUtf8(m_key->Name) : QString(); }

QString TqvKeyWrapper::FullKeyName() {
    const QString name = KeyName();
    // Section id 0 stands for no section, so the path is just a backslash and the name.
    if (!m_key || !m_store || m_key->SectionId == 0)
        return u'\\' + name;
    const int32_t id = m_key->SectionId;
    const TqvSectionItem *s = m_store->SectionAt(m_cachedSection);
    // The cached index is used only while the section there still has the key's id, since the
    // cursor may have moved to a key elsewhere. Otherwise a linear scan finds the section and
    // renews the cache for later calls.
    if (!s || s->Id != id) {
        m_cachedSection = -1;
        for (int i = 0; i < m_store->SectionCount(); ++i) {
            if (m_store->SectionAt(i)->Id == id) {
                m_cachedSection = i;
                break;
            }
        }
    }
    return u'\\' + m_store->SectionPath(m_cachedSection) + u'\\' + name;
}
