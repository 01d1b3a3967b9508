/*
 * Leads the user from a choice of method, through an SQL statement or a table and column, to a
 * download whose progress it displays. One query object serves the result grid, the table probes
 * and the download, so a new statement replaces the rows of the one before. Editor text goes to
 * the query builder for parsing, and the builder answers through two callbacks that update the
 * error state, the gutter, the structure tree and the buttons. RowCount is set on the way to a
 * review page, because the progress display measures against it.
 */
#include "DownloadWizard.h"

#include "ColumnValues.h"
#include "TallowdeckModule.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"
#include "ui/FileDialogs.h"
#include "ui/QueryBuilder.h"
#include "ui/QueryBuilderView.h"
#include "ui/SyntaxEditor.h"
#include "ui/TaskDialog.h"

#include <Qsci/qsciprinter.h>

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

namespace tallowdeck {

namespace {

const QString reviewTemplate =
    QStringLiteral("- Table = %TABLE%\r\r- Field = %FIELD%\r\r- Rows to Download = %COUNT%");

db::MyConnection *connection() { return CurrentModule ? CurrentModule->MyConnection1 : nullptr; }

outlook::Application *application() {
    return CurrentModule ? qobject_cast<outlook::Application *>(CurrentModule->HostApplication()) : nullptr;
}

// The tables and views of the connection's current database and the server's system tables,
// with their columns.
QList<ui::MetadataObject> serverObjects(db::MyConnection *c) {
    QList<ui::MetadataObject> objects;
    // An empty list also tells that nothing has been loaded yet: queryTabsChange() loads again
    // while the builder's metadata is empty.
    if (!c || !c->Connected())
        return objects;
    db::LoudErrors loud(c);
    // The system databases' objects come after the current database's own.
    const QString where = QStringLiteral("WHERE TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN "
                                         "('information_schema', 'mysql', 'performance_schema')");
    // DATABASE() is NULL while no database is selected. IFNULL turns that into an empty string, so
    // the comparison gives 1 instead of NULL and the system tables keep their schema name.
    const QString own = QStringLiteral("TABLE_SCHEMA <> IFNULL(DATABASE(), '')");
    QSqlQuery q = c->execute(
        QStringLiteral(
            "SELECT TABLE_NAME, TABLE_TYPE = 'VIEW', IF(%1, TABLE_SCHEMA, '') FROM information_schema.TABLES "
            "%2 ORDER BY %1, TABLE_SCHEMA, TABLE_NAME")
            .arg(own, where));
    // Maps "schema.table" to a position in `objects`. The current database's tables have an empty
    // schema here, so a key is ".mails" for one of them and "mysql.user" for a system table; equal
    // names in different schemas stay apart.
    QHash<QString, int> index;
    while (q.next()) {
        index.insert(q.value(2).toString() + QLatin1Char('.') + q.value(0).toString(), int(objects.size()));
        objects << ui::MetadataObject{q.value(0).toString(), q.value(1).toBool(), {}, q.value(2).toString()};
    }
    q = c->execute(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, IF(%1, TABLE_SCHEMA, '') FROM "
                       "information_schema.COLUMNS %2 ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION")
            .arg(own, where));
    // Both statements build the schema value with the same expression, which makes the keys match.
    // Columns of a table that the first statement did not return are skipped.
    while (q.next())
        if (const auto it = index.constFind(q.value(2).toString() + QLatin1Char('.') + q.value(0).toString());
            it != index.cend())
            objects[*it].columns << q.value(1).toString();
    return objects;
}

} // namespace

QString TLoadFolder::GetCurrentFolderEntryID(QObject *outlookNamespace) {
    auto *ns = qobject_cast<outlook::Namespace *>(outlookNamespace);
    if (!ns || !ns->application())
        throw outlook::EOutlookError(QStringLiteral("No Outlook namespace"));
    outlook::Explorer *explorer = ns->application()->activeExplorer();
    if (!explorer || !explorer->currentFolder())
        throw outlook::EOutlookError(QStringLiteral("There is no current folder"));
    return explorer->currentFolder()->entryId();
}

TDownload::TDownload(QWidget *parent) : TWizardDialog(parent) {
    // Has to come first, because FormCreate() uses the controls and components created here.
    buildForm();
    FormCreate();
}

TDownload::~TDownload() = default;

