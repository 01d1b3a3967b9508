/*
 * Runs the script manager window: a tree of script records beside tabbed editor pages, with
 * actions to open, save, add, rename, remove, lock and run scripts. The catalogue owns the
 * records; a record points to its frame and page while it is open, and the page points back
 * through its "Tag" property, so both directions must be set and cleared together. A tree
 * selection or a page change sets the catalogue's current script and recomputes the script
 * actions, while CurrentEditor drives the editing actions. Catalogue calls come before the related
 * changes to pages, so an exception leaves the window matching the stored data.
 */
#include "ScriptManagerWindow.h"

#include "MissingFileDialog.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "RegistryEnhanced.h"
#include "ScriptCatalogue.h"
#include "ScriptEditorPage.h"
#include "TreeEvent.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "ui/FileDialogs.h"
#include "ui/SyntaxEditor.h"
#include "ui/TaskDialog.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <Qsci/qsciprinter.h>

#include <optional>

namespace quillmere {

namespace {

// Positions in ImageAt, also stored in a page's "ImageIndex" property; eventFilter turns a change
// of that property into a new tab icon.
enum { pageSaved = 0, pageModified = 1, pageLocked = 19 };

// Null for a null record and for a script that has no open page, so callers test the result before
// touching the editor.
TScript *frameOf(TTreeEvent *script) { return script ? qobject_cast<TScript *>(script->Script) : nullptr; }

// The record is stored as a plain void pointer and must be written as one too. A page without a
// "Tag", such as one still being loaded, yields null and is skipped by the callers.
TTreeEvent *recordOfPage(QWidget *page) {
    return page ? static_cast<TTreeEvent *>(page->property("Tag").value<void *>()) : nullptr;
}

} // namespace

// The tree and page images by position: script, modified, ..., enabled event (17),
// locked page (19), missing file (20).
QIcon TScriptEngine::ImageAt(int index) {
    // The icons are drawn once, on the first call, because a QPixmap needs the running GUI
    // application and cannot be made during static initialisation.
    static QList<QIcon> icons;
    if (icons.isEmpty())
        for (int i = 0; i <= 20; ++i) {
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            QColor c = i == 17 || i == 19 ? QColor(0x2e8b57)
                       : i == 20          ? QColor(0xc0392b)
                       : i == 1           ? QColor(0xe67e22)
                                          : QColor(0x1e5bc6);
            p.setPen(QColor(0x607080));
            p.setBrush(Qt::white);
            p.drawRect(2, 0, 11, 15);
            p.fillRect(5, 4, 6, 8, c);
            icons << QIcon(pm);
        }
    // An index outside 0 to 20 gives an empty icon instead of reading past the list.
    return index >= 0 && index < icons.size() ? icons[index] : QIcon();
}

// The order matters here: the catalogue exists before the form is built, and AXSave and AXExecute
// exist after buildForm, so the steps that use them follow it.
TScriptEngine::TScriptEngine(TAddInModule *module, QWidget *parent)
    : QWidget(parent), m_module(module), m_printer(std::make_unique<QsciPrinter>()) {
    setObjectName(QStringLiteral("ScriptEngine"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Quillmere - Scriptor"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(1094, 894);

    // FormCreate: the catalogue opens the database and loads the tree.
    Catalogue = new TScriptCatalogue(module, this);
    buildForm();
    Catalogue->AXSave = AXSave;
    // Opening loads the records, which is why the loop that hands AXSave to them comes after this
    // call.
    Catalogue->Open();
    for (const auto &r : Catalogue->Records())
        r->AXSave = AXSave;
    PageControl->setCurrentWidget(Splash);
    setButtonImage(1);
    StatusPanels[0]->setText(QStringLiteral("Version::") + QStringLiteral(QUILLMERE_VERSION));
    // Subtracting the window's own centre puts the middle of the window on the middle of the
    // screen. With 1920 x 1040 available, (959, 519) minus (546, 446) places the top left corner
    // at (413, 73).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TScriptEngine::~TScriptEngine() {
    // The records outlive the pages: detach them before the pages go.
    for (const auto &r : Catalogue->Records())
        detach(r.get());
}

TTreeEvent *TScriptEngine::CurrentScript() const { return Catalogue->CurrentScript; }

void TScriptEngine::GotoLineExecute(ui::SyntaxEditor *e) {
    QString line;
    if (ui::InputBox(QStringLiteral("Go to Line Number"), QStringLiteral("Line number:"), line, this)) {
        bool ok = false;
        const int n = line.trimmed().toInt(&ok);
        if (ok && n >= 1)
            e->GotoLine(n - 1);
    }
}

// The search text starts as the selection and is remembered for the next Find. Cancelling either
// prompt, or leaving the search text empty, stops before anything is changed.
void TScriptEngine::ReplaceExecute(ui::SyntaxEditor *e, bool all) {
    QString text = e->selectedText(), with;
    if (!ui::InputBox(QStringLiteral("Replace"), QStringLiteral("Text to find:"), text, this) ||
        text.isEmpty() ||
        !ui::InputBox(QStringLiteral("Replace"), QStringLiteral("Replace with:"), with, this))
        return;
    m_lastFind = text;
    int offered = 0;
    // The callback asks about one match at a time and counts the matches offered. An answer other
    // than Yes or No, such as closing the dialog, cancels the rest.
    const int count = e->Replace(text, with, {}, all, [this, &offered](const QString &match) {
        ++offered;
        ui::TaskDialog ask;
        ask.Title = QStringLiteral("Replace");
        ask.Content = ui::SyntaxEditor::ConfirmReplaceText(match);
        ask.Icon = ui::tdiQuestion;
        ask.Buttons = ui::tdbYes | ui::tdbNo | ui::tdbCancel;
        const int answer = ask.Execute(this);
        return answer == ui::tdbYes  ? ui::SyntaxEditor::raYes
               : answer == ui::tdbNo ? ui::SyntaxEditor::raNo
                                     : ui::SyntaxEditor::raCancel;
    });
    // A count of 0 has two meanings, which the number of offered matches tells apart. Three
    // matches all declined give count 0 and offered 3, so the second message is shown; with
    // offered 0 the text was not found.
    if (count == 0 && offered == 0)
        ui::ShowMessage(ui::SyntaxEditor::NotFoundText(text), QStringLiteral("Replace"), this);
    else if (count == 0) // found, and every match declined
        ui::ShowMessage(QStringLiteral("0 occurrences of '%1' replaced.").arg(text), QStringLiteral("Replace"),
                        this);
}

// A selection takes precedence over the last search text, which Find and Replace share through
// m_lastFind.
void TScriptEngine::FindExecute(ui::SyntaxEditor *e) {
    QString text = e->hasSelectedText() ? e->selectedText() : m_lastFind;
    if (!ui::InputBox(QStringLiteral("Find"), QStringLiteral("Text to find:"), text, this) || text.isEmpty())
        return;
    m_lastFind = text;
    if (!e->Find(text))
        ui::ShowMessage(ui::SyntaxEditor::NotFoundText(text), QStringLiteral("Find"), this);
}

// The printer object belongs to the window and is shared with the page setup, so settings made in
// one dialog are still there in the other. Cancelling prints nothing and shows no message.
void TScriptEngine::PrintExecute(ui::SyntaxEditor *e) {
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() == QDialog::Accepted && !e->Print(*m_printer))
        ui::ShowMessage(QStringLiteral("The printer could not be started."), QStringLiteral("Print"), this);
}

// The dialog writes accepted settings straight into the shared printer, so its result needs no
// handling.
void TScriptEngine::PageSetupExecute() {
    QPageSetupDialog dialog(m_printer.get(), this);
    dialog.exec();
}

// This runs on later shows as well as the first, because closing merely hides the window and the
// Outlook selection may have changed meanwhile.
void TScriptEngine::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    FormShow();
}

void TScriptEngine::FormShow() {
    // Every toolbar item bound to an action starts disabled; the selection rules and the
    // current editor enable them again.
    for (QAction *a : actions())
        a->setEnabled(false);
    // Editing actions are recognised by the "ec" prefix of their object names, so a new one needs
    // that prefix to be reset here. The toolbar must carry the name "EditorToolbar", as the lookup
    // result is used unchecked.
    for (QAction *a : findChild<QToolBar *>(QStringLiteral("EditorToolbar"))->actions())
        if (a->objectName().startsWith(QLatin1String("ec")))
            a->setEnabled(false);
    // The current item of a tree need not be selected, so both are tested before the script
    // actions are computed from it.
    if (QTreeWidgetItem *node = ElTree1->currentItem(); node && node->isSelected())
        ElTree1ItemSelectedChange(node);
    // With no current editor this returns at once, and the editing actions stay disabled as set
    // above.
    ActionList1Update();
}

void TScriptEngine::closeEvent(QCloseEvent *event) {
    // Closing only hides the window.
    event->ignore();
    // Open pages, unsaved text and the current script are kept and appear again at the next show.
    hide();
}

bool TScriptEngine::eventFilter(QObject *watched, QEvent *event) {
    // A page's image follows its "ImageIndex" property, which the editor frame sets.
    if (event->type() == QEvent::DynamicPropertyChange) {
        // The event arrives for other dynamic properties too, such as "Tag"; the icon is then set
        // again from the unchanged "ImageIndex". An object that is not a tab page gets index -1
        // and is left alone.
        auto *page = qobject_cast<QWidget *>(watched);
        const int index = PageControl->indexOf(page);
        if (index >= 0)
            PageControl->setTabIcon(index, ImageAt(page->property("ImageIndex").toInt()));
    }
    // The event is passed on, so the page still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// Draws the icon of the execute action and records which one is shown. Image 2 is the padlock; any
// other value draws the gear.
void TScriptEngine::setButtonImage(int image) {
    // EX1: an envelope with a gear; EX2: an envelope with a padlock.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x405060));
    p.setBrush(QColor(0xf5f0dc));
    p.drawRect(1, 6, 26, 18);
    p.drawLine(1, 6, 14, 17);
    p.drawLine(27, 6, 14, 17);
    p.setBrush(image == 2 ? QColor(0xc9a227) : QColor(0x7f8c8d));
    if (image == 2) {
        p.drawRect(18, 20, 12, 10);
        p.setBrush(Qt::NoBrush);
        // QPainter measures angles in sixteenths of a degree, so 180 * 16 = 2880 draws the half
        // circle of the padlock's shackle.
        p.drawArc(20, 14, 8, 10, 0, 180 * 16);
    } else {
        p.drawEllipse(QPoint(24, 24), 7, 7);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(24, 24), 2, 2);
    }
    // Painting has to end before the pixmap is handed to the icon.
    p.end();
    ButtonImage = image;
    AXExecute->setIcon(QIcon(pm));
    AXExecute->setProperty("ImageName", image == 2 ? QStringLiteral("EX2") : QStringLiteral("EX1"));
}

// Counts the items selected in the active Outlook explorer. Without an application, explorer or
// selection the count is 0, which keeps Execute Script disabled.
int TScriptEngine::selectedItemCount() const {
    auto *app = qobject_cast<outlook::Application *>(m_module->HostApplication());
    auto *explorer = app ? app->activeExplorer() : nullptr;
    return explorer && explorer->selection() ? explorer->selection()->count() : 0;
}

// Reads the tree selection itself, which can differ from Catalogue->CurrentScript: the latter also
// follows page changes and keeps its value when the tree selection is cleared.
TTreeEvent *TScriptEngine::selectedRecord() const {
    const QList<QTreeWidgetItem *> selected = ElTree1->selectedItems();
    return selected.isEmpty() ? nullptr : TScriptCatalogue::RecordOf(selected.first());
}

// Searches the tabs by the script ID of their records and steps over untagged pages. Null means
// that the script has no page yet.
QWidget *TScriptEngine::FindPageByScriptID(const QString &id) const {
    for (int i = 0; i < PageControl->count(); ++i)
        if (TTreeEvent *r = recordOfPage(PageControl->widget(i)); r && r->FileScriptID == id)
            return PageControl->widget(i);
    return nullptr;
}

// Recomputes the script actions from the record behind the node. Other methods call it directly
// after changing a record, so it has to give the same result when repeated.
void TScriptEngine::ElTree1ItemSelectedChange(QTreeWidgetItem *node) {
    AXOpen->setEnabled(false);
    AXRename->setEnabled(false);
    AXLocate->setEnabled(false);
    TTreeEvent *r = TScriptCatalogue::RecordOf(node);
    // A node that is not selected still refreshes the actions, but changes neither the current
    // script nor the visible page.
    if (node->isSelected() && r) {
        Catalogue->CurrentScript = r;
        if (r->ScriptAdvPage)
            PageControl->setCurrentWidget(static_cast<QWidget *>(r->ScriptAdvPage));
    }
    // Items without a record, unlike headers, offer none of these actions.
    if (!r) {
        for (QAction *a : {AXRemoveScript, AXSave, AXNewPHPScript, AXImportScript, AXExecute})
            a->setEnabled(false);
        return;
    }
    const bool script = !r->IsHeader;
    // Custom scripts are run on demand and need a file and at least one selected Outlook item.
    // Other scripts are switched on and off, so the same action changes its caption and icon.
    if (r->EventType == ECustomEvent) {
        setButtonImage(1);
        AXExecute->setText(QStringLiteral("Execute Script"));
        AXExecute->setEnabled(script && r->FileFound && selectedItemCount() >= 1);
    } else if (r->Active) {
        // An active script can be disabled even when its file is missing, since FileFound is not
        // consulted here.
        setButtonImage(2);
        AXExecute->setText(QStringLiteral("Disable Script"));
        AXExecute->setEnabled(true);
    } else if (r->FileFound) {
        setButtonImage(1);
        AXExecute->setText(QStringLiteral("Enable Script"));
        AXExecute->setEnabled(true);
    }
    if (script) {
        AXSave->setEnabled(r->ScriptNeedsSaved);
        AXProperties->setEnabled(r->FileFound);
    } else {
        AXProperties->setEnabled(false);
    }
    // A script that already has a page cannot be opened again from the action; a double click on
    // its node brings that page forward instead.
    AXOpen->setEnabled(script && r->FileFound && !r->ScriptLoadedInPageControl);
    // Rename and Locate exclude each other: the first needs the file to be there, the second is
    // for a file that was not found.
    if (script && r->FileFound) {
        AXRename->setEnabled(true);
        AXLocate->setEnabled(false);
    } else if (script) {
        AXLocate->setEnabled(true);
    } else {
        AXLocate->setEnabled(false);
    }
    AXRemoveScript->setEnabled(script);
    if (!script)
        AXSave->setEnabled(false);
    // New and Import belong to the headers, so they are switched off while a script is selected.
    if (script) {
        AXNewPHPScript->setEnabled(false);
        AXImportScript->setEnabled(false);
    } else if (node->isSelected()) {
        AXRename->setEnabled(false);
        AXNewPHPScript->setEnabled(true);
        AXImportScript->setEnabled(true);
    }
}

// The selection in Outlook may have changed since the node was clicked, so the actions are
// computed again before the menu shows them.
void TScriptEngine::TreePopPopup() {
    if (QTreeWidgetItem *node = ElTree1->selectedItems().value(0))
        ElTree1ItemSelectedChange(node);
}

// Connects a frame to its record, its page and this window. A script being added passes through
// here twice, first with a temporary record and then with the stored one.
void TScriptEngine::wireFrame(TScript *frame, TTreeEvent *script, QWidget *page) {
    frame->TreeEvent = script;
    frame->Page = page;
    frame->Module = m_module;
    frame->OnSyntTextChange = [this](ui::SyntaxEditor *e) { UpdateEditorStatus(e); };
    frame->OnSyntaxMOuseEnter = [this](TScript *f) { BindEditorActions(f); };
    connect(frame->Syntax, &QsciScintilla::selectionChanged, this, [this] { ActionList1Update(); });
}

// Builds the page, its panel and its frame, and adds the tab. It does not set "Tag" or the
// record's pointers; the caller does that once the text is loaded or saved, so a page that fails
// halfway is not taken for an open script.
QWidget *TScriptEngine::newScriptPage(TTreeEvent *script, int image, TScript *&frame) {
    auto *page = new QWidget(this);
    page->setProperty("ImageIndex", image);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(page);
    auto *panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(0, 0, 0, 0);
    box->addWidget(panel);
    frame = new TScript(panel);
    panelBox->addWidget(frame);
    const int index = PageControl->addTab(page, ImageAt(image), QFileInfo(script->FileLocation).fileName());
    PageControl->setTabToolTip(index, script->FileLocation);
    // The tab has no button on this side when the style puts it on the left or tabs are not
    // closable.
    if (QWidget *close = PageControl->tabBar()->tabButton(index, QTabBar::RightSide))
        close->setToolTip(QStringLiteral("Close"));
    // The filter is installed after the first "ImageIndex" was set, which is why that image is
    // also passed to addTab.
    page->installEventFilter(this);
    wireFrame(frame, script, page);
    return page;
}

// Shows an open page as locked or editable. A script without an open page needs nothing, as
// opening it later applies the lock again.
void TScriptEngine::setLocked(TTreeEvent *script, bool locked) {
    TScript *frame = frameOf(script);
    if (!frame)
        return;
    // Setting the property is enough to change the tab icon, through eventFilter.
    if (auto *page = static_cast<QWidget *>(script->ScriptAdvPage))
        page->setProperty("ImageIndex", locked ? pageLocked : pageSaved);
    // Disabling stops input to the editor, while the read-only flag is what ActionList1Update
    // tests to switch off Cut, Paste and the like.
    frame->Syntax->setEnabled(!locked);
    frame->Syntax->setReadOnly(locked);
    if (locked) {
        // The overlay is fitted to its parent before it is shown, then raised so that it lies
        // above the editor.
        frame->EffectsPanel1->setGeometry(frame->EffectsPanel1->parentWidget()->rect());
        frame->EffectsPanel1->show();
        frame->EffectsPanel1->raise();
    } else {
        frame->EffectsPanel1->hide();
    }
    ActionList1Update();
}

// Also serves the Open and Locate actions. A script with its file gets its existing page or a new
// one; a script without its file leads to the dialog for missing files.
void TScriptEngine::ElTree1DblClick(QObject *) {
    TTreeEvent *r = selectedRecord();
    if (!r || r->IsHeader)
        return;
    if (r->FileFound) {
        if (QWidget *open = FindPageByScriptID(r->FileScriptID)) {
            PageControl->setCurrentWidget(open);
            PageControl->tabBar()->setTabVisible(PageControl->indexOf(open), true);
            return;
        }
        // Painting is held back while the page is built, so both the normal path and the catch
        // block must turn it on again.
        PageControl->setUpdatesEnabled(false);
        QWidget *page = nullptr;
        try {
            // Custom scripts stay editable even when active; the lock applies to scripts attached
            // to an event.
            const bool locked = r->Active && r->EventType != ECustomEvent;
            TScript *frame = nullptr;
            page = newScriptPage(r, locked ? pageLocked : pageSaved, frame);
            PageControl->setTabText(PageControl->indexOf(page), r->FileName);
            PageControl->setCurrentWidget(page);
            r->ScriptLoadedInPageControl = true;
            frame->Syntax->LoadFromFile(r->FileLocation);
            // Loading counts as an edit of the text, so the flag is cleared before the record
            // learns of the frame.
            frame->Syntax->setModified(false);
            r->Script = frame;
            r->ScriptAdvPage = page;
            page->setProperty("Tag", QVariant::fromValue(static_cast<void *>(r)));
            r->ScriptNeedsSaved = false;
            setLocked(r, locked);
            // The page became the current widget before it had a "Tag", when a page change could
            // not find its record. This call catches up, setting the current script and
            // CurrentEditor.
            PageControlChange(PageControl->indexOf(page));
            AXOpen->setEnabled(false);
        } catch (const std::exception &e) {
            // A file that vanished since loading, or that cannot be read, opens nothing.
            r->ScriptLoadedInPageControl = false;
            r->Script = nullptr;
            r->ScriptAdvPage = nullptr;
            // Deleting the page also takes its tab out of the tab widget, and does nothing if
            // building the page failed before it was returned.
            delete page;
            PageControl->setUpdatesEnabled(true);
            ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Open Script"), this);
            return;
        }
        PageControl->setUpdatesEnabled(true);
        return;
    }
    TMissing missing(this);
    missing.MissingFile = r->FileLocation;
    missing.Prepare();
    missing.ReplacementDialog->InitialDir = ScriptsFolder();
    missing.exec();
    // Any other choice than replace or delete leaves the entry as it is, still marked as missing.
    if (missing.Choice == TMissing::ChoiceReplace) {
        Catalogue->ReplaceScriptFile(r, missing.ReplacementDialog->FileName);
        r->FileFound = true;
        if (auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem))
            ElTree1ItemSelectedChange(node);
    } else if (missing.Choice == TMissing::ChoiceDelete) {
        deleteMissingScript(r);
    }
}

