/*
 * Maps interface ids to functions that build client proxies, in one process-wide table behind a
 * mutex. A proxy keeps a reference to the channel given to createProxy, so the channel must
 * outlive it.
 */
#include "Proxy.h"

#include <QHash>

#include <mutex>

namespace service {

namespace {

struct Registry {
    std::mutex lock;
    QHash<QUuid, ProxyCreator> classes;
};

Registry &registry() {
    static Registry r;
    return r;
}

} // namespace

Proxy::~Proxy() = default;

void registerProxyClass(const QUuid &iid, ProxyCreator creator) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    r.classes.insert(iid, std::move(creator));
}

void unregisterProxyClass(const QUuid &iid) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    r.classes.remove(iid);
}

bool hasProxyClass(const QUuid &iid) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    return r.classes.contains(iid);
}

std::unique_ptr<Proxy> createProxy(const QUuid &iid, TransportChannel &channel) {
    ProxyCreator creator;
    {
        Registry &r = registry();
        std::lock_guard guard(r.lock);
        // Copied so that the creator runs without the lock: it may use this registry itself, and a
        // concurrent unregistration cannot destroy it during the call.
        creator = r.classes.value(iid);
    }
    if (!creator)
        throw EServiceError(QStringLiteral("No proxy class is registered for %1.")
                                .arg(iid.toString(QUuid::WithBraces).toUpper()));
    return creator(channel);
}

} // namespace service
