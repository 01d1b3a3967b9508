#include "VersionService.h"

#include "VersionServiceInvoker.h"

QString TQuillmereService::GetVersion() { return QString(QStringLiteral("")); }

QuillmereServiceRegistration::QuillmereServiceRegistration() {
    // The service definition is part of the library's resources.
    Q_INIT_RESOURCE(quillmere_service);
    service::registerProxyClass(IID_IQuillmereService, [](service::TransportChannel &channel) {
        return std::make_unique<TQuillmereService_Proxy>(channel);
    });
    m_factory = std::make_unique<service::ClassFactory>(
        QuillmereServiceName, [] { return std::make_shared<TQuillmereService>(); },
        std::make_unique<TQuillmereService_Invoker>());
    service::registerClassFactory(m_factory.get());
}

QuillmereServiceRegistration::~QuillmereServiceRegistration() {
    service::unregisterClassFactory(m_factory.get());
    m_factory.reset();
    service::unregisterProxyClass(IID_IQuillmereService);
    Q_CLEANUP_RESOURCE(quillmere_service);
}
