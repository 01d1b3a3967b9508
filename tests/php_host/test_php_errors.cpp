// Error reporting against the real runtime: every reported error ends the script, and the
// next request on the same engine runs normally.

#include "EngineFixture.h"

#include <thread>

using PhpErrors = EngineTest;

namespace {

struct ErrorCase {
    const char *name;
    const char *code;
    const char *output; // output kept from before the error
    TPHPErrorType type;
    const char *textStart;
};

const ErrorCase kErrorCases[] = {
    {"warning", "echo 'a'; echo $undefined; echo 'b';", "a", etWarning, "Undefined variable $undefined"},
    {"notice", "echo 'a'; unserialize('junk'); echo 'b';", "a", etNotice, "unserialize(): Error at offset"},
    {"deprecated", "class A {} $o = new A; echo 'a'; $o->d = 1; echo 'b';", "a", etUnknown,
     "Creation of dynamic property"},
    {"user error", "echo 'a'; trigger_error('u1', E_USER_ERROR); echo 'b';", "a", etUserError, "u1"},
    {"user warning", "echo 'a'; trigger_error('u2', E_USER_WARNING); echo 'b';", "a", etUserWarning, "u2"},
    {"user notice", "echo 'a'; trigger_error('u3', E_USER_NOTICE); echo 'b';", "a", etUserNotice, "u3"},
    {"user deprecated", "echo 'a'; trigger_error('u4', E_USER_DEPRECATED); echo 'b';", "a", etUnknown, "u4"},
    {"parse error", "echo 'a'; echo 1 +;", "", etParse, "syntax error"},
    {"compile error", "function f() {} function f() {}", "", etCompileError, "Cannot redeclare f()"},
    {"uncaught exception", "echo 'a'; throw new Exception('boom'); echo 'b';", "a", etError,
     "Uncaught Exception: boom"},
    {"undefined function", "echo 'a'; nope(); echo 'b';", "a", etError,
     "Uncaught Error: Call to undefined function"},
    {"uncaught exception of a failing constructor", "echo 'a'; new DateTimeZone('Nowhere/Bad'); echo 'b';", "a",
     etError, "Uncaught Exception: DateTimeZone::__construct(): Unknown or bad timezone (Nowhere/Bad)"},
    {"memory limit", "ini_set('memory_limit', '16M'); echo 'a'; $s = str_repeat('x', 64 << 20); echo 'b';",
     "a", etError, "Allowed memory size of 16777216 bytes exhausted"},
    {"deep recursion", "function f($n) { return f($n + 1); } echo 'a'; f(1);", "a", etError,
     "Allowed memory size of"},
    {"error in a destructor",
     "class D { function __destruct() { echo $u; echo 'c'; } } $d = new D; echo 'a';", "a", etWarning,
     "Undefined variable $u"},
    {"error in a shutdown function",
     "register_shutdown_function(function () { echo $u; echo 'c'; }); echo 'a';", "a", etWarning,
     "Undefined variable $u"},
    // Silencing hides nothing from the host: the script still ends.
    {"silenced with @", "echo 'a'; echo @$u; echo 'b';", "a", etWarning, "Undefined variable $u"},
    {"reporting off", "error_reporting(0); echo 'a'; echo $u; echo 'b';", "a", etWarning,
     "Undefined variable $u"},
    {"silenced deprecation", "echo 'a'; @strlen(null); echo 'b';", "a", etUnknown,
     "strlen(): Passing null to parameter"},
    {"error handler returning false", "set_error_handler(fn() => false); echo 'a'; echo $u; echo 'b';", "a",
     etWarning, "Undefined variable $u"},
    {"error handler for other errors",
     "set_error_handler(fn() => true, E_NOTICE); echo 'a'; echo $u; echo 'b';", "a", etWarning,
     "Undefined variable $u"},
};

TEST_F(PhpErrors, EveryErrorEndsTheScriptAndTheNextRequestRuns) {
    engine();
    TZbPHP php;
    // A request variable read back after every kind of ending.
    auto *v = php.Variables.Add();
    v->Name = "a";
    for (const ErrorCase &c : kErrorCases) {
        // Reset in each round, or the value set by the round before would hide a failed read-back.
        v->Value = "x";
        SCOPED_TRACE(c.name);
        recorder().clear();
        EXPECT_EQ(run(php, QByteArray("$a = 'set'; ") + c.code), c.output);
        // Exactly one report: ending the script must not raise a second error, not even when the
        // first comes from a destructor or a shutdown function.
        ASSERT_EQ(recorder().errors.size(), 1u);
        const ReportedError &e = recorder().errors[0];
        EXPECT_EQ(e.type, c.type);
        EXPECT_TRUE(e.text.startsWith(QLatin1String(c.textStart))) << qPrintable(e.text);
        // Code run from text has no file, and the runtime calls it - instead.
        EXPECT_EQ(e.file, "-");
        EXPECT_EQ(e.line, 1);
        EXPECT_EQ(e.sender, &php);
        // Scripts that never ran leave it; the others had set it before their error.
        EXPECT_EQ(v->Value, c.type == etParse || c.type == etCompileError ? "x" : "set");
        recorder().clear();
        EXPECT_EQ(run(php, "echo 'next';"), "next");
        EXPECT_TRUE(recorder().errors.empty());
    }
    // A script ended by an error must still be counted out, otherwise ShutdownAndWait could wait
    // for a request that no longer exists.
    EXPECT_EQ(GlobalEngine->RequestCount(), 0);
}

// A handler of the script's own that returns true takes the error: the script goes on and
// the host hears nothing. The handler does not outlive its request.
TEST_F(PhpErrors, ScriptErrorHandlerReturningTrueLetsTheScriptGoOn) {
    engine();
    // Three kinds of error reach the handler, one of them E_USER_ERROR and one silenced with @,
    // and each returns into the script, so b is still printed.
    EXPECT_EQ(
        run("set_error_handler(function ($n, $s) { echo \"[$s]\"; return true; });"
            " echo 'a'; echo $u; trigger_error('x', E_USER_ERROR); @strlen(null); echo 'b';"),
        "a[Undefined variable $u][x][strlen(): Passing null to parameter #1 ($string) of type string is "
        "deprecated]b");
    EXPECT_TRUE(recorder().errors.empty());
    EXPECT_EQ(run("echo 'a'; echo $u; echo 'b';"), "a");
    EXPECT_EQ(recorder().errors.size(), 1u);
}

// A constructor that switches the runtime to throwing gets its warning as an exception of its
// class: the script catches it and goes on, the host and the script's error handler hear
// nothing, and error_get_last() has nothing (as the runtime has it).
TEST_F(PhpErrors, WarningsOfThrowingConstructorsBecomeExceptions) {
    engine();
    const struct {
        const char *code;
        const char *caught;
    } cases[] = {
        {"new DateTime('not a date');",
         "Exception: Failed to parse time string (not a date) at position 0 (n): The timezone could not be "
         "found in the database"},
        {"new DateTimeZone('Nowhere/Bad');", "Exception: DateTimeZone::__construct(): Unknown or bad timezone "
                                             "(Nowhere/Bad)"},
        {"new SplFileObject('/nonexistent');", "RuntimeException: SplFileObject::__construct(/nonexistent): "
                                               "Failed to open stream: No such file or directory"},
        {"new DirectoryIterator('/nonexistent');",
         "UnexpectedValueException: DirectoryIterator::__construct(/nonexistent): Failed to open directory: No "
         "such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        recorder().clear();
        EXPECT_EQ(run(QByteArray("set_error_handler(function () { echo '[handler]'; return true; });"
                                 " try { ") +
                      c.code +
                      " } catch (Exception $e) { echo get_class($e), ': ', $e->getMessage(); }"
                      " echo '|', json_encode(error_get_last());"),
                  QByteArray(c.caught) + "|null");
        EXPECT_TRUE(recorder().errors.empty()) << qPrintable(recorder().errors[0].text);
    }
    // Outside such a constructor a warning still ends the script.
    recorder().clear();
    EXPECT_EQ(run("try { new DateTimeZone('UTC'); echo 'a'; echo $u; } catch (Exception $e) { echo 'caught'; }"),
              "a");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].type, etWarning);
}

