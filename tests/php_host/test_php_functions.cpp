// Host functions, libraries and value conversion against the real runtime.

#include "EngineFixture.h"

#include "PHPLibrary.h"

#include <QDateTime>

#include <ctime>

#include "RuntimeApi.h"

namespace {

TEST(PhpFunctions, DefaultNamesAndNameRules) {
    TPHPFunctions fs(nullptr);
    fs.Add();
    fs.Add();
    fs.Add();
    EXPECT_EQ(fs.GetItem(2)->FunctionName(), "phpfunction3");
    // New items take the lowest free number, not their position: with phpfunction1 and
    // phpfunction3 left after the delete, the next one is phpfunction2. From there on fs holds 1,
    // 3, 2 in that order.
    fs.Delete(1);
    EXPECT_EQ(fs.Add()->FunctionName(), "phpfunction2");

    TPHPFunction *f = fs.GetItem(0);
    f->SetFunctionName("MixedCase");
    EXPECT_EQ(f->FunctionName(), "mixedcase");
    f->SetFunctionName("MIXEDCASE");
    EXPECT_EQ(f->FunctionName(), "mixedcase");
    f->SetFunctionName(QString::fromUtf8("Ünter"));
    EXPECT_EQ(f->FunctionName(), QString::fromUtf8("Ünter")); // only A to Z are lowered
    try {
        // The duplicate test folds more letters than the lowering does: ü and Ü count as the same
        // here, although lowering A to Z alone leaves Ünter and ünter apart. The refused name
        // leaves the old one in place.
        fs.GetItem(1)->SetFunctionName(QString::fromUtf8("üNTER"));
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Duplicate function name");
    }
    EXPECT_EQ(fs.GetItem(1)->FunctionName(), "phpfunction3");

    TFunctionParams ps(nullptr);
    TFunctionParam *p = ps.Add();
    EXPECT_EQ(p->Name(), "Param1");
    EXPECT_EQ(p->ParamType, tpString);
    p->SetName("Value");
    // Parameter names keep their case, and a new name that differs only in case is ignored: VALUE
    // leaves Value.
    p->SetName("VALUE");
    EXPECT_EQ(p->Name(), "Value");
    EXPECT_EQ(ps.Add()->Name(), "Param1");
    EXPECT_THROW(ps.GetItem(1)->SetName("value"), std::runtime_error);

    // Copies carry names, types, tag and description, never the handler.
    f->Parameters.Assign(ps);
    f->Tag = 9;
    f->Description = "d";
    f->OnExecute = [](QObject *, TFunctionParams &, Variant &, TZendVariable &, void *) {};
    TPHPFunctions other(nullptr);
    other.Assign(fs);
    ASSERT_EQ(other.Count(), 3);
    EXPECT_EQ(other.GetItem(0)->FunctionName(), QString::fromUtf8("Ünter"));
    EXPECT_EQ(other.GetItem(0)->Parameters.GetItem(0)->Name(), "Value");
    EXPECT_EQ(other.GetItem(0)->Tag, 9);
    EXPECT_EQ(other.GetItem(0)->Description, "d");
    EXPECT_FALSE(other.GetItem(0)->OnExecute);
}

// A library of static storage made before the librarian (a program's own objects are set up
// before those of the host library) is destroyed after it, at exit: it must not reach the
// librarian then (test_php_host_valgrind sees a read of freed memory).
TPHPLibrary g_libraryDestroyedAfterTheLibrarian;

TEST(PhpFunctions, LibrarianKeepsCreationOrder) {
    // Other libraries may be listed already, so positions are counted from this start.
    const int before = GlobalLibrarian->LibraryCount();
    auto *a = new TPHPLibrary;
    TPHPLibrary b;
    EXPECT_EQ(GlobalLibrarian->GetLibrary(before), a);
    EXPECT_EQ(GlobalLibrarian->GetLibrary(before + 1), &b);
    // Construction adds a library at the end of the list and destruction takes it out. b therefore
    // moves down from before + 1 to before, and the new a lands behind it.
    delete a;
    a = new TPHPLibrary;
    EXPECT_EQ(GlobalLibrarian->GetLibrary(before), &b);
    EXPECT_EQ(GlobalLibrarian->GetLibrary(before + 1), a);
    GlobalLibrarian->AddLibrary(a);
    EXPECT_EQ(GlobalLibrarian->LibraryCount(), before + 2);
    delete a;
    GlobalLibrarian->RemoveLibrary(a); // not listed: nothing happens
    EXPECT_EQ(GlobalLibrarian->LibraryCount(), before + 1);
    EXPECT_THROW(GlobalLibrarian->GetLibrary(before + 1), std::out_of_range);
}

// Declares one function in lib, with parameters under their default names. The library owns the
// returned item; callers may use it to set more, as SetUp does for a description. The engine
// registers declarations when it starts, so a restart has to follow before scripts can call the
// function.
TPHPFunction *addFunction(TPHPLibrary &lib, const char *name, std::initializer_list<TParamType> params,
                          TPHPExecute handler) {
    TPHPFunction *f = lib.Functions.Add();
    f->SetFunctionName(name);
    for (TParamType t : params)
        f->Parameters.Add()->ParamType = t;
    f->OnExecute = std::move(handler);
    return f;
}

// Variant results as PHP sees them.
const struct {
    // The kinds that convert are Int16, Int32, UInt8, error codes, floats, dates, booleans and
    // text. Int64, UInt32, Int8, UInt16, currency and references give NULL even where the number
    // would fit, as with 5.
    Variant value;
    // The text var_export prints, which tells types apart: 2.0 is a float and 'an' a string, cut
    // at its zero byte.
    const char *php;
} kResults[] = {
    {Variant::fromInt16(-5), "-5"},
    {Variant::fromInt32(70000), "70000"},
    {Variant::fromError(12), "12"},
    {Variant::fromUInt8(200), "200"},
    {Variant::fromFloat(1.5f), "1.5"},
    {Variant::fromDouble(-2.25), "-2.25"},
    {Variant::fromDate(2.0), "2.0"},
    {Variant::fromBool(true), "true"},
    {Variant::fromWide(QString::fromUtf8("wide é")), "'wide é'"},
    {Variant::nullWide(), "''"},
    {Variant::fromAnsi(QByteArray("an\0si", 5)), "'an'"},
    {Variant::fromAnsi(QByteArray()), "''"},
    {Variant::fromInt64(5), "NULL"},
    {Variant::fromUInt32(5), "NULL"},
    {Variant::fromCurrency(50000), "NULL"},
    {Variant::fromInt8(1), "NULL"},
    {Variant::fromUInt16(1), "NULL"},
    {Variant(), "NULL"},
    {Variant::null(), "NULL"},
    {Variant::byRef(std::make_shared<Variant>(Variant::fromInt32(1))), "NULL"},
    {Variant::byRef(std::make_shared<Variant>()), "NULL"},
};

// Declares its functions in SetUp and restarts the engine so that they get registered, then
// restarts again in TearDown. Several handlers leave the last argument they read in seen, which
// the tests compare after the run.
class HostFunctions : public EngineTest {
protected:
    void SetUp() override {
        // Stored as repeat, since names are lowered; PHP looks functions up without regard to
        // case, so scripts can still write Repeat.
        addFunction(lib, "Repeat", {tpString, tpInteger},
                    [](QObject *sender, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                        EXPECT_EQ(sender, GlobalEngine);
                        r = Variant::fromWide(
                            QString::fromUtf8(p.GetItem(0)->GetValue().asAnsi())
                                .repeated(static_cast<int>(p.GetItem(1)->GetValue().asInt64())));
                    });
        addFunction(lib, "result_of", {tpInteger},
                    [](QObject *, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                        r = kResults[p.GetItem(0)->GetValue().asInt64()].value;
                    });
        // tpUnknown takes an argument of any type, which lets the conversion be tested without the
        // type test getting in the way.
        addFunction(lib, "seen", {tpUnknown},
                    [this](QObject *, TFunctionParams &p, Variant &, TZendVariable &, void *) {
                        seen = p.GetItem(0)->GetValue();
                    });
        for (const auto &[name, type] :
             std::initializer_list<std::pair<const char *, TParamType>>{{"take_string", tpString},
                                                                        {"take_int", tpInteger},
                                                                        {"take_float", tpFloat},
                                                                        {"take_bool", tpBoolean},
                                                                        {"take_array", tpArray}}) {
            addFunction(lib, name, {type},
                        [this](QObject *, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                            seen = p.GetItem(0)->GetValue();
                            r = Variant::fromAnsi("ok");
                        });
        }
        addFunction(lib, "direct", {},
                    [](QObject *, TFunctionParams &, Variant &r, TZendVariable &z, void *) {
                        SetZvalLong(static_cast<zval *>(z.ValuePtr), 7);
                        r = Variant::fromInt32(5); // ignored: the handler wrote the value itself
                    });
        // The exception is caught before it reaches the runtime: the script sees NULL, goes on,
        // and no error is reported.
        addFunction(lib, "fails", {}, [](QObject *, TFunctionParams &, Variant &, TZendVariable &, void *) {
            throw std::runtime_error("handler failure");
        });
        addFunction(lib, "nohandler", {}, nullptr)->Description = "Does nothing.";
        // A second library whose name clashes with the first one's: none of its functions count.
        addFunction(clash, "REPEAT", {}, nullptr);
        addFunction(clash, "clash_only", {}, nullptr);
        restart();
    }
    // A library local to the test body is gone by now, but its functions may still be registered.
    // The restart drops them, while lib and clash, destroyed after this, are still listed and get
    // registered once more.
    void TearDown() override {
        restart();
        EngineTest::TearDown();
    }
    void restart() {
        TPHPEngine &e = engine();
        e.ShutdownAndWait();
        e.Activate();
    }

