#pragma once
// A loaded in-process server library, seen from the host: its four entry points and the
// objects made through its class factories.

#include "com/ComResult.h"
#include "com/InprocServer.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

class InprocLibrary {
public:
    ~InprocLibrary();
    // Loads the library and binds the entry points; on failure gives nothing and sets `error`
    // to a readable reason.
    static std::unique_ptr<InprocLibrary> load(const QString &path, QString *error);

    const QString &path() const { return m_path; }
    HRESULT getClassObject(const QUuid &clsid, IClassFactory **factory) const;
    // Creates an object of `clsid` through its factory; nullptr with `hr` set on failure.
    QObject *createInstance(const QUuid &clsid, HRESULT *hr = nullptr) const;
    HRESULT canUnloadNow() const;
    HRESULT registerServer() const;
    HRESULT unregisterServer() const;

private:
    InprocLibrary() = default;
    QString m_path;
    void *m_handle = nullptr;
    DllGetClassObjectFn m_getClassObject = nullptr;
    DllCanUnloadNowFn m_canUnloadNow = nullptr;
    DllRegisterServerFn m_register = nullptr;
    DllUnregisterServerFn m_unregister = nullptr;
};
