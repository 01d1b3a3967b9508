#include "ExplorerWindow.h"

#include "CommandBarView.h"
#include "HostApp.h"
#include "MailListModel.h"
#include "MoveMails.h"

#include "AddinHost.h"
#include "CommandBar.h"
#include "OleDate.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/OlTypes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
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

constexpr int FolderRole = Qt::UserRole + 1;

outlook::Folder *folderOf(const QModelIndex &index) {
    return qobject_cast<outlook::Folder *>(index.data(FolderRole).value<QObject *>());
}

QString folderCaption(const QString &name, int unread) {
    return unread > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(unread) : name;
}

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
    form->setParent(frame);
    column->addWidget(form, 1);
    return frame;
}

} // namespace

ExplorerWindow::ExplorerWindow(HostApp &host, outlook::Explorer *explorer)
    : m_host(host), m_explorer(explorer) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Explorer"));
    setWindowTitle(QStringLiteral("mailhost"));

    m_folders = new QTreeView(this);
    m_folders->setObjectName(QStringLiteral("FolderTree"));
    m_folders->setHeaderHidden(true);
    m_folderModel = new QStandardItemModel(this);
    m_folders->setModel(m_folderModel);

    m_model = new MailListModel(this);
    m_sorted = new MailSortModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(MailListModel::SortRole);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ItemList"));
    m_list->setModel(m_sorted);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(MailListModel::ColReceived, Qt::DescendingOrder);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->resizeSection(MailListModel::ColFrom, 150);
    m_list->header()->resizeSection(MailListModel::ColSubject, 250);
    m_list->header()->resizeSection(MailListModel::ColReceived, 140);
    m_list->header()->resizeSection(MailListModel::ColSize, 60);

    m_reading = new QTextBrowser(this);
    m_reading->setObjectName(QStringLiteral("ReadingPane"));
    // A mail's links open in the desktop's programs, and only web and mail addresses: the
    // pane itself never follows a link (a file: link would show a local file in it).
    m_reading->setOpenLinks(false);
    connect(m_reading, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });

    m_topPanes = new QWidget(this);
    m_topPanes->setObjectName(QStringLiteral("TopPanes"));
    m_topLayout = new QVBoxLayout(m_topPanes);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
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
    listColumn->setStretchFactor(1, 1);
    auto *right = new QSplitter(Qt::Horizontal, this);
    right->addWidget(listColumn);
    right->addWidget(m_reading);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    auto *main = new QSplitter(Qt::Horizontal, this);
    main->addWidget(m_folders);
    main->addWidget(right);
    main->setStretchFactor(1, 1);
    main->setSizes({200, 900});
    setCentralWidget(main);

    m_statusItems = new QLabel(this);
    m_statusItems->setObjectName(QStringLiteral("StatusItems"));
    m_statusUnread = new QLabel(this);
    statusBar()->addWidget(m_statusItems);
    statusBar()->addWidget(m_statusUnread);

    m_reload = new QTimer(this);
    m_reload->setSingleShot(true);
    m_reload->setInterval(0);
    connect(m_reload, &QTimer::timeout, this, [this] {
        m_model->flushRemovals();
        updateStatus();
    });

    buildMenus();
    buildToolbars();
    addAddinBars();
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
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showInReadingPane(currentItem()); });
    connect(m_list, &QTreeView::doubleClicked, this, [this] { openItem(currentItem()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = createItemContextMenu();
        menu->exec(m_list->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });

    if (m_explorer) {
        connect(m_explorer, &outlook::Explorer::FolderSwitch, this,
                [this] { showFolder(m_explorer->currentFolder()); });
        showFolder(m_explorer->currentFolder());
    }
    resize(1200, 760);
}

ExplorerWindow::~ExplorerWindow() = default;

void ExplorerWindow::buildMenus() {
    auto menu = [this](int id, const QString &title) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(QStringLiteral("Menu%1").arg(id));
        m_builtIn.insert(id, m);
        return m;
    };
    QMenu *file = menu(addin::MenuIdFile, tr("&File"));
    file->addAction(tr("&New Mail Message"), QKeySequence::New, this, [this] { m_host.newMail(); });
    file->addAction(tr("&Open"), this, [this] { openItem(currentItem()); });
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence::Quit, this, [this] { m_host.quit(); });
    QMenu *edit = menu(addin::MenuIdEdit, tr("&Edit"));
    edit->addAction(tr("Select &All"), QKeySequence::SelectAll, m_list, &QTreeView::selectAll);
    edit->addAction(tr("&Delete"), QKeySequence::Delete, this, &ExplorerWindow::deleteSelected);
    QMenu *view = menu(addin::MenuIdView, tr("&View"));
    QAction *reading = view->addAction(tr("&Reading Pane"));
    reading->setCheckable(true);
    reading->setChecked(true);
    connect(reading, &QAction::toggled, m_reading, &QWidget::setVisible);
    view->addAction(tr("Re&fresh"), QKeySequence::Refresh, this, &ExplorerWindow::refreshFolder);
    QMenu *go = menu(addin::MenuIdGo, tr("&Go"));
    const QList<std::pair<int, QString>> defaults = {{outlook::olFolderInbox, tr("&Inbox")},
                                                     {outlook::olFolderDrafts, tr("&Drafts")},
                                                     {outlook::olFolderSentMail, tr("&Sent Items")},
                                                     {outlook::olFolderOutbox, tr("&Outbox")},
                                                     {outlook::olFolderDeletedItems, tr("D&eleted Items")}};
    for (const auto &[type, title] : defaults)
        go->addAction(title, this, [this, type = type] {
            if (m_explorer)
                m_explorer->setCurrentFolder(m_host.outlookApp()->session()->defaultFolder(type));
        });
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
    standard->addAction(style()->standardIcon(QStyle::SP_FileIcon), tr("New"), this,
                        [this] { m_host.newMail(); });
    standard->addSeparator();
    standard->addAction(tr("Reply"), this, [this] { respond(0); });
    standard->addAction(tr("Reply to All"), this, [this] { respond(1); });
    standard->addAction(tr("Forward"), this, [this] { respond(2); });
    standard->addSeparator();
    standard->addAction(style()->standardIcon(QStyle::SP_TrashIcon), tr("Delete"), this,
                        &ExplorerWindow::deleteSelected);
}

