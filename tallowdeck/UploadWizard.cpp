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
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tallowdeck {

namespace {

// --- the grid's rows

struct GridRow {
    const char *display;
    const char *key;
};
struct GridCategory {
    const char *name;
    std::initializer_list<GridRow> rows;
};

const GridCategory gridCategories[] = {
    {"General Mail Specific",
     {{"MailItem:: Body", "Body"},
      {"MailItem:: HTMLBody", "HTMLBody"},
      {"MailItem:: RTFBody", "RTFBody"},
      {"MailItem:: Sender", "sendername"},
      {"MailItem:: Sent On", "senton"},
      {"MailItem:: Size", "size"},
      {"MailItem:: Subject", "Subject"},
      {"MailItem:: To", "to"}}},
    {"Detailed",
     {{"BCC", "BCC"},
      {"Billing Information", "BillingInformation"},
      {"Categories", "Categories"},
      {"CC", "CC"},
      {"Companies", "Companies"},
      {"Conversation Index", "ConversationIndex"},
      {"Conversation Topic", "ConversationTopic"},
      {"Entry ID", "EntryID"},
      {"Expiry Time", "ExpiryTime"},
      {"Flag Due By", "FlagDueBy"},
      {"Flag Request", "FlagRequest"},
      {"Importance", "Importance"},
      {"Last Modification Time", "LastModificationTime"},
      {"Links", "Links"},
      {"Mileage", "Mileage"},
      {"Originator Delivery Report Requested", "OriginatorDeliveryReportRequested"},
      {"Outlook Version", "OutlookVersion"},
      {"Read Receipt Requested", "ReadReceiptRequested"},
      {"Received By Entry ID", "ReceivedByEntryID"},
      {"Received By Name", "ReceivedByName"},
      {"Received On Behalf Of Entry ID", "ReceivedOnBehalfOfEntryID"},
      {"Received On Behalf Of Name", "ReceivedOnBehalfOfName"},
      {"Received Time", "ReceivedTime"},
      {"Reminder Time", "ReminderTime"},
      {"Reply Recipient Names", "ReplyRecipientNames"},
      {"Reply Recipients", "ReplyRecipients"},
      {"Sensitivity", "Sensitivity"},
      {"Sent", "Sent"},
      {"Sent On", "SentOn"},
      {"Sent On BeHalf Of Name", "SentOnBeHalfOfName"},
      {"Submitted", "Submitted"},
      {"UnRead", "UnRead"}}},
    {"Entire MSG Upload Formats",
     {{"EML Format", "EML Format"},
      {"HTML Format", "HTML Format"},
      {"Template Format", "Template Format"},
      {"TXT Format", "TXT Format"},
      {"VCard Format", "VCard Format"}}},
};

// A key as an XML element name: element names cannot hold the blank of the format keys.
QString elementName(const QString &key) {
    QString name = key;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QDomElement childNamed(const QDomElement &root, const QString &name) {
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (QString::compare(e.tagName(), name, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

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
    outlook::Selection *s = selection();
    if (!s)
        throw outlook::EOutlookError(QStringLiteral("There is no active explorer"));
    outlook::MailItem *mail = outlook::asMailItem(s->Item(i));
    if (!mail)
        throw outlook::EOutlookError(QStringLiteral("Interface not supported"));
    return mail;
}

// The mapping grid's value column edits through a pick list of the table's columns.
class PickListDelegate : public QStyledItemDelegate {
public:
    PickListDelegate(TUpload *form) : QStyledItemDelegate(form), m_form(form) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override {
        auto *tree = m_form->IXD;
        QTreeWidgetItem *row = tree->itemFromIndex(index);
        if (index.column() != 1 || !row || !row->parent())
            return nullptr;
        auto *editor = new QComboBox(parent);
        editor->addItem(row->text(1));
        editor->addItems(m_form->IXDItems2Items0GetPickList(row));
        // The empty entry clears a mapped row.
        if (!row->text(1).isEmpty())
            editor->addItem(QString());
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &) const override {
        static_cast<QComboBox *>(editor)->setCurrentIndex(0);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }

private:
    TUpload *m_form;
};

} // namespace

void TDropDownList::showPopup() {
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

TUpload::TUpload(QWidget *parent) : TWizardDialog(parent) {
    setObjectName(QStringLiteral("Upload"));
    setWindowTitle(QStringLiteral("Tallowdeck"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Upload"), this);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Upload Messages directly to a MySQL Server"), this));

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setObjectName(QStringLiteral("sPageControl1"));
    layout->addWidget(sPageControl1);

    // Messages
    sMessages = form::page(sPageControl1, "sMessages", QStringLiteral("Messages"));
    {
        auto *l = new QVBoxLayout(sMessages);
        sLabel3 = form::label("sLabel3", QStringLiteral("0 Messages"), sMessages);
        l->addWidget(sLabel3);
        l->addWidget(
            form::label("sLabel10", QStringLiteral("Selected messages in Bank for Upload ::"), sMessages));
        sListView1 = new QTreeWidget(sMessages);
        sListView1->setObjectName(QStringLiteral("sListView1"));
        sListView1->setRootIsDecorated(false);
        sListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
        sListView1->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject")});
        sListView1->setColumnWidth(0, 150);
        sListView1->setColumnWidth(1, 300);
        l->addWidget(sListView1);
        sDelete = new QCheckBox(QStringLiteral("Delete Messages After Upload"), sMessages);
        sDelete->setObjectName(QStringLiteral("sDelete"));
        l->addWidget(sDelete);
        l->addWidget(form::label("sLabel4", QStringLiteral("*Selected Table for Mapping ::"), sMessages));
        auto *tableRow = new QHBoxLayout;
        tableRow->addWidget(form::label("sLabel5", QStringLiteral("Table::"), sMessages));
        sTableList = new QComboBox(sMessages);
        sTableList->setObjectName(QStringLiteral("sTableList"));
        tableRow->addWidget(sTableList, 1);
        l->addLayout(tableRow);
        QHBoxLayout *buttons = form::footer(l, sMessages);
        sButton2 = form::button("sButton2", QStringLiteral("&Cancel"), sMessages);
        sContinue = form::button("sContinue", QStringLiteral("&Continue>"), sMessages);
        sContinue->setEnabled(false);
        buttons->addWidget(sButton2);
        buttons->addWidget(sContinue);
    }

    // Map
    sDatabase = form::page(sPageControl1, "sDatabase", QStringLiteral("Map"));
    {
        auto *l = new QVBoxLayout(sDatabase);
        sLabel6 = form::label("sLabel6", QStringLiteral("Mapping 0 Messages"), sDatabase);
        l->addWidget(sLabel6);
        l->addWidget(
            form::label("sLabel7", QStringLiteral("Map the Fields below to your MySQL Fields::"), sDatabase));
        l->addWidget(form::label(
            "sLabel14", QStringLiteral("LongBlob Field (Required) for Full Message Download - Uploads *.msg"),
            sDatabase));
        sComboBox1 = new TDropDownList(sDatabase);
        sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
        l->addWidget(sComboBox1);
        auto *tools = new QHBoxLayout;
        sSpeedButton1 = new QToolButton(sDatabase);
        sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
        sSpeedButton1->setToolTip(QStringLiteral("Load XML Mapping"));
        sSpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
        sSpeedButton2 = new QToolButton(sDatabase);
        sSpeedButton2->setObjectName(QStringLiteral("sSpeedButton2"));
        sSpeedButton2->setToolTip(QStringLiteral("Save XML Mapping"));
        sSpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
        tools->addWidget(sSpeedButton1);
        tools->addWidget(sSpeedButton2);
        tools->addWidget(
            form::label("sLabel17", QStringLiteral("Additional E-mail Upload Content"), sDatabase));
        tools->addStretch();
        l->addLayout(tools);
        IXD = new QTreeWidget(sDatabase);
        IXD->setObjectName(QStringLiteral("IXD"));
        IXD->setHeaderLabels({QStringLiteral("Outlook Data"), QStringLiteral("Table Field")});
        IXD->setColumnWidth(0, 209);
        IXD->setColumnWidth(1, 263);
        IXD->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
        IXD->setItemDelegate(new PickListDelegate(this));
        IXD->installEventFilter(this);
        for (const GridCategory &category : gridCategories) {
            auto *c = new QTreeWidgetItem(IXD, {QString::fromLatin1(category.name), QString()});
            c->setFlags(Qt::ItemIsEnabled);
            for (const GridRow &r : category.rows) {
                auto *row = new QTreeWidgetItem(c, {QString::fromLatin1(r.display), QString()});
                row->setToolTip(0, QString::fromLatin1(r.key));
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
        }
        l->addWidget(IXD, 1);
        QHBoxLayout *buttons = form::footer(l, sDatabase);
        sButton1 = form::button("sButton1", QStringLiteral("&Cancel"), sDatabase);
        sContinue2 = form::button("sContinue2", QStringLiteral("&Continue>"), sDatabase);
        sContinue2->setEnabled(false);
        buttons->addWidget(sButton1);
        buttons->addWidget(sContinue2);
    }

    // Confirm
    sTabSheet1 = form::page(sPageControl1, "sTabSheet1", QStringLiteral("Confirm"));
    {
        auto *l = new QVBoxLayout(sTabSheet1);
        ConfirmLabel =
            form::label("ConfirmLabel", QStringLiteral("Confirm 0 Mail Messages Upload"), sTabSheet1);
        l->addWidget(ConfirmLabel);
        l->addWidget(form::label(
            "sLabel12", QStringLiteral("Press Continue to Upload items to your Database"), sTabSheet1));
        auto *box = new QGroupBox(QStringLiteral("Data Overview"), sTabSheet1);
        auto *bl = new QVBoxLayout(box);
        LBLDatabase = form::label("LBLDatabase", QStringLiteral("Database :: "), box);
        LBLServer = form::label("LBLServer", QStringLiteral("Server ::"), box);
        LBLTable = form::label("LBLTable", QStringLiteral("Table ::"), box);
        LBLMessages = form::label("LBLMessages", QStringLiteral("Messages in Bank ::"), box);
        LBLDelete = form::label("LBLDelete", QStringLiteral("Delete after Upload ::"), box);
        for (QLabel *x : {LBLDatabase, LBLServer, LBLTable, LBLMessages, LBLDelete})
            bl->addWidget(x);
        l->addWidget(box);
        l->addStretch();
        QHBoxLayout *buttons = form::footer(l, sTabSheet1);
        sButton4 = form::button("sButton4", QStringLiteral("&Cancel"), sTabSheet1);
        sUpload = form::button("sUpload", QStringLiteral("&Upload>"), sTabSheet1);
        buttons->addWidget(sButton4);
        buttons->addWidget(sUpload);
    }

    // Progress
    sTabSheet2 = form::page(sPageControl1, "sTabSheet2", QStringLiteral("Progress"));
    {
        auto *l = new QVBoxLayout(sTabSheet2);
        LBLProg = form::label("LBLProg", QStringLiteral("Processing Mail Messages 0 of 0"), sTabSheet2);
        QFont f = LBLProg->font();
        f.setPointSize(f.pointSize() + 3);
        LBLProg->setFont(f);
        l->addWidget(LBLProg);
        sLabel15 =
            form::label("sLabel15", QStringLiteral("Please wait as messages are uploaded::"), sTabSheet2);
        l->addWidget(sLabel15);
        sProg = new QProgressBar(sTabSheet2);
        sProg->setObjectName(QStringLiteral("sProg"));
        sProg->setTextVisible(false);
        sProg->setValue(0);
        l->addWidget(sProg);
        LBLLoad = form::label("LBLLoad", QStringLiteral("Uploading : Loading........"), sTabSheet2);
        l->addWidget(LBLLoad);
        l->addStretch();
        QHBoxLayout *buttons = form::footer(l, sTabSheet2);
        sButton5 = form::button("sButton5", QStringLiteral("&Cancel"), sTabSheet2);
        sButton6 = form::button("sButton6", QStringLiteral("&Finish"), sTabSheet2);
        sButton6->setEnabled(false);
        buttons->addWidget(sButton5);
        buttons->addWidget(sButton6);
    }

    MyTable1 = new db::MyTable(this);
    MyTable1->setObjectName(QStringLiteral("MyTable1"));
    if (CurrentModule)
        MyTable1->setConnection(CurrentModule->MyConnection1);
    MyTable1->AfterOpen = [this](QObject *) { MyTable1AfterOpen(); };
    MyTable1->OnPostError = [this](QObject *s, const db::EDatabaseError &e, db::DataAction &a) {
        MyTable1PostError(s, e, a);
    };

    JSDialog1 = new ui::TaskDialog(this);
    JSDialog1->setObjectName(QStringLiteral("JSDialog1"));
    JSDialog1->Title = QStringLiteral("XML Mapping");
    JSDialog1->Instruction = QStringLiteral("Mapping Items not Matched with current Table");
    JSDialog1->Content =
        QStringLiteral("Some items could not be mapped to the current Table - please check that "
                       "your Map matches your selected table data!");
    JSDialog1->Buttons = ui::tdbOK;
    JSDialog1->Icon = ui::tdiInformation;

    for (QPushButton *cancel : {sButton2, sButton1, sButton4, sButton5})
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sButton6, &QPushButton::clicked, this, &QDialog::accept);
    connect(sTableList, &QComboBox::activated, this,
            [this](int i) { guarded([&] { sTableListSelect(i); }); });
    connect(sContinue, &QPushButton::clicked, this, [this] { guarded([this] { sContinueClick(); }); });
    connect(IXD, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        if (column == 1 && !m_settingValue)
            guarded([&] { IXDItems2Items0Validate(row); });
    });
    sComboBox1->OnDropDown = [this] { guarded([this] { sComboBox1DropDown(); }); };
    connect(sComboBox1, &QComboBox::activated, this,
            [this](int i) { guarded([&] { sComboBox1Select(i); }); });
    connect(sSpeedButton1, &QToolButton::clicked, this,
            [this] { guarded([this] { sSpeedButton1Click(); }); });
    connect(sSpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { sSpeedButton2Click(); }); });
    connect(sContinue2, &QPushButton::clicked, this, [this] { guarded([this] { sContinue2Click(); }); });
    connect(sUpload, &QPushButton::clicked, this, [this] { guarded([this] { sUploadClick(); }); });
    connect(sPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (sPageControl1->widget(index) == sTabSheet2)
            guarded([this] { sTabSheet2Show(); });
    });

    guarded([this] { FormCreate(); });
}

