#pragma once
// What the files of the engine and the request share, and nothing outside php_host uses:
// the runtime's tables of the server interface and of the host module, the request of the
// calling thread, error reporting and the run of script code. Include it last (it brings
// the runtime's headers, see RuntimeApi.h).

#include "PHPEngine.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

#include "RuntimeApi.h"

// ---- server interface (ServerInterface.cpp) --------------------------------------------
// The runtime's table of the host's server interface.
extern sapi_module_struct ServerModule;
// Fills ServerModule for the next start; iniPathOverride: the php.ini to read, or null for
// the runtime's own search (kept alive by the caller while the engine runs).
void PrepareServerModule(char *iniPathOverride);
// The request running on the calling thread (the runtime's server context), or null.
TZbCustomPHP *runningRequest();

// ---- host module (HostModule.cpp) ------------------------------------------------------
// The host's own module: its entry and its function table (built by the engine).
extern zend_module_entry ModuleEntry;
extern std::vector<zend_function_entry> FunctionTable;
// Fills ModuleEntry, with no functions yet.
void PrepareHostModule();

// ---- error reporting (ErrorReporting.cpp) ----------------------------------------------
// Raises OnScriptError, or logs the runtime's line when there is no handler.
void reportError(int type, const QByteArray &text, const QByteArray &file, uint32_t lineNo);
// The host's error callback of the runtime (with HandleErrors).
void HandleScriptError(int type, zend_string *fileName, uint32_t lineNo, zend_string *message);
// Ends the running script code at the runtime's bail-out point, as the runtime's own error
// callback does: the running host calls are ended, the memory limit restored, a compilation
// in progress reset and, with skipDestructors, the script's objects marked as destructed.
[[noreturn]] void EndScriptCode(const char *fileName, uint32_t lineNo, bool skipDestructors);
// Script code runs on the calling thread while one of these lives (the script, then its
// shut-down functions and destructors): every reported error then ends the script, and a
// stack overflow in it is reported when it ends.
struct ScriptRun {
    ScriptRun();
    ~ScriptRun();
    ScriptRun(const ScriptRun &) = delete;
    ScriptRun &operator=(const ScriptRun &) = delete;
};

// ---- interrupts (Interrupts.cpp) -----------------------------------------------------
// Installs the host's interrupt handler and time-out hook in the started runtime.
void InstallInterruptHandler();
// The request has started (stopped) running in the runtime: the watch raises the runtime's
// interrupt for its OnPoll, its stop and the host's time limit after a time-out.
void WatchRequest(TZbCustomPHP *request);
void UnwatchRequest();
// Asks the watched request to end its running code with `message`; false when `request`
// is not the one running.
bool StopWatchedRequest(const TZbCustomPHP *request, const QByteArray &message);
// Ends the watch thread (the engine stops).
void StopRequestWatch();

// ---- stack guard (StackGuard.cpp) ------------------------------------------------------
// Prepares the calling thread (its stack bounds and a signal stack) and the fault handler.
void ArmStackGuard();
// Script code starts on the calling thread: a fault at the end of its stack now ends it.
void EnterGuardedCode();
// Script code has ended; true when it ran out of stack, with the script position it was at
// (valid until the thread's next script run).
bool LeaveGuardedCode(const char **file, uint32_t *line);
