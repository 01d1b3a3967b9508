// zbphp runs a script file or text and reports output, headers, variables and errors.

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

ToolRun zbphp(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.start(QStringLiteral(ZBPHP), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(Zbphp, RunsTextWithVariablesAndReportsBack) {
    const ToolRun r =
        zbphp({"-v", "name=World", "-e", "echo \"Hello $name\"; header('X-Demo: 1'); $name = 'changed';"});
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(r.out, "Hello World");
    EXPECT_TRUE(r.err.contains("header: X-Demo: 1"));
    EXPECT_TRUE(r.err.contains("variable: name=changed"));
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
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "postedX3");
    EXPECT_TRUE(r.err.contains("error: etWarning: Undefined variable $missing in "));
    EXPECT_TRUE(r.err.contains(" on line 2"));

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
