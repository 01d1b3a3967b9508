// Cost of one script request through the engine host against the runtime's own bare
// request cycle (start-up, execute from memory, shut-down), and resident memory growth;
// cost of one host-function call against a call of the built-in ord(), with a profile of
// the host call (its dispatch, its string argument read as a variant, the argument's length
// as the result, and the text taken out of the argument to keep).
//
//   bench_php_requests [N] [requests|calls]   N requests of each kind (default 2000); the second
//                                        argument runs only that part (for profiling)

#include "PHPEngine.h"
#include "PHPLibrary.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "RuntimeApi.h"

namespace {

using Clock = std::chrono::steady_clock;

double residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1
               ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
               : 0;
}

struct Source {
    const char *text;
    size_t length;
    size_t pos;
};

ssize_t readSource(void *handle, char *buf, size_t len) {
    auto *s = static_cast<Source *>(handle);
    const size_t n = std::min(len, s->length - s->pos);
    std::memcpy(buf, s->text + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}
size_t sizeSource(void *handle) { return static_cast<Source *>(handle)->length; }
void closeSource(void *) {}

// The runtime's request cycle with nothing of the host around it, given the same request
// (query string) as the host's.
void bareRequest(const char *code) {
    static char query[] = "v=hello";
    Source src{code, std::strlen(code), 0};
    GetSapiGlobals()->request_info.query_string = query;
    php.php_request_startup();
    zend_file_handle handle;
    std::memset(&handle, 0, sizeof handle);
    handle.type = ZEND_HANDLE_STREAM;
    handle.filename = zbStringInit("-", 1, false);
    handle.opened_path = zend_string_copy(handle.filename);
    handle.handle.stream.handle = &src;
    handle.handle.stream.reader = readSource;
    handle.handle.stream.fsizer = sizeSource;
    handle.handle.stream.closer = closeSource;
    handle.primary_script = true;
    php.php_execute_script(&handle);
    php.zend_destroy_file_handle(&handle);
    php.php_request_shutdown(nullptr);
    GetSapiGlobals()->request_info.query_string = nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const QByteArray part = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool runRequests = part.isEmpty() || part == "requests";
    const bool runCalls = part.isEmpty() || part == "calls";

    // A host function for the call benchmark: it reads its string argument in place.
    TPHPLibrary library;
    TPHPFunction *len = library.Functions.Add();
    len->SetFunctionName(QStringLiteral("host_len"));
    len->Parameters.Add()->ParamType = tpString;
    len->OnExecute = [](QObject *, TFunctionParams &p, Variant &result, TZendVariable &, void *) {
        result = Variant::fromInt32(static_cast<int32_t>(p.GetItem(0)->GetValue().ansiView().size()));
    };
    // Parts of that call, for the profile: the dispatch alone, and reading the argument.
    TPHPFunction *nop = library.Functions.Add();
    nop->SetFunctionName(QStringLiteral("host_nop"));
    nop->OnExecute = [](QObject *, TFunctionParams &, Variant &, TZendVariable &, void *) {};
    TPHPFunction *arg = library.Functions.Add();
    arg->SetFunctionName(QStringLiteral("host_arg"));
    arg->Parameters.Add()->ParamType = tpString;
    arg->OnExecute = [](QObject *, TFunctionParams &p, Variant &, TZendVariable &, void *) {
        p.GetItem(0)->GetValue();
    };
    // The same as host_len with the text taken out to keep (a QByteArray of its own).
    TPHPFunction *kept = library.Functions.Add();
    kept->SetFunctionName(QStringLiteral("host_kept_len"));
    kept->Parameters.Add()->ParamType = tpString;
    kept->OnExecute = [](QObject *, TFunctionParams &p, Variant &result, TZendVariable &, void *) {
        result = Variant::fromInt32(static_cast<int32_t>(p.GetItem(0)->GetValue().asAnsi().size()));
    };

    TPHPEngine engine;
    engine.OnScriptError = [](QObject *, const QString &text, TPHPErrorType, const QString &, int) {
        std::fprintf(stderr, "script error: %s\n", qPrintable(text));
    };
    engine.Activate();
    if (!engine.IsActive()) {
        std::fprintf(stderr, "bench_php_requests: the engine did not start\n");
        return 1;
    }

    TZbPHP request;
    auto *v = request.Variables.Add();
    v->Name = QStringLiteral("v");
    v->Value = QStringLiteral("hello");
    const QByteArray script = "echo $v;";
    QByteArray out;
    for (int i = 0; i < 50; ++i) // warm-up
        request.ExecuteCode(script, out);
    if (out != "hello") {
        std::fprintf(stderr, "bench_php_requests: unexpected output \"%s\"\n", out.constData());
        return 1;
    }

    auto timeHost = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            request.ExecuteCode(script, out);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    };
    auto timeBare = [&] {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            bareRequest("<?php echo $_GET['v'];");
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
    };
    if (runRequests) {
        // Interleaved rounds, best of each, so that machine noise hits both alike.
        double host = 1e300, bare = 1e300;
        for (int round = 0; round < 9; ++round) {
            {
                std::lock_guard<std::mutex> lock(engine.RuntimeLock());
                bare = std::min(bare, timeBare());
            }
            host = std::min(host, timeHost());
        }
        std::printf("requests per run:          %d\n", n);
        std::printf("host request (ExecuteCode): %.1f us\n", host);
        std::printf("bare runtime request:       %.1f us (same query string and script)\n", bare);
        std::printf("ratio request/bare-request: %.3f (target <= 1.15)\n", host / bare);

        for (int i = 0; i < 100; ++i)
            request.ExecuteCode(script, out);
        const double after100 = residentMB();
        for (int i = 100; i < 10000; ++i)
            request.ExecuteCode(script, out);
        const double after10000 = residentMB();
        std::printf("resident after 100:         %.2f MB\n", after100);
        std::printf("resident after 10000:       %.2f MB\n", after10000);
        std::printf("growth:                     %.2f MB (target <= 2)\n", after10000 - after100);

        // Requests that end through an error (a bail-out out of the script) leave nothing behind.
        engine.OnScriptError = nullptr;
        engine.OnLogMessage = [](QObject *, const QString &) {};
        const QByteArray failing[] = {"echo $undefined;", "trigger_error('x', E_USER_ERROR);",
                                      "throw new Exception('x');", "function f() {} function f() {}",
                                      "echo 1 +;"};
        for (int i = 0; i < 500; ++i)
            request.ExecuteCode(failing[i % 5], out);
        const double failing500 = residentMB();
        for (int i = 500; i < 10000; ++i)
            request.ExecuteCode(failing[i % 5], out);
        std::printf("failing requests, growth:   %.2f MB from 500 to 10000 (target <= 2)\n",
                    residentMB() - failing500);
    }

    // One request calling a function 100,000 times: a host function against built-ins.
    if (runCalls) {
        constexpr int calls = 100000;
        auto loop = [&](const char *call) {
            return QByteArray("$s = 'abcdef'; $t = microtime(true); for ($i = 0; $i < ") +
                   QByteArray::number(calls) + "; $i++) { " + call +
                   "; } echo (microtime(true) - $t) * 1e9 / " + QByteArray::number(calls) + ";";
        };
        const QByteArray loops[] = {loop("$x = $s"),
                                    loop("$x = host_len($s)"),
                                    loop("$x = ord($s)"),
                                    loop("$x = strlen($s)"),
                                    loop("$x = host_nop()"),
                                    loop("$x = host_arg($s)"),
                                    loop("$x = host_kept_len($s)")};
        constexpr int kinds = std::size(loops);
        // Interleaved rounds, best of each, so that machine noise hits all alike.
        double best[kinds];
        std::fill(best, best + kinds, 1e300);
        for (int round = 0; round < 7; ++round) {
            for (int k = 0; k < kinds; ++k) {
                request.ExecuteCode(loops[k], out);
                best[k] = std::min(best[k], out.toDouble());
            }
        }
        const double hostCall = best[1] - best[0];
        const double ord = best[2] - best[0];
        const double strlen = best[3] - best[0];
        std::printf("host function call:         %.1f ns\n", hostCall);
        std::printf("built-in ord() call:        %.1f ns\n", ord);
        std::printf("strlen() (an opcode here):  %.1f ns\n", strlen);
        std::printf("ratio host/ord: %.2f (target <= 3)\n", hostCall / ord);
        // Where the host call's time goes, each part measured by a loop of its own.
        std::printf("profile of the host call:\n");
        std::printf("  dispatch, no arguments:   %.1f ns (ord: %.1f)\n", best[4] - best[0], ord);
        std::printf("  + one string argument, read as a variant (GetValue): %.1f ns\n", best[5] - best[4]);
        std::printf("  + its length as the result variant:                 %.1f ns\n", best[1] - best[5]);
        std::printf("  the text taken out to keep (asAnsi): %.1f ns more\n", best[6] - best[1]);
        if (hostCall > 3 * ord)
            std::printf("over the target: the declared types are tested as bits taken when the function\n"
                        "  is registered, the argument's text is read in place (lent for the call: no\n"
                        "  copy, no atomic count) and the result is written straight into the return\n"
                        "  value; what is left is the call chain itself: the engine interface (a virtual\n"
                        "  call), the registered function's entry and its declaration, the std::function\n"
                        "  handler, the argument and the result as variants (GetValue's lent variant and\n"
                        "  the result's assignment, each through memory) and the arguments given to the\n"
                        "  parameters and taken back. ord() is one C function that reads its argument and\n"
                        "  writes its result directly.\n");
    }
    engine.ShutdownAndWait();
    return 0;
}
