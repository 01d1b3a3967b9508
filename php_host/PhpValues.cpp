#include "Variant.h"

#include <cstring>

#include "PhpRuntime.h"

void SetZvalNull(zval *value) { Z_TYPE_INFO_P(value) = IS_NULL; }
void SetZvalLong(zval *value, zend_long n) { ZVAL_LONG(value, n); }
void SetZvalDouble(zval *value, double d) { ZVAL_DOUBLE(value, d); }
void SetZvalBool(zval *value, bool b) { ZVAL_BOOL(value, b); }

void SetZvalString(zval *value, const char *text) {
    if (!text)
        text = "";
    ZVAL_STR(value, zbStringInit(text, std::strlen(text), false));
}

namespace {

// A host copy of runtime text. Up to a small size it goes into `buffer` when no variant
// holds that any more (its bytes are overwritten in place); a buffer still held elsewhere
// is left alone and a new one takes its place (copy on write).
QByteArray copyRuntimeText(QByteArray &buffer, const char *text, size_t length) {
    constexpr qsizetype Reused = 256;
    if (length > static_cast<size_t>(Reused))
        return QByteArray(text, static_cast<qsizetype>(length));
    if (!buffer.isDetached() || buffer.capacity() < Reused)
        buffer = QByteArray(Reused, Qt::Uninitialized);
    QByteArray::DataPointer &d = buffer.data_ptr();
    std::memcpy(d.data(), text, length);
    d.size = static_cast<qsizetype>(length);
    d.data()[length] = '\0';
    return buffer;
}

} // namespace

namespace {

// The variant of a runtime value; `text` makes the string variant of its bytes.
template <typename MakeText> Variant toVariant(const zval *value, MakeText text) {
    if (!value)
        return Variant::null();
    value = zbDeref(value);
    switch (Z_TYPE_P(value)) {
    case IS_LONG: {
        // This runtime's integers have 64 bits; those beyond 32 keep their value.
        const zend_long n = Z_LVAL_P(value);
        return n >= INT32_MIN && n <= INT32_MAX ? Variant::fromInt32(static_cast<int32_t>(n))
                                                : Variant::fromInt64(n);
    }
    case IS_DOUBLE:
        return Variant::fromDouble(Z_DVAL_P(value));
    case IS_TRUE:
        return Variant::fromBool(true);
    case IS_FALSE:
        return Variant::fromBool(false);
    case IS_STRING: {
        // up to the first zero byte
        const char *bytes = Z_STRVAL_P(value);
        const void *zero = std::memchr(bytes, 0, Z_STRLEN_P(value));
        return text(bytes, zero ? static_cast<const char *>(zero) - bytes : Z_STRLEN_P(value));
    }
    default:
        return Variant::null();
    }
}

} // namespace

Variant ZvalToVariant(const zval *value) {
    thread_local QByteArray buffer;
    return toVariant(value, [](const char *text, size_t length) {
        return Variant::fromAnsi(copyRuntimeText(buffer, text, length));
    });
}

Variant ZvalToVariant(const zval *value, VariantTextLoan &loan) {
    return toVariant(value, [&loan](const char *text, size_t length) {
        return loan.lend(text, static_cast<qsizetype>(length));
    });
}

namespace {

[[gnu::noinline]] void setZvalWide(zval *value, const Variant &v) {
    SetZvalString(value, v.isNullWide() ? "" : v.asWide().toUtf8().constData());
}

} // namespace

void VariantToZval(const Variant &v, zval *value) {
    // Empty, Null and references (whatever they refer to) fall to the default.
    switch (v.vt()) {
    case VT_I2:
    case VT_I4:
    case VT_ERROR:
    case VT_UI1:
        SetZvalLong(value, static_cast<zend_long>(v.asInt64()));
        break;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        SetZvalDouble(value, v.asDouble());
        break;
    case VT_BOOL:
        SetZvalBool(value, v.asBool());
        break;
    case VT_BSTR:
        setZvalWide(value, v);
        break;
    case VT_STRING: {
        // up to the first zero byte, read in place
        const QByteArrayView text = v.ansiView();
        const void *zero = text.empty() ? nullptr : std::memchr(text.data(), 0, static_cast<size_t>(text.size()));
        const size_t length = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text.data())
                                   : static_cast<size_t>(text.size());
        ZVAL_STR(value, zbStringInit(text.data(), length, false));
        break;
    }
    default:
        SetZvalNull(value);
        break;
    }
}