void TScriptEngine::deleteMissingScript(TTreeEvent *script) {
    // The row first: a failed statement leaves the entry and its pages.
    Catalogue->RemoveScript(script);
    // Counting down keeps the remaining indexes valid, since removing tab 2 moves tab 3 into its
    // place.
    for (int i = PageControl->count() - 1; i >= 0; --i)
        if (recordOfPage(PageControl->widget(i)) == script) {
            QWidget *page = PageControl->widget(i);
            detach(script);
            // removeTab does not delete the page widget, so that is done separately.
            PageControl->removeTab(i);
            delete page;
        }
    Catalogue->CurrentScript = nullptr;
}

void TScriptEngine::ElTree1EndEditItem(QTreeWidgetItem *node) {
    // Reset before the flags change, because setFlags makes the tree emit itemChanged and no
    // rename should be pending by then.
    m_renaming = nullptr;
    // Items are editable just for the length of one rename started by AXRenameExecute.
    node->setFlags(node->flags() & ~Qt::ItemIsEditable);
    TTreeEvent *r = TScriptCatalogue::RecordOf(node);
    if (!r || r->IsHeader || node->text(0) == r->FileName)
        return;
    try {
        Catalogue->RenameScript(r, node->text(0));
        // An open page shows the name and path too, and both are read back from the record after
        // the rename.
        if (auto *page = static_cast<QWidget *>(r->ScriptAdvPage)) {
            const int index = PageControl->indexOf(page);
            PageControl->setTabText(index, r->FileName);
            PageControl->setTabToolTip(index, r->FileLocation);
        }
    } catch (const std::exception &e) {
        ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Rename Script"), this);
    }
}

