/*
 * Holds the add-in's main module: it builds the menus, ribbon and panes, starts the PHP engine and
 * runs a script over a queue of mails. Menu and ribbon handlers lead to RunProcessList, which
 * makes each queued record the PHP module's current item, fills its variables and executes the
 * code. Events are handled during a run so that the user can cancel, which is why m_running
 * refuses a second run and why panes are looked up afresh at each step. Run records belong to the
 * module and stay until it is destroyed, so panes and error records can point to them.
 */
#include "QuillmereModule.h"

#include "CustomVariables.h"
#include "FolderLookups.h"
#include "HostDialogs.h"
#include "PhpModule.h"
#include "PhpSettingsDialog.h"
#include "RegistryEnhanced.h"
#include "ResultPane.h"
#include "ScriptCatalogue.h"
#include "ScriptEditorPage.h"
#include "ScriptManagerWindow.h"
#include "StatusPane.h"
#include "TreeEvent.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QUrl>

#include <chrono>
#include <thread>

namespace quillmere {

// Shared by this module and the settings dialog. With another key, settings stored so far would no
// longer be found.
const char *const QuillmereKey = "Software\\Quillmere";
const char *const HelpPageUrl = "https://quillmere.brindlecove.example/Help/Frames.html";
const char *const PHPMailTemplate = "<?php\r\n\r\n\r\n\r\n\r\n?>";
// Doubles as a marker: it is handed to StopRequest and comes back as the error text, which
// PHPEngine1ScriptError and runComposeCommand compare to tell a stop by the user from a real
// error. A script error with exactly this text is taken for a stop.
const char *const ScriptStoppedMessage = "Script stopped by user";

// Set when the add-in is initialised and cleared when it is finalised or destroyed. Code outside
// the class has to allow for null.
TAddInModule *AddInModule = nullptr;

namespace {

// The add-in's own pictures: a rounded square in the control's colour with a letter.
QIcon glyph(const QColor &colour, const QString &letter, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so the corners outside the rounded square must be
    // cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker(140));
    // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it sharp. For
    // size 16 the square runs from 0.5 to 15.5 with a corner radius of 3.2, and the letter is 10
    // pixels high.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(size * 2 / 3);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

uint32_t tickCount() {
    using namespace std::chrono;
    // Taken from the steady clock, so setting the system time does not lengthen or shorten a
    // delay.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The engine's dialogs (the built-in message and input boxes) as the add-in's own.
class EngineDialogs : public IHostDialogs {
public:
    void ShowMessage(const QString &text, const QString &caption) override { ui::ShowMessage(text, caption); }
    bool InputBox(const QString &caption, const QString &prompt, QString &value) override {
        return ui::InputBox(caption, prompt, value);
    }
};

// Static because the engine side holds its address from SetHostDialogs until the module's
// destructor resets it to null.
EngineDialogs engineDialogs;

// The hourglass while a compose run works.
struct WaitCursor {
    // Pushes one cursor and pops one. pollRunningRequest replaces the top cursor instead of
    // pushing another, so the count still balances.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Waits while the window stays alive. Event handlers run inside this call, so a caller must
// already be protected against being entered again. A slow handler makes the wait longer than
// asked.
void DelayWithMessages(uint32_t Milliseconds) {
    const uint32_t deadline = tickCount() + Milliseconds;
    while (deadline > tickCount()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Gives up the processor between rounds; without it the loop would keep one core busy for
        // the whole wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Uses the module's own guard when there is one and falls back to plain message boxes. On the
// fallback path false means that the command threw and the user has already been told, so the
// caller need not report it again.
bool RunGuarded(const std::function<void()> &command) {
    if (AddInModule)
        return AddInModule->guard(command);
    try {
        command();
        return true;
    } catch (const std::exception &e) {
        ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Quillmere Error"));
    } catch (...) {
        ui::ShowMessage(QStringLiteral("Unknown error"), QStringLiteral("Quillmere Error"));
    }
    return false;
}

void OpenWithDesktop(const QUrl &url) {
    if (!QDesktopServices::openUrl(url))
        throw std::runtime_error(
            QStringLiteral("No program opens %1: install a desktop opener (xdg-open) with a program for it")
                .arg(url.toDisplayString())
                .toStdString());
}

// Tries VISUAL, then EDITOR, then whatever the desktop opens the file with.
void OpenInTextEditor(const QString &file) {
    QString editor = qEnvironmentVariable("VISUAL");
    if (editor.isEmpty())
        editor = qEnvironmentVariable("EDITOR");
    if (editor.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            throw std::runtime_error(
                QStringLiteral("No program opens %1: set $VISUAL or $EDITOR to your text "
                               "editor, or install a desktop opener (xdg-open)")
                    .arg(file)
                    .toStdString());
        return;
    }
    // The variable may hold options: "edit --wait" gives the program "edit" and the argument
    // "--wait". The file is appended after the split, so a path with spaces stays one argument.
    QStringList args = QProcess::splitCommand(editor);
    const QString program = args.takeFirst();
    args << file;
    // Detached: the add-in does not wait for the editor, and the editor can outlive it.
    if (!QProcess::startDetached(program, args))
        throw std::runtime_error(
            QStringLiteral("The text editor %1 could not be started").arg(program).toStdString());
}

// Opens the path the engine holds, not the stored one. A file just picked in the settings dialog
// is opened here after the engine has been restarted.
void OpenPHPIni() {
    const QString iniPath =
        AddInModule && AddInModule->PHPModule ? AddInModule->PHPModule->PHPEngine1->IniPath : QString();
    if (iniPath.isEmpty())
        throw std::runtime_error(
            "No php.ini is chosen: choose one as \"PHP INI Path\" in Quillmere > PHP Server "
            "Properties");
    OpenInTextEditor(iniPath);
}

QString ComposeBodyText(const QByteArray &output) {
    // A mail's text holds no NUL: it becomes U+FFFD, as invalid UTF-8 bytes do.
    QString text = QString::fromUtf8(output);
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    return text;
}

// Gives the script uniform CR LF line ends and a final one, and cuts it at the first NUL. The text
// a, CR, b, LF, LF, c becomes a, CR LF, b, CR LF, CR LF, c, CR LF. An empty text, or one that
// starts with NUL, stays empty and gets no line end. Running the result through again changes
// nothing.
QByteArray NormalizeLineBreaks(const QByteArray &text) {
    const int nul = text.indexOf('\0');
    const QByteArray t = nul < 0 ? text : text.left(nul);
    if (t.isEmpty())
        return {};
    QByteArray out;
    // Room for some growth, as a lone CR or LF becomes two bytes: 1600 bytes reserve 1702. It is
    // just a hint; text with many short lines makes the array grow further.
    out.reserve(t.size() + t.size() / 16 + 2);
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\r') {
            // Skips the LF of a pair so that it does not count as a second line end. The bounds
            // test covers a CR as the last byte.
            if (i + 1 < t.size() && t[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

// Builds everything the user sees and binds the events last, since bindEvents needs the context
// menu and the application events object. The PHP module is made later, in the create handler;
// until then PHPModule must be taken as possibly null.
TAddInModule::TAddInModule(QObject *parent) : addin::AddinModule(parent) {
    setObjectName(QStringLiteral("AddInModule"));
    setAddInName(QStringLiteral("ClassQuillmere"));
    SupportedApps = addin::ohaOutlook;

    REG = new TRegistryEnhanced(this);
    REG->setObjectName(QStringLiteral("REG"));
    REG->Key = QString::fromLatin1(QuillmereKey);
    REG->RootKey = TRegistryEnhanced::hkCurrentUser;
    REG->BinaryType = TRegistryEnhanced::btNone;

    buildCommandBar();
    buildMainMenu();
    buildContextMenu();
    buildRibbon();

    adxAppEvents = new addin::OutlookAppEvents(this);
    adxAppEvents->setObjectName(QStringLiteral("adxAppEvents"));
    PaneManager = new addin::FormsManager(this);
    PaneManager->setObjectName(QStringLiteral("adxOlFormsManager1"));
    // 0: the status pane; 1: the result pane. Their folders are set when they are shown.
    auto pane = [this](const char *formClass, addin::ExplorerLayout layout, bool enabled, bool closeButton) {
        addin::FormsManagerItem *item = PaneManager->AddItem();
        item->FormClassName = QString::fromLatin1(formClass);
        item->ExplorerLayoutKind = layout;
        item->Enabled = enabled;
        item->AlwaysShowHeader = true;
        item->CloseButton = closeButton;
        item->ExplorerItemTypes = 0;
        item->InspectorItemTypes = 0;
    };
    // The order of these two calls fixes the indexes: StatusPane reads item 0 and
    // ShowResultBrowser opens item 1. The class names have to match those registered by
    // TPaneClassRegistration.
    pane("TadxOlForm2", addin::elBottomSubpane, true, false);
    pane("TadxOlForm3", addin::elTopSubpane, false, true);
    ErrorDialog = new ui::TaskDialog(this);
    ErrorDialog->setObjectName(QStringLiteral("JSDialog1"));
    bindEvents();
}

// Tears down in dependency order. The PHP module goes first, while the host dialogs are still
// installed, because a request that is finishing may still open one.
TAddInModule::~TAddInModule() {
    if (AddInModule == this)
        AddInModule = nullptr;
    // The engine waits for running requests, stops and unloads the runtime.
    delete PHPModule;
    PHPModule = nullptr;
    SetHostDialogs(nullptr);
    // These are guarded pointers: one whose object is already gone, for example with its owner, is
    // null, and deleting null does nothing.
    delete ScriptEngine.data();
    delete ScriptCatalogue.data();
    delete VariablesForm.data();
}

// Positions matter: ScriptsPopup takes the control at index 1, so a button added ahead of the
// scripts popup would break it.
void TAddInModule::buildCommandBar() {
    ExplorerCommandBar = new addin::ExplorerCommandBar(this);
    ExplorerCommandBar->setObjectName(QStringLiteral("adxOlExplorerCommandbar1"));
    ExplorerCommandBar->setCommandBarName(QStringLiteral("Custom 1"));
    addin::CommandBarControls *controls = ExplorerCommandBar->Controls();
    auto setUp = [](addin::CommandBarControl *c, const QString &tag, bool beginGroup) {
        c->setTemporary(true);
        c->setBeginGroup(beginGroup);
        c->setOfficeTag(tag);
        c->setOlExplorerItemTypes(addin::olMailItem);
        c->setOlInspectorItemTypes(addin::olMailItem);
        c->setStyle(addin::ControlStyle::IconAndCaption);
    };
    auto button = [&](const QString &caption, const QString &tag, bool beginGroup, const QColor &colour,
                      const QString &letter, void (TAddInModule::*handler)(QObject *)) {
        addin::CommandBarButton *b = controls->AddButton(caption);
        setUp(b, tag, beginGroup);
        b->setGlyph(glyph(colour, letter, 16));
        // The handler is a member function bound to this module, so the controls, which are owned
        // by the module, do not outlive their target.
        b->OnClick.bind(this, handler);
    };
    button(QStringLiteral("PHP Designer"), QStringLiteral("Quillmere.PHPDesigner"), false, QColor(0x4f5b93),
           QStringLiteral("P"), &TAddInModule::PhpDesignerClick);
    addin::CommandBarPopup *scripts = controls->AddPopup(QStringLiteral("MY PHP Scripts"));
    setUp(scripts, QStringLiteral("Quillmere.MyPHPScripts"), true);
    // Starts disabled, as nothing is selected yet; the selection handler enables it once at least
    // one item is selected.
    scripts->setEnabled(false);
    scripts->setVisible(false);
    button(QStringLiteral("Custom Variables"), QStringLiteral("Quillmere.CustomVariables"), false,
           QColor(0x2e7d32), QStringLiteral("V"), &TAddInModule::CustomVariablesClick);
    button(QStringLiteral("New PHP Mail"), QStringLiteral("Quillmere.NewPHPMail"), true, QColor(0x1565c0),
           QStringLiteral("M"), &TAddInModule::NewPhpMailClick);
    button(QStringLiteral("PHP INI"), QStringLiteral("Quillmere.PHPIni"), false, QColor(0x6d4c41),
           QStringLiteral("I"), &TAddInModule::PhpIniClick);
    button(QStringLiteral("Help"), QStringLiteral("Quillmere.Help"), true, QColor(0xc62828),
           QStringLiteral("?"), &TAddInModule::HelpClick);
}

void TAddInModule::buildMainMenu() {
    ExplorerMainMenu = new addin::ExplorerMainMenu(this);
    ExplorerMainMenu->setObjectName(QStringLiteral("adxOlExplorerMainMenu1"));
    addin::CommandBarControls *controls = ExplorerMainMenu->Controls();
    const std::pair<const char *, int> builtIns[] = {
        {"&File", addin::MenuIdFile}, {"&Edit", addin::MenuIdEdit},   {"&View", addin::MenuIdView},
        {"&Go", addin::MenuIdGo},     {"&Tools", addin::MenuIdTools}, {"&Help", addin::MenuIdHelp}};
    // The host's own menus are addressed by their ids, while the add-in's popup below has none and
    // is marked by its tag.
    for (const auto &[caption, id] : builtIns) {
        addin::CommandBarPopup *menu = controls->AddPopup(QString::fromLatin1(caption));
        menu->setId(id);
        menu->setTemporary(true);
        menu->setOlExplorerItemTypes(addin::olAllItems);
    }
    addin::CommandBarPopup *own = controls->AddPopup(QStringLiteral("Quillmere"));
    own->setTemporary(true);
    own->setOlExplorerItemTypes(addin::olAllItems);
    own->setOfficeTag(QStringLiteral("Quillmere.Menu"));
    addin::CommandBarButton *props = own->Controls()->AddButton(QStringLiteral("PHP Server Properties"));
    props->setTemporary(true);
    props->setOfficeTag(QStringLiteral("Quillmere.PHPServerProperties"));
    props->setGlyph(glyph(QColor(0x455a64), QStringLiteral("S"), 16));
    props->OnClick.bind(this, &TAddInModule::PhpServerPropertiesClick);
}

void TAddInModule::buildContextMenu() {
    ItemContextMenu = new addin::ContextMenu(this);
    ItemContextMenu->setObjectName(QStringLiteral("adxContextMenu1"));
    ItemContextMenu->setCommandBarName(QLatin1String(addin::ItemContextMenuName));
    // Has to stay the first control and a popup: ExecutesPopup fetches index 0 and casts it
    // without a check.
    addin::CommandBarPopup *popup =
        ItemContextMenu->Controls()->AddPopup(QStringLiteral("Quillmere Executes"));
    popup->setTemporary(true);
    popup->setOfficeTag(QStringLiteral("Quillmere.Executes"));
    popup->setOlExplorerItemTypes(addin::olMailItem);
}

// Separators count as controls, so the group's indexes are Send 0, separator 1, Process 2, mode
// toggle 3, separator 4, variables 5. SendPHPMailButton, ProcessPHPMailButton and PHPModeButton
// use 0, 2 and 3 and must follow any change here.
void TAddInModule::buildRibbon() {
    ComposeRibbonTab = new addin::RibbonTab(this);
    ComposeRibbonTab->setObjectName(QStringLiteral("adxRibbonTab1"));
    ComposeRibbonTab->setIdMso(QLatin1String(addin::TabNewMailMessage));
    ComposeRibbonTab->Ribbons = addin::RibbonOutlookMailCompose;
    addin::RibbonGroup *group = ComposeRibbonTab->AddGroup(QStringLiteral("Quillmere"));
    group->InsertBeforeIdMso = QStringLiteral("GroupClipboard");
    group->Ribbons = addin::RibbonOutlookMailCompose;
    auto large = [](addin::RibbonControl *c, const QColor &colour, const QString &letter) {
        c->setSize(addin::RibbonSize::Large);
        c->setGlyph(glyph(colour, letter, 32));
        return c;
    };
    addin::RibbonControl *send =
        large(group->AddButton(QStringLiteral("Send PHP Mail")), QColor(0x1565c0), QStringLiteral("S"));
    // Send and Process start disabled; turning PHP mode on or creating a new PHP mail enables
    // them.
    send->setEnabled(false);
    send->OnClick.bind(this, &TAddInModule::RibbonSendPhpMailClick);
    group->AddSeparator();
    addin::RibbonControl *process =
        large(group->AddButton(QStringLiteral("Process PHP Mail")), QColor(0x4f5b93), QStringLiteral("P"));
    process->setDescription(QStringLiteral("Process this Email with PHP"));
    process->setEnabled(false);
    process->OnClick.bind(this, &TAddInModule::RibbonProcessPhpMailClick);
    addin::RibbonControl *mode = large(group->AddToggleButton(QStringLiteral("Enable PHP Mode")),
                                       QColor(0x6d4c41), QStringLiteral("M"));
    mode->OnClick.bind(this, &TAddInModule::RibbonPhpModeClick);
    group->AddSeparator();
    addin::RibbonControl *vars =
        large(group->AddButton(QStringLiteral("Custom Variables")), QColor(0x2e7d32), QStringLiteral("V"));
    vars->OnClick.bind(this, &TAddInModule::RibbonCustomVariablesClick);
}

void TAddInModule::bindEvents() {
    OnCreate.bind(this, &TAddInModule::adxCOMAddInModuleCreate);
    OnAddInInitialize.bind(this, &TAddInModule::adxCOMAddInModuleAddInInitialize);
    OnAddInStartupComplete.bind(this, &TAddInModule::adxCOMAddInModuleAddInStartupComplete);
    OnAddInBeginShutdown.bind(this, &TAddInModule::adxCOMAddInModuleAddInBeginShutdown);
    OnAddInFinalize.bind(this, &TAddInModule::adxCOMAddInModuleAddInFinalize);
    OnError.bind(this, &TAddInModule::adxCOMAddInModuleError);
    adxAppEvents->OnExplorerSelectionChange.bind(this, &TAddInModule::adxAppEventsExplorerSelectionChange);
    adxAppEvents->OnItemContextMenuDisplay.bind(this, &TAddInModule::adxAppEventsItemContextMenuDisplay);
    adxAppEvents->OnInspectorClose.bind(this, &TAddInModule::adxAppEventsInspectorClose);
    // Subscribed, with nothing to do.
    adxAppEvents->OnItemSend = [](QObject *, bool &) {};
    adxAppEvents->OnNewMail = [] {};
    adxAppEvents->OnExplorerActivate = [](QObject *) {};
    adxAppEvents->OnExplorerFolderSwitch = [](QObject *) {};
    ItemContextMenu->OnBeforeAddControls.bind(this, &TAddInModule::ItemContextMenuBeforeAddControls);
}

// Index 1 comes from buildCommandBar, where the popup is added second.
addin::CommandBarControl *TAddInModule::ScriptsPopup() const {
    return ExplorerCommandBar->Controls()->Item(1);
}

addin::CommandBarPopup *TAddInModule::ExecutesPopup() const {
    return static_cast<addin::CommandBarPopup *>(ItemContextMenu->Controls()->Item(0));
}

addin::RibbonControl *TAddInModule::SendPHPMailButton() const {
    return ComposeRibbonTab->Controls(0)->Controls(0);
}
addin::RibbonControl *TAddInModule::ProcessPHPMailButton() const {
    return ComposeRibbonTab->Controls(0)->Controls(2);
}
addin::RibbonControl *TAddInModule::PHPModeButton() const {
    return ComposeRibbonTab->Controls(0)->Controls(3);
}

// The module keeps ownership and hands out a plain pointer. It stays valid as more records are
// added, because the vector moves the owning pointers and not the records. Clearing ProcessList
// drops pointers and frees nothing.
TProcessItem *TAddInModule::NewProcessItem() {
    m_records.push_back(std::make_unique<TProcessItem>());
    return m_records.back().get();
}

// Null when the pane has no instance, for example in a folder it is not shown for, or when the
// form does not implement the interface. The answer can change whenever events are handled, so it
// should not be kept across such a point.
IRunStatusPane *TAddInModule::StatusPane() const {
    if (PaneManager->Count() == 0 || PaneManager->Items(0)->FormInstanceCount() == 0)
        return nullptr;
    return dynamic_cast<IRunStatusPane *>(PaneManager->Items(0)->FormInstances(0));
}

// Takes the script from the first queued record. A compose run has no script record, so the result
// is null then even though a run is going on; use BusyReason to ask whether one is.
TTreeEvent *TAddInModule::RunningScript() const {
    return m_running && !ProcessList.isEmpty() ? ProcessList[0]->Script : nullptr;
}

// An empty text means that nothing is running, so callers can use the result both as the test and
// as the message.
QString TAddInModule::BusyReason() const {
    if (!m_running)
        return {};
    return QStringLiteral("A PHP script is running. Press Cancel in the status pane (Stop for a mail being "
                          "composed) or wait until it has finished.");
}

// For the start of a run over selected mails, which makes no sense without a pane. Later steps use
// StatusPane and skip the output, so a pane that vanishes halfway does not end the run.
IRunStatusPane *TAddInModule::RequireStatusPane() const {
    // Panes are shown for the Inbox and the folders directly below it only.
    IRunStatusPane *pane = StatusPane();
    if (!pane)
        throw std::runtime_error(
            "The status pane is not shown for this folder: scripts run over the mails of "
            "the Inbox and of the folders directly below it");
    return pane;
}

// --- life cycle

void TAddInModule::adxCOMAddInModuleCreate(QObject *) {
    // Installed before the engine starts, so that the built-in message and input boxes already
    // have their dialogs when the first script runs.
    SetHostDialogs(&engineDialogs);
    PHPModule = new TPHPModule(this);
    InstallScriptEditorHooks(this);
    // Folder and php.ini path have to be set before Activate, which starts the runtime with them.
    PHPModule->PHPEngine1->DLLFolder = REG->ReadValue(QStringLiteral("UserDLLFolder")).toText();
    PHPModule->PHPEngine1->IniPath = REG->ReadValue(QStringLiteral("UserPHPini")).toText();
    try {
        PHPModule->PHPEngine1->Activate();
    } catch (const std::exception &e) {
        // Rethrown with advice on what to do. PHPModule stays in place, so the settings dialog can
        // still start its engine with another folder.
        throw EKestrelErrorEx(
            QStringLiteral("The PHP runtime could not be loaded: %1. Choose the folder that holds "
                           "%2 as \"PHP DLL Folder\" in Quillmere > PHP Server Properties.")
                .arg(QString::fromUtf8(e.what()), QLatin1String(PHPRuntimeFileName))
                .toStdString());
    }
}

// Tells two cases apart because the remedy differs. A runtime that is loaded cannot be exchanged
// in this process, so it can just be started again; when none is loaded, a newly chosen folder
// works at once.
QString TAddInModule::EngineNotActiveMessage() const {
    const QString loaded = quillmere::LoadedRuntimeFile();
    if (!loaded.isEmpty())
        return QStringLiteral("PHP engine is not active: the PHP runtime %1 is loaded but not running. Press "
                              "Restart Server in Quillmere > PHP Server Properties to start it again; a "
                              "runtime of another folder takes effect when the add-in starts next.")
            .arg(loaded);
    const QString folder = PHPModule ? PHPModule->PHPEngine1->DLLFolder : QString();
    return QStringLiteral("PHP engine is not active: the PHP runtime did not start from the runtime folder "
                          "setting \"PHP DLL Folder\" (%1). Choose the folder that holds %2 in Quillmere > "
                          "PHP Server Properties and press Restart Server there: the runtime loads at once.")
        .arg(folder.isEmpty() ? QStringLiteral("empty: the loader's search path") : folder,
             QLatin1String(PHPRuntimeFileName));
}

void TAddInModule::adxCOMAddInModuleAddInInitialize(QObject *) {
    // From here on free functions, host functions and dialogs can reach the module through the
    // global.
    AddInModule = this;
    // Qt's widgets need no per-library initialisation.
}

void TAddInModule::adxCOMAddInModuleAddInStartupComplete(QObject *) {
    // The script manager window opens the script database and loads the scripts with their
    // run buttons; the custom-variables window shows its table Variables. Both start hidden.
    if (!ScriptEngine) {
        auto engine = std::make_unique<TScriptEngine>(this);
        ScriptEngine = engine.get();
        ScriptCatalogue = engine->Catalogue;
        engine.release();
        if (PHPModule) {
            // The lambda is stored in the PHP module and may outlive the catalogue. The guarded
            // pointer makes it return an empty list then instead of reading a deleted object.
            QPointer<TScriptCatalogue> c = ScriptCatalogue;
            PHPModule->CustomVariables = [c] {
                return c ? c->CustomVariables() : QList<QPair<QString, QString>>();
            };
        }
    }
    // The namespace is written out because the engine has a type of the same name for a request's
    // variables. Without an open table no window is made, and showCustomVariables reports that.
    if (!VariablesForm && ScriptCatalogue && ScriptCatalogue->ABSTable1)
        VariablesForm = new quillmere::TPHPVariables(ScriptCatalogue->ABSTable1);
}

// The window is deleted here, ahead of the destructor, while the script database it displays is
// still open. The destructor then finds a null pointer.
void TAddInModule::adxCOMAddInModuleAddInBeginShutdown(QObject *) {
    delete VariablesForm.data();
    VariablesForm = nullptr;
}

void TAddInModule::adxCOMAddInModuleAddInFinalize(QObject *) {
    if (AddInModule == this)
        AddInModule = nullptr;
}

// One dialog object serves all errors, so each field is set again on each call. Handled is set
// first, before the dialog starts to wait for the user. PhpDesignerClick calls this directly for
// its own failures.
void TAddInModule::adxCOMAddInModuleError(const std::exception &E, bool &Handled) {
    Handled = true;
    ErrorDialog->Title = QStringLiteral("Quillmere Error");
    ErrorDialog->HeaderText = QStringLiteral("Program Error Reporting Service");
    ErrorDialog->ShowHeader = true;
    ErrorDialog->Instruction = QStringLiteral("General PHP Error::");
    ErrorDialog->Content = QString::fromUtf8(E.what());
    ErrorDialog->Icon = ui::tdiWarning;
    ErrorDialog->Buttons = ui::tdbOK;
    ErrorDialog->Footer = QStringLiteral("Quillmere, mail scripts in PHP, by Brindlecove");
    ErrorDialog->ShowFooter = true;
    ErrorDialog->Execute();
}

// --- explorer and inspector events

QObject *TAddInModule::activeExplorer() const {
    // Yields null when the host is absent or is no mail application, so callers need one test for
    // all of these.
    auto *app = qobject_cast<outlook::Application *>(HostApplication());
    return app ? app->activeExplorer() : nullptr;
}

void TAddInModule::adxAppEventsExplorerSelectionChange(QObject *) {
    auto *explorer = qobject_cast<outlook::Explorer *>(activeExplorer());
    const int n = explorer ? explorer->selection()->count() : 0;
    // The run action is just switched off here, when the selection is empty; a new selection does
    // not switch it back on at this place. The action is found by object name, so renaming it
    // would make this step do nothing.
    if (n == 0 && ScriptEngine)
        if (auto *execute = ScriptEngine->findChild<QAction *>(QStringLiteral("AXExecute")))
            execute->setEnabled(false);
    ScriptsPopup()->setEnabled(n >= 1);
}

void TAddInModule::adxAppEventsItemContextMenuDisplay(QObject *, QObject *) {
    addin::CommandBarPopup *popup = ExecutesPopup();
    auto *explorer = qobject_cast<outlook::Explorer *>(activeExplorer());
    const int n = explorer ? explorer->selection()->count() : 0;
    popup->setEnabled(n >= 1);
    // Enabled exactly when the first selected item is a mail item.
    outlook::MailItem *first = nullptr;
    // Items are counted from 1. With an empty selection the access may throw, which is taken as
    // "no mail" and leaves the popup disabled.
    try {
        first = explorer ? outlook::asMailItem(explorer->selection()->Item(1)) : nullptr;
    } catch (const std::exception &) {
        first = nullptr;
    }
    popup->setEnabled(first != nullptr);
}

void TAddInModule::ItemContextMenuBeforeAddControls(QObject *) {
    for (addin::CommandBarControl *button : ExecutesPopup()->Controls()->items()) {
        // Each button carries its script as a tag. One without a script, or whose script file was
        // not found, is shown but cannot be clicked.
        auto *script = button->TagAs<TTreeEvent>();
        button->setEnabled(script && script->FileFound);
    }
}

// The module has a single set of ribbon controls, so they go back to their starting state when a
// mail window closes. Otherwise the next window could begin with PHP mode shown as on.
void TAddInModule::adxAppEventsInspectorClose(QObject *) {
    PHPModeButton()->setPressed(false);
    SendPHPMailButton()->setEnabled(false);
    ProcessPHPMailButton()->setEnabled(false);
}

// --- command bar and menu

void TAddInModule::PhpDesignerClick(QObject *) {
    // The script manager window is created at start-up complete, and here when it is missing.
    if (!ScriptEngine) {
        // Creation failures are shown here and end the command, so the code below is not reached
        // without a reason being given.
        try {
            adxCOMAddInModuleAddInStartupComplete(this);
        } catch (const std::exception &e) {
            bool handled = false;
            adxCOMAddInModuleError(e, handled);
            return;
        }
    }
    if (ScriptEngine) {
        // All three are needed: show makes a hidden window visible, raise puts it on top of the
        // others and activateWindow gives it the keyboard.
        ScriptEngine->show();
        ScriptEngine->raise();
        ScriptEngine->activateWindow();
    }
}

void TAddInModule::showCustomVariables() {
    // The window is made with the script database; when that could not be opened at start-up,
    // opening it again says why.
    if (!VariablesForm)
        adxCOMAddInModuleAddInStartupComplete(this);
    // The second test covers a catalogue that exists without an open table, a case in which the
    // start-up handler returns normally and makes no window.
    if (!VariablesForm)
        throw std::runtime_error("The custom variables cannot be shown: the script database is not open");
    VariablesForm->show();
}

void TAddInModule::CustomVariablesClick(QObject *) { showCustomVariables(); }

void TAddInModule::NewPhpMailClick(QObject *) {
    auto *app = qobject_cast<outlook::Application *>(HostApplication());
    if (!app)
        throw outlook::EOutlookError(QStringLiteral("The mail application is not connected"));
    outlook::MailItem *mail = outlook::asMailItem(app->CreateItem(outlook::olMailItem));
    if (!mail)
        throw outlook::EOutlookError(QStringLiteral("The new item is no mail item"));
    outlook::Inspector *inspector = mail->inspector();
    // Plain text is set before the body, because the body is program code and must not pick up
    // formatting.
    mail->setBodyFormat(outlook::olFormatPlain);
    mail->setBody(QString::fromLatin1(PHPMailTemplate));
    // Brings the ribbon to the state that RibbonPhpModeClick would produce, so the new mail can be
    // processed without a click on the toggle.
    PHPModeButton()->setPressed(true);
    ProcessPHPMailButton()->setEnabled(true);
    SendPHPMailButton()->setEnabled(true);
    inspector->display(false);
}

void TAddInModule::PhpIniClick(QObject *) { OpenPHPIni(); }

void TAddInModule::HelpClick(QObject *) { OpenWithDesktop(QUrl(QString::fromLatin1(HelpPageUrl))); }

void TAddInModule::PhpServerPropertiesClick(QObject *) {
    // Lives on the stack for one modal showing; exec returns when it closes, and its components go
    // with it.
    TServerProps dialog(nullptr);
    dialog.exec();
}

// --- compose ribbon

outlook::MailItem *TAddInModule::activeInspectorMail() const {
    // Null when there is no application, no open mail window or an item that is no mail. The
    // ribbon commands then do nothing.
    auto *app = qobject_cast<outlook::Application *>(HostApplication());
    outlook::Inspector *inspector = app ? app->activeInspector() : nullptr;
    return inspector ? outlook::asMailItem(inspector->currentItem()) : nullptr;
}

// Runs the mail's body as a script and puts the output in its place. The body is replaced, and the
// mail sent, just when the run reported no error, so a failed script is not lost.
void TAddInModule::runComposeCommand(bool send) {
    WaitCursor wait;
    outlook::MailItem *mail = activeInspectorMail();
    if (!mail)
        return;
    // Throws when the engine is inactive or another run is in progress, before the body has been
    // touched.
    RunComposeMail(mail);
    // A script that reports an error keeps the body (the script) as it was; one the user
    // stopped says nothing more.
    if (const TErrorObject *error = ProcessList.value(0) ? ProcessList[0]->ErrorObject : nullptr) {
        if (error->ErrorMessage == ScriptStoppedMessage)
            return;
        throw EKestrelErrorEx(QStringLiteral("The script reported an error on line %1: %2")
                                  .arg(error->LineNo)
                                  .arg(QString::fromUtf8(error->ErrorMessage))
                                  .toStdString());
    }
    // The PHP module's copy of the output belongs to the run just finished, as a compose run has a
    // single record.
    mail->setBody(ComposeBodyText(PHPModule->LastOutput));
    if (send)
        mail->send();
}

void TAddInModule::RibbonSendPhpMailClick(QObject *, addin::RibbonControl *, bool) {
    runComposeCommand(true);
}

void TAddInModule::RibbonProcessPhpMailClick(QObject *, addin::RibbonControl *, bool) {
    runComposeCommand(false);
}

// Pressed is the new state of the toggle. On means a plain-text body, fit for code, with Send and
// Process enabled; off returns to rich text and disables both.
void TAddInModule::RibbonPhpModeClick(QObject *, addin::RibbonControl *, bool Pressed) {
    outlook::MailItem *mail = activeInspectorMail();
    if (!mail)
        return;
    mail->setBodyFormat(Pressed ? outlook::olFormatPlain : outlook::olFormatRichText);
    SendPHPMailButton()->setEnabled(Pressed);
    ProcessPHPMailButton()->setEnabled(Pressed);
}

void TAddInModule::RibbonCustomVariablesClick(QObject *, addin::RibbonControl *, bool) {
    showCustomVariables();
}

// --- panes

TPaneClassRegistration::TPaneClassRegistration() {
    // The names must equal the FormClassName values given to the pane manager, which creates panes
    // by name. Registration has to be in force before the first pane is shown and until the last
    // one is gone.
    addin::RegisterFormClass(QStringLiteral("TadxOlForm3"), [] { return new TadxOlForm3; });
    addin::RegisterFormClass(QStringLiteral("TadxOlForm2"), [] { return new TadxOlForm2; });
}

TPaneClassRegistration::~TPaneClassRegistration() {
    addin::UnregisterFormClass(QStringLiteral("TadxOlForm2"));
    addin::UnregisterFormClass(QStringLiteral("TadxOlForm3"));
}

// Binds one pane to the folder in view and opens it there; index is the pane's position in the
// manager, 0 or 1.
void TAddInModule::ShowPaneForCurrentFolder(int index) {
    auto *app = qobject_cast<outlook::Application *>(HostApplication());
    if (!app)
        throw outlook::EOutlookError(QStringLiteral("The mail application is not connected"));
    const OutlookFolders folders(app);
    outlook::Explorer *explorer = app->activeExplorer();
    outlook::Folder *current = explorer ? explorer->currentFolder() : nullptr;
    addin::FormsManagerItem *item = PaneManager->Items(index);
    // The manager identifies folders by path. Viewing the Inbox gives "Personal folders\Inbox",
    // and a folder named Work below it gives "Personal folders\Inbox\Work".
    if (folders.IsInboxFolder(current))
        item->FolderName = QStringLiteral("Personal folders\\Inbox");
    else
        item->FolderName =
            QStringLiteral("Personal folders\\Inbox\\") + (current ? current->name() : QString());
    if (!explorer)
        return;
    // Removing the open pane and applying again makes a fresh one.
    item->Enabled = false;
    item->ApplyTo(explorer);
    item->Enabled = true;
    item->ApplyTo(explorer);
}

// Opens the result pane and loads a record's output into it. A null record still opens the pane
// but loads nothing.
void TAddInModule::ShowResultBrowser(TProcessItem *record) {
    ShowPaneForCurrentFolder(1);
    // A pane removed (and not yet freed) has left its explorer: nothing is shown then.
    auto *pane = qobject_cast<TadxOlForm3 *>(ResultBrowser.data());
    if (pane && pane->Site() && record)
        LoadResultHtml(record->Output, pane->EmbeddedWB1);
}

// An empty output returns early and leaves the browser's present contents as they are.
void TAddInModule::LoadResultHtml(const QByteArray &html, QTextBrowser *browser) {
    if (html.isEmpty() || !browser)
        return;
    QString text = QString::fromUtf8(html);
    // Laying out HTML costs far more than its size; long output is shown as its text,
    // wrapped anywhere (at word boundaries a long word costs the square of its length).
    const bool plain = html.size() > PlainResultAbove;
    browser->setWordWrapMode(plain ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (plain) {
        browser->setPlainText(text);
        return;
    }
    // These picture addresses ask the web server that ran the script for its logos. No server
    // answers here, so each one is replaced by a link to a picture in the add-in's resources.
    const std::pair<const char *, const char *> logos[] = {
        {"src=\"?=PHPE9568F34-D428-11d2-A769-00AA001ACF42\"", "php"},
        {"src=\"?=PHPE9568F35-D428-11d2-A769-00AA001ACF42\"", "zend2"}};
    for (const auto &[link, resource] : logos)
        text.replace(QLatin1String(link), QStringLiteral("src=\"") + ResLink(QLatin1String(resource)) + '"',
                     Qt::CaseInsensitive);
    browser->setHtml(text);
}

// --- runs

void TAddInModule::RunComposeMail(outlook::MailItem *mail) {
    // Tested before the list is cleared: the queue and script text of a run in progress must not
    // be overwritten.
    if (m_running)
        throw std::runtime_error("A script run is in progress; wait until it has finished");
    ProcessList.clear();
    ScriptText = mail->body().toUtf8();
    TProcessItem *record = NewProcessItem();
    record->MailItem = mail;
    // With no script record, errors of this run carry neither a file location nor a source line.
    record->Script = nullptr;
    record->RunMode = rmCompose;
    ProcessList.append(record);
    RunProcessList(rmCompose);
}

// Runs ScriptText once for each record in ProcessList, in order. The queue, the text and, for
// selected mails, Terminated have to be prepared by the caller; Terminated is read here but not
// reset, so one left set would end the run before its first mail.
void TAddInModule::RunProcessList(TRunMode Mode) {
    if (m_running)
        throw std::runtime_error("A script run is in progress; wait until it has finished");
    // The request component runs nothing, silently, on an inactive engine: the run would
    // then pass for one without output (and a compose run would empty the mail).
    if (!PHPModule || !PHPModule->PHPEngine1->IsActive())
        throw EKestrelErrorEx(EngineNotActiveMessage().toStdString());
    // Holds m_running for the length of the call and clears it on each way out, including an
    // exception from a mail's variables. Declared before the polling guard, it is destroyed after
    // it: the add-in counts as busy until the poll handler and prompt are gone.
    struct Running {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);

    // A request that runs on keeps the events flowing and can be stopped.
    TZbPHP *request = PHPModule->ZbPHP1;
    request->PollDelay = LongRequestMs;
    request->PollInterval = PollIntervalMs;
    request->OnPoll = [this, Mode](QObject *) { pollRunningRequest(Mode); };
    struct Polling {
        TZbPHP *request;
        QPointer<TStopScriptPrompt> &prompt;
        // The poll handler captures this call's mode, and a prompt left open would belong to no
        // run, so both are removed however the call ends.
        ~Polling() {
            request->OnPoll = nullptr;
            delete prompt.data();
        }
    } polling{request, m_stopPrompt};

    // A copy, because event handlers that run during the batch may change ProcessList.
    const QList<TProcessItem *> queue = ProcessList;
    const int n = queue.size();
    const bool selected = Mode == rmSelectedMails;
    if (selected) {
        // Throws when no pane is shown, before any mail has been run.
        IRunStatusPane *pane = RequireStatusPane();
        pane->SetProcessingText(QStringLiteral("Preparing to Execute....Please wait"));
        pane->SetProgress(0, n, 0);
        // Lets the pane paint the text before the pause.
        QCoreApplication::processEvents();
        // The pause handles events, so Cancel pressed during these three seconds takes effect
        // before the first mail.
        DelayWithMessages(3000);
    }
    // Done once, as the same code runs for each mail; just the variables differ.
    const QByteArray code = NormalizeLineBreaks(ScriptText);
    QByteArray unused;
    // The counters are reset before the first request, because the PHP module's handlers print
    // them as "Success:: 1 of n" while the run goes on.
    PHPModule->TotalCount = n;
    PHPModule->ErrorCount = 0;
    PHPModule->SuccessCount = 0;
    for (int i = 1; i <= n; ++i) {
        // Checked between mails, so mails already done stay done. Compose runs ignore this flag
        // and are stopped through their own prompt.
        if (selected && Terminated) {
            if (IRunStatusPane *pane = StatusPane()) {
                pane->SetProcessingText(QStringLiteral("Process Terminated by User"));
                pane->SetProgressPosition(0);
            }
            break;
        }
        // Comes before PrepareMailVariables, which reads the mail from it. The count i starts at 1
        // for the display, so mail 1 is queue[0]. The pointer stays set after the run and remains
        // valid, as the module keeps its records.
        PHPModule->CurrentItem = queue[i - 1];
        PHPModule->PrepareMailVariables();
        if (selected)
            if (IRunStatusPane *pane = StatusPane()) {
                pane->SetProgressPosition(i);
                pane->SetProcessingText(QStringLiteral("Processing %1 of %2").arg(i).arg(n));
            }
        // Shows the new progress and lets a click on Cancel arrive before the script starts.
        QCoreApplication::processEvents();
        // The output argument is not used: ZbPHP1ReadResult has already put the output into the
        // record and LastOutput.
        request->ExecuteCode(code, unused);
        // A prompt belongs to one request. Deleting it also drops its answer, so a stop asked for
        // one script cannot end the next.
        delete m_stopPrompt.data();
    }
    if (selected)
        if (IRunStatusPane *pane = StatusPane()) {
            // A cancelled run is not called completed, but the close button appears in both cases
            // so that the pane can be dismissed.
            if (!Terminated)
                pane->SetProcessingText(QStringLiteral("Completed"));
            pane->ShowCloseButton();
        }
}

// Called from within a running request, and the place where the user's stop is noticed. A compose
// run gets its prompt at the first poll, so a script that finishes sooner shows none.
void TAddInModule::pollRunningRequest(TRunMode mode) {
    if (mode == rmCompose && !m_stopPrompt) {
        m_stopPrompt = new TStopScriptPrompt(QApplication::activeWindow());
        m_stopPrompt->show();
        // The compose command's hourglass would hide that the prompt takes a click.
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
    // Events come before the test below: it is here that a click on Stop or Cancel is delivered,
    // and the same poll can then act on it. Commands started by other clicks find m_running set
    // and are refused.
    QCoreApplication::processEvents();
    // Asked again at each poll while the request runs: the first stop ends the script, the
    // next ones its shut-down functions.
    if (mode == rmCompose ? m_stopPrompt && m_stopPrompt->StopAsked() : Terminated)
        PHPModule->ZbPHP1->StopRequest(QString::fromLatin1(ScriptStoppedMessage));
}

} // namespace quillmere
