// Tallowdeck's upload and download loops, driven through their wizards in mailhost on the
// offscreen platform against a private MariaDB server, each against its raw floor: the same
// rows through the same Qt Sql driver with nothing around them.
//
//   ratio upload/raw-insert          the upload of 200 mails (64 KB bodies, the whole message in a
//                                    long blob) against a loop of one prepared INSERT of the same
//                                    rows; target <= 1.5
//   ratio download/raw-select        the download by table of 200 stored messages of 64 KB against
//                                    a forward-only SELECT loop that writes each blob to a file;
//                                    target <= 2
//   ratio download-growth-100-1000   the download's cost per row at 1,000 rows against 100 (16 KB
//                                    messages); target <= 1.3
//   ratio download-memory/total-bytes  growth of resident memory (peak) during a download of 200
//                                    messages of 1 MB against the bytes downloaded; target <= 0.1
//   ratio upload-memory/total-bytes  growth of resident memory (peak) during an upload of 1,000 mails
//                                    of 500 KB, read for the first time, against the bytes of their
//                                    message files; target <= 0.1
//   ratio upload-cold-10000/raw-insert  the upload run over 10,000 mails of 50 KB (sender, subject,
//                                    date and the whole message), each read by the mail store for
//                                    the first time (a new store session per run), against the
//                                    prepared INSERT of the same rows built in memory, on a server
//                                    whose buffer pool holds both tables; target <= 1.5
//   ratio wizard-open-10000/selection-read  the upload wizard opening on 10,000 selected mails
//                                    (after its fixed wait) against reading their SenderName and
//                                    Subject from a freshly listed folder; target <= 1.5
//
// Two more lines, without targets, take the database layer's own part of a download alone (the
// rows streamed by a unidirectional query and written to the temporary file), against the same
// floors: the rest of a download is the mail store's import and move and the explorer's
// listing of the folder.
//
//   ratio download-rows/raw-select, ratio download-rows-memory/total-bytes
//
// Upload and download are each the best of five and three runs, taken in turns with their floors;
// the downloads of 100 and 1,000 rows are the best of three, in turns; the wizard's opening and
// the cold upload the best of three and five, in turns with their floors.
// The wizards' fixed waits (1 s before the upload loop, 3 s before the download loop) are left
// out: the time spent inside them, which the add-in counts, is taken off each measured run.
//
//   bench_tallowdeck        (temporary home, store and registry; needs mariadb-server)

#include "ExplorerWindow.h"
#include "HostApp.h"
#include "MariaDbServer.h"
#include "TallowdeckHost.h"
#include "addin/FixedWaits.h"

#include "UploadRun.h"
#include "db/MyConnection.h"
#include "db/MyDataSet.h"
#include "outlook/Application.h"
#include "outlook/Explorer.h"
#include "outlook/Folder.h"
#include "outlook/MailItem.h"
#include "outlook/StoreLocation.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kUploadMails = 200;
constexpr int kBodyBytes = 64 * 1024;
constexpr int kDownloadRows = 200;
constexpr int kGrowthSmall = 100, kGrowthLarge = 1000, kGrowthBytes = 16 * 1024;
constexpr int kMemoryRows = 200, kMemoryBytes = 1024 * 1024;
constexpr int kUploadMemoryMails = 1000, kUploadMemoryBytes = 500 * 1024;
constexpr int kBulkMails = 10000, kBulkBytes = 50 * 1024;

