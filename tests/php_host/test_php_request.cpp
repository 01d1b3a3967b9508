// Script requests against the real runtime: output, delimiters, events, variables, POST,
// headers, files.

#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using PhpRequest = EngineTest;

namespace {

TEST_F(PhpRequest, RunsTextWrappedInDelimiters) {
    engine();
    // No "<?" occurs in this text, so the host puts the delimiters around it and the runtime runs
    // it as code.
    EXPECT_EQ(run("echo 1;"), "1");
    // Text with "<?" anywhere is run as it stands.
    EXPECT_EQ(run("x <?php echo 2; ?> y"), "x 2 y");
    // The short "<?" tag opens code as well. The space after "?>" stays in the output, because PHP
    // swallows only a line break that follows the closing tag.
    EXPECT_EQ(run("a <? echo 'b'; ?> c"), "a b c");
    // Output still buffered when the script ends is flushed into the result.
    EXPECT_EQ(run("ob_start(); echo 'buffered';"), "buffered");
    TZbPHP raw;
    // Without delimiters the text is not wrapped. PHP copies whatever stands outside its tags to
    // the output, so the source itself comes back.
    raw.UseDelimiters = false;
    EXPECT_EQ(run(raw, "echo 1;"), "echo 1;");
}

// All handlers append to one list, so comparing it checks the order and also that each event fires
// exactly once per run.
TEST_F(PhpRequest, EventOrderAndEmptyScripts) {
    engine();
    TZbPHP php;
    QStringList events;
    // No buffer can be at position -1, so the 0 expected below also proves that the handler ran.
    qint64 resultPos = -1;
    QByteArray resultData;
    php.BeforeExecute = [&](QObject *) { events << "BeforeExecute"; };
    php.OnReadPost = [&](QObject *, QBuffer &) { events << "OnReadPost"; };
    php.OnRequestStartup = [&](QObject *) { events << "OnRequestStartup"; };
    php.AfterExecute = [&](QObject *) { events << "AfterExecute"; };
    php.OnRequestShutdown = [&](QObject *) { events << "OnRequestShutdown"; };
    // A handler that reads from the current position would lose the start of the output if the
    // buffer were not rewound first, hence the check of pos().
    php.OnReadResult = [&](QObject *, QBuffer &s) {
        events << "OnReadResult";
        resultPos = s.pos();
        resultData = s.data();
    };
    // With OnReadResult set, the handler gets the output: the returned text is empty and
    // OutputStream holds nothing.
    EXPECT_EQ(run(php, "echo 'abc';"), "");
    EXPECT_EQ(events, (QStringList{"BeforeExecute", "OnReadPost", "OnRequestStartup", "AfterExecute",
                                   "OnRequestShutdown", "OnReadResult"}));
    EXPECT_EQ(resultPos, 0);
    EXPECT_EQ(resultData, "abc");
    EXPECT_EQ(php.OutputStream.size(), 0);

    // An empty text with delimiters is a (blank) script; without them nothing runs.
    events.clear();
    EXPECT_EQ(run(php, ""), "");
    EXPECT_EQ(events.size(), 6);
    events.clear();
    php.UseDelimiters = false;
    EXPECT_EQ(run(php, ""), "");
    // Not even BeforeExecute fires here, so code that relies on paired events sees neither half.
    EXPECT_TRUE(events.isEmpty());
}

// One variable reaches the script in three ways: through $_GET, as a global and in $_SERVER. After
// the run the globals are read back into the same items.
TEST_F(PhpRequest, VariablesAreQueryStringGlobalsAndServerVariables) {
    engine();
    TZbPHP php;
    // The pointers from Add() are used after further Add() calls and after the run, so the items
    // must keep their addresses while the list grows.
    auto *a = php.Variables.Add();
    a->Name = "a";
    a->Value = "1";
    auto *b = php.Variables.Add();
    b->Name = "b";
    b->Value = "x y";
    auto *untouched = php.Variables.Add();
    untouched->Name = "c";
    untouched->Value = "keep";
    QString query;
    php.Variables.BuildQueryString(query);
    // The query string is built from the plain values: the space in "x y" is not encoded.
    EXPECT_EQ(query, "a=1&b=x y&c=keep");
    // http_build_query encodes again what it finds in $_GET, so b shows as x%20y there, while
    // $_GET['b'] prints "x y". Next come $a and $b run together as "1x y", then $_SERVER['a'],
    // then the four server values without separators.
    const QByteArray out = run(
        php, "echo http_build_query($_GET, '', '&', PHP_QUERY_RFC3986), '|', $_GET['b'], '|', $a, $b, '|',"
             " $_SERVER['a'], '|', $_SERVER['SERVER_NAME'], $_SERVER['SERVER_SOFTWARE'],"
             " $_SERVER['PHP_SELF'], $_SERVER['REQUEST_METHOD'];"
             " $a = 42; $b = 2.5; unset($c);");
    EXPECT_EQ(out, "a=1&b=x%20y&c=keep|x y|1x y|1|KESTRELKestrel_GET");

    EXPECT_EQ(a->Value, "42");
    EXPECT_EQ(b->Value, "2.5");
    // The script has unset $c, so there is no global to read back and the value from before the
    // run stays.
    EXPECT_EQ(untouched->Value, "keep");
    EXPECT_TRUE(recorder().errors.empty());

    // Values the script leaves as arrays or objects read back as text.
    a->Value = "1";
    run(php, "class T { function __toString(): string { return 'obj'; } } $a = new T; $b = [1];");
    // PHP raises a warning when a script turns an array into text. The empty error list below
    // shows that reading back reports none.
    EXPECT_EQ(a->Value, "obj");
    EXPECT_EQ(b->Value, "Array");
    EXPECT_TRUE(recorder().errors.empty());
}

// Values with the query string's own characters reach $_GET as they stand, as the globals do.
TEST_F(PhpRequest, GetArrayHoldsValuesAsTheyStand) {
    engine();
    TZbPHP php;
    // Decoding would damage these values: "x&b=1" would split in two, "1+1" would become "1 1" and
    // "%41" would become "A". The empty value must still arrive as an entry.
    const char *const values[] = {"x&b=1", "a=b", "50%", "1+1", "%41", "x y", "caf\xc3\xa9", "", "#?/"};
    int i = 0;
    for (const char *value : values) {
        TPHPVariable *v = php.Variables.Add();
        v->Name = QStringLiteral("v%1").arg(i++);
        v->Value = QString::fromUtf8(value);
    }
    TPHPVariable *named = php.Variables.Add();
    // Names are held to the same rule: decoded, this one would read "nA ". With "=" as its value,
    // the output ends in "==", separator first and value second.
    named->Name = QStringLiteral("n%41+");
    named->Value = QStringLiteral("=");
    // The script adds "!" after an entry whose global is not identical to its $_GET value, so a
    // clean list checks both. Nine values and the named one give the count of 10.
    const QByteArray out =
        run(php, "$out = [];"
                 "foreach ($_GET as $k => $v) $out[] = $k . '=' . $v . ($GLOBALS[$k] === $v ? '' : '!');"
                 "echo count($_GET), '|', implode('|', $out);");
    EXPECT_EQ(out, "10|v0=x&b=1|v1=a=b|v2=50%|v3=1+1|v4=%41|v5=x y|v6=caf\xc3\xa9|v7=|v8=#?/|n%41+==");
    EXPECT_TRUE(recorder().errors.empty());
}

TEST_F(PhpRequest, WriteVariablesChangesExistingGlobalsOnly) {
    engine();
    TZbPHP php;
    auto *a = php.Variables.Add();
    a->Name = "a";
    a->Value = "start";
    // At this event the global $a already holds "start" and the script has not begun, so
    // WriteVariables() still changes what the script sees.
    php.OnRequestStartup = [&](QObject *) {
        a->Value = "written";
        php.Variables.Add()->Name = "fresh"; // not a global: not created
        php.WriteVariables();
    };
    EXPECT_EQ(run(php, "echo $a, isset($fresh) ? '|set' : '|unset';"), "written|unset");
}

TEST_F(PhpRequest, RegisterGlobalsOff) {
    TPHPEngine &e = engine();
    // The engine is shut down before RegisterGlobals changes and is then activated anew, so no
    // request runs across the change.
    e.ShutdownAndWait();
    e.RegisterGlobals = false;
    e.Activate();
    TZbPHP php;
    auto *a = php.Variables.Add();
    a->Name = "a";
    a->Value = "1";
    // Switching the option off takes away only the global; the value still arrives in $_GET.
    EXPECT_EQ(run(php, "echo isset($a) ? 'set' : 'unset', $_GET['a'];"), "unset1");
}

TEST_F(PhpRequest, PostBody) {
    engine();
    TZbPHP php;
    php.RequestType = prtPost;
    // The handler leaves the buffer positioned after the bytes it wrote, yet the script must
    // receive the body from its first byte.
    php.OnReadPost = [](QObject *, QBuffer &s) { s.write("x=1&y=two"); };
    // The default content type is a form: the runtime parses the body into $_POST.
    EXPECT_EQ(
        run(php, "echo $_SERVER['REQUEST_METHOD'], '|', $_POST['y'], '|', file_get_contents('php://input');"),
        "POST|two|x=1&y=two");
    php.ContentType = "text/plain";
    EXPECT_EQ(run(php, "echo count($_POST), '|', file_get_contents('php://input');"), "0|x=1&y=two");
    // A POST without a handler is still a valid request; its body is just empty.
    php.OnReadPost = nullptr;
    EXPECT_EQ(run(php, "echo strlen(file_get_contents('php://input'));"), "0");
}

TEST_F(PhpRequest, HeadersInOrderSent) {
    engine();
    TZbPHP php;
    run(php, "header('X-One: 1'); header('X-Two: 2'); echo 'x';");
    QStringList headers;
    for (const auto &h : php.Headers)
        headers << h->Header;
    EXPECT_GE(headers.indexOf("X-Two: 2"), 0);
    // Only neighbouring positions are compared, since the runtime can add headers of its own to
    // the list.
    EXPECT_EQ(headers.indexOf("X-One: 1") + 1, headers.indexOf("X-Two: 2"));
    // Every run starts with a fresh list and a fresh response code.
    run(php, "http_response_code(404);");
    EXPECT_EQ(run(php, "echo http_response_code();"), "200");
    for (const auto &h : php.Headers)
        EXPECT_FALSE(h->Header.startsWith("X-One"));
}

TEST_F(PhpRequest, FileRuns) {
    engine();
    QTemporaryDir dir;
    const QString path = dir.filePath("s.php");
    ASSERT_TRUE(writeFile(path, "<?php\necho 'file';\necho $nope;\necho 'after';\n"));
    TZbPHP php;
    php.FileName = path;
    QByteArray out;
    php.ExecuteRequest(out);
    EXPECT_EQ(out, "file");
    ASSERT_EQ(recorder().errors.size(), 1u);
    // The reported path has its symbolic links resolved, which matters where the temporary folder
    // is reached through one.
    EXPECT_EQ(recorder().errors[0].file, QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(recorder().errors[0].line, 3);
    EXPECT_EQ(recorder().errors[0].sender, &php);

    bool before = false;
    php.BeforeExecute = [&](QObject *) { before = true; };
    php.FileName = dir.filePath("missing.php");
    try {
        php.ExecuteRequest(out);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("File %1 does not exists").arg(php.FileName));
    }
    // BeforeExecute fires before the file is looked for, so it runs for a missing file too.
    EXPECT_TRUE(before);
    // The failed call must not stay counted as a running request.
    EXPECT_EQ(GlobalEngine->RequestCount(), 0);
}

// A relative file name with a folder part is taken from the current folder; the script
// still runs in its own folder, so it opens its files relative to it.
TEST_F(PhpRequest, RelativeFileNameWithAFolder) {
    engine();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    // data.txt exists only in "sub", so reading it by its bare name works only if the script runs
    // in that folder.
    ASSERT_TRUE(writeFile(dir.filePath("sub/a.php"), "<?php echo basename(__DIR__), file_get_contents('data.txt');"));
    ASSERT_TRUE(writeFile(dir.filePath("sub/data.txt"), "|data"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QByteArray out = runFile("sub/a.php");
    const QByteArray again = runFile("./sub/a.php");
    // Read before the test restores the folder itself, this shows that the runs left the current
    // folder as they found it.
    const QString after = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back before any check and
    // before the temporary folder is deleted.
    QDir::setCurrent(before);
    EXPECT_EQ(out, "sub|data");
    EXPECT_EQ(again, "sub|data");
    // The text after << is evaluated only when the check fails, and then errors[0] exists.
    EXPECT_TRUE(recorder().errors.empty()) << qPrintable(recorder().errors[0].text);
    EXPECT_EQ(QFileInfo(after).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
}

// What one script changes (ini entries, its time limit, functions, classes, constants,
// globals, handlers, buffers, headers) is gone in the next request on the same engine.
TEST_F(PhpRequest, NothingLeaksIntoTheNextRequest) {
    engine();
    TZbPHP php;
    // The same probe runs before and after, and the two outputs are compared with each other, so
    // the test does not depend on the configured defaults.
    const QByteArray probe =
        "echo ini_get('precision'), '|', ini_get('memory_limit'), '|', ini_get('max_execution_time'), '|',"
        " ini_get('short_open_tag'), '|', function_exists('leak_f') ? 'f' : '-', class_exists('LeakC') ? 'c' "
        ": '-',"
        " defined('LEAK_K') ? 'k' : '-', isset($leak_g) ? 'g' : '-', '|', date_default_timezone_get(), '|',"
        " error_reporting(), '|', ob_get_level(), '|', setlocale(LC_ALL, 0);";
    const QByteArray fresh = run(php, probe);
    ASSERT_FALSE(fresh.isEmpty());
    EXPECT_EQ(run(php,
                  "ini_set('precision', '3'); ini_set('memory_limit', '20M'); ini_set('short_open_tag', '0');"
                  " set_time_limit(1); function leak_f() {} class LeakC {} define('LEAK_K', 1);"
                  " $GLOBALS['leak_g'] = 1; date_default_timezone_set('Asia/Tokyo'); error_reporting(0);"
                  " set_error_handler(fn() => true); ob_start(); ob_start(); header('X-Leak: 1');"
                  " echo 'left';"),
              "left");
    EXPECT_EQ(run(php, probe), fresh);
    for (const auto &h : php.Headers)
        EXPECT_FALSE(h->Header.startsWith("X-Leak"));
    // The time limit of the script before does not stop this one.
    EXPECT_EQ(run(php, "$t = microtime(true); while (microtime(true) - $t < 1.3) {} echo 'done';"), "done");
    // Had the 1 second limit lived on, the 1.3 second loop above would have left an error here.
    EXPECT_TRUE(recorder().errors.empty());
}

// Output comes back byte for byte, NUL bytes and 20 MB included, as text or through
// OnReadResult.
TEST_F(PhpRequest, OutputWithNulBytesAndOfTwentyMegabytes) {
    engine();
    // The length 6 is needed because a QByteArray made from a plain C string ends at its first
    // NUL: a, NUL, b, NUL, c and 0xFF.
    EXPECT_EQ(run("echo \"a\\0b\", chr(0), 'c', chr(255);"), QByteArray("a\0b\0c\xff", 6));
    const QByteArray big = "$block = ''; for ($i = 0; $i < 256; $i++) $block .= chr($i);"
                           " for ($i = 0; $i < 20 * 4096; $i++) echo $block;";
    QByteArray expected;
    for (int i = 0; i < 256; ++i)
        expected.append(static_cast<char>(i));
    // 256 bytes times 81920 repeats is 20971520, the same as 20 << 20.
    expected = expected.repeated(20 * 4096);
    const QByteArray out = run(big);
    EXPECT_EQ(out.size(), 20 << 20);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 20 MB texts.
    EXPECT_TRUE(out == expected);

    TZbPHP php;
    QByteArray streamed;
    php.OnReadResult = [&](QObject *, QBuffer &stream) { streamed = stream.readAll(); };
    EXPECT_EQ(run(php, big), "");
    EXPECT_TRUE(streamed == expected);
    EXPECT_TRUE(recorder().errors.empty());
}

TEST_F(PhpRequest, InactiveOrShuttingDownEngineGivesEmptyResult) {
    TPHPEngine &e = engine();
    TZbPHP php;
    bool fired = false;
    php.BeforeExecute = [&](QObject *) { fired = true; };
    // Once shutdown has begun, new runs are already refused, with an empty result and no event,
    // just as after it has finished.
    e.BeginShutdown();
    EXPECT_EQ(run(php, "echo 1;"), "");
    e.ShutdownAndWait();
    EXPECT_FALSE(e.IsActive());
    EXPECT_EQ(run(php, "echo 1;"), "");
    EXPECT_FALSE(fired);
    try {
        // Called directly, BeginRequest throws on an inactive engine, whereas a run only returns
        // nothing.
        php.BeginRequest();
        FAIL() << "no exception";
    } catch (const EKestrelErrorEx &ex) {
        EXPECT_STREQ(ex.what(), "PHP engine is not active ");
    }
    // The same TZbPHP object works again once the engine is back up.
    engine();
    EXPECT_EQ(run(php, "echo 1;"), "1");
}

} // namespace
