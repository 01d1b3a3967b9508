#pragma once
// The add-in module of Quillmere: created with each add-in object, it starts the PHP engine,
// declares the command bar, the main-menu item, the item context-menu popup and the compose
// ribbon group, keeps their states in step with the explorer and the inspectors, runs
// scripts over mails and shows what escapes its handlers in an error dialog.

#include "ProcessItem.h"
#include "StopScriptPrompt.h"
#include "addin/AddinModule.h"
#include "addin/AppEvents.h"
#include "addin/CommandBar.h"
#include "addin/FormsManager.h"
#include "addin/Ribbon.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTextBrowser;
class QUrl;
namespace ui {
class TaskDialog;
}
namespace outlook {
class MailItem;
}

// The add-in's registry key under HKEY_CURRENT_USER and its values.

namespace quillmere {

class TPHPModule;
class TRegistryEnhanced;
class TScriptCatalogue;

extern const char *const QuillmereKey;    // "Software\Quillmere"
extern const char *const HelpPageUrl;     // the help page of the product's web site
extern const char *const PHPMailTemplate; // the body of a new PHP mail
// The error of a record whose script the user stopped.
extern const char *const ScriptStoppedMessage; // "Script stopped by user"

class TAddInModule : public addin::AddinModule {
    Q_OBJECT
public:
    explicit TAddInModule(QObject *parent = nullptr);
    ~TAddInModule() override;

    // Components.
    TRegistryEnhanced *REG;
    addin::ExplorerCommandBar *ExplorerCommandBar;
    addin::ExplorerMainMenu *ExplorerMainMenu;
    addin::ContextMenu *ItemContextMenu;
    addin::RibbonTab *ComposeRibbonTab;
    addin::OutlookAppEvents *adxAppEvents;
    addin::FormsManager *PaneManager;
    ui::TaskDialog *ErrorDialog;

    // Run queue and shared state.
    QList<TProcessItem *> ProcessList;
    QByteArray ScriptText;
    QPointer<QWidget> ScriptEngine;
    // The script catalogue with its database and run buttons, created at start-up complete;
    // the script manager window takes it over once it exists.
    QPointer<TScriptCatalogue> ScriptCatalogue;
    QPointer<addin::OlForm> ResultBrowser;
    TPHPModule *PHPModule = nullptr;
    QPointer<QWidget> VariablesForm;
    QStringList CompletionDisplay1, CompletionInsert1, CompletionDisplay2, CompletionInsert2;
    bool Terminated = false;
    // Marks the failing line (from 0) of a run error in a script's editor page: a red gutter
    // sign with the message as its hint, cleared by a click on it. Set by the script editor;
    // unset, the status pane shows the error in the page's error list only.
    std::function<void(QObject *page, int line, const QString &hint)> MarkErrorLine;

    // Controls by role.
    addin::CommandBarControl *ScriptsPopup() const; // "MY PHP Scripts"
    addin::CommandBarPopup *ExecutesPopup() const;  // "Quillmere Executes"
    addin::RibbonControl *SendPHPMailButton() const;
    addin::RibbonControl *ProcessPHPMailButton() const;
    addin::RibbonControl *PHPModeButton() const;

    // Shows a fresh pane of forms manager item `index` (0 status pane, 1 result pane) in the
    // active explorer, bound to its current folder: the Inbox, or a folder directly below it.
    void ShowPaneForCurrentFolder(int index);
    // Shows the result pane with the record's output.
    void ShowResultBrowser(TProcessItem *record);
    // Loads an HTML text into the browser, its logo links made res:// links to the host
    // program; an empty text leaves the browser as it is. A text longer than
    // PlainResultAbove bytes is shown as plain text.
    static void LoadResultHtml(const QByteArray &html, QTextBrowser *browser);
    static constexpr qsizetype PlainResultAbove = 256 * 1024;

    // A new run record, owned by the module until it is destroyed.
    TProcessItem *NewProcessItem();
    // The status pane of the current run over selected mails, or null.
    IRunStatusPane *StatusPane() const;
    // The status pane, or an error saying that none is shown for the current folder.
    IRunStatusPane *RequireStatusPane() const;
    // Runs ScriptText once for every record of ProcessList. A run asked for while another
    // one pumps events is refused with an error.
    void RunProcessList(TRunMode Mode);
    // Runs the body of `mail` as a script; the output is then in PHPModule's LastOutput.
    void RunComposeMail(outlook::MailItem *mail);
    bool Running() const { return m_running; }
    // The script of the run in progress, or null.
    TTreeEvent *RunningScript() const;
    // Set while a run is in progress: the host then keeps its windows and does not quit.
    QString BusyReason() const override;
    // A request that has run this long keeps the window's events flowing from inside the
    // script, every PollIntervalMs: Cancel of the status pane, or Stop of the prompt a
    // compose run then shows, ends the record's script and its shut-down functions.
    static constexpr int LongRequestMs = 2000;
    static constexpr int PollIntervalMs = 100;
    // The compose run's prompt while its script runs on, or null.
    TStopScriptPrompt *StopPrompt() const { return m_stopPrompt; }
    // Why runs fail while the engine is inactive, naming the runtime folder setting.
    QString EngineNotActiveMessage() const;

