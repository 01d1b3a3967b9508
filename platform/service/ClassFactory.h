#pragma once
// Services by name. A library offers a service by registering a ClassFactory: the service
// name, a creator for its instances and the invoker that runs its operations. A server
// finds the factory by the interface name of a request message, makes an instance for the
// call and lets the invoker answer the message; the instance goes when the call is done.

#include "Message.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace service {

// Base of service implementations: a container of components, like a data module.
class RemoteDataModule : public QObject {
    Q_OBJECT
public:
    explicit RemoteDataModule(QObject *owner = nullptr) : QObject(owner) {}
};

// Runs the operations of one service. A subclass adds one method per operation; each
// reads its arguments from the request message and turns the message into the response.
class Invoker {
public:
    using Method = std::function<void(QObject *instance, Message &message, Transport *transport)>;
    virtual ~Invoker();

    // Runs the operation named by the message; raises EServiceError for an unknown one.
    void invoke(QObject *instance, Message &message, Transport *transport) const;

protected:
    void addMethod(const QString &operation, Method method);

private:
    QHash<QString, Method> m_methods; // by lower-case operation name
};

class ClassFactory {
public:
    // The creator hands out a new instance that no one else owns.
    using Creator = std::function<std::shared_ptr<QObject>()>;

    ClassFactory(const QString &serviceName, Creator creator, std::unique_ptr<Invoker> invoker);
    ClassFactory(const ClassFactory &) = delete;
    ClassFactory &operator=(const ClassFactory &) = delete;

    QString serviceName() const { return m_name; }
    // Raises EServiceError when the creator gives no instance.
    std::shared_ptr<QObject> createInstance() const;
    const Invoker &invoker() const { return *m_invoker; }

private:
    QString m_name;
    Creator m_creator;
    std::unique_ptr<Invoker> m_invoker;
};

// The process-wide registry; names compare case-insensitively. The registry does not own
// the factories: whoever registers one unregisters it before freeing it.
// Raises EServiceError when a factory of that name is registered already.
void registerClassFactory(ClassFactory *factory);
void unregisterClassFactory(ClassFactory *factory);
ClassFactory *findClassFactory(const QString &serviceName);

} // namespace service