void TDownload::showPage(QWidget *p) { pages->setCurrentWidget(p); }

void TDownload::FormCreate() {
    db::setSqlWaitCursor(Qt::WaitCursor);
    TempFolder = TallowdeckTempFolder();
    query->setConnection(connection());
    queryBuilder->MetadataProvider = [] { return serverObjects(connection()); };
    if (connection() && connection()->Connected())
        guarded([this] { queryBuilder->RefreshMetadata(); });
    pages->tabBar()->hide();
    showPage(methodPage);
    queryTabs->setTabVisible(queryTabs->indexOf(resultsTab), false);
    // Shown on both review pages, and left empty without an explorer or folder. download() looks
    // the folder up for itself when it starts.
    QString folderName;
    if (outlook::Application *app = application())
        if (outlook::Explorer *e = app->activeExplorer())
            if (e->currentFolder())
                folderName = e->currentFolder()->name();
    tableFolderLabel->setText(QStringLiteral("Active Download Folder:: ") + folderName);
    queryFolderLabel->setText(QStringLiteral("Active Download Folder:: ") + folderName);
}

void TDownload::methodContinueClick() {
    if (queryMethod->isChecked()) {
        showPage(queryPage);
        return;
    }
    QStringList tables;
    if (db::MyConnection *c = connection()) {
        db::LoudErrors loud(c);
        c->GetTableNames(tables);
    }
    sTableList->clear();
    sTableList->addItems(tables);
    // Adding items to an empty combo box selects the first one, so the selection is taken back to
    // make the user choose. sTableListChange() hangs on the activated signal, which changes from
    // code do not raise, so no probe runs here.
    sTableList->setCurrentIndex(-1);
    showPage(tablePage);
}

void TDownload::executeQuery(const QString &sql) {
    db::LoudErrors loud(connection());
    query->setSQL(sql);
    query->Execute();
}

bool TDownload::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sqlEditor && event->type() == QEvent::Leave)
        guarded([this] { sqlEditorMouseLeave(); });
    return QDialog::eventFilter(watched, event);
}

void TDownload::queryTabsChange() {
    // The builder shows the editor's text when its tab is chosen, and the server's tables
    // once the connection is up.
    if (queryTabs->currentWidget() != builderTab)
        return;
    guarded([this] { sqlEditorMouseLeave(); });
    if (queryBuilder->Metadata().isEmpty() && connection() && connection()->Connected())
        guarded([this] { queryBuilder->RefreshMetadata(); });
}

void TDownload::structureTreeItemActivated(QTreeWidgetItem *item) {
    // Items under "Used Tables" and "Aliases" carry no position, so nothing moves for them.
    showPosition(item->data(0, Qt::UserRole));
    structureTreeAcceptRange();
}

// The error flag is cleared before setSQL() and read after it, so an error reported during the
// parse is still set when showParseState() sets the buttons. Clearing it after the parse would
// lose the error.
void TDownload::sqlEditorMouseLeave() {
    ErrorLine = -1;
    HasSqlError = false;
    queryBuilder->setSQL(sqlEditor->text());
    showParseState();
    repaintGutter();
    scheduleStructure();
}

void TDownload::structureTreeAcceptRange() {
    setUpdatesEnabled(false);
    ErrorLine = -1;
    HasSqlError = false;
    queryBuilder->setSQL(sqlEditor->text());
    showParseState();
    setUpdatesEnabled(true);
    repaintGutter();
    scheduleStructure();
}

void TDownload::scheduleStructure() {
    // Not from within the tree's own signal: its items are rebuilt.
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { fillStructure(); }); }, Qt::QueuedConnection);
}

