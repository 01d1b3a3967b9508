#pragma once
// The upload of mails into a table: one new row per mail with the mapped values (mail
// properties and export formats, by mapping key) and the whole message in the message column;
// each uploaded mail is tagged with the user property "EProcessed" and, when asked, moved to
// Deleted Items at the end. The first mail that fails stops the run: the rows stored before
// it stay, the failing mail keeps no row, the mails after it are not touched.

#include <QList>
#include <QMetaProperty>
#include <QPointer>
#include <QString>

#include <vector>

#include "ColumnValues.h"
#include "TempFiles.h"

namespace db {
class MyField;
class MyTable;
}
namespace outlook {
class MailItem;
}

namespace tallowdeck {

struct MappingKey;

// One row of a mapping: the key (what to write, e.g. "sendername" or "EML Format") and the
// column that receives it. A row with an empty key or column writes nothing.
struct TUploadMapping {
    QString key;
    QString column;
};

// What to upload and how.
struct TUploadSettings {
    // In order; a key without a value of its own (Links, ReplyRecipients) writes nothing.
    QList<TUploadMapping> mapping;
    // The column for the whole message (a message file); empty for none.
    QString messageColumn;
    // Whether the uploaded mails go to Deleted Items.
    bool deleteAfter = false;
    // Where the exports and the message file are written, ending with "/"; made when missing.
    QString tempFolder;
};

// What a run tells the one who drives it, and asks of it.
class TUploadReport {
public:
    virtual ~TUploadReport() = default;
    // Before the table is opened and the first mail read.
    virtual void starting(int count) = 0;
    // Mail `index` (from 1) of `count`, sent by `sender`, is being read.
    virtual void uploading(int index, int count, const QString &sender) = 0;
    // Mail `index` has its row and its tag.
    virtual void uploaded(int index, int count) = 0;
    // Every mail has its row, and is moved when that was asked.
    virtual void completed() = 0;
    // The run stopped at a failure, before moving the uploaded mails. `sender` is that of the
    // current mail: the failing one, or the mail before an item that is none; empty when no
    // mail had been read. `reason` is the error's message (empty for an error that has none).
    virtual void failed(const QString &sender, const QString &reason) = 0;
};

class TUploadRun {
public:
    enum class Outcome { Completed, Failed };

    // `table` names the target table; its connection's post errors, and a row larger than the
    // server takes, go to its OnPostError first. `items` are the mails in their order; an item
    // that is no mail (or gone) fails the run at its turn.
    TUploadRun(db::MyTable &table, TUploadSettings settings, const QList<QObject *> &items);

    // Whatever fails inside the run is its failure (reported, not raised); only the move of
    // the uploaded mails after a failure may raise.
    Outcome run(TUploadReport &report);

private:
    outlook::MailItem *mailAt(int index) const;
    void upload(outlook::MailItem *mail);
    void writeMappedValues(outlook::MailItem *mail);
    void planMappedValues();
    // Refuses a row larger than the server takes, naming the mail, before it is sent.
    void checkRowSize(outlook::MailItem *mail);
    // After a failure: the items tagged "EProcessed" go to Deleted Items.
    void moveTaggedMails();

    db::MyTable &m_table;
    TUploadSettings m_settings;
    QList<QPointer<QObject>> m_items;
    // upload.msg, written for each mail.
    TempFile m_messageFile;
    // What each mapped row writes, looked up at the first mail.
    struct MappedValue {
        const MappingKey *key;
        db::MyField *field;
        ColumnKind kind;
        QMetaProperty property;
    };
    std::vector<MappedValue> m_plan;
    bool m_planned = false;
};

} // namespace tallowdeck
