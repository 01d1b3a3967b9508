#pragma once
// One download of stored messages: the rows of a statement, read one at a time, each row's
// message column written to a message file, imported with an RDO session and stored in the
// target folder in batches. The run tells what it did through TDownloadProgress.

#include <QString>

namespace db {
class MyQuery;
} // namespace db

namespace tallowdeck {

// What a download run reports to the one who drives it, in this order for each batch:
// rowsRead, then (once the batch is stored) mailsStored, then idle. importFailed comes as the
// row fails; downloadCompleted once after the last row of a run that did not fail.
class TDownloadProgress {
public:
    virtual ~TDownloadProgress() = default;
    // The statement gave rows; the download of them begins.
    virtual void downloadBegun() = 0;
    // `rows` rows read so far, the last of them in `lastRowNanoseconds`.
    virtual void rowsRead(int rows, qint64 lastRowNanoseconds) = 0;
    // `mails` mails stored so far; the last of them came from row `lastRow` (1-based).
    virtual void mailsStored(int mails, int lastRow, const QString &lastSubject) = 0;
    // A row whose column held no message; `errors` such rows so far.
    virtual void importFailed(int errors) = 0;
    virtual void downloadCompleted(int rows) = 0;
    // Whether the driver wants a report now; the run also reports whenever a batch is full.
    virtual bool reportDue() = 0;
    // After each report: the driver may keep its window live.
    virtual void idle() = 0;
};

class TDownloadRun {
public:
    // Runs `sql` on `query` (which is left closed afterwards) and takes each row's `column`
    // through the message file `filePath` (removed afterwards) into the folder with the entry
    // ID `targetEntryId`.
    TDownloadRun(db::MyQuery &query, const QString &sql, const QString &column, const QString &filePath,
                 const QString &targetEntryId);

    // The RDO session logs on before the statement's rows are looked at (else only when there
    // are some).
    bool LogonBeforeRows = true;

    // Errors of the statement, of reading the rows (a lost server, say), of the temp file, the
    // session, the folder or storing a batch end the run and are raised, after the mails read
    // before them have been stored and reported.
    void run(TDownloadProgress &progress);

    int rows() const { return m_rows; }
    int stored() const { return m_stored; }
    int errors() const { return m_errors; }

private:
    db::MyQuery &m_query;
    QString m_sql, m_column, m_path, m_target;
    int m_rows = 0, m_stored = 0, m_errors = 0;
};

} // namespace tallowdeck