// Works on the editor's text as it is when the queued call runs. Statements of other kinds are
// left out together with their tables and aliases.
void TDownload::fillStructure() {
    static const QStringList kinds{QStringLiteral("delete"), QStringLiteral("insert"),
                                   QStringLiteral("select"), QStringLiteral("update")};
    structureTree->clear();
    QStringList tables, aliases;
    for (const ui::SqlOutlineStatement &st : ui::OutlineSql(sqlEditor->text())) {
        if (!kinds.contains(st.kind))
            continue;
        auto *statement = new QTreeWidgetItem(structureTree, {st.kind});
        statement->setData(0, Qt::UserRole, st.position);
        for (const auto &[section, position] : st.sections) {
            auto *item = new QTreeWidgetItem(statement, {section});
            item->setData(0, Qt::UserRole, position);
        }
        // A name is listed once, in the order first met, and compared case-sensitively: statements
        // using a, b and then b, c give a, b, c.
        for (const QString &t : st.tables)
            if (!tables.contains(t))
                tables << t;
        for (const QString &a : st.aliases)
            if (!aliases.contains(a))
                aliases << a;
    }
    auto *used = new QTreeWidgetItem(structureTree, {QStringLiteral("Used Tables")});
    for (const QString &t : tables)
        new QTreeWidgetItem(used, {t});
    auto *named = new QTreeWidgetItem(structureTree, {QStringLiteral("Aliases")});
    for (const QString &a : aliases)
        new QTreeWidgetItem(named, {a});
    structureTree->expandAll();
}

void TDownload::showPosition(const QVariant &position) {
    if (!position.isValid())
        return;
    const QString text = sqlEditor->text();
    // The text may have become shorter since the tree was built, so the offset is held within it.
    const int pos = qBound(0, position.toInt(), int(text.size()));
    // In "SELECT 1\nFROM t" offset 9 has one line break before it, so the line is 1, counted from
    // 0. That break is at 8, so the line starts at 9.
    const int line = int(text.left(pos).count(QLatin1Char('\n')));
    // At offset 0 the search would start at -1, which lastIndexOf takes as the end of the text,
    // and a later line break would be found.
    const int lineStart = pos > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), pos - 1)) + 1 : 0;
    sqlEditor->setCursorPosition(line, int(text.mid(lineStart, pos - lineStart).toUtf8().size()));
    sqlEditor->ensureLineVisible(line);
}

void TDownload::printText() {
    QsciPrinter printer;
    printer.setDocName(QStringLiteral("SQL"));
    if (ui::PrintSetup(printer, this) && !sqlEditor->Print(printer))
        ui::ShowMessage(QStringLiteral("The printer could not be started."), windowTitle(), this);
}

void TDownload::findText(bool again) {
    // Search Again without an earlier text falls back to asking. A cancelled or empty answer
    // leaves the previous text in place.
    if (!again || m_findText.isEmpty()) {
        QString text = m_findText;
        if (!ui::InputBox(QStringLiteral("Find"), QStringLiteral("Text to find:"), text, this) ||
            text.isEmpty())
            return;
        m_findText = text;
        if (sqlEditor->Find(text))
            return;
    } else if (sqlEditor->FindNext()) {
        return;
    }
    ui::ShowMessage(ui::SyntaxEditor::NotFoundText(m_findText), windowTitle(), this);
}

void TDownload::showParseState() {
    // The list stays empty until a first error is added. From then on a parse without error adds
    // "[ok]", but not twice in a row.
    if (statusList->count() > 0 && !HasSqlError) {
        if (statusList->item(statusList->count() - 1)->text() != QLatin1String("[ok]"))
            statusList->addItem(QStringLiteral("[ok]"));
        statusList->setCurrentRow(statusList->count() - 1);
    }
    runButton->setEnabled(!HasSqlError);
    builderRunButton->setEnabled(!HasSqlError);
}

void TDownload::queryBuilderSQLError(int position, const QString &text) {
    HasSqlError = true;
    const QString line = QStringLiteral("[fError]::") + text;
    // Parsing unchanged text again reports the same error again; the comparison keeps it from
    // adding another line.
    if (line != LastErrorText) {
        statusList->addItem(line);
        statusList->setCurrentRow(statusList->count() - 1);
        LastErrorText = line;
    }
    queryTabs->setTabVisible(queryTabs->indexOf(resultsTab), false);
    ErrorLine = sqlEditor->text().left(position).count(QLatin1Char('\n')) + 1;
    runButton->setEnabled(false);
    builderRunButton->setEnabled(false);
    // A flagged statement goes nowhere: Continue waits for a Run of a statement without error.
    queryContinueButton->setEnabled(false);
}

