/*
 * Implements the script functions built into the host, and the bridge that lets script objects
 * stand for QObjects. A built-in converts its arguments in its own frame, then leaves the C++ work
 * to a noexcept helper that writes return_value. A bridge object carries a number in its
 * "instance" property; its handlers find the wrapper by that number and turn member names into
 * dispatch ids. One lock guards two tables: the host's object handles, which stay across requests,
 * and the wrappers, which ReleaseBridgeWrappers clears. RegisterBridgeClasses has to run before
 * bridge objects can be made.
 */
#include "KestrelFunctions.h"

#include "HostDialogs.h"
#include "PHPEngine.h"
#include "com/OleDate.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>

#include "RuntimeApi.h"

// Every handler below that can raise a runtime error does so from a frame without
// destructible objects: the C++ work happens in helpers that have returned by then.

namespace {

// ---- handles ------------------------------------------------------------------------------

std::mutex g_handlesLock;
// A QPointer turns null when its object is destroyed, so an old handle yields null and not a
// dangling pointer.
std::map<int64_t, QPointer<QObject>> g_objects;
// Handles count up from 1 and are not reused, which leaves 0 free to mean no object.
int64_t g_nextHandle = 1;

// Bridge wrappers of the running request, by the handle kept in the "instance" property.
std::map<int64_t, std::unique_ptr<TPHPScriptableObject>> g_wrappers;
// Not reset when the wrappers are released, so a number kept from before cannot reach a later
// wrapper.
int64_t g_nextWrapper = 1;

zend_class_entry *BridgeClassEntry = nullptr;
// Bridge objects keep a pointer to this table, so it needs static storage.
zend_object_handlers BridgeHandlers;

TZbCustomPHP *runningRequest() {
    sapi_globals_struct *sg = GetSapiGlobals();
    return sg ? static_cast<TZbCustomPHP *>(sg->server_context) : nullptr;
}

// Arguments count from 1, and n must not exceed ZEND_NUM_ARGS(), which callers check first.
// References are followed so that type tests see the value itself.
zval *arg(zend_execute_data *execute_data, uint32_t n) {
    zval *v = ZEND_CALL_ARG(execute_data, n);
    ZVAL_DEREF(v);
    return v;
}

// The argument as text, converted in place (may raise the runtime's conversion error).
zval *textArg(zend_execute_data *execute_data, uint32_t n) {
    zval *v = arg(execute_data, n);
    ConvertZvalToString(v);
    return v;
}

// Does not convert: a value that is not a string gives an empty text, so callers pass arguments
// through textArg first.
QString text(const zval *v) {
    return Z_TYPE_P(v) == IS_STRING ? QString::fromUtf8(Z_STRVAL_P(v), static_cast<qsizetype>(Z_STRLEN_P(v)))
                                    : QString();
}

// A C++ exception here becomes NULL, because it must not unwind through the runtime's C frames.
void returnText(zval *return_value, const QString &s) noexcept {
    try {
        const QByteArray bytes = s.toUtf8();
        ZVAL_STR(return_value, zbStringInit(bytes.constData(), static_cast<size_t>(bytes.size()), false));
    } catch (...) {
        ZVAL_NULL(return_value);
    }
}

bool isPathDelimiter(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('/');
}

// Returns -1 when there is no delimiter. Callers add 1, so the directory part is then empty and
// the name part is the whole string.
qsizetype lastDelimiter(const QString &s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isPathDelimiter(s[i]))
            return i;
    return -1;
}

// ---- the file-name functions -----------------------------------------------------------

QString extractFileDir(const QString &s) {
    // The separator before the name is dropped unless it belongs to a root: "C:\dir\file.txt" has
    // its last delimiter at 6, which steps back to 5 and gives "C:\dir". In "C:\file.txt" the
    // character before it is a colon, so "C:\" keeps its separator, and "/file" gives "/".
    qsizetype i = lastDelimiter(s);
    if (i > 0 && (s[i] == QLatin1Char('\\') || s[i] == QLatin1Char('/')) && !isPathDelimiter(s[i - 1]))
        --i;
    return s.left(i + 1);
}

