/*
 * Holds a message's header and named parameters and converts them to and from a flat byte stream.
 * finalize writes the tag, kind, four strings and parameter count, then each name with its typed
 * value; loadFromStream reads them in the same order, so the two must change together, as must
 * writeValue and readValue. Changing a parameter does not update the stream: stream() keeps its
 * old bytes until finalize runs again.
 */
#include "Message.h"

#include <QDataStream>
#include <QIODevice>

namespace service {

namespace {

// Every message stream begins with this tag and format number.
constexpr quint32 StreamTag = 0x51534D31; // "QSM1"
// Pinned so that both ends encode strings and numbers alike even when built with different Qt
// releases.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;

// The type code goes first and tells the reader which payload follows. Smaller integers share one
// 64-bit form, so a VT_I2 takes 2 + 8 = 10 bytes, while empty and null take only the 2 bytes of
// the code.
void writeValue(QDataStream &out, const QString &name, const Variant &value) {
    const uint16_t vt = value.vt();
    out << vt;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_ERROR:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
        out << qint64(value.asInt64());
        return;
    case VT_UI8:
        out << quint64(value.asInt64());
        return;
    case VT_BOOL:
        out << value.asBool();
        return;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_DECIMAL:
        // A float widened to double narrows back to the same value in readValue.
        out << value.asDouble();
        return;
    case VT_CY:
        // Sent as an integer, so the amount is not rounded through a double.
        out << qint64(value.asCurrency());
        return;
    case VT_BSTR:
        // The flag keeps a null string apart from an empty one; the text is written in both cases
        // because the reader always expects it.
        out << value.isNullWide() << value.asWide();
        return;
    case VT_STRING:
        out << value.asAnsi();
        return;
    default:
        throw EServiceError(
            QStringLiteral("The parameter %1 holds a value of type %2, which a message cannot carry.")
                .arg(name)
                .arg(vt));
    }
}

// Does not check the stream status itself. A truncated stream yields a zero or empty value, and
// the caller must test the status before using it.
Variant readValue(QDataStream &in, const QString &name) {
    uint16_t vt = VT_EMPTY;
    in >> vt;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    bool b = false;
    switch (vt) {
    case VT_EMPTY:
        return {};
    case VT_NULL:
        return Variant::null();
    case VT_I1:
        // The comma operator completes the read before the conversion uses `i`; the same holds for
        // the cases below.
        return in >> i, Variant::fromInt8(int8_t(i));
    case VT_I2:
        return in >> i, Variant::fromInt16(int16_t(i));
    case VT_I4:
        return in >> i, Variant::fromInt32(int32_t(i));
    case VT_I8:
        return in >> i, Variant::fromInt64(i);
    case VT_ERROR:
        return in >> i, Variant::fromError(int32_t(i));
    case VT_UI1:
        return in >> i, Variant::fromUInt8(uint8_t(i));
    case VT_UI2:
        return in >> i, Variant::fromUInt16(uint16_t(i));
    case VT_UI4:
        return in >> i, Variant::fromUInt32(uint32_t(i));
    case VT_UI8:
        return in >> u, Variant::fromUInt64(u);
    case VT_BOOL:
        return in >> b, Variant::fromBool(b);
    case VT_R4:
        return in >> d, Variant::fromFloat(float(d));
    case VT_R8:
        return in >> d, Variant::fromDouble(d);
    case VT_DATE:
        return in >> d, Variant::fromDate(d);
    case VT_DECIMAL:
        return in >> d, Variant::fromDecimal(d);
    case VT_CY:
        return in >> i, Variant::fromCurrency(i);
    case VT_BSTR: {
        QString s;
        in >> b >> s;
        return b ? Variant::nullWide() : Variant::fromWide(s);
    }
    case VT_STRING: {
        QByteArray a;
        in >> a;
        return Variant::fromAnsi(a);
    }
    default:
        // The length of an unknown type's payload is unknown too, so the rest of the stream could
        // not be located.
        throw EServiceError(
            QStringLiteral("The parameter %1 of the message has an unknown type %2.").arg(name).arg(vt));
    }
}

} // namespace

Transport::~Transport() = default;

// Arguments are dropped too, so an invoker must read what it needs from the request before turning
// the message into a response.
void Message::initialize(Kind kind, Transport *transport, const QString &libraryName,
                         const QString &interfaceName, const QString &messageName) {
    m_kind = kind;
    m_transport = transport;
    m_library = libraryName;
    m_interface = interfaceName;
    m_name = messageName;
    m_error.clear();
    m_params.clear();
    m_stream.clear();
}

