#pragma once
// A mail of a Maildir folder (or a new one not stored yet), with the properties and methods
// of the mail client's mail item. Headers are read when a folder is listed; the body is
// read when a body property or a method needs it. Changes stay in memory until Save (Move,
// Copy and Send store them too). Properties that mail headers do not carry live in
// X-Mailhost-* headers of the file. Dates are local-time OLE dates (OleDate.h).
//
// The object model (for by-name callers): Q_PROPERTYs and Q_INVOKABLEs named as the mail
// client names them. C++ callers use the camelCase accessors. Every failing call throws
// EOutlookError.

#include "OlTypes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace outlook {

class Application;
class Folder;
class Inspector;
class UserProperties;
struct MailData;
namespace maildir {
class StagedFiles;
struct Entry;
}

// One attachment of a mail: its name as the mail gives it (anything at all: a caller that
// makes a file of it must make the name safe), its type and its decoded content.
struct MailAttachment {
    QString fileName;
    QString mimeType;
    QString contentId; // without the angle brackets; empty when it has none
    QByteArray data;
};

class MailItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Class READ itemClass)
    Q_PROPERTY(QString Subject READ subject WRITE setSubject)
    Q_PROPERTY(QString Body READ body WRITE setBody)
    Q_PROPERTY(QString HTMLBody READ htmlBody WRITE setHtmlBody)
    Q_PROPERTY(int BodyFormat READ bodyFormat WRITE setBodyFormat)
    Q_PROPERTY(QString To READ to WRITE setTo)
    Q_PROPERTY(QString CC READ cc WRITE setCc)
    Q_PROPERTY(QString BCC READ bcc WRITE setBcc)
    Q_PROPERTY(QString SenderName READ senderName)
    Q_PROPERTY(QString SenderEmailAddress READ senderEmailAddress)
    Q_PROPERTY(QString SentOnBehalfOfName READ sentOnBehalfOfName WRITE setSentOnBehalfOfName)
    Q_PROPERTY(QString ReplyRecipientNames READ replyRecipientNames)
    Q_PROPERTY(QString ReceivedByName READ receivedByName)
    Q_PROPERTY(QString ReceivedByEntryID READ receivedByEntryId)
    Q_PROPERTY(QString ReceivedOnBehalfOfName READ receivedOnBehalfOfName)
    Q_PROPERTY(QString ReceivedOnBehalfOfEntryID READ receivedOnBehalfOfEntryId)
    Q_PROPERTY(double SentOn READ sentOn)
    Q_PROPERTY(double ReceivedTime READ receivedTime)
    Q_PROPERTY(double CreationTime READ creationTime)
    Q_PROPERTY(double LastModificationTime READ lastModificationTime)
    Q_PROPERTY(double ExpiryTime READ expiryTime WRITE setExpiryTime)
    Q_PROPERTY(double FlagDueBy READ flagDueBy WRITE setFlagDueBy)
    Q_PROPERTY(double ReminderTime READ reminderTime WRITE setReminderTime)
    Q_PROPERTY(bool ReminderSet READ reminderSet WRITE setReminderSet)
    Q_PROPERTY(int Size READ size)
    Q_PROPERTY(bool UnRead READ unRead WRITE setUnRead)
    Q_PROPERTY(int Importance READ importance WRITE setImportance)
    Q_PROPERTY(int Sensitivity READ sensitivity WRITE setSensitivity)
    Q_PROPERTY(QString Categories READ categories WRITE setCategories)
    Q_PROPERTY(QString BillingInformation READ billingInformation WRITE setBillingInformation)
    Q_PROPERTY(QString Companies READ companies WRITE setCompanies)
    Q_PROPERTY(QString Mileage READ mileage WRITE setMileage)
    Q_PROPERTY(QString FlagRequest READ flagRequest WRITE setFlagRequest)
    Q_PROPERTY(QString EntryID READ entryId)
    Q_PROPERTY(QString ConversationIndex READ conversationIndex)
    Q_PROPERTY(QString ConversationTopic READ conversationTopic)
    Q_PROPERTY(QString MessageClass READ messageClass WRITE setMessageClass)
    Q_PROPERTY(bool ReadReceiptRequested READ readReceiptRequested WRITE setReadReceiptRequested)
    Q_PROPERTY(bool OriginatorDeliveryReportRequested READ originatorDeliveryReportRequested WRITE
                   setOriginatorDeliveryReportRequested)
    Q_PROPERTY(bool RecipientReassignmentProhibited READ recipientReassignmentProhibited WRITE
                   setRecipientReassignmentProhibited)
    Q_PROPERTY(bool Sent READ sent)
    Q_PROPERTY(bool Submitted READ submitted)
    Q_PROPERTY(bool Saved READ saved)
    Q_PROPERTY(int OutlookInternalVersion READ outlookInternalVersion)
    Q_PROPERTY(QString OutlookVersion READ outlookVersion)
    Q_PROPERTY(QObject *UserProperties READ userPropertiesObject)
    Q_PROPERTY(QObject *Parent READ parentObject)
    Q_PROPERTY(QObject *Application READ applicationObject)

