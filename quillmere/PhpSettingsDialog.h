#pragma once
// The PHP settings dialog: the folder of the PHP runtime and the php.ini file the engine
// uses. Each choice is stored in the add-in's registry key at once; "Restart Server" starts
// the engine again with the stored values.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TPHPEngine;
namespace ui {
class OpenDialog;
class SelectFolderDialog;
} // namespace ui

namespace quillmere {

class TRegistryEnhanced;

// The file of the PHP runtime loaded into the process, or empty. A loaded runtime stays in
// use until the process ends: Restart Server starts it again, another folder waits for the
// add-in's next start.
QString LoadedRuntimeFile();

class TServerProps : public QDialog {
    Q_OBJECT
public:
    explicit TServerProps(QWidget *parent = nullptr);
    ~TServerProps() override;

    // Components.
    QTabWidget *Pager;
    QWidget *SettingsPage;
    QLabel *BannerImage;
    QLabel *ExplanationLabel;
    QLabel *DllFolderCaption;
    QLineEdit *cxDLLFolder;
    QToolButton *cxDLLFolderButton; // the edit's ellipsis button
    QLabel *IniPathCaption;
    QLineEdit *cxINIPath;
    QToolButton *cxINIPathButton; // the edit's ellipsis button
    QLabel *RestartNoteLabel;
    QPushButton *RestartServerButton;
    QPushButton *CancelButton;
    TRegistryEnhanced *REG;
    ui::SelectFolderDialog *DllFolderDialog;
    ui::OpenDialog *IniFileDialog;

    // The engine restarted by "Restart Server": by default the add-in module's.
    TPHPEngine *Engine() const;

    // Handlers.
    void FormCreate(QObject *Sender);
    void cxDLLFolderPropertiesButtonClick(QObject *Sender, int AButtonIndex);
    void cxINIPathPropertiesButtonClick(QObject *Sender, int AButtonIndex);
    void RestartServerClick(QObject *Sender);
    void CancelClick(QObject *Sender);

private:
    void buildForm();
    // Runs a handler; what it raises is shown in a message box.
    template <typename F> void guarded(F &&handler);
};

} // namespace quillmere