QByteArray makeMail(int i, int bodyBytes) {
    QByteArray body;
    body.reserve(bodyBytes + 80);
    while (body.size() < bodyBytes)
        body += "Line " + QByteArray::number(body.size()) + " of the report, as plain text.\r\n";
    return "From: Sender " + QByteArray::number(i % 37) + " <sender" + QByteArray::number(i % 37) +
           "@example.org>\r\nTo: desk@example.org\r\nSubject: Report " + QByteArray::number(i) +
           "\r\nDate: Tue, 05 Mar 2024 10:12:00 +0100\r\nMessage-ID: <r" + QByteArray::number(i) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

long kilobytes(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Restarts the peak resident size at the current one.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

template <class T> T *child(QWidget *form, const char *name) { return tallowdeckControl<T>(form, name); }

void choose(QComboBox *box, const QString &text) {
    if (!chooseEntry(box, text))
        qFatal("no entry %s", qPrintable(text));
}

class Bench {
public:
    bool start();
    void finish();
    double upload();
    // Uploads mails into table `t` as upload() does; the seconds without the fixed wait.
    double upload(const QList<outlook::MailItem *> &mails, const QString &table);
    // Resident memory (KB) when the last upload started and at its peak.
    long uploadStartKb() const { return m_uploadStartKb; }
    long uploadPeakKb() const { return m_uploadPeakKb; }
    // Delivers `count` mails of `bytes` into a new folder (not timed) and lists it.
    QList<outlook::MailItem *> deliverMails(const QString &folder, int count, int bytes);
    // The bytes in the message column of table `t`, which must hold `rows` rows.
    qint64 uploadedBytes(const QString &table, int rows);
    double rawInsert();
    // Stores `rows` messages of `bytes` in table `t` (not timed).
    void storeMessages(const QString &table, int rows, int bytes);
    // Downloads table `t` into an empty current folder; the seconds without the fixed wait.
    double download(const QString &table);
    double rawSelect(const QString &table);
    // The database layer's part of a download: rows streamed into the temporary file.
    double streamedRows(const QString &table);

    // 10,000 mails of 50 KB in the folder Bulk (not timed) and a server for their uploads.
    bool startBulk();
    // The upload run over the Bulk folder read by a new store session; the seconds.
    double coldUpload();
    // The prepared INSERT of the rows the cold upload stored, built in memory beforehand.
    double coldRawInsert();
    // The upload wizard opening on the Bulk mails, without its fixed wait.
    double wizardOpen();
    // SenderName and Subject of the Bulk mails, read from a freshly listed folder.
    double selectionRead();

private:
    void runWizard(const QString &caption, const QString &form, const std::function<void(QDialog *)> &steps);
    // The add-ins count the time spent in their fixed waits.
    double fixedWaitSeconds() const { return double(addin::fixedWaitNanoseconds()) / 1e9; }
    outlook::Application *app() const { return m_host.app->outlookApp(); }
    QSqlDatabase raw();

    TallowdeckHost m_host;
    QList<outlook::MailItem *> m_mails;
    QList<outlook::MailItem *> m_bulk;
    QString m_bulkId;
    MariaDbServer m_bulkServer;
    db::MyConnection m_bulkConnection;
    QList<QVariantList> m_bulkRows;
    outlook::Folder *m_target = nullptr;
    QTemporaryDir m_files;
    long m_uploadStartKb = 0, m_uploadPeakKb = 0;
};

// The raw floor: the prepared `insert` run for each row, the values bound; the seconds.
double timedInserts(QSqlDatabase db, const QString &insert, const QList<QVariantList> &rows) {
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.prepare(insert);
    for (const QVariantList &row : rows) {
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row[i]);
        if (!q.exec())
            qFatal("raw insert: %s", qPrintable(q.lastError().text()));
    }
    return t.nsecsElapsed() / 1e9;
}

QSqlDatabase Bench::raw() {
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("raw"), false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("raw"));
        db.setHostName(m_host.server.host());
        db.setPort(m_host.server.port());
        db.setUserName(MariaDbServer::user());
        db.setPassword(MariaDbServer::password());
        db.setDatabaseName(QStringLiteral("bench"));
    }
    if (!db.isOpen() && !db.open())
        qFatal("raw connection: %s", qPrintable(db.lastError().text()));
    return db;
}

