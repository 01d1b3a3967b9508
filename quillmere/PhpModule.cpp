/*
 * Ties the PHP engine to the mail a script runs for. The caller sets CurrentItem, calls
 * PrepareMailVariables and then executes the code through ZbPHP1. While the script runs, the
 * ou_func_* bodies registered in buildLibrary act on that same CurrentItem, and the bound handlers
 * store its output, errors and success in the item and in the counters shown by the status pane.
 * RunFailed links two of these handlers: the error handler sets it, and the after-execute handler
 * reads it and clears it for the next mail.
 */
#include "PhpModule.h"

#include "QuillmereModule.h"
#include "TreeEvent.h"
#include "ui/TaskDialog.h"

#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"

#include "com/OleDate.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace quillmere {

namespace {

QByteArray text8(const QString &s) { return s.toUtf8(); }

// The argument `index` of a host-function call.
Variant argument(TFunctionParams &params, int index) { return params.GetItem(index)->GetValue(); }

} // namespace

// Day 25569.0 gives 0 and 25570.5 gives 129600 (one and a half days). Rounding comes before the
// cast because a cast alone cuts the fraction: a time of day is seldom exact in binary, and one
// stored a hair below its second would come out a second early.
int64_t OleDateToUnix(double oleDate) {
    // nearbyint rounds in the current mode: to nearest, halves to even.
    return static_cast<int64_t>(std::nearbyint((oleDate - 25569.0) * 86400.0));
}

// Built from the local clock so that it can be compared with mail dates passed through
// OleDateToUnix. It is not UTC: where local time is two hours ahead, the value is 7200 above the
// true Unix time.
int64_t LocalNowUnix() { return OleDateToUnix(OleDate::fromDateTime(QDateTime::currentDateTime())); }

QByteArray LongTimeText() {
    // Formatting (and the local time it needs) takes microseconds and the text changes once
    // a second, while a batch asks for it once per mail.
    thread_local qint64 lastSecond = -1;
    // Each thread has its own cached pair, so no lock is needed. The start value -1 matches no
    // present second, which makes the first call format the text.
    thread_local QByteArray lastText;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Tested for inequality and not for "later", so a system clock that is set back also refreshes
    // the text.
    if (second != lastSecond) {
        lastText = QLocale().toString(QTime::currentTime(), QLocale::LongFormat).toUtf8();
        lastSecond = second;
    }
    return lastText;
}

// The components are children of this object, and their handlers capture it. Nothing is started
// here: the owner first sets the engine's runtime folder and php.ini path and then activates it.
TPHPModule::TPHPModule(QObject *owner) : QObject(owner) {
    setObjectName(QStringLiteral("PHPModule"));
    PHPEngine1 = new TPHPEngine(this);
    PHPEngine1->setObjectName(QStringLiteral("PHPEngine1"));
    PHPEngine1->ReportDLLError = false;
    PHPEngine1->OnScriptError = [this](QObject *s, const QString &t, TPHPErrorType ty, const QString &f,
                                       int l) { PHPEngine1ScriptError(s, t, ty, f, l); };
    PHPEngine1->OnLogMessage = [this](QObject *s, const QString &t) { PHPEngine1LogMessage(s, t); };

    ZbPHP1 = new TZbPHP(this);
    ZbPHP1->setObjectName(QStringLiteral("ZbPHP1"));
    ZbPHP1->BeforeExecute = [this](QObject *s) { ZbPHP1BeforeExecute(s); };
    ZbPHP1->AfterExecute = [this](QObject *s) { ZbPHP1AfterExecute(s); };
    ZbPHP1->OnReadResult = [this](QObject *s, QBuffer &stream) { ZbPHP1ReadResult(s, stream); };

    PHPLibrary1 = new TPHPLibrary(this);
    PHPLibrary1->setObjectName(QStringLiteral("PHPLibrary1"));
    PHPLibrary1->SetLibraryName(QStringLiteral("OULibrary"));
    // Adds to PHPLibrary1->Functions, so the library has to exist by now.
    buildLibrary();
}

// The components are deleted by hand in the destructor body, while members such as m_errors and
// CurrentItem still exist. Left to QObject, the children would go after the members, and a late
// handler call would touch destroyed data.
TPHPModule::~TPHPModule() {
    // The engine stops (waiting for running requests) and unloads the runtime.
    delete ZbPHP1;
    delete PHPLibrary1;
    delete PHPEngine1;
}

