#pragma once
// Whether the script database can take a change, and what a refused change says: a read-only
// file, or a folder that takes no journal beside it, is named with its cause instead of
// SQLite's "attempt to write a readonly database".

#include <QString>

class QSqlDatabase;
class QSqlError;

namespace quillmere {

// Why the database file `file` cannot be changed ("the file cannot be written: Permission
// denied", ...); empty when it can.
QString ScriptDatabaseReadOnlyReason(const QString &file);

// The message of a failed statement on `db`: for a write refused as read-only, the file and
// the cause; else the database's own text.
QString ScriptDatabaseError(const QSqlDatabase &db, const QSqlError &error);

} // namespace quillmere
