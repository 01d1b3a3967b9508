#include "DownloadRun.h"

#include "TempFiles.h"

#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "redemption/RDOSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <memory>
#include <utility>

namespace tallowdeck {

namespace {
// A batch of downloaded mails is stored at the latest when it holds this many mails or bytes.
constexpr int kBatchMails = 64;
constexpr qint64 kBatchBytes = 8 * 1024 * 1024;
} // namespace

TDownloadRun::TDownloadRun(db::MyQuery &query, const QString &sql, const QString &column,
                           const QString &filePath, const QString &targetEntryId)
    : m_query(query), m_sql(sql), m_column(column), m_path(filePath), m_target(targetEntryId) {}

void TDownloadRun::run(TDownloadProgress &progress) {
    m_rows = m_stored = m_errors = 0;
    // Errors of the run (a lost connection while the rows stream in, say) are raised.
    const db::LoudErrors loud(m_query.Connection());
    // The rows come one at a time, each freed when the next is read.
    m_query.setUniDirectional(true);
    const std::unique_ptr<db::MyQuery, void (*)(db::MyQuery *)> buffered(&m_query, [](db::MyQuery *q) {
        q->Close();
        q->setUniDirectional(false);
    });
    m_query.setSQL(m_sql);
    m_query.Execute();

    redemption::RDOSession session;
    if (LogonBeforeRows)
        session.Logon();
    if (!m_query.Active() || m_query.IsEmpty())
        return;
    if (!LogonBeforeRows)
        session.Logon();
    progress.downloadBegun();
    db::MyField &field = m_query.FieldByName(m_column);

    PrepareTempFolder(QFileInfo(m_path).absolutePath());
    // The message file holds one stored message at a time and goes when the run ends.
    const std::unique_ptr<const QString, void (*)(const QString *)> removeFile(
        &m_path, [](const QString *p) { QFile::remove(*p); });

    // The folder is looked up once; the mails go into it in batches, each made durable at
    // once (one flush to disk for many files), and a mail counts as downloaded once its batch
    // is stored.
    outlook::Folder *folder = session.folderFromId(m_target);
    outlook::MailBatch batch(folder);
    // The row number and subject of each mail in the batch.
    QList<std::pair<int, QString>> batched;
    qint64 rowNanoseconds = 1;
    const auto report = [&] {
        const QList<std::pair<int, QString>> rows = std::exchange(batched, {});
        progress.rowsRead(m_rows, rowNanoseconds);
        int stored = 0;
        const auto count = [&] {
            if (stored == 0)
                return;
            m_stored += stored;
            progress.mailsStored(m_stored, rows[stored - 1].first, rows[stored - 1].second);
        };
        try {
            batch.commit(&stored);
        } catch (...) {
            count();
            throw;
        }
        count();
    };
    try {
        m_query.First();
        while (!m_query.Eof()) {
            QElapsedTimer timer;
            timer.start();
            WriteTempFile(m_path, field.AsBytes());
            ++m_rows;
            outlook::MailItem *message = nullptr;
            try {
                message = session.messageFromMsgFile(m_path);
                message->setReminderSet(false);
            } catch (const outlook::EOutlookError &) {
                delete message;
                progress.importFailed(++m_errors);
                rowNanoseconds = qMax<qint64>(timer.nsecsElapsed(), 1);
                m_query.Next();
                continue;
            }
            // The batch owns no mail: a stored one belongs to its folder, the others to the session.
            batch.add(message);
            batched.append({m_rows, message->subject()});
            rowNanoseconds = qMax<qint64>(timer.nsecsElapsed(), 1);
            m_query.Next();
            if (progress.reportDue() || batch.size() >= kBatchMails || batch.bytes() >= kBatchBytes) {
                report();
                progress.idle();
            }
        }
        report();
    } catch (...) {
        // What was read before the failure is kept and counted.
        try {
            report();
        } catch (const std::exception &) {
        }
        throw;
    }
    progress.downloadCompleted(m_rows);
}

} // namespace tallowdeck
