/*
 * Tests a small remote-call layer from the message format up to typed proxies. A caller fills a
 * request message and dispatches it through a channel; the registered class factory creates an
 * instance, its invoker runs the named operation, and the same message object then holds the
 * response. Errors raised on the service side come back to the caller as EServiceError with their
 * text. Factories and proxy classes are kept in registries shared by all tests, so each test has
 * to take out what it put in.
 */
#include "service/Channel.h"
#include "service/ClassFactory.h"
#include "service/Message.h"
#include "service/Proxy.h"

#include <gtest/gtest.h>

#include <ostream>

// gtest finds PrintTo through the namespace of the argument type, so it must be declared in the
// one QString is in. The macros open that namespace if Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace service;

namespace {

// A small service: "Echo" answers its "Text" argument, "Fail" raises, "Count" tells how many
// instances are alive while it runs.
class Calculator : public RemoteDataModule {
public:
    // Counting in the constructor and the destructor lets tests see when the service creates an
    // instance and when it lets go of it.
    Calculator() { ++alive; }
    ~Calculator() override { --alive; }
    static inline int alive = 0;
};

class CalculatorInvoker : public Invoker {
public:
    CalculatorInvoker() {
        addMethod(QStringLiteral("Echo"), [](QObject *, Message &m, Transport *t) {
            // The argument is read first, because initialising the response clears the message's
            // parameters.
            const QString text = m.readWideString(QStringLiteral("Text"));
            m.initializeResponseMessage(t, m.libraryName(), QStringLiteral("Calculator"),
                                        QStringLiteral("EchoResponse"));
            m.writeWideString(QStringLiteral("Result"), text);
            // There may be no transport, in which case an empty name is written.
            m.write(QStringLiteral("Transport"), Variant::fromWide(t ? t->transportName() : QString()));
        });
        addMethod(QStringLiteral("Fail"), [](QObject *, Message &, Transport *) {
            throw EServiceError(QStringLiteral("Division by zero."));
        });
        addMethod(QStringLiteral("Count"), [](QObject *instance, Message &m, Transport *t) {
            // Checks that the invoker is handed the object made by the factory's creator, not just
            // some QObject.
            const bool isCalculator = dynamic_cast<Calculator *>(instance) != nullptr;
            m.initializeResponseMessage(t, m.libraryName(), QStringLiteral("Calculator"),
                                        QStringLiteral("CountResponse"));
            m.write(QStringLiteral("Alive"), Variant::fromInt32(Calculator::alive));
            m.write(QStringLiteral("IsCalculator"), Variant::fromBool(isCalculator));
        });
        // Returns without initialising a response, which the dispatcher has to notice and report.
        addMethod(QStringLiteral("Silent"), [](QObject *, Message &, Transport *) {});
    }
};

class ServiceTest : public ::testing::Test {
protected:
    // The registry holds the address of the fixture's factory, so TearDown must remove it before
    // the fixture is destroyed.
    void SetUp() override { registerClassFactory(&factory); }
    void TearDown() override { unregisterClassFactory(&factory); }

    Message request(const QString &service, const QString &operation) {
        Message m;
        m.initializeRequestMessage(nullptr, QStringLiteral("TestLibrary"), service, operation);
        return m;
    }

    // The creator is called for each request, while the factory owns a single invoker for all of
    // them.
    ClassFactory factory{QStringLiteral("Calculator"), [] { return std::make_shared<Calculator>(); },
                         std::make_unique<CalculatorInvoker>()};
    LocalChannel channel;
};

} // namespace

