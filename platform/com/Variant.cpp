/*
 * Builds, reads, converts and compares automation variants. The type tag m_vt goes with a number
 * in the union m_n, whose live member m_number names, or with a payload in m_p. The "as" readers
 * here return what is stored, or a default when the type differs; the "to" conversions follow
 * references first and throw EVariantError when no conversion exists. Byte text can also be lent:
 * m_n then points to a VariantTextLoan until ownLentText replaces it with a copy.
 */
#include "com/Variant.h"

#include "com/OleDate.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const Variant::Array &emptyArray() {
    // Static because asArray returns a reference to it, which must outlive the call.
    static const Variant::Array none;
    return none;
}

QString formatDouble(double d) {
    // Whole numbers below 1e15 fit int64_t exactly and print without a fraction, so 2.0 gives "2".
    // Others get 15 significant digits, which hides binary noise: 0.1 + 0.2 prints as "0.3".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<int64_t>(d));
    return QString::number(d, 'g', 15);
}

} // namespace

Variant Variant::fromInt8(int8_t v) { return Variant(VT_I1, int64_t(v)); }
Variant Variant::fromInt16(int16_t v) { return Variant(VT_I2, int64_t(v)); }
Variant Variant::fromUInt8(uint8_t v) { return Variant(VT_UI1, uint64_t(v)); }
Variant Variant::fromUInt16(uint16_t v) { return Variant(VT_UI2, uint64_t(v)); }
Variant Variant::fromUInt32(uint32_t v) { return Variant(VT_UI4, uint64_t(v)); }
Variant Variant::fromUInt64(uint64_t v) { return Variant(VT_UI8, v); }
Variant Variant::fromFloat(float v) { return Variant(VT_R4, double(v)); }
Variant Variant::fromCurrency(int64_t v) { return Variant(VT_CY, v); }
Variant Variant::fromDate(double v) { return Variant(VT_DATE, v); }
Variant Variant::fromError(int32_t v) { return Variant(VT_ERROR, int64_t(v)); }
Variant Variant::fromDecimal(double v) { return Variant(VT_DECIMAL, v); }
Variant Variant::fromWide(const QString &v) {
    // A null QString is stored as an empty string, so that only nullWide() stands for a null BSTR.
    return Variant(VT_BSTR, v.isNull() ? QString(QStringLiteral("")) : v);
}
Variant Variant::nullWide() { return Variant(VT_BSTR, std::monostate{}); }
Variant Variant::fromAnsi(const QByteArray &v) { return Variant(VT_STRING, v); }
Variant Variant::fromAnsi(QByteArray &&v) { return Variant(VT_STRING, std::move(v)); }
// The QPointer does not own the object; once the object is deleted, asObject returns null.
Variant Variant::fromDispatch(QObject *o) { return Variant(VT_DISPATCH, QPointer<QObject>(o)); }
Variant Variant::fromUnknown(QObject *o) { return Variant(VT_UNKNOWN, QPointer<QObject>(o)); }

Variant Variant::fromArray(Array items, VarType elementType) {
    // The mask drops flag bits from elementType, leaving the plain element type beside VT_ARRAY.
    // The items are shared as const and cannot change afterwards.
    return Variant(uint16_t(VT_ARRAY | (elementType & VT_TYPEMASK)),
                   std::make_shared<const Array>(std::move(items)));
}

Variant Variant::byRef(std::shared_ptr<Variant> target) {
    return Variant(uint16_t(VT_BYREF | VT_VARIANT), std::move(target));
}

uint16_t Variant::refVt() const {
    const auto &t = std::get<std::shared_ptr<Variant>>(*m_p);
    // Reports the target's type, although the stored tag is VT_BYREF|VT_VARIANT: a reference to a
    // VT_I4 gives VT_BYREF|VT_I4, and a null target gives VT_BYREF|VT_EMPTY.
    return uint16_t(VT_BYREF | (t ? t->vt() & ~VT_BYREF : VT_EMPTY));
}

// Returns the raw count of ten-thousandths, unscaled; other types give 0.
int64_t Variant::asCurrency() const { return m_vt == VT_CY && m_number == SignedNumber ? m_n.i : 0; }

bool Variant::isNullWide() const { return m_vt == VT_BSTR && !m_p; }

QString Variant::asWide() const {
    if (auto p = payload<QString>())
        return *p;
    return QString();
}

QByteArray Variant::asAnsi() const {
    if (isLent())
        return m_n.loan->copy();
    if (auto p = payload<QByteArray>())
        return *p;
    return QByteArray();
}

// ---- lent text ----------------------------------------------------------------------------

void Variant::ownLentText() {
    // The view must be taken before m_n is cleared, since m_n holds the only pointer used to reach
    // the loan. The view itself points at the lender's bytes and stays usable until they are
    // copied below.
    const QByteArrayView text = m_n.loan->text();
    m_number = NoNumber;
    m_n = {};
    m_p.emplace(std::in_place_type<QByteArray>, text.data(), text.size());
}

void VariantTextLoan::giveCopy() {
    // Ends the loan from the lender's side: the variant gets its own bytes and this loan forgets
    // it. The lent text must still be readable at this point.
    Variant *v = m_borrower;
    m_borrower = nullptr;
    v->ownLentText();
}

