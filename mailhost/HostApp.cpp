/*
 * Ties the object model, the add-in host and the windows together: signals from the object model
 * are turned into add-in calls and windows, and user prompts go through replaceable functions in
 * `dialogs`. Opening an explorer or inspector records its window in a list of QPointers, so a
 * destroyed window reads as null and is skipped. `start()` fills a new store, loads the add-ins
 * and opens the first explorer; `quit()` runs the way back and is reached from the destructor or
 * from the close of the last explorer. `m_quitting` keeps those two paths from running the
 * shut-down twice.
 */
#include "HostApp.h"

#include "DemoMailbox.h"
#include "ExplorerWindow.h"
#include "FolderDialog.h"
#include "InspectorWindow.h"
#include "OptionsDialog.h"

#include "addin/Component.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"
#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace mailhost {

HostApp::HostApp(const QString &storeRoot, QObject *parent) : QObject(parent) {
    const QString root = storeRoot.isEmpty() ? outlook::storeRootDir() : storeRoot;
    // Read before the Application gets the root, so it tells whether the store existed before the
    // object model ran. `start()` fills the demo mailbox on the strength of it.
    m_firstStart = !QDir(root).exists();
    m_app = new outlook::Application(root, this);
    m_addins = new addin::AddinHost(*this, this);
    dialogs.error = [](const QString &title, const QString &message) {
        QMessageBox::warning(QApplication::activeWindow(), title, message);
    };
    dialogs.askSave = [](const QString &question) {
        const auto answer =
            QMessageBox::question(QApplication::activeWindow(), QStringLiteral("mailhost"), question,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // Save gives 1 and Discard 0. Cancel gives -1, and so does Escape, which Qt maps to the
        // Cancel button.
        return answer == QMessageBox::Save ? 1 : answer == QMessageBox::Discard ? 0 : -1;
    };
    dialogs.confirm = [](const QString &title, const QString &question) {
        return QMessageBox::question(QApplication::activeWindow(), title, question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    dialogs.saveFileName = [](const QString &title, const QString &suggested) {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggested);
    };
    dialogs.chooseFolder = [this](const QString &title, outlook::Folder *current) {
        return chooseFolder(QApplication::activeWindow(), m_app->session(), title, current);
    };
    dialogs.openFile = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // The handler is global to the add-in layer and captures `this`, so the destructor has to
    // clear it again.
    addin::setApplicationErrorHandler(
        [this](const QString &source, const QString &message) { reportError(source, message); });
    // `*cancel` is only ever set to true here. An add-in host that does not object leaves the
    // value as it was, so a cancel set elsewhere survives.
    connect(m_app, &outlook::Application::ItemSend, this, [this](QObject *item, bool *cancel) {
        if (m_addins->itemSend(item))
            *cancel = true;
    });
    connect(m_app, &outlook::Application::NewMail, this, [this] { m_addins->newMail(); });
    connect(m_app, &outlook::Application::displayRequested, this,
            [this](outlook::Inspector *inspector, bool modal) { showInspector(inspector, modal); });
    // `*handled` stays untouched when the inspector has no window, which leaves the close to the
    // caller.
    connect(m_app, &outlook::Application::closeRequested, this,
            [this](outlook::Inspector *inspector, int saveMode, bool *handled) {
                if (InspectorWindow *w = findInspectorWindow(inspector)) {
                    *handled = true;
                    if (saveMode == outlook::olPromptForSave) {
                        w->close(); // asks about unsaved edits, as the user's close does
                        return;
                    }
                    // For olSave the edits are first copied from the window into the item, because
                    // the window then closes without asking and drops what it still holds. Other
                    // modes skip the copy, so unsaved edits are lost.
                    if (saveMode == outlook::olSave)
                        w->storeToItem(); // the caller saves the item
                    w->closeDiscarding();
                }
            });
}

HostApp::~HostApp() {
    quit();
    addin::setApplicationErrorHandler(nullptr);
}

// The order matters to the add-ins: they are loaded before the first explorer exists, and are told
// that start-up is complete only once its window is shown.
ExplorerWindow *HostApp::start() {
    outlook::Folder *inbox = m_app->session()->defaultFolder(outlook::olFolderInbox);
    if (m_firstStart) {
        try {
            createDemoMailbox(m_app);
        } catch (const std::exception &e) {
            // A failed demo mailbox is reported and start-up goes on with whatever was created.
            reportError(QStringLiteral("mailhost"), QString::fromUtf8(e.what()));
        }
    }
    m_addins->loadRegistered();
    ExplorerWindow *window = openExplorer(inbox);
    window->show();
    m_addins->startupComplete();
    return window;
}

// Null and already watched folders are ignored, so callers may pass the current folder on each
// switch. Folders are added but not taken out, so one stays watched after the explorer leaves it.
void HostApp::watchFolder(outlook::Folder *folder) {
    // Mail delivered into the Inbox's Maildir by another program is new mail, and a flag that
    // another Maildir client sets renames the mail's file: the Inbox and the folders the
    // explorers show are read again when their directories change.
    if (!folder || m_watched.contains(folder))
        return;
    if (!m_folderWatcher) {
        m_folderWatcher = new QFileSystemWatcher(this);
        // Each directory change restarts the 250 ms wait, so a burst causes one refresh: changes
        // at 0, 100 and 200 ms lead to a single one at about 450 ms.
        auto *settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(250);
        connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
        connect(settle, &QTimer::timeout, this, [this] {
            // Loops over a copy, because a refresh can set off handlers that add to `m_watched`.
            // The timer does not know which directory changed, so each folder still alive is read
            // again.
            const QList<QPointer<outlook::Folder>> watched = m_watched;
            for (const QPointer<outlook::Folder> &f : watched)
                if (f)
                    f->items()->refresh();
        });
    }
    m_watched.append(folder);
    m_folderWatcher->addPaths(
        {folder->dirPath() + QStringLiteral("/new"), folder->dirPath() + QStringLiteral("/cur")});
}

// While an add-in host reports a busy reason, nothing is closed and `m_quitting` stays false, so a
// later call can try again. The flag is set before windows close, since the close of the last
// explorer calls back into here. Add-ins are told first and unloaded last, so they still get the
// close events of the windows.
void HostApp::quit() {
    if (m_quitting)
        return;
    if (const QString why = m_addins->busyReason(); !why.isEmpty()) {
        reportError(tr("mailhost"), why);
        return;
    }
    m_quitting = true;
    m_addins->beginShutdown();
    for (const QPointer<InspectorWindow> &w : std::as_const(m_inspectors))
        if (w)
            w->close();
    for (const QPointer<ExplorerWindow> &w : std::as_const(m_explorers))
        if (w)
            w->close();
    m_addins->shutdown();
}

QList<ExplorerWindow *> HostApp::explorers() const {
    QList<ExplorerWindow *> out;
    for (const auto &w : m_explorers)
        if (w)
            out.append(w);
    return out;
}

// Entries are not removed from `m_inspectors` when a window goes; the null test filters them out.
QList<InspectorWindow *> HostApp::inspectors() const {
    QList<InspectorWindow *> out;
    for (const auto &w : m_inspectors)
        if (w)
            out.append(w);
    return out;
}

// Returns the window unshown; the caller shows it. Signals sent while the window is being
// constructed do not reach the add-ins, as the connections are made afterwards.
ExplorerWindow *HostApp::openExplorer(outlook::Folder *folder) {
    outlook::Explorer *explorer = m_app->addExplorer(folder);
    auto *window = new ExplorerWindow(*this, explorer);
    m_explorers.append(window);
    connect(explorer, &outlook::Explorer::SelectionChange, this,
            [this, explorer] { m_addins->explorerSelectionChange(explorer); });
    connect(explorer, &outlook::Explorer::FolderSwitch, this, [this, explorer] {
        watchFolder(explorer->currentFolder());
        m_addins->explorerFolderSwitch(explorer);
    });
    // FolderSwitch covers later changes only, so the first folder is registered here.
    watchFolder(folder);
    connect(explorer, &outlook::Explorer::Activate, this,
            [this, explorer] { m_addins->explorerActivate(explorer); });
    connect(explorer, &outlook::Explorer::Close, this,
            [this, explorer] { m_addins->explorerClose(explorer); });
    connect(window, &ExplorerWindow::closed, this, &HostApp::explorerClosed);
    return window;
}

// The window leaves the list first, so that `explorers()` below counts only the others. With two
// open, closing one activates the other if none is active; closing that one then quits.
void HostApp::explorerClosed(ExplorerWindow *window) {
    m_explorers.removeAll(QPointer<ExplorerWindow>(window));
    // Another explorer takes over, so that the add-ins always find an active one.
    if (!m_app->activeExplorer() && !explorers().isEmpty())
        explorers().last()->explorer()->activate();
    // Closing the last explorer ends the application.
    if (!m_quitting && explorers().isEmpty())
        quit();
}

InspectorWindow *HostApp::findInspectorWindow(outlook::Inspector *inspector) const {
    for (InspectorWindow *w : inspectors())
        if (w->inspector() == inspector)
            return w;
    return nullptr;
}

// A modal call blocks until the window closes and then returns nullptr, as there is no open window
// left to hand out. If the inspector already has a window, that one is brought forward and `modal`
// has no effect.
InspectorWindow *HostApp::showInspector(outlook::Inspector *inspector, bool modal) {
    if (!inspector)
        return nullptr;
    if (InspectorWindow *w = findInspectorWindow(inspector)) {
        w->raise();
        w->activateWindow();
        return w;
    }
    auto *window = new InspectorWindow(*this, inspector);
    m_inspectors.append(window);
    // The window is the connection's context, so the inspector's Close is no longer forwarded once
    // the window is destroyed.
    connect(inspector, &outlook::Inspector::Close, window,
            [this, inspector] { m_addins->inspectorClose(inspector); });
    m_app->setActiveInspector(inspector);
    if (modal) {
        // Qt applies a modality only when the window is shown, so it is set before `show()`.
        window->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        connect(window, &InspectorWindow::closed, &loop, &QEventLoop::quit);
        window->show();
        loop.exec();
        return nullptr;
    }
    window->show();
    return window;
}

InspectorWindow *HostApp::newMail() {
    try {
        outlook::MailItem *mail = m_app->createMailItem();
        mail->display(false);
        // The window is made by `showInspector()` in answer to displayRequested, so it is looked
        // up afterwards rather than returned by `display()`.
        return findInspectorWindow(mail->inspector());
    } catch (const std::exception &e) {
        reportError(QStringLiteral("mailhost"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void HostApp::respond(outlook::MailItem *item, int kind) {
    if (!item)
        return;
    try {
        // Values other than 0 and 1 forward the mail.
        outlook::MailItem *r = kind == 0 ? item->reply() : kind == 1 ? item->replyAll() : item->forward();
        r->display(false);
    } catch (const std::exception &e) {
        reportError(kind == 2 ? tr("Forward") : tr("Reply"), QString::fromUtf8(e.what()));
    }
}

void HostApp::showOptions(QWidget *parent) {
    OptionsDialog dialog(*this, parent);
    dialog.exec();
}

// The folder is made on first use and shared by later calls. A failed attempt is reset, so the
// next call tries again instead of keeping an invalid folder. QTemporaryDir replaces the XXXXXX
// with random characters and deletes the folder when HostApp is destroyed.
QString HostApp::attachmentFolder() {
    if (!m_attachmentFolder) {
        m_attachmentFolder =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mailhost-XXXXXX"));
        if (!m_attachmentFolder->isValid())
            m_attachmentFolder.reset();
    }
    return m_attachmentFolder ? m_attachmentFolder->path() : QString();
}

QObject *HostApp::application() const { return m_app; }

// Matches by object identity, and gives nullptr for an explorer without a window here.
addin::ExplorerSite *HostApp::explorerSite(QObject *explorer) const {
    for (ExplorerWindow *w : explorers())
        if (w->explorer() == explorer)
            return w;
    return nullptr;
}

// With `dialogs.error` left empty the message is dropped, since calling an empty std::function
// would throw.
void HostApp::reportError(const QString &source, const QString &message) {
    if (dialogs.error)
        dialogs.error(source, message);
}

} // namespace mailhost