bool Bench::start() {
    QString error;
    if (!m_host.start(&error)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(error));
        return false;
    }
    m_host.connectToNewDatabase(QStringLiteral("bench"));
    db::MyConnection *c = m_host.connection();
    for (const char *table : {"uploaded", "raw_inserted", "upload_memory"})
        c->execute(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(200), "
                                  "subject VARCHAR(200), sent DATETIME, body LONGTEXT, message LONGBLOB)")
                       .arg(QLatin1String(table)));
    outlook::Folder *inbox = app()->session()->defaultFolder(outlook::olFolderInbox);
    for (int i = 0; i < kUploadMails; ++i)
        m_mails << outlook::MailItem::fromMessageFile(app(), makeMail(i, kBodyBytes))->move(inbox);
    m_target = inbox->folders()->add(QStringLiteral("Downloads"));
    return true;
}

void Bench::finish() {
    for (const QString &name : {QStringLiteral("raw"), QStringLiteral("bulkraw")}) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_bulkConnection.Disconnect();
    m_bulkServer.stop();
    m_host.stop();
}

void Bench::runWizard(const QString &caption, const QString &formName,
                      const std::function<void(QDialog *)> &steps) {
    if (!runTallowdeckWizard(m_host.window, caption, formName, steps))
        qFatal("the wizard %s did not open", qPrintable(formName));
}

double Bench::upload() { return upload(m_mails, QStringLiteral("uploaded")); }

double Bench::upload(const QList<outlook::MailItem *> &mails, const QString &table) {
    QList<QObject *> selection(mails.begin(), mails.end());
    app()->activeExplorer()->setSelection(selection);
    double seconds = 0;
    runWizard(QStringLiteral("MySQL Upload"), QStringLiteral("Upload"), [&](QDialog *w) {
        choose(child<QComboBox>(w, "sTableList"), table);
        child<QPushButton>(w, "sContinue")->click();
        if (!mapUploadColumns(
                w, {{"sendername", "sender"}, {"Subject", "subject"}, {"senton", "sent"}, {"Body", "body"}},
                QStringLiteral("message")))
            qFatal("no long-blob column");
        child<QPushButton>(w, "sContinue2")->click();
        resetPeak();
        m_uploadStartKb = kilobytes("VmRSS:");
        const double waitedBefore = fixedWaitSeconds();
        QElapsedTimer t;
        t.start();
        child<QPushButton>(w, "sUpload")->click();
        seconds = t.nsecsElapsed() / 1e9 - (fixedWaitSeconds() - waitedBefore);
        m_uploadPeakKb = kilobytes("VmHWM:");
        const QString done = child<QLabel>(w, "LBLProg")->text();
        if (!done.endsWith(QLatin1String("(Completed)")))
            qFatal("upload: %s", qPrintable(done));
    });
    return seconds;
}