    // Created before clash and so listed first; that order decides which of the two keeps the name
    // repeat.
    TPHPLibrary lib;
    TPHPLibrary clash;
    // Keeps its value when no handler runs, so a test that must notice a missing call sets it
    // first.
    Variant seen;
};

TEST_F(HostFunctions, CallsWithArgumentsAndResults) {
    EXPECT_EQ(run("echo Repeat('ab', 3), '|', function_exists('clash_only') ? 'y' : 'n', "
                  "var_export(nohandler(), true);"),
              "ababab|nNULL");
    EXPECT_EQ(run("echo direct();"), "7");
    EXPECT_EQ(run("var_export(fails()); echo '|after';"), "NULL|after");
    EXPECT_TRUE(recorder().errors.empty());
    TZbPHP php;
    for (size_t i = 0; i < std::size(kResults); ++i) {
        SCOPED_TRACE(kResults[i].php);
        EXPECT_EQ(run(php, "var_export(result_of(" + QByteArray::number(qulonglong(i)) + "));"),
                  kResults[i].php);
    }
    // The information page lists library functions after the built-ins.
    const QByteArray info = run("phpinfo(INFO_MODULES);");
    EXPECT_GT(info.indexOf("nohandler"), info.indexOf("register_kestrel_component"));
    EXPECT_GT(info.indexOf("Does nothing."), 0);
}

TEST_F(HostFunctions, ArgumentsAsVariants) {
    // The text rows sit around the 8-byte word: with its closing zero abcdefg fills it exactly,
    // while abcdefgh needs a ninth byte and takes the longer path.
    const struct {
        const char *php;
        // Whole numbers take the smaller kind that holds them: 42 fits 32 bits, 5000000000 is
        // above 2147483647 and becomes Int64. Arrays and objects arrive as null.
        Variant expected;
    } cases[] = {
        {"\"a\\0b\"", Variant::fromAnsi("a")},
        {"[1, 2]", Variant::null()},
        {"new stdClass", Variant::null()},
        {"null", Variant::null()},
        {"42", Variant::fromInt32(42)},
        {"5000000000", Variant::fromInt64(5000000000LL)},
        {"2.5", Variant::fromDouble(2.5)},
        {"false", Variant::fromBool(false)},
        // Text up to its first zero byte, short (read as one word) and longer.
        {"''", Variant::fromAnsi("")},
        {"'abcdefg'", Variant::fromAnsi("abcdefg")},
        {"\"abcdef\\0\"", Variant::fromAnsi("abcdef")},
        {"'abcdefgh'", Variant::fromAnsi("abcdefgh")},
        {"\"abcdefg\\0h\"", Variant::fromAnsi("abcdefg")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.php);
        seen = Variant::fromWide("unset");
        run(QByteArray("seen(") + c.php + ");");
        EXPECT_EQ(seen, c.expected);
    }
}

// The test looks at the argument's type and does not convert as PHP's own functions do: '1' is
// refused for a float and 0 for a boolean. Null passes for an integer, true passes too, and an
// integer passes for a float. An accepted value keeps its own kind, so take_int(true) hands over a
// boolean.
TEST_F(HostFunctions, TypeTestsAndCounts) {
    const struct {
        const char *call;
        bool accepted;
        Variant value;
    } cases[] = {
        {"take_int(true)", true, Variant::fromBool(true)},
        {"take_int(1.5)", false, {}},
        {"take_int(null)", true, Variant::null()},
        {"take_float(3)", true, Variant::fromInt32(3)},
        {"take_float('1')", false, {}},
        {"take_string(1)", false, {}},
        {"take_bool(0)", false, {}},
        {"take_array([1])", true, Variant::null()},
        {"take_array('a')", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        recorder().clear();
        // The call comes first in the echo, so a refusal leaves the output empty: the warning ends
        // the script before either part is printed.
        const QByteArray out = run(QByteArray("echo ") + c.call + ", '|after';");
        if (c.accepted) {
            EXPECT_EQ(out, "ok|after");
            EXPECT_EQ(seen, c.value);
            EXPECT_TRUE(recorder().errors.empty());
        } else {
            EXPECT_EQ(out, "");
            ASSERT_EQ(recorder().errors.size(), 1u);
            EXPECT_EQ(recorder().errors[0].type, etWarning);
            EXPECT_TRUE(recorder().errors[0].text.startsWith("Wrong parameter type for take_"));
        }
    }
    for (const char *call : {"Repeat('a')", "Repeat('a', 1, 2)"}) {
        recorder().clear();
        EXPECT_EQ(run(QByteArray("echo 'x'; echo ") + call + ";"), "x");
        ASSERT_EQ(recorder().errors.size(), 1u);
        EXPECT_EQ(recorder().errors[0].text, "Wrong parameter count for repeat()");
    }
}

TEST_F(HostFunctions, LongHostCallPastTheTimeLimitEndsTheScriptNotTheProcess) {
    TPHPLibrary slow;
    addFunction(slow, "busy", {}, [](QObject *, TFunctionParams &, Variant &, TZendVariable &, void *) {
        // Processor time, which the runtime's time limit counts, well past its grace period.
        const clock_t end = std::clock() + static_cast<clock_t>(3.5 * CLOCKS_PER_SEC);
        // volatile keeps the compiler from removing a loop whose result nobody uses.
        volatile unsigned n = 0;
        while (std::clock() < end)
            n = n + 1;
    });
    restart();
    TZbPHP php;
    php.MaxExecutionTime = 1;
    // The handler is not interrupted. The limit takes effect once it returns, before b is printed,
    // and the process must survive the 2.5 seconds of overrun.
    EXPECT_EQ(run(php, "echo 'a'; busy(); echo 'b'; while (true) {}"), "a");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "Maximum execution time of 1 second exceeded");
}

TEST_F(HostFunctions, DestroyedLibraryIsNotCalled) {
    bool called = false;
    // On the heap, so that it can be destroyed while the runtime still has late_fn registered.
    auto *late = new TPHPLibrary;
    addFunction(
        *late, "late_fn", {},
        [&called](QObject *, TFunctionParams &, Variant &, TZendVariable &, void *) { called = true; });
    restart();
    delete late;
    EXPECT_EQ(run("var_export(late_fn());"), "NULL");
    EXPECT_FALSE(called);
}

// Closures over host functions are copies of the runtime's function record, made and freed
// on the request heap; each must still reach its own handler.
TEST_F(HostFunctions, ClosuresAndFirstClassCallablesReachTheirOwnHandler) {
    TPHPLibrary named;
    // The two handlers share their code and differ in the captured name alone, so a mix-up shows
    // in the result. The third letter from the end, o or t, is what the loop further down picks
    // out: even rounds call host_one, giving ototot.
    for (const char *name : {"host_one", "host_two"})
        addFunction(named, name, {},
                    [name](QObject *, TFunctionParams &, Variant &r, TZendVariable &, void *) {
                        r = Variant::fromAnsi(name);
                    });
    restart();
    EXPECT_EQ(run("$f = host_one(...); echo $f();"), "host_one");
    EXPECT_EQ(run("$f = host_two(...); echo $f();"), "host_two");
    EXPECT_EQ(run("$f = Closure::fromCallable('host_one'); echo $f(); unset($f);"
                  "$g = Closure::fromCallable('Repeat'); echo '|', $g('ab', 2);"),
              "host_one|abab");
    // Made and dropped in turn, each copy taking the memory of the one before.
    EXPECT_EQ(run("$s = ''; for ($i = 0; $i < 6; $i++) { $f = $i % 2 ? host_two(...) : host_one(...);"
                  " $s .= substr($f(), -3, 1); unset($f); } echo $s;"),
              "ototot");
    EXPECT_EQ(run("echo call_user_func('host_one'), '|', (new ReflectionFunction('host_two'))->invoke(),"
                  " '|', call_user_func_array(Closure::fromCallable('Repeat'), ['x', 3]);"),
              "host_one|host_two|xxx");
    // A closure's arguments are checked against the declaration like a direct call's.
    recorder().clear();
    EXPECT_EQ(run("$f = Repeat(...); echo 'x'; echo $f('a');"), "x");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "Wrong parameter count for repeat()");
}

