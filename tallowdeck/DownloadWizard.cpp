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
    if (!c || !c->Connected())
        return objects;
    db::LoudErrors loud(c);
    // The system databases' objects come after the current database's own.
    const QString where = QStringLiteral("WHERE TABLE_SCHEMA = DATABASE() OR TABLE_SCHEMA IN "
                                         "('information_schema', 'mysql', 'performance_schema')");
    const QString own = QStringLiteral("TABLE_SCHEMA <> IFNULL(DATABASE(), '')");
    QSqlQuery q = c->execute(
        QStringLiteral(
            "SELECT TABLE_NAME, TABLE_TYPE = 'VIEW', IF(%1, TABLE_SCHEMA, '') FROM information_schema.TABLES "
            "%2 ORDER BY %1, TABLE_SCHEMA, TABLE_NAME")
            .arg(own, where));
    QHash<QString, int> index;
    while (q.next()) {
        index.insert(q.value(2).toString() + QLatin1Char('.') + q.value(0).toString(), int(objects.size()));
        objects << ui::MetadataObject{q.value(0).toString(), q.value(1).toBool(), {}, q.value(2).toString()};
    }
    q = c->execute(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, IF(%1, TABLE_SCHEMA, '') FROM "
                       "information_schema.COLUMNS %2 ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION")
            .arg(own, where));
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
    buildForm();
    FormCreate();
}

TDownload::~TDownload() = default;

void TDownload::showPage(QWidget *p) { cPageControl1->setCurrentWidget(p); }

void TDownload::FormCreate() {
    db::setSqlWaitCursor(Qt::WaitCursor);
    TempFolder = TallowdeckTempFolder();
    MyQuery1->setConnection(connection());
    acQueryBuilder1->MetadataProvider = [] { return serverObjects(connection()); };
    if (connection() && connection()->Connected())
        guarded([this] { acQueryBuilder1->RefreshMetadata(); });
    cPageControl1->tabBar()->hide();
    showPage(sTabSheet2);
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    QString folderName;
    if (outlook::Application *app = application())
        if (outlook::Explorer *e = app->activeExplorer())
            if (e->currentFolder())
                folderName = e->currentFolder()->name();
    sLabel23->setText(QStringLiteral("Active Download Folder:: ") + folderName);
    sLabel32->setText(QStringLiteral("Active Download Folder:: ") + folderName);
}

void TDownload::sContinue2Click() {
    if (cQuerySelectRB1->isChecked()) {
        showPage(sTabSheet1);
        return;
    }
    QStringList tables;
    if (db::MyConnection *c = connection()) {
        db::LoudErrors loud(c);
        c->GetTableNames(tables);
    }
    sTableList->clear();
    sTableList->addItems(tables);
    sTableList->setCurrentIndex(-1);
    showPage(sTabSheet3);
}

void TDownload::executeQuery(const QString &sql) {
    db::LoudErrors loud(connection());
    MyQuery1->setSQL(sql);
    MyQuery1->Execute();
}

bool TDownload::eventFilter(QObject *watched, QEvent *event) {
    if (watched == SyntaxMemo1 && event->type() == QEvent::Leave)
        guarded([this] { SyntaxMemo1MouseLeave(); });
    return QDialog::eventFilter(watched, event);
}

void TDownload::sPageControl2Change() {
    // The builder shows the editor's text when its tab is chosen, and the server's tables
    // once the connection is up.
    if (sPageControl2->currentWidget() != builderTab)
        return;
    guarded([this] { SyntaxMemo1MouseLeave(); });
    if (acQueryBuilder1->Metadata().isEmpty() && connection() && connection()->Connected())
        guarded([this] { acQueryBuilder1->RefreshMetadata(); });
}

void TDownload::SyntaxTreeView1ItemActivated(QTreeWidgetItem *item) {
    showPosition(item->data(0, Qt::UserRole));
    SyntaxTreeView1AcceptRange();
}