TEST_F(PhpErrors, ExitEndsTheScriptWithoutAnError) {
    engine();
    EXPECT_EQ(run("echo 'a'; exit(3); echo 'b';"), "a");
    EXPECT_TRUE(recorder().errors.empty());
    EXPECT_EQ(run("echo 'next';"), "next");
}

TEST_F(PhpErrors, RecursionThroughInternalFunctionsEndsTheScriptNotTheProcess) {
    engine();
    const QByteArray script = "function g($n) { return array_map('g', [$n + 1]); }\necho 'a';\ng(1);";
    // Three rounds, each followed by a normal run, show that hitting the stack limit leaves
    // nothing behind that shortens or blocks the next request.
    for (int i = 0; i < 3; ++i) {
        recorder().clear();
        EXPECT_EQ(run(script), "a");
        ASSERT_EQ(recorder().errors.size(), 1u);
        EXPECT_EQ(recorder().errors[0].type, etError);
        EXPECT_EQ(recorder().errors[0].text, "Maximum call stack size reached. Infinite recursion?");
        EXPECT_EQ(recorder().errors[0].file, "-");
        EXPECT_EQ(recorder().errors[0].line, 1);
        EXPECT_EQ(run("echo str_repeat('n', 3);"), "nnn");
    }
    QByteArray out;
    // A new thread has a stack of its own at another address, so the limit has to fit the running
    // thread and not the one that started the engine.
    std::thread t([&] {
        run(script);
        out = run("echo 'thread';");
    });
    t.join();
    EXPECT_EQ(out, "thread");
}

