#pragma once
// Asks for a folder of the profile's stores (Move to Folder).

#include "outlook/Application.h"
#include "outlook/Folder.h"

class QWidget;

namespace mailhost {

// The folder chosen, or nullptr when the user cancels. `current` starts selected.
outlook::Folder *chooseFolder(QWidget *parent, outlook::Namespace *ns, const QString &title,
                              outlook::Folder *current);

} // namespace mailhost