void TDownload::SyntaxMemo1MouseLeave() {
    ErrorLine = -1;
    HasSqlError = false;
    acQueryBuilder1->setSQL(SyntaxMemo1->text());
    showParseState();
    repaintGutter();
    scheduleStructure();
}

void TDownload::SyntaxTreeView1AcceptRange() {
    setUpdatesEnabled(false);
    ErrorLine = -1;
    HasSqlError = false;
    acQueryBuilder1->setSQL(SyntaxMemo1->text());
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

void TDownload::fillStructure() {
    static const QStringList kinds{QStringLiteral("delete"), QStringLiteral("insert"),
                                   QStringLiteral("select"), QStringLiteral("update")};
    SyntaxTreeView1->clear();
    QStringList tables, aliases;
    for (const ui::SqlOutlineStatement &st : ui::OutlineSql(SyntaxMemo1->text())) {
        if (!kinds.contains(st.kind))
            continue;
        auto *statement = new QTreeWidgetItem(SyntaxTreeView1, {st.kind});
        statement->setData(0, Qt::UserRole, st.position);
        for (const auto &[section, position] : st.sections) {
            auto *item = new QTreeWidgetItem(statement, {section});
            item->setData(0, Qt::UserRole, position);
        }
        for (const QString &t : st.tables)
            if (!tables.contains(t))
                tables << t;
        for (const QString &a : st.aliases)
            if (!aliases.contains(a))
                aliases << a;
    }
    auto *used = new QTreeWidgetItem(SyntaxTreeView1, {QStringLiteral("Used Tables")});
    for (const QString &t : tables)
        new QTreeWidgetItem(used, {t});
    auto *named = new QTreeWidgetItem(SyntaxTreeView1, {QStringLiteral("Aliases")});
    for (const QString &a : aliases)
        new QTreeWidgetItem(named, {a});
    SyntaxTreeView1->expandAll();
}

void TDownload::showPosition(const QVariant &position) {
    if (!position.isValid())
        return;
    const QString text = SyntaxMemo1->text();
    const int pos = qBound(0, position.toInt(), int(text.size()));
    const int line = int(text.left(pos).count(QLatin1Char('\n')));
    const int lineStart = pos > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), pos - 1)) + 1 : 0;
    SyntaxMemo1->setCursorPosition(line, int(text.mid(lineStart, pos - lineStart).toUtf8().size()));
    SyntaxMemo1->ensureLineVisible(line);
}

void TDownload::printText() {
    QsciPrinter printer;
    printer.setDocName(QStringLiteral("SQL"));
    if (ui::PrintSetup(printer, this) && !SyntaxMemo1->Print(printer))
        ui::ShowMessage(QStringLiteral("The printer could not be started."), windowTitle(), this);
}

void TDownload::findText(bool again) {
    if (!again || m_findText.isEmpty()) {
        QString text = m_findText;
        if (!ui::InputBox(QStringLiteral("Find"), QStringLiteral("Text to find:"), text, this) ||
            text.isEmpty())
            return;
        m_findText = text;
        if (SyntaxMemo1->Find(text))
            return;
    } else if (SyntaxMemo1->FindNext()) {
        return;
    }
    ui::ShowMessage(ui::SyntaxEditor::NotFoundText(m_findText), windowTitle(), this);
}

void TDownload::showParseState() {
    if (RzListBox1->count() > 0 && !HasSqlError) {
        if (RzListBox1->item(RzListBox1->count() - 1)->text() != QLatin1String("[ok]"))
            RzListBox1->addItem(QStringLiteral("[ok]"));
        RzListBox1->setCurrentRow(RzListBox1->count() - 1);
    }
    sSpeedButton1->setEnabled(!HasSqlError);
    sSpeedButton4->setEnabled(!HasSqlError);
}

void TDownload::acQueryBuilder1SQLError(int position, const QString &text) {
    HasSqlError = true;
    const QString line = QStringLiteral("[fError]::") + text;
    if (line != LastErrorText) {
        RzListBox1->addItem(line);
        RzListBox1->setCurrentRow(RzListBox1->count() - 1);
        LastErrorText = line;
    }
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    ErrorLine = SyntaxMemo1->text().left(position).count(QLatin1Char('\n')) + 1;
    sSpeedButton1->setEnabled(false);
    sSpeedButton4->setEnabled(false);
    // A flagged statement goes nowhere: Continue waits for a Run of a statement without error.
    sButton2->setEnabled(false);
}