TEST(Message, ParametersKeepTypeAndValueThroughTheStream) {
    // Many numbers sit at the edge of their type, such as -32768 for 16 bits and 4294967295 for
    // unsigned 32 bits, so a wrong width or sign would change them. Empty, null, empty text and
    // null text are separate cases, because they must not merge on the way.
    const std::vector<std::pair<QString, Variant>> params = {
        {"Empty", Variant()},
        {"Null", Variant::null()},
        {"Wide", Variant::fromWide(QStringLiteral("Grüße, 受信トレイ"))},
        {"EmptyWide", Variant::fromWide(QString())},
        {"NullWide", Variant::nullWide()},
        {"Ansi", Variant::fromAnsi("8-bit \xC3\xA9")},
        {"I1", Variant::fromInt8(-8)},
        {"I2", Variant::fromInt16(-32768)},
        {"I4", Variant::fromInt32(2147483647)},
        {"I8", Variant::fromInt64(-9000000000000000000LL)},
        {"UI1", Variant::fromUInt8(255)},
        {"UI4", Variant::fromUInt32(4294967295U)},
        {"UI8", Variant::fromUInt64(18446744073709551615ULL)},
        {"Bool", Variant::fromBool(true)},
        {"R4", Variant::fromFloat(1.5f)},
        {"R8", Variant::fromDouble(-0.1)},
        {"Date", Variant::fromDate(45000.75)},
        {"Currency", Variant::fromCurrency(-12345)},
        {"Error", Variant::fromError(-2147352572)},
        {"ByRef", Variant::byRef(std::make_shared<Variant>(Variant::fromInt32(7)))},
    };
    Message m;
    m.initializeRequestMessage(nullptr, QStringLiteral("Lib"), QStringLiteral("Svc"), QStringLiteral("Op"));
    for (const auto &[name, value] : params)
        m.write(name, value);
    // The message is finalized before its stream is taken.
    m.finalize();

    Message back;
    back.loadFromStream(m.stream());
    EXPECT_EQ(back.kind(), Message::Request);
    EXPECT_EQ(back.libraryName(), "Lib");
    EXPECT_EQ(back.interfaceName(), "Svc");
    EXPECT_EQ(back.messageName(), "Op");
    EXPECT_EQ(back.parameterNames().size(), qsizetype(params.size()));
    for (const auto &[name, value] : params) {
        const Variant v = back.read(name);
        // A reference does not survive as a reference: ByRef arrives as the plain 32-bit integer
        // 7. That is why the expected value is dereferenced first.
        EXPECT_EQ(v.vt(), value.deref().vt()) << name.toStdString();
        EXPECT_TRUE(v == value.deref()) << name.toStdString();
    }
    // Null text and empty text could compare as equal, so the difference is checked separately.
    EXPECT_TRUE(back.read("NullWide").isNullWide());
    EXPECT_FALSE(back.read("EmptyWide").isNullWide());
}

TEST(Message, NamesAreCaseInsensitiveAndWritingAgainReplaces) {
    Message m;
    m.initializeRequestMessage(nullptr, "Lib", "Svc", "Op");
    m.writeWideString("Result", "one");
    m.writeWideString("RESULT", "two");
    // The second write replaces the value but keeps the first spelling of the name.
    EXPECT_EQ(m.parameterNames(), QStringList{"Result"});
    EXPECT_EQ(m.readWideString("result"), "two");
    // A new initialisation starts empty.
    m.initializeResponseMessage(nullptr, "Lib", "Svc", "OpResponse");
    EXPECT_FALSE(m.hasParameter("Result"));
}

TEST(Message, BadReadsAndValuesRaiseReadableErrors) {
    Message m;
    m.initializeRequestMessage(nullptr, "Lib", "Svc", "Op");
    m.write("Number", Variant::fromInt32(1));
    try {
        m.read("Missing");
        FAIL();
    } catch (const EServiceError &e) {
        EXPECT_EQ(e.message(), "The message Op has no parameter Missing.");
    }
    try {
        m.readWideString("Number");
        FAIL();
    } catch (const EServiceError &e) {
        EXPECT_EQ(e.message(), "The parameter Number of the message Op is not a wide string.");
    }
    QObject object;
    // Object pointers and arrays are refused when they are written, not later when the message is
    // streamed, and the refused parameter is not left behind.
    EXPECT_THROW(m.write("Object", Variant::fromDispatch(&object)), EServiceError);
    EXPECT_THROW(m.write("Array", Variant::fromArray({Variant::fromInt32(1)})), EServiceError);
    EXPECT_FALSE(m.hasParameter("Object"));
}

