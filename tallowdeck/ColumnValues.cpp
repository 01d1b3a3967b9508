/*
 * Turns mail values into what a database column or a log line takes. ColumnKindOf reduces a
 * column's type to a ColumnKind, and DateColumnValue and FlagColumnValue use that kind to choose
 * between a typed value and text. Date and time texts follow the default QLocale, so the same
 * value can read differently under another locale. The functions keep no changing state and may be
 * called in any order.
 */
#include "ColumnValues.h"

#include "com/OleDate.h"
#include "outlook/OlTypes.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tallowdeck {

namespace {

// The locale's long time format without its time-zone field (a run of "t" outside quotes,
// with the blanks before it).
QString longTimeFormat(const QLocale &locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // The quote itself is still copied below, so quoted literals reach the result unchanged,
        // even with a "t" inside.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            // "HH:mm:ss t" becomes "HH:mm:ss". In a longer run such as "tttt" the first "t" takes
            // the blanks and the others are just skipped.
            while (out.endsWith(u' '))
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

} // namespace

ColumnKind ColumnKindOf(QMetaType type) {
    switch (type.id()) {
    case QMetaType::QDate:
        return ColumnKind::Date;
    case QMetaType::QTime:
        return ColumnKind::Time;
    case QMetaType::QDateTime:
        return ColumnKind::DateTime;
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return ColumnKind::Number;
    default:
        return ColumnKind::Text;
    }
}

QString UploadDateText(double oleDate) {
    const QDateTime at = OleDate::toDateTime(oleDate);
    const QLocale locale;
    QString text = locale.toString(at.date(), QLocale::ShortFormat);
    const QTime t = at.time();
    // Milliseconds don't count: 00:00:00.500 still gives the date alone.
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        text += QLatin1Char(' ') + locale.toString(t, longTimeFormat(locale));
    return text;
}

QVariant DateColumnValue(double oleDate, ColumnKind kind) {
    // This test comes before the one for a missing date, so a text or number column gets text for
    // every value, kNoDate included.
    if (kind != ColumnKind::Date && kind != ColumnKind::Time && kind != ColumnKind::DateTime)
        return UploadDateText(oleDate);
    // The null is typed as QDateTime for all three date kinds, also for a pure date or time
    // column.
    if (oleDate >= outlook::kNoDate)
        return QVariant(QMetaType::fromType<QDateTime>());
    const QDateTime at = OleDate::toDateTime(oleDate);
    if (kind == ColumnKind::Date)
        return at.date();
    if (kind == ColumnKind::Time)
        return at.time();
    return at;
}

QVariant FlagColumnValue(bool flag, ColumnKind kind) {
    if (kind == ColumnKind::Number)
        return flag ? 1 : 0;
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

QString ExportedText(const QByteArray &data) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() means something only after
    // it. Stateless makes a sequence cut off at the end count as an error instead of waiting for
    // more bytes.
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    static const QRegularExpression declared(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9_.:+-]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character, so the search works before the encoding is known. A
    // declaration beyond the first 64 KiB is not found.
    const QRegularExpressionMatch m = declared.match(QString::fromLatin1(data.left(64 * 1024)));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData(), QStringConverter::Flag::Stateless);
        // An unknown charset name, or bytes that don't fit the declared one, lead to the Latin-1
        // fallback.
        if (decoder.isValid()) {
            text = decoder.decode(data);
            if (!decoder.hasError())
                return text;
        }
    }
    return QString::fromLatin1(data);
}

QString DownloadTimeText(qint64 nanoseconds) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // 1234567890 ns gives 1234.568, written without a thousands separator.
    const QString ms = locale.toString(double(nanoseconds) / 1e6, 'f', 3);
    return QStringLiteral("Item Download Process Time :: Time: %1 ms\r\n").arg(ms, 4);
}

} // namespace tallowdeck