QList<outlook::MailItem *> Bench::deliverMails(const QString &folder, int count, int bytes) {
    outlook::Folder *f = app()->session()->defaultFolder(outlook::olFolderInbox)->folders()->add(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(f->dirPath() + QStringLiteral("/cur/%1.M%2P1Q1.bench:2,S").arg(1700000000 + i).arg(i));
        const QByteArray mail = makeMail(i, bytes);
        if (!file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
    return f->items()->list();
}

qint64 Bench::uploadedBytes(const QString &table, int rows) {
    QSqlQuery q(raw());
    if (!q.exec(QStringLiteral("SELECT COUNT(*), SUM(LENGTH(message)) FROM %1").arg(table)) || !q.next() ||
        q.value(0).toInt() != rows)
        qFatal("the upload did not store %d rows in %s", rows, qPrintable(table));
    return q.value(1).toLongLong();
}

double Bench::rawInsert() {
    // The same rows as the upload stores them, prepared once.
    QList<QVariantList> rows;
    QSqlQuery read(raw());
    read.setForwardOnly(true);
    read.exec(QStringLiteral("SELECT sender, subject, sent, body, message FROM uploaded ORDER BY id LIMIT %1")
                  .arg(kUploadMails));
    while (read.next())
        rows << QVariantList{read.value(0), read.value(1), read.value(2), read.value(3), read.value(4)};
    if (rows.size() != kUploadMails)
        qFatal("the upload stored %lld rows", qlonglong(rows.size()));
    return timedInserts(raw(),
                        QStringLiteral("INSERT INTO `raw_inserted` (`sender`,`subject`,`sent`,`body`,`message`) "
                                       "VALUES (?,?,?,?,?)"),
                        rows);
}

void Bench::storeMessages(const QString &table, int rows, int bytes) {
    QSqlQuery q(raw());
    q.exec(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, msg LONGBLOB)").arg(table));
    q.prepare(QStringLiteral("INSERT INTO %1 (msg) VALUES (?)").arg(table));
    for (int i = 0; i < rows; ++i) {
        q.bindValue(0, makeMail(i, bytes));
        if (!q.exec())
            qFatal("store: %s", qPrintable(q.lastError().text()));
    }
}

double Bench::download(const QString &table) {
    for (outlook::MailItem *m : m_target->items()->list())
        m->remove();
    app()->activeExplorer()->setCurrentFolder(m_target);
    double seconds = 0;
    runWizard(QStringLiteral("Download"), QStringLiteral("Download"), [&](QDialog *w) {
        child<QRadioButton>(w, "cQuerySelectRB2")->setChecked(true);
        child<QPushButton>(w, "sContinue2")->click();
        choose(child<QComboBox>(w, "sTableList"), table);
        choose(child<QComboBox>(w, "sComboBox1"), QStringLiteral("msg"));
        child<QPushButton>(w, "sButton7")->click();
        const double waitedBefore = fixedWaitSeconds();
        QElapsedTimer t;
        t.start();
        child<QPushButton>(w, "sButton10")->click();
        seconds = t.nsecsElapsed() / 1e9 - (fixedWaitSeconds() - waitedBefore);
        const QString done = child<QLabel>(w, "sLabel36")->text();
        if (!child<QLabel>(w, "ProgLBL")->text().startsWith(QLatin1String("Completed")))
            qFatal("download: %s", qPrintable(child<QLabel>(w, "ProgLBL")->text()));
        std::printf("  %s: %s\n", qPrintable(table), qPrintable(done));
    });
    return seconds;
}

double Bench::rawSelect(const QString &table) {
    const QString path = m_files.filePath(QStringLiteral("raw.msg"));
    QElapsedTimer t;
    t.start();
    QSqlQuery q(raw());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(table)))
        qFatal("raw select: %s", qPrintable(q.lastError().text()));
    while (q.next()) {
        QFile f(path);
        const QByteArray bytes = q.value(1).toByteArray();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("raw select: cannot write %s", qPrintable(path));
    }
    return t.nsecsElapsed() / 1e9;
}

double Bench::streamedRows(const QString &table) {
    db::MyConnection c;
    setServerLogin(c, m_host.server);
    c.setDatabase(QStringLiteral("bench"));
    const QString path = m_files.filePath(QStringLiteral("streamed.msg"));
    QElapsedTimer t;
    t.start();
    db::MyQuery q;
    q.setConnection(&c);
    q.setUniDirectional(true);
    q.setSQL(QStringLiteral("SELECT * FROM %1").arg(db::quoteIdentifier(table)));
    q.Open();
    db::MyField &field = q.FieldByName(QStringLiteral("msg"));
    while (!q.Eof()) {
        field.SaveToFile(path);
        q.Next();
    }
    return t.nsecsElapsed() / 1e9;
}

