#pragma once
// The database add-in's module: the MySQL connection every wizard uses, the "MySQL"
// command bar (Upload, Download, Connection) kept in step with the connection and the
// explorer's selection, the upload error dialog, and the options page hook.

#include "addin/AddinModule.h"
#include "db/MyConnection.h"

namespace addin {
class CommandBarControl;
class ExplorerCommandBar;
class OutlookAppEvents;
} // namespace addin
namespace ui {
class TaskDialog;
}

namespace tallowdeck {

class TAddInModule : public addin::AddinModule {
    Q_OBJECT
public:
    explicit TAddInModule(QObject *parent = nullptr);
    ~TAddInModule() override;

    // The "MySQL" bar (object name adxOlExplorerCommandbar1): Upload, Download, Connection.
    addin::ExplorerCommandBar *MySqlBar = nullptr;
    db::MyConnection *MyConnection1 = nullptr;
    // The upload error dialog; each failed upload adds its mail's sender to the content.
    ui::TaskDialog *JSDialog1 = nullptr;
    addin::OutlookAppEvents *adxOutlookAppEvents = nullptr;

    void AddOptionsPage(addin::PropertyPages &pages) override;

    void adxCOMAddInModuleCreate(QObject *sender);
    void adxCOMAddInModuleAddInInitialize(QObject *sender);
    void adxCOMAddInModuleAddInBeginShutdown(QObject *sender);
    void adxCOMAddInModuleAddInFinalize(QObject *sender);
    void adxCOMAddInModuleOLExplorerClose(QObject *explorer);
    // The bar's buttons: the upload wizard, the download wizard, and the connection wizard
    // (or, while connected, disconnect).
    void UploadClick(QObject *sender);
    void DownloadClick(QObject *sender);
    void ConnectionClick(QObject *sender);
    void adxOutlookAppEventsExplorerSelectionChange(QObject *explorer);
    void adxOutlookAppEventsExplorerFolderSwitch(QObject *explorer);
    void MyConnection1AfterConnect(QObject *sender);
    void MyConnection1AfterDisconnect(QObject *sender);
    void MyConnection1ConnectionLost(QObject *sender, QObject *component, db::ConnLostCause cause,
                                     db::RetryMode &mode);
    void MyConnection1Error(QObject *sender, const db::EMyError &error, bool &fail);
    // Installed as the connection's error handler after every connection.
    void SilentConnectionError(QObject *sender, const db::EMyError &error, bool &fail);

private:
    addin::CommandBarControl *button(int index) const;
    // Items selected in the active explorer (0 without one).
    int selectedCount() const;
};

// The live add-in module, through which the wizards reach the connection, the application
// and the upload error dialog; nullptr while none is initialised.
extern TAddInModule *CurrentModule;

// The wizards' folder for temporary message files: the per-user data folder's Brindlecove/MySQL/.
QString TallowdeckTempFolder();
// The socket of the local MariaDB server that `build.sh run` starts, as its data folder (the
// per-user data folder's Brindlecove/Tallowdeck/mariadb/) names it; empty when it does not exist.
QString TallowdeckLocalSocket();
// That server's TCP port, as its data folder names it; 0 when unknown.
int TallowdeckLocalPort();

} // namespace tallowdeck
