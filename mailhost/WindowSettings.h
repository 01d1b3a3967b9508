#pragma once
// What the windows remember between runs (geometry, the item list's columns and sort
// order), in the registry under HKEY_CURRENT_USER\Software\mailhost\<window>.

#include <QByteArray>
#include <QString>

namespace mailhost {

// Empty when nothing is stored.
QByteArray windowSetting(const QString &window, const QString &name);
// Best effort: a setting that cannot be stored is not worth a message.
void setWindowSetting(const QString &window, const QString &name, const QByteArray &value);

} // namespace mailhost