void TDownload::queryBuilderSQLUpdated() {
    queryTabs->setTabVisible(queryTabs->indexOf(resultsTab), false);
    // The rows of the last Run may belong to another statement now, so a new Run is needed before
    // going on.
    queryContinueButton->setEnabled(false);
    HasSqlError = false;
    // The builder's text is copied to the editor just while the builder tab is in front. On the
    // other tabs the editor is the source, and copying back would replace what the user typed.
    if (queryTabs->currentWidget() == builderTab && sqlEditor->text() != queryBuilder->SQL())
        sqlEditor->SetText(queryBuilder->SQL());
    QMetaObject::invokeMethod(builderView, &ui::QueryBuilderView::refresh, Qt::QueuedConnection);
    scheduleStructure();
    showParseState();
    repaintGutter();
}

void TDownload::errorMarkCheckLine(int line, bool &visible) {
    visible = HasSqlError && line + 1 == ErrorLine;
}

// The marks are rebuilt from nothing, so the mark of a corrected error disappears. At most one
// line passes the check.
void TDownload::repaintGutter() {
    sqlEditor->ClearGutterObjects();
    for (int line = 0; line < sqlEditor->lines(); ++line) {
        bool visible = false;
        errorMarkCheckLine(line, visible);
        if (!visible)
            continue;
        ui::GutterObject *mark = sqlEditor->AddGutterObject();
        mark->setObjectName(QStringLiteral("Error"));
        mark->Line = line;
        mark->ImageIndex = 0;
        mark->BgColor = QColor(0xFF, 0x95, 0x95);
        mark->Hint = LastErrorText;
    }
    sqlEditor->UpdateGutterObjects();
}

void TDownload::runClick() {
    repaintGutter();
    RunQuery();
}

void TDownload::RunQuery() {
    // Hiding a tab does not shift the indexes, so this one still fits when the tab is shown again.
    // The tab is hidden first so that a failing statement leaves no earlier result in view.
    const int results = queryTabs->indexOf(resultsTab);
    queryTabs->setTabVisible(results, false);
    try {
        executeQuery(sqlEditor->text());
    } catch (const std::exception &e) {
        ui::TaskDialog box;
        box.Title = windowTitle();
        box.Instruction = QStringLiteral("SQL Syntax fError- please check your SQL Script!");
        box.Content = QString::fromUtf8(e.what());
        box.Icon = ui::tdiError;
        box.Buttons = ui::tdbOK;
        box.Execute(this);
        queryContinueButton->setEnabled(false);
        return;
    }
    // The one place that enables Continue: it takes an open result with at least one row.
    if (query->Active() && query->RecordCount() > 0)
        queryContinueButton->setEnabled(true);
    queryTabs->setTabVisible(results, true);
    queryTabs->setCurrentWidget(resultsTab);
}

void TDownload::builderReturnClick() { queryTabs->setCurrentWidget(queryTab); }

void TDownload::resultsReturnClick() { queryTabs->setCurrentWidget(queryTab); }

void TDownload::openSqlClick() {
    if (!openSqlDialog->Execute(this))
        return;
    sqlEditor->clear();
    sqlEditor->LoadFromFile(openSqlDialog->FileName);
}

void TDownload::saveSqlClick() {
    ui::OpenFileRequest request;
    request.Title = QStringLiteral("Save SQL");
    request.Filter = QStringLiteral("SQL Files|*.sql");
    request.DefaultExt = QStringLiteral("*.sql");
    QString fileName;
    if (ui::fileDialogPresenter().saveFile(request, fileName, this))
        sqlEditor->SaveToFile(fileName);
}

void TDownload::queryContinueClick() {
    queryContinueButton->setEnabled(false);
    queryFieldList->clear();
    // Executed again so that the column names and the count belong to the text now in the editor
    // and not to an earlier Run. If this throws, the page stays and the button is already
    // disabled.
    executeQuery(sqlEditor->text());
    // The rows the query download counts on (its loop reads them one at a time, uncounted).
    RowCount = query->Active() ? query->RecordCount() : 0;
    if (query->Active() && query->RecordCount() > 0) {
        queryFieldList->addItems(query->FieldNames());
        // Filling the box selects its first entry, which enables Continue through
        // queryFieldChange(). Going back to -1 disables it until the user picks a column.
        queryFieldList->setCurrentIndex(-1);
    }
    showPage(queryFieldPage);
}

void TDownload::queryFieldChange() {
    queryFieldContinueButton->setEnabled(queryFieldList->currentIndex() >= 0);
}