// Makes the script of a page the current one in the catalogue, the tree and the editor actions. A
// page without a record, or index -1, changes nothing.
void TScriptEngine::PageControlChange(int index) {
    QWidget *page = PageControl->widget(index);
    TTreeEvent *r = recordOfPage(page);
    if (!r)
        return;
    Catalogue->CurrentScript = r;
    if (auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem)) {
        {
            // Signals are blocked so that selecting the node does not come back here through the
            // tree; the handler is then called once, directly, after the block has ended.
            const QSignalBlocker block(ElTree1);
            ElTree1->setCurrentItem(node);
            node->setSelected(true);
        }
        // The script actions follow the node, as for a selection in the tree.
        ElTree1ItemSelectedChange(node);
    }
    if (TScript *frame = frameOf(r)) {
        CurrentEditor = frame->Syntax;
        // CurrentEditor is set first, because UpdateEditorStatus refreshes the editing actions
        // just for the current editor.
        UpdateEditorStatus(CurrentEditor);
    }
}

// Clears the record's pointers and deletes nothing; the page itself is the caller's to remove.
// After this frameOf returns null for the record, so a caller that still needs the frame fetches
// it beforehand.
void TScriptEngine::detach(TTreeEvent *script) {
    script->ScriptLoadedInPageControl = false;
    script->Script = nullptr;
    script->ScriptAdvPage = nullptr;
}

