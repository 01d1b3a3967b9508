// The mail item's file formats: message file, MIME export, text, RTF, HTML, vCard, and
// printing.

#include "HtmlDocument.h"
#include "MailData.h"
#include "MailItem.h"
#include "Maildir.h"
#include "MimeText.h"
#include "StoreLocation.h"

#include "com/OleDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTextDocument>

namespace outlook {

namespace {

// The Windows-1252 byte of a character, or 0 when it has none.
unsigned char cp1252Byte(char16_t u) {
    // Below 0x80 and from 0xA0 to 0xFF the byte equals the character's code, so only the 32 bytes
    // between need the table.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<unsigned char>(u);
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // The position gives the byte: 0x20AC at index 0 becomes 0x80, 0x0192 at index 3 becomes 0x83.
    // The zeros mark bytes without a character and match nothing, since a code of 0 has already
    // returned above.
    for (int i = 0; i < 32; ++i)
        if (high[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Text for an RTF body: non-ASCII as \uN followed by its Windows-1252 byte for readers without
// Unicode (\uc1), or "?" where there is none; control characters as hex bytes.
QString rtfEscape(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // Works on UTF-16 units, so a character outside the basic plane is written as its two
    // surrogates, each with its own "?".
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += u'\\';
            out += c;
        } else if (u == '\n') {
            // The line feed alone makes the paragraph and the carriage return is dropped, so a CR
            // LF pair gives one \par and not two.
            out += QStringLiteral("\\par\n");
        } else if (u == '\r') {
        } else if (u == '\t') {
            out += QStringLiteral("\\tab ");
        } else if (u < 0x20 || u == 0x7F) {
            out += QStringLiteral("\\'%1").arg(int(u), 2, 16, QChar(u'0'));
        } else if (u > 127) {
            const unsigned char b = cp1252Byte(u);
            out += QStringLiteral("\\u%1").arg(int(int16_t(u)));
            out += b ? QStringLiteral("\\'%1").arg(int(b), 2, 16, QChar(u'0')) : QStringLiteral("?");
        } else {
            out += c;
        }
    }
    return out;
}

QString rtfDocument(const QString &content) {
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
                          "Calibri;}}\\viewkind4\\uc1\\pard\\f0\\fs22 ") +
           content + QStringLiteral("\\par\n}\n");
}

QString dateText(double ole) {
    // Dates from kNoDate on stand for "not set" and must not reach the conversion.
    if (ole >= kNoDate)
        return QStringLiteral("None");
    return QLocale::system().toString(OleDate::toDateTime(ole), QStringLiteral("dddd, MMMM d, yyyy h:mm AP"));
}

// The header block that the text, RTF, HTML and print forms show: (label, value) pairs.
QList<QPair<QString, QString>> headerLines(const MailItem &m) {
    QList<QPair<QString, QString>> lines;
    lines.append({QStringLiteral("From"), m.senderName()});
    lines.append({QStringLiteral("Sent"), dateText(m.sentOn())});
    lines.append({QStringLiteral("To"), m.to()});
    if (!m.cc().isEmpty())
        lines.append({QStringLiteral("Cc"), m.cc()});
    lines.append({QStringLiteral("Subject"), m.subject()});
    return lines;
}

QString htmlDocument(const MailItem &m) {
    QString head = QStringLiteral("<table>");
    // Header values are plain text and are escaped; the mail's HTML below goes in as markup.
    for (const auto &l : headerLines(m))
        head +=
            QStringLiteral("<tr><td><b>%1:</b></td><td>%2</td></tr>").arg(l.first, l.second.toHtmlEscaped());
    head += QStringLiteral("</table><hr>");
    // The title is filled in before the rest is joined on, so a "%1" in the mail's own text is not
    // taken for a placeholder.
    return QStringLiteral(
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
               "<title>%1</title></head><body>")
               .arg(m.subject().toHtmlEscaped()) +
           head + mime::htmlInner(m.htmlBody()) + QStringLiteral("</body></html>\n");
}

// A text value as RFC 6350 writes it: backslash, comma, semicolon and line breaks escaped;
// other control characters, which have no escape, dropped.
QString vcardEscape(QString v) {
    // The order matters. Backslashes go first, or those added for the other characters would be
    // doubled: a;b would end as a\\;b. CR LF becomes one line feed before a single CR is replaced,
    // or one break would count as two.
    v.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u';', QStringLiteral("\\;"))
        .replace(u',', QStringLiteral("\\,"))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\r', u'\n')
        .replace(u'\n', QStringLiteral("\\n"));
    // Comes last because a line feed is itself a control character and would be lost before it was
    // written as \n.
    v.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return v;
}

// One content line with its CR LF, folded after 75 octets (never inside a UTF-8 sequence).
QByteArray vcardLine(const QString &line) {
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    qsizetype start = 0, width = 75;
    while (utf8.size() - start > width) {
        qsizetype cut = start + width;
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to that
        // character's first byte. If a two-byte character fills octets 74 and 75, counted from 0,
        // the line ends after 74 octets. The loop condition keeps cut inside the data.
        while ((static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        out += utf8.mid(start, cut - start) + "\r\n ";
        start = cut;
        width = 74; // after the leading blank
    }
    return out + utf8.mid(start) + "\r\n";
}

} // namespace

QByteArray MailItem::messageFile() const {
    checkAlive();
    loadBody();
    // A copy: the headers added below go into the file only and leave the item as it is.
    mime::HeaderList headers = d->headers;
    // What the file name and the folder know travels in the file as well.
    if (unRead())
        headers.set("X-Mailhost-UnRead", "1");
    // The moment itself: a local time is ambiguous in the hour repeated in autumn. Without a
    // creation time of its own, a mail was created when it was received.
    const std::optional<qint64> received = receivedMSecs();
    QByteArray date;
    for (const char *name : {"X-Mailhost-ReceivedTime", "X-Mailhost-CreationTime"}) {
        // A time that the mail already carries is kept, and without a known received time neither
        // header is written.
        if (!received || headers.has(name))
            continue;
        // Rounds down also before 1970, where division alone rounds towards zero: -1500 ms gives
        // -1, and the correction makes it -2.
        if (date.isEmpty())
            date = mime::encodeDateSeconds(*received / 1000 - (*received % 1000 < 0 ? 1 : 0));
        headers.set(name, date);
    }
    return headers.withBody(d->body);
}

QByteArray MailItem::rfc822Text() const {
    checkAlive();
    loadBody();
    mime::HeaderList headers = d->headers;
    // Headers with this prefix are for the program's own use, so they stay out of the standard
    // MIME form, while messageFile keeps them.
    headers.removePrefix("X-Mailhost-");
    return headers.withBody(d->body);
}

QString MailItem::rtfBody() const { return rtfDocument(rtfEscape(body())); }

QByteArray MailItem::exportAs(int type) const {
    checkAlive();
    switch (type) {
    case olTXT: {
        QString out;
        for (const auto &l : headerLines(*this))
            out += l.first + QStringLiteral(":\t") + l.second + QStringLiteral("\r\n");
        out += QStringLiteral("\r\n") + body();
        return out.toUtf8();
    }
    case olRTF:
    case olDoc: { // a Word reader opens RTF
        QString out;
        // Both values go in with one arg call, which does not search inserted text again, so a
        // "%2" in a value stays as it is.
        for (const auto &l : headerLines(*this))
            out += QStringLiteral("{\\b %1:}\\tab %2\\par\n").arg(l.first, rtfEscape(l.second));
        out += QStringLiteral("\\par\n") + rtfEscape(body());
        return rtfDocument(out).toUtf8();
    }
    case olTemplate: {
        QByteArray file = messageFile();
        qsizetype bodyStart = 0;
        // The finished message file is taken apart again to add one header, so a template holds
        // everything that messageFile writes and the item's own headers stay untouched.
        mime::HeaderList headers = mime::HeaderList::parse(file, &bodyStart);
        headers.set("X-Unsent", "1");
        return headers.withBody(file.mid(bodyStart));
    }
    case olMSG:
    case olMSGUnicode:
        return messageFile();
    case olHTML:
        return htmlDocument(*this).toUtf8();
    case olVCard: {
        const QString name = senderName();
        const QString address = senderEmailAddress();
        // FN must have a value: the address, or a word for no sender at all.
        const QString shown = !name.isEmpty() ? name : !address.isEmpty() ? address : QStringLiteral("Unknown");
        // N has five parts separated by semicolons. The whole name goes into the first and the
        // other four stay empty; vcardEscape keeps a semicolon in the name from starting another
        // part.
        QByteArray out = vcardLine(QStringLiteral("BEGIN:VCARD")) + vcardLine(QStringLiteral("VERSION:3.0")) +
                         vcardLine(QStringLiteral("N:%1;;;;").arg(vcardEscape(name))) +
                         vcardLine(QStringLiteral("FN:%1").arg(vcardEscape(shown)));
        if (!address.isEmpty())
            out += vcardLine(QStringLiteral("EMAIL;TYPE=INTERNET:%1").arg(vcardEscape(address)));
        return out + vcardLine(QStringLiteral("END:VCARD"));
    }
    case olMHTML:
    case olRFC822:
        return rfc822Text();
    default:
        throw EOutlookError(QStringLiteral("The save type %1 is not supported for mail items.").arg(type));
    }
}

void MailItem::saveAs(const QString &path, int type) {
    // The data is made before the file is opened, so an unsupported type throws without touching
    // the disk. QSaveFile then writes to a temporary file and replaces the target only on commit:
    // a failed write leaves an earlier file whole.
    const QByteArray data = exportAs(type);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw EOutlookError(QStringLiteral("Cannot write the file %1: %2").arg(path, f.errorString()));
}

void MailItem::SaveAs(const QString &path, const QVariant &type) {
    bool ok = false;
    // An omitted type means olMSG; a type that is given must convert to a number.
    const int t = type.isValid() ? type.toInt(&ok) : int(olMSG);
    if (type.isValid() && !ok)
        throw EOutlookError(QStringLiteral("The save type is not a number."));
    saveAs(path, t);
}

// Prints on the default printer and returns an empty string, or, where there is no printer, writes
// a PDF and returns its path.
QString MailItem::printOut() {
    checkAlive();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EOutlookError(QStringLiteral("Printing needs the application's window system."));
    HtmlDocument doc;
    // The parts are set before the HTML, so that the cid: pictures can be found as soon as the
    // document asks for them.
    doc.setParts(attachments());
    doc.setHtml(htmlDocument(*this));
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setDocName(subject());
        doc.print(&printer);
        return {};
    }
    const QString dir = printOutputDir();
    if (!QDir().mkpath(dir))
        throw EOutlookError(QStringLiteral("Cannot create the folder %1.").arg(dir));
    // The subject becomes a file name: separators, reserved and control characters turn into
    // underscores, so "Re: a/b" gives "Re_ a_b".
    QString base = subject().trimmed();
    static const QString bad = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : base)
        if (bad.contains(c) || c.unicode() < 32)
            c = u'_';
    if (base.isEmpty())
        base = QStringLiteral("Mail");
    // Shortened before the number and the extension are added, so a long subject cannot cut those
    // off.
    base = base.left(100);
    QString path = dir + u'/' + base + QStringLiteral(".pdf");
    // An earlier print is not overwritten: a second "Note.pdf" becomes "Note (2).pdf".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir + u'/' + base + QStringLiteral(" (%1).pdf").arg(n);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(subject());
    doc.print(&printer);
    // Printing a document returns no result, so the file itself is the evidence that it worked.
    if (!QFileInfo::exists(path))
        throw EOutlookError(QStringLiteral("Cannot print to the file %1.").arg(path));
    return path;
}

} // namespace outlook
