#pragma once
// A service message: the library, interface and message name it addresses, and named
// parameters carried as automation variants. A message is written to its stream by
// finalize() and read back from a stream by loadFromStream(); channels carry the stream.
//
//   Message m;
//   m.initializeRequestMessage(&channel, "Library", "Service", "Operation");
//   m.writeWideString("Name", "value");
//   m.finalize();           // m.stream() holds the request
//   channel.dispatch(m);    // m now holds the response
//   m.readWideString("Result");
//
// Parameter names compare case-insensitively; writing a name again replaces its value.

#include "com/Variant.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace service {

// Raised by every failing service call, with a readable message.
class EServiceError : public std::runtime_error {
public:
    explicit EServiceError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The server end of a channel, as an invoker sees it.
class Transport {
public:
    virtual ~Transport();
    virtual QString transportName() const = 0;
};

class Message {
public:
    enum Kind : quint8 { Request = 1, Response = 2, Exception = 3 };

    // Each initialisation clears the parameters and the stream.
    void initializeRequestMessage(Transport *transport, const QString &libraryName,
                                  const QString &interfaceName, const QString &messageName);
    void initializeResponseMessage(Transport *transport, const QString &libraryName,
                                   const QString &interfaceName, const QString &messageName);
    // An error answer: the caller's dispatch raises EServiceError with `errorText`.
    void initializeExceptionMessage(Transport *transport, const QString &libraryName,
                                    const QString &interfaceName, const QString &messageName,
                                    const QString &errorText);

    Kind kind() const { return m_kind; }
    Transport *transport() const { return m_transport; }
    QString libraryName() const { return m_library; }
    QString interfaceName() const { return m_interface; }
    QString messageName() const { return m_name; }
    QString errorText() const { return m_error; }

    // By-reference values are written as the value they refer to. Objects and arrays
    // cannot travel in a message: writing one raises EServiceError.
    void write(const QString &name, const Variant &value);
    void writeWideString(const QString &name, const QString &value);
    // Raise EServiceError when the message has no such parameter (or, for the typed
    // read, when it holds another type).
    Variant read(const QString &name) const;
    QString readWideString(const QString &name) const;
    bool hasParameter(const QString &name) const;
    QStringList parameterNames() const;

    // Writes the message to its stream.
    void finalize();
    const QByteArray &stream() const { return m_stream; }
    // Replaces the message by the one in `data`; raises EServiceError when `data` is no
    // message (the message is left as it was).
    void loadFromStream(const QByteArray &data, Transport *transport = nullptr);
    void freeStream() { m_stream.clear(); }

private:
    void initialize(Kind kind, Transport *transport, const QString &libraryName, const QString &interfaceName,
                    const QString &messageName);
    qsizetype indexOf(const QString &name) const;

    Kind m_kind = Request;
    Transport *m_transport = nullptr;
    QString m_library;
    QString m_interface;
    QString m_name;
    QString m_error;
    QList<std::pair<QString, Variant>> m_params;
    QByteArray m_stream;
};

} // namespace service