void Message::initializeRequestMessage(Transport *transport, const QString &libraryName,
                                       const QString &interfaceName, const QString &messageName) {
    initialize(Request, transport, libraryName, interfaceName, messageName);
}

void Message::initializeResponseMessage(Transport *transport, const QString &libraryName,
                                        const QString &interfaceName, const QString &messageName) {
    initialize(Response, transport, libraryName, interfaceName, messageName);
}

void Message::initializeExceptionMessage(Transport *transport, const QString &libraryName,
                                         const QString &interfaceName, const QString &messageName,
                                         const QString &errorText) {
    initialize(Exception, transport, libraryName, interfaceName, messageName);
    // Set after initialize, which clears the error text.
    m_error = errorText;
}

qsizetype Message::indexOf(const QString &name) const {
    for (qsizetype i = 0; i < m_params.size(); ++i)
        if (m_params[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Message::write(const QString &name, const Variant &value) {
    // Resolved first, so that the type check and the stored copy concern the value referred to and
    // not the reference.
    const Variant &v = value.deref();
    if (v.isArray() || v.vt() == VT_DISPATCH || v.vt() == VT_UNKNOWN)
        throw EServiceError(
            QStringLiteral("The parameter %1 holds a value of type %2, which a message cannot carry.")
                .arg(name)
                .arg(v.vt()));
    const qsizetype i = indexOf(name);
    // The parameter keeps its position and first spelling: writing "Name" and then "NAME" leaves
    // one parameter listed as "Name".
    if (i >= 0)
        m_params[i].second = v;
    else
        m_params.append({name, v});
}

void Message::writeWideString(const QString &name, const QString &value) {
    write(name, Variant::fromWide(value));
}

Variant Message::read(const QString &name) const {
    const qsizetype i = indexOf(name);
    if (i < 0)
        throw EServiceError(QStringLiteral("The message %1 has no parameter %2.").arg(m_name, name));
    return m_params[i].second;
}

QString Message::readWideString(const QString &name) const {
    const Variant v = read(name);
    // The type must match exactly: a number or a VT_STRING is refused, not converted.
    if (v.vt() != VT_BSTR)
        throw EServiceError(
            QStringLiteral("The parameter %1 of the message %2 is not a wide string.").arg(name, m_name));
    return v.asWide();
}

bool Message::hasParameter(const QString &name) const { return indexOf(name) >= 0; }

QStringList Message::parameterNames() const {
    QStringList names;
    for (const auto &p : m_params)
        names.append(p.first);
    return names;
}

// Encodes into a local buffer and stores it last, so if a value cannot be written, the previous
// stream remains.
void Message::finalize() {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << StreamTag << quint8(m_kind) << m_library << m_interface << m_name << m_error
        << quint32(m_params.size());
    for (const auto &p : m_params) {
        out << p.first;
        writeValue(out, p.first, p.second);
    }
    m_stream = data;
}

// Decodes into a separate message that replaces this one only after every check has passed.
void Message::loadFromStream(const QByteArray &data, Transport *transport) {
    const auto damaged = [] { return EServiceError(QStringLiteral("The message stream is damaged.")); };
    QDataStream in(data);
    in.setVersion(StreamVersion);
    quint32 tag = 0;
    quint8 kind = 0;
    quint32 count = 0;
    Message m;
    in >> tag >> kind >> m.m_library >> m.m_interface >> m.m_name >> m.m_error >> count;
    // The range check must precede the cast to Kind: 0 and 4 are refused, 1 to 3 pass.
    if (in.status() != QDataStream::Ok || tag != StreamTag || kind < Request || kind > Exception)
        throw damaged();
    m.m_kind = Kind(kind);
    // The count is not used to reserve memory, and the first failed read ends the loop, so a huge
    // count in a short stream costs no more than the data present.
    for (quint32 n = 0; n < count; ++n) {
        QString name;
        in >> name;
        if (in.status() != QDataStream::Ok)
            throw damaged();
        Variant v = readValue(in, name);
        if (in.status() != QDataStream::Ok)
            throw damaged();
        m.m_params.append({name, v});
    }
    // Bytes left over mean that the count and the content disagree.
    if (!in.atEnd())
        throw damaged();
    // The transport is not part of the stream; loading without one leaves it null.
    m.m_transport = transport;
    // Keeps the received bytes, so stream() matches the content without a call to finalize.
    m.m_stream = data;
    *this = std::move(m);
}

} // namespace service
