/*
 * Holds a statement's result as rows behind a cursor, and adds rows to a table with INSERT. Open
 * lets the subclass run its statement through openStreamed or openQuery; openOn then builds the
 * fields and either copies all rows into m_rows or takes over a stream and keeps just its current
 * row there. m_recNo counts rows from 1, and loadRow copies the current row into the fields, where
 * callers read it. A MyTable is opened for its columns alone and then goes through Insert, field
 * assignment and Post or Cancel.
 */
#include "MyDataSet.h"

#include "MyConnection.h"
#include "RowStream.h"

#include <QFile>
#include <QSqlField>
#include <QSqlRecord>

#include <utility>

namespace db {

QString MyField::AsString() const {
    // Bytes are taken as UTF-8, matching AsBytes, which turns text into UTF-8. A null value gives
    // an empty string.
    if (m_value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(m_value.toByteArray());
    return m_value.toString();
}

// Null, or text that is not a number, gives 0.
qint64 MyField::AsInteger() const { return m_value.toLongLong(); }

QByteArray MyField::AsBytes() const {
    if (m_value.typeId() == QMetaType::QString)
        return m_value.toString().toUtf8();
    return m_value.toByteArray();
}

void MyField::setValue(const QVariant &v) {
    m_value = v;
    // Marks the field for the next INSERT. A null set here is sent as NULL, while a field never
    // set is left out and gets the column's default.
    m_assigned = true;
}

void MyField::LoadFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    // Reached only when the file opened, so a missing file leaves the field's old value and flag
    // alone. The content is stored as bytes, not text.
    setValue(file.readAll());
}

void MyField::SaveToFile(const QString &path) const {
    QFile file(path);
    // A value of 30 bytes saved over a file of 100 writes the first 30 and then cuts the file to
    // 30; the cut is made only after a full write.
    const QByteArray bytes = AsBytes();
    // Overwritten in place and cut to its new size: emptying a file first makes the file
    // system write it out at once.
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size() || !file.resize(bytes.size()))
        throw EDatabaseError(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

MyDataSet::MyDataSet(QObject *owner) : QObject(owner) {}

MyDataSet::~MyDataSet() {
    // The stream reads from the connection's session, so it is freed before the dataset leaves the
    // connection.
    m_stream.reset();
    if (m_connection)
        m_connection->detach(this);
}

MyConnection *MyDataSet::Connection() const { return m_connection; }

void MyDataSet::setConnection(MyConnection *connection) {
    if (connection == m_connection)
        return;
    // Closing comes first: a stream must end on the connection it was opened on, and rows of the
    // old connection must not show under the new one. Null is allowed and leaves the dataset
    // unattached.
    Close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

MyConnection &MyDataSet::requireConnection() {
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("%1: Missing Connection").arg(objectName()));
    return *m_connection;
}

void MyDataSet::requireActive() const {
    if (m_state == DataSetState::dsInactive)
        throw EDatabaseError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()));
}

void MyDataSet::Open() {
    if (Active())
        return;
    // True means that the subclass has run the statement itself. The dataset is then active only
    // if the statement had a result set.
    if (openStreamed()) {
        if (!Active())
            throw EDatabaseError(QStringLiteral("%1: Query has returned no rows").arg(objectName()));
        return;
    }
    QSqlQuery query = openQuery();
    // The message means that there is no result set at all; a SELECT that finds nothing opens
    // normally, at its end. The statement has already run when this is raised.
    if (!query.isSelect())
        throw EDatabaseError(QStringLiteral("%1: Query has returned no rows").arg(objectName()));
    openOn(std::move(query));
}

