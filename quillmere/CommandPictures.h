#pragma once
// The pictures of the add-in's command buttons: the desktop theme's icon of a freedesktop
// name, else one drawn here, a tinted tile with the command's initials.

#include <QIcon>
#include <QString>

namespace quillmere {

QIcon CommandPicture(const QString &themeName, const QString &caption);

} // namespace quillmere