TEST(Message, DamagedStreamsAreRefusedAndLeaveTheMessage) {
    Message good;
    good.initializeRequestMessage(nullptr, "Lib", "Svc", "Op");
    good.writeWideString("Text", "some text");
    good.finalize();
    const QByteArray full = good.stream();

    QByteArray badTag = full;
    badTag[0] = 'X';
    QByteArray trailing = full + "x";
    // Covers no data at all, a stream cut short by 3 bytes, a changed first byte and one surplus
    // byte at the end. The last case means that the reader must check that it used up everything.
    for (const QByteArray &data : {QByteArray(), full.left(full.size() - 3), badTag, trailing}) {
        Message m;
        m.initializeRequestMessage(nullptr, "Kept", "Kept", "Kept");
        try {
            m.loadFromStream(data);
            ADD_FAILURE() << "accepted " << data.size() << " bytes";
        } catch (const EServiceError &e) {
            EXPECT_EQ(e.message(), "The message stream is damaged.");
        }
        // A failed load must not leave the message half replaced, so the old name is still there.
        EXPECT_EQ(m.messageName(), "Kept");
    }
}

TEST_F(ServiceTest, LocalChannelDispatchesToTheRegisteredFactory) {
    Message m = request("calculator", "echo"); // service and operation names in any case
    m.writeWideString("Text", "hello");
    // The answer is written into the same object, so the request's contents are gone once
    // dispatch() returns.
    channel.dispatch(m);
    EXPECT_EQ(m.kind(), Message::Response);
    EXPECT_EQ(m.messageName(), "EchoResponse");
    EXPECT_EQ(m.readWideString("Result"), "hello");
    EXPECT_EQ(m.readWideString("Transport"), "local");
}

TEST_F(ServiceTest, EachCallHasItsOwnInstanceReleasedAfterwards) {
    for (int i = 0; i < 2; ++i) {
        Message m = request("Calculator", "Count");
        channel.dispatch(m);
        // Exactly one instance lives during each call. If the first had been kept for the second
        // round, the count after the call would not be 0.
        EXPECT_EQ(m.read("Alive").asInt64(), 1);
        EXPECT_TRUE(m.read("IsCalculator").asBool());
        EXPECT_EQ(Calculator::alive, 0);
    }
}