QString extractFileDrive(const QString &s) {
    if (s.size() >= 2 && s[1] == QLatin1Char(':'))
        return s.left(2);
    // A network path counts its server and share as the drive: in "\\srv\share\dir" the searches
    // find 5 and 11, and the first 11 characters are "\\srv\share". If either search finds
    // nothing, the whole string is returned.
    if (s.startsWith(QLatin1String("\\\\"))) {
        const qsizetype server = s.indexOf(QLatin1Char('\\'), 2);
        if (server < 0)
            return s;
        const qsizetype share = s.indexOf(QLatin1Char('\\'), server + 1);
        return share < 0 ? s : s.left(share);
    }
    return QString();
}

QString extractFileName(const QString &s) { return s.mid(lastDelimiter(s) + 1); }

QString extractFileExt(const QString &s) {
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the last delimiter, so "/a.d/file" has no extension. The result
    // includes the dot: "a.tar.gz" gives ".gz", and ".profile" is returned whole.
    return dot >= 0 && dot > lastDelimiter(s) ? s.mid(dot) : QString();
}

// ---- built-in functions -----------------------------------------------------------------

using TextFunction = QString (*)(const QString &);

void textFunction(zval *in, zval *return_value, TextFunction f) noexcept {
    try {
        returnText(return_value, f(text(in)));
    } catch (...) {
        ZVAL_NULL(return_value);
    }
}

// The result is NULL before anything can fail. WrongParamCount may end the script and not come
// back; the return after it covers the case where it does.
#define KESTREL_TEXT_FUNCTION(name, impl)                                                                    \
    void name(zend_execute_data *execute_data, zval *return_value) {                                         \
        ZVAL_NULL(return_value);                                                                             \
        if (ZEND_NUM_ARGS() < 1) {                                                                           \
            WrongParamCount();                                                                               \
            return;                                                                                          \
        }                                                                                                    \
        textFunction(textArg(execute_data, 1), return_value, impl);                                          \
    }

KESTREL_TEXT_FUNCTION(kestrel_extract_file_dir, extractFileDir)
KESTREL_TEXT_FUNCTION(kestrel_extract_file_drive, extractFileDrive)
KESTREL_TEXT_FUNCTION(kestrel_extract_file_name, extractFileName)
KESTREL_TEXT_FUNCTION(kestrel_extract_file_ext, extractFileExt)

void kestrel_date(zend_execute_data *, zval *return_value) {
    // Whole days since 30 December 1899, as a float without a time part; 1 January 1900 would be
    // 2.
    ZVAL_DOUBLE(return_value, static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate())));
}