TUpload::~TUpload() = default;

bool TUpload::eventFilter(QObject *watched, QEvent *event) {
    // Delete clears the current mapping row.
    if (watched == IXD && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        QTreeWidgetItem *row = IXD->currentItem();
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
    sPageControl1->tabBar()->hide();
    sPageControl1->setCurrentWidget(sMessages);
    const int n = selectedCount();
    sLabel3->setText(QString::number(n) + QStringLiteral(" Messages"));
    if (n == 1)
        sLabel6->setText(QStringLiteral("Mapping 1 Message"));
    else if (n > 1)
        sLabel6->setText(QStringLiteral("Mapping %1 Messages").arg(n));
    if (CurrentModule) {
        const db::LoudErrors loud(CurrentModule->MyConnection1);
        QStringList tables;
        CurrentModule->MyConnection1->GetTableNames(tables);
        sTableList->addItems(tables);
    }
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
        for (int i = 1; i <= n; ++i) {
            QCoreApplication::processEvents();
            outlook::MailItem *mail = selectedMail(i);
            auto *row = new QTreeWidgetItem(sListView1, {mail->senderName(), mail->subject()});
            row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
        }
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TUpload::sTableListSelect(int index) {
    if (index < 0)
        return;
    const QString table = sTableList->itemText(index);
    MyTable1->setTableName(table);
    IXD->headerItem()->setText(1, QStringLiteral("(") + table + QStringLiteral(") Table Fields"));
    const db::LoudErrors loud(MyTable1->Connection());
    MyTable1->Open();
    sContinue->setEnabled(true);
}

void TUpload::MyTable1AfterOpen() { ColumnNames = MyTable1->FieldNames(); }

void TUpload::MyTable1PostError(QObject *, const db::EDatabaseError &error, db::DataAction &) {
    ui::ShowMessage(error.Message(), QString(), this);
}

void TUpload::sContinueClick() { sPageControl1->setCurrentWidget(sDatabase); }

QList<QTreeWidgetItem *> TUpload::mappingRows() const {
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < IXD->topLevelItemCount(); ++i) {
        QTreeWidgetItem *category = IXD->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j)
            rows << category->child(j);
    }
    return rows;
}

