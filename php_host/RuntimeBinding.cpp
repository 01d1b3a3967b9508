/*
 * Binds the runtime library's exports into the global table php at run time and wraps a few of
 * them as helpers. BindPhpExports loads the library through BindZendExports when needed; resolve
 * then fills the slots of one set and check throws for a required slot left null. g_handle decides
 * whether a runtime counts as loaded. The helpers call through php, so a successful bind has to
 * come first.
 */
#include "RuntimeBinding.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "RuntimeApi.h"

PhpEntryPoints php;

namespace {

enum BindingSet { ZEND, PHP };
constexpr bool REQ = true;
constexpr bool OPT = false;

// One row per entry point. `slot` is the address of a member of php, which lets resolve and check
// treat differently typed pointers alike.
struct Binding {
    BindingSet set;
    const char *name;
    const char *exportName;
    bool required;
    void *slot;
};

// A row (ZEND, foo, bar, REQ) becomes {ZEND, "foo", "bar", true, &php.foo}: bar is looked up in
// the library, foo is named in the error text.
#define ZB_BIND(set, name, exp, req) {set, #name, #exp, req, &php.name},
#define ZB_ALIAS(set, name, exp, req) {set, #name, #exp, req, &php.name},
const Binding kBindings[] = {
#include "RuntimeEntryPoints.def"
};
#undef ZB_BIND
#undef ZB_ALIAS

std::atomic<void *> g_handle{nullptr};
// RuntimeFunctionSlot of the loaded runtime; -2 = not taken yet.
std::atomic<int> g_functionSlot{-2};

void resolve(void *handle, BindingSet set) {
    for (const Binding &b : kBindings) {
        if (b.set != set)
            continue;
        // A missing symbol is stored as null rather than reported here, so optional entry points
        // must be tested before they are called.
        void *address = dlsym(handle, b.exportName);
        std::memcpy(b.slot, &address, sizeof address);
    }
}

void check(BindingSet set) {
    for (const Binding &b : kBindings) {
        if (b.set != set || !b.required)
            continue;
        void *address;
        std::memcpy(&address, b.slot, sizeof address);
        if (!address)
            throw EZenbridgeException(std::string("Unable to link ") + b.name + " function");
    }
}

// A half-bound library is released again, so that the next activation binds it afresh
// (and fails the same way) instead of starting a runtime with empty slots.
template <typename F> void checkOrRelease(F &&checkSet) {
    try {
        checkSet();
    } catch (...) {
        UnloadRuntime();
        throw;
    }
}

} // namespace

bool BindZendExports(const QString &path) {
    const QByteArray file = path.toLocal8Bit();
    // RTLD_NOW makes unresolved dependencies fail here instead of at a later call; RTLD_GLOBAL
    // lets libraries loaded afterwards use the runtime's symbols.
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_GLOBAL);
    // Stored before the check, because checkOrRelease unloads through g_handle. A failed load
    // stores null, so IsRuntimeLoaded stays false.
    g_handle.store(handle);
    if (!handle)
        throw std::runtime_error(QStringLiteral("%1 not found").arg(path).toStdString());
    resolve(handle, ZEND);
    checkOrRelease(CheckZendExports);
    return true;
}

bool BindPhpExports(const QString &path) {
    if (!IsRuntimeLoaded())
        BindZendExports(path);
    resolve(g_handle.load(), PHP);
    checkOrRelease(CheckPhpExports);
    return true;
}

void CheckZendExports() { check(ZEND); }
void CheckPhpExports() { check(PHP); }

bool IsRuntimeLoaded() { return g_handle.load() != nullptr; }

void UnloadRuntime() {
    // The exchange hands the handle to one caller only; a second one gets null and does not close
    // the library again.
    if (void *handle = g_handle.exchange(nullptr)) {
        // A runtime loaded again counts its slots afresh (or goes on counting, when the
        // library stayed mapped): either way the slot is asked for again.
        g_functionSlot = -2;
        dlclose(handle);
    }
}

int RuntimeFunctionSlot() {
    int slot = g_functionSlot.load();
    if (slot == -2) {
        // Without the optional export the slot becomes -1, which is remembered too; -2 alone
        // triggers a new request.
        slot = php.zend_get_resource_handle ? php.zend_get_resource_handle("zenbridge_internal") : -1;
        g_functionSlot = slot;
    }
    return slot;
}

// ---- helpers on the bound exports -------------------------------------------------------