void TDownload::queryFieldContinueClick() { showPage(queryReviewPage); }

void TDownload::sTableListChange() {
    tableFieldList->clear();
    const QString table = db::quoteIdentifier(sTableList->currentText());
    // One row is enough to learn the column names and that the table is not empty. For an empty
    // table the field list stays empty, so Continue cannot be reached.
    executeQuery(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
    if (!query->Active() || query->RecordCount() != 1)
        return;
    // Taken before the next statement runs in the same query object, whose only column is the
    // count.
    const QStringList fields = query->FieldNames();
    executeQuery(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    RowCount = int(query->Fields(0).AsInteger());
    tableFieldList->addItems(fields);
    tableFieldList->setCurrentIndex(-1);
}

void TDownload::tableFieldChange() { tableContinueButton->setEnabled(tableFieldList->currentIndex() >= 0); }

void TDownload::tableContinueClick() {
    QString text = reviewTemplate;
    text.replace(QStringLiteral("%TABLE%"), sTableList->currentText());
    text.replace(QStringLiteral("%FIELD%"), tableFieldList->currentText());
    text.replace(QStringLiteral("%COUNT%"), QString::number(RowCount));
    tableReviewText->setText(text);
    showPage(tableReviewPage);
}

void TDownload::downloadFromTableClick() {
    runLong([this] {
        showPage(progressPage);
        DelayWithHourglass(3000);
        DownloadFromTableField();
    });
}

void TDownload::downloadFromQueryClick() {
    runLong([this] {
        showPage(progressPage);
        DelayWithHourglass(3000);
        DownloadFromQuery();
    });
}

// Back leads to the method page from whichever page it is pressed on, not to the page before.
void TDownload::backClick() { showPage(methodPage); }

void TDownload::DownloadFromTableField() {
    download(QStringLiteral("SELECT * FROM %1").arg(db::quoteIdentifier(sTableList->currentText())),
             tableFieldList->currentText(), QStringLiteral("JVX.msg"), false);
}

void TDownload::DownloadFromQuery() {
    download(sqlEditor->text(), queryFieldList->currentText(), QStringLiteral("mail.msg"), true);
}

void TDownload::download(const QString &sql, const QString &column, const QString &fileName,
                         bool countFirst) {
    outlook::Application *app = application();
    if (!app)
        throw outlook::EOutlookError(QStringLiteral("Outlook is not available"));
    // Resolved before the run is built, so without a current folder the exception comes before a
    // row is read.
    const QString target = TLoadFolder().GetCurrentFolderEntryID(app->GetNamespace(QStringLiteral("MAPI")));
    db::setSqlWaitCursor(Qt::WaitCursor);
    // The names are joined as they are, so TempFolder has to end with its own separator.
    TDownloadRun run(*query, sql, column, TempFolder + fileName, target);
    run.LogonBeforeRows = !countFirst;
    run.run(*this);
}

void TDownload::downloadBegun() { sProg->setMaximum(RowCount); }

void TDownload::rowsRead(int rows, qint64 lastRowNanoseconds) {
    // Rows may exceed RowCount, which was taken earlier. QProgressBar ignores values above its
    // maximum: with 100 counted, a report of 101 after 98 would leave the bar at 98, while the cap
    // fills it.
    sProg->setValue(qMin(rows, sProg->maximum()));
    rowTimeLabel->setText(DownloadTimeText(lastRowNanoseconds));
}

void TDownload::mailsStored(int mails, int lastRow, const QString &lastSubject) {
    LBLLoad->setText(QStringLiteral("Downloading:: ") + lastSubject);
    ProgLBL->setText(QStringLiteral("Downloading Message :: %1 of %2").arg(lastRow).arg(RowCount));
    successLabel->setText(QStringLiteral("Download Success :: %1").arg(mails));
}

void TDownload::importFailed(int errors) {
    importErrorLabel->setText(QStringLiteral("E-Mail Import Error :: %1").arg(errors));
}

void TDownload::downloadCompleted(int rows) {
    finishButton->setEnabled(true);
    ProgLBL->setText(QStringLiteral("Completed :: %1 of %2").arg(rows).arg(RowCount));
    LBLLoad->setText(QStringLiteral("Finished Processing...."));
    progressCancelButton->setEnabled(false);
}

} // namespace tallowdeck