// The item holds its mail in a QPointer, so the result is null both without a current item and
// once the mail object has been deleted. Callers have to test it, also between two steps of one
// script.
outlook::MailItem *TPHPModule::currentMail() const {
    return CurrentItem ? CurrentItem->MailItem.data() : nullptr;
}

// Looked up at each use and not kept, since the pane can come and go with the folder the user
// views.
IRunStatusPane *TPHPModule::statusPane() const { return AddInModule ? AddInModule->StatusPane() : nullptr; }

// Registers the ou_func_* functions. Bodies that assign no result leave the one they were given
// untouched; a failure is reported by throwing.
void TPHPModule::buildLibrary() {
    struct Param {
        const char *name;
        TParamType type;
    };
    using Body = std::function<void(TFunctionParams &, Variant &)>;
    // Parameters are registered in list order, and the bodies fetch them by that position:
    // argument(p, 0) is the first entry of the list. Changing the order of a list means changing
    // the indexes in its body.
    auto add = [this](const char *name, std::initializer_list<Param> params, const char *description,
                      Body body) {
        TPHPFunction *f = PHPLibrary1->Functions.Add();
        f->SetFunctionName(QString::fromLatin1(name));
        for (const Param &p : params) {
            TFunctionParam *fp = f->Parameters.Add();
            fp->SetName(QString::fromLatin1(p.name));
            fp->ParamType = p.type;
        }
        f->Description = QString::fromLatin1(description);
        f->Tag = 0;
        // The body is captured by value because the handler outlives this call. The mail lambda
        // copied into it holds just the module pointer, so the mail is looked up when the script
        // calls, not when the function is registered.
        f->OnExecute = [body](QObject *, TFunctionParams &params, Variant &result, TZendVariable &, void *) {
            body(params, result);
        };
    };
    // The mail of the current run; a call without one fails like a call on a gone mail.
    auto mail = [this]() -> outlook::MailItem & {
        outlook::MailItem *m = currentMail();
        if (!m)
            throw outlook::EOutlookError(QStringLiteral("No mail item"));
        return *m;
    };

    add("ou_func_alert", {{"Message", tpString}}, "Showmessage in Quillmere",
        [](TFunctionParams &p, Variant &) { ui::ShowMessage(argument(p, 0).toText()); });
    add("ou_func_deletemail", {}, "Delete Mail Item",
        [mail](TFunctionParams &, Variant &) { mail().remove(); });
    add("ou_func_getselectedmailcount", {}, "Get Selected Mail Items in Outlook",
        [](TFunctionParams &, Variant &result) {
            // A missing add-in module, application or explorer all end as a null explorer and so
            // give the same error. The count is the selection at the moment of the call, which can
            // differ from TotalCount if the user selects other mails during a run.
            auto *app =
                qobject_cast<outlook::Application *>(AddInModule ? AddInModule->HostApplication() : nullptr);
            outlook::Explorer *e = app ? app->activeExplorer() : nullptr;
            if (!e)
                throw outlook::EOutlookError(QStringLiteral("There is no active explorer"));
            result = Variant::fromInt32(e->selection()->count());
        });
    add("ou_func_printout", {}, "Print Out MailItem",
        [mail](TFunctionParams &, Variant &) { mail().printOut(); });
    add("ou_func_copy", {}, "Copy MailItem", [mail](TFunctionParams &, Variant &) { mail().copy(); });
    add("ou_func_display", {{"Modal", tpBoolean}}, "Display MailItem", [mail](TFunctionParams &p, Variant &) {
        const Variant modal = argument(p, 0);
        mail().display(modal == Variant::fromBool(true));
    });
    add("ou_func_save", {}, "Save MailItem", [mail](TFunctionParams &, Variant &) { mail().save(); });
    add("ou_func_saveas", {{"FileName", tpString}, {"OutputType", tpInteger}},
        "Save MailItem Multiple Formats", [mail](TFunctionParams &p, Variant &) {
            const QString fileName = argument(p, 0).toText();
            const int64_t outputType = argument(p, 1).toInt64();
            // A script passes an index into this table, so the order is part of the script
            // interface: 0 saves as olMSG, 2 as olRTF, 4 as olHTML. A new format belongs at the
            // end, with the range test below widened to match.
            static const int types[] = {outlook::olMSG, outlook::olTXT, outlook::olRTF, outlook::olDoc,
                                        outlook::olHTML};
            // An index outside 0 to 4 does nothing and raises no error. The mail is not even
            // looked up then, so a missing mail goes unreported as well.
            if (outputType >= 0 && outputType <= 4)
                mail().saveAs(fileName, types[outputType]);
        });
    add("ou_func_clearconversationindex", {}, "Clear Conversation INdex",
        [mail](TFunctionParams &, Variant &) { mail().clearConversationIndex(); });
    // The new reply and forward items are released at once, as the mail client's are.
    add("ou_func_forward", {}, "Forward Email",
        [mail](TFunctionParams &, Variant &) { delete mail().forward(); });
    add("ou_func_reply", {}, "Reply", [mail](TFunctionParams &, Variant &) { delete mail().reply(); });
    add("ou_func_replyall", {}, "ReplyAll",
        [mail](TFunctionParams &, Variant &) { delete mail().replyAll(); });
}

