// The engine: starts and stops the runtime with the host's server interface and module,
// registers the libraries' functions and dispatches their calls to the handlers.

#include "PHPEngine.h"

#include "RuntimeBinding.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "EngineInternal.h"

TPHPEngine *GlobalEngine = nullptr;
const char *const PHPRuntimeFileName = "libphp8.2.so";

namespace {

struct Colour {
    const char *name;
    uint32_t value;
};
const Colour ColorConstants[] = {
    {"clBlack", 0x00000000},         {"clMaroon", 0x00000080},
    {"clGreen", 0x00008000},         {"clOlive", 0x00008080},
    {"clNavy", 0x00800000},          {"clPurple", 0x00800080},
    {"clTeal", 0x00808000},          {"clGray", 0x00808080},
    {"clSilver", 0x00C0C0C0},        {"clRed", 0x000000FF},
    {"clLime", 0x0000FF00},          {"clYellow", 0x0000FFFF},
    {"clBlue", 0x00FF0000},          {"clFuchsia", 0x00FF00FF},
    {"clAqua", 0x00FFFF00},          {"clWhite", 0x00FFFFFF},
    {"clScrollBar", 0xFF000000},     {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002}, {"clInactiveCaption", 0xFF000003},
    {"clMenu", 0xFF000004},          {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},   {"clMenuText", 0xFF000007},
    {"clWindowText", 0xFF000008},    {"clCaptionText", 0xFF000009},
    {"clActiveBorder", 0xFF00000A},  {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C},  {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E}, {"clBtnFace", 0xFF00000F},
    {"clBtnShadow", 0xFF000010},     {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},       {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014},  {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},       {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},        {"clNone", 0x1FFFFFFF},
};

// Runs f inside a bail-out point of its own; false when a bail-out ended it. This frame holds
// no object with a destructor across the jump (f's own frames are skipped by it).
template <typename F> [[gnu::noinline]] bool catchBailOut(F &&f) {
    bool bailedOut = false;
    zend_try { f(); }
    zend_catch { bailedOut = true; }
    zend_end_try();
    return !bailedOut;
}

} // namespace

TPHPEngine::TPHPEngine(QObject *owner) : TPHPComponent(owner), Constants(this) {
    if (GlobalEngine)
        throw std::runtime_error("Only one instance of PHP engine per application");
    GlobalEngine = this;
}

TPHPEngine::~TPHPEngine() {
    try {
        if (GlobalEngine == this)
            ShutdownAndWait();
    } catch (...) {
    }
    m_active = false;
    if (GlobalEngine == this)
        GlobalEngine = nullptr;
    if (IsRuntimeLoaded())
        UnloadRuntime();
}

void TPHPEngine::LoadRuntime() {
    if (IsRuntimeLoaded())
        return;
    QString path = DLLFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    BindPhpExports(path + QLatin1String(PHPRuntimeFileName));
}

void TPHPEngine::PrepareModuleTables() {
    m_iniPathText = IniPath.toLocal8Bit();
    PrepareServerModule(IniPath.isEmpty() ? nullptr : m_iniPathText.data());
    m_iniEntries = IniEntriesText();
    PrepareHostModule();
}

const zend_internal_arg_info NoArgInfo[] = {{nullptr, ZEND_TYPE_INIT_NONE(0), nullptr}};

void TPHPEngine::BuildFunctionTable() {
    FunctionTable.clear();
    FunctionTable.reserve(m_functionNames.size() + 12);
    AppendBuiltinFunctions(FunctionTable);
    for (const auto &[name, f] : m_functionNames)
        FunctionTable.push_back(
            zend_function_entry{name.constData(), DispatchLibraryFunction, NoArgInfo, 0, 0});
    FunctionTable.push_back(zend_function_entry{});
    ModuleEntry.functions = FunctionTable.data();
}

void TPHPEngine::MergeLibrary(TCustomPHPLibrary *Library) {
    Library->PrepareFunctions();
    if (Library->Functions.Count() == 0)
        return;
    for (const auto &f : Library->Functions)
        if (m_functionNames.count(f->FunctionName().toUtf8()))
            return;
    for (const auto &f : Library->Functions) {
        auto params = std::make_unique<TFunctionParams>();
        params->Assign(f->Parameters);
        std::vector<CallArgument> arguments;
        for (const auto &p : *params)
            arguments.push_back({p.get(), zbAcceptedTypes(p->ParamType)});
        m_functionNames.emplace(f->FunctionName().toUtf8(),
                                RegisteredFunction{f->Ref(), std::move(params), std::move(arguments), false, Variant()});
    }
}

