#include "UploadRun.h"

#include "ColumnValues.h"
#include "MappingKeys.h"
#include "TempFiles.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "db/MyError.h"
#include "outlook/Application.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/UserProperties.h"
#include "redemption/SafeMailItem.h"

#include <QFile>

#include <utility>

namespace tallowdeck {

namespace {

// A file read as lines: the bytes up to the first zero byte, decoded in their character set,
// split at CR, LF and CR LF, joined again with CR LF after every line.
QString fileAsLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw outlook::EOutlookError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray data = file.readAll();
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    const QString text = ExportedText(data);
    QString out;
    out.reserve(text.size() + text.size() / 32);
    qsizetype start = 0;
    // For "a\r\nb\nc" the CR at 1 ends "a" and the LF after it is skipped, the LF at 4 ends "b",
    // and "c" is left for the tail below, giving "a\r\nb\r\nc\r\n". Without the skip a CR LF would
    // count as two line ends and add an empty line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        out += QStringView(text).mid(start, i - start);
        out += QLatin1String("\r\n");
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // Text that ends in a line break leaves start at its size, so no extra empty line is added;
    // empty text stays empty.
    if (start < text.size()) {
        out += QStringView(text).mid(start);
        out += QLatin1String("\r\n");
    }
    return out;
}

// The message of the exception being handled; empty for one that carries none, and for an
// abandoned operation (its error was shown or silenced where it happened).
QString currentErrorMessage() {
    try {
        throw;
    } catch (const db::EAbort &) {
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// upload() sets this user property and moveTaggedMails() looks for it, so both must use the same
// name.
const QString processedProperty = QStringLiteral("EProcessed");

// Moves the mails to Deleted Items as one operation (each as move() does, the folders synced
// once at the end).
void moveToDeletedItems(const QList<outlook::MailItem *> &mails) {
    // first() below needs at least one mail, because its application supplies the target folder
    // for the whole list.
    if (mails.isEmpty())
        return;
    outlook::moveItems(mails,
                       mails.first()->application()->session()->defaultFolder(outlook::olFolderDeletedItems));
}

} // namespace

TUploadRun::TUploadRun(db::MyTable &table, TUploadSettings settings, const QList<QObject *> &items)
    : m_table(table), m_settings(std::move(settings)),
      m_messageFile(m_settings.tempFolder + QStringLiteral("upload.msg")) {
    for (QObject *item : items)
        m_items.append(item);
}

outlook::MailItem *TUploadRun::mailAt(int index) const {
    // The index counts from 1 as in the reports, so mail 1 is m_items[0]. A null item and an
    // object that is no mail both throw, with different messages, so callers need not test the
    // result.
    QObject *item = m_items.value(index - 1);
    outlook::MailItem *mail = outlook::asMailItem(item);
    if (!mail)
        throw outlook::EOutlookError(item ? QStringLiteral("Interface not supported")
                                          : QStringLiteral("The item has been moved or deleted."));
    return mail;
}

void TUploadRun::planMappedValues() {
    // Looked up once per run: each mapped row's key, its column and the property it reads.
    // An unknown column fails the first mail, as its assignment would.
    m_plan.clear();
    for (const TUploadMapping &row : m_settings.mapping) {
        if (row.key.isEmpty() || row.column.isEmpty())
            continue;
        const MappingKey *key = FindMappingKey(row.key);
        if (!key || key->value == MappingValue::Nothing)
            continue;
        db::MyField &field = m_table.FieldByName(row.column);
        QMetaProperty property;
        if (key->property)
            property = outlook::MailItem::staticMetaObject.property(
                outlook::MailItem::staticMetaObject.indexOfProperty(key->property));
        m_plan.push_back({key, &field, ColumnKindOf(field.DataType()), property});
    }
    m_planned = true;
}

void TUploadRun::writeMappedValues(outlook::MailItem *mail) {
    if (!m_planned)
        planMappedValues();
    const QString exportPath = m_settings.tempFolder + QStringLiteral("tempmail.msg");
    for (const MappedValue &mapped : m_plan) {
        db::MyField &field = *mapped.field;
        // The column's type decides what is stored: a date column takes the date, a number
        // column the number (a flag as 1 or 0), a text column the text.
        const ColumnKind kind = mapped.kind;
        const QVariant v = mapped.property.isValid() ? mapped.property.read(mail) : QVariant();
        switch (mapped.key->value) {
        case MappingValue::Text:
            field.setAsString(v.toString());
            break;
        case MappingValue::Date:
            field.setValue(DateColumnValue(v.toDouble(), kind));
            break;
        case MappingValue::Decimal:
            if (kind == ColumnKind::Number)
                field.setAsInteger(v.toLongLong());
            else
                field.setAsString(QString::number(v.toLongLong()));
            break;
        case MappingValue::Integer:
            field.setAsInteger(v.toLongLong());
            break;
        case MappingValue::Flag:
            if (v.typeId() == QMetaType::Bool)
                field.setValue(FlagColumnValue(v.toBool(), kind));
            break;
        case MappingValue::Rtf: {
            redemption::SafeMailItem safe;
            safe.setItemObject(mail);
            field.setAsString(safe.rtfBody());
            break;
        }
        case MappingValue::Export:
            WriteTempFile(exportPath, mail->exportAs(mapped.key->saveType));
            field.setAsString(fileAsLines(exportPath));
            break;
        case MappingValue::Nothing:
            break;
        }
    }
}

// Measures the filled but unposted row, so it must run after the last field is set. A limit of 0
// or less means no check, and a row of exactly the limit passes.
void TUploadRun::checkRowSize(outlook::MailItem *mail) {
    db::MyConnection *connection = m_table.Connection();
    if (!connection)
        return;
    const qint64 size = m_table.RowSize();
    const qint64 limit = connection->MaxAllowedPacket();
    if (limit <= 0 || size <= limit)
        return;
    // 1572864 bytes show as 1.5; the message gives the exact bytes next to it.
    const auto megabytes = [](qint64 bytes) {
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
    };
    const db::EDatabaseError error(
        QStringLiteral("The mail \"%1\" from %2 makes a row of %3 MB (%4 bytes); the server takes at most "
                       "%5 MB (%6 bytes) in one statement, as its setting max_allowed_packet says.")
            .arg(mail->subject(), mail->senderName(), megabytes(size))
            .arg(size)
            .arg(megabytes(limit))
            .arg(limit));
    // The row fails its post before it is sent: the post-error handler sees it as it sees the
    // server's refusals (there is nothing to retry).
    if (m_table.OnPostError) {
        // The handler may change the action, but it is not read back: the throw below follows in
        // every case.
        db::DataAction action = db::DataAction::daFail;
        m_table.OnPostError(&m_table, error, action);
    }
    throw error;
}

void TUploadRun::upload(outlook::MailItem *mail) {
    writeMappedValues(mail);
    if (!m_settings.messageColumn.isEmpty()) {
        // The message file goes to upload.msg and, as those bytes, into the column.
        const QByteArray message = mail->exportAs(outlook::olMSG);
        m_messageFile.write(message);
        m_table.FieldByName(m_settings.messageColumn).setValue(message);
    }
    checkRowSize(mail);
    m_table.Post();
    mail->userProperties()->add(processedProperty, outlook::olText)->setValue(QStringLiteral("True"));
}

// Goes by the tag on each item, not by how far the loop came. Items that are no mail are passed
// over here, where mailAt() would throw and stop the move.
void TUploadRun::moveTaggedMails() {
    if (!m_settings.deleteAfter)
        return;
    QList<outlook::MailItem *> tagged;
    for (qsizetype k = m_items.size(); k >= 1; --k) {
        outlook::MailItem *mail = outlook::asMailItem(m_items[k - 1]);
        if (!mail)
            continue;
        outlook::UserProperty *p = mail->userProperties()->find(processedProperty);
        if (p && !p->value().toString().isEmpty())
            tagged.append(mail);
    }
    moveToDeletedItems(tagged);
}

TUploadRun::Outcome TUploadRun::run(TUploadReport &report) {
    QPointer<outlook::MailItem> current;
    try {
        const int n = int(m_items.size());
        report.starting(n);
        if (!m_table.Active())
            m_table.Open();
        // The exports and the message file are written here; a missing folder would fail the
        // first mail.
        PrepareTempFolder(m_settings.tempFolder);
        for (int i = 1; i <= n; ++i) {
            m_table.Insert();
            outlook::MailItem *mail = mailAt(i);
            current = mail;
            report.uploading(i, n, mail->senderName());
            upload(mail);
            report.uploaded(i, n);
        }
        if (m_settings.deleteAfter) {
            QList<outlook::MailItem *> uploaded;
            for (int k = n; k >= 1; --k)
                uploaded.append(mailAt(k));
            moveToDeletedItems(uploaded);
        }
    } catch (...) {
        const QString reason = currentErrorMessage();
        // The failing mail keeps no row.
        if (m_table.State() == db::DataSetState::dsInsert)
            m_table.Cancel();
        report.failed(current ? current->senderName() : QString(), reason);
        moveTaggedMails();
        return Outcome::Failed;
    }
    QFile::remove(m_settings.tempFolder + QStringLiteral("tempmail.msg"));
    report.completed();
    return Outcome::Completed;
}

} // namespace tallowdeck
