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

    // After a question, writes a copy into the host's private folder and opens it with the
    // desktop's program; a program, script or launcher is offered to be saved instead.
    void openAttachment(int index);
    // Asks for a file name and writes the attachment there.
    void saveAttachment(int index);
    // The menu of an entry (the caller owns it).
    QMenu *createContextMenu(int index);

    // The attachment's name as a file name: no folders, no control or bidirectional
    // formatting characters, at most 255 bytes (UTF-8; the extension kept).
    static QString safeFileName(const QString &name);
    // Whether the desktop would run a file of this name and content rather than show it (a
    // program, a script or a launcher), by its extension and the types its name and content
    // have; never by the type the mail declares.
    static bool runsAsProgram(const QString &fileName, const QByteArray &data);

private:
    HostApp &m_host;
    QList<outlook::MailAttachment> m_attachments;
};

} // namespace mailhost
