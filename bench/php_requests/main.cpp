// Cost of one script request through the engine host against the runtime's own bare
// request cycle (start-up, execute from memory, shut-down), with one small variable and with
// the mail variables Quillmere gives a script (those of a 2 KB mail with a text and an HTML
// body), and resident memory growth;
// cost of one host-function call against a call of the built-in ord(), with a profile of
// the host call (its dispatch, its string argument read as a variant, the argument's length
// as the result, and the text taken out of the argument to keep).
//
//   bench_php_requests [N] [requests|calls]   N requests of each kind (default 2000); the second
//                                        argument runs only that part (for profiling)
//
// Exits non-zero when a figure with a target misses it (host/ord is printed for information)
// or when a timed loop's last request gave the wrong output.

#include "PHPEngine.h"
#include "PHPLibrary.h"
#include "PhpModule.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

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
void bareRequest(const char *code, char *query) {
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

// A 2 KB mail with a text and an HTML body, as users get them.
QByteArray fixtureMail() {
    const QByteArray text =
        "Hello Anna,\r\n\r\nthank you for the figures of March. The totals match ours, except for the "
        "shipping costs of order 4711 (EUR 12.50 instead of EUR 21.50); could you check them?\r\n"
        "The meeting stays on Thursday, 10:30, room 2.14. Please bring the draft of the offer for "
        "Mueller & Sons, with the discount we agreed on (3%).\r\n\r\nBest regards,\r\nJonas Berger\r\n"
        "Sales - Berger Trading GmbH - +49 30 1234567\r\n";
    const QByteArray html =
        "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family: Arial, sans-serif;\">"
        "<p>Hello Anna,</p><p>thank you for the figures of <b>March</b>. The totals match ours, except "
        "for the shipping costs of order <a href=\"https://shop.example.com/orders?id=4711\">4711</a> "
        "(EUR 12.50 instead of EUR 21.50); could you check them?</p><p>The meeting stays on Thursday, "
        "10:30, room 2.14. Please bring the draft of the offer for Mueller &amp; Sons, with the discount "
        "we agreed on (3%).</p><p>Best regards,<br>Jonas Berger<br><span style=\"color:#666\">Sales - "
        "Berger Trading GmbH - +49 30 1234567</span></p></body></html>\r\n";
    return "From: Jonas Berger <jonas.berger@berger-trading.example>\r\n"
           "To: Anna Schmidt <anna.schmidt@example.com>\r\n"
           "Cc: Team Sales <sales@berger-trading.example>\r\n"
           "Subject: Re: Figures of March and Thursday's meeting\r\n"
           "Date: Tue, 05 Mar 2024 10:12:00 +0100\r\n"
           "Message-ID: <20240305101200.4711@berger-trading.example>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           text + "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html + "--b1--\r\n";
}

// The request variables Quillmere's module makes for the fixture mail, as (name, value).
std::vector<std::pair<QString, QString>> mailVariables() {
    QTemporaryDir dir;
    outlook::Application mailApp(dir.filePath(QStringLiteral("store")));
    outlook::Folder *inbox = mailApp.session()->defaultFolder(outlook::olFolderInbox);
    QFile f(inbox->dirPath() + QStringLiteral("/cur/1700000000.M1P1Q1.bench:2,S"));
    if (!f.open(QIODevice::WriteOnly) || f.write(fixtureMail()) < 0)
        return {};
    f.close();
    inbox->items()->refresh();
    const QList<outlook::MailItem *> mails = inbox->items()->list();
    if (mails.isEmpty())
        return {};
    quillmere::TPHPModule module;
    quillmere::TProcessItem record;
    record.MailItem = mails.first();
    module.CurrentItem = &record;
    module.PrepareMailVariables();
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto &v : module.ZbPHP1->Variables)
        pairs.emplace_back(v->Name, v->Value);
    return pairs;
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

    // Made before the bench's engine: the module has an engine of its own (never started).
    const std::vector<std::pair<QString, QString>> mailPairs = mailVariables();
    if (mailPairs.size() < 20) {
        std::fprintf(stderr, "bench_php_requests: the mail gave %zu variables\n", mailPairs.size());
        return 1;
    }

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

    // What the bare requests write goes to a request component of their own (the runtime
    // hands output to the request that is its server context), so that it can be checked.
    TZbPHP bareSink;
    bool ok = true;
    auto expect = [&ok](const char *loop, const QByteArray &got, const QByteArray &want) {
        if (got == want)
            return;
        std::fprintf(stderr, "bench_php_requests: %s gave \"%s\" instead of \"%s\"\n", loop,
                     got.left(200).constData(), want.constData());
        ok = false;
    };
    // n host requests; the output of the last is checked.
    auto timeHost = [&](TZbPHP &r, const QByteArray &code, const QByteArray &want, const char *loop) {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            r.ExecuteCode(code, out);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
        expect(loop, out, want);
        return us;
    };
    // n bare requests with the query string and script; the output of the last is checked.
    auto timeBare = [&](const char *code, QByteArray &query, const QByteArray &want, const char *loop) {
        std::lock_guard<std::mutex> lock(engine.RuntimeLock());
        GetSapiGlobals()->server_context = &bareSink;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (i == n - 1)
                bareSink.ClearOutput();
            bareRequest(code, query.data());
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
        GetSapiGlobals()->server_context = nullptr;
        expect(loop, bareSink.OutputStream.data(), want);
        return us;
    };
    // Interleaved rounds, best of each, so that machine noise hits both alike.
    auto bestOf = [](auto &&host, auto &&bare) {
        std::pair<double, double> best{1e300, 1e300};
        for (int round = 0; round < 9; ++round) {
            best.second = std::min(best.second, bare());
            best.first = std::min(best.first, host());
        }
        return best;
    };
    if (runRequests) {
        QByteArray smallQuery = "v=hello";
        const auto [host, bare] =
            bestOf([&] { return timeHost(request, script, "hello", "the host request"); },
                   [&] { return timeBare("<?php echo $_GET['v'];", smallQuery, "hello", "the bare request"); });
        std::printf("requests per run:          %d\n", n);
        std::printf("host request (ExecuteCode): %.1f us\n", host);
        std::printf("bare runtime request:       %.1f us (same query string and script)\n", bare);
        std::printf("ratio request/bare-request: %.3f (target <= 1.15)\n", host / bare);
        ok &= host / bare <= 1.15;

        // A request as Quillmere makes it: the mail's variables, as globals and in $_GET.
        TZbPHP mailRequest;
        QString subject, html;
        for (const auto &[name, value] : mailPairs) {
            TPHPVariable *mv = mailRequest.Variables.Add();
            mv->Name = name;
            mv->Value = value;
            if (name == QLatin1String("ou_var_MailSubject"))
                subject = value;
            if (name == QLatin1String("ou_var_MailHTMLBody"))
                html = value;
        }
        const QByteArray mailScript = "$s = strtoupper($ou_var_MailSubject);\n"
                                      "echo \"<p>$s</p>\", strlen($ou_var_MailHTMLBody);";
        const QByteArray bareMailScript = "<?php $s = strtoupper($_GET['ou_var_MailSubject']);\n"
                                          "echo \"<p>$s</p>\", strlen($_GET['ou_var_MailHTMLBody']);";
        const QByteArray mailWant =
            "<p>" + subject.toUtf8().toUpper() + "</p>" + QByteArray::number(html.toUtf8().size());
        mailRequest.ExecuteCode(mailScript, out);
        QByteArray mailQuery = mailRequest.QueryText(); // the host's encoding, given to the floor
        const auto [hostMail, bareMail] = bestOf(
            [&] { return timeHost(mailRequest, mailScript, mailWant, "the host request with mail variables"); },
            [&] {
                return timeBare(bareMailScript.constData(), mailQuery, mailWant,
                                "the bare request with mail variables");
            });
        std::printf("mail variables:             %zu, query string %lld bytes\n", mailPairs.size(),
                    static_cast<long long>(mailQuery.size()));
        std::printf("host request, mail vars:    %.1f us\n", hostMail);
        std::printf("bare request, mail vars:    %.1f us (same query string and script)\n", bareMail);
        std::printf("ratio request-mail-vars/bare-request-mail-vars: %.3f (target <= 1.3)\n", hostMail / bareMail);
        ok &= hostMail / bareMail <= 1.3;

        for (int i = 0; i < 100; ++i)
            request.ExecuteCode(script, out);
        const double after100 = residentMB();
        for (int i = 100; i < 10000; ++i)
            request.ExecuteCode(script, out);
        const double after10000 = residentMB();
        expect("the growth loop", out, "hello");
        std::printf("resident after 100:         %.2f MB\n", after100);
        std::printf("resident after 10000:       %.2f MB\n", after10000);
        std::printf("growth:                     %.2f MB (target <= 2)\n", after10000 - after100);
        ok &= after10000 - after100 <= 2;

        // Requests that end through an error (a bail-out out of the script) leave nothing behind.
        engine.OnScriptError = nullptr;
        engine.OnLogMessage = [](QObject *, const QString &) {};
        // The objects of a script an error ends are freed without their destructors.
        const QByteArray failing[] = {"echo 'a', $undefined;", "echo 'a'; trigger_error('x', E_USER_ERROR);",
                                      "echo 'a'; throw new Exception('x');", "function f() {} function f() {}",
                                      "class D { public $s; function __destruct() { echo 'D'; } }"
                                      " $d = [new D, new D]; $d[0]->s = str_repeat('s', 5000); echo $u;",
                                      "echo 1 +;"};
        constexpr int kinds = std::size(failing);
        for (int i = 0; i < 500; ++i)
            request.ExecuteCode(failing[i % kinds], out);
        const double failing500 = residentMB();
        for (int i = 500; i < 10000; ++i)
            request.ExecuteCode(failing[i % kinds], out);
        expect("the failing loop", out, "");
        const double failingGrowth = residentMB() - failing500;
        std::printf("failing requests, growth:   %.2f MB from 500 to 10000 (target <= 2)\n", failingGrowth);
        ok &= failingGrowth <= 2;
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
                bool number = false;
                const double ns = out.toDouble(&number);
                if (!number)
                    expect("a call loop", out, "a time in ns");
                best[k] = std::min(best[k], ns);
            }
        }
        const double hostCall = best[1] - best[0];
        const double ord = best[2] - best[0];
        const double strlen = best[3] - best[0];
        std::printf("host function call:         %.1f ns\n", hostCall);
        std::printf("built-in ord() call:        %.1f ns\n", ord);
        std::printf("strlen() (an opcode here):  %.1f ns\n", strlen);
        std::printf("ratio host/ord: %.2f (for information, no target)\n", hostCall / ord);
        // Where the host call's time goes, each part measured by a loop of its own.
        std::printf("profile of the host call:\n");
        std::printf("  dispatch, no arguments:   %.1f ns (ord: %.1f)\n", best[4] - best[0], ord);
        std::printf("  + one string argument, read as a variant (GetValue): %.1f ns\n", best[5] - best[4]);
        std::printf("  + its length as the result variant:                 %.1f ns\n", best[1] - best[5]);
        std::printf("  the text taken out to keep (asAnsi): %.1f ns more\n", best[6] - best[1]);
        if (hostCall > 3 * ord)
            std::printf("above 3 times ord(): the declared types are tested as bits taken when the function\n"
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
    return ok ? 0 : 1;
}