// A handler that runs script code calling its own function again: each call keeps its
// own arguments.
TEST_F(HostFunctions, NestedCallsOfOneFunctionKeepTheirArguments) {
    TPHPLibrary nesting;
    addFunction(nesting, "nest", {tpInteger},
                [](QObject *, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                    const int64_t n = p.GetItem(0)->GetValue().asInt64();
                    if (n > 0) {
                        const QByteArray inner = "echo '(', nest(" + QByteArray::number(n - 1) + "), ')';";
                        php.zend_eval_string(inner.constData(), nullptr, "nested");
                    }
                    // The parameter is read again after the nested call; parameters shared between
                    // calls would give the inner number here.
                    r = Variant::fromAnsi("n" + QByteArray::number(p.GetItem(0)->GetValue().asInt64()));
                });
    restart();
    // nest(2) prints ( and calls nest(1), which prints ( and calls nest(0). That returns n0, the
    // closing bracket follows, then n1 and a bracket, and last n2.
    EXPECT_EQ(run("echo nest(2);"), "((n0)n1)n2");
    EXPECT_TRUE(recorder().errors.empty());
}

// A handler that keeps a string argument past the call (the variant it read, a copy of it,
// its text, or a reference into the parameters) reads its own copy once the runtime's
// string is freed (under valgrind, a read of freed memory fails the test).
TEST_F(HostFunctions, KeptArgumentsOutliveTheCall) {
    TPHPLibrary keeping;
    // Held by pointer, so that growth of the vector moves no Variant: a move could change the lent
    // state under test.
    std::vector<std::unique_ptr<Variant>> lent; // the variants GetValue made, kept as they are
    std::vector<Variant> copies;
    std::vector<QByteArray> texts;
    addFunction(keeping, "keep", {tpString},
                [&](QObject *, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                    lent.emplace_back(new Variant(p.GetItem(0)->GetValue()));
                    EXPECT_TRUE(lent.back()->isLent());
                    copies.push_back(*lent.back());
                    texts.push_back(lent.back()->asAnsi());
                    r = *lent.back();
                });
    restart();
    // str_repeat builds its text at run time, so the string can be freed after the call, where a
    // literal would stay with the script. 400 bytes cover a long text beside the short ones.
    const QByteArray longText = QByteArray("ab").repeated(200);
    EXPECT_EQ(run("echo keep(str_repeat('ab', 3) . 'c'), '|', keep(str_repeat('ab', 200)), '|', "
                  "keep(\"x\\0y\"), '|', keep(strtoupper('z'));"),
              "abababc|" + longText + "|x|Z");
    EXPECT_TRUE(recorder().errors.empty());
    const QByteArray expected[] = {"abababc", longText, "x", "Z"};
    ASSERT_EQ(lent.size(), std::size(expected));
    for (size_t i = 0; i < lent.size(); ++i) {
        SCOPED_TRACE(i);
        // After the call the variant must own its text, without the handler having done anything
        // for it; the end of the call is what makes the copy.
        EXPECT_FALSE(lent[i]->isLent());
        EXPECT_EQ(lent[i]->ansiView(), expected[i]);
        EXPECT_EQ(copies[i].asAnsi(), expected[i]);
        EXPECT_EQ(texts[i], expected[i]);
    }
}

