#pragma once
// The in-process server object of one library: its class factories and the counts that
// decide whether the library may be unloaded. Each library defines its own server (hidden
// in the library) and exports the four entry points with INPROC_SERVER_EXPORTS:
//
//   InprocServer &server() { static InprocServer s; return s; }   // in an anonymous namespace
//   INPROC_SERVER_EXPORTS(server())
//
// Registration is left to a subclass (the add-in layer writes the registry keys).

#include "com/ClassFactory.h"
#include "com/ComResult.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <vector>

class InprocServer {
public:
    InprocServer();
    virtual ~InprocServer();
    InprocServer(const InprocServer &) = delete;
    InprocServer &operator=(const InprocServer &) = delete;

    ClassFactory &addClass(ComClassInfo info, ClassFactory::Creator create);
    ClassFactory *factory(const QUuid &clsid) const;
    std::vector<const ComClassInfo *> classes() const;

    HRESULT getClassObject(const QUuid &clsid, const QUuid &iid, void **object);
    HRESULT canUnloadNow() const;
    // `libraryAddress` is any address inside the server library; it names the file.
    virtual HRESULT registerServer(const void *libraryAddress);
    virtual HRESULT unregisterServer();

    // The file of the library that holds `address` (absolute path), or empty.
    static QString libraryPathOf(const void *address);

    // Objects alive that this server's factories made, and LockServer locks.
    int objectCount() const { return m_objects.load(); }
    int lockCount() const { return m_locks.load(); }

private:
    friend class ClassFactory;
    void objectCreated(QObject *object);
    void lock(bool on);

    std::vector<std::unique_ptr<ClassFactory>> m_factories;
    std::atomic<int> m_objects{0};
    std::atomic<int> m_locks{0};
};

using DllGetClassObjectFn = HRESULT (*)(const QUuid *clsid, const QUuid *iid, void **object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

#define INPROC_SERVER_EXPORTS(serverExpression)                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                             \
        const QUuid *clsid, const QUuid *iid, void **object) {                                               \
        if (!clsid || !iid)                                                                                  \
            return E_INVALIDARG;                                                                             \
        return (serverExpression).getClassObject(*clsid, *iid, object);                                      \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                            \
        return (serverExpression).canUnloadNow();                                                            \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                          \
        return (serverExpression).registerServer(reinterpret_cast<const void *>(&DllGetClassObject));        \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                        \
        return (serverExpression).unregisterServer();                                                        \
    }
