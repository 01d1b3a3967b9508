/*
 * Builds and runs the main mail window: folder tree, sorted mail list, reading pane, add-in panes,
 * menus and toolbars. The outlook::Explorer holds the current folder: the tree and the Go menu set
 * it there, and its FolderSwitch signal leads to showFolder, which loads the list and picks a row.
 * Selection changes go back to the explorer, update the commands and arm the mark-as-read timer.
 * Deleting, the move command and drops end in moveMails followed by afterMove. List rows are those
 * of the sorting proxy and must be mapped to the source before m_model is asked for a mail.
 */
#include "ExplorerWindow.h"

#include "CommandBarView.h"
#include "HostApp.h"
#include "MailListModel.h"
#include "MessageView.h"
#include "MoveMails.h"
#include "ToolBarRows.h"
#include "WindowSettings.h"

#include "addin/AddinHost.h"
#include "addin/CommandBar.h"
#include "com/OleDate.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace mailhost {

namespace {

// The role under which a tree row keeps its folder, stored as a QObject pointer. Writer and
// readers must agree on that type, or the variant yields null.
constexpr int FolderRole = Qt::UserRole + 1;

// Gives null for an invalid index, such as a point below the last row, because its data is an
// empty variant. Callers rely on this instead of testing the index first.
outlook::Folder *folderOf(const QModelIndex &index) {
    return qobject_cast<outlook::Folder *>(index.data(FolderRole).value<QObject *>());
}

// "Inbox" with 3 unread mails gives "Inbox (3)"; with 0 it stays "Inbox".
QString folderCaption(const QString &name, int unread) {
    return unread > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(unread) : name;
}

// Reading the count may throw; the row then shows the plain name, so one folder that cannot be
// read does not stop the whole tree from being filled.
QString folderCaption(outlook::Folder *f) {
    int unread = 0;
    try {
        unread = f->unReadItemCount();
    } catch (const std::exception &) {
    }
    return folderCaption(f->name(), unread);
}

// The header of a sub-pane: the form's caption and, when the item says so, a close button.
QWidget *paneFrame(addin::OlForm *form, const addin::FormsManagerItem &item, QWidget *parent) {
    auto *frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("Subpane:") + form->objectName());
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (item.AlwaysShowHeader) {
        auto *header = new QWidget(frame);
        header->setObjectName(QStringLiteral("SubpaneHeader"));
        header->setAutoFillBackground(true);
        header->setBackgroundRole(QPalette::Mid);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(6, 2, 2, 2);
        auto *title = new QLabel(form->windowTitle(), header);
        title->setObjectName(QStringLiteral("SubpaneCaption"));
        // The caption is a copy of the form's window title, so later title changes have to be
        // passed on.
        QObject::connect(form, &QWidget::windowTitleChanged, title, &QLabel::setText);
        row->addWidget(title, 1);
        if (item.CloseButton) {
            auto *close = new QToolButton(header);
            close->setObjectName(QStringLiteral("SubpaneClose"));
            close->setAutoRaise(true);
            close->setIcon(header->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            close->setToolTip(QObject::tr("Close"));
            QObject::connect(close, &QToolButton::clicked, form, [form] { form->Close(); });
            row->addWidget(close);
        }
        column->addWidget(header);
    }
    // Reparenting a widget hides it, so the caller has to show the form again. From here on the
    // frame owns the form, and deleting the frame deletes the form too unless it is taken out
    // first.
    form->setParent(frame);
    column->addWidget(form, 1);
    return frame;
}

} // namespace

