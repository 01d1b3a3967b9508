// The stack guard. This runtime has no stack limit: a script recursing through internal
// functions (array_map, usort, ...) runs the thread out of stack, and the fault would end
// the whole process. While script code runs, a fault at the end of the thread's stack ends
// the script instead, like a fatal error, and is reported when the script code has ended.
//
// Why the bail-out from the signal handler is safe:
// - It acts only when all of these hold: the fault is within 64 KiB of the lowest address
//   of this thread's stack (an overflow, not a stray pointer); the thread runs script code
//   (ScriptRun); and the runtime has a bail-out point set (php_execute_script or
//   php_request_shutdown set it). Any other fault goes to the disposition there was before,
//   as if the handler were not there.
// - It runs on a signal stack of its own (SA_ONSTACK), since the faulting one is full.
// - It does nothing that is unsafe in a signal handler: it reads the runtime's frames
//   (plain memory, already mapped), copies the script position into thread-local storage,
//   unblocks SIGSEGV for the next time and jumps to the bail-out point with _zend_bailout,
//   the same longjmp the runtime makes for a fatal error. No lock is taken, nothing is
//   allocated and nothing is reported from inside the handler.
// - The frames it jumps over are the runtime's executor and the internal functions the
//   script called, which the runtime is built to leave by that jump; the runtime's request
//   shut-down frees their memory. The host's own frames below the bail-out point
//   (runScript, ExecuteRequest) are not skipped. A host function's handler that is itself
//   deep in the recursion would lose its C++ objects without their destructors: a leak
//   for that request, where the alternative is the end of the process.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "EngineInternal.h"

namespace {

struct StackGuard {
    char *low = nullptr; // lowest usable address of the thread's stack
    bool altStack = false;
    bool inScript = false;
    bool overflowed = false;
    uint32_t line = 0;
    char file[512] = {};
};
thread_local StackGuard t_stack;
struct sigaction g_previousSegv;
std::once_flag g_segvInstalled;

void onSegv(int sig, siginfo_t *info, void *context) {
    StackGuard &g = t_stack;
    char *addr = static_cast<char *>(info->si_addr);
    zend_executor_globals *eg = php.executor_globals;
    if (g.inScript && g.low && addr >= g.low - 65536 && addr < g.low + 65536 && eg && eg->bailout &&
        php._zend_bailout) {
        g.overflowed = true;
        g.line = 0;
        g.file[0] = '\0';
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
        sigset_t segv;
        sigemptyset(&segv);
        sigaddset(&segv, SIGSEGV);
        pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
        php._zend_bailout(nullptr, 0);
    }
    // Not ours: let the previous disposition handle the fault when it comes again.
    sigaction(SIGSEGV, &g_previousSegv, nullptr);
    if ((g_previousSegv.sa_flags & SA_SIGINFO) && g_previousSegv.sa_sigaction)
        g_previousSegv.sa_sigaction(sig, info, context);
}

} // namespace

void ArmStackGuard() {
    StackGuard &g = t_stack;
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
    std::call_once(g_segvInstalled, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onSegv;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &g_previousSegv);
    });
}

void EnterGuardedCode() {
    t_stack.overflowed = false;
    t_stack.inScript = t_stack.altStack && t_stack.low;
}

bool LeaveGuardedCode(const char **file, uint32_t *line) {
    t_stack.inScript = false;
    if (!t_stack.overflowed)
        return false;
    t_stack.overflowed = false;
    *file = t_stack.file;
    *line = t_stack.line;
    return true;
}
