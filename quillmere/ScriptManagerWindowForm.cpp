// The layout of the script manager window: its actions, ribbon toolbar, script tree, editor
// toolbar, page control, status bar and tree menu, wired to the window's handlers.
#include "ScriptManagerWindow.h"

#include "CommandPictures.h"
#include "QuillmereModule.h"
#include "ScriptCatalogue.h"

#include "ui/FileDialogs.h"
#include "ui/SyntaxEditor.h"

#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {

// Shows a node's ImageRole as its icon.
class TreeImages : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option from the standard roles first, so a node without an ImageRole
    // value keeps what it would show anyway. A node with one gets the picture ImageAt gives for
    // that number.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant image = index.data(TScriptCatalogue::ImageRole);
        if (image.isValid()) {
            option->icon = TScriptEngine::ImageAt(image.toInt());
            // The style draws an icon only when this flag is set, and the base class sets it only
            // for nodes that have a standard decoration. Without it the icon assigned above would
            // not appear.
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(16, 16);
        }
    }
};

// The product logo: a quill over a letter, and the product's name.
QPixmap productLogo() {
    QPixmap pm(260, 96);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x405060), 2));
    p.setBrush(QColor(0xf5f0dc));
    p.drawRect(8, 30, 70, 48);
    p.drawPolyline(QPolygon({{8, 30}, {43, 58}, {78, 30}}));
    QPainterPath quill;
    quill.moveTo(40, 70);
    quill.cubicTo(60, 40, 80, 14, 100, 4);
    quill.cubicTo(92, 30, 72, 54, 40, 70);
    p.setBrush(QColor(0x1e5bc6));
    p.drawPath(quill);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x203040));
    p.drawText(QRect(108, 20, 152, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quillmere"));
    return pm;
}

// The splash page: the logo centred on a gradient, again whenever the panel is resized.
class SplashPanel : public QWidget {
public:
    SplashPanel() {
        m_logo = new QLabel(this);
        m_logo->setObjectName(QStringLiteral("AdvOfficeImage1"));
        m_logo->setPixmap(productLogo());
        m_logo->resize(m_logo->sizeHint());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0xfdfdfd));
        gradient.setColorAt(1, QColor(0xc9d6e8));
        p.fillRect(rect(), gradient);
    }
    void resizeEvent(QResizeEvent *) override {
        m_logo->move(std::max(0, (width() - m_logo->width()) / 2), std::max(0, (height() - m_logo->height()) / 2));
    }

private:
    QLabel *m_logo;
};

} // namespace

