#pragma once
// The host application's modal dialogs as the engine uses them. Tests install their own
// implementation so that no dialog waits for a person.

#include <QString>

class IHostDialogs {
public:
    virtual ~IHostDialogs() = default;
    // A message box with an OK button only.
    virtual void ShowMessage(const QString &text, const QString &caption) = 0;
    // An input box preset with `value`; true and the confirmed text in `value` on OK.
    virtual bool InputBox(const QString &caption, const QString &prompt, QString &value) = 0;
};

// The dialogs in use: the installed ones, else Qt's (on the GUI thread, blocking the caller);
// without a QApplication the message goes to stderr and input boxes are cancelled.
IHostDialogs &HostDialogs();
// Installs `dialogs` (not owned); nullptr restores the default.
void SetHostDialogs(IHostDialogs *dialogs);