QByteArray VariantTextLoan::copy() {
    constexpr qsizetype Reused = 256;
    // Longer text gets a fresh array on each call. Text of up to 256 bytes is copied once into
    // m_copy, and further calls share that buffer.
    if (m_length > Reused)
        return QByteArray(m_text, m_length);
    if (!m_copied) {
        // A buffer still held elsewhere is left to its holders (copy on write).
        if (!m_copy.isDetached() || m_copy.capacity() < Reused)
            m_copy = QByteArray(Reused, Qt::Uninitialized);
        // Writing through the data pointer bypasses QByteArray's own bookkeeping, so the size and
        // the terminating zero have to be set by hand.
        QByteArray::DataPointer &d = m_copy.data_ptr();
        // memcpy requires valid pointers even for zero bytes, so empty text skips it.
        if (m_length)
            std::memcpy(d.data(), m_text, static_cast<size_t>(m_length));
        d.size = m_length;
        d.data()[m_length] = '\0';
        m_copied = true;
    }
    return m_copy;
}

QObject *Variant::asObject() const {
    if (auto p = payload<QPointer<QObject>>())
        return p->data();
    return nullptr;
}

const Variant::Array &Variant::asArray() const {
    if (auto p = payload<std::shared_ptr<const Array>>())
        return **p;
    return emptyArray();
}

std::shared_ptr<Variant> Variant::target() const {
    if (auto p = payload<std::shared_ptr<Variant>>())
        return *p;
    return nullptr;
}

const Variant &Variant::refTarget() const {
    const Variant *v = this;
    // Follows a chain of references to the first variant that is not one. A null target ends the
    // walk at a shared empty variant, so callers get a usable reference in that case too.
    while (v->m_vt == (VT_BYREF | VT_VARIANT)) {
        const auto &t = std::get<std::shared_ptr<Variant>>(*v->m_p);
        if (!t) {
            static const Variant empty;
            return empty;
        }
        v = t.get();
    }
    return *v;
}

QString Variant::toText() const {
    const Variant &v = deref();
    switch (v.m_vt) {
    case VT_EMPTY:
        return QString(QStringLiteral(""));
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_ERROR:
        return QString::number(v.asInt64());
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
        // Read as unsigned, so that values above INT64_MAX do not print as negative.
        return QString::number(v.m_n.u);
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        return formatDouble(v.asDouble());
    case VT_CY:
        return formatDouble(double(v.asCurrency()) / 10000.0);
    case VT_DATE: {
        const QDateTime dt = OleDate::toDateTime(v.asDouble());
        // A time of exactly midnight is left out: 2.0 prints as "1900-01-01", 2.25 as "1900-01-01
        // 06:00:00".
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case VT_BOOL:
        return v.asBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VT_BSTR:
        return v.isNullWide() ? QString(QStringLiteral("")) : v.asWide();
    case VT_STRING:
        return QString::fromUtf8(v.ansiView());
    // VT_NULL, arrays and objects end up here, unlike VT_EMPTY, which gives an empty string.
    default:
        throw EVariantError("Could not convert variant of type (" + std::to_string(v.m_vt) +
                            ") into type (String)");
    }
}

double Variant::toDouble() const {
    const Variant &v = deref();
    switch (v.m_vt) {
    case VT_EMPTY:
        return 0.0;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_ERROR:
    case VT_BOOL:
        return double(v.asInt64());
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
        return double(v.m_n.u);
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
    case VT_DATE:
        return v.asDouble();
    case VT_CY:
        return double(v.asCurrency()) / 10000.0;
    case VT_BSTR:
    case VT_STRING: {
        bool ok = false;
        // The whole trimmed text must be a number with a decimal point, whatever the locale;
        // "12abc" and empty text both throw.
        const double d = v.toText().trimmed().toDouble(&ok);
        if (!ok)
            throw EVariantError("Could not convert variant of type (String) into type (Double)");
        return d;
    }
    default:
        throw EVariantError("Could not convert variant of type (" + std::to_string(v.m_vt) +
                            ") into type (Double)");
    }
}

int64_t Variant::toInt64() const {
    const Variant &v = deref();
    switch (v.m_vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_ERROR:
    case VT_BOOL:
        return v.asInt64();
    case VT_BSTR:
    case VT_STRING: {
        bool ok = false;
        const qlonglong n = v.toText().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        break;
    }
    default:
        break;
    }
    const double d = v.toDouble();
    // The bounds are -2^63, included, and 2^63, excluded, which are exact as doubles. The negated
    // test also rejects NaN, for which both comparisons are false.
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
        throw EVariantError("Could not convert variant into type (Int64): out of range");
    return int64_t(std::nearbyint(d)); // banker's rounding, as automation rounds
}

bool Variant::toBool() const {
    const Variant &v = deref();
    if (v.m_vt == VT_BOOL)
        return v.asBool();
    if (v.m_vt == VT_BSTR || v.m_vt == VT_STRING) {
        const QString t = v.toText().trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return v.toDouble() != 0.0;
}

bool Variant::operator==(const Variant &o) const {
    // No conversion takes place: a VT_I2 of 5 and a VT_I4 of 5 are unequal.
    if (m_vt != o.m_vt)
        return false;
    if (isArray())
        return asArray() == o.asArray();
    if (m_vt == (VT_BYREF | VT_VARIANT))
        return target() == o.target();
    // Compared as bytes before m_number is looked at, because lent and owned text differ in
    // m_number yet must be equal when their bytes are.
    if (m_vt == VT_STRING)
        return ansiView() == o.ansiView();
    if (m_number != o.m_number || !(m_p == o.m_p))
        return false;
    switch (m_number) {
    case SignedNumber:
        return m_n.i == o.m_n.i;
    case UnsignedNumber:
        return m_n.u == o.m_n.u;
    case RealNumber:
        return m_n.d == o.m_n.d;
    case BooleanNumber:
        return m_n.b == o.m_n.b;
    default:
        // With no number stored, the payload comparison above has already decided.
        return true;
    }
}
