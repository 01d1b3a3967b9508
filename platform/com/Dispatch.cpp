/*
 * Turns names into dispatch ids, and ids into property accesses or method calls on a QObject,
 * using its meta-object. An id is a meta-object index shifted into a property or a method range,
 * so GetIDOfName and Invoke depend on the same bases. Arguments pass through VariantToQVariant and
 * are then converted to the declared type; results return through QVariantToVariant. The object is
 * held by a QPointer, so its deletion is noticed at the next call.
 */
#include "com/Dispatch.h"

#include "com/OleDate.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QMetaProperty>

namespace {

// Property ids fill 1 to 0xFFFF and method ids start at 0x10000: property index 4 becomes id 5,
// method index 4 becomes 0x10004. DISPID_UNKNOWN, being negative, falls in neither range.
constexpr int32_t PropertyBase = 1;
constexpr int32_t MethodBase = 0x10000;
// Sizes the argument arrays in Invoke and matches the ten generic arguments passed to
// QMetaMethod::invoke.
constexpr int MaxArguments = 10;

bool isPublished(const QMetaMethod &m) {
    return m.access() == QMetaMethod::Public &&
           (m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot);
}

} // namespace

TObjectDispatch::TObjectDispatch(QObject *object) : m_object(object) {}

QString TObjectDispatch::ClassName() const {
    return m_object ? QString::fromLatin1(m_object->metaObject()->className()) : QString();
}

int32_t TObjectDispatch::GetIDOfName(const QString &name) const {
    if (!m_object || name.isEmpty())
        return DISPID_UNKNOWN;
    const QMetaObject *mo = m_object->metaObject();
    // Properties are searched before methods, so a property hides a method of the same name.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        if (QString::fromLatin1(mo->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return PropertyBase + i;
    }
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (isPublished(m) && QString::fromLatin1(m.name()).compare(name, Qt::CaseInsensitive) == 0)
            return MethodBase + i;
    }
    return DISPID_UNKNOWN;
}

void TObjectDispatch::Invoke(int32_t dispId, uint16_t flags, const std::vector<Variant> &args,
                             Variant *result) {
    // Cleared before anything can throw, so a failed call leaves an empty result and not the
    // caller's old value.
    if (result)
        *result = Variant();
    QObject *obj = m_object.data();
    if (!obj)
        throw EDispatchError("The object no longer exists");
    const QMetaObject *mo = obj->metaObject();

    if (dispId >= PropertyBase && dispId < MethodBase) {
        const QMetaProperty p = mo->property(dispId - PropertyBase);
        if (!p.isValid())
            throw EDispatchError("Unknown name");
        if (flags & DISPATCH_PROPERTYPUT) {
            if (args.size() != 1)
                throw EDispatchError("A property takes one value");
            QVariant value = VariantToQVariant(args[0]);
            // The order matters: convert() changes value in place to the property's type, and
            // write() then receives the converted value. An empty or null variant arrives here as
            // an invalid QVariant and skips the conversion.
            if (!p.isWritable() || (value.isValid() && !value.convert(p.metaType())) || !p.write(obj, value))
                throw EDispatchError(std::string("Cannot set property ") + p.name());
            return;
        }
        // Only the get bit is tested, so METHOD|PROPERTYGET reads the property while METHOD alone
        // is refused.
        if (!(flags & DISPATCH_PROPERTYGET) || !args.empty())
            throw EDispatchError(std::string(p.name()) + " is a property");
        if (result)
            *result = QVariantToVariant(p.read(obj));
        return;
    }

    if (dispId < MethodBase || !(flags & DISPATCH_METHOD))
        throw EDispatchError("Unknown name");
    // The id supplies only the name here. GetIDOfName returns the first overload it meets, and the
    // loop below picks the one to call by argument count.
    const QMetaMethod named = mo->method(dispId - MethodBase);
    if (!named.isValid())
        throw EDispatchError("Unknown name");
    if (args.size() > MaxArguments)
        throw EDispatchError("Too many arguments");
    // The overload of that name that takes as many arguments as given.
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // The first overload with the right count is final: if an argument then fails to convert,
        // the call throws and later overloads with the same count are not tried.
        if (!isPublished(m) || m.name() != named.name() ||
            m.parameterCount() != static_cast<int>(args.size()))
            continue;
        // These arrays must live until invoke() returns, because QGenericArgument stores bare
        // pointers into them.
        QVariant values[MaxArguments];
        QByteArray typeNames[MaxArguments];
        QGenericArgument generic[MaxArguments];
        for (int a = 0; a < m.parameterCount(); ++a) {
            values[a] = VariantToQVariant(args[static_cast<size_t>(a)]);
            const QMetaType type = m.parameterMetaType(a);
            // An empty or null argument becomes a default-constructed value of the parameter type,
            // for example 0 for an int.
            if (!values[a].isValid())
                values[a] = QVariant(type);
            else if (!values[a].convert(type))
                throw EDispatchError(std::string("Wrong argument type for ") + m.name().constData());
            typeNames[a] = m.parameterTypeName(a);
            generic[a] = QGenericArgument(typeNames[a].constData(), values[a].constData());
        }
        QVariant ret;
        QGenericReturnArgument retArg;
        // For a void method retArg stays empty and ret stays invalid, which gives the caller an
        // empty variant.
        if (m.returnMetaType().isValid() && m.returnMetaType().id() != QMetaType::Void) {
            // invoke() writes the return value into existing storage, so ret must already hold an
            // object of the return type.
            ret = QVariant(m.returnMetaType());
            retArg = QGenericReturnArgument(m.typeName(), ret.data());
        }
        // A direct connection runs the method in the calling thread, so ret is filled when
        // invoke() returns. Entries of generic beyond the parameter count are empty and end the
        // argument list.
        if (!m.invoke(obj, Qt::DirectConnection, retArg, generic[0], generic[1], generic[2], generic[3],
                      generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]))
            throw EDispatchError(std::string("Cannot call ") + m.name().constData());
        if (result)
            *result = QVariantToVariant(ret);
        return;
    }
    throw EDispatchError(std::string("Wrong number of arguments for ") + named.name().constData());
}