// Returns true when the page was closed. False means a page without a record, a cancelled question
// or a failed save, and the page then stays open.
bool TScriptEngine::PageControlClosePage(QWidget *page) {
    TTreeEvent *r = recordOfPage(page);
    if (!r)
        return false;
    TScript *frame = frameOf(r);
    auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem);
    try {
        if (frame && frame->Syntax->isModified()) {
            ui::TaskDialog ask;
            ask.Title = QStringLiteral("Quillmere - Save Changes");
            ask.Content =
                QStringLiteral("The script (%%) has been updated - do you want to save your changes?")
                    .replace(QStringLiteral("%%"), r->FileName);
            ask.Icon = ui::tdiWarning;
            ask.Buttons = ui::tdbYes | ui::tdbNo | ui::tdbCancel;
            const int answer = ask.Execute();
            // Closing the question in another way counts as Cancel.
            if (answer != ui::tdbYes && answer != ui::tdbNo)
                return false;
            if (answer == ui::tdbYes)
                frame->Syntax->SaveToFile(r->FileLocation);
            // Reached for Yes and No alike: after No the edits are dropped with the page, so the
            // tree must not show the script as modified.
            r->ScriptNeedsSaved = false;
            if (node)
                node->setData(0, TScriptCatalogue::ImageRole, int(TScriptCatalogue::imgScript));
        }
    } catch (const std::exception &e) {
        // A failed save keeps the page and its text.
        ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Quillmere - Save Changes"), this);
        return false;
    }
    detach(r);
    // ActionList1Update reads through CurrentEditor whenever it is not null, so the pointer is
    // cleared before its editor goes.
    if (CurrentEditor && frame && CurrentEditor == frame->Syntax)
        CurrentEditor = nullptr;
    PageControl->removeTab(PageControl->indexOf(page));
    // Deletion waits for the event loop, so that handlers still running on the page or its
    // children can finish first.
    page->deleteLater();
    // The record is detached by now, so this makes Open available again for the selected script.
    if (node && node->isSelected())
        ElTree1ItemSelectedChange(node);
    return true;
}

