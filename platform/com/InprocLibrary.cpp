/*
 * Opens a server library, binds its exported functions by name and makes objects through the class
 * factories it hands out. An instance comes only from load(), which insists on DllGetClassObject;
 * the other three entry points are optional and have fallback answers. createInstance asks
 * getClassObject for the factory, then asks the factory for the object.
 */
#include "com/InprocLibrary.h"

#include <dlfcn.h>

// The library stays loaded for the rest of the process, as the mail client keeps its
// add-ins: objects it made may outlive this handle, and unloading would run its static
// destructors under them.
InprocLibrary::~InprocLibrary() = default;

std::unique_ptr<InprocLibrary> InprocLibrary::load(const QString &path, QString *error) {
    auto fail = [&](const QString &why) -> std::unique_ptr<InprocLibrary> {
        if (error)
            *error = why;
        return nullptr;
    };
    // RTLD_NOW makes unresolved symbols fail here and not in a later call. RTLD_LOCAL keeps the
    // library's symbols out of global lookup, since every server exports the same four names.
    void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QString::fromLocal8Bit(dlerror()));
    std::unique_ptr<InprocLibrary> lib(new InprocLibrary);
    lib->m_path = path;
    lib->m_handle = handle;
    lib->m_getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    lib->m_canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    lib->m_register = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    lib->m_unregister = reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
    if (!lib->m_getClassObject)
        return fail(QStringLiteral("%1 does not export DllGetClassObject").arg(path));
    return lib;
}

HRESULT InprocLibrary::getClassObject(const QUuid &clsid, IClassFactory **factory) const {
    void *object = nullptr;
    HRESULT hr = m_getClassObject(&clsid, &IID_IClassFactory, &object);
    *factory = SUCCEEDED(hr) ? static_cast<IClassFactory *>(object) : nullptr;
    return hr;
}

QObject *InprocLibrary::createInstance(const QUuid &clsid, HRESULT *result) const {
    IClassFactory *factory = nullptr;
    HRESULT hr = getClassObject(clsid, &factory);
    QObject *object = nullptr;
    // IID_IDispatch is an id that ClassFactory accepts whatever interfaces the class lists.
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IDispatch, &object);
    if (result)
        *result = hr;
    return SUCCEEDED(hr) ? object : nullptr;
}

// Without DllCanUnloadNow the library counts as still in use.
HRESULT InprocLibrary::canUnloadNow() const { return m_canUnloadNow ? m_canUnloadNow() : S_FALSE; }
HRESULT InprocLibrary::registerServer() const { return m_register ? m_register() : E_NOTIMPL; }
HRESULT InprocLibrary::unregisterServer() const { return m_unregister ? m_unregister() : E_NOTIMPL; }