// A call that an error ends from inside its handler (the bail-out jumps past the handler's
// frames, with the variant reading the argument): the argument's text is copied before the
// jump, the call counts as ended afterwards, and nothing writes into the skipped frames.
TEST_F(HostFunctions, KeptArgumentsOfACallEndedByAnError) {
    TPHPLibrary failing;
    int calls = 0;
    addFunction(failing, "read_and_fail", {tpString},
                [&calls](QObject *, TFunctionParams &p, Variant &, TZendVariable &, void *) {
                    // The bail-out skips this variant's destructor, so nothing may keep a pointer
                    // to it for use after the jump.
                    const Variant argument = p.GetItem(0)->GetValue();
                    EXPECT_TRUE(argument.isLent());
                    // Only the first call fails. The second reads its argument and returns
                    // normally, which shows that no record of the broken call is left.
                    if (++calls == 1)
                        php.zend_eval_string("trigger_error('inner', E_USER_WARNING);", nullptr, "nested");
                });
    restart();
    EXPECT_EQ(run("echo 'a'; read_and_fail(str_repeat('x', 9)); echo 'b';"), "a");
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "inner");
    recorder().clear();
    EXPECT_EQ(run("read_and_fail(str_repeat('y', 9)); echo 'c';"), "c");
    EXPECT_TRUE(recorder().errors.empty());
    EXPECT_EQ(calls, 2);
}