// Needs CurrentItem set and has to run before the request executes. An exception from here leaves
// the list partly filled; the next call starts again from an empty one.
void TPHPModule::PrepareMailVariables() {
    TPHPVariables &vars = ZbPHP1->Variables;
    // Without this the values of the previous mail would still be in the list for the next one.
    vars.Clear();
    auto add = [&vars](const QString &name, const QString &value) {
        TPHPVariable *v = vars.Add();
        v->Name = name;
        v->Value = value;
        return v;
    };
    // Entries are appended without a check for duplicates: a custom variable named like a mail
    // variable stands in the list as well, ahead of the mail's own.
    if (CustomVariables)
        for (const auto &[name, value] : CustomVariables())
            add(name, value);

    // A mail deleted since the run was queued is null here. The exception passes through
    // RunProcessList, so the mails after it are not run.
    outlook::MailItem *m = currentMail();
    if (!m)
        throw outlook::EOutlookError(QStringLiteral("No mail item"));
    auto text = [&](const char *name, const QString &value) {
        // Text as 8-bit text: UTF-8 carries every character.
        add(QString::fromLatin1(name), QString::fromUtf8(text8(value)));
    };
    auto boolean = [&](const char *name, bool value) {
        add(QString::fromLatin1(name), {})->SetAsBoolean(value);
    };
    auto integer = [&](const char *name, int32_t value) {
        add(QString::fromLatin1(name), {})->SetAsInteger(value);
    };
    // Dates reach the script as decimal text of whole seconds: the date 25570.5 becomes "129600".
    auto unixTime = [&](const char *name, double date) {
        add(QString::fromLatin1(name), QString::number(OleDateToUnix(date)));
    };
    text("ou_var_MailSubject", m->subject());
    text("ou_var_MailBody", m->body());
    text("ou_var_MailTo_", m->to());
    boolean("ou_var_UnRead", m->unRead());
    text("ou_var_MailHTMLBody", m->htmlBody());
    text("ou_var_ReceivedByName", m->receivedByName());
    text("ou_var_ReceivedOnBehalfOfEntryID", m->receivedOnBehalfOfEntryId());
    text("ou_var_ReceivedOnBehalfOfName", m->receivedOnBehalfOfName());
    unixTime("ou_var_ReceivedTime", m->receivedTime());
    boolean("ou_var_RecipientReassignmentProhibited", m->recipientReassignmentProhibited());
    boolean("ou_var_ReadReceiptRequested", m->readReceiptRequested());
    text("ou_var_ReceivedByEntryID", m->receivedByEntryId());
    integer("ou_var_OutlookInternalVersion", m->outlookInternalVersion());
    text("ou_var_BillingInformation", m->billingInformation());
    text("ou_var_Categories", m->categories());
    text("ou_var_Companies", m->companies());
    text("ou_var_ConversationIndex", m->conversationIndex());
    text("ou_var_ConversationTopic", m->conversationTopic());
    unixTime("ou_var_CreationTime", m->creationTime());
    text("ou_var_EntryID", m->entryId());
    unixTime("ou_var_LastModificationTime", m->lastModificationTime());
    text("ou_var_MessageClass", m->messageClass());
    text("ou_var_Mileage", m->mileage());
    text("ou_var_OutlookVersion", m->outlookVersion());
    integer("ou_var_Size", m->size());
    text("ou_var_CC", m->cc());
    text("ou_var_BCC", m->bcc());
}

