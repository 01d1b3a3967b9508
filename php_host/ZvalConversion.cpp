#include "com/Variant.h"

#include <cstring>

#include "RuntimeApi.h"

void SetZvalString(zval *value, const char *text) {
    if (!text)
        text = "";
    ZVAL_STR(value, zbStringInit(text, std::strlen(text), false));
}

Variant ZvalToVariant(const zval *value) {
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
        // A copy of its own, short text in a buffer of the thread that is reused while no
        // other variant holds it (see VariantTextLoan::copy).
        thread_local VariantTextLoan loan;
        return Variant::fromAnsi(
            loan.lend(Z_STRVAL_P(value), static_cast<qsizetype>(zbTextLength(value))).asAnsi());
    }
    default:
        return Variant::null();
    }
}

void VariantTextToZval(const Variant &v, zval *value) {
    if (v.vt() == VT_BSTR) {
        SetZvalString(value, v.isNullWide() ? "" : v.asWide().toUtf8().constData());
        return;
    }
    // VT_STRING: up to the first zero byte, read in place
    const QByteArrayView text = v.ansiView();
    const void *zero = text.empty() ? nullptr : std::memchr(text.data(), 0, static_cast<size_t>(text.size()));
    const size_t length = zero ? static_cast<size_t>(static_cast<const char *>(zero) - text.data())
                               : static_cast<size_t>(text.size());
    ZVAL_STR(value, zbStringInit(text.data(), length, false));
}
