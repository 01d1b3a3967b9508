#pragma once
// Names and paths of the store: the name order of its tables, the path separators and the
// parts of a path.

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <cstdint>

// Compares names: ASCII letters folded to upper case, every byte by value, shorter prefix first.
int qvCompareText(QByteArrayView a, QByteArrayView b);
// The first 8 bytes of a name, folded, as a big-endian number: comparing two of them orders
// names as qvCompareText does, up to a tie.
uint64_t qvFoldPrefix(QByteArrayView name);

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsPathSeparator(QChar c) { return c == u'\\' || c == u'/'; }
// The text from the 1-based position up to the next separator; position moves onto that
// separator, or one past the end.
QString NextPathPart(const QString &path, int &position);
