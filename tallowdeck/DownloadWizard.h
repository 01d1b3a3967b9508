#pragma once
// The download wizard: stored messages chosen by an SQL query (written in the editor, run,
// its result looked at, the message column picked) or by a table and one of its columns, are
// written one by one to a message file in the temp folder, imported with the RDO session and
// moved into the folder that is current in the active explorer.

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

class TDownload : public TWizardDialog {
    Q_OBJECT
public:
    explicit TDownload(QWidget *parent = nullptr);
    ~TDownload() override;

    QTabWidget *cPageControl1 = nullptr;
    // Page 0: the method.
    QWidget *sTabSheet2 = nullptr;
    QRadioButton *cQuerySelectRB1 = nullptr, *cQuerySelectRB2 = nullptr;
    QPushButton *sButton3 = nullptr, *sContinue2 = nullptr;
    // Page 1: the query, with the tabs Query and Results.
    QWidget *sTabSheet1 = nullptr;
    QTabWidget *sPageControl2 = nullptr;
    QWidget *queryTab = nullptr, *builderTab = nullptr, *resultsTab = nullptr;
    ui::QueryBuilderView *builderView = nullptr;
    ui::SyntaxEditor *SyntaxMemo1 = nullptr;
    ui::RegexLexer *SyntAnalyzer1 = nullptr;
    QListWidget *RzListBox1 = nullptr;
    // The statement's sections, used tables and aliases.
    QTreeWidget *SyntaxTreeView1 = nullptr;
    QToolButton *dxBarButton1 = nullptr, *dxBarButton2 = nullptr;
    QPushButton *sSpeedButton1 = nullptr, *sSpeedButton2 = nullptr, *sSpeedButton3 = nullptr,
                *sSpeedButton4 = nullptr;
    QTableView *resultGrid = nullptr;
    QPushButton *sButton1 = nullptr, *sButton2 = nullptr, *sButton4 = nullptr;
    // Page 2: table and column.
    QWidget *sTabSheet3 = nullptr;
    QComboBox *sTableList = nullptr, *sComboBox1 = nullptr;
    QPushButton *sButton5 = nullptr, *sButton6 = nullptr, *sButton7 = nullptr;
    // Page 3: the direct review.
    QWidget *sTabSheet7 = nullptr;
    QLabel *sLabel21 = nullptr, *sLabel23 = nullptr;
    QPushButton *sButton8 = nullptr, *sButton9 = nullptr, *sButton10 = nullptr;
    // Page 4: progress.
    QWidget *sTabSheet8 = nullptr;
    QLabel *ProgLBL = nullptr, *LBLLoad = nullptr;
    QProgressBar *sProg = nullptr;
    QTabWidget *reportPages = nullptr;
    QLabel *sLabel36 = nullptr, *sLabel37 = nullptr, *sLabel38 = nullptr;
    QPushButton *sButton11 = nullptr, *sButton13 = nullptr;
    // Page 5: the query's message column.
    QWidget *sTabSheet = nullptr;
    QComboBox *sComboBox2 = nullptr;
    QPushButton *sButton12 = nullptr, *sButton14 = nullptr, *sButton15 = nullptr;
    // Page 6: the query review.
    QWidget *sTabSheet9 = nullptr;
    QLabel *sLabel32 = nullptr;
    QPushButton *sButton16 = nullptr, *sButton17 = nullptr, *sButton18 = nullptr;

    db::MyQuery *MyQuery1 = nullptr;
    db::MyDataModel *resultModel = nullptr;
    ui::OpenDialog *OpenDialog1 = nullptr;
    // Parses the editor's SELECT; its errors go to the status list and the gutter.
    ui::QueryBuilder *acQueryBuilder1 = nullptr;

    void FormCreate();
    void sContinue2Click();
    void SyntaxMemo1MouseLeave();
    void SyntaxTreeView1AcceptRange();
    void acQueryBuilder1SQLError(int position, const QString &text);
    void acSQLBuilderPlainText1SQLUpdated();
    void SyntaxMemo1TGutterObjects0CheckLine(int line, bool &visible);
    void sSpeedButton1Click();
    void sSpeedButton2Click();
    void sSpeedButton3Click();
    void dxBarButton1Click();
    void dxBarButton2Click();
    void sButton2Click();
    void sComboBox2Change();
    void sButton15Click();
    void sButton18Click();
    void sTableListChange();
    void sComboBox1Change();
    void sButton7Click();
    void sButton10Click();
    void sButton4Click();

    void DownloadFromTableField();
    void DownloadFromQuery();

    QString tempFolder() const { return TempFolder; }
    int rowCount() const { return RowCount; }
    int errorLine() const { return ErrorLine; }
    bool hasSqlError() const { return HasSqlError; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    // One download run over the query's rows: the column's bytes go to `fileName` in the temp
    // folder, which is removed afterwards.
    void download(const QString &sql, const QString &column, const QString &fileName, bool countFirst);

    QString TempFolder;
    int RowCount = 0;
    int ErrorLine = -1;
    QString LastErrorText;
    bool HasSqlError = false;
};

} // namespace tallowdeck
