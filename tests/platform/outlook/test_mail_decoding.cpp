// Real mail read as mail readers read it: runs of encoded words, stray blank lines, type
// headers without a subtype, zones glued to the time, bytes invalid in their charset, NULs.

#include "MailStoreFixture.h"

#include "com/OleDate.h"

#include <QDateTime>

using namespace outlook;

namespace {

// Delivers each mail and gives the items in the order given.
QList<MailItem *> deliverAll(Folder *folder, const QList<QByteArray> &mails) {
    for (qsizetype i = 0; i < mails.size(); ++i) {
        QFile f(folder->dirPath() +
                QStringLiteral("/cur/17000020%1.dec.test:2,S").arg(i, 2, 10, QChar(u'0')));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mails[i]);
    }
    return folder->items()->list();
}

const QString kBad = QString(QChar(QChar::ReplacementCharacter));
const char kNuls[] = "From: MAILER DAEMON <>\nSubject: Sub\0ject\n\na\0b\n";

} // namespace

TEST_F(MailStoreTest, RunsOfEncodedWordsDecodeWhole) {
    const struct {
        const char *subject;
        const char *expected;
    } cases[] = {
        {"=?utf-8?B?QUI=?= =?utf-8?B?Q0Q=?=", "ABCD"},
        {"=?utf-8?B?QUI=?=\n =?utf-8?B?Q0Q=?=", "ABCD"}, // folded
        {"=?utf-8?B?QUJD?= =?UTF-8?B?REVG?=", "ABCDEF"}, // unpadded
        {"=?utf-8?B?QUI=?= =?utf-8?Q?C_D?=", "ABC D"},   // B and Q
        {"=?utf-8?Q?a_b?= =?utf-8?Q?c=3D?=", "a bc="},
        {"=?utf-8?B?w6PD?= =?utf-8?B?tg==?=", "ãö"}, // a character split over two words
        {"=?utf-8?B?QUI=?= and =?utf-8?B?Q0Q=?=", "AB and CD"},
        {"=?iso-8859-1?Q?caf=E9?= =?utf-8?B?w6Q=?=", "caféä"},
        {"plain text", "plain text"},
    };
    QList<QByteArray> mails;
    for (const auto &c : cases)
        mails << QByteArray("From: a@example.org\nSubject: ") + c.subject + "\n\nx\n";
    mails << "From: =?utf-8?B?SsO8cmdlbiA=?=\n =?utf-8?B?TcO8bGxlcg==?= <j@example.org>\nSubject: s\n\nx\n";
    const QList<MailItem *> all = deliverAll(inbox(), mails);
    ASSERT_EQ(all.size(), mails.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(all[qsizetype(i)]->subject(), QString::fromUtf8(cases[i].expected)) << cases[i].subject;
    EXPECT_EQ(all.last()->senderName(), QStringLiteral("Jürgen Müller"));
    EXPECT_EQ(all.last()->senderEmailAddress(), QStringLiteral("j@example.org"));
}

TEST_F(MailStoreTest, OddHeaderBlocksReadAsMailReadersReadThem) {
    const QList<MailItem *> all = deliverAll(
        inbox(),
        {
            // A first line of blanks.
            "   \nFrom: a@example.org\nSubject: hello\nDate: Mon, 01 Jan 2001 10:00:00 +0000\n\nbody\n",
            // No subtype: text/plain.
            "From: a@example.org\nSubject: t\nContent-Type: text; charset=us-ascii\n\nhello\n",
            // Zones glued to the time.
            "From: a@example.org\nSubject: d1\nDate: 01 Jan 2001 00:01+0000\n\nx\n",
            "From: a@example.org\nSubject: d2\nDate: Mon, 01 Jan 2001 10:01:02-0500\n\nx\n",
            // The null address of a bounce, and NUL bytes.
            QByteArray(kNuls, sizeof kNuls - 1),
        });
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0]->subject(), QStringLiteral("hello"));
    EXPECT_EQ(all[0]->senderEmailAddress(), QStringLiteral("a@example.org"));
    EXPECT_LT(all[0]->sentOn(), kNoDate);
    EXPECT_EQ(all[0]->body(), QStringLiteral("body\r\n"));

    EXPECT_EQ(all[1]->body(), QStringLiteral("hello\r\n"));
    EXPECT_TRUE(all[1]->attachments().isEmpty());

    const auto utc = [](MailItem *m) {
        return OleDate::toDateTime(m->sentOn()).toUTC().toString(Qt::ISODate);
    };
    EXPECT_EQ(utc(all[2]), QStringLiteral("2001-01-01T00:01:00Z"));
    EXPECT_EQ(utc(all[3]), QStringLiteral("2001-01-01T15:01:02Z"));

    EXPECT_EQ(all[4]->senderName(), QStringLiteral("MAILER DAEMON"));
    EXPECT_EQ(all[4]->senderEmailAddress(), QString());
    EXPECT_EQ(all[4]->subject(), QStringLiteral("Sub") + kBad + QStringLiteral("ject"));
    EXPECT_EQ(all[4]->body(), QStringLiteral("a") + kBad + QStringLiteral("b\r\n"));
}

TEST_F(MailStoreTest, BodyBytesInvalidInTheirCharsetShowAsReplacements) {
    const struct {
        const char *contentType; // nullptr: none
        const char *bytes;
        QString expected;
    } cases[] = {
        {"text/plain; charset=utf-8", "Fr\xf6sche", QStringLiteral("Fr") + kBad + QStringLiteral("sche")},
        {"text/plain; charset=utf-8", "Fr\xc3\xb6sche", QStringLiteral("Frösche")},
        {nullptr, "Fr\xf6sche", QStringLiteral("Frösche")}, // the headers' fallback
        {"text/plain; charset=us-ascii", "Fr\xc3\xb6sche", QStringLiteral("Frösche")}, // UTF-8 after all
        {"text/plain; charset=x-unknown", "Fr\xf6sche", QStringLiteral("Frösche")},
        {"text/plain; charset=iso-8859-15", "\xa4 Fr\xf6sche", QStringLiteral("€ Frösche")},
        {"text/plain; charset=shift_jis", "\x93\xfa\x96\x7b\xff", QStringLiteral("日本") + kBad},
        {"text/html; charset=utf-8", "<p>Fr\xf6sche</p>",
         QStringLiteral("Fr") + kBad + QStringLiteral("sche")},
    };
    QList<QByteArray> mails;
    for (const auto &c : cases)
        mails << QByteArray("From: a@example.org\nSubject: b\n") +
                     (c.contentType ? QByteArray("Content-Type: ") + c.contentType + "\n" : QByteArray()) +
                     "\n" + c.bytes;
    const QList<MailItem *> all = deliverAll(inbox(), mails);
    ASSERT_EQ(all.size(), mails.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(all[qsizetype(i)]->body(), cases[i].expected) << i;
        // Only the shown text: the file and the message file keep the bytes.
        EXPECT_TRUE(all[qsizetype(i)]->messageFile().contains(cases[i].bytes)) << i;
    }
}

TEST_F(MailStoreTest, BodyLineEndsBecomeCrLf) {
    // Quoted-printable keeps a lone CR and a lone LF for the body text to meet.
    const QList<MailItem *> all = deliverAll(
        inbox(), {QByteArray("From: a@example.org\r\nSubject: ends\r\nContent-Transfer-Encoding: "
                             "quoted-printable\r\n\r\none=0Dtwo=0Athree\r\nfour=0D=0A=0D=0Dfive")});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->body(), QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\n\r\n\r\nfive"));
}
