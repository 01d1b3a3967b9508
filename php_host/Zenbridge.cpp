/*
 * Embeds the PHP runtime in a Qt process and runs scripts through it one request at a time.
 * Activate binds the library, fills the server and module tables and starts the runtime, which
 * calls back through those tables. ExecuteRequest counts itself, takes the runtime lock, opens a
 * runtime request, runs the script, copies variables back and closes the request; callbacks find
 * the running TZbCustomPHP through server_context. Script calls to library functions pass through
 * DispatchLibraryFunction to the engine's function map. Script errors and stack overflows go to
 * reportError, and a bail-out jump ends the script.
 */
#include "Zenbridge.h"

#include "HostDialogs.h"
#include "PhpApi.h"

#include <QFileInfo>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include "PhpRuntime.h"

// Set by the constructor, which refuses a second engine, and cleared by the destructor. The
// runtime's callbacks are plain functions without a host pointer, so they reach the engine through
// this.
TPHPEngine *GlobalEngine = nullptr;
const char *const PHPRuntimeFileName = "libphp8.2.so";

namespace {

// The runtime keeps the pointer that sapi_startup receives, so this table needs static storage.
// PrepareModuleTables refills it for each activation.
sapi_module_struct ServerModule;
zend_module_entry ModuleEntry;
// ModuleEntry.functions points into this vector's storage, so nothing may be appended once
// BuildFunctionTable has taken data().
std::vector<zend_function_entry> FunctionTable;

// Set while the runtime runs script code (the script itself, then its shut-down functions
// and destructors): every reported error then ends the script. Outside it only fatal errors
// bail out, to the runtime's own bail-out point.
std::atomic<bool> g_scriptRunning{false};
// The calling thread is inside a request (a handler must not start another one).
thread_local bool t_inRequest = false;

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

// Runs f inside a bail-out point of its own. f and this frame hold no object with a
// destructor, so a bail-out skips nothing that needs cleaning up.
template <typename F> bool zbTry(F &&f) {
    bool bailedOut = false;
    // zend_try saves the current bail-out point and zend_end_try puts it back, so this also works
    // inside another one. A false result means that f was left partway.
    zend_try { f(); }
    zend_catch { bailedOut = true; }
    zend_end_try();
    return !bailedOut;
}

// A closed buffer is emptied with setData, which QBuffer ignores on an open device; an open one is
// emptied through its byte array instead. Clearing the bytes does not move the position, hence the
// seek. A buffer that is already empty and rewound is left alone.
void resetBuffer(QBuffer &buffer) {
    if (!buffer.isOpen()) {
        buffer.setData(QByteArray());
        buffer.open(QIODevice::ReadWrite);
        return;
    }
    if (buffer.size() == 0 && buffer.pos() == 0)
        return;
    buffer.buffer().clear();
    buffer.seek(0);
}

// Every byte but the unreserved ones of a URL as %XX.
void appendPercentEncoded(QByteArray &out, const QByteArray &text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Without the unsigned type a byte above 127 would be negative and index outside `hex`.
        // Byte 0xC3 has the halves 12 and 3 and gives "%C3"; a space gives "%20".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out.append(c);
        } else {
            const char escaped[3] = {'%', hex[b >> 4], hex[b & 15]};
            out.append(escaped, 3);
        }
    }
}

// server_context is set by BeginRequest and cleared by shutdownRuntimeRequest, so this is null
// between requests and each callback has to allow for that.
TZbCustomPHP *runningRequest() {
    sapi_globals_struct *sg = GetSapiGlobals();
    return sg ? static_cast<TZbCustomPHP *>(sg->server_context) : nullptr;
}

// The runtime's ini change at the system level, with strings of our own.
void alterIni(const char *name, const QByteArray &value, int stage) {
    // Persistent strings, since an ini value can outlive the request heap. The releases below drop
    // only the references held here; one that the runtime took keeps the value alive.
    zend_string *n = zbStringInit(name, std::strlen(name), true);
    zend_string *v = zbStringInit(value.constData(), static_cast<size_t>(value.size()), true);
    php.zend_alter_ini_entry(n, v, ZEND_INI_SYSTEM, stage);
    zbStringRelease(v);
    zbStringRelease(n);
}

// The same, skipped when the entry holds that value already (the runtime would only
// re-arm its timer).
void alterIniIfChanged(const char *name, const QByteArray &value, int stage) {
    if (zend_executor_globals *eg = GetExecutorGlobals(); eg && eg->ini_directives) {
        zval *found = php.zend_hash_str_find(eg->ini_directives, name, std::strlen(name));
        auto *entry = found ? static_cast<zend_ini_entry *>(Z_PTR_P(found)) : nullptr;
        // Lengths are compared first, so "3" does not match the start of "30". An unknown entry or
        // one without a value falls through to alterIni.
        if (entry && entry->value && ZSTR_LEN(entry->value) == static_cast<size_t>(value.size()) &&
            std::memcmp(ZSTR_VAL(entry->value), value.constData(), ZSTR_LEN(entry->value)) == 0)
            return;
    }
    alterIni(name, value, stage);
}

// ---- server interface ---------------------------------------------------------------

int SapiStartup(sapi_module_struct *) { return SUCCESS; }

// Values the php.ini in use may override. Scripts of this system open with "<?".
void SapiIniDefaults(HashTable *configuration) {
    zval on;
    // Persistent because the configuration table outlives requests. The table takes over the only
    // reference, so there is no release here.
    ZVAL_NEW_STR(&on, zbStringInit("1", 1, true));
    php.zend_hash_str_update(configuration, "short_open_tag", std::strlen("short_open_tag"), &on);
}

int SapiDeactivate() { return SUCCESS; }

size_t SapiWriteOutput(const char *str, size_t length) {
    TZbCustomPHP *r = runningRequest();
    if (!r)
        return 0;
    // The callers are C frames of the runtime, which an exception must not cross. A failed write
    // is reported as zero bytes accepted.
    try {
        const qint64 n = r->OutputStream.write(str, static_cast<qint64>(length));
        return n < 0 ? 0 : static_cast<size_t>(n);
    } catch (...) {
        return 0;
    }
}

void SapiFlush(void *) {}

int SapiHeaderHandler(sapi_header_struct *, sapi_header_op_enum, sapi_headers_struct *) {
    // Tells the runtime to keep the header in its own list; SapiSendHeader receives it from there
    // when the headers are sent.
    return SAPI_HEADER_ADD;
}

