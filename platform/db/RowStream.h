#pragma once
// The rows of one statement read from the server one at a time (the client library's
// unbuffered result): only the current row is held in memory.

#include "MyError.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

namespace db {

class MyConnection;

class RowStream {
public:
    struct Column {
        QString name;
        QMetaType type;
    };
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    const std::vector<Column> &columns() const { return m_columns; }
    // Reads the next row into `row`; false at the end of the rows (the stream is then
    // finished). A failed read or a stream ended by another statement raises.
    bool next(QVariantList &row);
    bool finished() const { return m_result == nullptr; }

private:
    friend class MyConnection;
    RowStream(MyConnection *connection, void *result, QObject *component);
    // Frees the result (reading what is left of it); `byStatement`: another statement ended it.
    void finish(bool byStatement = false);

    QPointer<MyConnection> m_connection;
    void *m_result;
    QObject *m_component;
    std::vector<Column> m_columns;
    bool m_endedByStatement = false;
};

} // namespace db
