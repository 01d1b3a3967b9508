#pragma once
// A task dialog (title, header banner, main instruction, content, icon, buttons, footer) and
// plain message boxes. Both go through one presenter, which tests replace so that no dialog
// waits for a person.

#include <QObject>
#include <QString>

class QPrinter;
class QWidget;

namespace ui {

enum TaskDialogIcon { tdiNone, tdiInformation, tdiWarning, tdiError, tdiQuestion };

// Buttons, combined as flags; Execute returns the one pressed.
enum TaskDialogButton {
    tdbNone = 0,
    tdbOK = 0x01,
    tdbCancel = 0x02,
    tdbYes = 0x04,
    tdbNo = 0x08,
    tdbClose = 0x10
};

class TaskDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString HeaderText MEMBER HeaderText)
    Q_PROPERTY(bool ShowHeader MEMBER ShowHeader)
    Q_PROPERTY(QString Instruction MEMBER Instruction)
    Q_PROPERTY(QString Content MEMBER Content)
    Q_PROPERTY(QString Footer MEMBER Footer)
    Q_PROPERTY(bool ShowFooter MEMBER ShowFooter)
    Q_PROPERTY(int Icon MEMBER Icon)
    Q_PROPERTY(int Buttons MEMBER Buttons)
public:
    explicit TaskDialog(QObject *owner = nullptr) : QObject(owner) {}

    QString Title;
    QString HeaderText;
    bool ShowHeader = false;
    QString Instruction;
    QString Content;
    QString Footer;
    bool ShowFooter = false;
    int Icon = tdiNone;
    int Buttons = tdbOK;

    // Shows the dialog modally; returns the button pressed (tdbCancel when it was closed).
    int Execute(QWidget *parent = nullptr);
};

// Shows dialogs; the default one builds Qt dialogs on the GUI thread.
class DialogPresenter {
public:
    virtual ~DialogPresenter();
    virtual int showTaskDialog(const TaskDialog &dialog, QWidget *parent) = 0;
    // A plain message box with an OK button.
    virtual void showMessage(const QString &text, const QString &caption, QWidget *parent) = 0;
    // An input box preset with `value`; true with the confirmed text in `value` on OK.
    virtual bool inputBox(const QString &caption, const QString &prompt, QString &value, QWidget *parent);
    // The print dialog over `printer`; true when the user chose to print.
    virtual bool printSetup(QPrinter &printer, QWidget *parent);
};

// Installs `presenter` (not owned); nullptr restores the default.
void setDialogPresenter(DialogPresenter *presenter);
DialogPresenter &dialogPresenter();

// A plain message box with an OK button; returns when it is closed.
void ShowMessage(const QString &text, const QString &caption = QString(), QWidget *parent = nullptr);
bool InputBox(const QString &caption, const QString &prompt, QString &value, QWidget *parent = nullptr);
bool PrintSetup(QPrinter &printer, QWidget *parent = nullptr);

} // namespace ui
