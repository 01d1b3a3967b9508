#include "ScriptCatalogue.h"

#include "CustomVariables.h"
#include "PhpModule.h"
#include "QuillmereModule.h"
#include "RegistryEnhanced.h"
#include "ScriptDatabaseWrites.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Flags such as Active are stored as the texts 'True' and 'False', not as numbers. Values reach
// the statements through named placeholders, whose names must match the ones passed to exec().
const char *const StmtLoad = "SELECT* from Scripts";
const char *const StmtInsert = "INSERT INTO Scripts (ID,PHPFile, ScriptType,ScriptName) VALUES "
                               "(:idx,:phpfilex, :scripttypex,:scriptnamex)";
const char *const StmtSetActive = "UPDATE Scripts SET Active=:ffc WHERE ID=:idx";
const char *const StmtRename = "UPDATE Scripts SET PHPFile=:ffc,ScriptName=:scr WHERE ID=:idx";
const char *const StmtReplaceFile = "UPDATE Scripts SET PHPFile=:vxc WHERE ID=:idx";
const char *const StmtReplaceName = "UPDATE Scripts SET ScriptName=:vxd WHERE ID=:idd";
const char *const StmtDelete = "DELETE from Scripts WHERE ID=:idx";
const char *const StmtVariables = "Select* from Variables";

// LoadScriptTree casts an index into this list straight to TScriptEvent, so the order here must
// stay that of the enumeration.
const char *const EventNames[] = {"EOnNewMail",  "EOnItemSend",        "EOnItemLoad", "ECustomEvent",
                                  "EUserScript", "EOnSelectionChange", "ENone"};

// The kind named by a ScriptType text; -1 for a name that is none of them.
int eventByName(const QString &name) {
    for (int i = 0; i < int(std::size(EventNames)); ++i)
        if (name == QLatin1String(EventNames[i]))
            return i;
    return -1;
}

// The message travels as UTF-8; QueueSelectedMails turns it back with fromUtf8 when it shows the
// reason on the pane.
[[noreturn]] void raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

QString runningMessage(const TTreeEvent *script) {
    return QStringLiteral("The script %1 is running; wait until its run has finished").arg(script->FileName);
}

// The run buttons' picture "Bitmap_0": a white page with blue squares, 16 x 16.
QIcon runButtonPicture() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x607080));
    p.setBrush(Qt::white);
    p.drawRect(2, 0, 11, 15);
    for (int y : {3, 7, 11})
        for (int x : {4, 8})
            p.fillRect(x, y, 3, 3, QColor(0x1e5bc6));
    return QIcon(pixmap);
}

} // namespace

QString DefaultScriptDatabaseFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillmere");
}

QString ScriptDatabasePath(const QString &appPath) {
    QString folder = appPath.isEmpty() ? DefaultScriptDatabaseFolder() : appPath;
    // Trailing slashes are cut so that "/data/q//" becomes "/data/q/PHPData.abs". The size test
    // keeps a lone "/" from being reduced to an empty folder.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QStringLiteral("/PHPData.abs");
}

