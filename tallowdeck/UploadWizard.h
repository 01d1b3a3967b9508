#pragma once
// The upload wizard: page Messages lists the selected mails and takes the table; page Map
// maps mail properties and export formats to the table's columns (by hand or from an XML
// mapping file) and takes the long-blob column for the whole message; page Confirm sums it
// up; page Progress runs the upload (TUploadRun) and shows how it goes. The form is built in
// UploadWizardForm.cpp.

#include "MessagePump.h"
#include "UploadRun.h"
#include "WizardDialog.h"

#include <QComboBox>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace db {
class EDatabaseError;
class MyTable;
enum class DataAction;
} // namespace db
namespace ui {
class TaskDialog;
}

namespace tallowdeck {

// A drop-down list that reports the opening of its list first.
class TDropDownList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

// Drives the upload run of page Progress: its report sets the page's texts, progress bar and
// buttons. Cancel during the run does not stop it: the wizard closes once it has returned.
class TUpload : public TWizardDialog, private TUploadReport {
    Q_OBJECT
public:
    explicit TUpload(QWidget *parent = nullptr);
    ~TUpload() override;

    QTabWidget *pages = nullptr;
    // Messages
    QWidget *sMessages = nullptr;
    QLabel *messageCountLabel = nullptr;
    QTreeWidget *messageList = nullptr;
    QCheckBox *sDelete = nullptr;
    QComboBox *sTableList = nullptr;
    QPushButton *messagesCancelButton = nullptr;
    QPushButton *sContinue = nullptr;
    // Map
    QWidget *sDatabase = nullptr;
    QLabel *mappingCountLabel = nullptr;
    TDropDownList *messageColumnList = nullptr;
    QToolButton *loadMappingButton = nullptr;
    QToolButton *saveMappingButton = nullptr;
    QTreeWidget *IXD = nullptr;
    QPushButton *mapCancelButton = nullptr;
    QPushButton *sContinue2 = nullptr;
    // Confirm
    QWidget *confirmPage = nullptr;
    QLabel *ConfirmLabel = nullptr;
    QLabel *LBLDatabase = nullptr, *LBLServer = nullptr, *LBLTable = nullptr, *LBLMessages = nullptr,
           *LBLDelete = nullptr;
    QPushButton *confirmCancelButton = nullptr;
    QPushButton *sUpload = nullptr;
    // Progress
    QWidget *progressPage = nullptr;
    QLabel *LBLProg = nullptr;
    QLabel *progressHintLabel = nullptr;
    QProgressBar *sProg = nullptr;
    QLabel *LBLLoad = nullptr;
    QPushButton *progressCancelButton = nullptr;
    QPushButton *finishButton = nullptr;

    db::MyTable *targetTable = nullptr;
    ui::TaskDialog *mappingDialog = nullptr;

    void FormCreate();
    void sTableListSelect(int index);
    void targetTableAfterOpen();
    void targetTablePostError(QObject *sender, const db::EDatabaseError &error, db::DataAction &action);
    void sContinueClick();
    QStringList mappingPickList(QTreeWidgetItem *row) const;
    void validateMappingRow(QTreeWidgetItem *row);
    void messageColumnDropDown();
    void messageColumnSelect(int index);
    void loadMappingClick();
    void saveMappingClick();
    void sContinue2Click();
    void sUploadClick();
    // The upload, run when page Progress is shown.
    void progressPageShow();

    // Applies a mapping file (as loading one through the chooser does); false when rows named
    // columns the table lacks.
    bool LoadMappingFile(const QString &path);
    void SaveMappingFile(const QString &path) const;

    QString tempFolder() const { return TempFolder; }
    const QStringList &columnNames() const { return ColumnNames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the pages and wires them to the handlers (UploadWizardForm.cpp).
    void buildForm();

    void starting(int count) override;
    void uploading(int index, int count, const QString &sender) override;
    void uploaded(int index, int count) override;
    void completed() override;
    void failed(const QString &sender, const QString &reason) override;

    void LoadSelectionList();
    // The mapping rows (not the categories), in grid order.
    QList<QTreeWidgetItem *> mappingRows() const;
    // Sets a row's column without validating it.
    void setRowValue(QTreeWidgetItem *row, const QString &value);

    QString TempFolder;
    QStringList ColumnNames;
    bool m_settingValue = false;
    TMessagePump m_pump;
};

} // namespace tallowdeck