// The same with what the host holds for the call (the result the handler set, the argument
// it read): released although the error jumps past the call.
TEST_F(HostFunctions, ACallEndedByAnErrorReleasesWhatTheHostHeld) {
    TPHPLibrary failing;
    const QString big(1 << 20, QLatin1Char('r'));
    int depth = 0, nesting = 0;
    // Fails at the given depth of nested calls of itself (its own arguments each time).
    addFunction(failing, "result_then_fail", {tpString},
                [&](QObject *, TFunctionParams &p, Variant &r, TZendVariable &, void *) {
                    r = Variant::fromWide(big);
                    p.GetItem(0)->GetValue();
                    if (depth++ < nesting)
                        php.zend_eval_string("result_then_fail(str_repeat('y', 100000));", nullptr, "nested");
                    php.zend_eval_string("echo $undefined;", nullptr, "nested");
                });
    restart();
    for (nesting = 0; nesting < 3; ++nesting) {
        SCOPED_TRACE(nesting);
        depth = 0;
        recorder().clear();
        EXPECT_EQ(run("echo 'a'; result_then_fail(str_repeat('x', 100000)); echo 'b';"), "a");
        ASSERT_EQ(recorder().errors.size(), 1u);
        EXPECT_EQ(recorder().errors[0].text, "Undefined variable $undefined");
        EXPECT_EQ(depth, nesting + 1);
        EXPECT_TRUE(big.isDetached()) << "a result variant was not released";
    }
    EXPECT_EQ(run("echo Repeat('z', 2);"), "zz");
}

