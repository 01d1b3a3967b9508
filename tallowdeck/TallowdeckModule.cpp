/*
 * Builds the add-in's command bar, database connection, error dialog and Outlook event hooks in
 * one constructor, then answers the callbacks they raise. Button clicks run modal wizards or drop
 * the connection. The connection's own connect and disconnect handlers set captions and enabled
 * states, so the click handlers leave the buttons alone. Buttons are found by position, which ties
 * the handlers to the order of the button table. The helpers at the end name per-user paths and
 * read what the local server left there.
 */
#include "TallowdeckModule.h"

#include "ConnectionWizard.h"
#include "DownloadWizard.h"
#include "SettingsStore.h"
#include "UploadWizard.h"
#include "addin/AppEvents.h"
#include "addin/CommandBar.h"
#include "db/MyError.h"
#include "ui/TaskDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

#include <memory>

namespace tallowdeck {

// Set when the module is initialised, not when it is constructed, so it is still null while the
// constructor runs. It does not own the module.
TAddInModule *CurrentModule = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcTallowdeck, "tallowdeck")

enum class Glyph { Upload, Download, Connection };

// A database drum with an arrow up (upload), an arrow down (download) or a plug (connection).
QIcon drawGlyph(Glyph glyph) {
    // The drum fills x 1.5 to 10.5 of the 16-pixel square and the mark is drawn over its right
    // side. The body runs from y 4.5 to 12.5 and the two 4-high ellipses are centred on those
    // edges, which rounds both ends. The half-pixel offsets make a 1-pixel pen cover whole pixels.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 120), 1));
    p.setBrush(QColor(110, 150, 210));
    p.drawRect(QRectF(1.5, 4.5, 9, 8));
    p.drawEllipse(QRectF(1.5, 2.5, 9, 4));
    p.drawEllipse(QRectF(1.5, 10.5, 9, 4));
    p.setPen(QPen(glyph == Glyph::Connection ? QColor(200, 120, 20) : QColor(20, 140, 40), 2));
    QPainterPath path;
    switch (glyph) {
    case Glyph::Upload:
        path.moveTo(13, 14);
        path.lineTo(13, 3);
        path.moveTo(10.5, 6);
        path.lineTo(13, 3);
        path.lineTo(15.5, 6);
        break;
    case Glyph::Download:
        path.moveTo(13, 2);
        path.lineTo(13, 13);
        path.moveTo(10.5, 10);
        path.lineTo(13, 13);
        path.lineTo(15.5, 10);
        break;
    case Glyph::Connection:
        path.moveTo(11, 8);
        path.lineTo(15, 8);
        path.moveTo(13, 5);
        path.lineTo(13, 11);
        break;
    }
    // Without this the drum's brush would still be set, and drawPath would fill the open arrow
    // head as a triangle.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    return QIcon(pixmap);
}

struct ButtonSpec {
    const char *caption;
    bool enabled;
    bool beginGroup;
    const char *officeTag;
    Glyph glyph;
};

// The order is a contract: position 0 is upload, 1 download and 2 connection wherever button() is
// called. The first two start disabled because there is no connection yet, while the third must
// start enabled as the way to get one.
const ButtonSpec buttonSpecs[] = {
    {"MySQL Upload", false, false, "{7B04B041-9490-4BA3-9A46-F4B4BD53D2B9}", Glyph::Upload},
    {"Download", false, true, "{407C2DCA-4947-4BF8-99A4-06CF05BA6748}", Glyph::Download},
    {"MySQL Connection", true, true, "{7EE0A205-EEA4-4DFB-A68A-D1E3F6D54C73}", Glyph::Connection},
};

} // namespace