// Works on the catalogue's current script, which may have been chosen through its page and not in
// the tree.
void TScriptEngine::AXRemoveScriptExecute() {
    TTreeEvent *r = CurrentScript();
    if (!r || r->IsHeader)
        return;
    ui::TaskDialog ask;
    ask.Title = QStringLiteral("Remove Script");
    ask.Content =
        QStringLiteral("Do you want to remove the script (%%)?").replace(QStringLiteral("%%"), r->FileName);
    ask.Icon = ui::tdiWarning;
    ask.Buttons = ui::tdbYes | ui::tdbNo;
    if (ask.Execute() != ui::tdbYes)
        return;
    QWidget *page = FindPageByScriptID(r->FileScriptID);
    // The row first: a failed statement leaves the entry and its page.
    Catalogue->RemoveScript(r);
    // This comes before detach, after which frameOf would return null and CurrentEditor would keep
    // pointing to the deleted editor.
    if (CurrentEditor && frameOf(r) && CurrentEditor == frameOf(r)->Syntax)
        CurrentEditor = nullptr;
    // The page closes without asking about unsaved changes; the file stays on disk.
    detach(r);
    if (page) {
        PageControl->removeTab(PageControl->indexOf(page));
        delete page;
    }
}

// The file is written first. If that fails, the modified flag, the tree image and the tab image
// stay as they were, and the text can be saved again.
void TScriptEngine::AXSaveExecute() {
    TTreeEvent *r = CurrentScript();
    TScript *frame = frameOf(r);
    if (!r || r->IsHeader || !frame)
        return;
    try {
        frame->Syntax->SaveToFile(r->FileLocation);
    } catch (const std::exception &e) {
        ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Save"), this);
        return;
    }
    frame->Syntax->setModified(false); // the page clears its modified state and the status bar
    AXSave->setEnabled(false);
    r->ScriptNeedsSaved = false;
    if (auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem))
        node->setData(0, TScriptCatalogue::ImageRole, int(TScriptCatalogue::imgScript));
    if (auto *page = static_cast<QWidget *>(r->ScriptAdvPage))
        page->setProperty("ImageIndex", pageSaved);
}

