#pragma once
// The explorer window: folder tree, item list, reading pane and status bar, with the
// add-ins' toolbars, menus, item context menu and sub-panes above and below the list.

#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include "addin/FormsManager.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QSortFilterProxyModel;
class QSplitter;
class QStandardItemModel;
class QTextBrowser;
class QTimer;
class QTreeView;
class QVBoxLayout;

namespace mailhost {

class HostApp;
class MailListModel;
class MessageView;

class ExplorerWindow : public QMainWindow, public addin::ExplorerSite {
    Q_OBJECT
public:
    ExplorerWindow(HostApp &host, outlook::Explorer *explorer);
    ~ExplorerWindow() override;

    outlook::Explorer *explorer() const { return m_explorer; }
    QTreeView *folderTree() const { return m_folders; }
    QTreeView *itemList() const { return m_list; }
    MailListModel *listModel() const { return m_model; }
    QSortFilterProxyModel *sortModel() const { return m_sorted; }
    // The reading pane, and the body it shows.
    MessageView *messageView() const { return m_view; }
    QTextBrowser *readingPane() const;
    QLabel *statusItems() const { return m_statusItems; }
    // The menu the user gets on a right-click in the item list (the caller owns it).
    QMenu *createItemContextMenu();
    // The menu bar's menu of a built-in control id (addin::MenuIdFile...), or nullptr.
    QMenu *builtInMenu(int id) const { return m_builtIn.value(id); }
    // Top and bottom sub-pane areas around the item list.
    QWidget *topPanes() const { return m_topPanes; }
    QWidget *bottomPanes() const { return m_bottomPanes; }

    void showFolder(outlook::Folder *folder);
    // The selected mails, in list order.
    QList<outlook::MailItem *> selectedItems() const;
    outlook::MailItem *currentItem() const;
    void openItem(outlook::MailItem *item);
    void deleteSelected();
    void respond(int kind); // 0 reply, 1 reply all, 2 forward
    void refreshFolder();
    // Mark as Read / Mark as Unread on the selected mails.
    void markSelected(bool read);
    // Move to Folder: asks for the folder, then moves the selected mails there.
    void moveSelectedToFolder();
    void moveItems(const QList<outlook::MailItem *> &items, outlook::Folder *target);
    // How long a mail is shown alone in the reading pane before it counts as read.
    void setMarkReadDelay(int ms);
    // A built-in command by object name ("Reply", "Delete", "MarkRead", ...).
    QAction *command(const QString &name) const { return m_commands.value(name); }

    // ExplorerSite
    QObject *explorerObject() const override;
    QString currentFolderPath() const override;
    void addSubpane(addin::OlForm *form, const addin::FormsManagerItem &item) override;
    void setSubpaneVisible(addin::OlForm *form, bool visible) override;
    void removeSubpane(addin::OlForm *form) override;

signals:
    void closed(mailhost::ExplorerWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildToolbars();
    void addAddinBars();
    void fillFolderTree();
    // Brings the reading pane, the folder captions and the status bar up to date after mails
    // moved or were deleted.
    void afterMove();
    void updateStatus();
    void selectionChanged();
    void showInReadingPane(outlook::MailItem *item);
    QAction *addCommand(QMenu *menu, const QString &name, const QString &text, const QKeySequence &keys,
                        const std::function<void()> &run);
    void updateCommands();
    // Starts the wait after which the mail shown alone counts as read.
    void armMarkRead();
    void markItems(const QList<outlook::MailItem *> &items, bool read);
    bool confirmPermanentDelete(int count);
    // A drag of mails over the folder tree: the folder it would go to, or nullptr.
    outlook::Folder *dropTarget(QEvent *event) const;
    void restoreSettings();
    void saveSettings();

    HostApp &m_host;
    QPointer<outlook::Explorer> m_explorer;
    QTreeView *m_folders = nullptr;
    QStandardItemModel *m_folderModel = nullptr;
    QTreeView *m_list = nullptr;
    QList<QSplitter *> m_splitters; // the panes' sizes are remembered
    MailListModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    MessageView *m_view = nullptr;
    QWidget *m_topPanes = nullptr;
    QWidget *m_bottomPanes = nullptr;
    QVBoxLayout *m_topLayout = nullptr;
    QVBoxLayout *m_bottomLayout = nullptr;
    QLabel *m_statusItems = nullptr;
    QLabel *m_statusUnread = nullptr;
    QHash<int, QMenu *> m_builtIn;
    QHash<addin::OlForm *, QWidget *> m_paneFrames;
    QTimer *m_reload = nullptr;
    QTimer *m_markRead = nullptr;
    QPointer<outlook::MailItem> m_markReadItem;
    bool m_openingFolder = false;
    QHash<QString, QAction *> m_commands;
    bool m_closed = false;
};

} // namespace mailhost
