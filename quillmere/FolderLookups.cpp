/*
 * Reaches folders by going from the application to its MAPI namespace and on to a default folder,
 * or from a folder up to its parent. OutlookUtils does these steps and keeps no state;
 * OutlookFolders runs them once in its constructor and holds both results in guarded pointers. An
 * unreachable namespace throws, while a missing parent gives nullptr.
 */
#include "FolderLookups.h"

#include "outlook/OlTypes.h"

namespace quillmere {

Q_LOGGING_CATEGORY(lcUtils, "quillmere.utils", QtInfoMsg)

outlook::Folder *OutlookUtils::GetDefaultFolder(outlook::Application *application, int folderType) {
    if (!application)
        throw outlook::EOutlookError(QStringLiteral("There is no application."));
    auto *ns = qobject_cast<outlook::Namespace *>(application->GetNamespace(QStringLiteral("MAPI")));
    if (!ns)
        throw outlook::EOutlookError(QStringLiteral("The namespace MAPI is not available."));
    return qobject_cast<outlook::Folder *>(ns->GetDefaultFolder(folderType));
}

outlook::Folder *OutlookUtils::GetParentFolder(outlook::Folder *folder) {
    QObject *parent = nullptr;
    try {
        if (folder)
            parent = folder->parentObject();
    } catch (const std::exception &) {
        parent = nullptr;
    }
    if (!parent) {
        qCDebug(lcUtils) << "GetParentFolder: parent = nil";
        return nullptr;
    }
    return qobject_cast<outlook::Folder *>(parent);
}

outlook::Folder *OutlookUtils::GetInboxParentFolder(outlook::Application *application) {
    return GetParentFolder(GetDefaultFolder(application, outlook::olFolderInbox));
}

OutlookFolders::OutlookFolders(outlook::Application *application)
    : Inbox(OutlookUtils::GetDefaultFolder(application, outlook::olFolderInbox)),
      InboxParent(OutlookUtils::GetInboxParentFolder(application)) {}

QByteArray OutlookFolders::GetInboxName() const { return Inbox ? Inbox->name().toUtf8() : QByteArray(); }

bool OutlookFolders::IsInboxFolder(outlook::Folder *folder) const {
    if (!folder)
        return false;
    // With no Inbox the compared name is empty, so a folder that has a name gives false.
    return folder->name() == QString::fromUtf8(GetInboxName());
}

} // namespace quillmere
