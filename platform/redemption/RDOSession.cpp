/*
 * Opens message files and looks up folders on behalf of a session that borrows the running
 * application or makes its own. logon must come first: the file and folder calls go through
 * checkedApp, which throws while there is no application. The invokable methods are thin wrappers
 * that give the typed results as QObject.
 */
#include "RDOSession.h"

#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include <QFile>

namespace redemption {

using outlook::EOutlookError;

void RDOSession::logon() {
    if (m_app)
        return;
    // The host's session when there is one, so that its folders see what arrives.
    m_app = outlook::Application::current();
    if (!m_app)
        m_app = new outlook::Application(QString(), this);
}

outlook::Application *RDOSession::checkedApp() const {
    if (!m_app)
        throw EOutlookError(QStringLiteral("The session is not logged on."));
    return m_app;
}

outlook::MailItem *RDOSession::messageFromMsgFile(const QString &path) {
    outlook::Application *app = checkedApp();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EOutlookError(QStringLiteral("Cannot open the message file %1: %2").arg(path, f.errorString()));
    const QByteArray data = f.readAll();
    try {
        return outlook::MailItem::fromMessageFile(app, data, this);
    } catch (const EOutlookError &) {
        // The caller gets the path in the message; exceptions of other types pass through
        // unchanged.
        throw EOutlookError(QStringLiteral("The file %1 is not a message file.").arg(path));
    }
}

QObject *RDOSession::GetMessageFromMsgFile(const QString &path, const QVariant &) {
    return messageFromMsgFile(path);
}

outlook::Folder *RDOSession::folderFromId(const QString &entryId) {
    outlook::Folder *f = checkedApp()->session()->folderFromId(entryId);
    if (!f)
        throw EOutlookError(QStringLiteral("There is no folder with the entry ID %1.").arg(entryId));
    return f;
}

QObject *RDOSession::GetFolderFromID(const QString &entryId, const QVariant &) {
    return folderFromId(entryId);
}

QObject *RDOSession::GetDefaultFolder(int folderType) {
    return checkedApp()->session()->defaultFolder(folderType);
}

} // namespace redemption
