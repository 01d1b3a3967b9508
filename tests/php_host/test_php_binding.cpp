// Binding the runtime library: a missing file and libraries lacking exports (stubs).

#include "PHPEngine.h"
#include "RuntimeBinding.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// STUB_ROOT has to be a string literal, since it is joined to "/%1" at compile time. The result is
// a folder without a trailing slash, so callers that need the library itself append
// "/libphp8.2.so".
QString stub(const char *name) { return QStringLiteral(STUB_ROOT "/%1").arg(QLatin1String(name)); }

// Turns the outcome into text, so a failed EXPECT_EQ against "bound" prints the binding error
// instead of ending the test with an exception.
std::string bindError(const QString &path) {
    try {
        BindPhpExports(path);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "bound";
}

TEST(PhpBinding, MissingExportsAreNamedByTheirBinding) {
    const struct {
        const char *stub;
        const char *message;
    } cases[] = {
        {"no_disable_function", "Unable to link zend_disable_function function"},
        {"no_zval_funcs", "Unable to link _zval_dtor_func function"},
        {"no_request_startup", "Unable to link php_request_startup function"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stub);
        try {
            BindPhpExports(stub(c.stub) + "/libphp8.2.so");
            // FAIL() returns from the test, so a stub that binds by mistake also skips the
            // remaining cases.
            FAIL() << "bound";
        } catch (const EZenbridgeException &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A half-bound library is not kept: the next attempt binds afresh.
        EXPECT_FALSE(IsRuntimeLoaded());
    }
}

TEST(PhpBinding, OptionalExportsMayBeMissing) {
    EXPECT_EQ(bindError(stub("optional_only") + "/libphp8.2.so"), "bound");
    EXPECT_TRUE(IsRuntimeLoaded());
    // The loaded state belongs to the process, not to an object, so the stub must be unloaded
    // before another test binds a library.
    UnloadRuntime();
    UnloadRuntime(); // nothing loaded: no effect
    EXPECT_FALSE(IsRuntimeLoaded());
}

TEST(PhpBinding, EngineReportsLoadFailures) {
    TPHPEngine engine;
    QTemporaryDir empty;
    // This folder ends in a slash and the stub folder below does not. Both forms must lead to the
    // library, and the message expected here has just one slash before the file name.
    engine.DLLFolder = empty.path() + "/";
    try {
        engine.Activate();
        FAIL() << "activated";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), empty.path() + "/libphp8.2.so not found");
    }
    engine.DLLFolder = stub("no_disable_function");
    // The second attempt must fail with the same message as the first, which shows that a failed
    // activation leaves no state that changes the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine.Activate();
            FAIL() << "activated";
        } catch (const EZenbridgeException &e) {
            EXPECT_STREQ(e.what(), "Unable to link zend_disable_function function");
        }
        EXPECT_FALSE(engine.IsActive());
    }
}

} // namespace

namespace {

TEST(PhpBinding, EngineDestroyedUnloadsAndANewOneLoadsAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto engine = std::make_unique<TPHPEngine>();
        engine->Activate();
        ASSERT_TRUE(engine->IsActive());
        TZbPHP php;
        QByteArray out;
        php.ExecuteCode(QByteArray("echo 'round ', PHP_MAJOR_VERSION;"), out);
        EXPECT_EQ(out, "round 8");
        // The engine goes first while php is still alive, so the component's destructor runs at
        // the end of each round with no engine present.
        engine.reset();
        EXPECT_EQ(GlobalEngine, nullptr);
        EXPECT_FALSE(IsRuntimeLoaded());
    }
}

} // namespace
