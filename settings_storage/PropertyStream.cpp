/*
 * Turns an object's properties, and for components the whole tree of named children, into bytes
 * and back through Qt's meta-object system. The four public functions at the end wrap the device
 * in a data stream and hand over to recursive static helpers. Reading mirrors writing field by
 * field, so a change to the order on one side needs the same change on the other. Bytes are
 * applied as they are read: when a read error is thrown, properties already set keep their new
 * values.
 */
#include "PropertyStream.h"

#include "StorageError.h"

#include <QDataStream>
#include <QMetaProperty>
#include <QVariant>

static const char componentMark[] = "QVC1";

static bool streamable(const QMetaProperty &p) {
    if (!p.isReadable() || !p.isWritable() || !p.isStored() || qstrcmp(p.name(), "objectName") == 0)
        return false;
    // Accepted without stream operators, because enumerations travel as plain ints.
    if (p.isEnumType())
        return true;
    const QMetaType t = p.metaType();
    return !(t.flags() & QMetaType::PointerToQObject) && t.hasRegisteredDataStreamOperators();
}

static void writeProperties(QObject *object, QDataStream &out) {
    const QMetaObject *mo = object->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (!streamable(p))
            continue;
        QVariant v = p.read(object);
        if (p.isEnumType())
            v = QVariant(v.toInt());
        out << QByteArray(p.name()) << v;
    }
    // The empty name ends the list, which lets the reader stop without a stored count.
    out << QByteArray();
}

static void readProperties(QDataStream &in, QObject *object) {
    for (;;) {
        QByteArray name;
        in >> name;
        if (in.status() != QDataStream::Ok)
            throw EReadError(QStringLiteral("Stream read error"));
        if (name.isEmpty())
            return;
        QVariant v;
        in >> v;
        if (in.status() != QDataStream::Ok)
            throw EReadError(QStringLiteral("Stream read error"));
        // The value has been consumed by now, so a name the object lacks is skipped and the stream
        // stays in step.
        const int index = object->metaObject()->indexOfProperty(name.constData());
        if (index >= 0)
            object->metaObject()->property(index).write(object, v);
    }
}

static void writeComponent(QObject *component, QDataStream &out) {
    out.writeRawData(componentMark, 4);
    out << QByteArray(component->metaObject()->className()) << component->objectName();
    writeProperties(component, out);
    QObjectList named;
    // Children are matched by name on reading, so an unnamed child is left out together with
    // everything below it: children "a", "" and "b" give a count of 2.
    for (QObject *child : component->children()) {
        if (!child->objectName().isEmpty())
            named.append(child);
    }
    out << qint32(named.size());
    for (QObject *child : named)
        writeComponent(child, out);
}

static QObject *createOf(const QByteArray &className, QObject *parent) {
    const QMetaType type = QMetaType::fromName(className + '*');
    const QMetaObject *mo = type.isValid() ? type.metaObject() : nullptr;
    // Works only for a registered pointer type whose class has an invokable constructor taking a
    // QObject parent.
    QObject *made = mo ? mo->newInstance(Q_ARG(QObject *, parent)) : nullptr;
    if (!made)
        throw EReadError(QStringLiteral("Class %1 not found").arg(QString::fromUtf8(className)));
    return made;
}

static QObject *readComponent(QDataStream &in, QObject *component, QObject *parent) {
    char mark[4];
    if (in.readRawData(mark, 4) != 4 || memcmp(mark, componentMark, 4) != 0)
        throw EReadError(QStringLiteral("Invalid stream format"));
    QByteArray className;
    QString name;
    in >> className >> name;
    if (in.status() != QDataStream::Ok)
        throw EReadError(QStringLiteral("Stream read error"));
    // The stored class name matters only here; an object passed in is filled whatever its class.
    if (!component)
        component = createOf(className, parent);
    component->setObjectName(name);
    readProperties(in, component);
    qint32 children = 0;
    in >> children;
    if (in.status() != QDataStream::Ok || children < 0)
        throw EReadError(QStringLiteral("Stream read error"));
    for (qint32 i = 0; i < children; ++i) {
        // Peek at the child's name to find an existing child of that name.
        const qint64 at = in.device()->pos();
        char childMark[4];
        QByteArray childClass;
        QString childName;
        in.readRawData(childMark, 4);
        in >> childClass >> childName;
        // Rewinds so that the recursive call reads the mark, class and name again; this needs a
        // device that can seek.
        in.device()->seek(at);
        if (in.status() != QDataStream::Ok)
            throw EReadError(QStringLiteral("Stream read error"));
        QObject *existing = component->findChild<QObject *>(childName, Qt::FindDirectChildrenOnly);
        readComponent(in, existing, component);
    }
    return component;
}

void qvWriteProperties(QObject *object, QIODevice &stream) {
    QDataStream out(&stream);
    // Writer and reader must fix the same version, or the encoding of values could differ between
    // them.
    out.setVersion(QDataStream::Qt_6_4);
    writeProperties(object, out);
}

void qvReadProperties(QIODevice &stream, QObject *object) {
    QDataStream in(&stream);
    in.setVersion(QDataStream::Qt_6_4);
    readProperties(in, object);
}

void qvWriteComponent(QObject *component, QIODevice &stream) {
    QDataStream out(&stream);
    out.setVersion(QDataStream::Qt_6_4);
    writeComponent(component, out);
}

QObject *qvReadComponent(QIODevice &stream, QObject *component) {
    QDataStream in(&stream);
    in.setVersion(QDataStream::Qt_6_4);
    // A newly created root gets no parent, so the caller must take ownership of it.
    return readComponent(in, component, component ? component->parent() : nullptr);
}
