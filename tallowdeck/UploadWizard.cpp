#include "UploadWizard.h"

#include "TallowdeckModule.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "db/MyError.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "ui/FileDialogs.h"
#include "ui/TaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

namespace tallowdeck {

namespace {

// A key as an XML element name: element names cannot hold the blank of the format keys.
QString elementName(const QString &key) {
    // "TXT Format" becomes "TXT_Format". Saving and loading both convert the key here, so an
    // element name never has to be turned back into a key.
    QString name = key;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QDomElement childNamed(const QDomElement &root, const QString &name) {
    // Case is ignored and the first match wins. Without a match the null element returned has
    // empty text, so loading treats a missing element like an empty one.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (QString::compare(e.tagName(), name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

// The cast gives nullptr for a host of another type, so callers have one null test for both a
// missing module and a different host.
outlook::Application *hostApplication() {
    return CurrentModule ? qobject_cast<outlook::Application *>(CurrentModule->HostApplication()) : nullptr;
}

// The active explorer's selection, read anew at each use; nullptr without an explorer.
outlook::Selection *selection() {
    outlook::Application *app = hostApplication();
    outlook::Explorer *explorer = app ? app->activeExplorer() : nullptr;
    return explorer ? explorer->selection() : nullptr;
}

int selectedCount() {
    outlook::Selection *s = selection();
    return s ? s->count() : 0;
}

// Selection item i (1-based) as a mail item; EOutlookError when it is none.
outlook::MailItem *selectedMail(int i) {
    // Fetched again for each item, because the loading loop processes events between items and the
    // selection may change meanwhile.
    outlook::Selection *s = selection();
    if (!s)
        throw outlook::EOutlookError(QStringLiteral("There is no active explorer"));
    outlook::MailItem *mail = outlook::asMailItem(s->Item(i));
    if (!mail)
        throw outlook::EOutlookError(QStringLiteral("Interface not supported"));
    return mail;
}

} // namespace

TUpload::TUpload(QWidget *parent) : TWizardDialog(parent) {
    buildForm();
    // Runs after buildForm() because it fills widgets that must exist by then.
    guarded([this] { FormCreate(); });
}

TUpload::~TUpload() = default;

bool TUpload::eventFilter(QObject *watched, QEvent *event) {
    // Delete clears the current mapping row.
    if (watched == IXD && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        QTreeWidgetItem *row = IXD->currentItem();
        // Category rows have no parent and are left alone. Returning true keeps the key from the
        // tree, while other keys take the normal path.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && row && row->parent()) {
            row->setText(1, QString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUpload::FormCreate() {
    db::setSqlWaitCursor(Qt::WaitCursor);
    TempFolder = TallowdeckTempFolder();
    // Visible tabs would let the user reach a page without the steps before it.
    pages->tabBar()->hide();
    pages->setCurrentWidget(sMessages);
    const int n = selectedCount();
    messageCountLabel->setText(QString::number(n) + QStringLiteral(" Messages"));
    if (n == 1)
        mappingCountLabel->setText(QStringLiteral("Mapping 1 Message"));
    else if (n > 1)
        mappingCountLabel->setText(QStringLiteral("Mapping %1 Messages").arg(n));
    if (CurrentModule) {
        // This has to be a named object: a temporary would be gone before GetTableNames() runs.
        const db::LoudErrors loud(CurrentModule->MyConnection1);
        QStringList tables;
        CurrentModule->MyConnection1->GetTableNames(tables);
        sTableList->addItems(tables);
    }
    // Adding items to an empty combo box selects the first one. Clearing that leaves the choice,
    // and with it the opening of a table, to the user.
    sTableList->setCurrentIndex(-1);
    WaitProcessingMessages(1000);
    LoadSelectionList();
    for (int i = 0; i < IXD->topLevelItemCount(); ++i)
        IXD->topLevelItem(i)->setExpanded(false);
}

void TUpload::LoadSelectionList() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const int n = selectedCount();
        // One icon for every row: the style draws it anew on each request.
        const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
        for (int i = 1; i <= n; ++i) {
            QCoreApplication::processEvents();
            outlook::MailItem *mail = selectedMail(i);
            auto *row = new QTreeWidgetItem(messageList, {mail->senderName(), mail->subject()});
            row->setIcon(0, icon);
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TUpload::sTableListSelect(int index) {
    // An index of -1 means that nothing is chosen, as FormCreate() leaves the list.
    if (index < 0)
        return;
    const QString table = sTableList->itemText(index);
    targetTable->setTableName(table);
    IXD->headerItem()->setText(1, QStringLiteral("(") + table + QStringLiteral(") Table Fields"));
    const db::LoudErrors loud(targetTable->Connection());
    targetTable->Open();
    // Reached only if Open() did not throw, so a failed opening does not enable the button.
    sContinue->setEnabled(true);
}

// The copy is what the pick lists and mapping files are checked against, so it has to be renewed
// whenever another table is opened.
void TUpload::targetTableAfterOpen() { ColumnNames = targetTable->FieldNames(); }

// The action is left as it came, so showing the message does not change what happens next;
// TUploadRun still ends the run and calls failed().
void TUpload::targetTablePostError(QObject *, const db::EDatabaseError &error, db::DataAction &) {
    ui::ShowMessage(error.Message(), QString(), this);
}

void TUpload::sContinueClick() { pages->setCurrentWidget(sDatabase); }

// Collects the children only, since the top-level items are categories. The tree still owns the
// rows, so the list is good only while they exist.
QList<QTreeWidgetItem *> TUpload::mappingRows() const {
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < IXD->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = IXD->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j)
            rows << category->child(j);
    }
    return rows;
}

// The tree signals the change from inside setText(), so the flag is true for exactly that time and
// tells a value set here from one the user entered.
void TUpload::setRowValue(QTreeWidgetItem *row, const QString &value) {
    m_settingValue = true;
    row->setText(1, value);
    m_settingValue = false;
}

// With the columns id, sender and subject, a row that holds sender is offered id and subject.
// Columns used by other rows stay in the list, because validateMappingRow() takes them away from
// their old row.
QStringList TUpload::mappingPickList(QTreeWidgetItem *row) const {
    QStringList list;
    for (const QString &column : ColumnNames)
        if (column != row->text(1))
            list << column;
    return list;
}

void TUpload::validateMappingRow(QTreeWidgetItem *row) {
    const QString v = row->text(1);
    bool any = false;
    for (QTreeWidgetItemIterator it(IXD); *it; ++it)
        any = any || !(*it)->text(1).isEmpty();
    // Counting before the other rows are cleared gives the same answer: if v is a column, this row
    // still holds it.
    sContinue2->setEnabled(any);
    // If "sender" was on one row and is now chosen on another, the first is cleared and the newest
    // choice stands. An empty v only clears rows that are empty already.
    for (QTreeWidgetItem *other : mappingRows())
        if (other != row && other->text(1) == v)
            setRowValue(other, QString());
    if (messageColumnList->currentText() == v)
        messageColumnList->setCurrentIndex(-1);
    IXD->expandAll();
}

// clear() drops the selection, so it is looked up again by name; findText() gives -1, no
// selection, when the column is not in the current table.
void TUpload::messageColumnDropDown() {
    const QString current = messageColumnList->currentText();
    messageColumnList->clear();
    messageColumnList->addItems(ColumnNames);
    messageColumnList->setCurrentIndex(messageColumnList->findText(current));
}

// The counterpart of validateMappingRow(): here the message column wins and the mapping row that
// used the column is emptied.
void TUpload::messageColumnSelect(int index) {
    if (index < 0)
        return;
    const QString column = messageColumnList->itemText(index);
    for (QTreeWidgetItem *row : mappingRows())
        if (row->text(1) == column)
            setRowValue(row, QString());
}

bool TUpload::LoadMappingFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    // A mapping is a few KB; a larger file is no mapping, and would hold the window while read.
    constexpr qint64 limit = 1024 * 1024;
    const QByteArray data = file.read(limit + 1);
    if (data.size() > limit)
        throw std::runtime_error(
            QStringLiteral("\"%1\" is not an XML mapping file: it is larger than 1 MB (%2 bytes).")
                .arg(path)
                .arg(limit)
                .toStdString());
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(data, &message, &line))
        throw std::runtime_error(QStringLiteral("\"%1\" is not an XML mapping file: %2 (line %3)")
                                     .arg(path, message)
                                     .arg(line)
                                     .toStdString());
    const QDomElement root = document.documentElement();
    int unmatched = 0;
    for (QTreeWidgetItem *row : mappingRows()) {
        const QString key = row->toolTip(0);
        if (key.isEmpty())
            continue;
        const QString text = childNamed(root, elementName(key)).text();
        if (text.isEmpty())
            continue;
        if (!ColumnNames.contains(text, Qt::CaseInsensitive)) {
            ++unmatched;
            continue;
        }
        setRowValue(row, text);
        validateMappingRow(row);
    }
    if (unmatched > 0)
        mappingDialog->Execute(this);
    return unmatched == 0;
}

void TUpload::SaveMappingFile(const QString &path) const {
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = document.createElement(QStringLiteral("Root"));
    document.appendChild(root);
    for (QTreeWidgetItem *row : mappingRows()) {
        const QString key = row->toolTip(0);
        const QString value = row->text(1);
        if (key.isEmpty() || value.isEmpty())
            continue;
        QDomElement e = childNamed(root, elementName(key));
        if (e.isNull()) {
            e = document.createElement(elementName(key));
            root.appendChild(e);
        }
        // Keys that differ only in case share one element, because childNamed() ignores case. Its
        // old text must go first, or both values would be read back joined as one.
        while (e.hasChildNodes())
            e.removeChild(e.firstChild());
        e.appendChild(document.createTextNode(value));
    }
    QFile file(path);
    // Truncate empties an existing file on opening, so the document is built completely before
    // this.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document.toByteArray(2)) < 0)
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

namespace {
// The chooser of a mapping file, under `title`.
ui::OpenFileRequest mappingFileRequest(const QString &title) {
    return {title,     QString(), QString(), QStringLiteral("XML Mapping|*.xml"), QStringLiteral("*.xml"),
            ui::ofNone};
}
} // namespace

void TUpload::loadMappingClick() {
    const ui::OpenFileRequest request = mappingFileRequest(QStringLiteral("Load XML Mapping"));
    QString path;
    if (ui::fileDialogPresenter().openFile(request, path, this))
        LoadMappingFile(path);
}

void TUpload::saveMappingClick() {
    const ui::OpenFileRequest request = mappingFileRequest(QStringLiteral("Save Mapping XML"));
    QString path;
    if (ui::fileDialogPresenter().saveFile(request, path, this))
        SaveMappingFile(path);
}

void TUpload::sContinue2Click() {
    // Counted again because messageColumnSelect() can empty the last row without touching the
    // button. A message column alone is not enough to go on.
    bool any = false;
    for (QTreeWidgetItemIterator it(IXD); *it; ++it)
        any = any || !(*it)->text(1).isEmpty();
    if (!any) {
        sContinue2->setEnabled(false);
        return;
    }
    const int n = selectedCount();
    db::MyConnection *connection = targetTable->Connection();
    ConfirmLabel->setText(QStringLiteral("Confirm %1 Mail Messages Upload").arg(n));
    LBLDatabase->setText(QStringLiteral("Database :: ") + (connection ? connection->Database() : QString()));
    LBLServer->setText(QStringLiteral("Server :: ") + (connection ? connection->Server() : QString()));
    LBLTable->setText(QStringLiteral("Table :: ") + targetTable->TableName());
    LBLMessages->setText(QStringLiteral("Messages in Bank :: %1").arg(n));
    LBLDelete->setText(sDelete->isChecked() ? QStringLiteral("Delete after Upload :: True")
                                            : QStringLiteral("Delete after Upload :: False"));
    pages->setCurrentWidget(confirmPage);
}

// Only switches the page; the upload itself starts in progressPageShow().
void TUpload::sUploadClick() { pages->setCurrentWidget(progressPage); }

void TUpload::progressPageShow() {
    TUploadSettings settings;
    // Rows without a column are passed on too, and writeMappedValues() skips them.
    for (QTreeWidgetItem *row : mappingRows())
        settings.mapping.append({row->toolTip(0), row->text(1)});
    if (messageColumnList->currentIndex() >= 0)
        settings.messageColumn = messageColumnList->currentText();
    settings.deleteAfter = sDelete->isChecked();
    settings.tempFolder = TempFolder;
    outlook::Selection *s = selection();
    // The lambda refers to locals of this method, so it has to finish before the method returns.
    // Without an explorer the list is empty and the run completes with no mail. The outcome is not
    // needed here, since the report methods update the page.
    runLong([&] { TUploadRun(*targetTable, settings, s ? s->items() : QList<QObject *>()).run(*this); });
}

void TUpload::starting(int count) {
    QCoreApplication::processEvents();
    LBLProg->setText(QStringLiteral("Processing Mail Messages 1 of %1").arg(count));
    WaitProcessingMessages(1000);
    sProg->setMaximum(count);
}

void TUpload::uploading(int, int, const QString &sender) {
    LBLLoad->setText(QStringLiteral("Uploading:: ") + sender);
}

void TUpload::uploaded(int index, int count) {
    LBLProg->setText(QStringLiteral("Processing Mail Messages %1 of %2").arg(index).arg(count));
    sProg->setValue(index);
    // Called once the mail has its row and tag, so events are handled between two mails and not in
    // the middle of a row.
    m_pump();
}

void TUpload::completed() {
    finishButton->setEnabled(true);
    progressCancelButton->setEnabled(false);
    LBLLoad->setText(QStringLiteral("Completed Upload ::::"));
    // "Processing Mail Messages 3 of 3" becomes "Mail Messages 3 of 3 (Completed)".
    LBLProg->setText(LBLProg->text().remove(QStringLiteral("Processing ")) + QStringLiteral(" (Completed)"));
    progressHintLabel->setText(QStringLiteral("Please press the finish button to complete......"));
}

void TUpload::failed(const QString &sender, const QString &reason) {
    if (CurrentModule) {
        ui::TaskDialog *dialog = CurrentModule->JSDialog1;
        dialog->Content += QStringLiteral("\n (") + sender + QStringLiteral(")");
        // The content keeps the senders of every failed upload; the reason is this one's.
        const QString senders = dialog->Content;
        if (!reason.isEmpty())
            dialog->Content += QLatin1Char('\n') + reason;
        const auto restore = qScopeGuard([&] { dialog->Content = senders; });
        dialog->Execute(this);
    }
    sProg->setValue(sProg->maximum());
    LBLProg->setText(LBLProg->text() + QStringLiteral(" ERROR"));
    LBLLoad->setText(QStringLiteral("Error ::") + sender);
}

} // namespace tallowdeck