// Adds a script and opens its page. An imported file is only read; a new one is created from the
// text the frame starts with.
void TScriptEngine::AddScriptFile(const QString &filePath, bool imported) {
    PageControl->setUpdatesEnabled(false);
    QWidget *page = nullptr;
    // A new script's file is written before its row: a failed insert takes it back (removes
    // the file, or puts back the one the save dialog was allowed to replace).
    std::optional<QByteArray> replaced;
    bool written = false;
    if (!imported) {
        QFile old(filePath);
        if (old.exists() && old.open(QIODevice::ReadOnly))
            replaced = old.readAll();
    }
    try {
        TScript *frame = nullptr;
        // The catalogue has no record yet, so a temporary one supplies the path for the tab's text
        // and tooltip.
        TTreeEvent probe;
        probe.FileLocation = filePath;
        page = newScriptPage(&probe, pageSaved, frame);
        PageControl->setCurrentWidget(page);
        if (imported)
            frame->Syntax->LoadFromFile(filePath);
        else {
            frame->Syntax->SaveToFile(filePath);
            written = true;
        }
        frame->Syntax->setModified(false);
        TTreeEvent *r = Catalogue->AddScript(filePath, imported);
        // Until this call the frame points to the temporary record, which ends with this block, so
        // the stored record has to replace it.
        wireFrame(frame, r, page);
        r->Script = frame;
        r->ScriptAdvPage = page;
        page->setProperty("Tag", QVariant::fromValue(static_cast<void *>(r)));
        PageControlChange(PageControl->indexOf(page));
        if (auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem))
            ElTree1ItemSelectedChange(node);
    } catch (const std::exception &e) {
        delete page;
        // Stays false for an import, so a failure there never touches the user's file.
        if (written) {
            QFile back(filePath);
            if (!replaced)
                back.remove();
            else if (back.open(QIODevice::WriteOnly | QIODevice::Truncate))
                back.write(*replaced);
        }
        PageControl->setUpdatesEnabled(true);
        ui::ShowMessage(QString::fromUtf8(e.what()), QStringLiteral("Quillmere - Scriptor"), this);
        return;
    }
    PageControl->setUpdatesEnabled(true);
}

