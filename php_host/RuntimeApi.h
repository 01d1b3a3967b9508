#pragma once

#include "PHPFunctions.h"

#include <QByteArray>

#include <bit>
#include <cstring>
#include <iterator>
#include <vector>
// The runtime's headers, for types and macros only: nothing here links against libphp.
// Every entry point is reached through `php` (bound with dlsym, see RuntimeBinding.cpp), and the
// globals macros EG/SG/PG/CG are re-pointed at the bound data exports. Include this file
// last, after every C++ and Qt header: php.h redefines a few C library names.

extern "C" {
// php.h first: the other headers rely on what it sets up.
#include <php.h>

#include <SAPI.h>
#include <ext/standard/basic_functions.h>
#include <ext/standard/credits.h>
#include <ext/standard/css.h>
#include <ext/standard/file.h>
#include <ext/standard/head.h>
#include <ext/standard/html.h>
#include <ext/standard/info.h>
#include <ext/standard/php_string.h>
#include <ext/standard/url.h>
#include <php_ini.h>
#include <php_main.h>
#include <php_network.h>
#include <php_output.h>
#include <php_variables.h>
#include <zend_constants.h>
#include <zend_exceptions.h>
#include <zend_extensions.h>
#include <zend_highlight.h>
#include <zend_ini.h>
#include <zend_list.h>
#include <zend_objects.h>
#include <zend_signal.h>
#include <zend_stack.h>
#include <zend_stream.h>
}

#undef snprintf
#undef vsnprintf
#undef vasprintf
#undef asprintf
#undef strlcpy
#undef strlcat
// Object-like aliases of php_ini.h would rename the slots of the same names.
#undef php_ini_long
#undef php_ini_double
#undef php_ini_string

#define ZB_BIND(set, name, exp, req) decltype(&::exp) name = nullptr;
#define ZB_ALIAS(set, name, exp, req) decltype(&::exp) name = nullptr;
// One slot per binding; null until bound, null for a missing export.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct PhpEntryPoints {
#include "RuntimeEntryPoints.def"
};
#pragma GCC diagnostic pop
#undef ZB_BIND
#undef ZB_ALIAS

extern PhpEntryPoints php;

// The runtime's globals through the bound data exports.
#undef EG
#undef SG
#undef PG
#define EG(v) (php.executor_globals->v)
#define SG(v) (php.sapi_globals_id->v)
#define PG(v) (php.core_globals_id->v)

// A zend_string made without the runtime's inline allocators: persistent ones live in the
// C heap (the runtime frees them with free()), the others in request memory.
zend_string *zbStringInit(const char *text, size_t length, bool persistent);
void zbStringRelease(zend_string *s);

// The runtime's globals blocks; null when the export is missing.
sapi_globals_struct *GetSapiGlobals();
php_core_globals *GetCoreGlobals();
zend_executor_globals *GetExecutorGlobals();

// Value setters: type and payload only; the previous content is not released.
class Variant;
inline void SetZvalNull(zval *value) { Z_TYPE_INFO_P(value) = IS_NULL; }
inline void SetZvalLong(zval *value, zend_long n) { ZVAL_LONG(value, n); }
inline void SetZvalDouble(zval *value, double d) { ZVAL_DOUBLE(value, d); }
inline void SetZvalBool(zval *value, bool b) { ZVAL_BOOL(value, b); }
// A copy of the bytes up to the first zero byte, in request memory; null counts as "".
void SetZvalString(zval *value, const char *text);
// Runtime value <-> automation variant. Short text goes into a buffer of the thread when
// no other variant holds it any more, so that reading a string allocates nothing (the
// variant shares the buffer; the next read makes a new one while it is kept).
Variant ZvalToVariant(const zval *value);
// VariantToZval of the text tags (VT_BSTR, VT_STRING).
void VariantTextToZval(const Variant &v, zval *value);
inline void VariantToZval(const Variant &v, zval *value) {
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
    case VT_STRING:
        VariantTextToZval(v, value);
        break;
    default:
        SetZvalNull(value);
        break;
    }
}