void SapiSendHeader(sapi_header_struct *header, void *) {
    TZbCustomPHP *r = runningRequest();
    // The runtime passes a null header to mark the end of the list, which adds nothing to Headers.
    if (!header || !r)
        return;
    try {
        r->Headers.Add()->Header =
            QString::fromUtf8(header->header, static_cast<qsizetype>(header->header_len));
    } catch (...) {
    }
}

size_t SapiReadPost(char *buffer, size_t count) {
    TZbCustomPHP *r = runningRequest();
    if (!r || !r->PostStream() || r->PostStream()->size() == 0)
        return 0;
    try {
        // The stream position carries over between calls, so the body is handed out block by block
        // until a read returns 0. BeginRequest has rewound the stream beforehand.
        const qint64 n = r->PostStream()->read(buffer, static_cast<qint64>(count));
        return n < 0 ? 0 : static_cast<size_t>(n);
    } catch (...) {
        return 0;
    }
}

char *SapiReadCookies() { return nullptr; }

void SapiRegisterVariables(zval *serverVars) {
    TZbCustomPHP *r = runningRequest();
    if (!r)
        return;
    // The fixed entries come first, so a request variable of the same name replaces one of them.
    // Values travel as C strings and end at their first NUL byte.
    php.php_register_variable("PHP_SELF", "_", serverVars);
    php.php_register_variable("SERVER_NAME", "KESTREL", serverVars);
    php.php_register_variable("SERVER_SOFTWARE", "Kestrel", serverVars);
    php.php_register_variable("REQUEST_METHOD", r->RequestType == prtPost ? "POST" : "GET", serverVars);
    for (const auto &pair : r->RequestPairs())
        php.php_register_variable(pair.first.constData(), pair.second.constData(), serverVars);
}

void SapiLogMessage(const char *message, int) {
    if (!GetSapiGlobals())
        return;
    try {
        // Null when the runtime logs something outside a request, for example during start-up;
        // handlers have to accept a null sender.
        QObject *sender = runningRequest();
        const QString text = QString::fromUtf8(message);
        TPHPEngine *engine = GlobalEngine;
        if (engine && engine->OnLogMessage)
            engine->DoLogMessage(sender, text);
        else
            HostDialogs().ShowMessage(text, QStringLiteral("Zenbridge"));
    } catch (...) {
        // a handler's failure must not unwind through the runtime
    }
}

// ---- the host module ------------------------------------------------------------------

zend_result ModuleStartup(int, int) {
    RegisterBridgeClasses(nullptr);
    // A failure while registering constants is dropped and SUCCESS is still returned, so the
    // runtime starts without the remaining constants.
    try {
        // This runtime takes persistent constants only while modules start.
        if (GlobalEngine)
            GlobalEngine->RegisterUserConstants();
    } catch (...) {
    }
    return SUCCESS;
}

zend_result ModuleShutdown(int, int) { return SUCCESS; }
zend_result ModuleRequestStartup(int, int) { return SUCCESS; }
zend_result ModuleRequestShutdown(int, int) { return SUCCESS; }

const char *const ModuleInfoRows[][2] = {
    {"SAPI module version", "Zenbridge 7.0 Apr 2007"},
    {"Variables support", "enabled"},
    {"Constants support", "enabled"},
    {"Classes support", "enabled"},
    {"kestrel_date", "Returns the current date."},
    {"kestrel_extract_file_dir", "Extracts the drive and directory parts from FileName."},
    {"kestrel_extract_file_drive", "Returns the drive portion of a file name."},
    {"kestrel_extract_file_name", "Extracts the name and extension parts of a file name."},
    {"kestrel_extract_file_ext", "Returns the extension portions of a file name."},
    {"kestrel_show_message", "Displays a message box with an OK button."},
    {"register_kestrel_object", "Register Kestrel object as PHP class"},
    {"kestrel_str_date", "Converts a TDateTime value to a string."},
    {"kestrel_get_system_directory", "Returns Windows system directory"},
    {"kestrel_input_box", "Displays an input dialog box that enables the user to enter a string."},
    {"register_kestrel_component", "Register Kestrel component as PHP class"},
};

void WriteModuleInfo(zend_module_entry *) {
    php.php_info_print_table_start();
    for (const auto &row : ModuleInfoRows)
        php.php_info_print_table_row(2, row[0], row[1]);
    if (TPHPEngine *engine = GlobalEngine) {
        for (const auto &[name, f] : engine->FunctionNames()) {
            // Declaration is a pointer to a pointer, which reads null once the library function
            // object has been destroyed. Such a function keeps its row, with an empty description.
            TPHPFunction *declaration = *f.Declaration;
            const QByteArray description = declaration ? declaration->Description.toUtf8() : QByteArray();
            php.php_info_print_table_row(2, name.constData(), description.constData());
        }
    }
    php.php_info_print_table_end();
}

// ---- error reporting ------------------------------------------------------------------

struct ErrorKind {
    int bit;
    TPHPErrorType type;
    const char *word;
};
// Types without a row, such as E_DEPRECATED, keep reportError's defaults: etUnknown and "Unknown
// error". The last two rows have a word of their own but no matching TPHPErrorType.
const ErrorKind ErrorKinds[] = {
    {E_ERROR, etError, "Fatal error"},
    {E_WARNING, etWarning, "Warning"},
    {E_PARSE, etParse, "Parse error"},
    {E_NOTICE, etNotice, "Notice"},
    {E_CORE_ERROR, etCoreError, "Fatal error"},
    {E_CORE_WARNING, etCoreWarning, "Warning"},
    {E_COMPILE_ERROR, etCompileError, "Fatal error"},
    {E_COMPILE_WARNING, etCompileWarning, "Warning"},
    {E_USER_ERROR, etUserError, "Fatal error"},
    {E_USER_WARNING, etUserWarning, "Warning"},
    {E_USER_NOTICE, etUserNotice, "Notice"},
    {E_STRICT, etUnknown, "Notice"},
    {E_RECOVERABLE_ERROR, etUnknown, "Recoverable error"},
};

// These types bail out even when no script code is running, provided the runtime has a bail-out
// point; see HandleScriptError.
constexpr int FatalErrors =
    E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_PARSE | E_RECOVERABLE_ERROR;

