/*
 * Shows the PHP runtime folder and the php.ini path, lets the user pick others and restarts the
 * engine with them. A pick is written to the registry at once but reaches the engine through
 * RestartServerClick, which reads the registry again, or through the add-in's next start. Handlers
 * report failure by throwing, and guarded turns that into a message box. Because a loaded runtime
 * stays in the process, the chosen folder is compared with the loaded file so that the user can be
 * told when the choice has to wait.
 */
#include "PhpSettingsDialog.h"

#include "PHPEngine.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "RegistryEnhanced.h"
#include "ui/FileDialogs.h"
#include "ui/TaskDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace quillmere {

namespace {

// TAddInModule reads the same two value names as literals when it starts the engine. Renaming one
// here alone would make the add-in start without the user's choice.
const QString DLLFolderValue = QStringLiteral("UserDLLFolder");
const QString PHPiniValue = QStringLiteral("UserPHPini");

// The dialog's banner: the product name on a blue band.
QPixmap banner() {
    // The size matches the fixed size of BannerImage; change both together.
    QPixmap pixmap(302, 66);
    QPainter p(&pixmap);
    QLinearGradient band(0, 0, 302, 0);
    band.setColorAt(0, QColor(0x1f4e79));
    band.setColorAt(1, QColor(0x5b9bd5));
    p.fillRect(pixmap.rect(), band);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(24);
    p.setFont(f);
    // Both lines are centred vertically in a trimmed rectangle. Cutting 14 from the bottom of 66
    // puts this line's centre at 26; the second starts 30 lower, which puts its centre at 48.
    p.drawText(pixmap.rect().adjusted(14, 0, 0, -14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Quillmere"));
    f.setBold(false);
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(pixmap.rect().adjusted(16, 30, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("PHP Engine"));
    return pixmap;
}

// Read-only because the paths are meant to come from the pickers, whose handlers check and store
// them. Text typed here would be neither.
QLineEdit *readOnlyEdit(QWidget *parent, const char *name) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    return edit;
}

QToolButton *ellipsisButton(QWidget *parent, const char *name) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(QStringLiteral("..."));
    return button;
}

// The runtime file of a runtime folder; empty for an empty folder (the loader's search path).
QString runtimeFileOf(const QString &folder) {
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(PHPRuntimeFileName));
}

// A chosen runtime folder must hold the runtime.
void checkRuntimeFolder(const QString &folder) {
    // An empty folder passes, since it means the loader's own search path. A symbolic link to the
    // runtime counts as a file; a directory of that name does not.
    const QString file = runtimeFileOf(folder);
    if (!file.isEmpty() && !QFileInfo(file).isFile())
        throw std::runtime_error(
            QStringLiteral("The folder %1 holds no PHP runtime: %2 is missing. Choose the "
                           "folder that holds %3.")
                .arg(folder, file, QLatin1String(PHPRuntimeFileName))
                .toStdString());
}

// Whether `folder` names another runtime than the one loaded: the loaded one stays in use
// until the add-in starts next.
bool otherThanLoaded(const QString &folder) {
    // False when no runtime is loaded yet or when the folder is empty, as there is nothing to
    // compare. Canonical paths are used so that two routes to one file, such as through a linked
    // directory, count as the same runtime. The callers run checkRuntimeFolder first, so the file
    // exists; for a missing one the canonical path would be empty.
    const QString loaded = LoadedRuntimeFile();
    const QString file = runtimeFileOf(folder);
    return !loaded.isEmpty() && !file.isEmpty() &&
           QFileInfo(loaded).canonicalFilePath() != QFileInfo(file).canonicalFilePath();
}

QString stillLoadedNote(const QString &folder) {
    return QStringLiteral("The PHP runtime %1 stays loaded: the runtime of %2 takes effect when the add-in "
                          "starts next.")
        .arg(LoadedRuntimeFile(), folder);
}

struct BusyCursor {
    // Override cursors form a stack, so each push needs one pop. Doing it in a destructor keeps
    // the balance when Activate throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Asks the dynamic linker instead of the engine: it looks for a function of the PHP runtime among
// the process's global symbols and then for the file that holds it. The answer is therefore right
// even while the engine is stopped. No such symbol means no loaded runtime, and the result is
// empty.
QString LoadedRuntimeFile() {
    void *symbol = dlsym(RTLD_DEFAULT, "php_module_startup");
    Dl_info info{};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return {};
    // The loader names it by the path it found (/lib for /usr/lib): the file's own path.
    const QString file = QString::fromLocal8Bit(info.dli_fname);
    // Empty when the file has been removed or renamed since it was loaded; the linker's own name
    // is returned then, so that a loaded runtime is not taken for none.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return canonical.isEmpty() ? file : canonical;
}

// The form has to be built first: FormCreate reads through REG and writes into the two edits.
TServerProps::TServerProps(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServerProps"));
    buildForm();
    FormCreate(this);
}

TServerProps::~TServerProps() = default;

// Creates the components as children of the dialog or its page, so they go with the dialog and
// need no deletion of their own.
void TServerProps::buildForm() {
    setWindowTitle(QStringLiteral("Quillmere (Server Options)"));
    setFixedSize(577, 389);

    REG = new TRegistryEnhanced(this);
    REG->setObjectName(QStringLiteral("REG"));
    // The same key the add-in module reads at start-up, which is how a choice made here survives a
    // restart.
    REG->Key = QLatin1String(QuillmereKey);
    DllFolderDialog = new ui::SelectFolderDialog(this);
    DllFolderDialog->setObjectName(QStringLiteral("RzSelectFolderDialog1"));
    DllFolderDialog->Title = QStringLiteral("Locate PHP DLL Folder");
    IniFileDialog = new ui::OpenDialog(this);
    IniFileDialog->setObjectName(QStringLiteral("OpenDialog1"));
    IniFileDialog->Title = QStringLiteral("Select PHP.ini Direct File Path");
    IniFileDialog->FileName = QStringLiteral("php.ini");
    IniFileDialog->DefaultExt = QStringLiteral("*.ini");
    IniFileDialog->Options = ui::ofHideReadOnly | ui::ofFileMustExist | ui::ofEnableSizing;

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    Pager = new QTabWidget(this);
    Pager->setObjectName(QStringLiteral("AdvOfficePager1"));
    form->addWidget(Pager);
    SettingsPage = new QWidget(Pager);
    SettingsPage->setObjectName(QStringLiteral("AdvOfficePage1"));
    Pager->addTab(SettingsPage, QStringLiteral("PHP Engine Properties"));

    auto *page = new QVBoxLayout(SettingsPage);
    BannerImage = new QLabel(SettingsPage);
    BannerImage->setObjectName(QStringLiteral("AdvOfficeImage1"));
    BannerImage->setFixedSize(302, 66);
    BannerImage->setPixmap(banner());
    page->addWidget(BannerImage);

    ExplanationLabel = new QLabel(
        QStringLiteral("Change the current DLL Folder/INI Path for the PHP Engine- Default setting "
                       "point to a custom build of PHP.  You can always use your own PHP Local "
                       "Build, just select the DLL Folder and INI Path (Where PHP.ini is located)"),
        SettingsPage);
    ExplanationLabel->setObjectName(QStringLiteral("RzLabel1"));
    ExplanationLabel->setWordWrap(true);
    page->addWidget(ExplanationLabel);

    auto *paths = new QGridLayout;
    DllFolderCaption = new QLabel(QStringLiteral("PHP DLL Folder::"), SettingsPage);
    DllFolderCaption->setObjectName(QStringLiteral("cxLabel1"));
    cxDLLFolder = readOnlyEdit(SettingsPage, "cxDLLFolder");
    cxDLLFolderButton = ellipsisButton(SettingsPage, "cxDLLFolderButton");
    IniPathCaption = new QLabel(QStringLiteral("PHP INI Path::"), SettingsPage);
    IniPathCaption->setObjectName(QStringLiteral("cxLabel2"));
    cxINIPath = readOnlyEdit(SettingsPage, "cxINIPath");
    cxINIPathButton = ellipsisButton(SettingsPage, "cxINIPathButton");
    paths->addWidget(DllFolderCaption, 0, 0);
    paths->addWidget(cxDLLFolder, 0, 1);
    paths->addWidget(cxDLLFolderButton, 0, 2);
    paths->addWidget(IniPathCaption, 1, 0);
    paths->addWidget(cxINIPath, 1, 1);
    paths->addWidget(cxINIPathButton, 1, 2);
    page->addLayout(paths);

    RestartNoteLabel =
        new QLabel(QStringLiteral("Any changes to the selected folders will require a Outlook Restart..."),
                   SettingsPage);
    RestartNoteLabel->setObjectName(QStringLiteral("RzLabel2"));
    page->addWidget(RestartNoteLabel);
    page->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    RestartServerButton = new QPushButton(QStringLiteral("Restart Server"), SettingsPage);
    RestartServerButton->setObjectName(QStringLiteral("cxButton3"));
    RestartServerButton->setEnabled(false);
    // Push buttons in a dialog are automatic defaults unless told otherwise, and Enter would then
    // press one of them.
    RestartServerButton->setAutoDefault(false);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), SettingsPage);
    CancelButton->setObjectName(QStringLiteral("cxButton1"));
    CancelButton->setAutoDefault(false);
    buttons->addWidget(RestartServerButton);
    buttons->addWidget(CancelButton);
    page->addLayout(buttons);