// The order of the steps matters. The menus connect to m_list and m_view, the toolbars reuse the
// commands the menus register, and the add-in bars look up the built-in menus. The tree is filled
// before its selection is connected, and the first showFolder comes after the connections, so that
// choosing the first row reaches the reading pane and the explorer.
ExplorerWindow::ExplorerWindow(HostApp &host, outlook::Explorer *explorer)
    : m_host(host), m_explorer(explorer) {
    // An accepted close deletes the window, so whoever keeps a pointer to it has to let go on the
    // closed signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Explorer"));
    setWindowTitle(QStringLiteral("mailhost"));

    m_folders = new QTreeView(this);
    m_folders->setObjectName(QStringLiteral("FolderTree"));
    m_folders->setHeaderHidden(true);
    m_folderModel = new QStandardItemModel(this);
    m_folders->setModel(m_folderModel);
    // Mails dragged from the item list drop onto a folder (the filter moves them).
    m_folders->setAcceptDrops(true);
    m_folders->setDropIndicatorShown(true);
    // Drag and drop events of an item view arrive at its viewport, not at the view itself, so the
    // filter has to sit there.
    m_folders->viewport()->installEventFilter(this);

    m_model = new MailListModel(this);
    m_sorted = new MailSortModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(MailListModel::SortRole);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ItemList"));
    m_list->setModel(m_sorted);
    m_list->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for the others, which keeps long folders
    // quick.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(MailListModel::ColReceived, Qt::DescendingOrder);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A press and move on the selection drags it (onto the folder tree), not a rubber band.
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::MoveAction);
    QHeaderView *header = m_list->header();
    header->resizeSection(MailListModel::ColFrom, 150);
    header->resizeSection(MailListModel::ColSubject, 250);
    header->resizeSection(MailListModel::ColReceived, 140);
    header->resizeSection(MailListModel::ColSize, 60);
    // The subject takes the width that is left.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(MailListModel::ColSubject, QHeaderView::Stretch);

    m_view = new MessageView(m_host, this);

    m_topPanes = new QWidget(this);
    m_topPanes->setObjectName(QStringLiteral("TopPanes"));
    m_topLayout = new QVBoxLayout(m_topPanes);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    // Both pane areas stay hidden until addSubpane puts something into them, so an empty area
    // takes no room in the splitter.
    m_topPanes->hide();
    m_bottomPanes = new QWidget(this);
    m_bottomPanes->setObjectName(QStringLiteral("BottomPanes"));
    m_bottomLayout = new QVBoxLayout(m_bottomPanes);
    m_bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_bottomPanes->hide();

    auto *listColumn = new QSplitter(Qt::Vertical, this);
    listColumn->setObjectName(QStringLiteral("ListColumn"));
    listColumn->addWidget(m_topPanes);
    listColumn->addWidget(m_list);
    listColumn->addWidget(m_bottomPanes);
    // Index 1 is the mail list between the two pane areas: extra height goes to it and not to the
    // panes.
    listColumn->setStretchFactor(1, 1);
    auto *right = new QSplitter(Qt::Horizontal, this);
    right->setObjectName(QStringLiteral("ListAndView"));
    right->addWidget(listColumn);
    right->addWidget(m_view);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    auto *main = new QSplitter(Qt::Horizontal, this);
    main->setObjectName(QStringLiteral("FoldersAndList"));
    main->addWidget(m_folders);
    main->addWidget(right);
    main->setStretchFactor(1, 1);
    main->setSizes({200, 900});
    // Saving and restoring walk this list and use each splitter's object name as its key.
    m_splitters = {main, right, listColumn};
    setCentralWidget(main);

    m_statusItems = new QLabel(this);
    m_statusItems->setObjectName(QStringLiteral("StatusItems"));
    m_statusUnread = new QLabel(this);
    statusBar()->addWidget(m_statusItems);
    statusBar()->addWidget(m_statusUnread);

    m_reload = new QTimer(this);
    m_reload->setSingleShot(true);
    // With a zero interval the timeout comes on the next pass of the event loop. Each add or
    // removal restarts the timer, so a burst of 50 removals handled in one go ends in a single
    // flush and one status update.
    m_reload->setInterval(0);
    connect(m_reload, &QTimer::timeout, this, [this] {
        m_model->flushRemovals();
        updateStatus();
    });
    m_markRead = new QTimer(this);
    m_markRead->setSingleShot(true);
    m_markRead->setInterval(1000);
    connect(m_markRead, &QTimer::timeout, this, [this] {
        outlook::MailItem *m = m_markReadItem;
        const QList<outlook::MailItem *> selected = selectedItems();
        // Things may have changed since the timer was armed, so the conditions are checked again:
        // the mail must still be the only one selected, the current one and the one in the reading
        // pane. Otherwise it stays unread.
        if (!m || selected != QList<outlook::MailItem *>{m} || currentItem() != m || m_view->item() != m)
            return;
        // Marking changes the row, so while a mouse button is down the timer just runs for another
        // full interval and asks again.
        if (QApplication::mouseButtons() != Qt::NoButton) { // pressed, perhaps to drag it
            m_markRead->start();
            return;
        }
        markItems({m}, true);
    });

    buildMenus();
    buildToolbars();
    addAddinBars();
    new ToolBarRows(this);
    fillFolderTree();

    connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (outlook::Folder *f = folderOf(current))
                    if (m_explorer && m_explorer->currentFolder() != f)
                        m_explorer->setCurrentFolder(f);
            });
    m_folders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_folders, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        outlook::Folder *f = folderOf(m_folders->indexAt(at));
        if (!f)
            return;
        QMenu menu(this);
        menu.addAction(tr("Open in &New Window"), this, [this, f] { m_host.openExplorer(f)->show(); });
        menu.exec(m_folders->viewport()->mapToGlobal(at));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ExplorerWindow::selectionChanged);
    // A reload drops the selection without a selection change.
    connect(m_sorted, &QAbstractItemModel::modelReset, this, &ExplorerWindow::updateCommands);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // The pane is filled before the timer is armed, since the timeout compares the pane's mail
        // with the one it was armed for.
        showInReadingPane(currentItem());
        armMarkRead();
    });
    // A double-click or Enter.
    connect(m_list, &QTreeView::activated, this, [this] { openItem(currentItem()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = createItemContextMenu();
        menu->exec(m_list->viewport()->mapToGlobal(at));
        // The menu is a child of the window, so without this each right-click would leave one
        // behind until the window closes.
        menu->deleteLater();
    });

    if (m_explorer) {
        connect(m_explorer, &outlook::Explorer::FolderSwitch, this,
                [this] { showFolder(m_explorer->currentFolder()); });
        showFolder(m_explorer->currentFolder());
    }
    // The default size for a first start; restoreSettings replaces it when a geometry was saved.
    resize(1200, 760);
    restoreSettings();
}