void TPHPEngine::LinkRuntimeFunctions() {
    // The runtime copies a function's record into every closure made of it (`f(...)`,
    // Closure::fromCallable): the slot goes along, so each copy finds its own entry.
    m_functionSlot = RuntimeFunctionSlot();
    if (m_functionSlot < 0 || !php.compiler_globals || !php.compiler_globals->function_table)
        return;
    for (auto &[name, registered] : m_functionNames) {
        zval *found = php.zend_hash_str_find(php.compiler_globals->function_table, name.constData(),
                                             static_cast<size_t>(name.size()));
        auto *function = found ? static_cast<zend_function *>(Z_PTR_P(found)) : nullptr;
        if (function && function->type == ZEND_INTERNAL_FUNCTION &&
            function->internal_function.handler == DispatchLibraryFunction)
            function->internal_function.reserved[m_functionSlot] = &registered;
    }
}

inline TPHPEngine::RegisteredFunction *TPHPEngine::FindCalledFunction(const void *runtimeFunction) {
    const auto *function = static_cast<const zend_function *>(runtimeFunction);
    if (m_functionSlot >= 0)
        if (void *entry = function->internal_function.reserved[m_functionSlot]) [[likely]]
            return static_cast<RegisteredFunction *>(entry);
    return FindFunctionByName(runtimeFunction);
}

TPHPEngine::RegisteredFunction *TPHPEngine::FindFunctionByName(const void *runtimeFunction) {
    const auto *function = static_cast<const zend_function *>(runtimeFunction);
    // By the name the runtime gives the function being called (also in its closures).
    const zend_string *name = function->common.function_name;
    if (!name)
        return nullptr;
    auto it =
        m_functionNames.find(QByteArray::fromRawData(ZSTR_VAL(name), static_cast<qsizetype>(ZSTR_LEN(name))));
    return it == m_functionNames.end() ? nullptr : &it->second;
}

[[gnu::always_inline]] inline TCallFault TPHPEngine::RunHandler(TPHPFunction &Function,
                                                                TFunctionParams &Params,
                                                                const std::vector<CallArgument> &Arguments,
                                                                Variant &result, void *ExecuteData,
                                                                void *ReturnValue, void *Context) {
    auto *execute_data = static_cast<zend_execute_data *>(ExecuteData);
    auto *return_value = static_cast<zval *>(ReturnValue);
    struct Release {
        const std::vector<CallArgument> &arguments;
        ~Release() {
            for (const CallArgument &a : arguments)
                a.Param->SetZendValue(nullptr);
        }
    } release{Arguments};
    // The parameters hold nothing here (and lend no text): each is given its argument as is.
    zval *value = ZEND_CALL_ARG(execute_data, 1);
    for (const CallArgument &a : Arguments) {
        if (!zbTypeAccepts(a.AcceptedTypes, value))
            return TCallFault::WrongParamType;
        a.Param->ZendVar.ValuePtr = value++;
    }
    TZendVariable zendVar;
    zendVar.ValuePtr = return_value;
    Function.OnExecute(this, Params, result, zendVar, Context);
    // zendVar.IsNull(): the handler wrote nothing; an empty result leaves the null.
    if (!result.isEmpty()) {
        if (!zendVar.ValuePtr || zbIsNullValue(static_cast<zval *>(zendVar.ValuePtr)))
            VariantToZval(result, return_value);
        result = Variant();
    }
    return TCallFault::None;
}

TCallFault TPHPEngine::RunNestedCall(TPHPFunction &Function, const RegisteredFunction &Registered,
                                     void *ExecuteData, void *ReturnValue, void *Context) {
    // A handler that ran script code which called the function again: this call takes
    // arguments of its own.
    TFunctionParams nested;
    nested.Assign(*Registered.Params);
    std::vector<CallArgument> arguments = Registered.Arguments;
    for (size_t i = 0; i < arguments.size(); ++i)
        arguments[i].Param = nested.GetItem(static_cast<int>(i));
    Variant result;
    TCallFault fault = TCallFault::None;
    if (!catchBailOut(
            [&] { fault = RunHandler(Function, nested, arguments, result, ExecuteData, ReturnValue, Context); })) {
        // The handler's frames are gone, and the variants reading the arguments with them.
        for (const CallArgument &a : arguments)
            a.Param->AbandonZendValue();
        return TCallFault::BailedOut;
    }
    return fault;
}

