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

void HandleScriptError(int type, zend_string *fileName, const uint32_t lineNo, zend_string *message) {
    reportScriptError(type, fileName, lineNo, message);
    // Only a bail-out point that the runtime set can be used: there is none outside
    // its request calls, and then a non-fatal error just returns.
    zend_executor_globals *eg = GetExecutorGlobals();
    if (php._zend_bailout && eg && eg->bailout && (g_scriptRunning.load() || (type & FatalErrors))) {
        if (GlobalEngine)
            GlobalEngine->EndUnfinishedCalls(true); // the jump skips the running calls' frames
        php._zend_bailout(fileName ? ZSTR_VAL(fileName) : nullptr, lineNo);
    }
}