// The bar, connection, dialog and event source are created with this module as their parent, and
// the destructor deletes none of them itself.
TAddInModule::TAddInModule(QObject *parent) : addin::AddinModule(parent) {
    setObjectName(QStringLiteral("AddInModule"));
    setAddInName(QStringLiteral("VIzEDO"));
    SupportedApps = addin::ohaOutlook;
    OnCreate.bind(this, &TAddInModule::adxCOMAddInModuleCreate);
    OnAddInInitialize.bind(this, &TAddInModule::adxCOMAddInModuleAddInInitialize);
    OnAddInBeginShutdown.bind(this, &TAddInModule::adxCOMAddInModuleAddInBeginShutdown);
    OnAddInFinalize.bind(this, &TAddInModule::adxCOMAddInModuleAddInFinalize);
    OnOLExplorerClose.bind(this, &TAddInModule::adxCOMAddInModuleOLExplorerClose);
    // A silenced database error abandons its operation without a report.
    OnError = [](const std::exception &e, bool &handled) {
        // Any other exception leaves `handled` as it came in.
        if (dynamic_cast<const db::EAbort *>(&e))
            handled = true;
    };

    MySqlBar = new addin::ExplorerCommandBar(this);
    MySqlBar->setObjectName(QStringLiteral("adxOlExplorerCommandbar1"));
    MySqlBar->setCommandBarName(QStringLiteral("MySQL"));
    MySqlBar->Protection = addin::CommandBarProtection::NoChangeDock;
    for (const ButtonSpec &spec : buttonSpecs) {
        addin::CommandBarButton *b = MySqlBar->Controls()->AddButton(QString::fromLatin1(spec.caption));
        b->setEnabled(spec.enabled);
        b->setBeginGroup(spec.beginGroup);
        b->setOfficeTag(QString::fromLatin1(spec.officeTag));
        b->setTemporary(true);
        b->setStyle(addin::ControlStyle::IconAndCaption);
        b->setOlExplorerItemTypes(addin::olMailItem);
        b->setOlInspectorItemTypes(addin::olMailItem);
        b->setGlyph(drawGlyph(spec.glyph));
    }
    // Must follow the loop above, since button() asks the bar for controls that exist only once
    // they are added.
    button(0)->OnClick.bind(this, &TAddInModule::UploadClick);
    button(1)->OnClick.bind(this, &TAddInModule::DownloadClick);
    button(2)->OnClick.bind(this, &TAddInModule::ConnectionClick);

    MyConnection1 = new db::MyConnection(this);
    MyConnection1->setObjectName(QStringLiteral("MyConnection1"));
    MyConnection1->Options.LocalFailover = true;
    MyConnection1->setLoginPrompt(false);
    MyConnection1->AfterConnect = [this](QObject *s) { MyConnection1AfterConnect(s); };
    MyConnection1->AfterDisconnect = [this](QObject *s) { MyConnection1AfterDisconnect(s); };
    // Serves until the first successful connect, when MyConnection1AfterConnect puts
    // SilentConnectionError in its place.
    MyConnection1->OnError = [this](QObject *s, const db::EMyError &e, bool &fail) {
        MyConnection1Error(s, e, fail);
    };
    MyConnection1->OnConnectionLost = [this](QObject *s, QObject *c, db::ConnLostCause cause,
                                             db::RetryMode &mode) {
        MyConnection1ConnectionLost(s, c, cause, mode);
    };

    JSDialog1 = new ui::TaskDialog(this);
    JSDialog1->setObjectName(QStringLiteral("JSDialog1"));
    JSDialog1->Title = QStringLiteral("Upload Error");
    JSDialog1->Icon = ui::tdiError;
    JSDialog1->Instruction = QStringLiteral("A Message caused an error in processing..");
    // The closing newline lets names appended later start on a line of their own.
    JSDialog1->Content = QStringLiteral("The following messages caused an Error in Upload -\n");
    // The expanded text, shown in the footer.
    JSDialog1->Footer =
        QStringLiteral("Processing will stop at this E-mail - Any E-mails following this Error have "
                       "not been processed or deleted-");
    JSDialog1->ShowFooter = true;
    JSDialog1->ShowHeader = false;
    JSDialog1->Buttons = ui::tdbOK;

    adxOutlookAppEvents = new addin::OutlookAppEvents(this);
    adxOutlookAppEvents->setObjectName(QStringLiteral("adxOutlookAppEvents"));
    adxOutlookAppEvents->OnExplorerSelectionChange.bind(
        this, &TAddInModule::adxOutlookAppEventsExplorerSelectionChange);
    adxOutlookAppEvents->OnExplorerFolderSwitch.bind(this,
                                                     &TAddInModule::adxOutlookAppEventsExplorerFolderSwitch);
}