public:
    ~MailItem() override;

    // --- object model methods
    Q_INVOKABLE void Save() { save(); }
    Q_INVOKABLE void Delete() { remove(); }
    Q_INVOKABLE QObject *Move(QObject *folder);
    Q_INVOKABLE QObject *Copy();
    Q_INVOKABLE void Display(const QVariant &modal = QVariant(false));
    Q_INVOKABLE void PrintOut() { printOut(); }
    Q_INVOKABLE void Send() { send(); }
    Q_INVOKABLE QObject *Reply();
    Q_INVOKABLE QObject *ReplyAll();
    Q_INVOKABLE QObject *Forward();
    Q_INVOKABLE void ClearConversationIndex() { clearConversationIndex(); }
    Q_INVOKABLE void SaveAs(const QString &path, const QVariant &type = QVariant(int(olMSG)));
    Q_INVOKABLE QObject *GetInspector();
    Q_INVOKABLE void Close(int saveMode);

    // --- C++ accessors
    int itemClass() const;
    QString subject() const;
    void setSubject(const QString &v);
    QString body() const;
    void setBody(const QString &v);
    QString htmlBody() const;
    void setHtmlBody(const QString &v);
    int bodyFormat() const;
    void setBodyFormat(int v);
    QString to() const;
    void setTo(const QString &v);
    QString cc() const;
    void setCc(const QString &v);
    QString bcc() const;
    void setBcc(const QString &v);
    QString senderName() const;
    QString senderEmailAddress() const;
    QString sentOnBehalfOfName() const;
    void setSentOnBehalfOfName(const QString &v);
    QString replyRecipientNames() const;
    QString receivedByName() const;
    QString receivedByEntryId() const;
    QString receivedOnBehalfOfName() const;
    QString receivedOnBehalfOfEntryId() const;
    double sentOn() const;
    double receivedTime() const;
    double creationTime() const;
    double lastModificationTime() const;
    double expiryTime() const;
    void setExpiryTime(double v);
    double flagDueBy() const;
    void setFlagDueBy(double v);
    double reminderTime() const;
    void setReminderTime(double v);
    bool reminderSet() const;
    void setReminderSet(bool v);
    int size() const;
    bool unRead() const;
    void setUnRead(bool v);
    int importance() const;
    void setImportance(int v);
    int sensitivity() const;
    void setSensitivity(int v);
    QString categories() const;
    void setCategories(const QString &v);
    QString billingInformation() const;
    void setBillingInformation(const QString &v);
    QString companies() const;
    void setCompanies(const QString &v);
    QString mileage() const;
    void setMileage(const QString &v);
    QString flagRequest() const;
    void setFlagRequest(const QString &v);
    QString entryId() const;
    QString conversationIndex() const;
    QString conversationTopic() const;
    QString messageClass() const;
    void setMessageClass(const QString &v);
    bool readReceiptRequested() const;
    void setReadReceiptRequested(bool v);
    bool originatorDeliveryReportRequested() const;
    void setOriginatorDeliveryReportRequested(bool v);
    bool recipientReassignmentProhibited() const;
    void setRecipientReassignmentProhibited(bool v);
    bool sent() const;
    bool submitted() const;
    bool saved() const;
    int outlookInternalVersion() const;
    QString outlookVersion() const;

    UserProperties *userProperties();
    Folder *folder() const { return m_folder; }
    outlook::Application *application() const { return m_app; }
    QObject *userPropertiesObject();
    QObject *parentObject() const;
    QObject *applicationObject() const;

    // Stores the item: in its folder, or in Drafts when it has none.
    void save();
    // To Deleted Items; from Deleted Items the file is removed. The object is gone after.
    void remove();
    // Stores the item in the target folder (pending changes included) and returns it.
    MailItem *move(Folder *target);
    MailItem *copy();
    void display(bool modal);
    // To the default printer, or to a PDF file in printOutputDir() when there is none.
    // Returns the PDF path, or empty when it went to a printer.
    QString printOut();
    // Files the item in Sent Items, marked as sent (there is no transport), with the store's
    // identity as sender. Throws, leaving the item as it was, when it has no recipient or one
    // that is no mail address.
    void send();
    MailItem *reply();
    MailItem *replyAll();
    MailItem *forward();
    void clearConversationIndex();
    void saveAs(const QString &path, int type);
    Inspector *inspector();

    // The message file: the full MIME text with the X-Mailhost-* properties.
    QByteArray messageFile() const;
    // The plain MIME export (no X-Mailhost-* properties).
    QByteArray rfc822Text() const;
    // The attachments in MIME order (an attached mail as its MIME text).
    QList<MailAttachment> attachments() const;
    // The body as RTF.
    QString rtfBody() const;
    // The export formats of SaveAs as bytes.
    QByteArray exportAs(int type) const;

    // Why the mail's file could not be read (empty when it could, or is not stored).
    QString readError() const;

    // Whether the object no longer stands for a mail (deleted, or its file removed).
    bool isGone() const { return m_gone; }
    QString filePath() const;

    // Reads a message file as a new item in no folder; throws when it holds no message.
    static MailItem *fromMessageFile(outlook::Application *app, const QByteArray &data,
                                     QObject *parent = nullptr);