void strDate(zval *return_value) noexcept {
    returnText(return_value, QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
}

void kestrel_str_date(zend_execute_data *, zval *return_value) { strDate(return_value); }

void kestrel_get_system_directory(zend_execute_data *, zval *return_value) {
    // Where this platform keeps its system libraries.
    SetZvalString(return_value, "/usr/lib");
}

void showMessage(zval *message) noexcept {
    try {
        HostDialogs().ShowMessage(text(message), QCoreApplication::applicationName());
    } catch (...) {
    }
}

void kestrel_show_message(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    if (ZEND_NUM_ARGS() < 1) {
        WrongParamCount();
        return;
    }
    showMessage(textArg(execute_data, 1));
}

void inputBox(zval *caption, zval *prompt, zval *preset, zval *return_value) noexcept {
    try {
        // The preset is read again after a cancelled dialog, so the result does not depend on what
        // the implementation left in value. Where no dialog can be shown, the script also gets its
        // preset back.
        QString value = text(preset);
        if (!HostDialogs().InputBox(text(caption), text(prompt), value))
            value = text(preset);
        returnText(return_value, value);
    } catch (...) {
        ZVAL_NULL(return_value);
    }
}

void kestrel_input_box(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    if (ZEND_NUM_ARGS() < 3) {
        WrongParamCount();
        return;
    }
    // The three conversions finish before inputBox creates its strings, since a conversion error
    // may jump out of this frame.
    zval *caption = textArg(execute_data, 1);
    zval *prompt = textArg(execute_data, 2);
    zval *preset = textArg(execute_data, 3);
    inputBox(caption, prompt, preset, return_value);
}

// ---- the bridge ---------------------------------------------------------------------------

// A bridge object over a new wrapper of `object`; NULL when the object is unknown.
void makeBridgeObject(QObject *object, zval *return_value) noexcept {
    ZVAL_NULL(return_value);
    if (!object || !BridgeClassEntry)
        return;
    int64_t handle = 0;
    // The wrapper is stored before the script object exists, so its number is ready for the
    // "instance" property. If this fails, return_value is still NULL.
    try {
        std::lock_guard<std::mutex> g(g_handlesLock);
        handle = g_nextWrapper++;
        g_wrappers[handle] = std::make_unique<TPHPScriptableObject>(object);
    } catch (...) {
        return;
    }
    if (InitObjectOfClass(return_value, BridgeClassEntry, nullptr) != 0) {
        ZVAL_NULL(return_value);
        return;
    }
    // This has to come before the handlers are replaced: BridgeWriteProperty would look for a
    // wrapper through the missing "instance" property and drop the write. The 8 is the length of
    // that name.
    php.add_property_long_ex(return_value, "instance", 8, handle);
    Z_OBJ_P(return_value)->handlers = &BridgeHandlers;
}

void register_kestrel_object(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    if (ZEND_NUM_ARGS() < 1) {
        WrongParamCount();
        return;
    }
    zval *h = arg(execute_data, 1);
    // A handle must arrive as an integer; a numeric string is not converted and gives NULL, as an
    // unknown handle does.
    makeBridgeObject(Z_TYPE_P(h) == IS_LONG ? ScriptObjectFromHandle(Z_LVAL_P(h)) : nullptr, return_value);
}

QObject *findComponent(const QString &name) noexcept {
    try {
        TZbCustomPHP *request = runningRequest();
        QObject *owner = request ? request->parent() : nullptr;
        if (!owner)
            return nullptr;
        // The request's owner is tried first, then its direct children in order; deeper
        // descendants are not searched. Case is ignored and the first match wins.
        if (owner->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return owner;
        for (QObject *child : owner->children())
            if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return child;
    } catch (...) {
    }
    return nullptr;
}

void componentByName(zval *name, zval *return_value) noexcept {
    QObject *component = nullptr;
    try {
        component = findComponent(text(name));
        if (component)
            RegisterScriptObject(component);
    } catch (...) {
        component = nullptr;
    }
    makeBridgeObject(component, return_value);
}

void register_kestrel_component(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    if (ZEND_NUM_ARGS() < 1) {
        WrongParamCount();
        return;
    }
    componentByName(textArg(execute_data, 1), return_value);
}

TPHPScriptableObject *wrapperOf(zend_object *obj) {
    // ZVAL_OBJ takes no reference of its own, so self needs no release.
    zval self;
    ZVAL_OBJ(&self, obj);
    HashTable *props = GetObjectProperties(&self);
    if (!props)
        return nullptr;
    // Read from the property table and not through read_property, which would lead back into this
    // function.
    zval *instance = FindTableValue(props, "instance", 8);
    if (!instance || Z_TYPE_P(instance) != IS_LONG)
        return nullptr;
    // The lock covers the lookup, not the later use of the pointer. The wrapper lives until
    // ReleaseBridgeWrappers, so callers must be done with it before that.
    std::lock_guard<std::mutex> g(g_handlesLock);
    auto it = g_wrappers.find(Z_LVAL_P(instance));
    return it == g_wrappers.end() ? nullptr : it->second.get();
}

QString memberName(const zend_string *name) {
    return QString::fromUtf8(ZSTR_VAL(name), static_cast<qsizetype>(ZSTR_LEN(name)));
}

void readProperty(zend_object *obj, zend_string *name, zval *rv) noexcept {
    try {
        // The name becomes an id, the id a value and the value a zval. Without a wrapper, rv keeps
        // the NULL set by the caller.
        if (TPHPScriptableObject *w = wrapperOf(obj))
            VariantToZval(w->GetPropertyByID(w->NameToDispID(memberName(name))), rv);
    } catch (...) {
        ZVAL_NULL(rv);
    }
}

zval *BridgeReadProperty(zend_object *obj, zend_string *name, int, void **, zval *rv) {
    ZVAL_NULL(rv);
    readProperty(obj, name, rv);
    return rv;
}

void writeProperty(zend_object *obj, zend_string *name, zval *value) noexcept {
    try {
        TPHPScriptableObject *w = wrapperOf(obj);
        if (!w)
            return;
        const QString n = memberName(name);
        // "Parent" is handled here and does not reach the wrapper's dispatch. A value that is no
        // integer, a handle of something other than a widget, or the control itself is ignored. Qt
        // hides a widget when its parent changes.
        if (n.compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0) {
            // A new parent for a control: a control the host made known, by its handle.
            const zval *v = value;
            ZVAL_DEREF(v);
            auto *control = qobject_cast<QWidget *>(w->WrappedObject);
            auto *parent = Z_TYPE_P(v) == IS_LONG
                               ? qobject_cast<QWidget *>(ScriptObjectFromHandle(Z_LVAL_P(v)))
                               : nullptr;
            if (control && parent && control != parent)
                control->setParent(parent);
            return;
        }
        const int32_t id = w->NameToDispID(n);
        // SetPropertyByID passes its id on unchecked, unlike GetPropertyByID, so unknown names are
        // filtered out here.
        if (id != DISPID_UNKNOWN)
            w->SetPropertyByID(id, {ZvalToVariant(value)});
    } catch (...) {
    }
}

zval *BridgeWriteProperty(zend_object *obj, zend_string *name, zval *value, void **) {
    writeProperty(obj, name, value);
    // The runtime takes this as the value of the assignment expression, even when nothing was
    // stored.
    return value;
}

// Members of a bridge object have no storage of their own: reads and writes go through
// the handlers above.
zval *BridgeGetPropertyPtrPtr(zend_object *, zend_string *, int, void **) { return nullptr; }

void BridgeCallMethod(zend_execute_data *execute_data, zval *return_value);

// Does not check that the method exists: the name is resolved during the call, where an unknown
// one gives an empty result. The record made here serves a single call, and BridgeCallMethod frees
// it.
zend_function *BridgeGetMethod(zend_object **object, zend_string *method, const zval *) {
    auto *f = static_cast<zend_internal_function *>((php._emalloc)(sizeof(zend_internal_function)));
    std::memset(f, 0, sizeof *f);
    f->type = ZEND_INTERNAL_FUNCTION;
    f->fn_flags = ZEND_ACC_CALL_VIA_HANDLER | ZEND_ACC_PUBLIC;
    // Takes a reference to the name for the record, which BridgeCallMethod releases.
    f->function_name = zend_string_copy(method);
    f->scope = (*object)->ce;
    f->handler = BridgeCallMethod;
    return reinterpret_cast<zend_function *>(f);
}

void callMethod(zend_object *obj, zend_string *method, zend_execute_data *execute_data,
                zval *return_value) noexcept {
    try {
        TPHPScriptableObject *w = wrapperOf(obj);
        if (!w)
            return;
        std::vector<Variant> args;
        const uint32_t count = ZEND_NUM_ARGS();
        for (uint32_t i = 1; i <= count; ++i)
            args.push_back(ZvalToVariant(ZEND_CALL_ARG(execute_data, i)));
        // The result refers to a member of the wrapper, so it is converted at once, before another
        // call can overwrite it.
        VariantToZval(w->CallMethod(w->NameToDispID(memberName(method)), args, true), return_value);
    } catch (...) {
        ZVAL_NULL(return_value);
    }
}

void BridgeCallMethod(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    // Kept in a local because EX(func) is cleared below.
    zend_function *trampoline = EX(func);
    if (Z_TYPE(EX(This)) == IS_OBJECT)
        callMethod(Z_OBJ(EX(This)), trampoline->common.function_name, execute_data, return_value);
    // The name goes first, as it is reached through the record freed next. callMethod lets no C++
    // exception out, so none can skip this cleanup. Clearing EX(func) keeps the frame from
    // pointing at freed memory.
    zbStringRelease(trampoline->common.function_name);
    (php._efree)(trampoline);
    EX(func) = nullptr;
}

// Serves both class-name methods: with compareTo null it returns the name, otherwise whether the
// names match, ignoring case. Without a wrapper the first leaves the caller's NULL and the second
// gives false.
void classNameOf(zend_execute_data *execute_data, zval *return_value, const zval *compareTo) noexcept {
    try {
        TPHPScriptableObject *w = Z_TYPE(EX(This)) == IS_OBJECT ? wrapperOf(Z_OBJ(EX(This))) : nullptr;
        if (!compareTo) {
            if (w)
                returnText(return_value, w->ClassName());
            return;
        }
        ZVAL_BOOL(return_value, w && w->ClassName().compare(text(compareTo), Qt::CaseInsensitive) == 0);
    } catch (...) {
    }
}

void BridgeClassName(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    classNameOf(execute_data, return_value, nullptr);
}

void BridgeClassNameIs(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_FALSE(return_value);
    if (ZEND_NUM_ARGS() < 1) {
        // Replaces the preset false before the warning, which may not return.
        ZVAL_NULL(return_value);
        WrongParamCount();
        return;
    }
    classNameOf(execute_data, return_value, textArg(execute_data, 1));
}

// The single element is the header for the return value, and its null name stands for zero
// required arguments. Handlers therefore check ZEND_NUM_ARGS() themselves.
const zend_internal_arg_info NoArgInfo[] = {{nullptr, ZEND_TYPE_INIT_NONE(0), nullptr}};

zend_function_entry entry(const char *name, zif_handler handler, uint32_t flags = 0) {
    return zend_function_entry{name, handler, NoArgInfo, 0, flags};
}

zend_function_entry BridgeMethods[3];

} // namespace

// ---- public ---------------------------------------------------------------------------------

int64_t RegisterScriptObject(QObject *object) {
    if (!object)
        return 0;
    std::lock_guard<std::mutex> g(g_handlesLock);
    // One pass drops the entries of destroyed objects and looks for this one. Registering an
    // object twice gives the same handle; a new object at a destroyed one's address gets a new
    // handle, since the old entry is null by then.
    for (auto it = g_objects.begin(); it != g_objects.end();) {
        if (!it->second)
            it = g_objects.erase(it);
        else if (it->second == object)
            return it->first;
        else
            ++it;
    }
    const int64_t handle = g_nextHandle++;
    g_objects[handle] = object;
    return handle;
}

QObject *ScriptObjectFromHandle(int64_t handle) {
    std::lock_guard<std::mutex> g(g_handlesLock);
    // find is used because operator[] would insert an empty entry for an unknown handle.
    auto it = g_objects.find(handle);
    return it == g_objects.end() ? nullptr : it->second.data();
}

// Names that agree in their first 255 characters resolve to the same id.
int32_t TPHPScriptableObject::NameToDispID(const QString &name) const { return GetIDOfName(name.left(255)); }

Variant *TPHPScriptableObject::Invoke2(int32_t id, uint16_t flags, const std::vector<Variant> &args,
                                       Variant *result) {
    // Cleared before the call and again on failure, so a caller that catches the exception finds
    // no half-written value. A null result means that none is wanted.
    if (result)
        *result = Variant();
    try {
        Invoke(id, flags, args, result);
    } catch (...) {
        if (result)
            *result = Variant();
        throw;
    }
    return result;
}

// Returns a reference to the member Result, which the next read or call on this wrapper
// overwrites.
Variant &TPHPScriptableObject::GetPropertyByID(int32_t id) {
    // An unknown name reads as an empty value.
    if (id == DISPID_UNKNOWN) {
        Result = Variant();
        return Result;
    }
    return *Invoke2(id, DISPATCH_PROPERTYGET, {}, &Result);
}

void TPHPScriptableObject::SetPropertyByID(int32_t id, const std::vector<Variant> &values) {
    // At most 64 values are passed on: of 70, the last 6 are dropped.
    std::vector<Variant> args(values.begin(), values.begin() + std::min<size_t>(values.size(), 64));
    Invoke2(id, DISPATCH_PROPERTYPUT, args, nullptr);
}

Variant &TPHPScriptableObject::CallMethod(int32_t id, const std::vector<Variant> &args, bool wantResult) {
    // Cleared first because it is also returned when wantResult is false or the name is unknown.
    Result = Variant();
    if (id == DISPID_UNKNOWN)
        return Result;
    std::vector<Variant> automation;
    automation.reserve(args.size());
    // Byte strings are decoded as UTF-8 and passed as wide strings; other values go through
    // unchanged.
    for (const Variant &a : args)
        automation.push_back(a.vt() == VT_STRING ? Variant::fromWide(QString::fromUtf8(a.asAnsi())) : a);
    // Both flags are given because call syntax in a script does not tell a method from a property
    // read with arguments.
    Invoke2(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, automation, wantResult ? &Result : nullptr);
    return Result;
}

// ---- registration -------------------------------------------------------------------------

void WrongParamCount() {
    const char *name = php.get_active_function_name ? php.get_active_function_name() : "";
    // With HandleErrors this warning ends the script by a jump, so callers must hold no objects
    // that need destruction.
    php.zend_error(E_WARNING, "Wrong parameter count for %s()", name);
}

// These 11 entries and the closing empty one are the 12 that BuildFunctionTable reserves beyond
// the library functions.
void AppendBuiltinFunctions(std::vector<zend_function_entry> &table) {
    table.push_back(entry("kestrel_date", kestrel_date));
    table.push_back(entry("kestrel_extract_file_dir", kestrel_extract_file_dir));
    table.push_back(entry("kestrel_extract_file_drive", kestrel_extract_file_drive));
    table.push_back(entry("kestrel_extract_file_name", kestrel_extract_file_name));
    table.push_back(entry("kestrel_extract_file_ext", kestrel_extract_file_ext));
    table.push_back(entry("kestrel_show_message", kestrel_show_message));
    table.push_back(entry("register_kestrel_object", register_kestrel_object));
    table.push_back(entry("kestrel_str_date", kestrel_str_date));
    table.push_back(entry("kestrel_get_system_directory", kestrel_get_system_directory));
    table.push_back(entry("kestrel_input_box", kestrel_input_box));
    table.push_back(entry("register_kestrel_component", register_kestrel_component));
}

void RegisterBridgeClasses(void *) {
    BridgeMethods[0] = entry("kestrel_classname", BridgeClassName, ZEND_ACC_PUBLIC);
    BridgeMethods[1] = entry("kestrel_classnameis", BridgeClassNameIs, ZEND_ACC_PUBLIC);
    BridgeMethods[2] = zend_function_entry{};
    zend_class_entry ce;
    InitClassEntry(&ce, "kestrel_class", BridgeMethods);
    // The runtime copies ce into an entry of its own, so a local is enough.
    BridgeClassEntry = php.zend_register_internal_class(&ce);
    // "instance" is not a declared property, and without this flag the runtime would report its
    // creation as deprecated.
    if (BridgeClassEntry)
        BridgeClassEntry->ce_flags |= ZEND_ACC_ALLOW_DYNAMIC_PROPERTIES;
    if (php.zend_get_std_object_handlers) {
        // Starts from the standard handlers so that those not replaced below, such as the one that
        // frees an object, keep working.
        BridgeHandlers = *php.zend_get_std_object_handlers;
        BridgeHandlers.read_property = BridgeReadProperty;
        BridgeHandlers.write_property = BridgeWriteProperty;
        BridgeHandlers.get_property_ptr_ptr = BridgeGetPropertyPtrPtr;
        BridgeHandlers.get_method = BridgeGetMethod;
    } else {
        BridgeClassEntry = nullptr; // no standard handlers to start from: no bridge objects
    }
}

void ReleaseBridgeWrappers() {
    // Script objects that outlast this find no wrapper: they read as NULL and ignore writes. No
    // handler may be using a wrapper at this point. The host's object handles stay registered.
    std::lock_guard<std::mutex> g(g_handlesLock);
    g_wrappers.clear();
}