// Nothing is created when the dialog is cancelled.
void TScriptEngine::AXNewPHPScriptExecute() {
    ui::OpenFileRequest request;
    request.Title = QStringLiteral("Save New PHP Script");
    request.Filter = QStringLiteral("PHP File|*.php");
    request.DefaultExt = QStringLiteral("php");
    request.InitialDir = ScriptsFolder();
    QString file;
    if (ui::fileDialogPresenter().saveFile(request, file, this))
        AddScriptFile(file, false);
}

QString TScriptEngine::ScriptsFolder() const {
    // The folder of the selected script's file while it exists, else the script database's.
    if (const TTreeEvent *r = selectedRecord(); r && !r->IsHeader) {
        // The test is for the folder and not the file, so the dialog for a missing script still
        // starts where the script used to be.
        const QString folder = QFileInfo(r->FileLocation).path();
        if (!r->FileLocation.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QFileInfo(Catalogue->DatabaseFile()).path();
}

void TScriptEngine::AXImportScriptExecute() {
    ImportDialog->InitialDir = ScriptsFolder();
    if (ImportDialog->Execute(this))
        AddScriptFile(ImportDialog->FileName, true);
}

// Runs a custom script once, or switches another script on or off. It throws while a run is in
// progress, so callers must expect an exception.
void TScriptEngine::AXExecuteExecute() {
    TTreeEvent *r = selectedRecord();
    if (!r || r->IsHeader)
        return;
    // Refused before the large button changes, so that the running command keeps it.
    if (m_module->Running())
        throw std::runtime_error("A script run is in progress; wait until it has finished");
    dxBarLargeButton2->setEnabled(false);
    // The destructor enables the button again on each way out, including an exception from the
    // catalogue.
    struct Reenable {
        QToolButton *b;
        ~Reenable() { b->setEnabled(true); }
    } reenable{dxBarLargeButton2};
    if (r->EventType == ECustomEvent) {
        Catalogue->ExecuteScript(r);
        return;
    }
    const bool enable = !r->Active;
    // The catalogue changes first; if it throws, the page keeps its old lock. For an inactive
    // script enable is true, so its page gets image 19 and the action then reads "Disable Script".
    Catalogue->SetScriptActive(r, enable);
    setLocked(r, enable);
    if (auto *node = static_cast<QTreeWidgetItem *>(r->ELTreeItem))
        ElTree1ItemSelectedChange(node);
}

// Opens the folder that holds the script in the desktop's file manager.
void TScriptEngine::AXPropertiesExecute() {
    if (TTreeEvent *r = selectedRecord(); r && !r->IsHeader)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(r->FileLocation).path()));
}