private:
    friend class Folder;
    friend class Items;
    friend class Application;
    friend class UserProperties;
    friend class UserProperty;
    friend class MailBatch;
    friend class BodyCache;

    MailItem(outlook::Application *app, QObject *parent);
    static MailItem *newItem(outlook::Application *app, QObject *parent);
    static MailItem *listed(Folder *folder, const QString &path, const QString &uniq, const QString &flags,
                            qint64 size, qint64 mtimeMs);

    void checkAlive() const;
    void checkRecipients() const;
    void loadHeaders() const;
    // Reads the header block of the file of this name in the directory opened as dirFd (its
    // cur or new) into *chunk (a buffer reused for many mails), as loadHeaders() would; false
    // (nothing changed) when it cannot, for loadHeaders() to try. Touches this item's own
    // state only: other threads may read other items meanwhile.
    bool readHeadersAt(int dirFd, QByteArray *chunk) const;
    // Takes the header block from the first bytes of the file (status: its size and time):
    // parsed, or kept as it is for loadHeaders() to parse when asked.
    void takeHeaders(const QByteArray &chunk, const maildir::Entry &status, bool parse) const;
    // The header block read (parsed or not): enough for headerValue().
    void loadHeaderBlock() const;
    // The first value of a header, from the parsed list or straight from the block.
    QByteArray headerValue(const char *name) const;
    // Finds the mail's file again by its unique name when another Maildir client renamed it
    // (as setting a flag does): the path and the flags follow the file. False when no file
    // of the mail is left in its folder (or it is not stored).
    bool locateFile() const;
    // locateFile(), throwing when the file is gone.
    void requireFile() const;
    void loadBody() const;
    // The file's size and time, looked up when first needed.
    void loadStatus() const;
    double decodeReceivedTime() const;
    // The moment it was received (milliseconds since 1970, UTC), when anything tells.
    std::optional<qint64> receivedMSecs() const;
    void touch();
    QString xText(const char *name) const;
    void setXText(const char *name, const QString &v);
    bool xBool(const char *name, bool fallback = false) const;
    void setXBool(const char *name, bool v);
    double xDate(const char *name) const;
    void setXDate(const char *name, double v);
    void setAddressHeader(const char *name, const QString &v);
    void rebuildBody(const QString &text, const std::optional<QString> &html);
    QByteArray serialize() const;
    void storeInto(Folder *target, const QString &uniq);
    // Writes pending changes over the stored file (and gives it the name of its flags).
    void storeInPlace();
    void setFlag(QChar flag, bool on);
    void attachTo(Folder *target, const QString &path, const QString &uniq, bool announce = true);
    // The file was found again by a folder read: follows renames and external rewrites.
    void relisted(const QString &path, const QString &flags, qint64 size, qint64 mtimeMs);
    // Lets go of the body of a mail whose file holds it (read again when asked for).
    void releaseBody();
    // Whether the file holds the body (changes of other properties may be pending) and no
    // inspector shows the mail.
    bool bodyReleasable() const;
    // Puts the file into target (pending changes included); returns nothing on failure.
    void relocate(Folder *target, bool announce = true);
    MailItem *makeResponse(const QString &prefix, int kind);

    outlook::Application *m_app = nullptr;
    Folder *m_folder = nullptr;
    Inspector *m_inspector = nullptr;
    UserProperties *m_userProperties = nullptr;
    std::unique_ptr<MailData> d;
    bool m_gone = false;
};

