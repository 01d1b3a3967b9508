#pragma once
// Run records of the batch runner: one per mail of a run, and one error record per error a
// run reports. Both are plain records; the add-in module owns them until it is destroyed.

#include "PHPCommon.h"

#include <QByteArray>
#include <QPointer>

#include <cstdint>

namespace outlook {
class MailItem;
}

namespace quillmere {

class TTreeEvent;

enum TRunMode : quint8 { rmCompose = 0, rmSelectedMails = 3 };

class TErrorObject {
public:
    QPointer<outlook::MailItem> MailItem;
    QByteArray FileLocation;
    int64_t UnixDate = 0;
    QByteArray ErrorMessage;
    int32_t LineNo = 0;
    TPHPErrorType ErrorType = etUnknown;
    QByteArray SourceLine;
    QByteArray ErrorTime;
    TTreeEvent *Script = nullptr;
};

class TProcessItem {
public:
    QPointer<outlook::MailItem> MailItem;
    TTreeEvent *Script = nullptr;
    TErrorObject *ErrorObject = nullptr;
    bool Success = false;
    QByteArray Output;
    TRunMode RunMode = rmSelectedMails;
};

// What a run over selected mails shows in the status pane. The pane implements it; the
// runner and the PHP module write through it.
class IRunStatusPane {
public:
    virtual ~IRunStatusPane() = default;
    virtual void SetProcessingText(const QString &text) = 0;
    virtual void SetProgress(int minimum, int maximum, int position) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // The Cancel button becomes "Close" and is enabled.
    virtual void ShowCloseButton() = 0;
    virtual void EnableCancelButton() = 0;
    virtual void SetErrorText(const QString &text) = 0;
    virtual void SetSuccessText(const QString &text) = 0;
    // A row of the list: image 0 for an error, 2 for a success.
    virtual void AddRow(int image, const QStringList &columns, TProcessItem *record) = 0;
};

} // namespace quillmere
