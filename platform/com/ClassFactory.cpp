/*
 * Creates the objects of one class in a server library. CreateInstance checks the request, runs
 * the creator given at construction and reports the new object to the server, whose counts decide
 * whether the library may unload.
 */
#include "com/ClassFactory.h"

#include "com/InprocServer.h"

const QUuid IID_IUnknown{0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const QUuid IID_IDispatch{0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
const QUuid IID_IClassFactory{0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

IClassFactory::~IClassFactory() = default;

ClassFactory::ClassFactory(InprocServer &server, ComClassInfo info, Creator create)
    : m_server(server), m_info(std::move(info)), m_create(std::move(create)) {}

HRESULT ClassFactory::CreateInstance(QObject *outer, const QUuid &iid, QObject **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // IUnknown and IDispatch are accepted for every class, so m_info.interfaces need not list
    // them.
    bool known = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const QUuid &i : m_info.interfaces)
        known = known || i == iid;
    if (!known)
        return E_NOINTERFACE;
    QObject *made = nullptr;
    // An exception must not cross the HRESULT interface, so whatever the creator throws becomes
    // E_FAIL.
    try {
        made = m_create();
    } catch (...) {
        return E_FAIL;
    }
    if (!made)
        return E_FAIL;
    m_server.objectCreated(made);
    *object = made;
    return S_OK;
}

HRESULT ClassFactory::LockServer(bool lock) {
    m_server.lock(lock);
    return S_OK;
}
