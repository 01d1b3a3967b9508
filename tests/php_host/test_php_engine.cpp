// The engine against the real runtime: one instance, state errors, restart, ini entries,
// constants, the information page and requests from several threads.

#include "EngineFixture.h"

#include "RuntimeBinding.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using PhpEngine = EngineTest;

namespace {

// engine() hands over an engine that is already running, so a second constructor and a second
// Activate must both throw and leave the first engine usable.
TEST_F(PhpEngine, OneInstanceAndStateErrors) {
    TPHPEngine &e = engine();
    try {
        TPHPEngine second;
        FAIL() << "no exception";
    } catch (const std::runtime_error &ex) {
        EXPECT_STREQ(ex.what(), "Only one instance of PHP engine per application");
    }
    EXPECT_EQ(GlobalEngine, &e);
    try {
        e.Activate();
        FAIL() << "no exception";
    } catch (const EKestrelErrorEx &ex) {
        EXPECT_STREQ(ex.what(), "PHP engine already active");
    }
    EXPECT_EQ(run("echo 'still';"), "still");
    e.ShutdownAndWait();
    e.Deactivate(); // inactive: nothing happens
    EXPECT_FALSE(e.IsActive());
}

TEST_F(PhpEngine, RestartManyTimesWithNewIniPath) {
    TPHPEngine &e = engine();
    QTemporaryDir dir;
    int startups = 0;
    int shutdowns = 0;
    e.OnEngineStartup = [&](QObject *) { ++startups; };
    e.OnEngineShutdown = [&](QObject *) { ++shutdowns; };
    for (int i = 0; i < 6; ++i) {
        const QString ini = dir.filePath(QStringLiteral("php%1.ini").arg(i));
        // Precision runs from 5 to 10, a new value in a new file on each start, so settings left
        // over from the previous start would show.
        ASSERT_TRUE(writeFile(ini, QByteArray("precision = ") + QByteArray::number(5 + i) + "\n"));
        e.ShutdownAndWait();
        e.IniPath = ini;
        e.Activate();
        ASSERT_TRUE(e.IsActive());
        EXPECT_EQ(run("echo ini_get('precision'), '|', php_ini_loaded_file();"),
                  QByteArray::number(5 + i) + "|" + ini.toUtf8());
    }
    e.ShutdownAndWait();
    // The handlers capture counters on this test's stack while the engine lives on after it, so
    // they are taken off before the test returns.
    e.OnEngineStartup = nullptr;
    e.OnEngineShutdown = nullptr;
    EXPECT_EQ(startups, 6);
    EXPECT_EQ(shutdowns, 7); // the first stop was of the engine as the fixture left it
}

// What the runtime reports while it starts (an extension of the php.ini that does not load,
// a bad value) reaches the engine's handler.
TEST_F(PhpEngine, StartupWarningsReachTheHandler) {
    TPHPEngine &e = engine();
    QTemporaryDir dir;
    const QString ini = dir.filePath("php.ini");
    ASSERT_TRUE(writeFile(ini, "extension=zb_missing_extension.so\nmemory_limit=lots\n"));
    e.ShutdownAndWait();
    e.IniPath = ini;
    installRecorder(e);
    recorder().clear();
    e.Activate();
    ASSERT_TRUE(e.IsActive());
    auto reported = [](TPHPErrorType type, const char *text) {
        for (const ReportedError &e : recorder().errors)
            if (e.type == type && e.text.contains(QLatin1String(text)))
                return true;
        return false;
    };
    EXPECT_TRUE(reported(etWarning, "Invalid \"memory_limit\" setting"));
    EXPECT_TRUE(reported(etCoreWarning, "Unable to load dynamic library 'zb_missing_extension.so'"));
    recorder().clear();
    EXPECT_EQ(run("echo 'runs';"), "runs");
    EXPECT_TRUE(recorder().errors.empty());
}

TEST_F(PhpEngine, StartupHandlerFailureLeavesEngineInactiveAndRestartable) {
    TPHPEngine &e = engine();
    e.ShutdownAndWait();
    // The exception stays inside Activate, which shows the failure through IsActive alone; once
    // the handler is gone, the same engine object starts normally.
    e.OnEngineStartup = [](QObject *) { throw std::runtime_error("no"); };
    e.Activate();
    EXPECT_FALSE(e.IsActive());
    e.OnEngineStartup = nullptr;
    e.Activate();
    EXPECT_TRUE(e.IsActive());
    EXPECT_EQ(run("echo 'up';"), "up");
}

TEST_F(PhpEngine, IniEntriesHoldForEveryRequest) {
    TPHPEngine &e = engine();
    e.ShutdownAndWait();
    e.HTMLErrors = true;
    e.Activate();
    // The four settings are echoed without separators: html_errors 1, implicit_flush 1,
    // register_argc_argv 0 and max_input_time 0 give 1100. Repeating the run shows that the values
    // survive the end of a request.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run("echo ini_get('html_errors'), ini_get('implicit_flush'), ini_get('register_argc_argv'),"
                      " ini_get('max_input_time');"),
                  "1100");
    e.ShutdownAndWait();
    e.HTMLErrors = false;
    e.Activate();
    EXPECT_EQ(run("echo ini_get('html_errors');"), "0");
}