TAddInModule::~TAddInModule() {
    // Compared first, so that destroying a module that is not the current one leaves the pointer
    // to the live one intact.
    if (CurrentModule == this)
        CurrentModule = nullptr;
}

addin::CommandBarControl *TAddInModule::button(int index) const { return MySqlBar->Controls()->Item(index); }

// Goes through Qt's meta-object system by name, so the application's types are not needed here. If
// ActiveExplorer cannot be invoked or gives no explorer, the count is 0.
int TAddInModule::selectedCount() const {
    QObject *app = HostApplication();
    QObject *explorer = nullptr;
    if (!app || !QMetaObject::invokeMethod(app, "ActiveExplorer", Q_RETURN_ARG(QObject *, explorer)) ||
        !explorer)
        return 0;
    // A missing property yields an invalid QVariant, which converts to a null pointer and so also
    // counts as 0.
    QObject *selection = explorer->property("Selection").value<QObject *>();
    return selection ? selection->property("Count").toInt() : 0;
}

// The const_cast is needed because the category function returns a const reference while
// setEnabled changes the category. QtFatalMsg is not listed, as Qt does not let it be turned off.
void TAddInModule::adxCOMAddInModuleCreate(QObject *) {
    // Nothing of this add-in is logged.
    for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        const_cast<QLoggingCategory &>(lcTallowdeck()).setEnabled(type, false);
}

void TAddInModule::adxCOMAddInModuleAddInInitialize(QObject *) { CurrentModule = this; }

void TAddInModule::adxCOMAddInModuleAddInFinalize(QObject *) { CurrentModule = nullptr; }

// The Connected() test lets this and the explorer-close handler both run during one shutdown: the
// later one finds the connection closed and does nothing.
void TAddInModule::adxCOMAddInModuleAddInBeginShutdown(QObject *) {
    if (MyConnection1->Connected())
        MyConnection1->Disconnect();
}

// The sender is not looked at, so whichever explorer raises this ends the shared connection.
void TAddInModule::adxCOMAddInModuleOLExplorerClose(QObject *) {
    if (MyConnection1->Connected())
        MyConnection1->Disconnect();
}

void TAddInModule::UploadClick(QObject *) {
    // Freed when its modal run returns.
    const auto wizard = std::make_unique<TUpload>();
    // The modal run has its own event loop, so connection and selection handlers can run before
    // this call returns.
    wizard->exec();
}

void TAddInModule::DownloadClick(QObject *) {
    // Freed when its modal run returns.
    const auto wizard = std::make_unique<TDownload>();
    wizard->exec();
}

void TAddInModule::ConnectionClick(QObject *) {
    // One button serves both directions: while connected, a click only disconnects and no wizard
    // opens. MyConnection1AfterDisconnect then resets the bar.
    if (MyConnection1->Connected()) {
        MyConnection1->Disconnect();
        return;
    }
    // Freed when its modal run returns; freeing writes the remembered texts back, here, so
    // that a failed registry write is reported from this handler (and not tried again).
    const auto wizard = std::make_unique<TConnection>();
    wizard->exec();
    try {
        wizard->storage->Close();
    } catch (...) {
        // Rethrowing destroys the wizard during unwinding, and an exception leaving a destructor
        // at that point would end the program. The option therefore has to be cleared before the
        // throw.
        wizard->storage->Options &= ~TqvStorage::soSaveOnClose;
        throw;
    }
}

