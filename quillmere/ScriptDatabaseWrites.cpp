#include "ScriptDatabaseWrites.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryFile>

namespace quillmere {

namespace {

// SQLite's primary result codes of a refused write.
constexpr int SqliteReadOnly = 8;
constexpr int SqliteCantOpen = 14; // the journal beside the file could not be made

} // namespace

QString ScriptDatabaseReadOnlyReason(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return QStringLiteral("the file cannot be written: %1").arg(f.errorString());
    f.close();
    const QString folder = QFileInfo(file).absolutePath();
    QTemporaryFile journal(folder + QStringLiteral("/.PHPData-XXXXXX"));
    if (!journal.open())
        return QStringLiteral("its folder %1 takes no new file, which the database needs beside it for a "
                              "change: %2")
            .arg(folder, journal.errorString());
    return {};
}

QString ScriptDatabaseError(const QSqlDatabase &db, const QSqlError &error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code != SqliteReadOnly && code != SqliteCantOpen)
        return error.text();
    const QString file = db.databaseName();
    QString reason = ScriptDatabaseReadOnlyReason(file);
    if (reason.isEmpty()) {
        if (code == SqliteCantOpen)
            return error.text();
        reason = QStringLiteral("it was opened read-only; start the add-in again to change it");
    }
    return QStringLiteral("The script database %1 is read-only, so the change was not saved: %2.")
        .arg(file, reason);
}

} // namespace quillmere