// Declarations deleted or replaced while the engine runs are called like unknown functions;
// the registration of the start stays (no new names, no new parameters).
TEST_F(HostFunctions, DeclarationsChangedWhileTheEngineIsActive) {
    int oneCalls = 0, twoCalls = 0;
    auto *changing = new TPHPLibrary;
    addFunction(*changing, "change_one", {tpString},
                [&oneCalls](QObject *, TFunctionParams &, Variant &r, TZendVariable &, void *) {
                    ++oneCalls;
                    r = Variant::fromAnsi("one");
                });
    addFunction(*changing, "change_two", {},
                [&twoCalls](QObject *, TFunctionParams &, Variant &r, TZendVariable &, void *) {
                    ++twoCalls;
                    r = Variant::fromAnsi("two");
                });
    restart();
    EXPECT_EQ(run("echo change_one('a'), change_two();"), "onetwo");

    // change_two moves from index 1 to 0. It must still reach its own handler, so the link from a
    // registered function to its declaration cannot rest on the position.
    changing->Functions.Delete(0);
    EXPECT_EQ(run("var_export(change_one('a')); $f = change_two(...); echo $f();"), "NULLtwo");
    EXPECT_EQ(oneCalls, 1);

    // A new handler on a declaration that is still there is the one called.
    changing->Functions.GetItem(0)->OnExecute = [](QObject *, TFunctionParams &, Variant &r, TZendVariable &,
                                                   void *) { r = Variant::fromAnsi("new"); };
    EXPECT_EQ(run("echo change_two();"), "new");

    // The setter replaces every item by a copy, which carries no handler.
    TPHPFunctions replacement(nullptr);
    replacement.Add()->SetFunctionName("change_two");
    replacement.Add()->SetFunctionName("change_three");
    // The same name does not bring the handler back, and change_three stays unknown to scripts
    // while the engine keeps running.
    changing->SetFunctions(replacement);
    EXPECT_EQ(run("var_export(change_two()); echo function_exists('change_three') ? '|y' : '|n';"), "NULL|n");
    // Once directly and once through the closure; the later calls went to the new handler or to
    // none.
    EXPECT_EQ(twoCalls, 2);
    // The information page lists the names of the start, with no description for those gone.
    EXPECT_TRUE(run("phpinfo(INFO_MODULES);").contains("change_one"));

    delete changing;
    EXPECT_EQ(run("var_export(change_two()); echo '|', Repeat('z', 2);"), "NULL|zz");
    EXPECT_TRUE(recorder().errors.empty());
}

} // namespace

