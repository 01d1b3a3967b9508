/*
 * Passes a request to a service as bytes and brings the answer back into the same Message object.
 * dispatch encodes the request, hands it to intDispatch and decodes what returns; the local
 * channel goes straight to dispatchRequest, which works on a Message of its own. Server-side
 * errors therefore travel as an exception message and are raised again in dispatch.
 */
#include "Channel.h"

#include "ClassFactory.h"

namespace service {

TransportChannel::~TransportChannel() = default;

void TransportChannel::dispatch(Message &message) {
    if (message.kind() != Message::Request)
        throw EServiceError(QStringLiteral("Only a request message can be dispatched."));
    // Kept because loading the answer overwrites the message's name.
    const QString name = message.messageName();
    message.finalize();
    message.loadFromStream(intDispatch(message.stream()));
    if (message.kind() == Message::Exception)
        throw EServiceError(message.errorText());
    if (message.kind() != Message::Response)
        throw EServiceError(QStringLiteral("The service gave no answer to %1.").arg(name));
}

QByteArray LocalChannel::intDispatch(const QByteArray &request) { return dispatchRequest(request, this); }

QByteArray dispatchRequest(const QByteArray &request, Transport *transport) {
    Message message;
    try {
        message.loadFromStream(request, transport);
        if (message.kind() != Message::Request)
            throw EServiceError(QStringLiteral("The message %1 is no request.").arg(message.messageName()));
        ClassFactory *factory = findClassFactory(message.interfaceName());
        if (!factory)
            throw EServiceError(QStringLiteral("There is no service %1.").arg(message.interfaceName()));
        const std::shared_ptr<QObject> instance = factory->createInstance();
        // An invoker that leaves the message a request causes the "no answer" error in dispatch.
        factory->invoker().invoke(instance.get(), message, transport);
        message.finalize();
    } catch (const std::exception &e) {
        // If loading failed, the message is still blank and these names are empty.
        const QString library = message.libraryName();
        const QString interfaceName = message.interfaceName();
        const QString name = message.messageName();
        message.initializeExceptionMessage(transport, library, interfaceName,
                                           name.isEmpty() ? name : name + QStringLiteral("Response"),
                                           QString::fromUtf8(e.what()));
        // The exception message has no parameters, so no value can fail to encode here.
        message.finalize();
    }
    return message.stream();
}

} // namespace service
