#pragma once
// Class factories of in-process servers. A server library holds one InprocServer with a
// ClassFactory per class it offers; the host reaches them through DllGetClassObject.
// Objects are QObjects: the caller of CreateInstance owns the object it gets.

#include "com/ComResult.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

// {00000000-0000-0000-C000-000000000046}
extern const QUuid IID_IUnknown;
// {00020400-0000-0000-C000-000000000046}
extern const QUuid IID_IDispatch;
// {00000001-0000-0000-C000-000000000046}
extern const QUuid IID_IClassFactory;

class IClassFactory {
public:
    virtual ~IClassFactory();
    // Creates one object answering `iid`; aggregation (`outer`) is not supported.
    virtual HRESULT CreateInstance(QObject *outer, const QUuid &iid, QObject **object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

// What registration needs to know of a class.
struct ComClassInfo {
    QUuid clsid;
    QString progId;      // "Library.Class"
    QString description; // default value of the CLSID key
    QString threadingModel = QStringLiteral("Apartment");
    std::vector<QUuid> interfaces; // interfaces the objects answer besides IUnknown and IDispatch
};

class InprocServer;

class ClassFactory : public IClassFactory {
public:
    using Creator = std::function<QObject *()>;
    ClassFactory(InprocServer &server, ComClassInfo info, Creator create);

    HRESULT CreateInstance(QObject *outer, const QUuid &iid, QObject **object) override;
    HRESULT LockServer(bool lock) override;

    const ComClassInfo &info() const { return m_info; }

private:
    InprocServer &m_server;
    ComClassInfo m_info;
    Creator m_create;
};