void reportError(int type, const QByteArray &text, const QByteArray &file, uint32_t lineNo) {
    TPHPEngine *engine = GlobalEngine;
    if (!engine)
        return;
    TPHPErrorType kind = etUnknown;
    const char *word = "Unknown error";
    for (const ErrorKind &k : ErrorKinds) {
        // E_DONT_BAIL is a flag the runtime may add to the type. Masking it off lets E_ERROR |
        // E_DONT_BAIL match the E_ERROR row.
        if ((type & ~E_DONT_BAIL) == k.bit) {
            kind = k.type;
            word = k.word;
        }
    }
    if (engine->OnScriptError) {
        engine->DoScriptError(runningRequest(), QString::fromUtf8(text), kind, QString::fromUtf8(file),
                              static_cast<int>(lineNo));
    } else {
        const QByteArray line = QByteArray("ZENBRIDGE ") + word + ":  " + text + " in " + file + " on line " +
                                QByteArray::number(lineNo);
        (php.php_log_err)(line.constData(), LOG_NOTICE);
    }
}

// Separate from HandleScriptError so that the byte arrays here are destroyed before the bail-out
// jump, which runs no destructors.
void reportScriptError(int type, zend_string *fileName, uint32_t lineNo, zend_string *message) noexcept {
    try {
        // The message as the runtime formatted it, cut like a 1024-byte buffer would.
        const QByteArray text(ZSTR_VAL(message),
                              static_cast<qsizetype>(std::min<size_t>(ZSTR_LEN(message), 1023)));
        const QByteArray file =
            fileName ? QByteArray(ZSTR_VAL(fileName), static_cast<qsizetype>(ZSTR_LEN(fileName)))
                     : QByteArray();
        reportError(type, text, file, lineNo);
    } catch (...) {
        // a handler's failure must not unwind through the runtime; the script still ends
    }
}

// ---- stack overflow -------------------------------------------------------------------
// This runtime has no stack limit: a script recursing through internal functions runs the
// thread out of stack. While script code runs, a fault at the end of the stack ends the
// script like a fatal error (through the runtime's bail-out point) and is reported after.

struct StackGuard {
    char *low = nullptr; // lowest usable address of the thread's stack
    // Stays false when no signal stack could be set up; the guard is then off for this thread,
    // because a handler could not run on an exhausted stack.
    bool altStack = false;
    bool inScript = false;
    bool overflowed = false;
    uint32_t line = 0;
    // A fixed array, so the signal handler can store the path without allocating. Longer paths are
    // cut to 511 bytes plus the NUL.
    char file[512] = {};
};
thread_local StackGuard t_stack;
// The disposition that was in force before onSegv was installed. It is restored for faults that
// the guard does not take.
struct sigaction g_previousSegv;
std::once_flag g_segvInstalled;

void onSegv(int sig, siginfo_t *info, void *context) {
    StackGuard &g = t_stack;
    char *addr = static_cast<char *>(info->si_addr);
    zend_executor_globals *eg = php.executor_globals;
    // The window reaches 64 KiB to either side of the stack's low end: with low at 0x7000000,
    // addresses 0x6FF0000 to 0x700FFFF count as overflow. The bail-out point is tested as well,
    // since the jump needs somewhere to land.
    if (g.inScript && g.low && addr >= g.low - 65536 && addr < g.low + 65536 && eg && eg->bailout &&
        php._zend_bailout) {
        g.overflowed = true;
        g.line = 0;
        g.file[0] = '\0';
        // Walks from the innermost frame outwards to the first one with script code. Internal
        // functions such as array_map have no script line, so the reported position is that of the
        // script code that called them.
        for (zend_execute_data *ex = eg->current_execute_data; ex; ex = ex->prev_execute_data) {
            if (ex->func && ZEND_USER_CODE(ex->func->type) && ex->opline) {
                g.line = ex->opline->lineno;
                if (zend_string *f = ex->func->op_array.filename) {
                    const size_t n = std::min<size_t>(ZSTR_LEN(f), sizeof g.file - 1);
                    std::memcpy(g.file, ZSTR_VAL(f), n);
                    g.file[n] = '\0';
                }
                break;
            }
        }
        // The handler is left by a jump and not by returning, so SIGSEGV is unblocked explicitly;
        // a later overflow on this thread must be able to reach the handler again.
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
        // Does not return: it jumps to eg->bailout. The lines below are therefore reached only for
        // faults the guard does not handle.
        php._zend_bailout(nullptr, 0);
    }
    // Not ours: let the previous disposition handle the fault when it comes again.
    sigaction(SIGSEGV, &g_previousSegv, nullptr);
    // A previous handler of the three-argument kind is called at once. Otherwise returning repeats
    // the faulting instruction, now under the restored disposition.
    if ((g_previousSegv.sa_flags & SA_SIGINFO) && g_previousSegv.sa_sigaction)
        g_previousSegv.sa_sigaction(sig, info, context);
}

// Prepares the calling thread (its stack bounds and a signal stack) and the handler.
void armStackGuard() {
    StackGuard &g = t_stack;
    // The bounds are read once per thread. If they cannot be read, `low` stays null, ScriptRun
    // leaves the guard off and the next call tries again.
    if (!g.low) {
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        g.low = static_cast<char *>(addr);
    }
    if (!g.altStack) {
        stack_t ss{};
        ss.ss_size = 64 * 1024;
        ss.ss_sp = std::malloc(ss.ss_size); // kept for the thread's life
        g.altStack = ss.ss_sp && sigaltstack(&ss, nullptr) == 0;
    }
    // Once per process, since a signal disposition is shared by all threads. A second installation
    // would record onSegv as its own predecessor and send foreign faults round in a circle.
    std::call_once(g_segvInstalled, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onSegv;
        // SA_ONSTACK moves the handler to the signal stack prepared above, and SA_SIGINFO supplies
        // the fault address that onSegv compares.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &g_previousSegv);
    });
}

// Script code runs between this and its end; a stack overflow in it is reported then.
struct ScriptRun {
    // A leftover overflow mark is cleared first, so the destructor reports only what happened in
    // this run. The guard is switched on only when both the stack bounds and the signal stack are
    // available.
    ScriptRun() {
        t_stack.overflowed = false;
        t_stack.inScript = t_stack.altStack && t_stack.low;
        g_scriptRunning = true;
    }
    // Both flags go down before the report, so the error handler does not run as script code.
    // Reporting waits until here because the signal handler must neither allocate nor call host
    // code. Exceptions are caught, since one leaving a destructor would end the process.
    ~ScriptRun() {
        g_scriptRunning = false;
        t_stack.inScript = false;
        if (t_stack.overflowed) {
            t_stack.overflowed = false;
            try {
                reportError(E_ERROR, "Maximum call stack size reached. Infinite recursion?", t_stack.file,
                            t_stack.line);
            } catch (...) {
            }
        }
    }
};