void MyDataSet::openOn(QSqlQuery query) {
    const QSqlRecord record = query.record();
    m_fields.clear();
    for (int i = 0; i < record.count(); ++i) {
        MyField field;
        field.m_name = record.fieldName(i);
        field.m_type = record.field(i).metaType();
        m_fields.push_back(field);
    }
    // The rows are read at once, so that they outlive the session they came from.
    m_rows.clear();
    // The driver reports -1 when it does not know the number of rows.
    if (query.size() > 0)
        m_rows.reserve(size_t(query.size()));
    while (query.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row << query.value(i);
        m_rows.push_back(std::move(row));
    }
    m_recordCount = int(m_rows.size());
    // First refuses an inactive dataset, so the state and the count are set before it. Listeners
    // are told last, when the fields already hold the first row.
    m_state = DataSetState::dsBrowse;
    First();
    emit changed();
    if (AfterOpen)
        AfterOpen(this);
}

void MyDataSet::openOn(std::unique_ptr<RowStream> stream) {
    m_fields.clear();
    for (const RowStream::Column &c : stream->columns()) {
        MyField field;
        field.m_name = c.name;
        field.m_type = c.type;
        m_fields.push_back(field);
    }
    // The columns were copied from the stream above, before it is moved from.
    m_stream = std::move(stream);
    m_rows.clear();
    m_rowBase = 0;
    m_recordCount = 0;
    m_state = DataSetState::dsBrowse;
    // The first row is read at once, which shows whether there is one: m_recNo becomes 1, or 0 for
    // an empty result.
    m_eof = !readStreamRow();
    m_recNo = m_eof ? 0 : 1;
    loadRow();
    emit changed();
    if (AfterOpen)
        AfterOpen(this);
}

bool MyDataSet::readStreamRow() {
    // m_rows holds one streamed row at most, and m_rowBase is its index from 0. Over two rows: the
    // first read leaves base 0 and count 1, the second base 1 and count 2, the third finds the end
    // and leaves base 2, count 2 and no row.
    if (m_rows.empty())
        m_rows.emplace_back();
    else
        ++m_rowBase;
    // The row read before is freed as the next one is read into its place.
    if (!m_stream->next(m_rows.front())) {
        m_rows.clear();
        return false;
    }
    ++m_recordCount;
    return true;
}

void MyDataSet::Close() {
    const bool wasActive = Active();
    // Freeing the stream first gives up its unread rows while the connection is still set.
    m_stream.reset();
    m_rowBase = 0;
    m_rows.clear();
    m_fields.clear();
    m_recordCount = 0;
    m_recNo = 0;
    m_eof = true;
    m_state = DataSetState::dsInactive;
    // Closing a closed dataset stays silent, so callers such as setSQL can close without asking.
    if (wasActive)
        emit changed();
}

QVariant MyDataSet::value(int row, int column) const {
    // `row` counts from the start of the result. With m_rowBase at 4, row 4 is the one held and
    // row 3 becomes -1, which gives an invalid value like any other position out of range.
    row -= m_rowBase;
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= FieldCount())
        return {};
    return m_rows[size_t(row)].value(column);
}

void MyDataSet::closeForDisconnect() { Close(); }

QStringList MyDataSet::FieldNames() const {
    QStringList names;
    for (const MyField &f : m_fields)
        names << f.m_name;
    return names;
}

MyField &MyDataSet::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(
            QStringLiteral("%1: List index out of bounds (%2)").arg(objectName()).arg(index));
    return m_fields[size_t(index)];
}

