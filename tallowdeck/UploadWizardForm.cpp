// The form of the upload wizard: its header, the pages Messages, Map (with the mapping grid
// and its categories of keys), Confirm and Progress, the table dataset and the mapping dialog,
// wired to the wizard's handlers.
#include "UploadWizard.h"

#include "MappingKeys.h"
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
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tallowdeck {

namespace {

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
        editor->addItems(m_form->mappingPickList(row));
        // The empty entry clears a mapped row.
        if (!row->text(1).isEmpty())
            editor->addItem(QString());
        // The list drops down as the cell opens, and its choice goes in at once.
        QTimer::singleShot(0, editor, &QComboBox::showPopup);
        connect(editor, &QComboBox::activated, this, [this, editor] {
            emit const_cast<PickListDelegate *>(this)->commitData(editor);
            emit const_cast<PickListDelegate *>(this)->closeEditor(editor);
        });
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
    // The callback runs before the base class opens the list, so entries it adds or removes are
    // already in place when the list appears. With no callback set, this is an ordinary combo box.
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

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("sPageControl1"));
    layout->addWidget(pages);

    // Messages
    sMessages = form::page(pages, "sMessages", QStringLiteral("Messages"));
    {
        auto *l = new QVBoxLayout(sMessages);
        messageCountLabel = form::label("sLabel3", QStringLiteral("0 Messages"), sMessages);
        l->addWidget(messageCountLabel);
        l->addWidget(
            form::label("sLabel10", QStringLiteral("Selected messages in Bank for Upload ::"), sMessages));
        messageList = new QTreeWidget(sMessages);
        messageList->setObjectName(QStringLiteral("sListView1"));
        messageList->setRootIsDecorated(false);
        messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
        messageList->setHeaderLabels({QStringLiteral("From"), QStringLiteral("Subject")});
        messageList->setColumnWidth(0, 150);
        messageList->setColumnWidth(1, 300);
        l->addWidget(messageList);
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
        messagesCancelButton = form::button("sButton2", QStringLiteral("&Cancel"), sMessages);
        sContinue = form::button("sContinue", QStringLiteral("&Continue>"), sMessages);
        sContinue->setEnabled(false);
        buttons->addWidget(messagesCancelButton);
        buttons->addWidget(sContinue);
    }

    // Map
    sDatabase = form::page(pages, "sDatabase", QStringLiteral("Map"));
    {
        auto *l = new QVBoxLayout(sDatabase);
        mappingCountLabel = form::label("sLabel6", QStringLiteral("Mapping 0 Messages"), sDatabase);
        l->addWidget(mappingCountLabel);
        l->addWidget(
            form::label("sLabel7", QStringLiteral("Map the Fields below to your MySQL Fields::"), sDatabase));
        l->addWidget(form::label(
            "sLabel14", QStringLiteral("LongBlob Field (Required) for Full Message Download - Uploads *.msg"),
            sDatabase));
        messageColumnList = new TDropDownList(sDatabase);
        messageColumnList->setObjectName(QStringLiteral("sComboBox1"));
        l->addWidget(messageColumnList);
        auto *tools = new QHBoxLayout;
        loadMappingButton = new QToolButton(sDatabase);
        loadMappingButton->setObjectName(QStringLiteral("sSpeedButton1"));
        loadMappingButton->setToolTip(QStringLiteral("Load XML Mapping"));
        loadMappingButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
        saveMappingButton = new QToolButton(sDatabase);
        saveMappingButton->setObjectName(QStringLiteral("sSpeedButton2"));
        saveMappingButton->setToolTip(QStringLiteral("Save XML Mapping"));
        saveMappingButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
        tools->addWidget(loadMappingButton);
        tools->addWidget(saveMappingButton);
        tools->addWidget(
            form::label("sLabel17", QStringLiteral("Additional E-mail Upload Content"), sDatabase));
        tools->addStretch();
        l->addLayout(tools);
        IXD = new QTreeWidget(sDatabase);
        IXD->setObjectName(QStringLiteral("IXD"));
        IXD->setHeaderLabels({QStringLiteral("Outlook Data"), QStringLiteral("Table Field")});
        IXD->setColumnWidth(0, 209);
        IXD->setColumnWidth(1, 263);
        // One click on a cell of the value column opens its pick list (see below).
        IXD->setEditTriggers(QAbstractItemView::EditKeyPressed);
        IXD->setItemDelegate(new PickListDelegate(this));
        IXD->installEventFilter(this);
        QTreeWidgetItem *c = nullptr;
        for (const MappingKey &k : MappingKeys()) {
            if (!c || c->text(0) != QLatin1String(k.category)) {
                c = new QTreeWidgetItem(IXD, {QString::fromLatin1(k.category), QString()});
                c->setFlags(Qt::ItemIsEnabled);
            }
            auto *row = new QTreeWidgetItem(c, {QString::fromLatin1(k.display), QString()});
            row->setToolTip(0, QString::fromLatin1(k.key));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
        l->addWidget(IXD, 1);
        QHBoxLayout *buttons = form::footer(l, sDatabase);
        mapCancelButton = form::button("sButton1", QStringLiteral("&Cancel"), sDatabase);
        sContinue2 = form::button("sContinue2", QStringLiteral("&Continue>"), sDatabase);
        sContinue2->setEnabled(false);
        buttons->addWidget(mapCancelButton);
        buttons->addWidget(sContinue2);
    }

    // Confirm
    confirmPage = form::page(pages, "sTabSheet1", QStringLiteral("Confirm"));
    {
        auto *l = new QVBoxLayout(confirmPage);
        ConfirmLabel =
            form::label("ConfirmLabel", QStringLiteral("Confirm 0 Mail Messages Upload"), confirmPage);
        l->addWidget(ConfirmLabel);
        l->addWidget(form::label(
            "sLabel12", QStringLiteral("Press Continue to Upload items to your Database"), confirmPage));
        auto *box = new QGroupBox(QStringLiteral("Data Overview"), confirmPage);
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
        QHBoxLayout *buttons = form::footer(l, confirmPage);
        confirmCancelButton = form::button("sButton4", QStringLiteral("&Cancel"), confirmPage);
        sUpload = form::button("sUpload", QStringLiteral("&Upload>"), confirmPage);
        buttons->addWidget(confirmCancelButton);
        buttons->addWidget(sUpload);
    }

    // Progress
    progressPage = form::page(pages, "sTabSheet2", QStringLiteral("Progress"));
    {
        auto *l = new QVBoxLayout(progressPage);
        LBLProg = form::label("LBLProg", QStringLiteral("Processing Mail Messages 0 of 0"), progressPage);
        QFont f = LBLProg->font();
        f.setPointSize(f.pointSize() + 3);
        LBLProg->setFont(f);
        l->addWidget(LBLProg);
        progressHintLabel =
            form::label("sLabel15", QStringLiteral("Please wait as messages are uploaded::"), progressPage);
        l->addWidget(progressHintLabel);
        sProg = new QProgressBar(progressPage);
        sProg->setObjectName(QStringLiteral("sProg"));
        sProg->setTextVisible(false);
        sProg->setValue(0);
        l->addWidget(sProg);
        LBLLoad = form::label("LBLLoad", QStringLiteral("Uploading : Loading........"), progressPage);
        l->addWidget(LBLLoad);
        l->addStretch();
        QHBoxLayout *buttons = form::footer(l, progressPage);
        progressCancelButton = form::button("sButton5", QStringLiteral("&Cancel"), progressPage);
        finishButton = form::button("sButton6", QStringLiteral("&Finish"), progressPage);
        finishButton->setEnabled(false);
        buttons->addWidget(progressCancelButton);
        buttons->addWidget(finishButton);
    }

    targetTable = new db::MyTable(this);
    targetTable->setObjectName(QStringLiteral("MyTable1"));
    if (CurrentModule)
        targetTable->setConnection(CurrentModule->MyConnection1);
    targetTable->AfterOpen = [this](QObject *) { targetTableAfterOpen(); };
    targetTable->OnPostError = [this](QObject *s, const db::EDatabaseError &e, db::DataAction &a) {
        targetTablePostError(s, e, a);
    };

    mappingDialog = new ui::TaskDialog(this);
    mappingDialog->setObjectName(QStringLiteral("JSDialog1"));
    mappingDialog->Title = QStringLiteral("XML Mapping");
    mappingDialog->Instruction = QStringLiteral("Mapping Items not Matched with current Table");
    mappingDialog->Content =
        QStringLiteral("Some items could not be mapped to the current Table - please check that "
                       "your Map matches your selected table data!");
    mappingDialog->Buttons = ui::tdbOK;
    mappingDialog->Icon = ui::tdiInformation;

    for (QPushButton *cancel :
         {messagesCancelButton, mapCancelButton, confirmCancelButton, progressCancelButton})
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(finishButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(sTableList, &QComboBox::activated, this,
            [this](int i) { guarded([&] { sTableListSelect(i); }); });
    connect(sContinue, &QPushButton::clicked, this, [this] { guarded([this] { sContinueClick(); }); });
    connect(IXD, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *row, int column) {
        if (column == 1 && row->parent())
            IXD->editItem(row, 1);
    });
    connect(IXD, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        if (column == 1 && !m_settingValue)
            guarded([&] { validateMappingRow(row); });
    });
    messageColumnList->OnDropDown = [this] { guarded([this] { messageColumnDropDown(); }); };
    connect(messageColumnList, &QComboBox::activated, this,
            [this](int i) { guarded([&] { messageColumnSelect(i); }); });
    connect(loadMappingButton, &QToolButton::clicked, this,
            [this] { guarded([this] { loadMappingClick(); }); });
    connect(saveMappingButton, &QToolButton::clicked, this,
            [this] { guarded([this] { saveMappingClick(); }); });
    connect(sContinue2, &QPushButton::clicked, this, [this] { guarded([this] { sContinue2Click(); }); });
    connect(sUpload, &QPushButton::clicked, this, [this] { guarded([this] { sUploadClick(); }); });
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (pages->widget(index) == progressPage)
            guarded([this] { progressPageShow(); });
    });
}

} // namespace tallowdeck