zend_string *zbStringInit(const char *text, size_t length, bool persistent) {
    const size_t size = _ZSTR_STRUCT_SIZE(length);
    auto *s = static_cast<zend_string *>(persistent ? std::malloc(size) : (php._emalloc)(size));
    GC_SET_REFCOUNT(s, 1);
    GC_TYPE_INFO(s) = GC_STRING | ((persistent ? IS_STR_PERSISTENT : 0) << GC_FLAGS_SHIFT);
    ZSTR_H(s) = 0;
    ZSTR_LEN(s) = length;
    if (length)
        std::memcpy(ZSTR_VAL(s), text, length);
    ZSTR_VAL(s)[length] = '\0';
    return s;
}

void zbStringRelease(zend_string *s) {
    if (!s || ZSTR_IS_INTERNED(s))
        return;
    if (GC_DELREF(s) == 0) {
        // The flag set by zbStringInit selects the matching deallocator; mixing malloc memory with
        // the request heap would corrupt one of them.
        if (GC_FLAGS(s) & IS_STR_PERSISTENT)
            std::free(s);
        else
            (php._efree)(s);
    }
}

sapi_globals_struct *GetSapiGlobals() { return php.sapi_globals_id; }
php_core_globals *GetCoreGlobals() { return php.core_globals_id; }
zend_executor_globals *GetExecutorGlobals() { return php.executor_globals; }

void *GetGlobalResource(const char *name) {
    void *handle = g_handle.load();
    return handle ? dlsym(handle, name) : nullptr;
}

// The indirection is followed before the undefined test, since the slot pointed at may itself be
// unset. The result is borrowed from the table, with no reference added.
zval *FindTableValue(HashTable *table, const char *name, size_t length) {
    zval *v = php.zend_hash_str_find(table, name, length);
    // A global of the compiled script (a declared property) sits in the script's frame (in
    // the object): the table points at it.
    if (v && Z_TYPE_P(v) == IS_INDIRECT)
        v = Z_INDIRECT_P(v);
    if (!v || Z_TYPE_P(v) == IS_UNDEF)
        return nullptr;
    ZVAL_DEREF(v);
    return v;
}

zval *FindGlobalVariable(const char *name, size_t length) {
    zend_executor_globals *eg = GetExecutorGlobals();
    return eg ? FindTableValue(&eg->symbol_table, name, length) : nullptr;
}

HashTable *GetGlobalArrayTable(const char *name) {
    zval *v = FindGlobalVariable(name, std::strlen(name));
    return v && Z_TYPE_P(v) == IS_ARRAY ? Z_ARRVAL_P(v) : nullptr;
}

void *AllocRuntimeMemory(size_t size) { return (php._emalloc)(size); }
void FreeRuntimeMemory(void *p) { (php._efree)(p); }

char *CopyToRuntimeString(const char *text, size_t length) {
    return text ? (php._estrndup)(text, length) : nullptr;
}

void ConvertZvalToString(zval *value) {
    // Converts the referenced value in place, so the script sees the string as well.
    ZVAL_DEREF(value);
    if (Z_TYPE_P(value) != IS_STRING)
        php._convert_to_string(value);
}

int FetchCallParameters(zend_execute_data *execute_data, uint32_t count, pzval_array &params) {
    params.assign(count, nullptr);
    if (count == 0)
        return 0;
    // Too few arguments leave `params` filled with nulls; surplus ones are ignored. Runtime
    // arguments count from 1, so argument 1 lands in params[0].
    if (ZEND_CALL_NUM_ARGS(execute_data) < count)
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        params[i] = ZEND_CALL_ARG(execute_data, i + 1);
    return 0;
}

void InitClassEntry(zend_class_entry *entry, const char *name, const zend_function_entry *functions) {
    if (!name)
        return;
    std::memset(entry, 0, sizeof *entry);
    // The name is allocated persistently because a class entry outlives single requests.
    entry->name = (*php.zend_new_interned_string)(zbStringInit(name, std::strlen(name), true));
    entry->info.internal.builtin_functions = functions;
}

int InitObjectOfClass(zval *value, zend_class_entry *entry, void *) {
    return php._object_init_ex(value, entry) == SUCCESS ? 0 : -1;
}

const zend_object_handlers *GetObjectHandlers(const zval *value) { return Z_OBJ_HT_P(value); }

HashTable *GetObjectProperties(zval *value) {
    zend_object *obj = Z_OBJ_P(value);
    // The handler may build the table on demand; the fallback field can be null.
    return obj->handlers->get_properties ? obj->handlers->get_properties(obj) : obj->properties;
}

void SetFunctionEntry(zend_function_entry *entry, const char *name, zif_handler handler) {
    entry->fname = name;
    entry->handler = handler;
    entry->arg_info = nullptr;
}