bool Bench::startBulk() {
    // Both tables in memory, and commits that do not wait for the disk: neither side of the
    // ratio waits for it.
    m_bulkServer.addOptions({QStringLiteral("--innodb-buffer-pool-size=2G"),
                             QStringLiteral("--innodb-log-file-size=1G"),
                             QStringLiteral("--innodb-flush-log-at-trx-commit=2")});
    QString error;
    if (!m_bulkServer.start(&error)) {
        std::fprintf(stderr, "bulk server: %s\n", qPrintable(error));
        return false;
    }
    setServerLogin(m_bulkConnection, m_bulkServer);
    m_bulkConnection.execute(QStringLiteral("CREATE DATABASE bulk"));
    m_bulkConnection.setDatabase(QStringLiteral("bulk"));
    for (const char *table : {"cold_uploaded", "cold_inserted"})
        m_bulkConnection.execute(
            QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, sender VARCHAR(200), "
                           "subject VARCHAR(200), sent DATETIME, message LONGBLOB)")
                .arg(QLatin1String(table)));
    outlook::Folder *bulk =
        app()->session()->defaultFolder(outlook::olFolderInbox)->folders()->add(QStringLiteral("Bulk"));
    m_bulkId = bulk->entryId();
    outlook::MailBatch batch(bulk);
    for (int i = 0; i < kBulkMails; ++i) {
        outlook::MailItem *mail = outlook::MailItem::fromMessageFile(app(), makeMail(i, kBulkBytes));
        batch.add(mail);
        m_bulk << mail;
        if (batch.size() == 500)
            batch.commit();
    }
    batch.commit();
    return bulk->items()->count() == kBulkMails;
}

// The sender, subject and date, and the whole message in the long blob.
const QList<tallowdeck::TUploadMapping> bulkMapping = {
    {"sendername", "sender"}, {"Subject", "subject"}, {"senton", "sent"}};

struct SilentReport : tallowdeck::TUploadReport {
    int count = 0;
    QString failure;
    void starting(int) override {}
    void uploading(int, int, const QString &) override {}
    void uploaded(int index, int) override { count = index; }
    void completed() override {}
    void failed(const QString &sender, const QString &reason) override { failure = sender + ": " + reason; }
};

double Bench::coldUpload() {
    m_bulkConnection.execute(QStringLiteral("TRUNCATE TABLE cold_uploaded"));
    db::MyTable table;
    table.setConnection(&m_bulkConnection);
    table.setTableName(QStringLiteral("cold_uploaded"));
    table.Open();
    tallowdeck::TUploadSettings settings;
    settings.mapping = bulkMapping;
    settings.messageColumn = QStringLiteral("message");
    settings.tempFolder = m_files.filePath(QStringLiteral("upload/"));
    // A new session on the store: every mail is read for the first time by the run. The folder
    // is listed before, as the explorer lists the selection before the upload.
    auto session = std::make_unique<outlook::Application>(outlook::storeRootDir());
    QList<QObject *> items;
    for (outlook::MailItem *m : session->session()->folderFromId(m_bulkId)->items()->list())
        items << m;
    QElapsedTimer t;
    t.start();
    SilentReport report;
    const auto outcome = tallowdeck::TUploadRun(table, settings, items).run(report);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (outcome != tallowdeck::TUploadRun::Outcome::Completed || report.count != kBulkMails)
        qFatal("cold upload: %d mails, %s", report.count, qPrintable(report.failure));
    QSqlQuery count = m_bulkConnection.execute(QStringLiteral("SELECT COUNT(*), SUM(LENGTH(message) > %1) "
                                                              "FROM cold_uploaded")
                                                   .arg(kBulkBytes));
    if (!count.next() || count.value(0).toInt() != kBulkMails || count.value(1).toInt() != kBulkMails)
        qFatal("cold upload stored %d rows", count.value(0).toInt());
    return seconds;
}