// The value itself, or the one a reference points to.
inline const zval *zbDeref(const zval *value) {
    return Z_TYPE_P(value) == IS_REFERENCE ? Z_REFVAL_P(value) : value;
}
// The length of a string value's text up to its first zero byte, as the host reads it.
inline size_t zbTextLength(const zval *string) {
    const char *text = Z_STRVAL_P(string);
    const size_t length = Z_STRLEN_P(string);
    if (length < sizeof(uint64_t)) {
        // Short text is read as one word: the runtime allocates its strings in whole words
        // (ZEND_MM_ALIGNED_SIZE), and the text starts on a word boundary. The bytes past the
        // text are set before the test for a zero byte.
        uint64_t word;
        std::memcpy(&word, text, sizeof word);
        word |= ~uint64_t(0) << (8 * length);
        const uint64_t zeros = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
        return zeros ? static_cast<size_t>(std::countr_zero(zeros)) / 8 : length;
    }
    const void *zero = std::memchr(text, 0, length);
    return zero ? static_cast<size_t>(static_cast<const char *>(zero) - text) : length;
}
// ZvalToVariant with the text of a string lent by `loan` (for the length of a call): read
// in place, copied only by the variants that keep it (see VariantTextLoan).
inline Variant ZvalToVariant(const zval *value, VariantTextLoan &loan) {
    if (value && Z_TYPE_P(zbDeref(value)) == IS_STRING) {
        const zval *string = zbDeref(value);
        return loan.lend(Z_STRVAL_P(string), static_cast<qsizetype>(zbTextLength(string)));
    }
    return ZvalToVariant(value);
}
inline bool zbIsNullValue(const zval *value) { return Z_TYPE_P(zbDeref(value)) <= IS_NULL; }
// The runtime types that an argument of a declared type may have: bit t for type t (below
// 32), null in every set, and all bits for tpUnknown, the one that takes every type.
constexpr uint32_t zbAcceptedTypes(TParamType declared) {
    constexpr auto bit = [](int type) { return 1u << type; };
    // The other runtime types each declared type accepts, by TParamType.
    constexpr uint32_t accepted[] = {
        bit(IS_STRING),                                                 // tpString
        bit(IS_LONG) | bit(IS_TRUE) | bit(IS_FALSE) | bit(IS_RESOURCE), // tpInteger
        bit(IS_LONG) | bit(IS_DOUBLE),                                  // tpFloat
        bit(IS_TRUE) | bit(IS_FALSE),                                   // tpBoolean
        bit(IS_ARRAY),                                                  // tpArray
        ~0u,                                                            // tpUnknown
    };
    const uint32_t null = bit(IS_UNDEF) | bit(IS_NULL);
    return null | (static_cast<unsigned>(declared) < std::size(accepted) ? accepted[declared] : 0);
}
// The type test of an argument against the types of zbAcceptedTypes.
inline bool zbTypeAccepts(uint32_t acceptedTypes, const zval *value) {
    const unsigned t = Z_TYPE_P(zbDeref(value));
    return t < 32 ? (acceptedTypes >> t & 1u) != 0 : acceptedTypes == ~0u;
}
// The type test of an argument against a declared type; null passes every one.
inline bool zbTypeAccepts(TParamType declared, const zval *value) {
    return zbTypeAccepts(zbAcceptedTypes(declared), value);
}

// Built-in functions and the object bridge (KestrelFunctions.cpp).
void AppendBuiltinFunctions(std::vector<zend_function_entry> &table);
void RegisterBridgeClasses(void *context);
// Frees the bridge wrappers that the request's scripts made.
void ReleaseBridgeWrappers();
// The handler of every library function (Engine.cpp).
void DispatchLibraryFunction(zend_execute_data *execute_data, zval *return_value);
// The runtime warning that ends a call with the wrong number of arguments.
void WrongParamCount();

// ---- services of the binding layer ----------------------------------------------------
// The index of the host's own slot in the reserved pointers of a runtime function record,
// taken once per loaded runtime; -1 when the runtime has none left.
int RuntimeFunctionSlot();
// This runtime has no thread contexts: the context is always null.
inline void *GetTsrmContext() { return nullptr; }
// The data export `name` of the loaded runtime (a globals block), or null.
void *GetGlobalResource(const char *name);
// The value under `name` in a symbol or property table, through the slot the table points
// at and through a reference; null when there is none or it is unset.
zval *FindTableValue(HashTable *table, const char *name, size_t length);
// The same in the global symbol table: the script's global variable `name`.
zval *FindGlobalVariable(const char *name, size_t length);
// The array `name` of the global symbol table ("_GET", ...), or null.
HashTable *GetGlobalArrayTable(const char *name);
// Request memory.
void *AllocRuntimeMemory(size_t size);
void FreeRuntimeMemory(void *p);
// A request-memory copy of `length` bytes with a terminating zero; null for null.
char *CopyToRuntimeString(const char *text, size_t length);
void ConvertZvalToString(zval *value);

// The arguments of a call, one cell per argument (the argument's value).
using pzval_array = std::vector<zval *>;
// 0 with every cell set, -1 when the call has fewer arguments than `count`.
int FetchCallParameters(zend_execute_data *execute_data, uint32_t count, pzval_array &params);
inline void FreeCallParameters(pzval_array &params) { params.clear(); }

// Class entries, objects and function entries.
void InitClassEntry(zend_class_entry *entry, const char *name, const zend_function_entry *functions);
int InitObjectOfClass(zval *value, zend_class_entry *entry, void *context);
const zend_object_handlers *GetObjectHandlers(const zval *value);
HashTable *GetObjectProperties(zval *value);
void SetFunctionEntry(zend_function_entry *entry, const char *name, zif_handler handler);