TEST_F(ServiceTest, FailuresComeBackAsErrorsWithTheServerText) {
    struct Case {
        QString service, operation, error;
    };
    // The rows fail at different stages: inside the operation, on finding the operation, on
    // finding the service, on reading an argument and after a handler that gave no response.
    const Case cases[] = {
        {"Calculator", "Fail", "Division by zero."},
        {"Calculator", "Sqrt", "The service Calculator has no operation Sqrt."},
        {"Abacus", "Echo", "There is no service Abacus."},
        // A missing argument is the server's error, not a crash.
        {"Calculator", "Echo", "The message Echo has no parameter Text."},
        {"Calculator", "Silent", "The service gave no answer to Silent."},
    };
    for (const Case &c : cases) {
        Message m = request(c.service, c.operation);
        try {
            channel.dispatch(m);
            ADD_FAILURE() << c.operation.toStdString();
        } catch (const EServiceError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
    // The instance is released even when the operation throws.
    EXPECT_EQ(Calculator::alive, 0);
    // A stream that is no message gets an error answer too.
    Message answer;
    // Calls the service side directly, because a channel only takes a proper message. The error
    // travels as an ordinary message of kind Exception, which loads without throwing; the
    // exception seen by callers comes from the channel.
    answer.loadFromStream(dispatchRequest("garbage", nullptr));
    EXPECT_EQ(answer.kind(), Message::Exception);
    EXPECT_EQ(answer.errorText(), "The message stream is damaged.");
}

TEST_F(ServiceTest, RegistryKeepsOneFactoryPerNameUntilItIsRemoved) {
    EXPECT_EQ(findClassFactory("CALCULATOR"), &factory);
    // The name differs from the registered one only in case, which counts as the same name.
    ClassFactory other{"calculator", [] { return std::make_shared<Calculator>(); },
                       std::make_unique<CalculatorInvoker>()};
    EXPECT_THROW(registerClassFactory(&other), EServiceError);
    // Removing a factory that is not the registered one leaves the registered one.
    unregisterClassFactory(&other);
    EXPECT_EQ(findClassFactory("Calculator"), &factory);

    unregisterClassFactory(&factory);
    EXPECT_EQ(findClassFactory("Calculator"), nullptr);
    Message m = request("Calculator", "Count");
    EXPECT_THROW(channel.dispatch(m), EServiceError);
    registerClassFactory(&factory); // for TearDown
}

TEST(ClassFactory, CreatorWithoutInstanceIsAnError) {
    // The creator returns a null pointer, and the plain Invoker has no operations added. The
    // expected text shows that the failed creation is reported before the operation is looked up.
    ClassFactory f{"Broken", [] { return std::shared_ptr<QObject>(); }, std::make_unique<Invoker>()};
    registerClassFactory(&f);
    LocalChannel channel;
    Message m;
    m.initializeRequestMessage(nullptr, "Lib", "Broken", "Op");
    try {
        channel.dispatch(m);
        ADD_FAILURE();
    } catch (const EServiceError &e) {
        EXPECT_EQ(e.message(), "The service Broken could not be created.");
    }
    // The factory is a local object and must leave the registry before it goes out of scope.
    unregisterClassFactory(&f);
}

namespace {

const QUuid IID_IEcho(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);

class IEcho {
public:
    // The virtual destructor is needed because the test deletes the proxy through an IEcho
    // pointer.
    virtual ~IEcho() = default;
    virtual QString Echo(const QString &text) = 0;
};

// Turns a typed call into a message and back. It derives from both Proxy and IEcho, so the
// interface asked for can be reached from the proxy object.
class EchoProxy : public Proxy, public IEcho {
public:
    using Proxy::Proxy;
    // This name selects the service, so calls end up at the fixture's Calculator factory.
    QString interfaceName() const override { return "Calculator"; }
    QString Echo(const QString &text) override {
        // The proxy's message is used again for each call, and initialising it drops the previous
        // answer. A failure on the service side leaves dispatch() as an exception, so the result
        // is read only after success.
        message().initializeRequestMessage(nullptr, "TestLibrary", interfaceName(), "Echo");
        message().writeWideString("Text", text);
        channel().dispatch(message());
        return message().readWideString("Result");
    }
};

class OtherProxy : public Proxy {
public:
    using Proxy::Proxy;
    QString interfaceName() const override { return "Other"; }
};

} // namespace

TEST_F(ServiceTest, ProxiesAreFoundByInterfaceId) {
    EXPECT_FALSE(hasProxyClass(IID_IEcho));
    EXPECT_THROW(createProxy(IID_IEcho, channel), EServiceError);

    registerProxyClass(IID_IEcho, [](TransportChannel &c) { return std::make_unique<EchoProxy>(c); });
    std::unique_ptr<IEcho> echo = createProxy<IEcho>(IID_IEcho, channel);
    EXPECT_EQ(echo->Echo("over the channel"), "over the channel");

    // A proxy class that does not offer the interface asked for is refused.
    registerProxyClass(IID_IEcho, [](TransportChannel &c) { return std::make_unique<OtherProxy>(c); });
    // The second registration under the same id replaced the first without an error, unlike
    // registerClassFactory(), which refuses a name already in use.
    EXPECT_THROW(createProxy<IEcho>(IID_IEcho, channel), EServiceError);

    // The registration outlives the test unless it is removed, and the first check above expects
    // none.
    unregisterProxyClass(IID_IEcho);
    EXPECT_FALSE(hasProxyClass(IID_IEcho));
}