double Bench::coldRawInsert() {
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bulkraw"), false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bulkraw"));
        db.setHostName(m_bulkServer.host());
        db.setPort(m_bulkServer.port());
        db.setUserName(MariaDbServer::user());
        db.setPassword(MariaDbServer::password());
        db.setDatabaseName(QStringLiteral("bulk"));
        if (!db.open())
            qFatal("bulk raw connection: %s", qPrintable(db.lastError().text()));
    }
    if (m_bulkRows.isEmpty()) {
        QSqlQuery read(db);
        read.setForwardOnly(true);
        read.exec(QStringLiteral("SELECT sender, subject, sent, message FROM cold_uploaded ORDER BY id"));
        while (read.next())
            m_bulkRows << QVariantList{read.value(0), read.value(1), read.value(2), read.value(3)};
        if (m_bulkRows.size() != kBulkMails)
            qFatal("the cold upload stored %lld rows", qlonglong(m_bulkRows.size()));
    }
    QSqlQuery(db).exec(QStringLiteral("TRUNCATE TABLE cold_inserted"));
    return timedInserts(
        db, QStringLiteral("INSERT INTO `cold_inserted` (`sender`,`subject`,`sent`,`message`) VALUES (?,?,?,?)"),
        m_bulkRows);
}

double Bench::wizardOpen() {
    app()->activeExplorer()->setSelection(m_bulk);
    const double waitedBefore = fixedWaitSeconds();
    QElapsedTimer t;
    t.start();
    double seconds = 0;
    runWizard(QStringLiteral("MySQL Upload"), QStringLiteral("Upload"), [&](QDialog *w) {
        seconds = t.nsecsElapsed() / 1e9 - (fixedWaitSeconds() - waitedBefore);
        const int rows = child<QTreeWidget>(w, "sListView1")->topLevelItemCount();
        if (rows != kBulkMails)
            qFatal("the wizard lists %d mails", rows);
    });
    return seconds;
}

double Bench::selectionRead() {
    QElapsedTimer t;
    t.start();
    outlook::Application session(outlook::storeRootDir());
    qsizetype characters = 0;
    int read = 0;
    for (outlook::MailItem *m : session.session()->folderFromId(m_bulkId)->items()->list()) {
        characters += m->senderName().size() + m->subject().size();
        ++read;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    if (read != kBulkMails || characters < qsizetype(kBulkMails) * 10)
        qFatal("the selection read %d mails", read);
    return seconds;
}

// The best of `runs` runs of each, taken in turns so that both see the same load of the machine.
std::pair<double, double> bestInTurns(int runs, const std::function<double()> &a,
                                      const std::function<double()> &b) {
    double bestA = 1e300, bestB = 1e300;
    for (int i = 0; i < runs; ++i) {
        bestA = std::min(bestA, a());
        bestB = std::min(bestB, b());
    }
    return {bestA, bestB};
}

} // namespace