void TScriptEngine::AXOpenExecute() { ElTree1DblClick(this); }

// Open and Locate share the handler, which picks the right path from the record's FileFound.
void TScriptEngine::AXLocateExecute() { ElTree1DblClick(this); }

void TScriptEngine::AXRenameExecute() {
    QTreeWidgetItem *node = ElTree1->selectedItems().value(0);
    TTreeEvent *r = TScriptCatalogue::RecordOf(node);
    if (!r || r->IsHeader)
        return;
    m_renaming = node;
    {
        // Changing the flags emits itemChanged, which must not be taken for the end of an edit
        // that has not begun. editItem below needs the editable flag to be set.
        const QSignalBlocker block(ElTree1);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
    }
    ElTree1->editItem(node);
}

void TScriptEngine::dxBarLargeButton4Click() {
    if (m_module->VariablesForm)
        m_module->VariablesForm->show();
}

void TScriptEngine::dxBarLargeButton5Click() { OpenPHPIni(); }

// The updater is expected in the folder stored under the "Application" value.
void TScriptEngine::CheckForUpdatesClick() {
    const QString folder = m_module->REG->ReadValue(QStringLiteral("Application")).toText();
    OpenWithDesktop(QUrl::fromLocalFile(folder + QStringLiteral("/Update.exe")));
}

void TScriptEngine::HelpFilesClick() {
    OpenWithDesktop(QUrl(QStringLiteral("https://www.fenwright.com/quillmere/help/")));
}

void TScriptEngine::FenwrightOnlineClick() {
    OpenWithDesktop(QUrl(QStringLiteral("https://www.fenwright.com/quillmere/")));
}

// Shows column before line, both counted from 0: a cursor behind the second character of the fifth
// line reads "2: 4".
void TScriptEngine::UpdateEditorStatus(ui::SyntaxEditor *editor) {
    int line = 0, column = 0;
    editor->getCursorPosition(&line, &column);
    StatusPanels[1]->setText(QStringLiteral("  %1: %2").arg(column).arg(line));
    StatusPanels[2]->setText(editor->isModified() ? QStringLiteral("Modified") : QString());
    StatusPanels[3]->setText(editor->overwriteMode() ? QStringLiteral("Overwrite")
                                                     : QStringLiteral("Insert"));
    // The page of another editor may report a change too; its state must not decide the actions of
    // the current one.
    if (editor == CurrentEditor)
        ActionList1Update();
}

// Runs when the mouse enters an editor, so the actions follow the editor under the pointer. A null
// frame keeps the current editor.
void TScriptEngine::BindEditorActions(TScript *frame) {
    if (frame)
        CurrentEditor = frame->Syntax;
    ActionList1Update();
}

// Without a current editor the actions keep their last state.
void TScriptEngine::ActionList1Update() {
    ui::SyntaxEditor *e = CurrentEditor;
    if (!e)
        return;
    const bool writable = !e->isReadOnly();
    const bool selection = e->hasSelectedText();
    // Actions are looked up by object name, and a name that is not found is skipped without
    // notice.
    auto set = [this](const char *name, bool enabled) {
        if (auto *a = findChild<QAction *>(QLatin1String(name)))
            a->setEnabled(enabled);
    };
    set("ecCut", writable && selection);
    set("ecCopy", selection);
    set("ecPaste", writable && !QGuiApplication::clipboard()->text().isEmpty());
    set("ecUndo", writable && e->isUndoAvailable());
    set("ecRedo", writable && e->isRedoAvailable());
    // ecMacroPlay is in this list too, and the line after the loop narrows it to editors with a
    // recorded macro, so that line must stay behind the loop.
    for (const char *name :
         {"ecIndent", "ecUnindent", "ecReplace", "ecReplaceNext", "ecMacroPlay", "ecMacroRecord"})
        set(name, writable);
    set("ecMacroPlay", writable && e->HasMacro());
    set("ecMacroStop", e->MacroRecording());
    // These do not change the text, so they stay available in a read-only editor.
    for (const char *name :
         {"ecGotoLine", "ecFind", "ecSearchNext", "ecSearchPrior", "ecPrint", "ecPageSetup"})
        set(name, true);
}

} // namespace quillmere