ExplorerWindow::~ExplorerWindow() {
    // Panes still shown are deleted with the window's children, after m_paneFrames is gone.
    for (auto it = m_paneFrames.cbegin(); it != m_paneFrames.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, nullptr);
}

// The action belongs to the window and not to the menu, so the same action can also stand in the
// toolbar and the context menu, and enabling it once changes it in all of them. The name is its
// key in m_commands and must be unique, because a second insert would replace the first. A null
// menu gives a command that is registered but not listed.
QAction *ExplorerWindow::addCommand(QMenu *menu, const QString &name, const QString &text,
                                    const QKeySequence &keys, const std::function<void()> &run) {
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [run] { run(); });
    if (menu)
        menu->addAction(action);
    m_commands.insert(name, action);
    return action;
}

void ExplorerWindow::buildMenus() {
    // The id is the one add-in controls carry: addAddinBars looks it up in m_builtIn to merge an
    // add-in's entries into this menu.
    auto menu = [this](int id, const QString &title) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(QStringLiteral("Menu%1").arg(id));
        m_builtIn.insert(id, m);
        return m;
    };
    QMenu *file = menu(addin::MenuIdFile, tr("&File"));
    addCommand(file, QStringLiteral("NewMail"), tr("&New Mail Message"), QKeySequence::New,
               [this] { m_host.newMail(); });
    addCommand(file, QStringLiteral("Open"), tr("&Open"), {}, [this] { openItem(currentItem()); });
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence::Quit, this, [this] { m_host.quit(); });
    QMenu *edit = menu(addin::MenuIdEdit, tr("&Edit"));
    edit->addAction(tr("Select &All"), QKeySequence::SelectAll, m_list, &QTreeView::selectAll);
    addCommand(edit, QStringLiteral("Delete"), tr("&Delete"), QKeySequence::Delete,
               [this] { deleteSelected(); });
    edit->addSeparator();
    addCommand(edit, QStringLiteral("MarkRead"), tr("Mark as Re&ad"), QKeySequence(Qt::CTRL | Qt::Key_Q),
               [this] { markSelected(true); });
    addCommand(edit, QStringLiteral("MarkUnread"), tr("Mark as U&nread"), QKeySequence(Qt::CTRL | Qt::Key_U),
               [this] { markSelected(false); });
    addCommand(edit, QStringLiteral("MoveToFolder"), tr("&Move to Folder..."),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), [this] { moveSelectedToFolder(); });
    QMenu *view = menu(addin::MenuIdView, tr("&View"));
    QAction *reading = view->addAction(tr("&Reading Pane"));
    reading->setCheckable(true);
    reading->setChecked(true);
    connect(reading, &QAction::toggled, m_view, &QWidget::setVisible);
    // F5 only: Ctrl+R is Reply.
    view->addAction(tr("Re&fresh"), QKeySequence(Qt::Key_F5), this, &ExplorerWindow::refreshFolder);
    QMenu *go = menu(addin::MenuIdGo, tr("&Go"));
    const QList<std::pair<int, QString>> defaults = {{outlook::olFolderInbox, tr("&Inbox")},
                                                     {outlook::olFolderDrafts, tr("&Drafts")},
                                                     {outlook::olFolderSentMail, tr("&Sent Items")},
                                                     {outlook::olFolderOutbox, tr("&Outbox")},
                                                     {outlook::olFolderDeletedItems, tr("D&eleted Items")}};
    // The title is only needed now, but the type must outlive the loop, so it is copied into the
    // lambda; the init capture is there because a structured binding could not be captured
    // directly before C++20. Going through the explorer lets FolderSwitch update the tree and the
    // list.
    for (const auto &[type, title] : defaults)
        go->addAction(title, this, [this, type = type] {
            if (m_explorer)
                m_explorer->setCurrentFolder(m_host.outlookApp()->session()->defaultFolder(type));
        });
    // Made without the helper above, so it has no id in m_builtIn and no add-in control is merged
    // into it.
    QMenu *actions = menuBar()->addMenu(tr("&Actions"));
    actions->setObjectName(QStringLiteral("MenuActions"));
    // The number given to respond chooses the kind of answer: 0 replies, 1 replies to all, 2
    // forwards.
    addCommand(actions, QStringLiteral("Reply"), tr("&Reply"), QKeySequence(Qt::CTRL | Qt::Key_R),
               [this] { respond(0); });
    addCommand(actions, QStringLiteral("ReplyAll"), tr("Reply to A&ll"),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [this] { respond(1); });
    addCommand(actions, QStringLiteral("Forward"), tr("&Forward"), QKeySequence(Qt::CTRL | Qt::Key_L),
               [this] { respond(2); });
    QMenu *tools = menu(addin::MenuIdTools, tr("&Tools"));
    tools->addAction(tr("&Options..."), this, [this] { m_host.showOptions(this); });
    QMenu *help = menu(addin::MenuIdHelp, tr("&Help"));
    help->addAction(tr("&About mailhost"), this, [this] {
        QMessageBox::about(
            this, tr("About mailhost"),
            tr("mailhost %1\nThe mail application that hosts the Quillmere and Tallowdeck add-ins.")
                .arg(QCoreApplication::applicationVersion()));
    });
}