void TUpload::setRowValue(QTreeWidgetItem *row, const QString &value) {
    m_settingValue = true;
    row->setText(1, value);
    m_settingValue = false;
}

QStringList TUpload::IXDItems2Items0GetPickList(QTreeWidgetItem *row) const {
    QStringList list;
    for (const QString &column : ColumnNames)
        if (column != row->text(1))
            list << column;
    return list;
}

void TUpload::IXDItems2Items0Validate(QTreeWidgetItem *row) {
    const QString v = row->text(1);
    bool any = false;
    for (QTreeWidgetItemIterator it(IXD); *it; ++it)
        any = any || !(*it)->text(1).isEmpty();
    sContinue2->setEnabled(any);
    for (QTreeWidgetItem *other : mappingRows())
        if (other != row && other->text(1) == v)
            setRowValue(other, QString());
    if (sComboBox1->currentText() == v)
        sComboBox1->setCurrentIndex(-1);
    IXD->expandAll();
}

void TUpload::sComboBox1DropDown() {
    const QString current = sComboBox1->currentText();
    sComboBox1->clear();
    sComboBox1->addItems(ColumnNames);
    sComboBox1->setCurrentIndex(sComboBox1->findText(current));
}

void TUpload::sComboBox1Select(int index) {
    if (index < 0)
        return;
    const QString column = sComboBox1->itemText(index);
    for (QTreeWidgetItem *row : mappingRows())
        if (row->text(1) == column)
            setRowValue(row, QString());
}