    // Handlers.
    void adxCOMAddInModuleCreate(QObject *Sender);
    void adxCOMAddInModuleAddInInitialize(QObject *Sender);
    void adxCOMAddInModuleAddInStartupComplete(QObject *Sender);
    void adxCOMAddInModuleAddInBeginShutdown(QObject *Sender);
    void adxCOMAddInModuleAddInFinalize(QObject *Sender);
    void adxCOMAddInModuleError(const std::exception &E, bool &Handled);
    void adxAppEventsExplorerSelectionChange(QObject *Explorer);
    void adxAppEventsItemContextMenuDisplay(QObject *CommandBar, QObject *Selection);
    void ItemContextMenuBeforeAddControls(QObject *Sender);
    void adxAppEventsInspectorClose(QObject *Inspector);
    void PhpDesignerClick(QObject *Sender);
    void CustomVariablesClick(QObject *Sender);
    void NewPhpMailClick(QObject *Sender);
    void PhpIniClick(QObject *Sender);
    void HelpClick(QObject *Sender);
    void PhpServerPropertiesClick(QObject *Sender);
    void RibbonSendPhpMailClick(QObject *Sender, addin::RibbonControl *Control, bool Pressed);
    void RibbonProcessPhpMailClick(QObject *Sender, addin::RibbonControl *Control, bool Pressed);
    void RibbonPhpModeClick(QObject *Sender, addin::RibbonControl *Control, bool Pressed);
    void RibbonCustomVariablesClick(QObject *Sender, addin::RibbonControl *Control, bool Pressed);

private:
    void buildCommandBar();
    void buildMainMenu();
    void buildContextMenu();
    void buildRibbon();
    void bindEvents();
    void showCustomVariables();
    // The mail of the active inspector, or null (no inspector, or not a mail).
    outlook::MailItem *activeInspectorMail() const;
    void runComposeCommand(bool send);
    QObject *activeExplorer() const;

    // Called from inside a request that runs on (see LongRequestMs).
    void pollRunningRequest(TRunMode mode);

    std::vector<std::unique_ptr<TProcessItem>> m_records;
    bool m_running = false;
    QPointer<TStopScriptPrompt> m_stopPrompt;
};

// Registers the pane classes with the forms manager's class names ("TadxOlForm3", then
// "TadxOlForm2") while it lives; the add-in library holds one while it is loaded.
class TPaneClassRegistration {
public:
    TPaneClassRegistration();
    ~TPaneClassRegistration();
    TPaneClassRegistration(const TPaneClassRegistration &) = delete;
    TPaneClassRegistration &operator=(const TPaneClassRegistration &) = delete;
};

// The running add-in module: set when the add-in initialises, cleared when it finalises.
extern TAddInModule *AddInModule;

// Runs a user command of the add-in's windows: what it raises is shown in the add-in's error
// dialog (through the running module's guard), or in a message box when no module runs.
// Returns whether the command ended without raising.
bool RunGuarded(const std::function<void()> &command);

// Opens `file` in the user's text editor: $VISUAL, else $EDITOR, else the desktop's program
// for it. Throws with what to set when nothing opens it.
void OpenInTextEditor(const QString &file);
// Opens an address (a web page, a local file) with the desktop's program for it; throws
// with what to set when there is none.
void OpenWithDesktop(const QUrl &url);
// The php.ini of the engine in the user's text editor; throws when none is chosen.
void OpenPHPIni();

// Waits at least `Milliseconds` while dispatching the thread's pending events.
void DelayWithMessages(uint32_t Milliseconds);
// A compose run's output as the mail's text: UTF-8 decoded, invalid bytes and NULs as U+FFFD.
QString ComposeBodyText(const QByteArray &output);
// A script text with its line breaks normalised: cut at the first NUL, every CR LF, CR and
// LF ends a line, lines joined by CR LF and one after the last (an empty text stays empty).
QByteArray NormalizeLineBreaks(const QByteArray &text);

} // namespace quillmere
