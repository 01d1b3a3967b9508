#pragma once
// The download wizard: stored messages chosen by an SQL query (written in the editor, run,
// its result looked at, the message column picked) or by a table and one of its columns, are
// written one by one to a message file in the temp folder, imported with the RDO session and
// moved into the folder that is current in the active explorer.

#include "DownloadRun.h"
#include "MessagePump.h"
#include "WizardDialog.h"

#include <QString>
#include <QVariant>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace db {
class MyDataModel;
class MyQuery;
} // namespace db
namespace ui {
class OpenDialog;
class QueryBuilder;
class QueryBuilderView;
class RegexLexer;
class SyntaxEditor;
} // namespace ui

namespace tallowdeck {

// The current folder of the active explorer of the application owning a namespace.
class TLoadFolder {
public:
    // The folder's entry ID; EOutlookError when there is no explorer or folder.
    QString GetCurrentFolderEntryID(QObject *outlookNamespace);
};

class TDownload : public TWizardDialog, private TDownloadProgress {
    Q_OBJECT
public:
    explicit TDownload(QWidget *parent = nullptr);
    ~TDownload() override;

    // Controls, components and handlers are named by their role; each control's object name,
    // by which it is found, is set where the form is built.
    QTabWidget *pages = nullptr;
    // Page 0: the method.
    QWidget *methodPage = nullptr;
    QRadioButton *queryMethod = nullptr, *tableMethod = nullptr;
    QPushButton *methodCancelButton = nullptr, *methodContinueButton = nullptr;
    // Page 1: the query, with the tabs Query, Query Builder and Results.
    QWidget *queryPage = nullptr;
    QTabWidget *queryTabs = nullptr;
    QWidget *queryTab = nullptr, *builderTab = nullptr, *resultsTab = nullptr;
    ui::QueryBuilderView *builderView = nullptr;
    ui::SyntaxEditor *sqlEditor = nullptr;
    ui::RegexLexer *sqlLexer = nullptr;
    QListWidget *statusList = nullptr;
    // The statement's sections, used tables and aliases.
    QTreeWidget *structureTree = nullptr;
    QToolButton *openSqlButton = nullptr, *saveSqlButton = nullptr;
    QPushButton *runButton = nullptr, *builderReturnButton = nullptr, *resultsReturnButton = nullptr,
                *builderRunButton = nullptr;
    QTableView *resultGrid = nullptr;
    QPushButton *queryCancelButton = nullptr, *queryContinueButton = nullptr, *queryBackButton = nullptr;
    // Page 2: table and column.
    QWidget *tablePage = nullptr;
    QComboBox *sTableList = nullptr, *tableFieldList = nullptr;
    QPushButton *tableCancelButton = nullptr, *tableBackButton = nullptr, *tableContinueButton = nullptr;
    // Page 3: the direct review.
    QWidget *tableReviewPage = nullptr;
    QLabel *tableReviewText = nullptr, *tableFolderLabel = nullptr;
    QPushButton *tableReviewCancelButton = nullptr, *tableReviewBackButton = nullptr,
                *downloadTableButton = nullptr;
    // Page 4: progress.
    QWidget *progressPage = nullptr;
    QLabel *ProgLBL = nullptr, *LBLLoad = nullptr;
    QProgressBar *sProg = nullptr;
    QTabWidget *reportPages = nullptr;
    QLabel *successLabel = nullptr, *importErrorLabel = nullptr, *rowTimeLabel = nullptr;
    QPushButton *progressCancelButton = nullptr, *finishButton = nullptr;
    // Page 5: the query's message column.
    QWidget *queryFieldPage = nullptr;
    QComboBox *queryFieldList = nullptr;
    QPushButton *queryFieldCancelButton = nullptr, *queryFieldBackButton = nullptr,
                *queryFieldContinueButton = nullptr;
    // Page 6: the query review.
    QWidget *queryReviewPage = nullptr;
    QLabel *queryFolderLabel = nullptr;
    QPushButton *queryReviewCancelButton = nullptr, *queryReviewBackButton = nullptr,
                *downloadQueryButton = nullptr;

    // The result grid's rows, the direct path's probes and the download's rows.
    db::MyQuery *query = nullptr;
    db::MyDataModel *resultModel = nullptr;
    ui::OpenDialog *openSqlDialog = nullptr;
    // Parses the editor's SELECT; its errors go to the status list and the gutter.
    ui::QueryBuilder *queryBuilder = nullptr;

    void FormCreate();
    void methodContinueClick();
    void sqlEditorMouseLeave();
    void structureTreeAcceptRange();
    void queryBuilderSQLError(int position, const QString &text);
    void queryBuilderSQLUpdated();
    void errorMarkCheckLine(int line, bool &visible);
    void runClick();
    void builderReturnClick();
    void resultsReturnClick();
    void openSqlClick();
    void saveSqlClick();
    void queryContinueClick();
    void queryFieldChange();
    void queryFieldContinueClick();
    void downloadFromQueryClick();
    void sTableListChange();
    void tableFieldChange();
    void tableContinueClick();
    void downloadFromTableClick();
    void backClick();

    void DownloadFromTableField();
    void DownloadFromQuery();

    QString tempFolder() const { return TempFolder; }
    int rowCount() const { return RowCount; }
    int errorLine() const { return ErrorLine; }
    bool hasSqlError() const { return HasSqlError; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Creates, lays out and wires the form's controls and components (DownloadWizardForm.cpp).
    void buildForm();
    void queryTabsChange();
    void structureTreeItemActivated(QTreeWidgetItem *item);
    void RunQuery();
    // The "[ok]" line after a parse without error, and the Run button's state.
    void showParseState();
    void repaintGutter();
    void fillStructure();
    void scheduleStructure();
    // Moves the editor's caret to a character position of its text (none when invalid).
    void showPosition(const QVariant &position);
    void printText();
    // Find asks for the text; Search Again looks for it once more.
    void findText(bool again);
    QString m_findText;
    void showPage(QWidget *page);
    // Runs the query's statement with the database's own error instead of the module's
    // silenced one.
    void executeQuery(const QString &sql);
    // One download run over the query's rows into the current folder: the column's bytes go to
    // `fileName` in the temp folder, which is removed afterwards.
    void download(const QString &sql, const QString &column, const QString &fileName, bool countFirst);
    // The run's progress on the progress page.
    void downloadBegun() override;
    void rowsRead(int rows, qint64 lastRowNanoseconds) override;
    void mailsStored(int mails, int lastRow, const QString &lastSubject) override;
    void importFailed(int errors) override;
    void downloadCompleted(int rows) override;
    bool reportDue() override { return m_pump.due(); }
    void idle() override { m_pump(); }
    TMessagePump m_pump;

    QString TempFolder;
    int RowCount = 0;
    int ErrorLine = -1;
    QString LastErrorText;
    bool HasSqlError = false;
};

} // namespace tallowdeck