// Case does not matter, and of two columns with the same name the first is found. The pointer ends
// with the next Close or opening, which clears the fields.
MyField *MyDataSet::FindField(const QString &name) {
    for (MyField &f : m_fields)
        if (f.m_name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

MyField &MyDataSet::FieldByName(const QString &name) {
    if (MyField *f = FindField(name))
        return *f;
    throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

void MyDataSet::loadRow() {
    for (int i = 0; i < int(m_fields.size()); ++i) {
        // At the end the fields are emptied. Loaded values do not count as assigned, so they never
        // reach an INSERT by themselves.
        m_fields[size_t(i)].m_value = m_eof ? QVariant() : value(m_recNo - 1, i);
        m_fields[size_t(i)].m_assigned = false;
    }
}

void MyDataSet::First() {
    requireActive();
    // Streamed rows that were passed are gone. Opening already stands on the first row, so First
    // has nothing to do at record 0 or 1 and raises from record 2 on.
    if (m_stream || m_rowBase > 0) {
        if (m_recNo > 1)
            throw EDatabaseError(
                QStringLiteral("%1: Cannot go back in a unidirectional dataset").arg(objectName()));
        return;
    }
    m_eof = m_recordCount == 0;
    m_recNo = m_eof ? 0 : 1;
    loadRow();
}

void MyDataSet::Next() {
    requireActive();
    if (m_eof)
        return;
    if (m_stream) {
        try {
            m_eof = !readStreamRow();
        } catch (...) {
            // A failed read ends the dataset and empties the fields, so that a loop which handles
            // the error and tests for the end does not run forever on the same row.
            m_eof = true;
            loadRow();
            throw;
        }
        // At the end m_recNo and the fields stay as they were. After three rows the fourth Next
        // only sets m_eof, and the fields still show row three; a stored result behaves the same
        // way.
        if (!m_eof) {
            ++m_recNo;
            loadRow();
        }
        return;
    }
    if (m_recNo < m_recordCount) {
        ++m_recNo;
        loadRow();
    } else {
        m_eof = true;
    }
}

void MyQuery::setSQL(const QString &sql) {
    Close();
    m_sql = sql;
}

QSqlQuery MyQuery::openQuery() {
    // Running the text as given is this dataset's job; values still go in bound.
    return requireConnection().execute(m_sql, m_params, this, ConnLostCause::clOpen);
}

bool MyQuery::openStreamed() {
    if (!m_uniDirectional)
        return false;
    // Execute sends the statement and opens the dataset if rows come back; returning true keeps
    // Open from running the text a second time through openQuery.
    Execute();
    return true;
}

void MyQuery::Execute() {
    Close();
    if (m_uniDirectional) {
        // A stream's text is sent as it stands, with no step that could bind values, so parameters
        // are refused before anything is sent.
        if (!m_params.isEmpty())
            throw EDatabaseError(
                QStringLiteral("%1: A unidirectional query takes no parameters").arg(objectName()));
        std::unique_ptr<RowStream> stream =
            requireConnection().openStream(m_sql, this, ConnLostCause::clOpen);
        // Reset only once the statement has gone through; after an error the earlier count
        // remains.
        m_rowsAffected = 0;
        if (stream)
            openOn(std::move(stream));
        return;
    }
    QSqlQuery query = openQuery();
    m_rowsAffected = 0;
    if (query.isSelect()) {
        openOn(std::move(query));
    } else {
        // The dataset stays closed here. The driver gives -1 when the count is not known.
        m_rowsAffected = query.numRowsAffected();
    }
}

void MyTable::setTableName(const QString &name) {
    Close();
    m_table = name;
}

QSqlQuery MyTable::openQuery() {
    // The columns may have changed.
    m_insertSql.clear();
    if (m_table.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: No table name specified").arg(objectName()));
    // LIMIT 0 brings the names and types of the columns without a row, so the table opens at its
    // end, ready for Insert.
    return requireConnection().execute(
        QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteIdentifier(m_table)), QVariantList{}, this,
        ConnLostCause::clOpen);
}

void MyTable::Insert() {
    // A row still being entered is posted first. If that fails, the exception leaves it in place
    // with its values.
    if (m_state == DataSetState::dsInsert)
        Post();
    requireActive();
    for (MyField &f : m_fields) {
        f.m_value = QVariant();
        f.m_assigned = false;
    }
    m_state = DataSetState::dsInsert;
}

void MyTable::Cancel() {
    if (m_state != DataSetState::dsInsert)
        return;
    for (MyField &f : m_fields) {
        f.m_value = QVariant();
        f.m_assigned = false;
    }
    m_state = DataSetState::dsBrowse;
}

namespace {

// The size of the text in UTF-8, counted without converting it.
qint64 utf8Size(const QString &text) {
    qint64 size = 0;
    // Counts by UTF-16 unit: "aé€" gives 1 + 2 + 3 = 6, and a character outside the basic plane 2
    // + 2 = 4.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair's two halves make four bytes.
        size += u < 0x80 ? 1 : u < 0x800 || QChar::isSurrogate(u) ? 2 : 3;
    }
    return size;
}

} // namespace

qint64 MyTable::RowSize() const {
    // An estimate in bytes, not the exact length sent. Table "mail" with 100 bytes assigned to
    // "body" gives 64 + 4 + 16 + 4 + 100 = 188; unassigned fields add nothing.
    qint64 size = 64 + m_table.size();
    for (const MyField &f : m_fields) {
        if (!f.m_assigned)
            continue;
        size += 16 + f.m_name.size();
        const QVariant &v = f.m_value;
        // The type test is what makes the cast valid; reading the size through constData avoids
        // converting the value.
        if (v.typeId() == QMetaType::QByteArray)
            size += static_cast<const QByteArray *>(v.constData())->size();
        else if (v.typeId() == QMetaType::QString)
            size += utf8Size(*static_cast<const QString *>(v.constData()));
        else
            size += 16;
    }
    return size;
}

void MyTable::Post() {
    if (m_state != DataSetState::dsInsert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    MyConnection &connection = requireConnection();
    // Repeats only on daRetry. Each failure that leaves does so by exception, with the state still
    // dsInsert and the values kept, so the caller can correct the row and post again, or cancel.
    for (;;) {
        // Taken on each pass: a post-error handler may change the row before a retry. The text
        // is built again only when other fields are assigned than in the last post.
        QVariantList values;
        values.reserve(qsizetype(m_fields.size()));
        std::vector<bool> assigned(m_fields.size());
        for (size_t i = 0; i < m_fields.size(); ++i) {
            assigned[i] = m_fields[i].m_assigned;
            if (assigned[i])
                values << m_fields[i].m_value;
        }
        // The flags stand for the column list. With fields id, name and body, and the last two
        // assigned, they are 0, 1, 1 and the text has two columns and two marks. Equal flags give
        // the same text, which lets executeRepeated reuse its prepared statement.
        if (m_insertSql.isEmpty() || assigned != m_insertFields) {
            QStringList columns, marks;
            for (const MyField &f : m_fields) {
                if (!f.m_assigned)
                    continue;
                columns << quoteIdentifier(f.m_name);
                marks << QStringLiteral("?");
            }
            // With no field assigned both lists are empty, and MySQL takes "() VALUES ()" as a row
            // of defaults.
            m_insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(quoteIdentifier(m_table), columns.join(QLatin1Char(',')),
                                   marks.join(QLatin1Char(',')));
            m_insertFields = assigned;
        }
        const QString sql = m_insertSql;
        // The connection's error handler sees a failed post only when no post-error handler
        // retried or abandoned it.
        const auto onError = std::exchange(connection.OnError, nullptr);
        // With OnError taken away, a failure arrives here as EMyError and not as a silent EAbort.
        // Each way out of this block must put the handler back, or the connection would lose it.
        try {
            connection.executeRepeated(sql, values, this, ConnLostCause::clApply);
            connection.OnError = onError;
            break;
        } catch (const EMyError &e) {
            connection.OnError = onError;
            // Without a post-error handler the action stays daFail, and the error goes on to the
            // connection's own handler.
            DataAction action = DataAction::daFail;
            if (OnPostError)
                OnPostError(this, e, action);
            if (action == DataAction::daRetry)
                continue;
            if (action == DataAction::daAbort)
                throw EAbort();
            // Needs OnError restored above; that handler may still turn the error into EAbort.
            connection.raiseError(e);
        } catch (...) {
            connection.OnError = onError;
            throw;
        }
    }
    // The values stay readable after the post. Only the flags are cleared, and the new row is not
    // added to m_rows or the record count.
    for (MyField &f : m_fields)
        f.m_assigned = false;
    m_state = DataSetState::dsBrowse;
}

} // namespace db
