#pragma once
// The mail application: the object model, the loaded add-ins and the windows. It is the
// add-ins' host (HostServices) and fires the object model's events as the user causes them.

// Explorer.h needs Folder and MailItem complete.
#include "addin/AddinHost.h"
#include "addin/AddinModule.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTemporaryDir;

namespace mailhost {

class ExplorerWindow;
class InspectorWindow;

// Questions and messages to the user; tests replace them.
struct UserDialogs {
    std::function<void(const QString &title, const QString &message)> error;
    // Answer to "save changes?": 1 save, 0 discard, -1 cancel.
    std::function<int(const QString &question)> askSave;
    // A yes/no question; no is the default.
    std::function<bool(const QString &title, const QString &question)> confirm;
    // A file name to save to (empty: cancelled).
    std::function<QString(const QString &title, const QString &suggested)> saveFileName;
    // A folder to move mails to (nullptr: cancelled).
    std::function<outlook::Folder *(const QString &title, outlook::Folder *current)> chooseFolder;
    // Opens a file with the desktop's program for it; false when it could not.
    std::function<bool(const QString &path)> openFile;
};

class HostApp : public QObject, public addin::HostServices {
    Q_OBJECT
public:
    // `storeRoot` empty: the default store folder (outlook::storeRootDir()).
    explicit HostApp(const QString &storeRoot = QString(), QObject *parent = nullptr);
    ~HostApp() override;

    UserDialogs dialogs;

    // Creates the profile (with the demo mailbox on first start), loads the add-ins and
    // opens the explorer on the Inbox; then reports start-up complete to the add-ins.
    ExplorerWindow *start();
    // Begins the add-ins' shut-down, closes every window and unloads the add-ins.
    void quit();

    outlook::Application *outlookApp() const { return m_app; }
    addin::AddinHost *addins() const { return m_addins; }
    QList<ExplorerWindow *> explorers() const;
    QList<InspectorWindow *> inspectors() const;
    bool firstStart() const { return m_firstStart; }

    ExplorerWindow *openExplorer(outlook::Folder *folder);
    // Opens a window on the inspector (or brings its window forward).
    InspectorWindow *showInspector(outlook::Inspector *inspector, bool modal);
    InspectorWindow *findInspectorWindow(outlook::Inspector *inspector) const;
    // New mail in a compose window.
    InspectorWindow *newMail();
    void showOptions(QWidget *parent);
    // Reply (0), Reply to All (1) or Forward (2) in a compose window.
    void respond(outlook::MailItem *item, int kind);
    // A folder only this user can read, removed at the end, for attachments being opened
    // (empty when none can be made).
    QString attachmentFolder();

    // HostServices
    QObject *application() const override;
    addin::ExplorerSite *explorerSite(QObject *explorer) const override;
    void reportError(const QString &source, const QString &message) override;

private:
    void explorerClosed(ExplorerWindow *window);
    void watchFolder(outlook::Folder *folder);
    outlook::Application *m_app = nullptr;
    addin::AddinHost *m_addins = nullptr;
    QList<QPointer<ExplorerWindow>> m_explorers;
    QList<QPointer<InspectorWindow>> m_inspectors;
    QFileSystemWatcher *m_folderWatcher = nullptr;
    QList<QPointer<outlook::Folder>> m_watched;
    std::unique_ptr<QTemporaryDir> m_attachmentFolder;
    bool m_firstStart = false;
    bool m_quitting = false;
};

} // namespace mailhost
