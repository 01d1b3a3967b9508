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
//
// A VT_STRING variant may read text lent to it (VariantTextLoan) instead of owning it: every
// copy or move of it owns its text, and the loan's end gives it an owned copy, so that no
// variant ever reads lent text after the lender took it back.

#include <QByteArray>
#include <QByteArrayView>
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

class VariantTextLoan;

class Variant {
public:
    using Array = std::vector<Variant>;

    Variant() = default; // VT_EMPTY
    // Copies and moves of a variant reading lent text own a copy of that text.
    Variant(const Variant &o) : m_vt(o.m_vt), m_number(o.m_number), m_n(o.m_n), m_p(o.m_p) {
        if (isLent()) [[unlikely]]
            ownLentText();
    }
    Variant(Variant &&o) noexcept : m_vt(o.m_vt), m_number(o.m_number), m_n(o.m_n), m_p(std::move(o.m_p)) {
        if (isLent()) [[unlikely]]
            ownLentText();
    }
    Variant &operator=(const Variant &o) {
        if (this != &o)
            assign(o);
        return *this;
    }
    Variant &operator=(Variant &&o) noexcept {
        if (this != &o)
            assign(std::move(o));
        return *this;
    }
    ~Variant() {
        if (isLent()) [[unlikely]]
            leaveLoan();
    }

    static Variant null() { return Variant(VT_NULL, std::monostate{}); }
    static Variant fromInt8(int8_t v);
    static Variant fromInt16(int16_t v);
    static Variant fromInt32(int32_t v) { return Variant(VT_I4, int64_t(v)); }
    static Variant fromInt64(int64_t v) { return Variant(VT_I8, v); }
    static Variant fromUInt8(uint8_t v);
    static Variant fromUInt16(uint16_t v);
    static Variant fromUInt32(uint32_t v);
    static Variant fromUInt64(uint64_t v);
    static Variant fromFloat(float v);
    static Variant fromDouble(double v) { return Variant(VT_R8, v); }
    // Currency: a signed count of ten-thousandths.
    static Variant fromCurrency(int64_t tenThousandths);
    // Date: days since 1899-12-30, the time of day as the fraction (see OleDate.h).
    static Variant fromDate(double oleDate);
    static Variant fromBool(bool v) { return Variant(VT_BOOL, v); }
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
    // Every signed and unsigned integer tag, error, Boolean (0/1).
    int64_t asInt64() const {
        switch (m_number) {
        case SignedNumber:
            return m_n.i;
        case UnsignedNumber:
            return int64_t(m_n.u);
        case BooleanNumber:
            return m_n.b ? 1 : 0;
        default:
            return 0;
        }
    }
    // VT_R4, VT_R8, VT_DATE, VT_DECIMAL.
    double asDouble() const { return m_number == RealNumber ? m_n.d : 0.0; }
    int64_t asCurrency() const;                                        // VT_CY
    bool asBool() const { return m_number == BooleanNumber && m_n.b; } // VT_BOOL
    bool isNullWide() const;                                           // VT_BSTR with no string at all
    QString asWide() const;                                            // VT_BSTR
    QByteArray asAnsi() const;                                         // VT_STRING (lent text: an owned copy)
    // The bytes of a VT_STRING in place, with no copy; valid while this variant lives
    // unchanged (for lent text, also only until the loan ends). Empty for other tags.
    inline QByteArrayView ansiView() const;
    // The text is lent to this variant (see VariantTextLoan) rather than owned.
    bool isLent() const { return m_number == LentText; }
    QObject *asObject() const; // VT_DISPATCH, VT_UNKNOWN; nullptr once the object is gone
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
    friend class VariantTextLoan;
    // Numbers live beside the other payloads, so that copying, assigning and destroying a
    // numeric variant is plain data work.
    // LentText: a VT_STRING reading the text of a loan in place (m_n.loan; no payload).
    enum Number : uint8_t { NoNumber, SignedNumber, UnsignedNumber, RealNumber, BooleanNumber, LentText };
    using Payload = std::variant<QString, QByteArray, QPointer<QObject>, std::shared_ptr<const Array>,
                                 std::shared_ptr<Variant>>;
    // A borrower of `loan`'s text (made by VariantTextLoan::lend).
    explicit Variant(VariantTextLoan *loan);
    template <typename Source> void assign(Source &&o) {
        if (isLent())
            leaveLoan();
        m_vt = o.m_vt;
        m_number = o.m_number;
        m_n = o.m_n;
        m_p = std::forward<Source>(o).m_p;
        if (isLent()) [[unlikely]]
            ownLentText();
    }
    // A copy or move of the loan's borrower (m_n.loan copied): gets a copy of the text.
    void ownLentText();
    // This borrower is gone: the loan forgets it (unless it abandoned it since).
    void leaveLoan();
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
        VariantTextLoan *loan;
    } m_n{};
    std::optional<Payload> m_p;
};

// Text lent to a variant while the lender holds it (the argument of a call): the variant
// made by lend() reads it in place, with no copy and no reference count. Copies and moves
// of it own their text; when the loan ends (end(), the next lend(), or the loan's
// destruction) the variant, if it still exists, gets an owned copy. A loan and its
// borrower belong to one thread.
class VariantTextLoan {
public:
    VariantTextLoan() = default;
    VariantTextLoan(const VariantTextLoan &) = delete;
    VariantTextLoan &operator=(const VariantTextLoan &) = delete;
    ~VariantTextLoan() { end(); }

    // A VT_STRING variant reading `length` bytes at `text`, which stay valid and unchanged
    // until the loan ends; the loan made before ends first.
    Variant lend(const char *text, qsizetype length) {
        end();
        m_text = text;
        m_length = length;
        return Variant(this);
    }
    // The lender takes the text back (the borrower still reading it gets a copy).
    void end() {
        if (m_borrower) [[unlikely]]
            giveCopy();
        m_text = nullptr;
        m_length = 0;
        m_copied = false;
    }
    // The loan of a call that a bail-out (a longjmp past its frames) ended: the borrower
    // went with those frames, so it is forgotten, not given a copy.
    void abandon() {
        m_borrower = nullptr;
        m_text = nullptr;
        m_length = 0;
        m_copied = false;
    }
    QByteArrayView text() const { return {m_text, m_length}; }
    // The text as a QByteArray of its own, for asAnsi(): short text goes into a buffer
    // that is reused while nothing else holds it.
    QByteArray copy();

private:
    friend class Variant;
    void giveCopy();
    const char *m_text = nullptr;
    qsizetype m_length = 0;
    Variant *m_borrower = nullptr;
    QByteArray m_copy;
    bool m_copied = false; // m_copy holds the current text
};

inline Variant::Variant(VariantTextLoan *loan) : m_vt(VT_STRING), m_number(LentText) {
    m_n.loan = loan;
    loan->m_borrower = this;
}

inline void Variant::leaveLoan() {
    if (m_n.loan->m_borrower == this)
        m_n.loan->m_borrower = nullptr;
}

inline QByteArrayView Variant::ansiView() const {
    if (isLent())
        return m_n.loan->text();
    if (auto p = payload<QByteArray>())
        return *p;
    return {};
}

// Raised by a variant conversion that has no result.
class EVariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
