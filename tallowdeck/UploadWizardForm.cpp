// The form of the upload wizard: its header, the pages Messages, Map (with the mapping grid
// and its categories of keys), Confirm and Progress, the table dataset and the mapping dialog,
// wired to the wizard's handlers.
#include "UploadWizard.h"

#include "TallowdeckModule.h"
#include "db/MyDataSet.h"
#include "ui/TaskDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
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

void TUpload::buildForm() {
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
}

} // namespace tallowdeck
