#pragma once
// Moving and deleting many mails from the windows: one operation for all of them, with a
// progress dialog when it takes long and a Cancel button.

#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QList>
#include <QString>

class QWidget;

namespace mailhost {

class HostApp;

// Moves the mails into target (nullptr: deletes them) and returns how many went; a failure
// is reported through the host under title and stops the rest.
int moveMails(HostApp &host, QWidget *parent, const QList<outlook::MailItem *> &items,
              outlook::Folder *target, const QString &title);

} // namespace mailhost
