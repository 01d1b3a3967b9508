#pragma once
// The built-in functions every script gets, and the bridge class `kestrel_class` through
// which a script reads and writes a host object's published properties and calls its
// published methods (Q_PROPERTYs and Q_INVOKABLE methods, by name, ignoring case).
//
// Scripts reach only objects the host made known: RegisterScriptObject gives a handle that
// register_kestrel_object accepts; register_kestrel_component finds the components owned by
// the running request's owner by name.

#include "com/Dispatch.h"

#include <QObject>

#include <cstdint>

// Makes `object` known to scripts; the same object keeps its handle. Handles are never 0.
int64_t RegisterScriptObject(QObject *object);
// The object of a handle, or null for a handle the host never gave out or whose object is gone.
QObject *ScriptObjectFromHandle(int64_t handle);

// Name-based access to a host object's published members, as the bridge uses it.
class TPHPScriptableObject : public TObjectDispatch {
public:
    explicit TPHPScriptableObject(QObject *object) : TObjectDispatch(object), WrappedObject(object) {}

    int32_t NameToDispID(const QString &name) const;
    // Clears `result` (may be null) and invokes; a failure clears it again and re-throws.
    Variant *Invoke2(int32_t id, uint16_t flags, const std::vector<Variant> &args, Variant *result);
    Variant &GetPropertyByID(int32_t id);
    void SetPropertyByID(int32_t id, const std::vector<Variant> &values);
    Variant &CallMethod(int32_t id, const std::vector<Variant> &args, bool wantResult);

    Variant Result;
    QObject *WrappedObject;
};