TCallFault TPHPEngine::DispatchFunctionCall(uint32_t ArgumentCount, void *ReturnValue, void *ExecuteData,
                                            void *Context) {
    auto *execute_data = static_cast<zend_execute_data *>(ExecuteData);
    RegisteredFunction *registered = FindCalledFunction(EX(func));
    // A declaration destroyed since the start is called like an unknown function.
    TPHPFunction *function = registered ? *registered->Declaration : nullptr;
    if (!function || !function->OnExecute)
        return TCallFault::None;
    if (registered->Arguments.size() != ArgumentCount)
        return TCallFault::WrongParamCount;
    if (registered->ParamsInUse) [[unlikely]]
        return RunNestedCall(*function, *registered, ExecuteData, ReturnValue, Context);
    struct InUse {
        bool &flag;
        ~InUse() { flag = false; }
    } inUse{registered->ParamsInUse};
    inUse.flag = true;
    return RunHandler(*function, *registered->Params, registered->Arguments, registered->Result, ExecuteData,
                      ReturnValue, Context);
}

void TPHPEngine::EndUnfinishedCalls(bool framesAlive) {
    for (auto &[name, registered] : m_functionNames) {
        if (!registered.ParamsInUse)
            continue;
        registered.Result = Variant(); // the call does not return
        for (const auto &param : *registered.Params)
            if (framesAlive)
                param->SetZendValue(param->ZendVar.ValuePtr); // ends the loan, keeps the value
            else
                param->AbandonZendValue();
        if (!framesAlive)
            registered.ParamsInUse = false;
    }
}

namespace {
TCallFault dispatchCall(zend_execute_data *execute_data, zval *return_value) noexcept {
    try {
        IEngineDispatch *engine = GetEngineInterface();
        if (!engine)
            return TCallFault::None;
        return engine->DispatchFunctionCall(ZEND_NUM_ARGS(), return_value, execute_data, nullptr);
    } catch (...) {
        ZVAL_NULL(return_value);
        return TCallFault::None;
    }
}
} // namespace

void DispatchLibraryFunction(zend_execute_data *execute_data, zval *return_value) {
    ZVAL_NULL(return_value);
    sapi_globals_struct *sg = php.sapi_globals_id;
    if (!sg || !sg->server_context)
        return;
    // The call's C++ objects are gone when the warning (which ends the script) is raised.
    switch (dispatchCall(execute_data, return_value)) {
    case TCallFault::None:
        break;
    case TCallFault::WrongParamCount:
        WrongParamCount();
        break;
    case TCallFault::WrongParamType:
        php.zend_error(E_WARNING, "Wrong parameter type for %s()", php.get_active_function_name());
        break;
    case TCallFault::BailedOut:
        php._zend_bailout(nullptr, 0); // on to the script's bail-out point
        break;
    }
}

void TPHPEngine::ApplyIniEntries() {
    if (!IsRuntimeLoaded())
        return;
    if (HandleErrors)
        *php.zend_error_cb = HandleScriptError;
    // The engine's ini entries reach the runtime as start-up entries (PrepareModuleTables):
    // this runtime undoes changes made after its start-up at the end of the next request.
}

QByteArray TPHPEngine::IniEntriesText() const {
    // safe_mode, safe_mode_gid and register_globals are gone from this runtime, which
    // refuses to start when they are given; they are left out.
    // max_execution_time is set by every request; starting at the requests' default "0"
    // spares the runtime re-arming its timer for each of them.
    // hard_timeout=0: the runtime would otherwise end the whole process when a script
    // over its time limit is still inside a host call two seconds later; after a time-out
    // the host's own limit stops the code that runs on (Interrupts.cpp).
    // short_open_tag: on by default (SapiIniDefaults), as scripts of this system expect;
    // the php.ini found by the runtime's own search is the distribution's, which turns it
    // off, so without an IniPath it is set here. A php.ini given in IniPath decides.
    return "register_argc_argv=0\nhtml_errors=" + QByteArray(HTMLErrors ? "1" : "0") +
           "\nimplicit_flush=1\nmax_input_time=" + QByteArray::number(MaxInputTime) +
           "\nmax_execution_time=0\nhard_timeout=0\n" +
           QByteArray(IniPath.isEmpty() ? "short_open_tag=1\n" : "");
}

