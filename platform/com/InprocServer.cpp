/*
 * Keeps the class factories of one library and counts its live objects and locks. The host finds a
 * factory by class id through getClassObject; the factory then reports each object it makes, and
 * each lock, back to this server. Only when both counts are zero does canUnloadNow answer S_OK.
 */
#include "com/InprocServer.h"

#include <QFileInfo>

#include <dlfcn.h>

InprocServer::InprocServer() = default;
InprocServer::~InprocServer() = default;

ClassFactory &InprocServer::addClass(ComClassInfo info, ClassFactory::Creator create) {
    m_factories.push_back(std::make_unique<ClassFactory>(*this, std::move(info), std::move(create)));
    // Each factory is allocated on its own, so this reference stays valid when later classes make
    // the vector grow.
    return *m_factories.back();
}

ClassFactory *InprocServer::factory(const QUuid &clsid) const {
    // If a class id was added twice, the first factory is the one found.
    for (const auto &f : m_factories)
        if (f->info().clsid == clsid)
            return f.get();
    return nullptr;
}

std::vector<const ComClassInfo *> InprocServer::classes() const {
    std::vector<const ComClassInfo *> out;
    for (const auto &f : m_factories)
        out.push_back(&f->info());
    return out;
}

HRESULT InprocServer::getClassObject(const QUuid &clsid, const QUuid &iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ClassFactory *f = factory(clsid);
    if (!f)
        return CLASS_E_CLASSNOTAVAILABLE;
    if (iid != IID_IClassFactory && iid != IID_IUnknown)
        return E_NOINTERFACE;
    *object = static_cast<IClassFactory *>(f);
    return S_OK;
}

HRESULT InprocServer::canUnloadNow() const { return m_objects == 0 && m_locks == 0 ? S_OK : S_FALSE; }

HRESULT InprocServer::registerServer(const void *) { return S_OK; }
HRESULT InprocServer::unregisterServer() { return S_OK; }

QString InprocServer::libraryPathOf(const void *address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

void InprocServer::objectCreated(QObject *object) {
    ++m_objects;
    // The handler captures this server, so the server must outlive the objects it counts. It runs
    // in whichever thread destroys the object, hence the atomic counter.
    QObject::connect(object, &QObject::destroyed, [this] { --m_objects; });
}

void InprocServer::lock(bool on) {
    // An unlock with no lock outstanding is ignored.
    if (on)
        ++m_locks;
    else if (m_locks > 0)
        --m_locks;
}
