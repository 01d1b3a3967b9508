#pragma once
// Client-side proxies: an object that offers a service interface and turns each call into
// a request message sent over a channel. Proxy classes are registered by interface id, so
// that a client gets the proxy of an interface without knowing its class:
//
//   auto service = service::createProxy<IExample>(IID_IExample, channel);
//   service->Operation();

#include "Channel.h"
#include "Message.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace service {

class Proxy {
public:
    explicit Proxy(TransportChannel &channel) : m_channel(channel) {}
    virtual ~Proxy();
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;

    // The service name that the requests address.
    virtual QString interfaceName() const = 0;

protected:
    TransportChannel &channel() const { return m_channel; }
    Message &message() { return m_message; }

private:
    TransportChannel &m_channel;
    Message m_message;
};

using ProxyCreator = std::function<std::unique_ptr<Proxy>(TransportChannel &channel)>;

// Registering an id again replaces its proxy class.
void registerProxyClass(const QUuid &iid, ProxyCreator creator);
void unregisterProxyClass(const QUuid &iid);
bool hasProxyClass(const QUuid &iid);
// Raises EServiceError when no proxy class is registered for `iid`.
std::unique_ptr<Proxy> createProxy(const QUuid &iid, TransportChannel &channel);

// The proxy of `iid` as its interface; raises EServiceError when the registered proxy does
// not offer `Interface`.
template <class Interface>
std::unique_ptr<Interface> createProxy(const QUuid &iid, TransportChannel &channel) {
    std::unique_ptr<Proxy> proxy = createProxy(iid, channel);
    auto *typed = dynamic_cast<Interface *>(proxy.get());
    if (!typed)
        throw EServiceError(QStringLiteral("The proxy of %1 does not offer the interface asked for.")
                                .arg(iid.toString(QUuid::WithBraces).toUpper()));
    proxy.release();
    return std::unique_ptr<Interface>(typed);
}

} // namespace service