void ExplorerWindow::addAddinBars() {
    addin::AddinHost *addins = m_host.addins();
    for (addin::ExplorerCommandBar *bar : addins->components<addin::ExplorerCommandBar>()) {
        auto *toolbar = new CommandBarToolBar(bar, this);
        addToolBar(toolbar);
        toolbar->setVisible(bar->Visible());
    }
    for (addin::ExplorerMainMenu *menu : addins->components<addin::ExplorerMainMenu>()) {
        for (addin::CommandBarControl *c : menu->Controls()->items()) {
            auto *popup = qobject_cast<addin::CommandBarPopup *>(c);
            if (QMenu *builtIn = m_builtIn.value(c->Id())) {
                if (popup && popup->Controls()->Count() > 0) {
                    builtIn->addSeparator();
                    appendControls(builtIn, popup->Controls());
                }
                continue;
            }
            menuBar()->addAction(actionForControl(c, menuBar()));
        }
    }
}

void ExplorerWindow::fillFolderTree() {
    m_folderModel->clear();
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
    m_reading->clear();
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
    // The newest mail is the current one, as the user expects on opening a folder.
    if (m_sorted->rowCount() > 0)
        m_list->setCurrentIndex(m_sorted->index(0, 0));
}

void ExplorerWindow::refreshFolder() {
    m_model->reload();
    fillFolderTree();
    showFolder(m_model->folder());
}

void ExplorerWindow::updateStatus() {
    const int unread = m_model->folder() ? m_model->folder()->unReadItemCount() : 0;
    const int count = m_model->rowCount();
    m_statusItems->setText(count == 1 ? tr("1 Item") : tr("%1 Items").arg(count));
    m_statusUnread->setText(unread ? tr("Unread: %1").arg(unread) : QString());
    const QModelIndex at = m_folders->currentIndex();
    if (outlook::Folder *f = folderOf(at); f && f == m_model->folder())
        m_folderModel->itemFromIndex(at)->setText(folderCaption(f->name(), unread));
}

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

outlook::MailItem *ExplorerWindow::currentItem() const {
    QModelIndex i = m_list->currentIndex();
    return i.isValid() ? m_model->itemAt(m_sorted->mapToSource(i).row()) : nullptr;
}

void ExplorerWindow::selectionChanged() {
    if (m_explorer)
        m_explorer->setSelection(selectedItems());
}