bool TUpload::LoadMappingFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(&file, &message, &line))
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
        IXDItems2Items0Validate(row);
    }
    if (unmatched > 0)
        JSDialog1->Execute(this);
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
        while (e.hasChildNodes())
            e.removeChild(e.firstChild());
        e.appendChild(document.createTextNode(value));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document.toByteArray(2)) < 0)
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

void TUpload::sSpeedButton1Click() {
    const ui::OpenFileRequest request{QStringLiteral("Load XML Mapping"),
                                      QString(),
                                      QString(),
                                      QStringLiteral("XML Mapping|*.xml"),
                                      QStringLiteral("*.xml"),
                                      ui::ofNone};
    QString path;
    if (ui::fileDialogPresenter().openFile(request, path, this))
        LoadMappingFile(path);
}

void TUpload::sSpeedButton2Click() {
    const ui::OpenFileRequest request{QStringLiteral("Save Mapping XML"),
                                      QString(),
                                      QString(),
                                      QStringLiteral("XML Mapping|*.xml"),
                                      QStringLiteral("*.xml"),
                                      ui::ofNone};
    QString path;
    if (ui::fileDialogPresenter().saveFile(request, path, this))
        SaveMappingFile(path);
}

void TUpload::sContinue2Click() {
    bool any = false;
    for (QTreeWidgetItemIterator it(IXD); *it; ++it)
        any = any || !(*it)->text(1).isEmpty();
    if (!any) {
        sContinue2->setEnabled(false);
        return;
    }
    const int n = selectedCount();
    db::MyConnection *connection = MyTable1->Connection();
    ConfirmLabel->setText(QStringLiteral("Confirm %1 Mail Messages Upload").arg(n));
    LBLDatabase->setText(QStringLiteral("Database :: ") + (connection ? connection->Database() : QString()));
    LBLServer->setText(QStringLiteral("Server :: ") + (connection ? connection->Server() : QString()));
    LBLTable->setText(QStringLiteral("Table :: ") + MyTable1->TableName());
    LBLMessages->setText(QStringLiteral("Messages in Bank :: %1").arg(n));
    LBLDelete->setText(sDelete->isChecked() ? QStringLiteral("Delete after Upload :: True")
                                            : QStringLiteral("Delete after Upload :: False"));
    sPageControl1->setCurrentWidget(sTabSheet1);
}