int main(int argc, char **argv) {
    // Everything in a temporary home: the user's own store, registry and data are not touched.
    QTemporaryDir home;
    for (const auto &[name, sub] :
         {std::pair{"HOME", ""}, std::pair{"XDG_DATA_HOME", "/.local/share"},
          std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_RUNTIME_DIR", "/run"},
          std::pair{"MAILHOST_REGISTRY_DIR", "/registry"}})
        qputenv(name, (home.path() + QLatin1String(sub)).toLocal8Bit());
    qunsetenv("MAILHOST_STORE_DIR");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    Bench bench;
    if (!bench.start())
        return 2;
    bool met = true;
    const auto report = [&met](const char *name, double value, double target) {
        std::printf("ratio %s: %.2f   (target <= %.2f)\n", name, value, target);
        met = met && value <= target;
    };

    const auto [up, insert] = bestInTurns(
        5, [&] { return bench.upload(); }, [&] { return bench.rawInsert(); });
    std::printf("upload of %d mails: %.3f s; raw inserts: %.3f s\n", kUploadMails, up, insert);
    report("upload/raw-insert", up / insert, 1.5);

    bench.storeMessages(QStringLiteral("stored"), kDownloadRows, kBodyBytes);
    const auto [down, select] = bestInTurns(
        3, [&] { return bench.download(QStringLiteral("stored")); },
        [&] { return bench.rawSelect(QStringLiteral("stored")); });
    const double streamed =
        bestInTurns(
            3, [&] { return bench.streamedRows(QStringLiteral("stored")); }, [] { return 0.0; })
            .first;
    std::printf("download of %d rows: %.3f s; raw select loop: %.3f s; the rows streamed by the database "
                "layer: %.3f s\n",
                kDownloadRows, down, select, streamed);
    report("download/raw-select", down / select, 2.0);
    std::printf("ratio download-rows/raw-select: %.2f   (the database layer's part; no target)\n",
                streamed / select);

    bench.storeMessages(QStringLiteral("small"), kGrowthSmall, kGrowthBytes);
    bench.storeMessages(QStringLiteral("large"), kGrowthLarge, kGrowthBytes);
    // In turns too: each new mail file costs the file system an inode, whose price depends on
    // what other processes of the machine have just deleted.
    const auto [small, large] = bestInTurns(
        3, [&] { return bench.download(QStringLiteral("small")); },
        [&] { return bench.download(QStringLiteral("large")); });
    std::printf("download per row: %.3f ms at %d rows, %.3f ms at %d rows\n", small * 1000 / kGrowthSmall,
                kGrowthSmall, large * 1000 / kGrowthLarge, kGrowthLarge);
    report("download-growth-100-1000", (large / kGrowthLarge) / (small / kGrowthSmall), 1.3);

    bench.storeMessages(QStringLiteral("big"), kMemoryRows, kMemoryBytes);
    const double total = double(kMemoryRows) * kMemoryBytes;
    resetPeak();
    const long rowsBefore = kilobytes("VmRSS:");
    bench.streamedRows(QStringLiteral("big"));
    const long rowsPeak = kilobytes("VmHWM:");
    std::printf("ratio download-rows-memory/total-bytes: %.3f   (the database layer's part; no target)\n",
                double(rowsPeak - rowsBefore) * 1024 / total);
    resetPeak();
    const long before = kilobytes("VmRSS:");
    bench.download(QStringLiteral("big"));
    const long peak = kilobytes("VmHWM:");
    std::printf("resident memory: %ld KB before the download, %ld KB at its peak, %.0f KB downloaded\n",
                before, peak, total / 1024);
    report("download-memory/total-bytes", double(peak - before) * 1024 / total, 0.1);

    const QList<outlook::MailItem *> memoryMails =
        bench.deliverMails(QStringLiteral("Memory"), kUploadMemoryMails, kUploadMemoryBytes);
    bench.upload(memoryMails, QStringLiteral("upload_memory"));
    const double uploaded = double(bench.uploadedBytes(QStringLiteral("upload_memory"), kUploadMemoryMails));
    std::printf("resident memory: %ld KB when the upload started, %ld KB at its peak, %.0f KB of message files\n",
                bench.uploadStartKb(), bench.uploadPeakKb(), uploaded / 1024);
    report("upload-memory/total-bytes", double(bench.uploadPeakKb() - bench.uploadStartKb()) * 1024 / uploaded,
           0.1);

    if (!bench.startBulk())
        return 2;
    const auto [opened, listed] = bestInTurns(
        3, [&] { return bench.wizardOpen(); }, [&] { return bench.selectionRead(); });
    std::printf("upload wizard open on %d mails: %.3f s; their selection read: %.3f s\n", kBulkMails, opened,
                listed);
    report("wizard-open-10000/selection-read", opened / listed, 1.5);
    const auto [cold, coldInsert] = bestInTurns(
        5, [&] { return bench.coldUpload(); }, [&] { return bench.coldRawInsert(); });
    std::printf("upload of %d mails read cold: %.3f s; raw inserts: %.3f s\n", kBulkMails, cold, coldInsert);
    report("upload-cold-10000/raw-insert", cold / coldInsert, 1.5);

    bench.finish();
    std::printf(met ? "all targets met\n" : "some targets missed\n");
    return met ? 0 : 1;
}