void ExplorerWindow::showInReadingPane(outlook::MailItem *m) {
    if (!m) {
        m_reading->clear();
        return;
    }
    try {
        QString head =
            QStringLiteral("<p><b>%1</b><br>%2: %3<br>%4: %5")
                .arg(m->subject().toHtmlEscaped(), tr("From"),
                     (m->senderName() + QStringLiteral(" <") + m->senderEmailAddress() + '>').toHtmlEscaped(),
                     tr("To"), m->to().toHtmlEscaped());
        if (!m->cc().isEmpty())
            head += QStringLiteral("<br>%1: %2").arg(tr("Cc"), m->cc().toHtmlEscaped());
        head += QStringLiteral("<br>%1: %2</p><hr>")
                    .arg(tr("Received"),
                         QLocale().toString(OleDate::toDateTime(m->receivedTime()), QLocale::LongFormat));
        const QString html = m->bodyFormat() == outlook::olFormatPlain ? QString() : m->htmlBody();
        const QString body = html.isEmpty()
                                 ? QStringLiteral("<pre style=\"white-space: pre-wrap\">%1</pre>")
                                       .arg(QString(m->body())
                                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                                .toHtmlEscaped())
                                 : html;
        m_reading->setHtml(head + body);
        if (m->unRead()) {
            m->setUnRead(false);
            m->save();
            m_model->itemChanged(m);
            updateStatus();
        }
    } catch (const std::exception &e) {
        m_reading->setPlainText(tr("This mail cannot be shown: %1").arg(QString::fromUtf8(e.what())));
    }
}

QMenu *ExplorerWindow::createItemContextMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ItemContextMenu"));
    const bool any = !selectedItems().isEmpty();
    menu->addAction(tr("&Open"), this, [this] { openItem(currentItem()); })->setEnabled(any);
    menu->addAction(tr("&Reply"), this, [this] { respond(0); })->setEnabled(any);
    menu->addAction(tr("Reply to &All"), this, [this] { respond(1); })->setEnabled(any);
    menu->addAction(tr("&Forward"), this, [this] { respond(2); })->setEnabled(any);
    menu->addSeparator();
    menu->addAction(tr("&Delete"), this, &ExplorerWindow::deleteSelected)->setEnabled(any);
    QObject *selection = m_explorer ? m_explorer->selectionObject() : nullptr;
    const QList<addin::ContextMenu *> menus = m_host.addins()->itemContextMenuDisplay(selection);
    for (addin::ContextMenu *m : menus) {
        if (!m->Visible() || m->Controls()->Count() == 0)
            continue;
        menu->addSeparator();
        appendControls(menu, m->Controls());
    }
    return menu;
}

void ExplorerWindow::openItem(outlook::MailItem *item) {
    if (!item)
        return;
    try {
        item->display(false);
    } catch (const std::exception &e) {
        m_host.reportError(tr("Open"), QString::fromUtf8(e.what()));
    }
}

void ExplorerWindow::respond(int kind) {
    outlook::MailItem *item = currentItem();
    if (!item)
        return;
    try {
        outlook::MailItem *reply = kind == 0 ? item->reply() : kind == 1 ? item->replyAll() : item->forward();
        reply->display(false);
    } catch (const std::exception &e) {
        m_host.reportError(tr("Reply"), QString::fromUtf8(e.what()));
    }
}

void ExplorerWindow::deleteSelected() {
    const QList<outlook::MailItem *> items = selectedItems();
    if (items.isEmpty())
        return;
    moveMails(m_host, this, items, nullptr, tr("Delete"));
    refreshFolder();
}

QObject *ExplorerWindow::explorerObject() const { return m_explorer; }

QString ExplorerWindow::currentFolderPath() const {
    QStringList names;
    for (outlook::Folder *f = m_explorer ? m_explorer->currentFolder() : nullptr; f; f = f->parentFolder())
        names.prepend(f->name());
    return names.join('\\');
}

void ExplorerWindow::addSubpane(addin::OlForm *form, const addin::FormsManagerItem &item) {
    const bool top = item.ExplorerLayoutKind == addin::elTopSubpane;
    QWidget *area = top ? m_topPanes : m_bottomPanes;
    QWidget *frame = paneFrame(form, item, area);
    m_paneFrames.insert(form, frame);
    connect(form, &QObject::destroyed, this, [this, form] {
        if (QWidget *f = m_paneFrames.take(form))
            f->deleteLater();
    });
    (top ? m_topLayout : m_bottomLayout)->addWidget(frame);
    form->show();
    frame->show();
    area->show();
}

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

void ExplorerWindow::removeSubpane(addin::OlForm *form) {
    setSubpaneVisible(form, false);
    if (QWidget *frame = m_paneFrames.take(form)) {
        form->setParent(nullptr);
        frame->deleteLater();
    }
}

void ExplorerWindow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_explorer)
        m_explorer->activate();
    QMainWindow::changeEvent(event);
}

void ExplorerWindow::closeEvent(QCloseEvent *event) {
    if (!m_closed) {
        m_closed = true;
        m_host.addins()->formsSiteClosed(this);
        if (m_explorer)
            m_explorer->close();
        emit closed(this);
    }
    event->accept();
}

} // namespace mailhost
