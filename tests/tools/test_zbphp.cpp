// zbphp runs a script file or text and reports output, headers, variables and errors, and
// exits as php-cli does.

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

} // namespace