void TUpload::sUploadClick() { sPageControl1->setCurrentWidget(sTabSheet2); }

void TUpload::sTabSheet2Show() {
    TUploadSettings settings;
    for (QTreeWidgetItem *row : mappingRows())
        settings.mapping.append({row->toolTip(0), row->text(1)});
    if (sComboBox1->currentIndex() >= 0)
        settings.messageColumn = sComboBox1->currentText();
    settings.deleteAfter = sDelete->isChecked();
    settings.tempFolder = TempFolder;
    outlook::Selection *s = selection();
    TUploadRun(*MyTable1, settings, s ? s->items() : QList<QObject *>()).run(*this);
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
    m_pump();
}

void TUpload::completed() {
    sButton6->setEnabled(true);
    sButton5->setEnabled(false);
    LBLLoad->setText(QStringLiteral("Completed Upload ::::"));
    LBLProg->setText(LBLProg->text().remove(QStringLiteral("Processing ")) + QStringLiteral(" (Completed)"));
    sLabel15->setText(QStringLiteral("Please press the finish button to complete......"));
}

void TUpload::failed(const QString &sender) {
    if (CurrentModule) {
        ui::TaskDialog *dialog = CurrentModule->JSDialog1;
        dialog->Content += QStringLiteral("\n (") + sender + QStringLiteral(")");
        dialog->Execute(this);
    }
    sProg->setValue(sProg->maximum());
    LBLProg->setText(LBLProg->text() + QStringLiteral(" ERROR"));
    LBLLoad->setText(QStringLiteral("Error ::") + sender);
}

bool TUpload::cancelled() { return m_cancelled; }

void TUpload::reject() {
    // Cancel, Escape or the close box: a running upload stops before its next mail.
    m_cancelled = true;
    QDialog::reject();
}

} // namespace tallowdeck