void TDownload::acSQLBuilderPlainText1SQLUpdated() {
    sPageControl2->setTabVisible(sPageControl2->indexOf(resultsTab), false);
    sButton2->setEnabled(false);
    HasSqlError = false;
    if (sPageControl2->currentWidget() == builderTab && SyntaxMemo1->text() != acQueryBuilder1->SQL())
        SyntaxMemo1->SetText(acQueryBuilder1->SQL());
    QMetaObject::invokeMethod(builderView, &ui::QueryBuilderView::refresh, Qt::QueuedConnection);
    scheduleStructure();
    showParseState();
    repaintGutter();
}

void TDownload::SyntaxMemo1TGutterObjects0CheckLine(int line, bool &visible) {
    visible = HasSqlError && line + 1 == ErrorLine;
}

void TDownload::repaintGutter() {
    SyntaxMemo1->ClearGutterObjects();
    for (int line = 0; line < SyntaxMemo1->lines(); ++line) {
        bool visible = false;
        SyntaxMemo1TGutterObjects0CheckLine(line, visible);
        if (!visible)
            continue;
        ui::GutterObject *mark = SyntaxMemo1->AddGutterObject();
        mark->setObjectName(QStringLiteral("Error"));
        mark->Line = line;
        mark->ImageIndex = 0;
        mark->BgColor = QColor(0xFF, 0x95, 0x95);
        mark->Hint = LastErrorText;
    }
    SyntaxMemo1->UpdateGutterObjects();
}

void TDownload::sSpeedButton1Click() {
    repaintGutter();
    RunQuery();
}

void TDownload::RunQuery() {
    const int results = sPageControl2->indexOf(resultsTab);
    sPageControl2->setTabVisible(results, false);
    try {
        executeQuery(SyntaxMemo1->text());
    } catch (const std::exception &e) {
        ui::TaskDialog box;
        box.Title = windowTitle();
        box.Instruction = QStringLiteral("SQL Syntax fError- please check your SQL Script!");
        box.Content = QString::fromUtf8(e.what());
        box.Icon = ui::tdiError;
        box.Buttons = ui::tdbOK;
        box.Execute(this);
        sButton2->setEnabled(false);
        return;
    }
    if (MyQuery1->Active() && MyQuery1->RecordCount() > 0)
        sButton2->setEnabled(true);
    sPageControl2->setTabVisible(results, true);
    sPageControl2->setCurrentWidget(resultsTab);
}

void TDownload::sSpeedButton2Click() { sPageControl2->setCurrentWidget(queryTab); }

void TDownload::sSpeedButton3Click() { sPageControl2->setCurrentWidget(queryTab); }

void TDownload::dxBarButton1Click() {
    if (!OpenDialog1->Execute(this))
        return;
    SyntaxMemo1->clear();
    SyntaxMemo1->LoadFromFile(OpenDialog1->FileName);
}

void TDownload::dxBarButton2Click() {
    ui::OpenFileRequest request;
    request.Title = QStringLiteral("Save SQL");
    request.Filter = QStringLiteral("SQL Files|*.sql");
    request.DefaultExt = QStringLiteral("*.sql");
    QString fileName;
    if (ui::fileDialogPresenter().saveFile(request, fileName, this))
        SyntaxMemo1->SaveToFile(fileName);
}

void TDownload::sButton2Click() {
    sButton2->setEnabled(false);
    sComboBox2->clear();
    executeQuery(SyntaxMemo1->text());
    // The rows the query download counts on (its loop reads them one at a time, uncounted).
    RowCount = MyQuery1->Active() ? MyQuery1->RecordCount() : 0;
    if (MyQuery1->Active() && MyQuery1->RecordCount() > 0) {
        sComboBox2->addItems(MyQuery1->FieldNames());
        sComboBox2->setCurrentIndex(-1);
    }
    showPage(sTabSheet);
}

