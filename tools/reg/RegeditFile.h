#pragma once
// REGEDIT4 files: the text of a key tree, and the changes that a file asks for.

#include "Notation.h"

#include <QList>
#include <QString>

#include <optional>

namespace reg {

// Appends "[full name]", the key's values and then its subkeys' sections to `text`. A name
// that a registry file cannot hold gives ERROR_INVALID_PARAMETER, with `problem` naming it.
LONG exportKey(HKEY key, const QString &fullName, QString *text, QString *problem);

// One change that an import file asks for.
struct Change {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    Change(Kind k, const KeyName &keyName) : kind(k), key(keyName) {}
    KeyName key;
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

// Parses the whole file (in the encodings regedit writes) before anything is written; a fault
// names its line.
std::optional<QList<Change>> parseImport(const QByteArray &file, QString *error);

} // namespace reg
