// The layout of the script manager window: its actions, ribbon toolbar, script tree, editor
// toolbar, page control, status bar and tree menu, wired to the window's handlers.
#include "ScriptManagerWindow.h"

#include "QuillmereModule.h"
#include "ScriptCatalogue.h"

#include "ui/FileDialogs.h"
#include "ui/SyntaxEditor.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

} // namespace

// Builds the window in an order its parts depend on. The actions come first because the toolbars
// and the tree menu share them. Catalogue must already hold its tree, which is taken over here,
// not created. The signals of the tree and the page control are connected last, so the
// currentChanged that Qt sends while the two fixed pages are added does not reach
// PageControlChange.
void TScriptEngine::buildForm() {
    // Makes one window action whose trigger calls the given member function through RunGuarded.
    // Each starts disabled, and nothing in this function enables it. An empty key sequence means
    // no shortcut.
    auto action = [this](const char *name, const QString &caption, const QKeySequence &key, auto handler) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setProperty("Category", QStringLiteral("ScriptEvent"));
        a->setEnabled(false);
        // The handler is captured by value because the slot runs long after this call has
        // returned.
        connect(a, &QAction::triggered, this,
                [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
        // Adding the action to the window itself lets its shortcut work wherever the focus is in
        // the window, even for an action that sits only in a menu.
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
        // A QAction has one caption and one hint, so showing a command under other words takes a
        // second action. It belongs to the toolbar passed as owner and goes away with it.
        auto *a = new QAction(caption, owner);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        // The state is copied once here because the changed signal below reports only later
        // changes.
        a->setEnabled(action->isEnabled());
        // The click is passed to the source action, so the handler and its RunGuarded wrapper
        // exist once, and a disabled source ignores it.
        connect(a, &QAction::triggered, action, &QAction::trigger);
        // Naming the alias as context ends this connection when the alias is destroyed. Only the
        // enabled state follows the source; a later change of the source's caption does not reach
        // the alias.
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
    // The default action gives the button its caption and enabled state and is triggered by a
    // click, so the button needs no handler of its own.
    dxBarLargeButton2->setDefaultAction(AXExecute);
    // A toolbar does not pass its button style on to a tool button added as a widget, so the style
    // is set again here.
    dxBarLargeButton2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    engineBar->addWidget(dxBarLargeButton2);
    engineBar->addSeparator();
    // Adds a command that lives on this toolbar alone. Unlike the actions made above it is enabled
    // from the start, and the object name goes to the action, not to the button that shows it.
    auto button = [this, engineBar](const QString &caption, const char *name,
                                    void (TScriptEngine::*handler)()) {
        engineBar
            ->addAction(caption, this,
                        [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); })
            ->setObjectName(QLatin1String(name));
    };
    button(QStringLiteral("Custom Variables"), "dxBarLargeButton4", &TScriptEngine::dxBarLargeButton4Click);
    button(QStringLiteral("PHP .ini File"), "dxBarLargeButton5", &TScriptEngine::dxBarLargeButton5Click);
    engineBar->addSeparator();
    button(QStringLiteral("Help Files"), "dxBarButton26", &TScriptEngine::HelpFilesClick);
    button(QStringLiteral("Fenwright Online"), "dxBarButton27", &TScriptEngine::FenwrightOnlineClick);
    // Check for Updates is on no toolbar.
    auto *updates = new QAction(QStringLiteral("Check for Updates"), this);
    // The window owns this action, so it can be found through its object name although no menu
    // made here shows it either.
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
    // These aliases keep the caption and change only the hint. Setting the hint on the shared
    // action would change it in every place that shows the action.
    scriptBar->addAction(alias(AXRemoveScript, AXRemoveScript->text(), QStringLiteral("Delete"), scriptBar));
    scriptBar->addAction(
        alias(AXImportScript, AXImportScript->text(), QStringLiteral("Import PHP"), scriptBar));
    scriptBar->addAction(alias(AXOpen, AXOpen->text(), QStringLiteral("Load PHP Script"), scriptBar));
    scriptBar->addSeparator();
    scriptBar->addAction(AXProperties);
    treeBox->addWidget(scriptBar);
    // This is the catalogue's own tree, so both pointers name one widget. With the pane as its Qt
    // parent, the tree is deleted together with the pane.
    ElTree1 = Catalogue->ElTree1;
    ElTree1->setParent(treePane);
    ElTree1->setIndentation(18);
    // A view does not own its delegate; the tree is passed as parent so that the delegate is freed
    // with it.
    ElTree1->setItemDelegate(new TreeImages(ElTree1));
    // No click or key starts editing a node; a rename has to be started by code, which also sets
    // m_renaming for the itemChanged handler below.
    ElTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the tree send customContextMenuRequested, which opens TreePop at the end of this
    // function.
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
    // Adds a command that works on whichever editor is bound when it is triggered. CurrentEditor
    // is read at that moment, so one action serves all pages, and with no editor bound the command
    // does nothing. The outer lambda may capture by reference because it is used only in this
    // function; the inner one outlives it and copies the command.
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
        // With the default window-wide context, Ctrl+C or Ctrl+Z pressed in the script tree would
        // act on the editor.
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
    // The Scintilla tab message indents the lines of a selection that spans several lines;
    // otherwise it inserts a tab at the caret.
    editorCommand(
        QStringLiteral("Indent"), "ecIndent",
        [](ui::SyntaxEditor *e) { e->SendScintilla(QsciScintilla::SCI_TAB); },
        QKeySequence(Qt::CTRL | Qt::Key_Tab));
    // Qt reports Shift+Tab as the key Backtab, so the shortcut has to name that key.
    editorCommand(
        QStringLiteral("Unindent"), "ecUnindent",
        [](ui::SyntaxEditor *e) { e->SendScintilla(QsciScintilla::SCI_BACKTAB); },
        QKeySequence(Qt::SHIFT | Qt::Key_Backtab));
    editorBar->addSeparator();
    // Replace and Replace Next share one handler and differ only in the flag, true here and false
    // for the next command.
    editorCommand(
        QStringLiteral("Replace"), "ecReplace", [this](ui::SyntaxEditor *e) { ReplaceExecute(e, true); },
        QKeySequence(Qt::CTRL | Qt::Key_R));
    editorCommand(QStringLiteral("Replace Next"), "ecReplaceNext",
                  [this](ui::SyntaxEditor *e) { ReplaceExecute(e, false); });
    editorBar->addSeparator();
    editorCommand(
        QStringLiteral("Find"), "ecFind", [this](ui::SyntaxEditor *e) { FindExecute(e); },
        QKeySequence(Qt::CTRL | Qt::Key_F));
    // The flag picks the direction: false searches forward, true in the command below searches
    // backward.
    editorCommand(QStringLiteral("Search Next"), "ecSearchNext",
                  [](ui::SyntaxEditor *e) { e->FindCurrentWord(false); });
    editorCommand(QStringLiteral("Search Prior"), "ecSearchPrior",
                  [](ui::SyntaxEditor *e) { e->FindCurrentWord(true); });
    editorBar->addSeparator();
    editorCommand(QStringLiteral("Print"), "ecPrint", [this](ui::SyntaxEditor *e) { PrintExecute(e); });
    // The editor argument is unused, but going through editorCommand still means that page setup
    // needs a bound editor.
    editorCommand(QStringLiteral("Page Setup"), "ecPageSetup",
                  [this](ui::SyntaxEditor *) { PageSetupExecute(); });
    editorBar->addSeparator();
    // Playing without a recorded macro, like stopping below when nothing is being recorded, is
    // simply ignored.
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
    rightBox->addWidget(editorBar);
    PageControl = new QTabWidget(right);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setTabsClosable(true);
    // Fixed tab positions keep the Splash and Debug Script pages at indexes 0 and 1, ahead of the
    // script pages.
    PageControl->setMovable(false);
    // The shortcuts act only inside widgets that hold the actions, so the page control needs them
    // as well as the toolbar.
    PageControl->addActions(editorActions);
    // The page-list button: a menu of the open script pages.
    auto *pageList = new QToolButton(PageControl);
    pageList->setObjectName(QStringLiteral("PageListButton"));
    pageList->setToolTip(QStringLiteral("Open PHP Scripts"));
    pageList->setArrowType(Qt::DownArrow);
    pageList->setPopupMode(QToolButton::InstantPopup);
    auto *pageMenu = new QMenu(pageList);
    pageList->setMenu(pageMenu);
    // The menu is rebuilt each time it opens, so nothing has to keep it in step when pages are
    // opened, closed or renamed. Clearing it also deletes the entries of the last showing. Pages
    // with hidden tabs are left out: with one script open the control has three pages and the menu
    // one entry.
    connect(pageMenu, &QMenu::aboutToShow, this, [this, pageMenu] {
        pageMenu->clear();
        for (int i = 0; i < PageControl->count(); ++i)
            if (PageControl->tabBar()->isTabVisible(i))
                pageMenu->addAction(PageControl->tabText(i), this, [this, page = PageControl->widget(i)] {
                    // The entry remembers the page widget, not its index, because an index can
                    // shift when another page is closed.
                    PageControl->setCurrentWidget(page);
                });
    });
    PageControl->setCornerWidget(pageList, Qt::TopRightCorner);
    Splash = new QWidget;
    Splash->setObjectName(QStringLiteral("Splash"));
    auto *logo = new QLabel(QStringLiteral("Quillmere"), Splash);
    logo->setObjectName(QStringLiteral("AdvOfficeImage1"));
    logo->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(Splash))->addWidget(logo);
    DebugScript = new QWidget;
    DebugScript->setObjectName(QStringLiteral("DebugScript"));
    PageControl->addTab(Splash, QStringLiteral("Splash"));
    PageControl->addTab(DebugScript, QStringLiteral("Debug Script"));
    // The two fixed pages stay in the control without a visible tab or a close button on the right
    // side, so the user cannot pick or close them there.
    for (int i : {0, 1}) {
        PageControl->tabBar()->setTabVisible(i, false);
        PageControl->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);
    }
    rightBox->addWidget(PageControl);
    // Both panes are already children of the splitter. Adding a widget again moves it to the end,
    // so these two calls leave the tree on the left and the editor on the right.
    splitter->addWidget(left);
    splitter->addWidget(right);
    // For a width of 1094, the tree gets 264, the handle its 7, and the editor side the remaining
    // 823. At other widths the splitter shares out the space from these figures.
    splitter->setSizes({264, 1094 - 264 - 7});
    root->addWidget(splitter, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    // The first panel is at least 100 wide and the next two at least 75. The fourth has no minimum
    // and takes the rest through its stretch of 1.
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(status);
        if (i < 3)
            StatusPanels[i]->setMinimumWidth(i == 0 ? 100 : 75);
        status->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    root->addWidget(status);

    TreePop = new QMenu(this);
    TreePop->setObjectName(QStringLiteral("TreePop"));
    // The menu holds the same action objects as the toolbars, so enabling one changes both.
    // AXLocate and AXRename are on no toolbar.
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

    // Qt's signal does not say which nodes changed, so the selected ones are read back. When the
    // selection becomes empty, the handler is not called at all.
    connect(ElTree1, &QTreeWidget::itemSelectionChanged, this, [this] {
        RunGuarded([this] {
            for (QTreeWidgetItem *node : ElTree1->selectedItems())
                ElTree1ItemSelectedChange(node);
        });
    });
    connect(ElTree1, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { ElTree1DblClick(ElTree1); }); });
    // This signal comes for any change to a node's data, also one made by code. Comparing with
    // m_renaming lets through only the node whose caption is being edited.
    connect(ElTree1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node) {
        if (node == m_renaming)
            RunGuarded([this, node] { ElTree1EndEditItem(node); });
    });
    // TreePopPopup runs before the menu opens, so what it changes is already in place when the
    // menu appears. The position is relative to the viewport, not to the tree's frame, and is
    // mapped from there.
    connect(ElTree1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        RunGuarded([this] { TreePopPopup(); });
        TreePop->popup(ElTree1->viewport()->mapToGlobal(pos));
    });
    // Qt sends -1 when no page is current, and the handler receives it unchanged.
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { PageControlChange(index); }); });
    // Qt only reports the click on a close button and removes nothing; closing is left to the
    // handler. The index is turned into the page here, while it is still valid.
    connect(PageControl, &QTabWidget::tabCloseRequested, this, [this](int index) {
        RunGuarded([this, index] { PageControlClosePage(PageControl->widget(index)); });
    });
}

} // namespace quillmere
