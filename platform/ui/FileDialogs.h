#pragma once
// Folder and file choosers. Both go through one presenter, which tests replace so that no
// chooser waits for a person.

#include <QObject>
#include <QString>

class QWidget;

namespace ui {

// Options of an open-file chooser, combined as flags.
enum OpenDialogOption {
    ofNone = 0,
    ofHideReadOnly = 0x01,  // no read-only box
    ofFileMustExist = 0x02, // only an existing file can be chosen
    ofEnableSizing = 0x04   // the chooser can be resized
};

// What an open-file chooser is asked to show.
struct OpenFileRequest {
    QString Title;
    QString FileName;   // preselected file (a name, or a full path)
    QString InitialDir; // empty: the folder of FileName, else the current folder
    QString Filter;     // "Description|pattern;pattern|Description|pattern"; empty: every file
    QString DefaultExt; // appended to a typed name that has none ("php", ".php" or "*.php")
    int Options = ofNone;
};

class FileDialogPresenter {
public:
    virtual ~FileDialogPresenter();
    // True with the chosen folder in `folder`, which holds the starting folder on entry.
    virtual bool selectFolder(const QString &title, QString &folder, QWidget *parent) = 0;
    // True with the chosen file's full path in `fileName`; false when cancelled.
    virtual bool openFile(const OpenFileRequest &request, QString &fileName, QWidget *parent) = 0;
    // The same for a file to write (ofFileMustExist has no effect); the default chooses none.
    virtual bool saveFile(const OpenFileRequest &request, QString &fileName, QWidget *parent);
};

// Installs `presenter` (not owned); nullptr restores the default, which shows Qt's choosers.
void setFileDialogPresenter(FileDialogPresenter *presenter);
FileDialogPresenter &fileDialogPresenter();

// The filter text of an open-file chooser as Qt name filters ("PHP File (*.php)").
QStringList NameFilters(const QString &filter);

// A folder chooser component.
class SelectFolderDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString SelectedPathName MEMBER SelectedPathName)
public:
    explicit SelectFolderDialog(QObject *owner = nullptr) : QObject(owner) {}
    QString Title;
    QString SelectedPathName; // the starting folder, then the chosen one
    // True when a folder was chosen; a cancel leaves SelectedPathName as it was.
    bool Execute(QWidget *parent = nullptr);
};

// An open-file chooser component.
class OpenDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString InitialDir MEMBER InitialDir)
    Q_PROPERTY(QString Filter MEMBER Filter)
    Q_PROPERTY(QString DefaultExt MEMBER DefaultExt)
    Q_PROPERTY(int Options MEMBER Options)
public:
    explicit OpenDialog(QObject *owner = nullptr) : QObject(owner) {}
    QString Title;
    QString FileName; // the preselected file, then the chosen one
    QString InitialDir;
    QString Filter;
    QString DefaultExt;
    int Options = ofHideReadOnly | ofEnableSizing;
    // True when a file was chosen; a cancel leaves FileName as it was.
    bool Execute(QWidget *parent = nullptr);
};

} // namespace ui
