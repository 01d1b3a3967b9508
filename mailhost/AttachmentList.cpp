/*
 * Shows the attachments of one mail as a wrapping row of entries and writes their bytes to disk,
 * either as a read-only copy that is then opened or under a path the user picks. An entry's row is
 * also its index into m_attachments, so setAttachments replaces both together and the actions pass
 * just that index. Errors go to the host's reportError, and the save dialog and the opener are
 * callbacks in the host's dialogs, tested before use.
 */
#include "AttachmentList.h"

#include "HostApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>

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

// Both kinds of slash are cut on every platform, since the sender's system may differ: "a/b\c.txt"
// becomes "b\c.txt" and then "c.txt". Names with nothing usable left, such as "docs/" or "..",
// become "attachment".
QString AttachmentList::safeFileName(const QString &name) {
    QString s = name.section(u'/', -1).section(u'\\', -1);
    s.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    s = s.trimmed();
    if (s.isEmpty() || s == u"." || s == u"..")
        s = QStringLiteral("attachment");
    return s;
}

QMenu *AttachmentList::createContextMenu(int index) {
    auto *menu = new QMenu(this);
    menu->addAction(tr("&Open"), this, [this, index] { openAttachment(index); });
    menu->addAction(tr("Save &As..."), this, [this, index] { saveAttachment(index); });
    return menu;
}

void AttachmentList::openAttachment(int index) {
    if (index < 0 || index >= m_attachments.size())
        return;
    const outlook::MailAttachment &a = m_attachments[index];
    const QString folder = m_host.attachmentFolder();
    if (folder.isEmpty()) {
        m_host.reportError(tr("Open"), tr("There is no folder to put the attachment in."));
        return;
    }
    // A folder of its own for each opening: two attachments of one name never meet.
    QString dir;
    // The empty dir forces a first pass. With folders 1 and 2 present, the loop stops at 3.
    for (int n = 1; dir.isEmpty() || QFileInfo::exists(dir); ++n)
        dir = folder + QStringLiteral("/%1").arg(n);
    QFile file(dir + u'/' + safeFileName(a.fileName));
    // The order counts: the folder must exist before the file can be opened in it. Comparing the
    // byte count also catches a short write.
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(a.data) != a.data.size()) {
        m_host.reportError(
            tr("Open"),
            tr("The attachment could not be written to %1: %2").arg(file.fileName(), file.errorString()));
        return;
    }
    // Closing flushes the data, so the opened program finds the whole file.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner); // a copy: changes to it go nowhere
    if (m_host.dialogs.openFile)
        m_host.dialogs.openFile(file.fileName());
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
