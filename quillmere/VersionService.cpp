#include "VersionService.h"

#include "VersionServiceInvoker.h"

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE declare the resource functions in the scope they
// are used in, so they are called at global scope.
static void initServiceResources() { Q_INIT_RESOURCE(quillmere_service); }
static void cleanupServiceResources() { Q_CLEANUP_RESOURCE(quillmere_service); }

namespace quillmere {

QString TQuillmereService::GetVersion() { return QString(QStringLiteral("")); }

QuillmereServiceRegistration::QuillmereServiceRegistration() {
    // The service definition is part of the library's resources.
    initServiceResources();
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
    cleanupServiceResources();
}

} // namespace quillmere
