#pragma once
// The script manager window: the tree of catalogued scripts, an editor page per open script,
// the script commands (new, import, open, save, rename, enable and disable, locate, remove,
// execute over the selected mails) and the status bar of the current editor.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QsciPrinter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
namespace ui {
class OpenDialog;
class SyntaxEditor;
} // namespace ui

namespace quillmere {

class TAddInModule;
class TScript;
class TScriptCatalogue;
class TTreeEvent;

class TScriptEngine : public QWidget {
    Q_OBJECT
public:
    // Opens the script database and loads the catalogue; throws when it cannot be opened.
    explicit TScriptEngine(TAddInModule *module, QWidget *parent = nullptr);
    ~TScriptEngine() override;

    TScriptCatalogue *Catalogue = nullptr;

    // Components.
    QTreeWidget *ElTree1 = nullptr;
    QTabWidget *PageControl = nullptr;
    QWidget *Splash = nullptr;
    QWidget *DebugScript = nullptr;
    QMenu *TreePop = nullptr;
    QToolButton *dxBarLargeButton2 = nullptr; // the large Execute Script button
    QLabel *StatusPanels[4] = {};
    ui::OpenDialog *ImportDialog = nullptr;
    QAction *AXRemoveScript, *AXSave, *AXNewPHPScript, *AXImportScript, *AXExecute, *AXProperties, *AXOpen,
        *AXLocate, *AXRename;

    TTreeEvent *CurrentScript() const;
    ui::SyntaxEditor *CurrentEditor = nullptr;
    // The image of the large Execute Script button: 1 "EX1", 2 "EX2".
    int ButtonImage = 0;
    QWidget *FindPageByScriptID(const QString &id) const;

    // Handlers.
    void FormShow();
    void ElTree1ItemSelectedChange(QTreeWidgetItem *node);
    void TreePopPopup();
    Q_INVOKABLE void ElTree1DblClick(QObject *Sender = nullptr);
    void ElTree1EndEditItem(QTreeWidgetItem *node);
    void PageControlChange(int index);
    // Returns whether the page was closed.
    bool PageControlClosePage(QWidget *page);
    void AXRemoveScriptExecute();
    void AXSaveExecute();
    void AXNewPHPScriptExecute();
    void AXImportScriptExecute();
    void AXExecuteExecute();
    void AXPropertiesExecute();
    void AXOpenExecute();
    void AXLocateExecute();
    void AXRenameExecute();
    void dxBarLargeButton4Click(); // Custom Variables
    void dxBarLargeButton5Click(); // PHP .ini File
    void CheckForUpdatesClick();   // Check for Updates
    void HelpFilesClick();         // Help Files
    void FenwrightOnlineClick();   // Fenwright Online
    void UpdateEditorStatus(ui::SyntaxEditor *editor);
    void BindEditorActions(TScript *frame);
    // The editor commands that ask the user: go to line, replace (all or the next), find,
    // print and page setup.
    void GotoLineExecute(ui::SyntaxEditor *e);
    void ReplaceExecute(ui::SyntaxEditor *e, bool all);
    void FindExecute(ui::SyntaxEditor *e);
    void PrintExecute(ui::SyntaxEditor *e);
    void PageSetupExecute();
    // The tree and page images by position.
    static QIcon ImageAt(int index);
    // Enables each editor toolbar item by what the current editor can do now.
    void ActionList1Update();

    // Adds a new (created from the template) or imported script file and opens its page.
    void AddScriptFile(const QString &filePath, bool imported);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the layout (ScriptManagerWindowForm.cpp).
    void buildForm();
    void setButtonImage(int image);
    QWidget *newScriptPage(TTreeEvent *script, int image, TScript *&frame);
    void wireFrame(TScript *frame, TTreeEvent *script, QWidget *page);
    void setLocked(TTreeEvent *script, bool locked);
    void detach(TTreeEvent *script);
    void deleteMissingScript(TTreeEvent *script);
    int selectedItemCount() const;
    TTreeEvent *selectedRecord() const;
    // Where Import and Locate Replacement File open.
    QString ScriptsFolder() const;

    TAddInModule *m_module;
    QTreeWidgetItem *m_renaming = nullptr;
    QString m_lastFind;
    std::unique_ptr<QsciPrinter> m_printer;
};

} // namespace quillmere
