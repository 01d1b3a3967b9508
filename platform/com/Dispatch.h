#pragma once
// Automation dispatch over a QObject: its Q_PROPERTYs and Q_INVOKABLE methods (and slots),
// reached by name, ignoring case, through dispatch ids.
//
//   TObjectDispatch d(&object);
//   int32_t id = d.GetIDOfName("Caption");           // DISPID_UNKNOWN when not published
//   Variant v;
//   d.Invoke(id, DISPATCH_PROPERTYGET, {}, &v);
//   d.Invoke(d.GetIDOfName("setText"), DISPATCH_METHOD, {Variant::fromWide("x")}, nullptr);

#include "com/Variant.h"

#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <stdexcept>
#include <vector>

constexpr int32_t DISPID_UNKNOWN = -1;
constexpr int32_t DISPID_PROPERTYPUT = -3;

enum DispatchFlags : uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
};

// An invocation that cannot be carried out (object gone, unknown id, wrong arguments).
class EDispatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TObjectDispatch {
public:
    explicit TObjectDispatch(QObject *object);

    QObject *Object() const { return m_object.data(); }
    // The class name of the object (its QMetaObject), empty once the object is gone.
    QString ClassName() const;
    int32_t GetIDOfName(const QString &name) const;
    // Property get (DISPATCH_PROPERTYGET, or DISPATCH_METHOD|DISPATCH_PROPERTYGET with no
    // arguments on a property), property put (one argument) or method call. `result` may be
    // null. Throws EDispatchError when the call cannot be made.
    void Invoke(int32_t dispId, uint16_t flags, const std::vector<Variant> &args, Variant *result);

private:
    QPointer<QObject> m_object;
};

// Conversions between automation variants and Qt's variants.
QVariant VariantToQVariant(const Variant &v);
Variant QVariantToVariant(const QVariant &v);
