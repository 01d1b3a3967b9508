#include "AttachmentList.h"

#include "HostApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>

namespace mailhost {

AttachmentList::AttachmentList(HostApp &host, QWidget *parent) : QListWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("Attachments"));
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setMaximumHeight(64);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { openAttachment(row(item)); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QListWidgetItem *item = itemAt(at);
        if (!item)
            return;
        QMenu *menu = createContextMenu(row(item));
        menu->exec(viewport()->mapToGlobal(at));
        // The menu has the list as its parent and would otherwise stay until the list itself goes.
        menu->deleteLater();
    });
    hide();
}

void AttachmentList::setAttachments(const QList<outlook::MailAttachment> &attachments) {
    clear();
    m_attachments = attachments;
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const outlook::MailAttachment &a : attachments)
        addItem(new QListWidgetItem(
            icon, QStringLiteral("%1 (%2)").arg(safeFileName(a.fileName),
                                                QLocale().formattedDataSize(a.data.size()))));
    setVisible(!attachments.isEmpty());
}

namespace {

// What the desktop runs rather than shows: programs, scripts and launchers.
const char *const kProgramTypes[] = {
    "application/x-desktop",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-shellscript",
    "application/x-csh",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "application/x-ruby",
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-bat",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/x-ms-shortcut",
};
// The same by extension, for those the type database may not know.
const char *const kProgramSuffixes[] = {"desktop", "jar", "jnlp", "sh",  "bash", "csh",      "ksh",
                                        "zsh",     "py",  "pyw",  "pl",  "rb",   "exe",      "com",
                                        "bat",     "cmd", "msi",  "scr", "pif",  "appimage", "run"};

bool isProgramType(const QMimeType &type) {
    return std::any_of(std::begin(kProgramTypes), std::end(kProgramTypes),
                       [&type](const char *name) { return type.inherits(QLatin1String(name)); });
}

// Bidirectional formatting characters, which make "invoice<RLO>fdp.exe" show as a PDF.
bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString AttachmentList::safeFileName(const QString &name) {
    QString s = name.section(u'/', -1).section(u'\\', -1);
    s.removeIf([](QChar c) { return c.category() == QChar::Other_Control || isBidiControl(c); });
    s = s.trimmed();
    if (s.isEmpty() || s == u"." || s == u"..")
        s = QStringLiteral("attachment");
    // File systems take names of up to 255 bytes: a longer one is cut before its extension.
    if (s.toUtf8().size() > 255) {
        const qsizetype dot = s.lastIndexOf(u'.');
        const QString ext = dot > 0 && s.size() - dot <= 16 ? s.mid(dot) : QString();
        QString stem = s.left(s.size() - ext.size());
        while (!stem.isEmpty() && (stem + ext).toUtf8().size() > 255) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        s = stem + ext;
    }
    return s;
}

bool AttachmentList::runsAsProgram(const QString &fileName, const QByteArray &data) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (std::any_of(std::begin(kProgramSuffixes), std::end(kProgramSuffixes),
                    [&suffix](const char *s) { return suffix == QLatin1String(s); }))
        return true;
    // The desktop goes by the name and by the content: either may make it a program.
    const QMimeDatabase types;
    if (isProgramType(types.mimeTypeForFileNameAndData(fileName, data)) ||
        isProgramType(types.mimeTypeForData(data)))
        return true;
    const QList<QMimeType> byName = types.mimeTypesForFileName(fileName);
    return std::any_of(byName.cbegin(), byName.cend(), isProgramType);
}

QMenu *AttachmentList::createContextMenu(int index) {
    auto *menu = new QMenu(this);
    QAction *open = menu->addAction(tr("&Open"), this, [this, index] { openAttachment(index); });
    // A program is only saved.
    if (index >= 0 && index < m_attachments.size())
        open->setEnabled(
            !runsAsProgram(safeFileName(m_attachments[index].fileName), m_attachments[index].data));
    menu->addAction(tr("Save &As..."), this, [this, index] { saveAttachment(index); });
    return menu;
}

void AttachmentList::openAttachment(int index) {
    if (index < 0 || index >= m_attachments.size())
        return;
    const outlook::MailAttachment &a = m_attachments[index];
    const QString name = safeFileName(a.fileName);
    if (runsAsProgram(name, a.data)) {
        if (m_host.dialogs.confirm &&
            m_host.dialogs.confirm(tr("Open"),
                                   tr("%1 is a program, a script or a launcher: opened, it could run on "
                                      "this computer, so mailhost does not open it.\n\nSave it "
                                      "to a file instead?")
                                       .arg(name)))
            saveAttachment(index);
        return;
    }
    const QString type = QMimeDatabase().mimeTypeForFileNameAndData(name, a.data).comment();
    if (!m_host.dialogs.confirm ||
        !m_host.dialogs.confirm(tr("Open"), tr("Open %1 (%2) with the desktop's program for it?\n\nOpen "
                                               "attachments only from senders you trust.")
                                                .arg(name, type)))
        return;
    const QString folder = m_host.attachmentFolder();
    if (folder.isEmpty()) {
        m_host.reportError(tr("Open"), tr("There is no folder to put the attachment in."));
        return;
    }
    // A folder of its own for each opening: two attachments of one name never meet.
    QString dir;
    for (int n = 1; dir.isEmpty() || QFileInfo::exists(dir); ++n)
        dir = folder + QStringLiteral("/%1").arg(n);
    QFile file(dir + u'/' + name);
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(a.data) != a.data.size()) {
        m_host.reportError(
            tr("Open"),
            tr("The attachment could not be written to %1: %2").arg(file.fileName(), file.errorString()));
        return;
    }
    file.close();
    file.setPermissions(QFileDevice::ReadOwner); // a copy: changes to it go nowhere
    if (!m_host.dialogs.openFile || !m_host.dialogs.openFile(file.fileName()))
        m_host.reportError(tr("Open"), tr("The desktop has no program that opens %1.").arg(file.fileName()));
}

void AttachmentList::saveAttachment(int index) {
    if (index < 0 || index >= m_attachments.size() || !m_host.dialogs.saveFileName)
        return;
    const outlook::MailAttachment &a = m_attachments[index];
    const QString suggested =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/' + safeFileName(a.fileName);
    const QString path = m_host.dialogs.saveFileName(tr("Save Attachment"), suggested);
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(a.data) != a.data.size() || !file.commit())
        m_host.reportError(tr("Save Attachment"),
                           tr("The attachment could not be saved to %1: %2").arg(path, file.errorString()));
}

} // namespace mailhost