// Scripts that open with "<?" run, from text and from files, unless the php.ini given in
// IniPath turns short open tags off; the runtime's own php.ini (Debian's turns them off)
// does not.
TEST_F(PhpEngine, ShortOpenTagsUnlessTheGivenPhpIniTurnsThemOff) {
    TPHPEngine &e = engine();
    QTemporaryDir dir;
    // The script pairs a short tag with the short echo tag, which PHP accepts whatever
    // short_open_tag says. With the setting off the first half is therefore plain text and comes
    // out as written, while the second still prints x.
    const QString script = dir.filePath("short.php");
    ASSERT_TRUE(writeFile(script, "<? echo 1+1; ?>|<?= 'x' ?>"));
    const struct {
        const char *ini; // null: no IniPath
        const char *output;
    } cases[] = {
        {nullptr, "2|x"},
        {"precision = 10\n", "2|x"},
        {"short_open_tag = Off\n", "<? echo 1+1; ?>|x"},
        {"short_open_tag = On\n", "2|x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no IniPath");
        e.ShutdownAndWait();
        e.IniPath.clear();
        if (c.ini) {
            e.IniPath = dir.filePath("php.ini");
            ASSERT_TRUE(writeFile(e.IniPath, c.ini));
        }
        e.Activate();
        ASSERT_TRUE(e.IsActive());
        EXPECT_EQ(run("<? echo 1+1; ?>|<?= 'x' ?>"), c.output);
        EXPECT_EQ(runFile(script), c.output);
        // Text without delimiters is wrapped in ones that hold either way.
        EXPECT_EQ(run("echo 1+1;"), "2");
    }
}

TEST_F(PhpEngine, UserAndColourConstants) {
    TPHPEngine &e = engine();
    e.ShutdownAndWait();
    auto *c = e.Constants.Add();
    c->Name = "MY_CONST";
    c->Value = "mine";
    auto *red = e.Constants.Add();
    red->Name = "clRed";
    red->Value = "user red";
    recorder().clear();
    e.Activate();
    // The runtime refuses the colour whose name a user constant took, and says so.
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "Constant clRed already defined");
    EXPECT_EQ(recorder().errors[0].sender, nullptr);
    // clRed keeps the user's text. clScrollBar and cl3DDkShadow have 0xFF in their top byte and
    // read as signed 32-bit numbers: 0xFF000000 is -16777216, and 0xFF000015 is 21 more,
    // -16777195.
    EXPECT_EQ(
        run("echo MY_CONST, '|', clRed, '|', clScrollBar, '|', clNone, '|', clBlack, '|', cl3DDkShadow;"),
        "mine|user red|-16777216|536870911|0|-16777195");
    e.ShutdownAndWait();
    e.Constants.Clear();
    e.Activate();
    EXPECT_EQ(run("echo defined('MY_CONST') ? 'yes' : 'no', clRed;"), "no255");
}