void ExplorerWindow::buildToolbars() {
    QToolBar *standard = addToolBar(tr("Standard"));
    standard->setObjectName(QStringLiteral("Standard"));
    standard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction *newMail = command(QStringLiteral("NewMail"));
    newMail->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    // The toolbar button shows this short text while the menu entry keeps its full one.
    newMail->setIconText(tr("New"));
    standard->addAction(newMail);
    standard->addSeparator();
    for (const char *name : {"Reply", "ReplyAll", "Forward"})
        standard->addAction(command(QLatin1String(name)));
    standard->addSeparator();
    QAction *remove = command(QStringLiteral("Delete"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    standard->addAction(remove);
}

void ExplorerWindow::addAddinBars() {
    addin::AddinHost *addins = m_host.addins();
    for (addin::ExplorerCommandBar *bar : addins->components<addin::ExplorerCommandBar>()) {
        auto *toolbar = new CommandBarToolBar(bar, this);
        addToolBar(toolbar);
        // The toolbar follows its bar's visibility only on the changed signal, so the state at the
        // start has to be set here.
        toolbar->setVisible(bar->Visible());
    }
    for (addin::ExplorerMainMenu *menu : addins->components<addin::ExplorerMainMenu>()) {
        for (addin::CommandBarControl *c : menu->Controls()->items()) {
            auto *popup = qobject_cast<addin::CommandBarPopup *>(c);
            // A control whose id belongs to a built-in menu adds its entries there, after a
            // separator; any other control becomes an entry of its own on the menu bar. For
            // example, a popup with the id MenuIdTools extends Tools and gets no second title.
            if (QMenu *builtIn = m_builtIn.value(c->Id())) {
                if (popup && popup->Controls()->Count() > 0) {
                    builtIn->addSeparator();
                    appendControls(builtIn, popup->Controls());
                }
                // Also reached when there is nothing to add, so an empty popup leaves neither a
                // separator nor an empty title.
                continue;
            }
            menuBar()->addAction(actionForControl(c, menuBar()));
        }
    }
}

// Builds all rows anew, which loses the tree's current row; refreshFolder therefore calls
// showFolder afterwards to set it again.
void ExplorerWindow::fillFolderTree() {
    m_folderModel->clear();
    // A std::function because a plain lambda cannot call itself by name. Each row is appended
    // before its children, so the tree follows the order of the folder lists.
    std::function<void(QStandardItem *, outlook::Folder *)> add = [&](QStandardItem *parent,
                                                                      outlook::Folder *f) {
        auto *row = new QStandardItem(folderCaption(f));
        row->setEditable(false);
        row->setData(QVariant::fromValue(static_cast<QObject *>(f)), FolderRole);
        parent->appendRow(row);
        for (outlook::Folder *child : f->folders()->list())
            add(row, child);
    };
    for (outlook::Folder *store : m_host.outlookApp()->session()->folders()->list())
        add(m_folderModel->invisibleRootItem(), store);
    m_folders->expandAll();
}

// Shows a folder, or nothing for null, and is also run again for the same folder by refreshFolder.
// The old folder must be disconnected while m_model still names it; otherwise a refresh would
// connect the same signals twice and a folder left behind would keep starting the reload timer.
void ExplorerWindow::showFolder(outlook::Folder *folder) {
    if (m_model->folder())
        disconnect(m_model->folder()->items(), nullptr, this, nullptr);
    m_model->setFolder(folder);
    if (folder) {
        // Mails that come or go (another window, an add-in, delivery) show at once: the model
        // follows the folder, the status bar follows the model.
        auto changed = [this] { m_reload->start(); };
        connect(folder->items(), &outlook::Items::ItemAdd, this, changed);
        connect(folder->items(), &outlook::Items::itemRemoved, this, changed);
    }
    // Cleared first, so that an empty folder does not leave a mail of the previous one in the
    // reading pane.
    m_view->showItem(nullptr);
    if (folder) {
        setWindowTitle(folder->name() + QStringLiteral(" - mailhost"));
        // Keep the tree's current row on the folder shown.
        std::function<QModelIndex(const QModelIndex &)> find = [&](const QModelIndex &parent) -> QModelIndex {
            for (int r = 0; r < m_folderModel->rowCount(parent); ++r) {
                QModelIndex i = m_folderModel->index(r, 0, parent);
                if (folderOf(i) == folder)
                    return i;
                QModelIndex deeper = find(i);
                if (deeper.isValid())
                    return deeper;
            }
            return {};
        };
        QModelIndex at = find({});
        if (at.isValid() && m_folders->currentIndex() != at)
            m_folders->setCurrentIndex(at);
    }
    updateStatus();
    m_host.addins()->applyForms(this);
    // The newest mail is the current one, as the user expects on opening a folder; it is
    // shown, but only a mail the user chooses counts as read.
    m_openingFolder = true;
    // Taken from the sorted model, so it is the top row as displayed and not the first one of the
    // source model.
    if (m_sorted->rowCount() > 0)
        m_list->setCurrentIndex(m_sorted->index(0, 0));
    m_openingFolder = false;
    updateCommands();
}

// The model is loaded again first, then the tree with fresh unread counts; showFolder finally
// restores the tree's row and chooses the top mail, so the earlier selection is not kept.
void ExplorerWindow::refreshFolder() {
    m_model->reload();
    fillFolderTree();
    showFolder(m_model->folder());
}

// Brings the window up to date after mails were moved or deleted from here, without waiting for
// the reload timer.
void ExplorerWindow::afterMove() {
    // The list follows its folder row by row; only the reading pane and the counts are left.
    m_model->flushRemovals();
    if (outlook::MailItem *shown = m_view->item();
        shown && (shown->isGone() || shown->folder() != m_model->folder()))
        m_view->showItem(nullptr);
    // Source and target folder both have new unread counts, so each row gets its caption again.
    // The rows themselves stay, which keeps the tree's expanded branches and current row, unlike
    // fillFolderTree.
    std::function<void(QStandardItem *)> captions = [&](QStandardItem *parent) {
        for (int r = 0; r < parent->rowCount(); ++r) {
            QStandardItem *row = parent->child(r);
            if (auto *f = qobject_cast<outlook::Folder *>(row->data(FolderRole).value<QObject *>()))
                row->setText(folderCaption(f));
            captions(row);
        }
    };
    captions(m_folderModel->invisibleRootItem());
    updateStatus();
}

// Writes the counts of the shown folder: 1 gives "1 Item", 0 gives "0 Items", and with nothing
// unread the second label is empty. The tree's current row gets the new count only if it stands
// for the same folder, as the two can differ while a folder is being switched.
void ExplorerWindow::updateStatus() {
    const int unread = m_model->folder() ? m_model->folder()->unReadItemCount() : 0;
    const int count = m_model->rowCount();
    m_statusItems->setText(count == 1 ? tr("1 Item") : tr("%1 Items").arg(count));
    m_statusUnread->setText(unread ? tr("Unread: %1").arg(unread) : QString());
    const QModelIndex at = m_folders->currentIndex();
    if (outlook::Folder *f = folderOf(at); f && f == m_model->folder())
        m_folderModel->itemFromIndex(at)->setText(folderCaption(f->name(), unread));
}

// The selected mails from top to bottom as displayed. The selection model promises no order, so
// the rows are sorted by their place in the proxy and only then mapped to the source. Rows without
// a mail are left out, so the result may be shorter than the selection.
QList<outlook::MailItem *> ExplorerWindow::selectedItems() const {
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<outlook::MailItem *> out;
    out.reserve(rows.size());
    for (const QModelIndex &i : rows)
        if (outlook::MailItem *m = m_model->itemAt(m_sorted->mapToSource(i).row()))
            out.append(m);
    return out;
}

// The current row is not the same as the selection: a Ctrl+click that deselects a row leaves it
// current. Code that needs both has to compare them, as armMarkRead does. Null when no row is
// current.
outlook::MailItem *ExplorerWindow::currentItem() const {
    QModelIndex i = m_list->currentIndex();
    return i.isValid() ? m_model->itemAt(m_sorted->mapToSource(i).row()) : nullptr;
}

// The explorer gets the selection first, so an add-in that asks for it sees the same mails as the
// commands below.
void ExplorerWindow::selectionChanged() {
    if (m_explorer)
        m_explorer->setSelection(selectedItems());
    updateCommands();
    armMarkRead();
}

// With nothing selected all of these are off, with one mail all are on, and with three only the
// first group is, since an answer goes to a single mail.
void ExplorerWindow::updateCommands() {
    const qsizetype selected = m_list->selectionModel()->selectedRows().size();
    for (const char *name : {"Open", "Delete", "MarkRead", "MarkUnread", "MoveToFolder"})
        command(QLatin1String(name))->setEnabled(selected > 0);
    for (const char *name : {"Reply", "ReplyAll", "Forward"})
        command(QLatin1String(name))->setEnabled(selected == 1);
}

QTextBrowser *ExplorerWindow::readingPane() const { return m_view->body(); }

void ExplorerWindow::showInReadingPane(outlook::MailItem *m) { m_view->showItem(m); }

// Replaces the 1000 ms set in the constructor; a timer that is already running starts over with
// the new interval.
void ExplorerWindow::setMarkReadDelay(int ms) { m_markRead->setInterval(ms); }

// Starts the wait after which the shown mail counts as read. Each call first drops the wait before
// it, so moving quickly through the list marks only the mail on which the user stays.
void ExplorerWindow::armMarkRead() {
    m_markRead->stop();
    m_markReadItem = nullptr;
    if (m_openingFolder || !m_view->isVisible()) // nothing is shown with the reading pane off
        return;
    const QList<outlook::MailItem *> selected = selectedItems();
    outlook::MailItem *m = selected.size() == 1 ? selected.first() : nullptr;
    try {
        // Only a single selected mail that is also current and still unread is waited for. If its
        // state cannot be read, nothing is armed.
        if (!m || m != currentItem() || !m->unRead())
            return;
    } catch (const std::exception &) {
        return;
    }
    m_markReadItem = m;
    m_markRead->start();
}

void ExplorerWindow::markSelected(bool read) { markItems(selectedItems(), read); }

void ExplorerWindow::markItems(const QList<outlook::MailItem *> &items, bool read) {
    // A wait still pending for one of these mails must end here; otherwise Mark as Unread would be
    // undone a moment later by the timer.
    m_markRead->stop();
    QString error;
    for (outlook::MailItem *m : items) {
        try {
            m->setUnRead(!read); // the Maildir flag: a rename, the file stays as it is
            m_model->itemChanged(m);
        } catch (const std::exception &e) {
            // One failure does not stop the rest. If the second of three mails throws, the first
            // and third are still changed, and only the first error text is kept, so the user gets
            // one message and not one per mail.
            if (error.isEmpty())
                error = QString::fromUtf8(e.what());
        }
    }
    updateStatus();
    if (!error.isEmpty())
        m_host.reportError(read ? tr("Mark as Read") : tr("Mark as Unread"), error);
}

// Puts the window's own commands first and the add-ins' entries after them. The entries are the
// shared actions from m_commands, so deleting the menu leaves them alive.
QMenu *ExplorerWindow::createItemContextMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ItemContextMenu"));
    updateCommands();
    for (const char *name :
         {"Open", "Reply", "ReplyAll", "Forward", "", "MarkRead", "MarkUnread", "MoveToFolder", "Delete"}) {
        if (*name)
            menu->addAction(command(QLatin1String(name)));
        else
            menu->addSeparator();
    }
    QObject *selection = m_explorer ? m_explorer->selectionObject() : nullptr;
    // The add-ins are told the selection before their menus are read, as what they show may depend
    // on it.
    const QList<addin::ContextMenu *> menus = m_host.addins()->itemContextMenuDisplay(selection);
    for (addin::ContextMenu *m : menus) {
        // Skipped before the separator is added, so a hidden or empty add-in menu leaves no stray
        // line.
        if (!m->Visible() || m->Controls()->Count() == 0)
            continue;
        menu->addSeparator();
        appendControls(menu, m->Controls());
    }
    return menu;
}

// Does nothing for null. When the mail cannot be shown the error is reported and it stays unread.
void ExplorerWindow::openItem(outlook::MailItem *item) {
    if (!item)
        return;
    try {
        item->display(false);
    } catch (const std::exception &e) {
        m_host.reportError(tr("Open"), QString::fromUtf8(e.what()));
        return;
    }
    // Opened by the user: read.
    if (!item->isGone() && item->unRead())
        markItems({item}, true);
}

void ExplorerWindow::respond(int kind) { m_host.respond(currentItem(), kind); }

// The selection is read once, so the number in the question and the mails that are deleted come
// from the same list.
void ExplorerWindow::deleteSelected() {
    const QList<outlook::MailItem *> items = selectedItems();
    if (items.isEmpty() || !confirmPermanentDelete(int(items.size())))
        return;
    // The null target stands for deleting; moveItems turns a null target away, so a cancelled
    // folder choice can never arrive here as a delete.
    moveMails(m_host, this, items, nullptr, tr("Delete"));
    afterMove();
}

// Asks only when the shown folder is Deleted Items or lies somewhere below it. For a folder "Old"
// inside Deleted Items the first step finds no match, the second does, and the question is asked.
bool ExplorerWindow::confirmPermanentDelete(int count) {
    outlook::Folder *deleted = m_host.outlookApp()->session()->defaultFolder(outlook::olFolderDeletedItems);
    bool inDeleted = false;
    for (outlook::Folder *f = m_model->folder(); f; f = f->parentFolder())
        inDeleted = inDeleted || f == deleted;
    if (!inDeleted)
        return true; // they go to Deleted Items
    const QString question =
        count == 1 ? tr("The selected mail will be deleted permanently. It cannot be restored.\n\nDelete it?")
                   : tr("The %1 selected mails will be deleted permanently. They cannot be restored.\n\n"
                        "Delete them?")
                         .arg(count);
    // With no confirm handler set the answer is no, so nothing is deleted for good without a
    // question.
    return m_host.dialogs.confirm && m_host.dialogs.confirm(tr("Delete"), question);
}

void ExplorerWindow::moveSelectedToFolder() {
    const QList<outlook::MailItem *> items = selectedItems();
    if (items.isEmpty() || !m_host.dialogs.chooseFolder)
        return;
    outlook::Folder *target = m_host.dialogs.chooseFolder(tr("Move to Folder"), m_model->folder());
    // A null target, as after a cancelled choice, is handled in moveItems.
    moveItems(items, target);
}

// Shared by the menu command and the drop. Mails that are gone or already in the target are left
// out, since moving those would have no meaning.
void ExplorerWindow::moveItems(const QList<outlook::MailItem *> &items, outlook::Folder *target) {
    if (!target || items.isEmpty())
        return;
    QList<outlook::MailItem *> moving;
    for (outlook::MailItem *m : items)
        if (!m->isGone() && m->folder() != target)
            moving << m;
    moveMails(m_host, this, moving, target, tr("Move to Folder"));
    afterMove();
}

// The folder a drag would drop into, or null when the drop is to be refused: foreign data, no row
// under the pointer, or the folder the mails come from. Call it only for drag enter, drag move and
// drop events, which all derive from QDropEvent; the cast does not check. The position is relative
// to the viewport, which is what indexAt expects.
outlook::Folder *ExplorerWindow::dropTarget(QEvent *event) const {
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *data = drop->mimeData();
    if (!data || !data->hasFormat(MailListModel::MimeType))
        return nullptr;
    outlook::Folder *target = folderOf(m_folders->indexAt(drop->position().toPoint()));
    // The first line of the data is the source folder's id and the mail ids follow: in
    // "F1\nM7\nM9" it is F1.
    const QByteArray source = data->data(MailListModel::MimeType).split('\n').value(0);
    return target && target->entryId().toLatin1() != source ? target : nullptr;
}

// Handles drags over the folder tree itself. Returning true keeps the events from the tree view,
// whose own handling would treat them as a change to its model.
bool ExplorerWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_folders->viewport())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (dropTarget(event)) {
            move->setDropAction(Qt::MoveAction);
            move->accept();
        } else {
            move->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Held as a QPointer because the move runs later: a folder deleted in between reads as
        // null there.
        QPointer<outlook::Folder> target = dropTarget(event);
        if (!target) {
            drop->ignore();
            return true;
        }
        // Copied out now, as the event and its data do not outlive the drop.
        const QList<QByteArray> ids = drop->mimeData()->data(MailListModel::MimeType).split('\n');
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        // After the drag has ended: the move reloads the list the drag started from.
        QTimer::singleShot(0, this, [this, ids, target] {
            QList<outlook::MailItem *> items;
            try {
                outlook::Namespace *ns = m_host.outlookApp()->session();
                outlook::Folder *source = ns->folderFromId(QString::fromLatin1(ids.value(0)));
                if (!source || !target)
                    return;
                // The mails are looked up again by id and not carried as pointers, so one that
                // left the folder since the drag began is simply not found. The hash spares a walk
                // through the folder for each dragged mail.
                QHash<QString, outlook::MailItem *> byId;
                for (outlook::MailItem *m : source->items()->list())
                    byId.insert(m->entryId(), m);
                // Starts at 1 because entry 0 is the folder.
                for (qsizetype i = 1; i < ids.size(); ++i)
                    if (outlook::MailItem *m = byId.value(QString::fromLatin1(ids[i])))
                        items.append(m);
            } catch (const std::exception &e) {
                m_host.reportError(tr("Move to Folder"), QString::fromUtf8(e.what()));
                return;
            }
            moveItems(items, target);
        });
        return true;
    }
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

