// Error reporting: what the runtime reports reaches OnScriptError (or the log), and while
// script code runs every reported error ends the script at the runtime's bail-out point.

#include "PHPEngine.h"

#include <algorithm>
#include <atomic>

#include "EngineInternal.h"

namespace {

// Set while the runtime runs script code (the script itself, then its shut-down functions
// and destructors): every reported error then ends the script. Outside it only fatal errors
// bail out, to the runtime's own bail-out point.
std::atomic<bool> g_scriptRunning{false};

struct ErrorKind {
    int bit;
    TPHPErrorType type;
    const char *word;
};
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

constexpr int FatalErrors =
    E_ERROR | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_PARSE | E_RECOVERABLE_ERROR;

} // namespace

void reportError(int type, const QByteArray &text, const QByteArray &file, uint32_t lineNo) {
    TPHPEngine *engine = GlobalEngine;
    if (!engine)
        return;
    TPHPErrorType kind = etUnknown;
    const char *word = "Unknown error";
    for (const ErrorKind &k : ErrorKinds) {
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

namespace {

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

} // namespace

ScriptRun::ScriptRun() {
    EnterGuardedCode();
    g_scriptRunning = true;
}

ScriptRun::~ScriptRun() {
    g_scriptRunning = false;
    // No host call runs past the end of script code: one still marked as running was
    // ended by a bail-out.
    if (GlobalEngine)
        GlobalEngine->EndUnfinishedCalls(false);
    const char *file = nullptr;
    uint32_t line = 0;
    if (LeaveGuardedCode(&file, &line)) {
        try {
            reportError(E_ERROR, "Maximum call stack size reached. Infinite recursion?", file, line);
        } catch (...) {
        }
    }
}

namespace {

// What error_get_last() gives, as the runtime's own error callback keeps it.
void rememberLastError(int type, zend_string *fileName, uint32_t lineNo, zend_string *message) {
    php_core_globals *pg = GetCoreGlobals();
    if (!pg || !message)
        return;
    zbStringRelease(pg->last_error_message);
    zbStringRelease(pg->last_error_file);
    pg->last_error_type = type & E_ALL;
    pg->last_error_message = zend_string_copy(message);
    pg->last_error_file = fileName ? zend_string_copy(fileName) : zbStringInit("Unknown", 7, false);
    pg->last_error_lineno = static_cast<int>(lineNo);
}

// The compiler's entry of its loop stack (zend_loop_var, private to the runtime's compiler).
struct CompilerLoopVar {
    zend_uchar opcode;
    zend_uchar var_type;
    uint32_t var_num;
    uint32_t try_catch_offset;
};

// The compiler's state as a new compilation expects it, after a bail-out out of one (the
// runtime's shutdown_compiler and zend_init_compiler_data_structures, which it does not
// export): code compiled later in the request (eval, include, shut-down functions) would
// otherwise start on the stacks the interrupted one left.
void resetCompiler(zend_compiler_globals *cg) {
    if (php.zend_restore_compiled_filename)
        php.zend_restore_compiled_filename(nullptr);
    php.zend_stack_destroy(&cg->loop_var_stack);
    php.zend_stack_destroy(&cg->delayed_oplines_stack);
    php.zend_stack_destroy(&cg->short_circuiting_opnums);
    for (HashTable **table : {&cg->delayed_variance_obligations, &cg->delayed_autoloads, &cg->unlinked_uses}) {
        if (*table) {
            php.zend_hash_destroy(*table);
            (php._efree)(*table);
            *table = nullptr;
        }
    }
    cg->current_linking_class = nullptr;
    php.zend_stack_init(&cg->loop_var_stack, sizeof(CompilerLoopVar));
    php.zend_stack_init(&cg->delayed_oplines_stack, sizeof(zend_op));
    php.zend_stack_init(&cg->short_circuiting_opnums, sizeof(uint32_t));
    cg->active_class_entry = nullptr;
    cg->in_compilation = 0;
    cg->skip_shebang = 0;
    cg->encoding_declared = 0;
    cg->memoized_exprs = nullptr;
    cg->memoize_mode = 0;
}

// A script's output handler runs that the runtime called with no script code below it: it
// flushes a buffer left open when the request shuts down.
bool lastOutputHandlerRunning(const zend_executor_globals *eg) {
    const php_output_handler *running = php.output_globals ? php.output_globals->running : nullptr;
    if (!running || !(running->flags & PHP_OUTPUT_HANDLER_USER) || !running->func.user)
        return false;
    const zend_execute_data *bottom = eg->current_execute_data;
    while (bottom && bottom->prev_execute_data)
        bottom = bottom->prev_execute_data;
    return bottom && bottom->func == running->func.user->fcc.function_handler;
}

} // namespace

void EndScriptCode(const char *fileName, uint32_t lineNo, bool skipDestructors) {
    if (GlobalEngine)
        GlobalEngine->EndUnfinishedCalls(true); // the jump skips the running calls' frames
    // What the runtime's own callback does before its bail-out.
    if (php_core_globals *pg = GetCoreGlobals())
        php.zend_set_memory_limit(pg->memory_limit);
    zend_executor_globals *eg = GetExecutorGlobals();
    // The script's objects are freed without their destructors (a suspended fiber's
    // `finally` among them); host objects are freed by the host after the request.
    if (skipDestructors && eg && php.zend_objects_store_mark_destructed)
        php.zend_objects_store_mark_destructed(&eg->objects_store);
    if (zend_compiler_globals *cg = php.compiler_globals; cg && cg->in_compilation)
        resetCompiler(cg);
    // An output handler that the jump ends is no longer running: the request's shut-down
    // can then flush the buffers (the runtime would refuse every output call after it).
    if (php.output_globals)
        php.output_globals->running = nullptr;
    php._zend_bailout(fileName, lineNo);
    __builtin_unreachable();
}

namespace {

// While an internal function has switched the runtime to throwing (a constructor such as
// DateTimeZone's or SplFileObject's), its warnings become an exception of the class it chose,
// as the runtime's own callback has it: nothing is reported or remembered, and the script goes
// on to its `catch` (or ends with the uncaught exception). A pending exception is kept. Every
// other kind of error is handled as in the normal mode.
bool throwInsteadOfReporting(const zend_executor_globals *eg, int type, zend_string *message) {
    if (!eg || eg->error_handling != EH_THROW)
        return false;
    switch (type & E_ALL) {
    case E_WARNING:
    case E_CORE_WARNING:
    case E_COMPILE_WARNING:
    case E_USER_WARNING:
        if (!eg->exception)
            php.zend_throw_error_exception(eg->exception_class, message, 0, type & E_ALL);
        return true;
    default:
        return false;
    }
}

} // namespace

void HandleScriptError(int type, zend_string *fileName, const uint32_t lineNo, zend_string *message) {
    zend_executor_globals *eg = GetExecutorGlobals();
    if (throwInsteadOfReporting(eg, type, message))
        return;
    reportScriptError(type, fileName, lineNo, message);
    rememberLastError(type, fileName, lineNo, message);
    // Only a bail-out point that the runtime set can be used: there is none outside
    // its request calls, and then a non-fatal error just returns.
    if (php._zend_bailout && eg && eg->bailout && (g_scriptRunning.load() || (type & FatalErrors))) {
        // The last output handlers go on past a non-fatal error, as the runtime has it, so
        // that the output they were given is not lost: no script code runs after them.
        if (!(type & FatalErrors) && lastOutputHandlerRunning(eg))
            return;
        // An uncaught exception (E_DONT_BAIL) leaves the destructors to run, as the runtime does.
        EndScriptCode(fileName ? ZSTR_VAL(fileName) : nullptr, lineNo, !(type & E_DONT_BAIL));
    }
}
