// The values and texts the wizards write: dates, flags and numbers as their columns' types
// store them, exports decoded in their own character set, and the row time of a download.
#include "ColumnValues.h"

#include "com/OleDate.h"
#include "outlook/OlTypes.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

using namespace tallowdeck;

namespace {

// The default locale belongs to the whole process. TearDown sets the C locale again even after a
// failed assertion, so one test's locale does not leak into the next.
class WithLocale : public ::testing::Test {
protected:
    void use(const char *name) { QLocale::setDefault(QLocale(QLatin1String(name))); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

const QDateTime sent(QDate(2024, 3, 5), QTime(9, 12, 0));

// The locale's short date and its long time without the zone: the words each locale's data
// gives, whatever version of them Qt carries.
TEST_F(WithLocale, DateTextHasNoTimeZone) {
    const QDateTime midnight(QDate(2024, 3, 4), QTime(0, 0));
    for (const char *name : {"en_US", "de_DE", "ja_JP"}) {
        use(name);
        const QLocale locale;
        const QString text = UploadDateText(OleDate::fromDateTime(sent));
        const QString date = locale.toString(sent.date(), QLocale::ShortFormat);
        EXPECT_TRUE(text.startsWith(date + u' ')) << name << " " << text.toStdString();
        // Hours, minutes and seconds of the long time, and nothing of the zone.
        const QString time = text.mid(date.size() + 1);
        EXPECT_TRUE(time.contains(QLatin1String("9")) && time.contains(QLatin1String("12")) &&
                    time.contains(QLatin1String("00")))
            << name << " " << text.toStdString();
        EXPECT_EQ(time, locale.toString(sent.time(), locale.timeFormat(QLocale::LongFormat))
                            .remove(sent.timeZoneAbbreviation())
                            .trimmed())
            << name;
        for (const char *zone : {"UTC", "GMT", "Coordinated"})
            EXPECT_FALSE(text.contains(QLatin1String(zone))) << name << " " << text.toStdString();
        // Midnight: the date alone.
        EXPECT_EQ(UploadDateText(OleDate::fromDateTime(midnight)),
                  locale.toString(midnight.date(), QLocale::ShortFormat))
            << name;
    }
}

TEST(ColumnValues, DatesFlagsAndNumbersFollowTheColumnType) {
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<QDateTime>()), ColumnKind::DateTime);
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<QDate>()), ColumnKind::Date);
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<char>()), ColumnKind::Number); // TINYINT(1), BOOLEAN
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<qlonglong>()), ColumnKind::Number);
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<QString>()), ColumnKind::Text);
    EXPECT_EQ(ColumnKindOf(QMetaType::fromType<QByteArray>()), ColumnKind::Text);

    // An OLE date counts days, with the time as a fraction. 09:12 is 0.38333... of a day, which a
    // double cannot hold exactly, so the conversion back has to round to give exactly 9:12:00.
    const double ole = OleDate::fromDateTime(sent);
    EXPECT_EQ(DateColumnValue(ole, ColumnKind::DateTime).toDateTime(), sent);
    EXPECT_EQ(DateColumnValue(ole, ColumnKind::Date).toDate(), sent.date());
    EXPECT_EQ(DateColumnValue(ole, ColumnKind::Time).toTime(), sent.time());
    // A text column gets the same locale-dependent text as UploadDateText gives, not a fixed
    // format.
    EXPECT_EQ(DateColumnValue(ole, ColumnKind::Text).toString(), UploadDateText(ole));
    // A mail without the date: NULL in a date column.
    const QVariant none = DateColumnValue(outlook::kNoDate, ColumnKind::DateTime);
    EXPECT_TRUE(none.isNull());

    // A number column takes 1 or 0, a text column the words True or False.
    EXPECT_EQ(FlagColumnValue(true, ColumnKind::Number), QVariant(1));
    EXPECT_EQ(FlagColumnValue(false, ColumnKind::Number), QVariant(0));
    EXPECT_EQ(FlagColumnValue(true, ColumnKind::Text), QVariant(QStringLiteral("True")));
    EXPECT_EQ(FlagColumnValue(false, ColumnKind::Text), QVariant(QStringLiteral("False")));
}

TEST(ColumnValues, ExportsDecodeInTheirCharacterSet) {
    // The accented letters tell the encodings apart: é is one byte, E9, in Latin-1 and two, C3 A9,
    // in UTF-8. The Latin-1 bytes here are not valid UTF-8, while the first case is read as UTF-8
    // although it names no charset.
    const QString cafe = QStringLiteral("Caf\u00e9 cr\u00e8me");
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {cafe.toUtf8(), cafe},
        {"Content-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" + cafe.toLatin1(),
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\n" + cafe},
        {"Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n" + cafe.toLatin1(),
         "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n" + cafe},
        // No charset, or one nobody knows: every byte kept as Latin-1.
        {cafe.toLatin1(), cafe},
        {"charset=x-none\r\n" + cafe.toLatin1(), "charset=x-none\r\n" + cafe},
    };
    for (const auto &c : cases) {
        const QString text = ExportedText(c.bytes);
        EXPECT_EQ(text, c.text) << c.bytes.toStdString();
        // A replacement character would mean that a byte was lost in decoding.
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    }
}

TEST_F(WithLocale, RowTimeHasNoGrouping) {
    use("en_US");
    // The argument is in nanoseconds: 1234567890 / 1000000 is 1234.56789, rounded to three
    // decimals. The locale would normally write 1,234.568, but no group separator may appear.
    EXPECT_EQ(DownloadTimeText(1234567890), "Item Download Process Time :: Time: 1234.568 ms\r\n");
    EXPECT_EQ(DownloadTimeText(500000), "Item Download Process Time :: Time: 0.500 ms\r\n");
    use("de_DE");
    // The decimal sign still follows the locale, so German gives a comma, and again there is no
    // dot between the thousands.
    EXPECT_EQ(DownloadTimeText(12345678901), "Item Download Process Time :: Time: 12345,679 ms\r\n");
}

} // namespace