// Each part is applied only if something was saved, so a first start keeps the constructor's
// sizes.
void ExplorerWindow::restoreSettings() {
    const QByteArray geometry = windowSetting(QStringLiteral("Explorer"), QStringLiteral("Geometry"));
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    QHeaderView *header = m_list->header();
    const QByteArray columns = windowSetting(QStringLiteral("Explorer"), QStringLiteral("ItemList"));
    // restoreState also brings back the saved resize modes, so the stretching subject column has
    // to be set up again after it, and the rows are sorted by the restored column and direction.
    if (!columns.isEmpty() && header->restoreState(columns)) {
        header->setStretchLastSection(false);
        header->setSectionResizeMode(MailListModel::ColSubject, QHeaderView::Stretch);
        m_list->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
    // The panes' sizes, each splitter under its name.
    for (QSplitter *s : std::as_const(m_splitters)) {
        // The splitters share the group with "Geometry" and "ItemList", so none may have those
        // names; renaming a splitter loses its saved sizes.
        const QByteArray sizes = windowSetting(QStringLiteral("Explorer"), s->objectName());
        if (!sizes.isEmpty())
            s->restoreState(sizes);
    }
}

void ExplorerWindow::saveSettings() {
    setWindowSetting(QStringLiteral("Explorer"), QStringLiteral("Geometry"), saveGeometry());
    setWindowSetting(QStringLiteral("Explorer"), QStringLiteral("ItemList"), m_list->header()->saveState());
    for (QSplitter *s : std::as_const(m_splitters))
        setWindowSetting(QStringLiteral("Explorer"), s->objectName(), s->saveState());
}

QObject *ExplorerWindow::explorerObject() const { return m_explorer; }

// Walks from the current folder up to the root and puts each name in front: Inbox below a store
// named Mail gives "Mail\Inbox". Empty without an explorer or a current folder.
QString ExplorerWindow::currentFolderPath() const {
    QStringList names;
    for (outlook::Folder *f = m_explorer ? m_explorer->currentFolder() : nullptr; f; f = f->parentFolder())
        names.prepend(f->name());
    return names.join('\\');
}

// Wraps the form in a frame and puts it above or below the list; any layout kind other than the
// top one goes to the bottom.
void ExplorerWindow::addSubpane(addin::OlForm *form, const addin::FormsManagerItem &item) {
    const bool top = item.ExplorerLayoutKind == addin::elTopSubpane;
    QWidget *area = top ? m_topPanes : m_bottomPanes;
    QWidget *frame = paneFrame(form, item, area);
    m_paneFrames.insert(form, frame);
    // When this signal comes the form is already being destroyed, so the pointer serves only as a
    // key. After removeSubpane the entry is gone and nothing happens here.
    connect(form, &QObject::destroyed, this, [this, form] {
        if (QWidget *f = m_paneFrames.take(form))
            f->deleteLater();
    });
    (top ? m_topLayout : m_bottomLayout)->addWidget(frame);
    form->show();
    frame->show();
    area->show();
}

// Shows or hides one pane and then its area, which stays visible as long as one of its panes is. A
// form without a frame is ignored.
void ExplorerWindow::setSubpaneVisible(addin::OlForm *form, bool visible) {
    if (QWidget *frame = m_paneFrames.value(form)) {
        frame->setVisible(visible);
        QWidget *area = frame->parentWidget();
        bool any = false;
        for (QWidget *f : std::as_const(m_paneFrames))
            any = any || (f->parentWidget() == area && !f->isHidden());
        area->setVisible(any);
    }
}

// The pane is hidden first, while its frame can still be found in m_paneFrames, so that an area
// left empty closes up.
void ExplorerWindow::removeSubpane(addin::OlForm *form) {
    setSubpaneVisible(form, false);
    if (QWidget *frame = m_paneFrames.take(form)) {
        // Taken out of the frame before that is deleted, so the form survives and can be shown
        // elsewhere or deleted by its owner.
        form->setParent(nullptr);
        frame->deleteLater();
    }
}

void ExplorerWindow::changeEvent(QEvent *event) {
    // The event comes when the window gains and when it loses activation; only the gain is passed
    // on to the explorer.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_explorer)
        m_explorer->activate();
    QMainWindow::changeEvent(event);
}

// Either refuses the close while an add-in is busy, or takes the window down exactly once. A
// second close event skips both the question and the teardown and is just accepted.
void ExplorerWindow::closeEvent(QCloseEvent *event) {
    // An add-in at work in this window's panes keeps it open.
    if (const QString why = m_closed ? QString() : m_host.addins()->busyReason(); !why.isEmpty()) {
        m_host.reportError(tr("mailhost"), why);
        event->ignore();
        return;
    }
    if (!m_closed) {
        // Set before the calls below, since closing the explorer or the forms may lead back to
        // this window's close. The settings are saved before the forms are told, while the panes
        // still have the sizes the user left.
        m_closed = true;
        saveSettings();
        m_host.addins()->formsSiteClosed(this);
        if (m_explorer)
            m_explorer->close();
        emit closed(this);
    }
    event->accept();
}

} // namespace mailhost
