/*
 * Answers GetVersion requests: the constructor maps the operation's name to a handler, which calls
 * the service instance and writes its answer into the message.
 */
#include "VersionServiceInvoker.h"

#include "VersionServiceInterface.h"

namespace quillmere {

TQuillmereService_Invoker::TQuillmereService_Invoker() {
    addMethod(QStringLiteral("GetVersion"),
              [this](QObject *instance, service::Message &message, service::Transport *transport) {
                  Invoke_GetVersion(instance, message, transport);
              });
}

void TQuillmereService_Invoker::Invoke_GetVersion(QObject *instance, service::Message &message,
                                                  service::Transport *transport) {
    // QObject and IQuillmereService are unrelated types, so the cast must be dynamic; if it fails,
    // the throw comes before a response is begun.
    auto *svc = dynamic_cast<IQuillmereService *>(instance);
    if (!svc)
        throw service::EServiceError(
            QStringLiteral("The service instance does not support IQuillmereService."));
    const QString result = svc->GetVersion();
    message.initializeResponseMessage(transport, QuillmereLibraryName, QuillmereServiceName,
                                      QStringLiteral("GetVersionResponse"));
    // The proxy reads the value under this same name.
    message.writeWideString(QStringLiteral("Result"), result);
    message.finalize();
}

} // namespace quillmere
