/*
 * Drives an in-process class server through the sequence a COM client follows: register a class
 * with its creator, get the class factory, create objects through it, then ask whether the server
 * may unload. Live objects and explicit locks both feed that answer, and failed calls must leave
 * the counts alone.
 */
#include "com/InprocServer.h"

#include <gtest/gtest.h>

namespace {
const QUuid clsid = QUuid::fromString(QStringLiteral("{76DA0FFB-93CB-4D03-A059-C39CE51659E0}"));
const QUuid iface = QUuid::fromString(QStringLiteral("{3937B765-79EF-4ECF-886F-8C3630C46C42}"));
} // namespace

TEST(InprocServer, FactoriesByClassAndInterface) {
    InprocServer server;
    server.addClass(
        {clsid, QStringLiteral("Lib.Thing"), QStringLiteral("Thing"), QStringLiteral("Apartment"), {iface}},
        [] { return new QObject; });
    void *raw = nullptr;
    EXPECT_EQ(server.getClassObject(QUuid::createUuid(), IID_IClassFactory, &raw), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(raw, nullptr);
    // iface belongs to the created objects; the factory does not offer it, so the request fails
    // although the class is known.
    EXPECT_EQ(server.getClassObject(clsid, iface, &raw), E_NOINTERFACE);
    ASSERT_EQ(server.getClassObject(clsid, IID_IClassFactory, &raw), S_OK);
    auto *factory = static_cast<IClassFactory *>(raw);

    QObject *object = nullptr;
    QObject outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, QUuid::createUuid(), &object), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
    // None of the three refused calls counted an object, and holding the factory pointer does not
    // keep the server loaded either.
    EXPECT_EQ(server.canUnloadNow(), S_OK);

    ASSERT_EQ(factory->CreateInstance(nullptr, iface, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(server.objectCount(), 1);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    // A plain delete is enough to lower the count; no separate release call goes to the server.
    delete object;
    EXPECT_EQ(server.canUnloadNow(), S_OK);

    factory->LockServer(true);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    factory->LockServer(false);
    factory->LockServer(false); // an extra unlock does not go below zero
    EXPECT_EQ(server.lockCount(), 0);
}

TEST(InprocServer, FailingCreatorGivesFailure) {
    InprocServer server;
    server.addClass({clsid, {}, {}, QStringLiteral("Apartment"), {}},
                    []() -> QObject * { throw std::runtime_error("no"); });
    // Starts as a non-null dummy so that the null check below proves CreateInstance overwrites the
    // output on failure. It must not be dereferenced.
    QObject *object = reinterpret_cast<QObject *>(1);
    EXPECT_EQ(server.factory(clsid)->CreateInstance(nullptr, IID_IUnknown, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(server.objectCount(), 0);
}
