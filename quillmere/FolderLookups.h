#pragma once
// Look-ups of the folders the add-in needs: the default Inbox and its parent.

#include "outlook/Application.h"
#include "outlook/Folder.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QPointer>

namespace quillmere {

Q_DECLARE_LOGGING_CATEGORY(lcUtils)

class OutlookUtils {
public:
    OutlookUtils() = delete;

    // The default folder of the given type of the application's "MAPI" namespace. Errors of
    // the object model (no such type, no default store) reach the caller.
    static outlook::Folder *GetDefaultFolder(outlook::Application *application, int folderType);
    // The folder's parent when that is a folder; nullptr at a store's top folder (whose
    // parent is the namespace), and when the parent cannot be read (logged).
    static outlook::Folder *GetParentFolder(outlook::Folder *folder);
    static outlook::Folder *GetInboxParentFolder(outlook::Application *application);
};

// Looks up the default Inbox and its parent once, for one decision.
class OutlookFolders {
public:
    explicit OutlookFolders(outlook::Application *application);

    // The Inbox's name as 8-bit text; empty when there is no Inbox.
    QByteArray GetInboxName() const;
    // Whether the folder's name is the Inbox's, exactly; false for no folder. Any folder of
    // that name counts, in whatever store or place.
    bool IsInboxFolder(outlook::Folder *folder) const;

    QPointer<outlook::Folder> Inbox;
    QPointer<outlook::Folder> InboxParent;
};

} // namespace quillmere
