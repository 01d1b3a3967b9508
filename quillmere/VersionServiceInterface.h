#pragma once
// The version service's interface and its client proxy.

#include "service/Proxy.h"

#include <QString>
#include <QUuid>

// Names of the service definition (the RODLFILE resource).

namespace quillmere {

inline const QString QuillmereLibraryName = QStringLiteral("QuillmereLibrary");
inline const QString QuillmereServiceName = QStringLiteral("QuillmereService");

// {AC0F4561-1BDD-4093-8D86-0903C0926BCD}
extern const QUuid IID_IQuillmereService;

class IQuillmereService {
public:
    virtual ~IQuillmereService();
    virtual QString GetVersion() = 0;
};

class TQuillmereService_Proxy : public service::Proxy, public IQuillmereService {
public:
    using service::Proxy::Proxy;
    QString interfaceName() const override { return QuillmereServiceName; }
    QString GetVersion() override;
};

} // namespace quillmere