    // The clicks run inside guarded because the handlers throw, and an exception must not travel
    // through Qt's event loop. The Cancel button just closes and goes without.
    connect(cxDLLFolderButton, &QToolButton::clicked, this,
            [this] { guarded([this] { cxDLLFolderPropertiesButtonClick(cxDLLFolder, 0); }); });
    connect(cxINIPathButton, &QToolButton::clicked, this,
            [this] { guarded([this] { cxINIPathPropertiesButtonClick(cxINIPath, 0); }); });
    connect(RestartServerButton, &QPushButton::clicked, this,
            [this] { guarded([this] { RestartServerClick(RestartServerButton); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(CancelButton); });
}

// Catches what derives from std::exception; other types pass through. The template is declared in
// the header but defined here, so it can be used in this source file alone.
template <typename F> void TServerProps::guarded(F &&handler) {
    try {
        handler();
    } catch (const std::exception &e) {
        ui::ShowMessage(QString::fromUtf8(e.what()), windowTitle(), this);
    }
}

// Null until the add-in module has registered itself and made its PHP module. A result that is not
// null also proves AddInModule is set, which RestartServerClick relies on.
TPHPEngine *TServerProps::Engine() const {
    return AddInModule && AddInModule->PHPModule ? AddInModule->PHPModule->PHPEngine1 : nullptr;
}

// Shows the stored choice, not what the engine is using. The two differ after a pick until the
// engine is started again.
void TServerProps::FormCreate(QObject *) {
    cxDLLFolder->setText(REG->ReadValue(DLLFolderValue).toText());
    cxINIPath->setText(REG->ReadValue(PHPiniValue).toText());
}

void TServerProps::cxDLLFolderPropertiesButtonClick(QObject *, int) {
    if (!DllFolderDialog->Execute(this))
        return;
    const QString folder = DllFolderDialog->SelectedPathName;
    // Comes before the write, so a folder without the runtime throws while the registry, the edit
    // and the button still have their former state.
    checkRuntimeFolder(folder);
    REG->WriteValue(DLLFolderValue, Variant::fromAnsi(folder.toUtf8()));
    cxDLLFolder->setText(folder);
    RestartServerButton->setEnabled(true);
    // The choice is stored either way; the note tells that a restart of the engine alone will not
    // switch to it.
    if (otherThanLoaded(folder))
        ui::ShowMessage(stillLoadedNote(folder), windowTitle(), this);
}

void TServerProps::cxINIPathPropertiesButtonClick(QObject *, int) {
    if (!IniFileDialog->Execute(this))
        return;
    const QString file = IniFileDialog->FileName;
    // Stored without looking into the file. The engine receives the path when it is next started.
    REG->WriteValue(PHPiniValue, Variant::fromAnsi(file.toUtf8()));
    cxINIPath->setText(file);
    RestartServerButton->setEnabled(true);
}

// Stops the engine if it is active, hands it the stored settings and starts it again. Each failure
// is thrown for guarded to show.
void TServerProps::RestartServerClick(QObject *) {
    TPHPEngine *engine = Engine();
    if (!engine)
        throw std::runtime_error("The PHP engine of the add-in is not available");
    // A run handles events while it works, so this click can arrive in the middle of one. Shutting
    // down waits for running requests, and that wait would sit on top of the very run it waits
    // for.
    if (AddInModule->Running())
        throw std::runtime_error(
            "A script run is in progress: the PHP server can be restarted once it has finished");
    const QString folder = REG->ReadValue(DLLFolderValue).toText();
    // Checked again because the folder may have changed since it was picked, and checked before
    // the shutdown, so that a bad folder leaves a working engine running.
    checkRuntimeFolder(folder);
    const bool other = otherThanLoaded(folder);
    {
        // The inner block ends the hourglass before a message box can appear below.
        BusyCursor busy;
        if (engine->IsActive()) {
            engine->BeginShutdown();
            engine->ShutdownAndWait();
        }
        // The settings are assigned between shutdown and Activate, so the new start picks them up.
        engine->DLLFolder = folder;
        engine->IniPath = REG->ReadValue(PHPiniValue).toText();
        engine->Activate();
    }
    // The runtime's own start-up failures leave the engine inactive without raising.
    if (!engine->IsActive())
        throw std::runtime_error(
            QStringLiteral("The PHP engine did not start with the runtime of %1 and the php.ini %2")
                .arg(folder.isEmpty() ? QStringLiteral("the loader's search path") : folder,
                     engine->IniPath.isEmpty() ? QStringLiteral("(none)") : engine->IniPath)
                .toStdString());
    // Reached on success alone. After a failure the button stays enabled and the user can try
    // again.
    RestartServerButton->setEnabled(false);
    if (other)
        ui::ShowMessage(stillLoadedNote(folder), windowTitle(), this);
}

// Closing takes nothing back: picks were stored when they were made.
void TServerProps::CancelClick(QObject *) { close(); }

} // namespace quillmere