TEST_F(PhpErrors, InfiniteLoopStoppedByMaxExecutionTime) {
    engine();
    TZbPHP php;
    php.MaxExecutionTime = 1;
    EXPECT_EQ(run(php, "echo 'a'; while (true) {}"), "a");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].type, etError);
    EXPECT_EQ(recorder().errors[0].text, "Maximum execution time of 1 second exceeded");
    // The limit belongs to that request only.
    php.MaxExecutionTime = 0;
    recorder().clear();
    EXPECT_EQ(run(php, "echo ini_get('max_execution_time');"), "0");
    EXPECT_TRUE(recorder().errors.empty());
}

// Code compiled later in a request (a shut-down function's eval, an include) after a
// compile error ended the script: the compiler starts afresh.
TEST_F(PhpErrors, CodeCompiledAfterACompileError) {
    engine();
    const struct {
        const char *name;
        const char *code;
    } cases[] = {
        {"break in try/finally", "eval('try { break; } finally {}');"},
        {"continue in a loop's finally", "eval('while (1) { try { } finally { continue; } }');"},
        {"declaration inside a class", "eval('class A { function f() { class B {} } }');"},
        {"compile warning", "eval('function f($a = 1, $b) {} ');"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        recorder().clear();
        EXPECT_EQ(run(QByteArray("register_shutdown_function(function () {"
                                 " echo eval('return 1;'), eval('while (1) { break; } return 2;'); });") +
                      c.code),
                  "12");
        EXPECT_EQ(recorder().errors.size(), 1u);
        EXPECT_EQ(run("echo eval('foreach ([3] as $x) { return $x; }');"), "3");
    }
}

// After an error has ended the script, the script's objects are freed without their
// destructors, and a suspended fiber's `finally` does not run (as the runtime has it); an
// uncaught exception leaves them to run, as the runtime does too.
TEST_F(PhpErrors, NoDestructorsAfterAnError) {
    engine();
    const QByteArray setup =
        "class D { function __destruct() { echo 'D'; } } $d = new D;"
        " $f = new Fiber(function () { try { Fiber::suspend(); } finally { echo 'F'; } }); $f->start();"
        " register_shutdown_function(function () { echo 'S'; }); echo 'a';";
    const struct {
        const char *name;
        const char *error;
        const char *output;
    } cases[] = {
        {"warning", "echo $u;", "aS"},
        {"user error", "trigger_error('x', E_USER_ERROR);", "aS"},
        {"undefined function", "nope();", "aSFD"},
        {"uncaught exception", "throw new Exception('x');", "aSFD"},
        {"none", "", "aSFD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(setup + c.error), c.output);
    }
    // Errors in a shut-down function end it the same way.
    EXPECT_EQ(run("class D { function __destruct() { echo 'D'; } } $d = new D;"
                  " register_shutdown_function(function () { echo 'S', $u; });"),
              "S");
}

// error_get_last() gives the error that ended the script to its shut-down functions.
TEST_F(PhpErrors, ShutdownFunctionsSeeTheLastError) {
    engine();
    EXPECT_EQ(run("register_shutdown_function(function () { $e = error_get_last();"
                  " echo $e['type'], '|', $e['message'], '|', $e['file'], '|', $e['line']; });\n"
                  "echo $u;"),
              "2|Undefined variable $u|-|2");
    EXPECT_EQ(run("var_dump(error_get_last());"), "NULL\n");
}

// An output handler flushing a buffer at the end of the request goes on past a warning, so
// that the output is not lost; one called from the script ends with it, and the buffer is
// still flushed when the request ends.
TEST_F(PhpErrors, OutputHandlersKeepTheirOutputAfterAnError) {
    engine();
    EXPECT_EQ(run("ob_start(function ($b) { echo $u; return strtoupper($b); }); echo 'buffered';"), "BUFFERED");
    EXPECT_EQ(recorder().errors.size(), 1u);
    recorder().clear();
    EXPECT_EQ(run("register_shutdown_function(function () { ob_start(function ($b) { echo $u;"
                  " return strtoupper($b); }); echo 'x'; ob_end_flush(); echo 'not'; }); echo 'a';"),
              "aX");
    EXPECT_EQ(recorder().errors.size(), 2u);
    recorder().clear();
    EXPECT_EQ(run("ob_start(function ($b) { trigger_error('x', E_USER_ERROR); }); echo 'lost';"), "");
    EXPECT_EQ(run("echo 'next';"), "next");
}

TEST_F(PhpErrors, LinesCountWithinTheText) {
    engine();
    // The delimiters put around bare text must not add a line: the third line of the string is
    // reported as 3.
    run("echo 1;\n\n  echo $x;");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].line, 3);
}