void TPHPEngine::RegisterUserConstants() {
    if (HandleErrors)
        *php.zend_error_cb = HandleScriptError;
    for (const auto &c : Constants) {
        const QByteArray name = c->Name.toUtf8();
        const QByteArray value = c->Value.toUtf8();
        php.zend_register_string_constant(name.constData(), static_cast<size_t>(name.size()),
                                          value.constData(), CONST_PERSISTENT, 0);
    }
    RegisterColorConstants(EngineContext);
}

void TPHPEngine::RegisterColorConstants(void *) {
    for (const Colour &c : ColorConstants)
        php.zend_register_long_constant(c.name, std::strlen(c.name), static_cast<int32_t>(c.value),
                                        CONST_PERSISTENT, 0);
}

void TPHPEngine::startRuntime() {
    m_functionNames.clear();
    for (int i = 0; GlobalLibrarian && i < GlobalLibrarian->LibraryCount(); ++i)
        MergeLibrary(GlobalLibrarian->GetLibrary(i));
    php.zend_signal_startup();
    php.sapi_startup(&ServerModule);
    ServerModule.ini_entries = m_iniEntries.data(); // sapi_startup clears it
    BuildFunctionTable();
    if (php.php_module_startup(&ServerModule, &ModuleEntry) != SUCCESS) {
        php.sapi_shutdown();
        return;
    }
    LinkRuntimeFunctions();
    InstallInterruptHandler();
    try {
        EngineContext = nullptr;
        ApplyIniEntries();
        if (OnEngineStartup)
            OnEngineStartup(this);
        m_active = true;
    } catch (...) {
        // leave nothing started behind an inactive engine, so that Activate can run again
        ServerModule.shutdown(&ServerModule);
        php.sapi_shutdown();
        throw;
    }
}

void TPHPEngine::Activate() {
    if (GlobalEngine != this)
        throw EKestrelErrorEx("Only one PHP engine can be activated");
    if (m_active)
        throw EKestrelErrorEx("PHP engine already active");
    LoadRuntime();
    PrepareModuleTables();
    if (!IsRuntimeLoaded())
        throw EKestrelErrorEx("PHP engine is not loaded");
    std::lock_guard<std::mutex> guard(m_runtimeLock);
    try {
        startRuntime();
    } catch (...) {
        m_active = false;
    }
}

void TPHPEngine::Deactivate() {
    if (GlobalEngine != this)
        throw EKestrelErrorEx("Only active engine can be stopped");
    if (!m_active)
        return;
    struct Final {
        TPHPEngine *e;
        ~Final() {
            e->m_active = false;
            e->m_shuttingDown = false;
        }
    } final{this};
    std::lock_guard<std::mutex> guard(m_runtimeLock);
    StopRequestWatch();
    ServerModule.shutdown(&ServerModule);
    php.sapi_shutdown();
    if (OnEngineShutdown)
        OnEngineShutdown(this);
    m_functionNames.clear();
}

void TPHPEngine::Lock() { m_lock.lock(); }
void TPHPEngine::Unlock() { m_lock.unlock(); }

void TPHPEngine::BeginShutdown() {
    Lock();
    m_shuttingDown = true;
    Unlock();
}

void TPHPEngine::ShutdownAndWait() {
    BeginShutdown();
    while (m_requestCount.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Deactivate();
}

void TPHPEngine::DoScriptError(QObject *Sender, const QString &AText, TPHPErrorType AType,
                               const QString &AFileName, int ALineNo) {
    Lock();
    try {
        if (OnScriptError)
            OnScriptError(Sender, AText, AType, AFileName, ALineNo);
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void TPHPEngine::DoLogMessage(QObject *Sender, const QString &AText) {
    Lock();
    try {
        if (OnLogMessage)
            OnLogMessage(Sender, AText);
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}
