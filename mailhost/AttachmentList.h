#pragma once
// The attachments of a shown mail as a row of entries (name and size), with Open (also on
// a double-click or Enter) and Save As in the entries' context menu.

#include "outlook/MailItem.h"

#include <QList>
#include <QListWidget>

class QMenu;

namespace mailhost {

class HostApp;

class AttachmentList : public QListWidget {
    Q_OBJECT
public:
    AttachmentList(HostApp &host, QWidget *parent);

    // Hidden while there are none.
    void setAttachments(const QList<outlook::MailAttachment> &attachments);
    const QList<outlook::MailAttachment> &attachments() const { return m_attachments; }

    // Writes a copy into the host's private folder and opens it with the desktop's program.
    void openAttachment(int index);
    // Asks for a file name and writes the attachment there.
    void saveAttachment(int index);
    // The menu of an entry (the caller owns it).
    QMenu *createContextMenu(int index);

    // The attachment's name as a file name: no folders, no control characters.
    static QString safeFileName(const QString &name);

private:
    HostApp &m_host;
    QList<outlook::MailAttachment> m_attachments;
};

} // namespace mailhost
