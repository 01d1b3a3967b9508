#pragma once
// Automation variant: a type tag plus a value, with the tags of OLE automation.
//
//   Variant v = Variant::fromInt32(5);     v.vt() == VT_I4
//   Variant s = Variant::fromAnsi("text"); v.vt() == VT_STRING (8-bit text, UTF-8 here)
//   Variant w = Variant::fromWide(QStringLiteral("text"));  VT_BSTR
//   Variant r = Variant::byRef(std::make_shared<Variant>(...)); r.vt() == (VT_BYREF | VT_VARIANT)
//
// Integers keep their width (a VT_I2 holds a value of -32768..32767); conversions that the
// callers need (text, integer, double) follow the automation rules with the C locale.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_STRING = 0x0100, // reference-counted 8-bit string
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

class Variant {
public:
    using Array = std::vector<Variant>;

    Variant() = default; // VT_EMPTY

    static Variant null();
    static Variant fromInt8(int8_t v);
    static Variant fromInt16(int16_t v);
    static Variant fromInt32(int32_t v);
    static Variant fromInt64(int64_t v);
    static Variant fromUInt8(uint8_t v);
    static Variant fromUInt16(uint16_t v);
    static Variant fromUInt32(uint32_t v);
    static Variant fromUInt64(uint64_t v);
    static Variant fromFloat(float v);
    static Variant fromDouble(double v);
    // Currency: a signed count of ten-thousandths.
    static Variant fromCurrency(int64_t tenThousandths);
    // Date: days since 1899-12-30, the time of day as the fraction (see OleDate.h).
    static Variant fromDate(double oleDate);
    static Variant fromBool(bool v);
    static Variant fromError(int32_t scode);
    static Variant fromDecimal(double v);
    static Variant fromWide(const QString &v);
    // A null wide string (the automation string pointer is nil): reads as empty text.
    static Variant nullWide();
    static Variant fromAnsi(const QByteArray &v);
    static Variant fromAnsi(QByteArray &&v);
    static Variant fromDispatch(QObject *object);
    static Variant fromUnknown(QObject *object);
    static Variant fromArray(Array items, VarType elementType = VT_VARIANT);
    // A reference to another variant; the tag is VT_BYREF | the target's tag.
    static Variant byRef(std::shared_ptr<Variant> target);

    uint16_t vt() const { return m_vt == (VT_BYREF | VT_VARIANT) ? refVt() : m_vt; }
    bool isEmpty() const { return m_vt == VT_EMPTY; }
    bool isNull() const { return m_vt == VT_NULL; }
    bool isByRef() const { return (vt() & VT_BYREF) != 0; }
    bool isArray() const { return (m_vt & VT_ARRAY) != 0; }

    // The raw value of the tag's kind; callers check vt() first.
    int64_t asInt64() const;     // every signed and unsigned integer tag, error, Boolean (0/1)
    double asDouble() const;     // VT_R4, VT_R8, VT_DATE, VT_DECIMAL
    int64_t asCurrency() const;  // VT_CY
    bool asBool() const;         // VT_BOOL
    bool isNullWide() const;     // VT_BSTR with no string at all
    QString asWide() const;      // VT_BSTR
    QByteArray asAnsi() const;   // VT_STRING
    QObject *asObject() const;   // VT_DISPATCH, VT_UNKNOWN; nullptr once the object is gone
    const Array &asArray() const;
    std::shared_ptr<Variant> target() const; // by-reference target
    // The value itself, or the referenced value for a by-reference variant.
    const Variant &deref() const { return m_vt == (VT_BYREF | VT_VARIANT) ? refTarget() : *this; }

    // Conversions by the automation rules (C locale). They throw EVariantError when
    // the value cannot be converted (Null, an object, an array, text that is no number).
    QString toText() const;
    int64_t toInt64() const;
    double toDouble() const;
    bool toBool() const;

    bool operator==(const Variant &o) const;

private:
    // Numbers live beside the other payloads, so that copying, assigning and destroying a
    // numeric variant is plain data work.
    enum Number : uint8_t { NoNumber, SignedNumber, UnsignedNumber, RealNumber, BooleanNumber };
    using Payload = std::variant<QString, QByteArray, QPointer<QObject>, std::shared_ptr<const Array>,
                                 std::shared_ptr<Variant>>;
    Variant(uint16_t vt, std::monostate) : m_vt(vt) {}
    Variant(uint16_t vt, int64_t v) : m_vt(vt), m_number(SignedNumber) { m_n.i = v; }
    Variant(uint16_t vt, uint64_t v) : m_vt(vt), m_number(UnsignedNumber) { m_n.u = v; }
    Variant(uint16_t vt, double v) : m_vt(vt), m_number(RealNumber) { m_n.d = v; }
    Variant(uint16_t vt, bool v) : m_vt(vt), m_number(BooleanNumber) { m_n.b = v; }
    // Built in place: no payload is moved or destroyed on the way.
    template <typename T>
        requires(!std::is_arithmetic_v<std::decay_t<T>> && !std::is_same_v<std::decay_t<T>, std::monostate>)
    Variant(uint16_t vt, T &&value)
        : m_vt(vt), m_p(std::in_place, std::in_place_type<std::decay_t<T>>, std::forward<T>(value)) {}
    uint16_t refVt() const;
    const Variant &refTarget() const;
    template <typename T> const T *payload() const { return m_p ? std::get_if<T>(&*m_p) : nullptr; }

    uint16_t m_vt = VT_EMPTY;
    Number m_number = NoNumber;
    union {
        int64_t i;
        uint64_t u;
        double d;
        bool b;
    } m_n{};
    std::optional<Payload> m_p;
};

// Raised by a variant conversion that has no result.
class EVariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
