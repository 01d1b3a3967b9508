#pragma once
// Constants of the mail client's object model, and the error its calls raise.

#include <QString>

#include <stdexcept>

namespace outlook {

enum OlDefaultFolders {
    olFolderDeletedItems = 3,
    olFolderOutbox = 4,
    olFolderSentMail = 5,
    olFolderInbox = 6,
    olFolderDrafts = 16,
};

enum OlItemType { olMailItem = 0 };

// Class of an item: a mail, or a meeting message (which is no mail item).
enum OlObjectClass { olMail = 43, olMeetingRequest = 53 };

enum OlSaveAsType {
    olTXT = 0,
    olRTF = 1,
    olTemplate = 2,
    olMSG = 3,
    olDoc = 4,
    olHTML = 5,
    olVCard = 6,
    olMSGUnicode = 9,
    olMHTML = 10,
    olRFC822 = 1024, // the safe mail item's plain MIME export
};

// What closing an item's window does with its unsaved edits.
enum OlInspectorClose { olSave = 0, olDiscard = 1, olPromptForSave = 2 };

enum OlBodyFormat { olFormatUnspecified = 0, olFormatPlain = 1, olFormatHTML = 2, olFormatRichText = 3 };
enum OlImportance { olImportanceLow = 0, olImportanceNormal = 1, olImportanceHigh = 2 };
enum OlSensitivity { olNormal = 0, olPersonal = 1, olPrivate = 2, olConfidential = 3 };
enum OlUserPropertyType { olText = 1, olNumber = 3, olDateTime = 5, olYesNo = 6, olInteger = 20 };

// "No date" of the object model: 4501-01-01 00:00.
constexpr double kNoDate = 949998.0;

// Raised by every failing call of the object model.
class EOutlookError : public std::runtime_error {
public:
    explicit EOutlookError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace outlook
