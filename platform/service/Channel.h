#pragma once
// Channels carry a request message's stream to a server and its answer back. The local
// channel serves requests in this process, by the class factories registered here.

#include "Message.h"

#include <QByteArray>
#include <QString>

namespace service {

class TransportChannel {
public:
    virtual ~TransportChannel();

    // Finalises the request in `message`, sends it and loads the answer into it. Raises
    // EServiceError with the server's text when the answer is an error.
    void dispatch(Message &message);

protected:
    // Carries one request stream and gives the answer stream.
    virtual QByteArray intDispatch(const QByteArray &request) = 0;
};

class LocalChannel : public TransportChannel, public Transport {
public:
    QString transportName() const override { return QStringLiteral("local"); }

protected:
    QByteArray intDispatch(const QByteArray &request) override;
};

// The server side of a call: reads the request stream, finds the class factory of its
// interface name, makes an instance, lets the factory's invoker answer and gives the
// answer stream. Every failure becomes an error answer; nothing is raised.
QByteArray dispatchRequest(const QByteArray &request, Transport *transport);

} // namespace service
