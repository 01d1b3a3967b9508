/*
 * Finds services by name and runs their operations, ignoring case in both lookups. A call obtains
 * the factory, lets it create an instance, and passes that with the message to the factory's
 * invoker. The mutex covers only the map: a factory found is used after the lock is released, so
 * it must stay alive until running calls are done.
 */
#include "ClassFactory.h"

#include <mutex>

namespace service {

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, ClassFactory *> factories; // by lower-case service name
};

// Built on first use, so it is ready even for registrations made during static initialisation.
Registry &registry() {
    static Registry r;
    return r;
}

} // namespace

Invoker::~Invoker() = default;

void Invoker::addMethod(const QString &operation, Method method) {
    // Adding an operation again replaces its method, unlike a duplicate service name, which is
    // refused.
    m_methods.insert(operation.toLower(), std::move(method));
}

void Invoker::invoke(QObject *instance, Message &message, Transport *transport) const {
    const auto it = m_methods.constFind(message.messageName().toLower());
    if (it == m_methods.constEnd())
        throw EServiceError(QStringLiteral("The service %1 has no operation %2.")
                                .arg(message.interfaceName(), message.messageName()));
    (*it)(instance, message, transport);
}

ClassFactory::ClassFactory(const QString &serviceName, Creator creator, std::unique_ptr<Invoker> invoker)
    : m_name(serviceName), m_creator(std::move(creator)), m_invoker(std::move(invoker)) {}

std::shared_ptr<QObject> ClassFactory::createInstance() const {
    // A missing creator ends in the same error as one that returns null.
    std::shared_ptr<QObject> instance = m_creator ? m_creator() : nullptr;
    if (!instance)
        throw EServiceError(QStringLiteral("The service %1 could not be created.").arg(m_name));
    return instance;
}

void registerClassFactory(ClassFactory *factory) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    const QString key = factory->serviceName().toLower();
    if (r.factories.contains(key))
        throw EServiceError(
            QStringLiteral("A service named %1 is registered already.").arg(factory->serviceName()));
    r.factories.insert(key, factory);
}

void unregisterClassFactory(ClassFactory *factory) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    const QString key = factory->serviceName().toLower();
    // The pointer is compared so that a factory refused as a duplicate cannot remove the one
    // registered under its name.
    if (r.factories.value(key) == factory)
        r.factories.remove(key);
}

ClassFactory *findClassFactory(const QString &serviceName) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    return r.factories.value(serviceName.toLower());
}

} // namespace service