void HandleScriptError(int type, zend_string *fileName, const uint32_t lineNo, zend_string *message) {
    reportScriptError(type, fileName, lineNo, message);
    // Only a bail-out point that the runtime set can be used: there is none outside
    // its request calls, and then a non-fatal error just returns.
    zend_executor_globals *eg = GetExecutorGlobals();
    // While a script runs even a notice ends it. During request start-up the same notice returns
    // to the runtime, whereas E_ERROR bails out. With no bail-out point set, any type just
    // returns.
    if (php._zend_bailout && eg && eg->bailout && (g_scriptRunning.load() || (type & FatalErrors)))
        php._zend_bailout(fileName ? ZSTR_VAL(fileName) : nullptr, lineNo);
}

// ---- code stream of a script run from text --------------------------------------------

ssize_t CodeStreamRead(void *handle, char *buffer, size_t count) {
    try {
        auto *stream = static_cast<QBuffer *>(handle);
        if (!stream || !stream->isReadable())
            return 0;
        // Straight from the buffer's bytes: a QIODevice read costs more than the copy.
        const QByteArray &data = stream->data();
        const qint64 pos = stream->pos();
        // Clamped to what is left: with 100 bytes of code, position 90 and a count of 8192, n is
        // 10. At position 100 it is 0, which the runtime takes as the end of the script.
        const qint64 n = std::min<qint64>(static_cast<qint64>(count), std::max<qint64>(data.size() - pos, 0));
        if (n <= 0)
            return 0;
        std::memcpy(buffer, data.constData() + pos, static_cast<size_t>(n));
        stream->seek(pos + n);
        return static_cast<ssize_t>(n);
    } catch (...) {
        return 0;
    }
}

void CodeStreamClose(void *handle) {
    try {
        // Empties the stream but leaves it open. The QBuffer belongs to the TZbCustomPHP and is
        // used again for its next script.
        if (auto *stream = static_cast<QBuffer *>(handle))
            resetBuffer(*stream);
    } catch (...) {
    }
}