TEST_F(PhpErrors, LongMessagesAreCut) {
    engine();
    run("trigger_error(str_repeat('m', 3000), E_USER_WARNING);");
    ASSERT_EQ(recorder().errors.size(), 1u);
    // Of 3000 characters the first 1023 arrive, with no mark showing the cut.
    EXPECT_EQ(recorder().errors[0].text, QString(1023, QLatin1Char('m')));
}

TEST_F(PhpErrors, WithoutHandlerTheLogLineGoesToTheLogOrTheMessageBox) {
    TPHPEngine &e = engine();
    // A report goes to one place: OnScriptError if set, else OnLogMessage, else the host's message
    // box. Taking the handlers off one at a time walks down that order.
    e.OnScriptError = nullptr;
    run("echo 1;\n\necho $x;");
    ASSERT_EQ(recorder().logs.size(), 1u);
    EXPECT_EQ(recorder().logs[0], "ZENBRIDGE Warning:  Undefined variable $x in - on line 3");

    RecordingDialogs dialogs;
    SetHostDialogs(&dialogs);
    e.OnLogMessage = nullptr;
    run("trigger_error('n', E_USER_NOTICE);");
    // dialogs is a local object, so its pointer is withdrawn before it goes out of scope.
    SetHostDialogs(nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, "Zenbridge");
    EXPECT_EQ(dialogs.messages[0].second, "ZENBRIDGE Notice:  n in - on line 1");
}

// The exception has to be stopped before it reaches the runtime's C frames, and the script is
// ended all the same, so b is not printed.
TEST_F(PhpErrors, HandlerThatThrowsStillEndsTheScript) {
    TPHPEngine &e = engine();
    e.OnScriptError = [](QObject *, const QString &, TPHPErrorType, const QString &, int) {
        throw std::runtime_error("handler failed");
    };
    EXPECT_EQ(run("echo 'a'; echo $x; echo 'b';"), "a");
    installRecorder(e);
    EXPECT_EQ(run("echo 'next';"), "next");
}

TEST_F(PhpErrors, HandlerCannotStartAnotherRun) {
    TPHPEngine &e = engine();
    QByteArray inner = "unset";
    e.OnScriptError = [&inner](QObject *, const QString &, TPHPErrorType, const QString &, int) {
        TZbPHP nested;
        nested.ExecuteCode(QByteArray("echo 'nested';"), inner);
    };
    EXPECT_EQ(run("echo 'a'; echo $x;"), "a");
    // The nested call ran nothing, yet it did clear its output: inner is empty and no longer
    // unset.
    EXPECT_EQ(inner, "");
}

// An error ends the script by a jump that skips destructors, so a lock guard in a skipped frame
// would stay locked. The second thread would then hang in join instead of failing a comparison.
TEST_F(PhpErrors, NoLockIsHeldAfterABailOut) {
    engine();
    run("echo $x;");
    QByteArray out;
    std::thread t([&out] { out = run("echo 'other thread';"); });
    t.join();
    EXPECT_EQ(out, "other thread");
}

} // namespace

namespace {

TEST_F(PhpErrors, RuntimeHandlesErrorsWhenTheHostDoesNot) {
    TPHPEngine &e = engine();
    // HandleErrors is changed between a stop and a start, so that the next start applies it.
    e.ShutdownAndWait();
    e.HandleErrors = false;
    e.Activate();
    installRecorder(e);
    recorder().clear();
    // The runtime's own callback logs the warning (through the host's log callback) and the
    // script goes on.
    EXPECT_EQ(run("ini_set('display_errors', '0'); ini_set('log_errors', '1'); ini_set('error_log', '');"
                  " echo 'a'; echo $x; echo 'b';"),
              "ab");
    EXPECT_TRUE(recorder().errors.empty());
    // With display_errors off the warning stays out of the output, and its text is found in the
    // log alone.
    ASSERT_EQ(recorder().logs.size(), 1u);
    EXPECT_TRUE(recorder().logs[0].contains("Undefined variable $x")) << qPrintable(recorder().logs[0]);
    e.ShutdownAndWait();
    e.HandleErrors = true;
    e.Activate();
    installRecorder(e);
    recorder().clear();
    EXPECT_EQ(run("echo 'a'; echo $x; echo 'b';"), "a");
    EXPECT_EQ(recorder().errors.size(), 1u);
}

} // namespace
