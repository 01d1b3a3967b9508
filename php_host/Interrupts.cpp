// Interrupts of the running request: a watch thread raises the runtime's interrupt flag
// (EG(vm_interrupt)) while a request runs, and the host's interrupt handler, called by the
// runtime on the request's thread between two opcodes, runs the request's OnPoll and ends
// the running script code when a stop was asked for. After the runtime's own time-out
// (which is not re-armed: hard_timeout is 0), the host's time limit stops each piece of
// script code that runs on (shut-down functions, destructors) with the time-out error.

#include "PHPEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "EngineInternal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The monotonic clock in nanoseconds, readable in a signal handler (steady_clock's own).
int64_t monotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How often the watch looks at the host's time limit while a request runs.
constexpr auto LimitCheck = std::chrono::milliseconds(50);

class RequestWatch {
public:
    ~RequestWatch() { stop(); }

    void watch(TZbCustomPHP *request) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            m_quit = false;
            m_thread = std::thread([this] { loop(); });
        }
        m_request = request;
        m_polling = static_cast<bool>(request->OnPoll);
        m_pollInterval = std::chrono::milliseconds(std::max(request->PollInterval, 1));
        m_nextPoll = Clock::now() + std::chrono::milliseconds(std::max(request->PollDelay, 0));
        m_stopPending = false;
        m_stopMessage.clear();
        m_pollDue = false;
        m_limitSeconds = 0;
        m_deadlineNs = 0;
        m_inPoll = false;
        if (m_idle)
            m_cv.notify_all();
    }

    void unwatch() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_request = nullptr;
        m_stopPending = false;
        m_stopMessage.clear();
        m_pollDue = false;
        m_deadlineNs = 0;
        // the watch sees it at its next check and then waits for the next request
    }

    bool stopRequest(const TZbCustomPHP *request, const QByteArray &message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!request || request != m_request)
            return false;
        m_stopMessage = message;
        m_stopPending = true;
        raiseInterrupt();
        return true;
    }

    // In the runtime's time-out signal: from now on the host's limit of `seconds` runs.
    void runtimeTimedOut(int seconds) noexcept {
        if (seconds <= 0)
            return;
        m_limitSeconds = seconds;
        m_deadlineNs = monotonicNs() + static_cast<int64_t>(seconds) * 1000000000;
    }

    // On the request's thread, between two opcodes.
    void interrupted() {
        // No object with a destructor lives across the error raised at the end (a jump).
        char message[1024];
        TZbCustomPHP *request = nullptr;
        bool poll = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            request = m_request;
            if (!request)
                return;
            poll = m_pollDue.exchange(false) && !m_inPoll;
            if (poll)
                m_inPoll = true;
        }
        if (poll) {
            try {
                if (request->OnPoll)
                    request->OnPoll(request);
            } catch (...) {
                // a handler's failure must not unwind through the runtime
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inPoll = false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stopPending || m_request != request)
                return;
            m_stopPending = false;
            const qsizetype length = std::min<qsizetype>(m_stopMessage.size(), sizeof message - 1);
            std::memcpy(message, m_stopMessage.constData(), static_cast<size_t>(length));
            message[length] = '\0';
            m_stopMessage.clear();
            // The code that runs after this one gets the full limit again.
            if (const int seconds = m_limitSeconds.load(); seconds > 0)
                m_deadlineNs = monotonicNs() + static_cast<int64_t>(seconds) * 1000000000;
        }
        // Ends the running code like the runtime's fatal errors (no return from here).
        php.zend_error(E_ERROR, "%s", message);
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_request = nullptr;
            m_cv.notify_all();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    static void raiseInterrupt() {
        if (zend_executor_globals *eg = GetExecutorGlobals())
            zend_atomic_bool_store_ex(&eg->vm_interrupt, true);
    }

    void loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_request) {
                m_idle = true;
                m_cv.wait(lock);
                m_idle = false;
                continue;
            }
            const Clock::time_point now = Clock::now();
            bool raise = false;
            if (m_polling && now >= m_nextPoll) {
                m_pollDue = true;
                m_nextPoll = now + m_pollInterval;
                raise = true;
            }
            const int64_t deadline = m_deadlineNs.load();
            if (deadline != 0 && monotonicNs() >= deadline) {
                m_deadlineNs = 0; // re-armed when the stop has ended the code
                const int seconds = m_limitSeconds.load();
                m_stopMessage = "Maximum execution time of " + QByteArray::number(seconds) + " second" +
                                (seconds == 1 ? "" : "s") + " exceeded";
                m_stopPending = true;
                raise = true;
            }
            if (raise)
                raiseInterrupt();
            // The runtime's time-out (a signal) starts the limit without a notice: looked at
            // every LimitCheck.
            Clock::time_point wake = now + LimitCheck;
            if (m_polling)
                wake = std::min(wake, m_nextPoll);
            m_cv.wait_until(lock, wake);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_quit = false;
    bool m_idle = false; // waiting for a request
    TZbCustomPHP *m_request = nullptr;
    bool m_polling = false;
    bool m_inPoll = false;
    std::chrono::milliseconds m_pollInterval{100};
    Clock::time_point m_nextPoll;
    bool m_stopPending = false;
    QByteArray m_stopMessage;
    std::atomic<bool> m_pollDue{false};
    // Written in the runtime's signal handler too: atomics only.
    std::atomic<int> m_limitSeconds{0};
    std::atomic<int64_t> m_deadlineNs{0};
};

RequestWatch &theWatch() {
    static RequestWatch watch;
    return watch;
}

void (*g_previousInterrupt)(zend_execute_data *) = nullptr;
void (*g_previousOnTimeout)(int) = nullptr;

void HostInterrupt(zend_execute_data *executeData) {
    if (g_previousInterrupt)
        g_previousInterrupt(executeData);
    theWatch().interrupted();
}

void HostOnTimeout(int seconds) {
    if (g_previousOnTimeout)
        g_previousOnTimeout(seconds);
    theWatch().runtimeTimedOut(seconds);
}

} // namespace

void InstallInterruptHandler() {
    if (php.zend_interrupt_function && *php.zend_interrupt_function != HostInterrupt) {
        g_previousInterrupt = *php.zend_interrupt_function;
        *php.zend_interrupt_function = HostInterrupt;
    }
    if (php.zend_on_timeout && *php.zend_on_timeout != HostOnTimeout) {
        g_previousOnTimeout = *php.zend_on_timeout;
        *php.zend_on_timeout = HostOnTimeout;
    }
}

void WatchRequest(TZbCustomPHP *request) { theWatch().watch(request); }

void UnwatchRequest() { theWatch().unwatch(); }

bool StopWatchedRequest(const TZbCustomPHP *request, const QByteArray &message) {
    return theWatch().stopRequest(request, message);
}

void StopRequestWatch() { theWatch().stop(); }