size_t CodeStreamSize(void *handle) {
    try {
        auto *stream = static_cast<QBuffer *>(handle);
        return stream ? static_cast<size_t>(stream->size()) : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

// ==== TPHPEngine ==========================================================================

TPHPEngine::TPHPEngine(QObject *owner) : TPHPComponent(owner), Constants(this) {
    // Thrown before GlobalEngine is touched, so the first engine stays registered; the destructor
    // does not run for an object whose constructor threw.
    if (GlobalEngine)
        throw std::runtime_error("Only one instance of PHP engine per application");
    GlobalEngine = this;
}

TPHPEngine::~TPHPEngine() {
    try {
        // Waits for running requests and stops the runtime while its library is still mapped.
        // UnloadRuntime has to come last, because the shut-down calls functions inside that
        // library.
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
    // "/opt/php" gives "/opt/php/libphp8.2.so". An empty folder leaves the bare file name, for
    // which dlopen searches the system's library paths.
    QString path = DLLFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    BindPhpExports(path + QLatin1String(PHPRuntimeFileName));
}

void TPHPEngine::PrepareModuleTables() {
    // Kept in a member because ServerModule stores a pointer into these bytes, not a copy. The
    // same goes for m_iniEntries, whose pointer startRuntime sets.
    m_iniPathText = IniPath.toLocal8Bit();

    std::memset(&ServerModule, 0, sizeof ServerModule);
    ServerModule.name = const_cast<char *>("embed");
    ServerModule.pretty_name = const_cast<char *>("Zenbridge");
    ServerModule.startup = SapiStartup;
    ServerModule.shutdown = php.php_module_shutdown_wrapper;
    ServerModule.deactivate = SapiDeactivate;
    ServerModule.ub_write = SapiWriteOutput;
    ServerModule.flush = SapiFlush;
    ServerModule.sapi_error = php.zend_error;
    ServerModule.header_handler = SapiHeaderHandler;
    ServerModule.send_header = SapiSendHeader;
    ServerModule.read_post = SapiReadPost;
    ServerModule.read_cookies = SapiReadCookies;
    ServerModule.register_server_variables = SapiRegisterVariables;
    ServerModule.log_message = SapiLogMessage;
    ServerModule.ini_defaults = SapiIniDefaults;
    ServerModule.php_ini_path_override = IniPath.isEmpty() ? nullptr : m_iniPathText.data();
    m_iniEntries = IniEntriesText();

    std::memset(&ModuleEntry, 0, sizeof ModuleEntry);
    // Size, API number, debug and thread-safety flags and build id describe the PHP headers
    // compiled in; the zeroed remainder means that nothing is provided there.
    ModuleEntry.size = sizeof(zend_module_entry);
    ModuleEntry.zend_api = ZEND_MODULE_API_NO;
    ModuleEntry.zend_debug = ZEND_DEBUG;
    ModuleEntry.zts = USING_ZTS;
    ModuleEntry.name = "zenbridge_internal";
    ModuleEntry.module_startup_func = ModuleStartup;
    ModuleEntry.module_shutdown_func = ModuleShutdown;
    ModuleEntry.request_startup_func = ModuleRequestStartup;
    ModuleEntry.request_shutdown_func = ModuleRequestShutdown;
    ModuleEntry.info_func = WriteModuleInfo;
    ModuleEntry.version = "7.0";
    ModuleEntry.type = MODULE_PERSISTENT;
    ModuleEntry.build_id = ZEND_MODULE_BUILD_ID;
}

// The first element of a runtime argument table describes the function itself, so this single
// element declares no parameters. The argument count is checked in DispatchFunctionCall instead.
const zend_internal_arg_info NoArgInfo[] = {{nullptr, ZEND_TYPE_INIT_NONE(0), nullptr}};

void TPHPEngine::BuildFunctionTable() {
    FunctionTable.clear();
    FunctionTable.reserve(m_functionNames.size() + 12);
    AppendBuiltinFunctions(FunctionTable);
    // Each library function gets the same C handler; the called name or its reserved slot tells
    // them apart later. The entries point at the map's key bytes, so the map has to stay unchanged
    // while the table is in use.
    for (const auto &[name, f] : m_functionNames)
        FunctionTable.push_back(
            zend_function_entry{name.constData(), DispatchLibraryFunction, NoArgInfo, 0, 0});
    // The runtime walks the table until it meets an entry without a name, so this empty one must
    // come last.
    FunctionTable.push_back(zend_function_entry{});
    ModuleEntry.functions = FunctionTable.data();
}

void TPHPEngine::MergeLibrary(TCustomPHPLibrary *Library) {
    Library->PrepareFunctions();
    if (Library->Functions.Count() == 0)
        return;
    // All names are checked before any is added, so a library is merged whole or not at all. If an
    // earlier one supplied f and g, a later one with g and h adds neither.
    for (const auto &f : Library->Functions)
        if (m_functionNames.count(f->FunctionName().toUtf8()))
            return;
    for (const auto &f : Library->Functions) {
        // Calls bind their arguments to this copy, which leaves the library's own parameter list
        // untouched.
        auto params = std::make_unique<TFunctionParams>();
        params->Assign(f->Parameters);
        m_functionNames.emplace(f->FunctionName().toUtf8(), RegisteredFunction{f->Ref(), std::move(params)});
    }
}

void TPHPEngine::LinkRuntimeFunctions() {
    // The runtime copies a function's record into every closure made of it (`f(...)`,
    // Closure::fromCallable): the slot goes along, so each copy finds its own entry.
    m_functionSlot = RuntimeFunctionSlot();
    if (m_functionSlot < 0 || !php.compiler_globals || !php.compiler_globals->function_table)
        return;
    // The address of the map's element is stored in the runtime's function record. It stays in use
    // until Deactivate, which clears the map only after the runtime has shut down.
    for (auto &[name, registered] : m_functionNames) {
        zval *found = php.zend_hash_str_find(php.compiler_globals->function_table, name.constData(),
                                             static_cast<size_t>(name.size()));
        auto *function = found ? static_cast<zend_function *>(Z_PTR_P(found)) : nullptr;
        // Another function may hold this name, so the handler is compared before its record is
        // written. Functions that get no entry here are still found by name.
        if (function && function->type == ZEND_INTERNAL_FUNCTION &&
            function->internal_function.handler == DispatchLibraryFunction)
            function->internal_function.reserved[m_functionSlot] = &registered;
    }
}

inline TPHPEngine::RegisteredFunction *TPHPEngine::FindCalledFunction(const void *runtimeFunction) {
    const auto *function = static_cast<const zend_function *>(runtimeFunction);
    // The slot gives the entry without hashing the name. A negative slot or an empty record leads
    // to the lookup by name.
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
    // fromRawData borrows the runtime's bytes without a copy, which is enough because the key is
    // needed only during the find.
    auto it =
        m_functionNames.find(QByteArray::fromRawData(ZSTR_VAL(name), static_cast<qsizetype>(ZSTR_LEN(name))));
    return it == m_functionNames.end() ? nullptr : &it->second;
}

[[gnu::always_inline]] inline TCallFault TPHPEngine::RunHandler(TPHPFunction &Function,
                                                                TFunctionParams &Params, void *ExecuteData,
                                                                void *ReturnValue, void *Context) {
    auto *execute_data = static_cast<zend_execute_data *>(ExecuteData);
    auto *return_value = static_cast<zval *>(ReturnValue);
    // Unbinds the parameters on each way out, including a rejected type and an exception, so none
    // of them points at call arguments after the call is over.
    struct Release {
        TFunctionParams &p;
        ~Release() {
            for (const auto &item : p)
                item->SetZendValue(nullptr);
        }
    } release{Params};
    // Arguments lie next to each other in the call frame, so one pointer walks them. This relies
    // on DispatchFunctionCall having matched the argument count to the parameters; with fewer
    // arguments the walk would leave them.
    zval *value = ZEND_CALL_ARG(execute_data, 1);
    for (const auto &param : Params) {
        if (!zbTypeAccepts(param->ParamType, value))
            return TCallFault::WrongParamType;
        param->SetZendValue(value++);
    }
    TZendVariable zendVar;
    // A handler can answer in two ways: write the runtime's value directly through zendVar, or
    // assign `result`. A direct value wins, and `result` is converted only if the return value is
    // still null afterwards.
    zendVar.ValuePtr = return_value;
    Variant result;
    Function.OnExecute(this, Params, result, zendVar, Context);
    if (!zendVar.ValuePtr || zbIsNullValue(static_cast<zval *>(zendVar.ValuePtr))) // zendVar.IsNull()
        VariantToZval(result, return_value);
    return TCallFault::None;
}

TCallFault TPHPEngine::DispatchFunctionCall(uint32_t ArgumentCount, void *ReturnValue, void *ExecuteData,
                                            void *Context) {
    auto *execute_data = static_cast<zend_execute_data *>(ExecuteData);
    RegisteredFunction *registered = FindCalledFunction(EX(func));
    // A declaration destroyed since the start is called like an unknown function.
    TPHPFunction *function = registered ? *registered->Declaration : nullptr;
    if (!function || !function->OnExecute)
        return TCallFault::None;
    // The count must match exactly: a function with two parameters rejects one argument as well as
    // three.
    if (registered->Params->Count() != static_cast<int>(ArgumentCount))
        return TCallFault::WrongParamCount;
    if (registered->ParamsInUse) [[unlikely]] {
        // A handler that ran script code which called the function again: this call
        // takes arguments of its own.
        TFunctionParams nested;
        nested.Assign(*registered->Params);
        return RunHandler(*function, nested, ExecuteData, ReturnValue, Context);
    }
    // Clears the mark even when the handler throws. Otherwise later calls would all take the
    // slower path with a parameter copy of their own.
    struct InUse {
        bool &flag;
        ~InUse() { flag = false; }
    } inUse{registered->ParamsInUse};
    inUse.flag = true;
    return RunHandler(*function, *registered->Params, ExecuteData, ReturnValue, Context);
}

namespace {
TCallFault dispatchCall(zend_execute_data *execute_data, zval *return_value) noexcept {
    try {
        IEngineDispatch *engine = GetEngineInterface();
        if (!engine)
            return TCallFault::None;
        return engine->DispatchFunctionCall(ZEND_NUM_ARGS(), return_value, execute_data, nullptr);
    } catch (...) {
        // A handler may have written a value before it threw; the script gets null instead and
        // continues.
        ZVAL_NULL(return_value);
        return TCallFault::None;
    }
}
} // namespace

void DispatchLibraryFunction(zend_execute_data *execute_data, zval *return_value) {
    // The default for each early exit: without a running host request, a declaration or a handler,
    // the script receives null.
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
    }
}

void TPHPEngine::ApplyIniEntries() {
    if (!IsRuntimeLoaded())
        return;
    // zend_error_cb is the address of the runtime's callback variable, so the assignment replaces
    // the callback itself. With HandleErrors off the runtime's own reporting stays.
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
    // over its time limit is still inside a host call two seconds later.
    // short_open_tag: on by default (SapiIniDefaults), as scripts of this system expect;
    // the php.ini found by the runtime's own search is the distribution's, which turns it
    // off, so without an IniPath it is set here. A php.ini given in IniPath decides.
    return "register_argc_argv=0\nhtml_errors=" + QByteArray(HTMLErrors ? "1" : "0") +
           "\nimplicit_flush=1\nmax_input_time=" + QByteArray::number(MaxInputTime) +
           "\nmax_execution_time=0\nhard_timeout=0\n" +
           QByteArray(IniPath.isEmpty() ? "short_open_tag=1\n" : "");
}

void TPHPEngine::RegisterUserConstants() {
    // Set while modules are still starting, so errors in the rest of the start-up reach
    // HandleScriptError too.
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
    // The cast to a signed 32-bit value makes the system colours negative: clBtnFace, 0xFF00000F,
    // reaches scripts as -16777201, while clRed stays 255.
    for (const Colour &c : ColorConstants)
        php.zend_register_long_constant(c.name, std::strlen(c.name), static_cast<int32_t>(c.value),
                                        CONST_PERSISTENT, 0);
}

void TPHPEngine::startRuntime() {
    // The map is filled before BuildFunctionTable reads it. Libraries merge in the librarian's
    // order, so an earlier one wins a clash of names; without a librarian only the built-in
    // functions remain.
    m_functionNames.clear();
    for (int i = 0; GlobalLibrarian && i < GlobalLibrarian->LibraryCount(); ++i)
        MergeLibrary(GlobalLibrarian->GetLibrary(i));
    php.zend_signal_startup();
    php.sapi_startup(&ServerModule);
    ServerModule.ini_entries = m_iniEntries.data(); // sapi_startup clears it
    BuildFunctionTable();
    // A failed start undoes sapi_startup and returns without an exception. m_active stays false,
    // which is how a caller of Activate can tell.
    if (php.php_module_startup(&ServerModule, &ModuleEntry) != SUCCESS) {
        php.sapi_shutdown();
        return;
    }
    // Possible only after the module start-up, which creates the function records that the slots
    // belong to.
    LinkRuntimeFunctions();
    try {
        EngineContext = nullptr;
        ApplyIniEntries();
        if (OnEngineStartup)
            OnEngineStartup(this);
        // Set after the start-up handler has run, so the engine still counts as inactive inside it
        // and a script started there returns at once.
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
    // Failures from startRuntime, including those of OnEngineStartup, end here, whereas a library
    // that does not bind throws from LoadRuntime above. Callers should therefore test IsActive
    // after Activate.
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
    // Resets both flags on every exit below, also when OnEngineShutdown throws, so the engine can
    // be activated again.
    struct Final {
        TPHPEngine *e;
        ~Final() {
            e->m_active = false;
            e->m_shuttingDown = false;
        }
    } final{this};
    std::lock_guard<std::mutex> guard(m_runtimeLock);
    // The reverse of the start: first the modules, then the server interface. Function records
    // inside the runtime point at m_functionNames, so the map is cleared last.
    ServerModule.shutdown(&ServerModule);
    php.sapi_shutdown();
    if (OnEngineShutdown)
        OnEngineShutdown(this);
    m_functionNames.clear();
}

// Separate from the runtime lock, because errors and log messages arrive from inside a request
// that already holds that one, and a std::mutex cannot be taken twice by one thread.
void TPHPEngine::Lock() { m_lock.lock(); }
void TPHPEngine::Unlock() { m_lock.unlock(); }

void TPHPEngine::BeginShutdown() {
    Lock();
    m_shuttingDown = true;
    Unlock();
}

// New requests are turned away first, then the count is polled every 250 ms until the running ones
// are finished. It must not be called from within a request, whose own count would keep the loop
// waiting.
void TPHPEngine::ShutdownAndWait() {
    BeginShutdown();
    while (m_requestCount.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Deactivate();
}

void TPHPEngine::DoScriptError(QObject *Sender, const QString &AText, TPHPErrorType AType,
                               const QString &AFileName, int ALineNo) {
    // Handlers run one at a time under the lock. It is released before an exception is passed on,
    // because a lock left held would stop the next report.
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

// ==== TZbCustomPHP ========================================================================

TZbCustomPHP::TZbCustomPHP(QObject *owner) : TPHPComponent(owner), Headers(this), Variables(this) {
    // Opened once and kept open for the object's life; resetBuffer empties the streams between
    // runs.
    OutputStream.open(QIODevice::ReadWrite);
    CodeStream.open(QIODevice::ReadWrite);
}

TZbCustomPHP::~TZbCustomPHP() { m_started = false; }

bool TZbCustomPHP::IsEngineActive() const { return GlobalEngine && GlobalEngine->IsActive(); }

void TZbCustomPHP::ClearOutput() { resetBuffer(OutputStream); }

void TZbCustomPHP::ClearCodeStream() { resetBuffer(CodeStream); }

bool TZbCustomPHP::LoadCodeStream(const QByteArray &Code) {
    if (Code.isEmpty())
        return false;
    try {
        resetBuffer(CodeStream);
        if (CodeStream.write(Code) != Code.size())
            return false;
        // The write left the position at the end; CodeStreamRead starts from the current position
        // and would otherwise see an empty script.
        CodeStream.seek(0);
        return true;
    } catch (...) {
        return false;
    }
}

void TZbCustomPHP::ExecuteCode(const QByteArray &Code, QByteArray &Result) {
    Result.clear();
    if (!IsEngineActive())
        return;
    ClearHeaders();
    ClearOutput();
    // Clears the mark on each exit, including an exception, so that a later ExecuteRequest goes
    // back to running FileName.
    struct CodeLoaded {
        bool &flag;
        ~CodeLoaded() { flag = false; }
    } codeLoaded{m_codeLoaded};
    m_codeLoaded = true;
    // "<?php", which also holds where a php.ini turns short open tags off.
    if (UseDelimiters && !Code.contains("<?")) {
        QByteArray code;
        // The nine extra bytes are "<?php " and " ?>": `echo 1;` becomes `<?php echo 1; ?>`. Code
        // that contains "<?" anywhere is run as it stands.
        code.reserve(Code.size() + 9);
        code.append("<?php ").append(Code).append(" ?>");
        if (!LoadCodeStream(code))
            return;
    } else if (!LoadCodeStream(Code)) {
        return;
    }
    ExecuteRequest(Result);
    ClearCodeStream();
}

void TZbCustomPHP::ExecuteCode(const QString &Code, QString &Result) {
    QByteArray out;
    ExecuteCode(Code.toUtf8(), out);
    Result = QString::fromUtf8(out);
}

void TZbCustomPHP::ExecuteRequest(QByteArray &Result) {
    Result.clear();
    // A handler inside a request that starts another one gets an empty result. Going on would wait
    // for the runtime lock that its own thread holds.
    if (!IsEngineActive() || t_inRequest)
        return;
    TPHPEngine *engine = GlobalEngine;
    // Counted before the check, so that ShutdownAndWait cannot see zero while a request
    // that passed the check is about to start.
    engine->IncrementRequestCount();
    struct Counted {
        TPHPEngine *e;
        ~Counted() { e->DecrementRequestCount(); }
    } counted{engine};
    if (engine->ShuttingDown())
        return;

    ClearHeaders();
    ClearOutput();
    // Runs before the file check and the runtime lock, so the handler can still change FileName or
    // the variables for this run.
    if (BeforeExecute)
        BeforeExecute(this);
    if (!m_codeLoaded && !QFileInfo(FileName).isFile())
        throw std::runtime_error(QStringLiteral("File %1 does not exists").arg(FileName).toStdString());

    {
        // Requests from different threads take turns here, because the runtime's globals serve one
        // request at a time.
        std::lock_guard<std::mutex> runtime(engine->RuntimeLock());
        // Declared after the lock guard and so destroyed before it: EndRequest still runs under
        // the lock, on normal exits and on exceptions alike.
        struct InRequest {
            TZbCustomPHP *r;
            ~InRequest() {
                try {
                    r->EndRequest();
                } catch (...) {
                }
                t_inRequest = false;
            }
        } inRequest{this};
        t_inRequest = true;
        // Tested again because Deactivate may have stopped the engine while this thread waited for
        // the lock.
        if (!engine->IsActive())
            return;
        BeginRequest();
        // A script never runs without a started runtime request.
        if (m_started)
            runScript();
        // Must come before EndRequest, which destroys the script's global variables.
        ReadBackVariables();
        if (AfterExecute)
            AfterExecute(this);
    }

    // Read after the block has closed the request, so output from shut-down functions and flushed
    // output buffers is included.
    OutputStream.seek(0);
    if (OnReadResult) {
        // A handler takes the output from the stream and the caller's Result stays empty; without
        // a handler Result receives the bytes.
        OnReadResult(this, OutputStream);
        Result.clear();
    } else {
        Result = OutputStream.data();
    }
    ClearOutput();
}

void TZbCustomPHP::runScript() {
    const QByteArray file = FileName.toLocal8Bit();
    zend_file_handle handle;
    // Fields that are not set below must be null, because the runtime tests them when it opens and
    // destroys the handle.
    std::memset(&handle, 0, sizeof handle);
    if (m_codeLoaded) {
        handle.type = ZEND_HANDLE_STREAM;
        handle.filename = zbStringInit("-", 1, false);
        // A second reference to the same string: destroying the handle releases filename and
        // opened_path separately.
        handle.opened_path = zend_string_copy(handle.filename);
        handle.handle.stream.handle = &CodeStream;
        handle.handle.stream.isatty = 0;
        handle.handle.stream.reader = CodeStreamRead;
        handle.handle.stream.closer = CodeStreamClose;
        handle.handle.stream.fsizer = CodeStreamSize;
    } else {
        handle.type = ZEND_HANDLE_FILENAME;
        handle.filename = zbStringInit(file.constData(), static_cast<size_t>(file.size()), false);
    }
    handle.primary_script = true;
    // php_execute_script sets its own bail-out point: errors end the script there.
    armStackGuard();
    {
        // The inner block ends the guarded run, and reports an overflow, before the file handle is
        // destroyed.
        ScriptRun run;
        php.php_execute_script(&handle);
    }
    if (php.zend_destroy_file_handle)
        php.zend_destroy_file_handle(&handle);
}

void TZbCustomPHP::BeginRequest() {
    if (!IsEngineActive())
        throw EKestrelErrorEx("PHP engine is not active ");
    if (m_started)
        return;
    RequestContext = nullptr;
    try {
        if (!m_postStream)
            m_postStream = std::make_unique<QBuffer>();
        // The stream is reused, so the previous body is removed before OnReadPost writes the new
        // one. The seek afterwards lets SapiReadPost start at the first byte.
        resetBuffer(*m_postStream);
        if (OnReadPost)
            OnReadPost(this, *m_postStream);
        m_postStream->seek(0);

        sapi_globals_struct *sg = GetSapiGlobals();
        // Must be set before php_request_startup, which already calls back for the request body
        // and the server variables.
        sg->server_context = this;
        m_pairs.clear();
        // Byte copies held in a member, because SapiRegisterVariables reads them again whenever
        // the runtime builds $_SERVER.
        for (const auto &v : Variables)
            m_pairs.emplace_back(v->Name.toUtf8(), v->Value.toUtf8());
        // The pairs of TPHPVariables::BuildQueryString, in UTF-8 and percent-encoded, so that
        // the runtime's $_GET holds each value as it stands ("&", "=", "%", "+" included).
        m_queryText.resize(0);
        // The pairs a = "1&2" and b = "x y" give "a=1%262&b=x%20y". Only the separators added here
        // stay unescaped, so the runtime splits the text at the right places.
        for (size_t i = 0; i < m_pairs.size(); ++i) {
            if (i > 0)
                m_queryText.append('&');
            appendPercentEncoded(m_queryText, m_pairs[i].first);
            m_queryText.append('=');
            appendPercentEncoded(m_queryText, m_pairs[i].second);
        }
        sg->request_info.query_string = m_queryText.data();
        sg->sapi_headers.http_response_code = 200;
        if (RequestType == prtGet) {
            sg->request_info.request_method = "GET";
            sg->request_info.content_length = 0;
            sg->request_info.content_type = nullptr;
        } else {
            // Held in a member since request_info keeps only the pointer, which is needed until
            // the request has been shut down.
            m_contentType = ContentType.isEmpty() ? QByteArray("application/x-www-form-urlencoded")
                                                  : ContentType.toUtf8();
            sg->request_info.request_method = "POST";
            sg->request_info.content_length = m_postStream->size();
            sg->request_info.content_type = m_contentType.constData();
        }
        // The digits are formatted on the stack and wrapped without a copy; alterIni makes its own
        // string, so the wrapper need not outlive the call.
        char seconds[16];
        const char *secondsEnd = std::to_chars(seconds, seconds + sizeof seconds, MaxExecutionTime).ptr;
        // Set before php_request_startup, so the limit is in force when the runtime starts its
        // timer for the request.
        alterIniIfChanged("max_execution_time", QByteArray::fromRawData(seconds, secondsEnd - seconds),
                          ZEND_INI_STAGE_RUNTIME);

        if (php.php_request_startup() != SUCCESS) {
            // A failed start can leave the request partly open, so it is marked open to make
            // shutdownRuntimeRequest close it. m_started stays false and no script runs.
            m_runtimeOpen = true;
            shutdownRuntimeRequest();
            return;
        }
        m_runtimeOpen = true;
        // This runtime has no register_globals: the variables become globals here.
        if (GlobalEngine->RegisterGlobals) {
            HashTable *globals = &GetExecutorGlobals()->symbol_table;
            for (const auto &pair : m_pairs) {
                zval value;
                // Request-heap strings, freed with the script's globals. The table takes over the
                // reference, and of two variables with the same name the later one remains.
                ZVAL_STR(&value, zbStringInit(pair.second.constData(),
                                              static_cast<size_t>(pair.second.size()), false));
                php.zend_hash_str_update(globals, pair.first.constData(),
                                         static_cast<size_t>(pair.first.size()), &value);
            }
        }
        // The globals already exist here, but m_started is still false: if the handler throws, the
        // request is closed below and the script does not run.
        if (OnRequestStartup)
            OnRequestStartup(this);
        m_started = true;
    } catch (...) {
        m_started = false;
        shutdownRuntimeRequest();
    }
}

void TZbCustomPHP::shutdownRuntimeRequest() {
    if (m_runtimeOpen) {
        // Cleared before the shut-down, so a second call on the way out does not shut the same
        // runtime request down twice.
        m_runtimeOpen = false;
        {
            ScriptRun run; // shut-down functions and destructors are script code too
            php.php_request_shutdown(nullptr);
        }
        ReleaseBridgeWrappers();
    }
    if (sapi_globals_struct *sg = GetSapiGlobals()) {
        // These fields point at this object and its byte arrays. Clearing them keeps later
        // callbacks from using a request that has ended.
        sg->server_context = nullptr;
        sg->request_info.query_string = nullptr;
        sg->request_info.content_type = nullptr;
    }
}

void TZbCustomPHP::EndRequest() {
    // After a failed BeginRequest there is nothing to do: it has already closed the runtime
    // request itself, and OnRequestShutdown is not called.
    if (!m_started)
        return;
    struct Final {
        bool &started;
        ~Final() { started = false; }
    } final{m_started};
    shutdownRuntimeRequest();
    if (OnRequestShutdown)
        OnRequestShutdown(this);
}

void TZbCustomPHP::ReadBackVariables() {
    if (Variables.Count() == 0 || !m_runtimeOpen)
        return;
    zend_executor_globals *eg = GetExecutorGlobals();
    if (!eg)
        return;
    for (const auto &v : Variables) {
        const QByteArray name = v->Name.toUtf8();
        zval *value =
            php.zend_hash_str_find(&eg->symbol_table, name.constData(), static_cast<size_t>(name.size()));
        // A global of the main script lives in a compiled variable slot, and the table entry only
        // points there. A variable the script unset or did not create is skipped, so the host
        // keeps its old value.
        if (value && Z_TYPE_P(value) == IS_INDIRECT)
            value = Z_INDIRECT_P(value);
        if (!value || Z_TYPE_P(value) == IS_UNDEF)
            continue;
        ZVAL_DEREF(value);
        // Handled before the conversion, which would raise a warning for an array and replace the
        // script's own value.
        if (Z_TYPE_P(value) == IS_ARRAY) {
            v->Value = QStringLiteral("Array");
            continue;
        }
        // Converting an object can run its __toString and so fail in script code. The bail-out
        // point of zbTry limits the damage to this one variable.
        if (Z_TYPE_P(value) != IS_STRING)
            zbTry([value] { php._convert_to_string(value); });
        // An exception thrown by __toString is dropped here, so it does not stay pending for the
        // next variable or the shut-down.
        if (eg->exception)
            php.zend_clear_exception();
        if (Z_TYPE_P(value) == IS_STRING)
            v->Value = QString::fromUtf8(Z_STRVAL_P(value), static_cast<qsizetype>(Z_STRLEN_P(value)));
    }
}

void TZbCustomPHP::WriteVariables() {
    // The opposite direction to ReadBackVariables: host values go into the running script's
    // globals. It does nothing without an open runtime request.
    zend_executor_globals *eg = GetExecutorGlobals();
    if (!eg || !m_runtimeOpen)
        return;
    for (const auto &v : Variables) {
        const QByteArray name = v->Name.toUtf8();
        const QByteArray text = v->Value.toUtf8();
        zval *value =
            php.zend_hash_str_find(&eg->symbol_table, name.constData(), static_cast<size_t>(name.size()));
        if (value && Z_TYPE_P(value) == IS_INDIRECT)
            value = Z_INDIRECT_P(value);
        // Only globals that already exist are updated; a host variable unknown to the script is
        // not created.
        if (!value || Z_TYPE_P(value) == IS_UNDEF)
            continue;
        ZVAL_DEREF(value);
        // Releasing the old value can run an object's destructor, which is script code, hence the
        // separate bail-out point. Since the reference was followed first, each alias of the
        // variable sees the new string.
        zbTry([value] { php.zval_ptr_dtor(value); });
        ZVAL_STR(value, zbStringInit(text.constData(), static_cast<size_t>(text.size()), false));
    }
}