void CreateScriptDatabase(const QString &filePath) {
    if (QFileInfo::exists(filePath))
        return;
    QDir().mkpath(QFileInfo(filePath).path());
    // Table Variables holds the users' keys and passwords: the file is the user's alone from
    // its first byte (SQLite gives its journal the same mode), whatever the umask.
    const int fd =
        ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        raise(QStringLiteral("The script database %1 could not be created: %2")
                  .arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    const QString connection = QStringLiteral("PHPData.install");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(filePath);
        if (!db.open())
            raise(QStringLiteral("The script database %1 could not be created: %2")
                      .arg(filePath, db.lastError().text()));
        QSqlQuery q(db);
        for (const char *sql :
             {"CREATE TABLE IF NOT EXISTS Scripts (ID TEXT PRIMARY KEY, PHPFile TEXT, ScriptType TEXT, "
              "ScriptName TEXT, Active TEXT DEFAULT 'True', IsLiveEvent TEXT DEFAULT 'False')",
              "CREATE TABLE IF NOT EXISTS Variables (VariableName TEXT, VariableValue TEXT)"})
            if (!q.exec(QString::fromLatin1(sql)))
                raise(QStringLiteral("The script database %1 could not be created: %2")
                          .arg(filePath, q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Touches no database yet. The tree starts with just the header node, which SetupHeaders later
// finds by its caption.
TScriptCatalogue::TScriptCatalogue(TAddInModule *module, QObject *owner) : QObject(owner), m_module(module) {
    setObjectName(QStringLiteral("ScriptCatalogue"));
    Reg = new TRegistryEnhanced(this);
    Reg->setObjectName(QStringLiteral("Reg"));
    Reg->Key = QString::fromLatin1(QuillmereKey);
    Reg->RootKey = TRegistryEnhanced::hkCurrentUser;
    Reg->BinaryType = TRegistryEnhanced::btNone;

    ElTree1 = new QTreeWidget;
    ElTree1->setObjectName(QStringLiteral("ElTree1"));
    ElTree1->setHeaderHidden(true);
    ElTree1->setSelectionMode(QAbstractItemView::SingleSelection);
    ElTree1->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(HeaderCaption)}));

    // Qt keeps connection names for the whole process, and adding a name twice replaces the first
    // connection. The counter gives each catalogue its own: "PHPData.1", "PHPData.2" and so on.
    static std::atomic<int> instances{0};
    m_connection = QStringLiteral("PHPData.%1").arg(++instances);
}

TScriptCatalogue::~TScriptCatalogue() {
    // The tree goes first, while the records its nodes point to still exist; the variables table
    // goes before the connection it was built on.
    delete ElTree1.data();
    delete ABSTable1;
    ABSTable1 = nullptr;
    if (m_db.isValid()) {
        m_db.close();
        // Assigning an empty handle drops this object's reference, which has to happen before the
        // connection is removed by name.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

void TScriptCatalogue::Open() {
    m_file = ScriptDatabasePath(Reg->ReadValue(QStringLiteral("AppPath")).toText());
    // The installation creates the file; SQLite would silently make an empty one.
    if (!QFileInfo(m_file).isFile())
        raise(QStringLiteral("The script database %1 does not exist").arg(m_file));
    m_readOnly = !ScriptDatabaseReadOnlyReason(m_file).isEmpty();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_file);
    m_db.setConnectOptions(m_readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        raise(QStringLiteral("The script database %1 could not be opened: %2")
                  .arg(m_file, m_db.lastError().text()));
    ABSTable1 = new TVariablesTable(m_db);
    // SQLite opens any file; the first read finds out whether it is a database.
    try {
        ABSTable1->select();
    } catch (const std::exception &e) {
        raise(QStringLiteral("The script database %1 cannot be read: %2")
                  .arg(m_file, QString::fromUtf8(e.what())));
    }
    SetupHeaders();
    LoadScriptTree();
}

void TScriptCatalogue::exec(const QString &sql, const QList<QPair<QString, QString>> &params) {
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        raise(q.lastError().text());
    for (const auto &[name, value] : params)
        q.bindValue(QLatin1Char(':') + name, value);
    if (!q.exec())
        raise(ScriptDatabaseError(m_db, q.lastError()));
}

// Gives null for a null node and also for a node that was never tagged, since the missing value
// converts to 0.
TTreeEvent *TScriptCatalogue::RecordOf(const QTreeWidgetItem *node) {
    return node ? reinterpret_cast<TTreeEvent *>(node->data(0, TagRole).value<quintptr>()) : nullptr;
}

// Links both ways: the node holds the record's address and the record holds the node. Neither side
// owns the other, so whoever deletes a node must also clear ELTreeItem, as RemoveScript does.
static void setTag(QTreeWidgetItem *node, TTreeEvent *record) {
    node->setData(0, TScriptCatalogue::TagRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    record->ELTreeItem = node;
}

void TScriptCatalogue::setImages(QTreeWidgetItem *node, int image, int stateImage) {
    node->setData(0, ImageRole, image);
    node->setData(0, StateImageRole, stateImage);
}

void TScriptCatalogue::SetupHeaders() {
    m_records.push_back(std::make_unique<TTreeEvent>());
    TTreeEvent *h = m_records.back().get();
    h->EventType = ECustomEvent;
    h->DataBaseID = QStringLiteral("ECustomEvent");
    h->IsFileScript = false;
    h->IsHeader = true;
    h->IsLiveEvent = false;
    // Only the header node exists in the tree at this point, so the search by caption cannot meet
    // a script of the same name.
    if (QTreeWidgetItem *node = FindTreeItemByText(QString::fromLatin1(HeaderCaption)))
        setTag(node, h);
    // AddScript falls back to this record when no other header is chosen.
    m_header = h;
}

void TScriptCatalogue::LoadScriptTree() {
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // read once: no copy of every row kept
    if (!q.exec(QString::fromLatin1(StmtLoad)))
        raise(QStringLiteral("The script database %1 cannot be read: %2").arg(m_file, q.lastError().text()));
    const QSqlRecord columns = q.record();
    auto text = [&](const char *column) {
        const int i = columns.indexOf(QString::fromLatin1(column));
        return i < 0 ? QString() : q.value(i).toString();
    };
    while (q.next()) {
        const QString type = text("ScriptType");
        auto *node = new QTreeWidgetItem(QStringList{text("ScriptName")});
        if (QTreeWidgetItem *header = FindHeaderByDataBaseID(type))
            header->addChild(node);
        else
            ElTree1->addTopLevelItem(node);
        const int kind = eventByName(type);
        int image = imgScript, state = -1;
        if (text("Active") != QLatin1String("False"))
            image = imgEnabledEvent;
        if (kind == ECustomEvent)
            image = imgScript;
        setImages(node, image, state);
        node->setToolTip(0, text("PHPFile"));

        m_records.push_back(std::make_unique<TTreeEvent>());
        TTreeEvent *r = m_records.back().get();
        r->DataBaseID = type;
        r->FileLocation = text("PHPFile");
        r->AXSave = AXSave;
        r->IsFileScript = true;
        r->IsHeader = false;
        r->ScriptLoadedInPageControl = false;
        r->Active = text("Active") == QLatin1String("True");
        // A name that is none of the kinds gives no valid kind: never ECustomEvent.
        r->EventType = kind < 0 ? ENone : static_cast<TScriptEvent>(kind);
        r->FileName = text("ScriptName");
        r->FileScriptID = text("ID");
        r->IsLiveEvent = text("IsLiveEvent") == QLatin1String("True");
        r->ScriptNeedsSaved = false;
        setTag(node, r);

        r->FileFound = QFileInfo(r->FileLocation).isFile();
        if (kind == ECustomEvent)
            AddScriptMenuButtons(r);
        if (!r->FileFound) {
            node->setData(0, ImageRole, int(imgMissing));
            r->Active = false;
            if (!m_readOnly) // a read-only catalogue keeps the mark in memory only
                exec(QString::fromLatin1(StmtSetActive), {{QStringLiteral("ffc"), QStringLiteral("False")},
                                                          {QStringLiteral("idx"), r->FileScriptID}});
        }
    }
}

QTreeWidgetItem *TScriptCatalogue::FindHeaderByDataBaseID(const QString &id) const {
    // The headers are top-level nodes: the scripts under them are not looked at, so that
    // loading a catalogue of thousands of scripts does not walk the tree for each of them.
    QTreeWidgetItem *found = nullptr;
    for (int i = 0; i < ElTree1->topLevelItemCount(); ++i)
        if (TTreeEvent *r = RecordOf(ElTree1->topLevelItem(i)); r && r->IsHeader && r->DataBaseID == id)
            found = ElTree1->topLevelItem(i);
    return found;
}

QTreeWidgetItem *TScriptCatalogue::FindTreeItemByText(const QString &text) const {
    QTreeWidgetItem *found = nullptr;
    for (QTreeWidgetItemIterator it(ElTree1); *it; ++it)
        if ((*it)->text(0) == text)
            found = *it;
    return found;
}

QString TScriptCatalogue::newScriptID() const {
    // One second of resolution: a script added in the same second as another takes the
    // next free second, so that no two rows share a key.
    int64_t id = LocalNowUnix();
    // RemoveScript leaves its record in m_records, so the ID of a removed script also counts as
    // taken. With 1700000000 and 1700000001 in use, a script added in second 1700000000 gets
    // 1700000002.
    auto taken = [this](const QString &key) {
        for (const auto &r : m_records)
            if (r->IsFileScript && r->FileScriptID == key)
                return true;
        return false;
    };
    while (taken(QString::number(id)))
        ++id;
    return QString::number(id);
}

TTreeEvent *TScriptCatalogue::AddScript(const QString &filePath, bool imported, TTreeEvent *header) {
    Q_UNUSED(imported); // the window loads or creates the file; the catalogue side is alike
    // The header comes from the caller, else from the current entry if that is a header, else from
    // Open. It decides the new script's kind, its ScriptType text and its live flag.
    if (!header)
        header = CurrentScript && CurrentScript->IsHeader ? CurrentScript : m_header;
    const QString id = newScriptID();
    const QString name = QFileInfo(filePath).fileName();
    auto record = std::make_unique<TTreeEvent>();
    TTreeEvent *r = record.get();
    r->DataBaseID = header->DataBaseID;
    r->EventType = header->EventType;
    r->FileFound = true;
    r->FileLocation = filePath;
    r->IsFileScript = true;
    r->FileName = name;
    r->IsHeader = false;
    r->IsLiveEvent = header->IsLiveEvent;
    r->FileScriptID = id;
    r->AXSave = AXSave;
    r->ScriptLoadedInPageControl = true;

    // The row first: a failed insert leaves no node or buttons behind.
    exec(QString::fromLatin1(StmtInsert), {{QStringLiteral("idx"), id},
                                           {QStringLiteral("phpfilex"), filePath},
                                           {QStringLiteral("scripttypex"), header->DataBaseID},
                                           {QStringLiteral("scriptnamex"), name}});
    // Moving the pointer hands over ownership but leaves the object where it is, so r stays valid
    // here and in the tags of buttons and node.
    m_records.push_back(std::move(record));
    if (header->EventType == ECustomEvent)
        AddScriptMenuButtons(r);
    auto *node = new QTreeWidgetItem(QStringList{name});
    if (QTreeWidgetItem *h = FindHeaderByDataBaseID(header->DataBaseID))
        h->addChild(node);
    else
        ElTree1->addTopLevelItem(node);
    setImages(node, imgScript, -1);
    node->setToolTip(0, filePath);
    setTag(node, r);
    if (QTreeWidgetItem *h = node->parent())
        h->setExpanded(true);
    // Changing the current node can run handlers connected to the tree; CurrentScript is assigned
    // afterwards, so the new script has the last word.
    ElTree1->clearSelection();
    ElTree1->setCurrentItem(node);
    node->setSelected(true);
    CurrentScript = r;
    return r;
}

void TScriptCatalogue::SetScriptActive(TTreeEvent *script, bool active) {
    // The row first: a failed statement leaves the record and its node as they were.
    exec(QString::fromLatin1(StmtSetActive),
         {{QStringLiteral("ffc"), active ? QStringLiteral("True") : QStringLiteral("False")},
          {QStringLiteral("idx"), script->FileScriptID}});
    script->Active = active;
    // The node pointer is null once a script has been removed. Switching on changes the main
    // picture only, while switching off resets the state picture as well.
    if (auto *node = static_cast<QTreeWidgetItem *>(script->ELTreeItem)) {
        if (active)
            node->setData(0, ImageRole, int(imgEnabledEvent));
        else
            setImages(node, imgScript, -1);
    }
}

void TScriptCatalogue::RenameScript(TTreeEvent *script, const QString &newName) {
    auto *node = static_cast<QTreeWidgetItem *>(script->ELTreeItem);
    auto refuse = [&](const QString &message) {
        if (node)
            node->setText(0, script->FileName);
        raise(message);
    };
    if (m_module->RunningScript() == script)
        refuse(runningMessage(script));
    if (newName.isEmpty() || newName.contains(QLatin1Char('/')) || newName == QLatin1String(".") ||
        newName == QLatin1String(".."))
        refuse(QStringLiteral("\"%1\" is not a valid file name").arg(newName));
    const QString folder = QFileInfo(script->FileLocation).path() + QLatin1Char('/');
    const QString target = folder + newName;
    if (target == script->FileLocation)
        return;
    if (QFileInfo::exists(target))
        refuse(QStringLiteral("The file %1 already exists").arg(target));
    // The file moves first, so that the row never names a file that is not there.
    if (QFileInfo::exists(script->FileLocation) && !QFile::rename(script->FileLocation, target))
        refuse(QStringLiteral("The script %1 could not be renamed to %2").arg(script->FileLocation, newName));
    try {
        exec(QString::fromLatin1(StmtRename), {{QStringLiteral("ffc"), target},
                                               {QStringLiteral("scr"), newName},
                                               {QStringLiteral("idx"), script->FileScriptID}});
    } catch (...) {
        QFile::rename(target, script->FileLocation);
        if (node)
            node->setText(0, script->FileName);
        throw;
    }
    script->FileLocation = target;
    script->FileName = newName;
    if (node) {
        node->setText(0, newName);
        node->setToolTip(0, target);
    }
}

// Points the script at another file: only the row, the record and the node change, and neither
// file is touched. The name is taken from the path, so "/s/b.php" gives "b.php".
void TScriptCatalogue::ReplaceScriptFile(TTreeEvent *script, const QString &filePath) {
    const QString name = QFileInfo(filePath).fileName();
    // Both statements or neither, before the record changes.
    if (!m_db.transaction())
        raise(m_db.lastError().text());
    try {
        exec(QString::fromLatin1(StmtReplaceFile),
             {{QStringLiteral("vxc"), filePath}, {QStringLiteral("idx"), script->FileScriptID}});
        exec(QString::fromLatin1(StmtReplaceName),
             {{QStringLiteral("vxd"), name}, {QStringLiteral("idd"), script->FileScriptID}});
        // A failed commit throws inside the try block, so it is rolled back just like a failed
        // statement.
        if (!m_db.commit())
            raise(m_db.lastError().text());
    } catch (...) {
        m_db.rollback();
        throw;
    }
    script->FileLocation = filePath;
    script->FileName = name;
    if (auto *node = static_cast<QTreeWidgetItem *>(script->ELTreeItem)) {
        node->setData(0, ImageRole, int(imgScript));
        node->setText(0, name);
        node->setToolTip(0, filePath);
    }
}

void TScriptCatalogue::RemoveScript(TTreeEvent *script) {
    if (m_module->RunningScript() == script)
        raise(runningMessage(script));
    exec(QString::fromLatin1(StmtDelete), {{QStringLiteral("idx"), script->FileScriptID}});
    RemoveScriptMenuButtons(script);
    delete static_cast<QTreeWidgetItem *>(script->ELTreeItem);
    script->ELTreeItem = nullptr;
    if (CurrentScript == script)
        CurrentScript = nullptr;
}

QList<QPair<QString, QString>> TScriptCatalogue::CustomVariables() {
    QSqlQuery q(m_db);
    if (!q.exec(QString::fromLatin1(StmtVariables)))
        raise(QStringLiteral("The script database %1 cannot be read: %2").arg(m_file, q.lastError().text()));
    const int name = q.record().indexOf(QStringLiteral("VariableName"));
    const int value = q.record().indexOf(QStringLiteral("VariableValue"));
    QList<QPair<QString, QString>> out;
    while (q.next())
        out.append({q.value(name).toString(), q.value(value).toString()});
    return out;
}

// --- run buttons and queueing

QObject *TScriptCatalogue::selection() const {
    // Null when the host is not an Outlook application or has no active explorer window, so every
    // caller has to test the result.
    auto *app = qobject_cast<outlook::Application *>(m_module->HostApplication());
    outlook::Explorer *explorer = app ? app->activeExplorer() : nullptr;
    return explorer ? explorer->selection() : nullptr;
}

void TScriptCatalogue::AddScriptMenuButtons(TTreeEvent *script) {
    auto *sel = qobject_cast<outlook::Selection *>(selection());
    if (!sel)
        return;
    if (m_runPicture.isNull())
        m_runPicture = runButtonPicture();
    auto setUp = [this, script](addin::CommandBarControl *b) {
        b->setTagPointer(script);
        b->setEnabled(script->FileFound);
        if (script->FileFound)
            b->setGlyph(m_runPicture);
        b->OnClick = [this](QObject *sender) { RunScriptOnSelection(sender); };
    };
    setUp(m_module->ExecutesPopup()->Controls()->AddButton(script->FileName));
    m_module->ScriptsPopup()->setEnabled(sel->count() >= 1);
    auto *scripts = static_cast<addin::CommandBarPopup *>(m_module->ScriptsPopup());
    addin::CommandBarButton *second = scripts->Controls()->AddButton(script->FileName);
    second->setTemporary(true);
    setUp(second);
}

// Matches by script ID, since two scripts may have the same file name as their caption. The button
// in the scripts popup is only hidden, while the one in the executes popup is removed; a popup
// without a match is left alone.
void TScriptCatalogue::RemoveScriptMenuButtons(TTreeEvent *script) {
    auto first = [&](addin::CommandBarControls *controls) -> addin::CommandBarControl * {
        for (addin::CommandBarControl *b : controls->items())
            if (auto *r = b->TagAs<TTreeEvent>(); r && r->FileScriptID == script->FileScriptID)
                return b;
        return nullptr;
    };
    if (addin::CommandBarControl *b =
            first(static_cast<addin::CommandBarPopup *>(m_module->ScriptsPopup())->Controls()))
        b->setVisible(false);
    addin::CommandBarControls *executes = m_module->ExecutesPopup()->Controls();
    if (addin::CommandBarControl *b = first(executes))
        executes->Remove(b);
}

void TScriptCatalogue::RunScriptOnSelection(QObject *button) {
    auto *control = qobject_cast<addin::CommandBarControl *>(button);
    // A sender that is no command bar control, or one without a tag, is ignored.
    if (TTreeEvent *script = control ? control->TagAs<TTreeEvent>() : nullptr)
        QueueSelectedMails(script);
}

// Does nothing when no item is selected, whereas QueueSelectedMails throws if there is no
// selection object.
void TScriptCatalogue::ExecuteScript(TTreeEvent *script) {
    auto *sel = qobject_cast<outlook::Selection *>(selection());
    if (sel && sel->count() >= 1)
        QueueSelectedMails(script);
}

void TScriptCatalogue::QueueSelectedMails(TTreeEvent *script) {
    auto *sel = qobject_cast<outlook::Selection *>(selection());
    if (!sel)
        raise(QStringLiteral("There is no explorer window with a selection"));
    if (m_module->Running())
        raise(QStringLiteral("A script run is in progress; wait until it has finished"));
    m_module->ProcessList.clear();
    QFile file(script->FileLocation);
    if (!file.open(QIODevice::ReadOnly))
        raise(QStringLiteral("Cannot open file \"%1\". %2").arg(script->FileLocation, file.errorString()));
    m_module->ScriptText = file.readAll();
    file.close();

    m_module->ShowPaneForCurrentFolder(0);
    // Without a fresh pane the flag of an earlier Cancel is still set.
    m_module->RequireStatusPane();
    // A run that cannot start or go on shows why on its pane, which then offers Close.
    try {
        const int n = sel->count();
        if (n > 30) {
            if (IRunStatusPane *pane = m_module->StatusPane()) {
                pane->SetProgress(0, n, 0);
                pane->SetProcessingText(QStringLiteral("Loading into Memory :: 1 of %1").arg(n));
            }
            QCoreApplication::processEvents();
        }
        for (int i = 1; i <= n; ++i) {
            if (m_module->Terminated) {
                if (IRunStatusPane *pane = m_module->StatusPane()) {
                    pane->SetProcessingText(QStringLiteral("Process Terminated by User"));
                    pane->SetProgressPosition(0);
                    pane->ShowCloseButton();
                }
                return;
            }
            outlook::MailItem *mail = outlook::asMailItem(sel->Item(i));
            if (!mail)
                raise(QStringLiteral("Item %1 of the selection is not a mail item").arg(i));
            TProcessItem *record = m_module->NewProcessItem();
            record->MailItem = mail;
            record->Script = script;
            record->RunMode = rmSelectedMails;
            m_module->ProcessList.append(record);
            if (IRunStatusPane *pane = m_module->StatusPane()) {
                pane->SetProcessingText(QStringLiteral("Loading into Memory :: %1 of %2").arg(i).arg(n));
                pane->SetProgressPosition(i);
            }
            QCoreApplication::processEvents();
        }
        if (!m_module->Terminated)
            m_module->RunProcessList(rmSelectedMails);
    } catch (const std::exception &e) {
        if (IRunStatusPane *pane = m_module->StatusPane()) {
            pane->SetProcessingText(QStringLiteral("Process Failed :: ") + QString::fromUtf8(e.what()));
            pane->SetProgressPosition(0);
            pane->ShowCloseButton();
        }
        throw;
    }
}

} // namespace quillmere
