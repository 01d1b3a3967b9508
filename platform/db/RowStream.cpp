/*
 * Reads an unbuffered MySQL result row by row and converts each value to its column's Qt type. The
 * constructor takes the names and types from the result's description, next fetches and converts
 * one row, and finish frees the result and leaves m_result null. finish also clears the
 * connection's pointer to this stream, so that the connection does not keep it after its end.
 */
#include "RowStream.h"

#include "MyConnection.h"

#include <QDateTime>

#include <mysql.h>

namespace db {

namespace {

// The binary character set: the column holds bytes, not text.
constexpr unsigned binaryCharset = 63;

QMetaType columnType(const MYSQL_FIELD &f) {
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return QMetaType::fromType<int>();
    case MYSQL_TYPE_LONGLONG:
        // The upper half of an unsigned BIGINT, such as 18446744073709551615, does not fit a
        // signed 64-bit integer.
        return (f.flags & UNSIGNED_FLAG) ? QMetaType::fromType<qulonglong>()
                                         : QMetaType::fromType<qlonglong>();
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType::fromType<double>();
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return QMetaType::fromType<QDate>();
    case MYSQL_TYPE_TIME:
        return QMetaType::fromType<QTime>();
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return QMetaType::fromType<QByteArray>();
    default:
        // MySQL reports text and blob columns under the same type codes, so the character set has
        // to tell them apart.
        return f.charsetnr == binaryCharset ? QMetaType::fromType<QByteArray>()
                                            : QMetaType::fromType<QString>();
    }
}

QVariant columnValue(const QMetaType &type, const char *data, unsigned long length) {
    // SQL NULL comes as a null pointer and becomes a null value that keeps the column's type; an
    // empty string has a pointer and length 0.
    if (!data)
        return QVariant(type);
    // Borrows the client library's buffer, which the next fetch may reuse. Values that leave this
    // function must own their data, hence the real copy for bytes below.
    const QByteArray raw = QByteArray::fromRawData(data, qsizetype(length));
    switch (type.id()) {
    case QMetaType::Int:
        return raw.toInt();
    case QMetaType::LongLong:
        return raw.toLongLong();
    case QMetaType::ULongLong:
        return raw.toULongLong();
    case QMetaType::Double:
        return raw.toDouble();
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(raw), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(raw), Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        // MySQL writes a space between date and time where the ISO form has a T.
        return QDateTime::fromString(QString::fromLatin1(raw).replace(QLatin1Char(' '), QLatin1Char('T')),
                                     Qt::ISODateWithMs);
    case QMetaType::QByteArray:
        return QByteArray(data, qsizetype(length));
    default:
        return QString::fromUtf8(data, qsizetype(length));
    }
}

} // namespace

RowStream::RowStream(MyConnection *connection, void *result, QObject *component)
    : m_connection(connection), m_result(result), m_component(component) {
    auto *res = static_cast<MYSQL_RES *>(result);
    const unsigned count = mysql_num_fields(res);
    const MYSQL_FIELD *fields = mysql_fetch_fields(res);
    m_columns.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_columns.push_back({QString::fromUtf8(fields[i].name), columnType(fields[i])});
}

RowStream::~RowStream() { finish(); }

void RowStream::finish(bool byStatement) {
    if (!m_result)
        return;
    // Freeing an unbuffered result reads the rows that are left.
    mysql_free_result(static_cast<MYSQL_RES *>(m_result));
    // Makes a second call, such as the destructor's after the last row, return at once.
    m_result = nullptr;
    m_endedByStatement = byStatement;
    if (m_connection && m_connection->m_stream == this)
        m_connection->m_stream = nullptr;
}

bool RowStream::next(QVariantList &row) {
    if (!m_result) {
        // A stream cut short raises, so that a partial result is not taken for a complete one.
        if (m_endedByStatement)
            throw EDatabaseError(
                QStringLiteral("The rows were ended by another statement on the connection"));
        return false;
    }
    auto *res = static_cast<MYSQL_RES *>(m_result);
    const MYSQL_ROW data = mysql_fetch_row(res);
    if (!data) {
        // A null row means either the end or a failure, and only the error number tells which. It
        // is read before finish, as freeing the result may change it; finish comes before fail, so
        // the connection no longer points to this stream while the error is handled.
        auto *mysql = m_connection ? static_cast<MYSQL *>(m_connection->handle()) : nullptr;
        const unsigned code = mysql ? mysql_errno(mysql) : 0;
        const QString message = mysql ? QString::fromUtf8(mysql_error(mysql)) : QString();
        finish();
        if (code != 0 && m_connection)
            m_connection->fail(EMyError(message, int(code)), m_component, ConnLostCause::clOpen);
        return false;
    }
    // Values can contain zero bytes, so their ends are known only from these lengths.
    const unsigned long *lengths = mysql_fetch_lengths(res);
    row.clear();
    row.reserve(qsizetype(m_columns.size()));
    for (size_t i = 0; i < m_columns.size(); ++i)
        row << columnValue(m_columns[i].type, data[i], lengths[i]);
    return true;
}

} // namespace db