TEST_F(PhpEngine, InformationPageShowsTheHostModule) {
    engine();
    const QString page = QString::fromUtf8(run("phpinfo(INFO_MODULES);"));
    const qsizetype at = page.indexOf("zenbridge_internal");
    ASSERT_GE(at, 0);
    const QString section = page.mid(at, 4000);
    const char *rows[] = {"SAPI module version",
                          "Zenbridge 7.0 Apr 2007",
                          "Variables support",
                          "kestrel_date",
                          "Returns the current date.",
                          "register_kestrel_component",
                          "Register Kestrel component as PHP class"};
    qsizetype last = 0;
    for (const char *row : rows) {
        // Each search starts where the previous row was found, so a row out of order gives -1 and
        // fails just like a missing one.
        const qsizetype pos = section.indexOf(QLatin1String(row), last);
        EXPECT_GT(pos, 0) << row;
        last = pos;
    }
}

// The threads share the one engine, each through its own TZbPHP. Every run gets a different n, so
// output or variables of another thread's request would show up as a mismatch.
TEST_F(PhpEngine, RequestsFromSeveralThreadsAreSerialised) {
    TPHPEngine &e = engine();
    constexpr int kThreads = 6;
    constexpr int kRuns = 30;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &good] {
            TZbPHP php;
            auto *v = php.Variables.Add();
            v->Name = "n";
            for (int i = 0; i < kRuns; ++i) {
                v->Value = QString::number(t * 1000 + i);
                QByteArray out;
                // n and the length are echoed before the undefined variable, so a run ended by
                // that error still has its full output and counts as good: n = 1001 gives 1001200
                // and then an error.
                php.ExecuteCode(
                    QByteArray("$s = ''; for ($k = 0; $k < 200; $k++) { $s .= 'x'; } echo $n, strlen($s);"
                               " if ($n % 7 == 0) echo $undefined;"),
                    out);
                if (out == QByteArray::number(t * 1000 + i) + "200")
                    ++good;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(good.load(), kThreads * kRuns);
    EXPECT_EQ(e.RequestCount(), 0);
    int expectedErrors = 0;
    // Numbers divisible by 7 among 0 to 29, 1000 to 1029 and so on up to 5029: 5 + 5 + 4 + 4 + 4 +
    // 4 = 26 of the 180 runs.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRuns; ++i)
            expectedErrors += (t * 1000 + i) % 7 == 0;
    EXPECT_EQ(static_cast<int>(recorder().errors.size()), expectedErrors);
}

TEST_F(PhpEngine, ShutdownAndWaitWaitsForRunningRequests) {
    TPHPEngine &e = engine();
    std::atomic<bool> started{false};
    QByteArray out;
    std::thread t([&] {
        TZbPHP php;
        php.OnRequestStartup = [&](QObject *) { started = true; };
        php.ExecuteCode(QByteArray("usleep(300000); echo 'done';"), out);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!started) {
        t.join();
        FAIL() << "the request did not start within 30 s";
    }
    EXPECT_EQ(e.RequestCount(), 1);
    e.ShutdownAndWait();
    EXPECT_EQ(out, "done");
    EXPECT_FALSE(e.IsActive());
    t.join();
}

TEST_F(PhpEngine, DLLFolderNamesTheRuntimeFile) {
    TPHPEngine &e = engine();
    e.ShutdownAndWait();
    // The runtime is unloaded before each start, so the library has to be found through the folder
    // under test and not taken from an earlier load.
    UnloadRuntime();
    for (const QString &folder : {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib/"), QString()}) {
        e.DLLFolder = folder;
        e.Activate();
        EXPECT_TRUE(e.IsActive()) << qPrintable(folder);
        EXPECT_EQ(run("echo PHP_MAJOR_VERSION;"), "8");
        e.ShutdownAndWait();
        UnloadRuntime();
    }
    QTemporaryDir empty;
    e.DLLFolder = empty.path();
    try {
        e.Activate();
        FAIL() << "no exception";
    } catch (const std::runtime_error &ex) {
        // An explicit folder has no fallback: though the runtime was found with no folder set just
        // before, this start fails and names the full path it tried.
        EXPECT_EQ(QString::fromUtf8(ex.what()), empty.path() + "/libphp8.2.so not found");
    }
    EXPECT_FALSE(e.IsActive());
    EXPECT_FALSE(IsRuntimeLoaded());
    e.DLLFolder.clear();
    e.Activate();
    EXPECT_TRUE(e.IsActive());
}

} // namespace
