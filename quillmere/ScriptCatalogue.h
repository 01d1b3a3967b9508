#pragma once
// The script catalogue: the script database PHPData.abs (tables Scripts and Variables), the
// tree of catalogued scripts under their header, one TTreeEvent record per script, and the
// run buttons of each ECustomEvent script in the item context menu and the command bar.
// The database is reached only through the fixed statements below, every parameter bound
// as a string.

#include "TreeEvent.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;
namespace addin {
class CommandBarControl;
}

// The folder of the script database when AppPath is empty: the add-in's data folder.

namespace quillmere {

class TVariablesTable;
class TAddInModule;
class TRegistryEnhanced;

QString DefaultScriptDatabaseFolder();
// The database file of an AppPath value (the default folder for an empty one).
QString ScriptDatabasePath(const QString &appPath);
// Creates the database file with its two tables when it does not exist (the installation's
// step; the catalogue itself never creates a file or a table).
void CreateScriptDatabase(const QString &filePath);

class TScriptCatalogue : public QObject {
    Q_OBJECT
public:
    // Node images of the script tree.
    enum { imgScript = 0, imgEnabledEvent = 17, imgMissing = 20 };
    // Item data roles of the tree's nodes: the record (tag), the image and the state image.
    enum { TagRole = Qt::UserRole, ImageRole, StateImageRole };
    static constexpr const char *HeaderCaption = "User Selected Mail Scripts";

    explicit TScriptCatalogue(TAddInModule *module, QObject *owner = nullptr);
    ~TScriptCatalogue() override;

    TRegistryEnhanced *Reg;
    // The script tree, with its design-time node; the window that shows it takes it over.
    QPointer<QTreeWidget> ElTree1;
    // Table Variables, the dataset of the custom-variables grid; open once Open has run.
    TVariablesTable *ABSTable1 = nullptr;
    // The window's Save action, handed to every record; none until the window sets it.
    QPointer<QAction> AXSave;
    // The record of the current node.
    TTreeEvent *CurrentScript = nullptr;

    // Connects the database (AppPath + "/PHPData.abs"), opens ABSTable1, sets up the header
    // and loads the catalogue. Throws when the database cannot be opened.
    void Open();
    QString DatabaseFile() const { return m_file; }
    void SetupHeaders();
    void LoadScriptTree();

    QTreeWidgetItem *FindHeaderByDataBaseID(const QString &id) const;
    QTreeWidgetItem *FindTreeItemByText(const QString &text) const;
    static TTreeEvent *RecordOf(const QTreeWidgetItem *node);
    TTreeEvent *Header() const { return m_header; }
    const std::vector<std::unique_ptr<TTreeEvent>> &Records() const { return m_records; }

    // A new script under `header` (the current record when null): record, run buttons,
    // node and row. The caller opens its editor page.
    TTreeEvent *AddScript(const QString &filePath, bool imported, TTreeEvent *header = nullptr);
    void SetScriptActive(TTreeEvent *script, bool active);
    // Renames the script's file in its folder to `newName` and points the row at it.
    void RenameScript(TTreeEvent *script, const QString &newName);
    // Points a script whose file is missing at a replacement file; the caller sets FileFound.
    void ReplaceScriptFile(TTreeEvent *script, const QString &filePath);
    // Deletes the row, the node and the run buttons; the file and the record stay.
    void RemoveScript(TTreeEvent *script);

    // Rows of table Variables (name, value) in query order.
    QList<QPair<QString, QString>> CustomVariables();

    // Run buttons.
    void AddScriptMenuButtons(TTreeEvent *script);
    void RemoveScriptMenuButtons(TTreeEvent *script);
    void RunScriptOnSelection(QObject *button);
    // The ECustomEvent branch of Execute Script: queues and runs the script over the active
    // explorer's selection when it holds an item; otherwise nothing.
    void ExecuteScript(TTreeEvent *script);
    // Reads the script file, shows a fresh status pane, queues one run record per selected
    // mail and hands them to the batch runner.
    void QueueSelectedMails(TTreeEvent *script);

private:
    void exec(const QString &sql, const QList<QPair<QString, QString>> &params);
    QString newScriptID() const;
    void setImages(QTreeWidgetItem *node, int image, int stateImage);
    QObject *selection() const;

    TAddInModule *m_module;
    QString m_connection;
    QString m_file;
    QSqlDatabase m_db;
    bool m_readOnly = false; // opened read-only: each change is refused with the cause
    QIcon m_runPicture;      // the run buttons' picture, drawn once
    TTreeEvent *m_header = nullptr;
    std::vector<std::unique_ptr<TTreeEvent>> m_records;
};

} // namespace quillmere
