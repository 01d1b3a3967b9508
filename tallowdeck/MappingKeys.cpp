#include "MappingKeys.h"

#include "outlook/OlTypes.h"

namespace tallowdeck {

namespace {

constexpr const char *general = "General Mail Specific";
constexpr const char *detailed = "Detailed";
constexpr const char *formats = "Entire MSG Upload Formats";
using V = MappingValue;

const MappingKey keys[] = {
    {general, "MailItem:: Body", "Body", "Body", V::Text},
    {general, "MailItem:: HTMLBody", "HTMLBody", "HTMLBody", V::Text},
    {general, "MailItem:: RTFBody", "RTFBody", nullptr, V::Rtf},
    {general, "MailItem:: Sender", "sendername", "SenderName", V::Text},
    {general, "MailItem:: Sent On", "senton", "SentOn", V::Date},
    {general, "MailItem:: Size", "size", "Size", V::Decimal},
    {general, "MailItem:: Subject", "Subject", "Subject", V::Text},
    {general, "MailItem:: To", "to", "To", V::Text},
    {detailed, "BCC", "BCC", "BCC", V::Text},
    {detailed, "Billing Information", "BillingInformation", "BillingInformation", V::Text},
    {detailed, "Categories", "Categories", "Categories", V::Text},
    {detailed, "CC", "CC", "CC", V::Text},
    {detailed, "Companies", "Companies", "Companies", V::Text},
    {detailed, "Conversation Index", "ConversationIndex", "ConversationIndex", V::Text},
    {detailed, "Conversation Topic", "ConversationTopic", "ConversationTopic", V::Text},
    {detailed, "Entry ID", "EntryID", "EntryID", V::Text},
    {detailed, "Expiry Time", "ExpiryTime", "ExpiryTime", V::Date},
    {detailed, "Flag Due By", "FlagDueBy", "FlagDueBy", V::Date},
    {detailed, "Flag Request", "FlagRequest", "FlagRequest", V::Text},
    {detailed, "Importance", "Importance", "Importance", V::Integer},
    {detailed, "Last Modification Time", "LastModificationTime", "LastModificationTime", V::Date},
    {detailed, "Links", "Links", nullptr, V::Nothing},
    {detailed, "Mileage", "Mileage", "Mileage", V::Text},
    {detailed, "Originator Delivery Report Requested", "OriginatorDeliveryReportRequested",
     "OriginatorDeliveryReportRequested", V::Flag},
    {detailed, "Outlook Version", "OutlookVersion", "OutlookVersion", V::Text},
    {detailed, "Read Receipt Requested", "ReadReceiptRequested", "ReadReceiptRequested", V::Flag},
    {detailed, "Received By Entry ID", "ReceivedByEntryID", "ReceivedByEntryID", V::Text},
    {detailed, "Received By Name", "ReceivedByName", "ReceivedByName", V::Text},
    {detailed, "Received On Behalf Of Entry ID", "ReceivedOnBehalfOfEntryID", "ReceivedOnBehalfOfEntryID",
     V::Text},
    {detailed, "Received On Behalf Of Name", "ReceivedOnBehalfOfName", "ReceivedOnBehalfOfName", V::Text},
    {detailed, "Received Time", "ReceivedTime", "ReceivedTime", V::Date},
    {detailed, "Reminder Time", "ReminderTime", "ReminderTime", V::Date},
    {detailed, "Reply Recipient Names", "ReplyRecipientNames", "ReplyRecipientNames", V::Text},
    {detailed, "Reply Recipients", "ReplyRecipients", nullptr, V::Nothing},
    {detailed, "Sensitivity", "Sensitivity", "Sensitivity", V::Integer},
    {detailed, "Sent", "Sent", "Sent", V::Flag},
    {detailed, "Sent On", "SentOn", "SentOn", V::Date},
    {detailed, "Sent On BeHalf Of Name", "SentOnBeHalfOfName", "SentOnBehalfOfName", V::Text},
    {detailed, "Submitted", "Submitted", "Submitted", V::Flag},
    {detailed, "UnRead", "UnRead", "UnRead", V::Flag},
    {formats, "EML Format", "EML Format", nullptr, V::Export, outlook::olRFC822},
    {formats, "HTML Format", "HTML Format", nullptr, V::Export, outlook::olHTML},
    {formats, "Template Format", "Template Format", nullptr, V::Export, outlook::olTemplate},
    {formats, "TXT Format", "TXT Format", nullptr, V::Export, outlook::olTXT},
    {formats, "VCard Format", "VCard Format", nullptr, V::Export, outlook::olVCard},
};

} // namespace

std::span<const MappingKey> MappingKeys() { return keys; }

const MappingKey *FindMappingKey(const QString &key) {
    for (const MappingKey &k : keys)
        if (key == QLatin1String(k.key))
            return &k;
    return nullptr;
}

} // namespace tallowdeck