void TScriptEngine::buildForm() {
    auto action = [this](const char *name, const QString &caption, const QKeySequence &key, auto handler) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setProperty("Category", QStringLiteral("ScriptEvent"));
        a->setEnabled(false);
        connect(a, &QAction::triggered, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
        addAction(a);
        return a;
    };
    AXRemoveScript = action("AXRemoveScript", QStringLiteral("Remove Script"),
                            QKeySequence(Qt::CTRL | Qt::Key_Delete), &TScriptEngine::AXRemoveScriptExecute);
    AXSave = action("AXSave", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                    &TScriptEngine::AXSaveExecute);
    AXNewPHPScript =
        action("AXNewPHPScript", QStringLiteral("New PHP Script"), {}, &TScriptEngine::AXNewPHPScriptExecute);
    AXImportScript =
        action("AXImportScript", QStringLiteral("Import Script"), {}, &TScriptEngine::AXImportScriptExecute);
    AXExecute = action("AXExecute", QStringLiteral("Execute Script"), {}, &TScriptEngine::AXExecuteExecute);
    AXProperties =
        action("AXProperties", QStringLiteral("Script Properties"), {}, &TScriptEngine::AXPropertiesExecute);
    AXOpen = action("AXOpen", QStringLiteral("Open Script"), {}, &TScriptEngine::AXOpenExecute);
    AXLocate =
        action("AXLocate", QStringLiteral("Locate Missing Script"), {}, &TScriptEngine::AXLocateExecute);
    AXRename = action("AXRename", QStringLiteral("Rename Script"), {}, &TScriptEngine::AXRenameExecute);
    // Execute Script shows the button images EX1 and EX2 (setButtonImage).
    for (const auto &[a, theme] : {std::pair{AXRemoveScript, "edit-delete"}, std::pair{AXSave, "document-save"},
                                   std::pair{AXNewPHPScript, "document-new"},
                                   std::pair{AXImportScript, "document-import"},
                                   std::pair{AXProperties, "document-properties"},
                                   std::pair{AXOpen, "document-open"}, std::pair{AXLocate, "edit-find"},
                                   std::pair{AXRename, "edit-rename"}})
        a->setIcon(CommandPicture(QLatin1String(theme), a->text()));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The ribbon with its one tab and toolbar.
    auto *ribbon = new QTabWidget(this);
    ribbon->setObjectName(QStringLiteral("dxRibbon1"));
    auto *engineBar = new QToolBar(QStringLiteral("PHP Engine"));
    engineBar->setObjectName(QStringLiteral("PHP Engine"));
    engineBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ribbon->addTab(engineBar, QStringLiteral("Quillmere - Editor"));
    ribbon->setMaximumHeight(90);
    engineBar->addAction(AXNewPHPScript);
    engineBar->addAction(AXImportScript);
    // An action shown again under another caption or hint, enabled with it.
    auto alias = [](QAction *action, const QString &caption, const QString &hint, QObject *owner) {
        auto *a = new QAction(action->icon(), caption, owner);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        a->setEnabled(action->isEnabled());
        connect(a, &QAction::triggered, action, &QAction::trigger);
        connect(action, &QAction::changed, a, [a, action] { a->setEnabled(action->isEnabled()); });
        return a;
    };
    // Save under the caption "Save File".
    engineBar->addAction(alias(AXSave, QStringLiteral("Save File"), QString(), engineBar));
    engineBar->addAction(AXProperties);
    engineBar->addAction(AXOpen);
    engineBar->addSeparator();
    dxBarLargeButton2 = new QToolButton(engineBar);
    dxBarLargeButton2->setObjectName(QStringLiteral("dxBarLargeButton2"));
    dxBarLargeButton2->setDefaultAction(AXExecute);
    dxBarLargeButton2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    engineBar->addWidget(dxBarLargeButton2);
    engineBar->addSeparator();
    auto button = [this, engineBar](const QString &caption, const char *name, const char *theme,
                                    void (TScriptEngine::*handler)()) {
        QAction *a = engineBar->addAction(CommandPicture(QLatin1String(theme), caption), caption, this, [this, handler] {
            RunGuarded([this, handler] { (this->*handler)(); });
        });
        a->setObjectName(QLatin1String(name));
    };
    button(QStringLiteral("Custom Variables"), "dxBarLargeButton4", "preferences-other",
           &TScriptEngine::dxBarLargeButton4Click);
    button(QStringLiteral("PHP .ini File"), "dxBarLargeButton5", "text-x-generic",
           &TScriptEngine::dxBarLargeButton5Click);
    engineBar->addSeparator();
    button(QStringLiteral("Help Files"), "dxBarButton26", "help-contents", &TScriptEngine::HelpFilesClick);
    button(QStringLiteral("Fenwright Online"), "dxBarButton27", "internet-web-browser",
           &TScriptEngine::FenwrightOnlineClick);
    // Check for Updates is on no toolbar.
    auto *updates = new QAction(QStringLiteral("Check for Updates"), this);
    updates->setObjectName(QStringLiteral("dxBarButton25"));
    connect(updates, &QAction::triggered, this, [this] { RunGuarded([this] { CheckForUpdatesClick(); }); });
    root->addWidget(ribbon);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("RzSplitter1"));
    splitter->setHandleWidth(7);
    auto *left = new QTabWidget(splitter);
    auto *treePane = new QWidget;
    auto *treeBox = new QVBoxLayout(treePane);
    treeBox->setContentsMargins(0, 0, 0, 0);
    auto *scriptBar = new QToolBar(treePane);
    scriptBar->setObjectName(QStringLiteral("RzToolbar1"));
    scriptBar->addAction(AXOpen);
    scriptBar->addAction(alias(AXRemoveScript, AXRemoveScript->text(), QStringLiteral("Delete"), scriptBar));
    scriptBar->addAction(
        alias(AXImportScript, AXImportScript->text(), QStringLiteral("Import PHP"), scriptBar));
    scriptBar->addAction(alias(AXOpen, AXOpen->text(), QStringLiteral("Load PHP Script"), scriptBar));
    scriptBar->addSeparator();
    scriptBar->addAction(AXProperties);
    treeBox->addWidget(scriptBar);
    ElTree1 = Catalogue->ElTree1;
    ElTree1->setParent(treePane);
    ElTree1->setIndentation(18);
    ElTree1->setItemDelegate(new TreeImages(ElTree1));
    ElTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ElTree1->setContextMenuPolicy(Qt::CustomContextMenu);
    treeBox->addWidget(ElTree1);
    left->addTab(treePane, QStringLiteral("Outlook Events/Scripts"));

    auto *right = new QWidget(splitter);
    auto *rightBox = new QVBoxLayout(right);
    rightBox->setContentsMargins(0, 0, 0, 0);
    auto *editorBar = new QToolBar(right);
    editorBar->setObjectName(QStringLiteral("EditorToolbar"));
    editorBar->addAction(AXSave);
    editorBar->addSeparator();
    // Disabled until an editor is bound; the keyboard commands act while an editor page has
    // the focus.
    QList<QAction *> editorActions;
    auto editorCommand = [&](const QString &caption, const char *name, auto command,
                             const QKeySequence &key = QKeySequence()) {
        auto *a = editorBar->addAction(caption, this, [this, command] {
            RunGuarded([this, command] {
                if (CurrentEditor)
                    command(CurrentEditor);
            });
        });
        a->setObjectName(QLatin1String(name));
        a->setEnabled(false);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        editorActions << a;
        return a;
    };
    editorCommand(
        QStringLiteral("Cut"), "ecCut", [](ui::SyntaxEditor *e) { e->cut(); },
        QKeySequence(Qt::CTRL | Qt::Key_X));
    editorCommand(
        QStringLiteral("Copy"), "ecCopy", [](ui::SyntaxEditor *e) { e->copy(); },
        QKeySequence(Qt::CTRL | Qt::Key_C));
    editorCommand(
        QStringLiteral("Paste"), "ecPaste", [](ui::SyntaxEditor *e) { e->paste(); },
        QKeySequence(Qt::CTRL | Qt::Key_V));
    editorCommand(
        QStringLiteral("Redo"), "ecRedo", [](ui::SyntaxEditor *e) { e->redo(); },
        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z));
    editorCommand(
        QStringLiteral("Undo"), "ecUndo", [](ui::SyntaxEditor *e) { e->undo(); },
        QKeySequence(Qt::CTRL | Qt::Key_Z));
    editorBar->addSeparator();
    editorCommand(
        QStringLiteral("Go to Line Number"), "ecGotoLine",
        [this](ui::SyntaxEditor *e) { GotoLineExecute(e); }, QKeySequence(Qt::ALT | Qt::Key_G));
    editorBar->addSeparator();
    editorCommand(
        QStringLiteral("Indent"), "ecIndent",
        [](ui::SyntaxEditor *e) { e->SendScintilla(QsciScintilla::SCI_TAB); },
        QKeySequence(Qt::CTRL | Qt::Key_Tab));
    editorCommand(
        QStringLiteral("Unindent"), "ecUnindent",
        [](ui::SyntaxEditor *e) { e->SendScintilla(QsciScintilla::SCI_BACKTAB); },
        QKeySequence(Qt::SHIFT | Qt::Key_Backtab));
    editorBar->addSeparator();
    editorCommand(
        QStringLiteral("Replace"), "ecReplace", [this](ui::SyntaxEditor *e) { ReplaceExecute(e, true); },
        QKeySequence(Qt::CTRL | Qt::Key_R));
    editorCommand(QStringLiteral("Replace Next"), "ecReplaceNext",
                  [this](ui::SyntaxEditor *e) { ReplaceExecute(e, false); });
    editorBar->addSeparator();
    editorCommand(
        QStringLiteral("Find"), "ecFind", [this](ui::SyntaxEditor *e) { FindExecute(e); },
        QKeySequence(Qt::CTRL | Qt::Key_F));
    editorCommand(QStringLiteral("Search Next"), "ecSearchNext",
                  [](ui::SyntaxEditor *e) { e->FindCurrentWord(false); });
    editorCommand(QStringLiteral("Search Prior"), "ecSearchPrior",
                  [](ui::SyntaxEditor *e) { e->FindCurrentWord(true); });
    editorBar->addSeparator();
    editorCommand(QStringLiteral("Print"), "ecPrint", [this](ui::SyntaxEditor *e) { PrintExecute(e); });
    editorCommand(QStringLiteral("Page Setup"), "ecPageSetup",
                  [this](ui::SyntaxEditor *) { PageSetupExecute(); });
    editorBar->addSeparator();
    editorCommand(QStringLiteral("Macro Play"), "ecMacroPlay", [](ui::SyntaxEditor *e) {
        if (e->HasMacro())
            e->PlayMacro();
    });
    editorCommand(QStringLiteral("Macro Record"), "ecMacroRecord",
                  [](ui::SyntaxEditor *e) { e->StartMacroRecording(); });
    editorCommand(QStringLiteral("Macro Stop"), "ecMacroStop", [](ui::SyntaxEditor *e) {
        if (e->MacroRecording())
            e->StopMacroRecording();
    });
    // The editor commands show their pictures, their captions as hints: all of them fit.
    const QHash<QString, const char *> editorPictures{
        {"ecCut", "edit-cut"},
        {"ecCopy", "edit-copy"},
        {"ecPaste", "edit-paste"},
        {"ecRedo", "edit-redo"},
        {"ecUndo", "edit-undo"},
        {"ecGotoLine", "go-jump"},
        {"ecIndent", "format-indent-more"},
        {"ecUnindent", "format-indent-less"},
        {"ecReplace", "edit-find-replace"},
        {"ecReplaceNext", "edit-find-replace"},
        {"ecFind", "edit-find"},
        {"ecSearchNext", "go-down"},
        {"ecSearchPrior", "go-up"},
        {"ecPrint", "document-print"},
        {"ecPageSetup", "document-page-setup"},
        {"ecMacroPlay", "media-playback-start"},
        {"ecMacroRecord", "media-record"},
        {"ecMacroStop", "media-playback-stop"},
    };
    for (QAction *a : editorActions)
        a->setIcon(CommandPicture(QLatin1String(editorPictures.value(a->objectName(), "system-run")), a->text()));
    rightBox->addWidget(editorBar);
    PageControl = new QTabWidget(right);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setTabsClosable(true);
    PageControl->setMovable(false);
    PageControl->addActions(editorActions);
    // The page-list button: a menu of the open script pages.
    auto *pageList = new QToolButton(PageControl);
    pageList->setObjectName(QStringLiteral("PageListButton"));
    pageList->setToolTip(QStringLiteral("Open PHP Scripts"));
    pageList->setArrowType(Qt::DownArrow);
    pageList->setPopupMode(QToolButton::InstantPopup);
    auto *pageMenu = new QMenu(pageList);
    pageList->setMenu(pageMenu);
    connect(pageMenu, &QMenu::aboutToShow, this, [this, pageMenu] {
        pageMenu->clear();
        for (int i = 0; i < PageControl->count(); ++i)
            if (PageControl->tabBar()->isTabVisible(i))
                pageMenu->addAction(PageControl->tabText(i), this, [this, page = PageControl->widget(i)] {
                    PageControl->setCurrentWidget(page);
                });
    });
    PageControl->setCornerWidget(pageList, Qt::TopRightCorner);
    Splash = new SplashPanel;
    Splash->setObjectName(QStringLiteral("Splash"));
    DebugScript = new QWidget;
    DebugScript->setObjectName(QStringLiteral("DebugScript"));
    PageControl->addTab(Splash, QStringLiteral("Splash"));
    PageControl->addTab(DebugScript, QStringLiteral("Debug Script"));
    for (int i : {0, 1}) {
        PageControl->tabBar()->setTabVisible(i, false);
        PageControl->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);
    }
    rightBox->addWidget(PageControl);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setSizes({264, 1094 - 264 - 7});
    root->addWidget(splitter, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(status);
        if (i < 3)
            StatusPanels[i]->setMinimumWidth(i == 0 ? 100 : 75);
        status->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    root->addWidget(status);

    TreePop = new QMenu(this);
    TreePop->setObjectName(QStringLiteral("TreePop"));
    TreePop->addActions({AXNewPHPScript, AXImportScript, AXExecute});
    TreePop->addSeparator();
    TreePop->addActions({AXOpen, AXLocate, AXRemoveScript});
    TreePop->addSeparator();
    TreePop->addAction(AXSave);
    TreePop->addSeparator();
    TreePop->addActions({AXProperties, AXRename});

    ImportDialog = new ui::OpenDialog(this);
    ImportDialog->setObjectName(QStringLiteral("OpenDialog1"));
    ImportDialog->Title = QStringLiteral("Import PHP File");
    ImportDialog->Filter = QStringLiteral("PHP File|*.php");
    ImportDialog->DefaultExt = QStringLiteral("php");

    connect(ElTree1, &QTreeWidget::itemSelectionChanged, this, [this] {
        RunGuarded([this] {
            for (QTreeWidgetItem *node : ElTree1->selectedItems())
                ElTree1ItemSelectedChange(node);
        });
    });
    connect(ElTree1, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { ElTree1DblClick(ElTree1); }); });
    connect(ElTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node) {
        if (node == m_renaming)
            RunGuarded([this, node] { ElTree1EndEditItem(node); });
    });
    connect(ElTree1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        RunGuarded([this] { TreePopPopup(); });
        TreePop->popup(ElTree1->viewport()->mapToGlobal(pos));
    });
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { PageControlChange(index); }); });
    connect(PageControl, &QTabWidget::tabCloseRequested, this, [this](int index) {
        RunGuarded([this, index] { PageControlClosePage(PageControl->widget(index)); });
    });
}

} // namespace quillmere