// Turns an engine error into a TErrorObject, links it to the current item and, for a run over
// selected mails, shows it in the pane. It also works without a current item, when script, mail
// and file location stay empty.
void TPHPModule::PHPEngine1ScriptError(QObject *, const QString &AText, TPHPErrorType AType, const QString &,
                                       int ALineNo) {
    // A stopped record's script and each of its shut-down functions end with the same error:
    // it is listed once.
    if (CurrentItem && CurrentItem->ErrorObject && AText == QLatin1String(ScriptStoppedMessage) &&
        CurrentItem->ErrorObject->ErrorMessage == ScriptStoppedMessage)
        return;
    // Counted for compose runs too; the pane is written just for selected mails.
    ++ErrorCount;
    IRunStatusPane *pane = statusPane();
    const bool selected = CurrentItem && CurrentItem->RunMode == rmSelectedMails;
    if (selected && pane)
        pane->SetErrorText(QStringLiteral("Errors:: %1").arg(ErrorCount));

    auto record = std::make_unique<TErrorObject>();
    TErrorObject *e = record.get();
    // The vector owns the record and the item keeps a plain pointer. Growth of the vector moves
    // the owning pointers, not the records, so earlier pointers stay valid.
    m_errors.push_back(std::move(record));
    TTreeEvent *script = CurrentItem ? CurrentItem->Script : nullptr;
    e->ErrorTime = LongTimeText();
    e->ErrorMessage = AText.toUtf8();
    e->MailItem = currentMail();
    e->LineNo = ALineNo;
    if (script && EditorLine)
        e->SourceLine = EditorLine(script, ALineNo);
    e->ErrorType = AType;
    e->FileLocation = script ? script->FileLocation.toUtf8() : QByteArray();
    e->Script = script;
    e->UnixDate = LocalNowUnix();
    if (CurrentItem) {
        // The latest error wins: after two errors in one run both records are in m_errors, and the
        // item points to the second.
        CurrentItem->ErrorObject = e;
        CurrentItem->Success = false;
    }
    if (selected && pane) {
        outlook::MailItem *m = currentMail();
        pane->AddRow(0,
                     {m ? m->subject() : QString(), QString::fromUtf8(e->ErrorTime), QStringLiteral("Error"),
                      script ? script->FileName : QString()},
                     CurrentItem);
    }
    // Tells ZbPHP1AfterExecute not to count this run as a success.
    RunFailed = true;
}

void TPHPModule::PHPEngine1LogMessage(QObject *, const QString &AText) { ui::ShowMessage(AText); }

// The subject is saved before the script starts because the script may delete its mail; the
// success row written afterwards can still name it.
void TPHPModule::ZbPHP1BeforeExecute(QObject *) {
    outlook::MailItem *m = currentMail();
    LastSubject = m ? text8(m->subject()) : QByteArray();
}

// Counts a selected mail as done when no error was reported for it. Of three mails with an error
// in the second, the pane shows "Success:: 1 of 3" and then "Success:: 2 of 3". Compose runs are
// not counted.
void TPHPModule::ZbPHP1AfterExecute(QObject *) {
    if (CurrentItem && CurrentItem->RunMode == rmSelectedMails && !RunFailed) {
        IRunStatusPane *pane = statusPane();
        TTreeEvent *script = CurrentItem->Script;
        if (pane)
            pane->AddRow(2,
                         {QString::fromUtf8(LastSubject), QString::fromUtf8(LongTimeText()),
                          QStringLiteral("Success"), script ? script->FileName : QString()},
                         CurrentItem);
        CurrentItem->Success = true;
        ++SuccessCount;
        if (pane) {
            pane->EnableCancelButton();
            pane->SetSuccessText(QStringLiteral("Success:: %1 of %2").arg(SuccessCount).arg(TotalCount));
        }
    }
    // Cleared after each run, whatever its mode, or one failed mail would keep the following ones
    // from being counted.
    RunFailed = false;
}

void TPHPModule::ZbPHP1ReadResult(QObject *, QBuffer &Stream) {
    // Kept at its size: the run record lives as long as the add-in, the stream's array has
    // grown in steps.
    QByteArray output = Stream.data();
    // Squeezing gives this copy an exact-size buffer of its own. LastOutput and the item's Output
    // then share that one buffer, as Qt copies byte arrays on write.
    output.squeeze();
    // Kept apart from the item because the compose command takes the new mail body from here.
    LastOutput = output;
    if (CurrentItem)
        CurrentItem->Output = output;
}

} // namespace quillmere