void TDownload::sComboBox2Change() { sButton15->setEnabled(sComboBox2->currentIndex() >= 0); }

void TDownload::sButton15Click() { showPage(sTabSheet9); }

void TDownload::sTableListChange() {
    sComboBox1->clear();
    const QString table = db::quoteIdentifier(sTableList->currentText());
    executeQuery(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table));
    if (!MyQuery1->Active() || MyQuery1->RecordCount() != 1)
        return;
    const QStringList fields = MyQuery1->FieldNames();
    executeQuery(QStringLiteral("SELECT count(*) FROM %1").arg(table));
    RowCount = int(MyQuery1->Fields(0).AsInteger());
    sComboBox1->addItems(fields);
    sComboBox1->setCurrentIndex(-1);
}

void TDownload::sComboBox1Change() { sButton7->setEnabled(sComboBox1->currentIndex() >= 0); }

void TDownload::sButton7Click() {
    QString text = reviewTemplate;
    text.replace(QStringLiteral("%TABLE%"), sTableList->currentText());
    text.replace(QStringLiteral("%FIELD%"), sComboBox1->currentText());
    text.replace(QStringLiteral("%COUNT%"), QString::number(RowCount));
    sLabel21->setText(text);
    showPage(sTabSheet7);
}

void TDownload::sButton10Click() {
    showPage(sTabSheet8);
    DelayWithHourglass(3000);
    DownloadFromTableField();
}

void TDownload::sButton18Click() {
    showPage(sTabSheet8);
    DelayWithHourglass(3000);
    DownloadFromQuery();
}

void TDownload::sButton4Click() { showPage(sTabSheet2); }

void TDownload::DownloadFromTableField() {
    download(QStringLiteral("SELECT * FROM %1").arg(db::quoteIdentifier(sTableList->currentText())),
             sComboBox1->currentText(), QStringLiteral("JVX.msg"), false);
}

void TDownload::DownloadFromQuery() {
    download(SyntaxMemo1->text(), sComboBox2->currentText(), QStringLiteral("mail.msg"), true);
}

void TDownload::download(const QString &sql, const QString &column, const QString &fileName,
                         bool countFirst) {
    outlook::Application *app = application();
    if (!app)
        throw outlook::EOutlookError(QStringLiteral("Outlook is not available"));
    const QString target = TLoadFolder().GetCurrentFolderEntryID(app->GetNamespace(QStringLiteral("MAPI")));
    db::setSqlWaitCursor(Qt::WaitCursor);
    TDownloadRun run(*MyQuery1, sql, column, TempFolder + fileName, target);
    run.LogonBeforeRows = !countFirst;
    run.run(*this);
}

void TDownload::downloadBegun() { sProg->setMaximum(RowCount); }

void TDownload::rowsRead(int rows, qint64 lastRowNanoseconds) {
    sProg->setValue(qMin(rows, sProg->maximum()));
    sLabel38->setText(DownloadTimeText(lastRowNanoseconds));
}

void TDownload::mailsStored(int mails, int lastRow, const QString &lastSubject) {
    LBLLoad->setText(QStringLiteral("Downloading:: ") + lastSubject);
    ProgLBL->setText(QStringLiteral("Downloading Message :: %1 of %2").arg(lastRow).arg(RowCount));
    sLabel36->setText(QStringLiteral("Download Success :: %1").arg(mails));
}

void TDownload::importFailed(int errors) {
    sLabel37->setText(QStringLiteral("E-Mail Import Error :: %1").arg(errors));
}

void TDownload::downloadCompleted(int rows) {
    sButton13->setEnabled(true);
    ProgLBL->setText(QStringLiteral("Completed :: %1 of %2").arg(rows).arg(RowCount));
    LBLLoad->setText(QStringLiteral("Finished Processing...."));
    sButton11->setEnabled(false);
}

void TDownload::reject() {
    m_cancelled = true;
    TWizardDialog::reject();
}

} // namespace tallowdeck