namespace {

// Error types a PHP 8.2 script cannot raise itself, reported as the runtime would raise them
// (outside a script, so nothing is ended).
TEST(PhpErrorTypes, TypesWithoutAScriptToRaiseThem) {
    TPHPEngine &e = engine();
    const struct {
        int type;
        TPHPErrorType kind;
        // The label in the log line is chosen apart from the reported type: E_STRICT,
        // E_RECOVERABLE_ERROR and E_DEPRECATED all arrive as etUnknown but read Notice,
        // Recoverable error and Unknown error.
        const char *line;
    } cases[] = {
        {E_STRICT, etUnknown, "ZENBRIDGE Notice:  raised in Unknown on line 0"},
        {E_RECOVERABLE_ERROR, etUnknown, "ZENBRIDGE Recoverable error:  raised in Unknown on line 0"},
        {E_DEPRECATED, etUnknown, "ZENBRIDGE Unknown error:  raised in Unknown on line 0"},
        {E_CORE_WARNING, etCoreWarning, "ZENBRIDGE Warning:  raised in Unknown on line 0"},
        {E_COMPILE_WARNING, etCompileWarning, "ZENBRIDGE Warning:  raised in Unknown on line 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Needed in each round, because the round before took OnScriptError off.
        installRecorder(e);
        recorder().clear();
        php.zend_error(c.type, "%s", "raised");
        ASSERT_EQ(recorder().errors.size(), 1u);
        EXPECT_EQ(recorder().errors[0].type, c.kind);
        EXPECT_EQ(recorder().errors[0].text, "raised");
        EXPECT_EQ(recorder().errors[0].sender, nullptr);
        e.OnScriptError = nullptr;
        php.zend_error(c.type, "%s", "raised");
        // The recorder was not cleared in between, so a single log line also shows that the first
        // report, which had a handler, was not logged.
        ASSERT_EQ(recorder().logs.size(), 1u);
        EXPECT_EQ(recorder().logs[0], c.line);
    }
    installRecorder(e);
    EXPECT_EQ(run("echo 'still running';"), "still running");
}

} // namespace
