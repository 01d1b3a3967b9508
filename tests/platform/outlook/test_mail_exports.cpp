// What the export formats write of hard cases: times in the hour repeated in autumn, sender
// names with line breaks, and non-ASCII text in RTF.

#include "MailStoreFixture.h"

#include "outlook/MimeText.h"

#include <QRegularExpression>

#include <ctime>

using namespace outlook;

namespace {

QByteArray headerOf(const QByteArray &file, const char *name) {
    qsizetype bodyStart = 0;
    return mime::HeaderList::parse(file, &bodyStart).value(name);
}

} // namespace

TEST_F(MailStoreTest, ExportsWriteTheMomentsOfTheRepeatedAutumnHour) {
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // 00:30 UTC is 02:30 summer time; the clock shows 02:30 again an hour later.
    const qint64 received = QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toSecsSinceEpoch();
    deliver(inbox(), QStringLiteral("1700000000.M1P1Q1.autumn:2,S"),
            "Received: from mx.example.org by mail.example.com; Sun, 27 Oct 2024 00:30:00 +0000\n"
            "From: ann@example.org\nSubject: Autumn\n\nx\n");
    MailItem *m = inbox()->items()->at(1);
    for (int type : {olMSG, olTemplate}) {
        const QByteArray file = m->exportAs(type);
        for (const char *name : {"X-Mailhost-ReceivedTime", "X-Mailhost-CreationTime"})
            EXPECT_EQ(mime::decodeDateSeconds(headerOf(file, name)), received) << type << name;
    }
    qunsetenv("TZ");
    ::tzset();
}

TEST_F(MailStoreTest, VCardsEscapeFoldAndAlwaysNameTheSender) {
    auto vcard = [this](const QByteArray &from) {
        static int n = 0;
        deliver(inbox(), QStringLiteral("1700000000.M%1P1Q1.vcard:2,S").arg(++n), from + "Subject: x\n\nx\n");
        for (MailItem *m : inbox()->items()->list())
            if (m->filePath().contains(QStringLiteral(".M%1P1Q1.vcard").arg(n)))
                return m->exportAs(olVCard);
        return QByteArray();
    };
    // A name with a line break stays one value.
    const QByteArray evil = vcard("From: =?utf-8?q?Evil=0D=0AEMAIL=3Aattacker=40x?= <a@example.org>\n");
    EXPECT_TRUE(evil.contains("\r\nFN:Evil\\nEMAIL:attacker@x\r\n")) << evil.constData();
    EXPECT_EQ(evil.count("\r\nEMAIL"), 1) << evil.constData();
    EXPECT_TRUE(evil.contains("\r\nEMAIL;TYPE=INTERNET:a@example.org\r\n"));
    // No From: FN still has a value.
    const QByteArray none = vcard("");
    EXPECT_TRUE(none.contains("\r\nFN:Unknown\r\n")) << none.constData();
    EXPECT_FALSE(none.contains("EMAIL"));
    // A long name folds after 75 octets, never inside a character, and unfolds to itself.
    const QString longName = QString(QStringLiteral("Grüße, Jürgen; ")).repeated(8).trimmed();
    const QByteArray folded = vcard("From: =?utf-8?b?" + longName.toUtf8().toBase64() + "?= <j@example.de>\n");
    for (const QByteArray &line : folded.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.constData(); // with its CR
        EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
    }
    QByteArray unfolded = folded;
    unfolded.replace("\r\n ", "");
    const QString escaped = QString(longName).replace(u',', QStringLiteral("\\,")).replace(u';', QStringLiteral("\\;"));
    EXPECT_TRUE(unfolded.contains("\r\nFN:" + escaped.toUtf8() + "\r\n")) << unfolded.constData();
}

TEST_F(MailStoreTest, RtfCarriesWindows1252BytesForReadersWithoutUnicode) {
    MailItem *m = app->createMailItem();
    m->setBody(QStringLiteral("Jürgen Müller € 漢 a\x01" "b"));
    for (const QString &rtf : {m->rtfBody(), QString::fromUtf8(m->exportAs(olRTF))}) {
        EXPECT_TRUE(rtf.contains(QStringLiteral("\\uc1")));
        EXPECT_TRUE(rtf.contains(QStringLiteral("J\\u252\\'fcrgen M\\u252\\'fcller \\u8364\\'80 \\u28450? a\\'01b")))
            << rtf.toStdString();
    }
}
