#pragma once
// Binary streams of an object's stored Qt properties.
//
// Property list: for each readable, writable, stored property other than objectName, its
// name (QByteArray) and value (QVariant; enumerations as int), then an empty name.
// Component: the mark "QVC1", class name, object name, the property list, the number of
// named children and each child's component stream.

#include <QIODevice>
#include <QObject>

void qvWriteProperties(QObject *object, QIODevice &stream);
// Raises EReadError on bytes that are no property list.
void qvReadProperties(QIODevice &stream, QObject *object);
void qvWriteComponent(QObject *component, QIODevice &stream);
// Into `component`, or into a new object of the stream's class when it is null.
QObject *qvReadComponent(QIODevice &stream, QObject *component);