// New mails (in no folder yet) stored into one folder as one operation: add() writes a mail's
// file to the folder's tmp at once, commit() makes the files durable together and lists the
// mails in the folder, each as move() would have stored it. Until its commit a mail is in no
// folder, and a crash leaves no trace of it but a file in tmp. Mails not committed when the
// batch goes stay in no folder, their files removed.
class MailBatch {
public:
    explicit MailBatch(Folder *target);
    ~MailBatch();
    MailBatch(const MailBatch &) = delete;
    MailBatch &operator=(const MailBatch &) = delete;

    // Throws EOutlookError when the mail is stored already (or in the batch) or its file cannot
    // be written (it is not added then).
    void add(MailItem *item);
    // Returns the number of mails stored. Throws on a failure: the mails before the failing
    // one are stored and listed (*stored tells how many), the rest stay in no folder.
    int commit(int *stored = nullptr);
    int size() const { return int(m_items.size()); }
    // The bytes of the mails added since the last commit.
    qint64 bytes() const { return m_bytes; }

private:
    struct Pending {
        QPointer<MailItem> item;
        QString path, uniq;
    };
    Folder *m_target;
    std::unique_ptr<maildir::StagedFiles> m_files;
    QList<Pending> m_items;
    qint64 m_bytes = 0;
};

// The item as a mail item: nullptr when it is none (or no item at all).
MailItem *asMailItem(QObject *item);

// Moves many mails as one operation, each as move() does (target nullptr: deletes them, each
// as remove() does), in time linear in their number: every folder's directory is synced once
// at the end. progress(done, total) is called after each mail; when it returns false the
// rest stay where they are. Returns the number moved; a failure throws, the mails before it
// moved.
int moveItems(const QList<MailItem *> &items, Folder *target,
              const std::function<bool(int done, int total)> &progress = {});

} // namespace outlook