void TAddInModule::adxOutlookAppEventsExplorerSelectionChange(QObject *) {
    // Keeps upload and download disabled without a connection. A selection made before connecting
    // is not lost, because MyConnection1AfterConnect counts it again.
    if (!MyConnection1->Connected())
        return;
    // Enables only: a later empty selection leaves the buttons as they are.
    if (selectedCount() >= 1) {
        button(0)->setEnabled(true);
        button(1)->setEnabled(true);
    }
}

void TAddInModule::adxOutlookAppEventsExplorerFolderSwitch(QObject *) {}

// With no mail selected, a fresh connection leaves upload disabled and enables download and
// disconnect; with one or more selected, all three are enabled.
void TAddInModule::MyConnection1AfterConnect(QObject *) {
    button(2)->setEnabled(true);
    button(2)->setCaption(QStringLiteral("MySQL Disconnect"));
    MyConnection1->OnError = [this](QObject *s, const db::EMyError &e, bool &fail) {
        SilentConnectionError(s, e, fail);
    };
    if (selectedCount() >= 1) {
        button(0)->setEnabled(true);
        button(1)->setEnabled(true);
    }
    button(1)->setEnabled(true);
}

// Runs for disconnects from a click, a closing explorer or shutdown alike, so the bar is reset in
// one place.
void TAddInModule::MyConnection1AfterDisconnect(QObject *) {
    button(2)->setEnabled(true);
    button(2)->setCaption(QStringLiteral("MySQL Connect"));
    button(0)->setEnabled(false);
    button(1)->setEnabled(false);
}

// The cause is not examined: each kind of loss gets the same answer.
void TAddInModule::MyConnection1ConnectionLost(QObject *, QObject *, db::ConnLostCause, db::RetryMode &mode) {
    // A new session for the next step; the interrupted statement fails with the loss, since the
    // server may have carried it out already.
    mode = db::RetryMode::rmReconnect;
}

void TAddInModule::MyConnection1Error(QObject *, const db::EMyError &, bool &fail) { fail = false; }

// Clearing `fail` silences the error here; the module's OnError does the rest by treating an
// EAbort as handled.
void TAddInModule::SilentConnectionError(QObject *, const db::EMyError &, bool &fail) { fail = false; }

void TAddInModule::AddOptionsPage(addin::PropertyPages &pages) {
    // The page is named by a string, so a wrong name shows up only at run time, as a failed
    // result.
    const HRESULT hr = pages.Add(Variant::fromWide(QStringLiteral("Tallowdeck.VIzEDOOptions")),
                                 QStringLiteral("Tallowdeck"));
    // The cast to unsigned prints a negative HRESULT as its usual eight hex digits: E_FAIL appears
    // as 0x80004005.
    if (FAILED(hr))
        throw std::runtime_error(QStringLiteral("The options page could not be added (0x%1)")
                                     .arg(quint32(hr), 8, 16, QLatin1Char('0'))
                                     .toStdString());
}

// Only names the folder and does not make it. The final slash lets a file name be appended
// directly.
QString TallowdeckTempFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Brindlecove/MySQL/");
}

namespace {

// The first line of the local server's file `name` (`socket`, `port`), which build.sh writes.
QString localServerFile(const QString &name) {
    // A file that cannot be opened gives an empty string, which the callers turn into "no socket"
    // or port 0.
    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Brindlecove/Tallowdeck/mariadb/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readLine()).trimmed();
}

} // namespace

QString TallowdeckLocalSocket() {
    const QString path = localServerFile(QStringLiteral("socket"));
    // The file naming the socket can outlast the socket itself, so the path is returned only if
    // something exists there.
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

// toInt gives 0 for empty or non-numeric text, which is the "unknown" value; a line "3306" with
// its line end gives 3306.
int TallowdeckLocalPort() { return localServerFile(QStringLiteral("port")).toInt(); }

} // namespace tallowdeck
