#pragma once
// The explorer window: folder tree, item list, reading pane and status bar, with the
// add-ins' toolbars, menus, item context menu and sub-panes above and below the list.

#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include "FormsManager.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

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
    QTextBrowser *readingPane() const { return m_reading; }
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

private:
    void buildMenus();
    void buildToolbars();
    void addAddinBars();
    void fillFolderTree();
    void updateStatus();
    void selectionChanged();
    void showInReadingPane(outlook::MailItem *item);

    HostApp &m_host;
    QPointer<outlook::Explorer> m_explorer;
    QTreeView *m_folders = nullptr;
    QStandardItemModel *m_folderModel = nullptr;
    QTreeView *m_list = nullptr;
    MailListModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTextBrowser *m_reading = nullptr;
    QWidget *m_topPanes = nullptr;
    QWidget *m_bottomPanes = nullptr;
    QVBoxLayout *m_topLayout = nullptr;
    QVBoxLayout *m_bottomLayout = nullptr;
    QLabel *m_statusItems = nullptr;
    QLabel *m_statusUnread = nullptr;
    QHash<int, QMenu *> m_builtIn;
    QHash<addin::OlForm *, QWidget *> m_paneFrames;
    QTimer *m_reload = nullptr;
    bool m_closed = false;
};

} // namespace mailhost
