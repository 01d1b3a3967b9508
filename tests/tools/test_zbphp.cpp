// zbphp runs a script file or text and reports output, headers, variables and errors, and
// exits as php-cli does.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code;
    QByteArray out;
    QByteArray err;
};

// Runs the built tool once with args and input. Closing the write channel gives the tool an end of
// file on stdin, so it cannot hang waiting for more. The two output channels are kept apart
// because the script's output and the report are checked separately. A run beyond 60 seconds fails
// the test, but the helper still returns what it has.
ToolRun zbphp(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(QStringLiteral(ZBPHP), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(Zbphp, RunsTextWithVariablesAndReportsBack) {
    const QStringList script{"-v", "name=World", "-e",
                             "echo \"Hello $name\"; header('X-Demo: 1'); $name = 'changed';"};
    const ToolRun r = zbphp(script);
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "Hello World");
    EXPECT_EQ(r.err, "variable: name=changed\n");
    // The headers only when asked, the status line without PHP's placeholder reason.
    const ToolRun headers = zbphp(QStringList{"--headers"} + script);
    EXPECT_EQ(headers.code, 0) << headers.err.constData();
    EXPECT_TRUE(headers.err.contains("\nHTTP/1.0 200\nX-Demo: 1\n")) << headers.err.constData();
}

// Exit statuses as php-cli's: the script's exit(n), 255 when an error ends it, 2 for a wrong
// command line.
TEST(Zbphp, ExitStatusesFollowPhpCli) {
    struct Case {
        QStringList args;
        int code;
        QByteArray err;
    };
    const Case cases[] = {
        {{"-e", "echo 1; exit(7);"}, 7, ""},
        {{"-e", "exit('bye');"}, 0, ""},
        {{"-e", "throw new RuntimeException('boom');"},
         255,
         "PHP Fatal error:  Uncaught RuntimeException: boom"},
        // A failing constructor's exception, caught and not.
        {{"-e", "try { new SplFileObject('/nonexistent'); } catch (RuntimeException $e) { exit(3); }"}, 3, ""},
        {{"-e", "new DateTimeZone('Nowhere/Bad');"},
         255,
         "PHP Fatal error:  Uncaught Exception: DateTimeZone::__construct(): Unknown or bad timezone"},
        {{"-e", "echo utf8_encode('a');"},
         255,
         "PHP Deprecated:  Function utf8_encode() is deprecated in - on line 1"},
        {{"--frobnicate", "-e", "echo 1;"}, 2, "zbphp: Unknown option 'frobnicate'."},
        {{}, 2, "give one script file"},
    };
    for (const Case &c : cases) {
        const ToolRun r = zbphp(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.constData();
    }
    const ToolRun help = zbphp({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("--headers"));
}

TEST(Zbphp, FilesPostBodiesErrorsAndTheDemoLibrary) {
    QTemporaryDir dir;
    const QString script = dir.filePath("s.php");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "<?php echo $_POST['a'], demo_upper('x'), demo_add(1, 2);\necho $missing;\necho 'not reached';\n");
    f.close();
    const QString body = dir.filePath("body");
    QFile b(body);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("a=posted");
    b.close();
    const ToolRun r = zbphp({"--demo-library", "--post", body, script});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, "postedX3");
    EXPECT_EQ(r.err, "PHP Warning:  Undefined variable $missing in " + script.toUtf8() + " on line 2\n");

    const ToolRun missing = zbphp({dir.filePath("nope.php")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("does not exists"));
    const ToolRun noRuntime = zbphp({"--dll-folder", dir.path(), "-e", "echo 1;"});
    EXPECT_EQ(noRuntime.code, 1);
    EXPECT_TRUE(noRuntime.err.contains("libphp8.2.so not found"));
}

// Closures over the demo functions, one freed before the next is made, and a file that
// opens with a short tag.
TEST(Zbphp, ClosuresOverHostFunctionsAndShortTags) {
    const ToolRun r =
        zbphp({"--demo-library", "-e",
               "$f = Closure::fromCallable('demo_upper'); var_dump($f('a')); unset($f);"
               " $g = Closure::fromCallable('demo_add'); var_dump($g(2, 3)); $h = demo_upper(...);"
               " echo $h('b');"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    // demo_add works on doubles, so 2 and 3 come back as float(5) and not int(5).
    EXPECT_EQ(r.out, "string(1) \"A\"\nfloat(5)\nB");

    QTemporaryDir dir;
    QFile f(dir.filePath("short.php"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<? echo 1+1; ?>");
    f.close();
    const ToolRun shortTag = zbphp({f.fileName()});
    EXPECT_EQ(shortTag.code, 0) << shortTag.err.constData();
    EXPECT_EQ(shortTag.out, "2");
}

ToolRun zbphpIn(const QString &folder, const QStringList &args, const QProcessEnvironment &env = {}) {
    QProcess p;
    p.setWorkingDirectory(folder);
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZBPHP), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

bool write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Code compiled in a shut-down function after a compile error ended the script.
TEST(Zbphp, CompileAfterACompileErrorDoesNotCrash) {
    const ToolRun r = zbphp({"-e", "register_shutdown_function(function () { echo eval(\"return 1;\"); });"
                                   " eval(\"try { break; } finally {}\");"});
    EXPECT_NE(r.code, -1) << "crashed";
    EXPECT_EQ(r.out, "1");
    EXPECT_TRUE(r.err.contains("'break' not in the 'loop' or 'switch' context")) << r.err.constData();
}

// A relative script name with a folder part, run from the folder above it.
TEST(Zbphp, RelativeScriptInASubfolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    ASSERT_TRUE(write(dir.filePath("sub/a.php"), "<?php echo 'a', file_get_contents('b.txt');"));
    ASSERT_TRUE(write(dir.filePath("sub/b.txt"), "b"));
    const ToolRun r = zbphpIn(dir.path(), {"sub/a.php"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "ab");
}

// A php.ini in the folder zbphp starts from is not read; one given by --ini or PHPRC is; the
// runtime's start-up warnings do not reach the output.
TEST(Zbphp, PhpIniOfTheCurrentFolderIsNotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(write(dir.filePath("php.ini"), "auto_prepend_file=" + dir.filePath("prepend.php").toUtf8() +
                                                   "\nextension=zb_missing_extension.so\n"));
    ASSERT_TRUE(write(dir.filePath("prepend.php"), "<?php echo 'prepended|';"));
    const ToolRun plain = zbphpIn(dir.path(), {"-e", "echo 'script';"});
    EXPECT_EQ(plain.out, "script");
    const ToolRun given = zbphpIn(dir.path(), {"--ini", "php.ini", "-e", "echo 'script';"});
    EXPECT_EQ(given.out, "prepended|script");
    EXPECT_TRUE(given.err.contains("zb_missing_extension.so")) << given.err.constData();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PHPRC", dir.path());
    QTemporaryDir elsewhere;
    const ToolRun phprc = zbphpIn(elsewhere.path(), {"-e", "echo 'script';"}, env);
    EXPECT_EQ(phprc.out, "prepended|script");
}

// After the time-out, the shut-down function that loops for ever is stopped by the host's
// limit (the runtime's own hard time-out would end the host process instead).
TEST(Zbphp, EndlessShutdownFunctionAfterATimeOutEnds) {
    QProcess p;
    p.start(QStringLiteral(ZBPHP),
            {"--max-execution-time", "1", "-e",
             "register_shutdown_function(function(){ while(true){} }); while(true){}"});
    ASSERT_TRUE(p.waitForFinished(30000)) << "still running after 30 s";
    EXPECT_NE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(err.count("Maximum execution time of 1 second exceeded"), 2) << err.constData();
}

} // namespace