QVariant VariantToQVariant(const Variant &variant) {
    // References are followed first, so the switch sees the type of the value itself. Arrays and
    // other types without a case give an invalid QVariant.
    const Variant &v = variant.deref();
    switch (v.vt() & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_NULL:
        return {};
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_ERROR:
    case VT_UI1:
    case VT_UI2:
        return QVariant(static_cast<int>(v.asInt64()));
    case VT_I8:
    // VT_UI4 needs the 64-bit type because its values reach 4294967295, beyond the range of int.
    case VT_UI4:
    case VT_UI8:
        return QVariant(static_cast<qlonglong>(v.asInt64()));
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
        return QVariant(v.asDouble());
    case VT_CY:
        // Currency is stored in ten-thousandths: 12345 becomes 1.2345.
        return QVariant(static_cast<double>(v.asCurrency()) / 10000.0);
    case VT_DATE:
        return QVariant(OleDate::toDateTime(v.asDouble()));
    case VT_BOOL:
        return QVariant(v.asBool());
    case VT_BSTR:
        return QVariant(v.asWide());
    case VT_STRING:
        return QVariant(QString::fromUtf8(v.asAnsi()));
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return QVariant::fromValue(v.asObject());
    default:
        return {};
    }
}

Variant QVariantToVariant(const QVariant &v) {
    if (!v.isValid())
        return {};
    const QMetaType type = v.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return Variant::fromBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Variant::fromInt32(v.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qlonglong n = v.toLongLong();
        // Wide integers shrink to 32 bits when the value fits: 7 goes through fromInt32,
        // 3000000000 through fromInt64.
        return n >= INT32_MIN && n <= INT32_MAX ? Variant::fromInt32(static_cast<int32_t>(n))
                                                : Variant::fromInt64(n);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return Variant::fromDouble(v.toDouble());
    case QMetaType::QString:
        return Variant::fromWide(v.toString());
    case QMetaType::QByteArray:
        return Variant::fromAnsi(v.toByteArray());
    case QMetaType::QDateTime:
        return Variant::fromDate(OleDate::fromDateTime(v.toDateTime()));
    case QMetaType::QDate:
        return Variant::fromDate(OleDate::fromDateTime(v.toDate().startOfDay()));
    default:
        break;
    }
    if (type.flags() & QMetaType::PointerToQObject)
        return Variant::fromDispatch(v.value<QObject *>());
    // Tested before the string fallback so that enumerations travel as numbers and not as key
    // names.
    if (type.flags() & QMetaType::IsEnumeration)
        return Variant::fromInt32(v.toInt());
    if (v.canConvert<QString>())
        return Variant::fromWide(v.toString());
    return {};
}
