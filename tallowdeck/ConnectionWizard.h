#pragma once
// The connection wizard: page Server takes the user name, password, server and port and
// connects the module's MySQL connection; page Database lists the server's databases and sets
// the chosen one. The user name, server and port are kept under
// HKEY_CURRENT_USER\Software\Brindlecove\Tallowdeck, section Connection.MySQL; the password
// and the database never are.
//
// exec() returns Accepted after Finish (the connection stays open), Rejected otherwise (the
// connection is closed). Every way out goes through a close event, which the property saver
// needs to store the texts.

#include "WizardDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TqvPropSaver;
class TqvRegData;
class TqvStorage;

namespace db {
class EMyError;
}
namespace ui {
class TaskDialog;
}

namespace tallowdeck {

class TConnection : public TWizardDialog {
    Q_OBJECT
public:
    explicit TConnection(QWidget *parent = nullptr);
    ~TConnection() override;

    QTabWidget *pages = nullptr;
    QWidget *sServer = nullptr;
    QLineEdit *sUserName = nullptr;
    QLineEdit *sPassword = nullptr;
    QLineEdit *sIP = nullptr;
    QLineEdit *sPort = nullptr;
    QPushButton *sContinue = nullptr;
    QPushButton *serverCancelButton = nullptr;
    QWidget *sDatabase = nullptr;
    QComboBox *sDatabaseList = nullptr;
    QPushButton *sFinish = nullptr;
    QPushButton *databaseCancelButton = nullptr;
    ui::TaskDialog *errorDialog = nullptr;
    TqvStorage *storage = nullptr;
    TqvRegData *registryData = nullptr;
    TqvPropSaver *propertySaver = nullptr;

    void FormCreate();
    void FormCloseQuery(bool &canClose);
    void sUserNameChange();
    // False when the typed character is to be discarded.
    bool sPortKeyPress(QChar key);
    void sContinueClick();
    void sDatabaseListSelect(int index);
    void databaseCancelClick();
    void ShowConnectionError(QObject *sender, const db::EMyError &error, bool &fail);
    // With "localhost" (or no server) the connection goes through the local server's socket,
    // whatever the port: the port shown is then that server's.
    void showLocalPort();

    // Finish and Cancel go through here: the dialog closes (with a close event) and exec()
    // returns `result`.
    void closeWith(int result);
    void accept() override { closeWith(Accepted); }
    void reject() override { closeWith(Rejected); }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the pages and wires them to the handlers (ConnectionWizardForm.cpp).
    void buildForm();

    int m_closeResult = Rejected;
};

} // namespace tallowdeck
