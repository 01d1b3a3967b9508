/*
 * Presents one mail as an item whose content comes from a Maildir file on demand: headers are
 * parsed on first use, the body is read when a caller needs it, and GMime then decodes the texts.
 * Header and body setters mark the item dirty and change memory, while a flag is renamed into the
 * file's name at once. The shared state is MailData: an empty path means the mail has no file yet,
 * and readSize and readMtimeMs remember which state of the file was read. storeInto writes a new
 * file, storeInPlace rewrites an existing one, relocate changes the folder, and attachTo ties the
 * item to its folder's list.
 */
#include "MailItem.h"

#include "Application.h"
#include "BodyCache.h"
#include "Explorer.h"
#include "Folder.h"
#include "MailData.h"
#include "Maildir.h"
#include "MimeText.h"
#include "StoreIdentity.h"
#include "UserProperties.h"

#include "com/OleDate.h"

#include <QDateTime>
#include <QFileInfo>

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace outlook {

using mime::HeaderList;

namespace {

constexpr qint64 kHeaderChunk = 64 * 1024;

// xName("ReminderTime") gives "X-Mailhost-ReminderTime", so a property without a mail header of
// its own is stored in the message file with the rest.
QString xName(const char *prop) { return QStringLiteral("X-Mailhost-") + QLatin1String(prop); }

// A missing or undecodable date becomes kNoDate, which the date setters in turn take as the wish
// to remove the header.
double oleFrom(const std::optional<QDateTime> &dt) { return dt ? OleDate::fromDateTime(*dt) : kNoDate; }

QString withCrLf(const QString &text) {
    // One pass: CR LF stays, a lone CR or LF becomes CR LF.
    QString out;
    out.reserve(text.size() + text.size() / 32 + 2);
    const QChar *const begin = text.constData();
    const qsizetype n = text.size();
    // start is the first character not copied yet. In "a\nb\r\nc" the break at 1 copies "a" and
    // sets start to 2, the CR at 3 copies "b", skips the LF at 4 and sets start to 5, and the
    // append after the loop adds "c".
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = begin[i];
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(begin + start, i - start);
        out.append(u"\r\n");
        if (c == u'\r' && i + 1 < n && begin[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    out.append(begin + start, n - start);
    return out;
}

// The date after the last ';' of a Received header.
std::optional<qint64> receivedDate(const QByteArray &received) {
    // The last semicolon counts, because the text before the date may hold others.
    const qsizetype semi = received.lastIndexOf(';');
    if (semi < 0)
        return std::nullopt;
    return mime::decodeDateSeconds(received.mid(semi + 1));
}

// A moment as a local-time OLE date, as OleDate::fromDateTime gives it for the local time,
// without a QDateTime (whose local-time conversion costs more than the date's parsing: a
// folder sorted by date converts every mail's).
double localOle(qint64 secs) {
    const time_t t = time_t(secs);
    struct tm local;
    // A value that time_t cannot hold, or that localtime_r refuses, takes the slower way through
    // QDateTime.
    if (qint64(t) != secs || !::localtime_r(&t, &local))
        return OleDate::fromDateTime(QDateTime::fromSecsSinceEpoch(secs));
    // OLE dates count days from 30 December 1899, so 1 January 1970 is day 25569.
    static const qint64 epochDay = QDate(1899, 12, 30).toJulianDay();
    const double days =
        double(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).toJulianDay() - epochDay);
    const double frac = double((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000) / 86400000.0;
    // Before day zero the time of day counts away from zero: 6:00 on 29 December 1899 has days =
    // -1 and frac = 0.25 and gives -1.25, not -0.75.
    return days >= 0 ? days + frac : days - frac;
}

// A Maildir unique name usually starts with its delivery time in seconds: "1700000000.M1P2.host"
// gives 1700000000. A first field that is no number, or is zero or less, gives no date.
std::optional<QDateTime> uniqTime(const QString &uniq) {
    bool ok = false;
    const qint64 secs = uniq.section(u'.', 0, 0).toLongLong(&ok);
    if (!ok || secs <= 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(secs);
}

struct GUnref {
    void operator()(void *p) const {
        if (p)
            g_object_unref(p);
    }
};

// The caller owns the returned message and must drop it with g_object_unref. It can be null, so
// callers test it before they look for parts. The message keeps what it needs of the stream, which
// is why parser and stream can be released here.
GMimeMessage *parseMessage(const QByteArray &bytes) {
    mime::init();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return msg;
}

// A part with a file name is an attachment unless it stands where the message's text does
// (a single-part mail, the first part of a multipart, or an alternative of such a part):
// mailers send a lone HTML part as "inline; filename=...". A part marked "attachment" always
// is one.
bool isAttachmentPart(GMimeObject *o, bool textPlace) {
    if (!GMIME_IS_PART(o))
        return true; // an attached message
    if (g_mime_part_is_attachment(GMIME_PART(o)))
        return true;
    // A named text that opens a mixed mail is still its body, while the same named text as the
    // second part is an attachment.
    return !textPlace && g_mime_part_get_filename(GMIME_PART(o)) != nullptr;
}

// A Content-Type that is no "type/subtype" (RFC 2045: taken as text/plain; charset=us-ascii).
bool invalidType(GMimeObject *o) {
    const char *raw = g_mime_object_get_header(o, "Content-Type");
    // A missing header is not an invalid one: such a part is judged by the type GMime gives it.
    if (!raw)
        return false;
    const QByteArray type = QByteArray(raw).split(';').first().trimmed();
    const qsizetype slash = type.indexOf('/');
    // "text", "/plain" and "text/" are invalid; "text/html; charset=x" is cut to "text/html" first
    // and is valid.
    return slash <= 0 || slash == type.size() - 1;
}

// Walks the MIME tree: the first plain and the first HTML text outside attachments are the
// bodies; every other leaf is an attachment.
void walk(GMimeObject *o, GMimeObject **plain, GMimeObject **html, QList<GMimeObject *> *attachments,
          bool textPlace = true) {
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart *mp = GMIME_MULTIPART(o);
        const bool alternative =
            g_mime_content_type_is_type(g_mime_object_get_content_type(o), "multipart", "alternative");
        // In mixed(alternative(plain, html), pdf) the alternative is child 0, so both its texts
        // stand in the text's place, while the pdf is child 1 of a multipart that is no
        // alternative and does not.
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            walk(g_mime_multipart_get_part(mp, i), plain, html, attachments,
                 textPlace && (i == 0 || alternative));
        return;
    }
    GMimeContentType *ct = g_mime_object_get_content_type(o);
    const bool plainByDefault = GMIME_IS_PART(o) && invalidType(o);
    if ((GMIME_IS_TEXT_PART(o) || plainByDefault) && !isAttachmentPart(o, textPlace)) {
        // The first text of each kind wins. A second plain or HTML text falls through to the
        // attachments, so its content stays reachable.
        if (!*plain && (plainByDefault || g_mime_content_type_is_type(ct, "text", "plain"))) {
            *plain = o;
            return;
        }
        if (!*html && g_mime_content_type_is_type(ct, "text", "html")) {
            *html = o;
            return;
        }
    }
    // The pointers handed out here and above are borrowed from the message and hold only while it
    // lives. parseBody passes null because it wants just the two bodies.
    if (attachments)
        attachments->append(o);
}

// A part's content with its transfer encoding undone.
QByteArray partBytes(GMimePart *part) {
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    std::unique_ptr<GMimeStream, GUnref> sink(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, sink.get());
    // The array belongs to the sink, which is gone on return, so the bytes are copied out.
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

QString partText(GMimeObject *o) {
    // Expects a GMimePart, which walk ensures for both body pointers. With an invalid type the
    // charset is us-ascii whatever the header says; otherwise a missing charset goes to
    // decodeBodyText as null.
    const char *charset =
        invalidType(o) ? "us-ascii" : g_mime_object_get_content_type_parameter(o, "charset");
    return mime::decodeBodyText(partBytes(GMIME_PART(o)), charset);
}

GMimeObject *newTextPart(const char *subtype, const QString &text) {
    GMimeTextPart *p = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_text(p, text.toUtf8().constData());
    // This has to follow the setting of the text, since the encoding is worked out from the
    // content. The constraint keeps the part to 7-bit characters, so non-ASCII text is written
    // encoded.
    g_mime_part_set_content_encoding(
        GMIME_PART(p), g_mime_part_get_best_content_encoding(GMIME_PART(p), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(p);
}

QString hexOf(const QByteArray &b) { return QString::fromLatin1(b.toHex().toUpper()); }

// About what a mail holds of its body: the bytes, and the decoded texts (UTF-16), which are
// taken at twice the body's size until they are made.
qint64 heldBytes(const MailData &m) {
    // A body of 1000 bytes counts 1000 + 2 * 1000 = 3000 before it is parsed; once parsed into 400
    // characters of text and no HTML it counts 1000 + 800 = 1800.
    return m.body.size() + 2 * (m.bodyParsed ? m.text.size() + m.html.size() : m.body.size());
}

// maildir::readFile, with the cause of a failure as text.
bool readMail(const QString &path, QByteArray *data, qint64 limit, maildir::Entry *status, QString *error) {
    // errno is read right after the failed call, before another call can overwrite it.
    if (maildir::readFile(path, data, limit, status))
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

// ---------------------------------------------------------------- construction

MailItem::MailItem(outlook::Application *app, QObject *parent)
    : QObject(parent), m_app(app), d(new MailData) {}

MailItem::~MailItem() {
    // Only a stored mail's body is held (its item goes with its application).
    if (!d->path.isEmpty())
        m_app->bodyCache().forget(this);
}

MailItem *MailItem::newItem(outlook::Application *app, QObject *parent) {
    auto *item = new MailItem(app, parent);
    MailData &m = *item->d;
    // Set by hand because there is no file: loadHeaders would otherwise try the empty path and
    // mark the new mail damaged.
    m.headersLoaded = true;
    m.bodyLoaded = true;
    m.headers.set("MIME-Version", "1.0");
    m.headers.set("Content-Type", "text/plain; charset=utf-8");
    // sent() reports false as long as this header is "1"; send() removes it.
    m.headers.set("X-Unsent", "1");
    m.headers.set(xName("CreationTime").toLatin1(), mime::encodeDate(QDateTime::currentDateTime()));
    m.flags = QStringLiteral("DS"); // a draft (the Maildir flag), read
    m.dirty = true;
    return item;
}

MailItem *MailItem::listed(Folder *folder, const QString &path, const QString &uniq, const QString &flags,
                           qint64 size, qint64 mtimeMs) {
    auto *item = new MailItem(folder->session()->application(), folder->items());
    item->m_folder = folder;
    MailData &m = *item->d;
    m.path = path;
    m.uniq = uniq;
    m.flags = flags;
    m.size = size;
    m.mtimeMs = mtimeMs;
    // A mail still in new/ is moved to cur/ by the next setFlag, even when that changes no flag.
    m.inNew = path.contains(QStringLiteral("/new/"));
    return item; // its headers are read when first asked for
}

MailItem *MailItem::fromMessageFile(outlook::Application *app, const QByteArray &data, QObject *parent) {
    qsizetype bodyStart = 0;
    HeaderList headers = HeaderList::parse(data, &bodyStart);
    // Data without a single header is refused, so that an arbitrary file does not become an empty
    // mail.
    if (headers.isEmpty())
        throw EOutlookError(QStringLiteral("The file holds no message."));
    auto *item = new MailItem(app, parent);
    MailData &m = *item->d;
    m.headers = headers;
    m.headersLoaded = true;
    m.body = data.mid(bodyStart);
    m.bodyLoaded = true;
    m.dirty = true;
    // The read flag travels in the file so that a message comes back as it left.
    m.flags = m.headers.value("X-Mailhost-UnRead") == "1" ? QString() : QStringLiteral("S");
    // From here on the read state lives in the flags. Left among the headers, the old value would
    // be written out with the mail and could contradict them.
    m.headers.remove("X-Mailhost-UnRead");
    return item;
}

// Takes over what a new listing knows of the file. The comparison comes before the fields are
// overwritten, as it needs the old size and time. An item with neither a known size nor loaded
// headers has nothing that could be outdated, so it never counts as rewritten.
void MailItem::relisted(const QString &path, const QString &flags, qint64 size, qint64 mtimeMs) {
    // Changed under its name by another program (what was read of it is old).
    const bool rewritten = (d->size >= 0 || d->headersLoaded) && (size != d->size || mtimeMs != d->mtimeMs);
    d->path = path;
    d->flags = flags;
    d->inNew = path.contains(QStringLiteral("/new/"));
    d->size = size;
    d->mtimeMs = mtimeMs;
    m_gone = false;
    // A dirty item keeps what it holds, since that includes changes not stored yet. If its body
    // still has to come from the changed file, loadBody finds the difference and raises.
    if (rewritten && !d->dirty) {
        d->headersLoaded = false;
        releaseBody();
        d->receivedTime.reset();
        if (m_userProperties)
            m_userProperties->load();
    }
}

// Accessors call this first, so a reference kept after remove() raises instead of working on a
// mail that another item may stand for by now.
void MailItem::checkAlive() const {
    if (m_gone)
        throw EOutlookError(QStringLiteral("The item has been moved or deleted."));
}

bool MailItem::locateFile() const {
    if (d->path.isEmpty() || !m_folder)
        return false;
    // The known path is tried first; the folder is searched only when it fails. Other mail
    // programs change flags by renaming the file, but the unique name stays, so the search goes by
    // that.
    if (maildir::exists(d->path))
        return true;
    const std::optional<maildir::Entry> found = maildir::find(m_folder->dirPath(), d->uniq);
    if (!found)
        return false;
    QString flags = found->flags;
    // Sorted as setFlag leaves them, so the order does not depend on which of the two filled the
    // field.
    std::sort(flags.begin(), flags.end());
    const bool wasUnread = !d->flags.contains(u'S');
    const bool unread = !flags.contains(u'S');
    d->path = found->path;
    d->flags = flags;
    d->inNew = found->path.contains(QStringLiteral("/new/"));
    // The list hears only of a real change between read and unread, and only after the item's own
    // path and flags are up to date.
    if (wasUnread != unread)
        m_folder->items()->seenChanged(const_cast<MailItem *>(this), unread);
    return true;
}

void MailItem::requireFile() const {
    if (!locateFile())
        throw EOutlookError(
            QStringLiteral("The mail file %1 is gone: another program moved or deleted it.").arg(d->path));
}

void MailItem::loadHeaders() const {
    if (d->headersLoaded)
        return;
    QByteArray chunk;
    maildir::Entry status;
    // Up to two tries follow: the known path, then the path locateFile finds if the file was
    // renamed since it was listed.
    d->readError.clear();
    // A file that cannot be read is listed empty, marked damaged, with the cause.
    if (!readMail(d->path, &chunk, kHeaderChunk, &status, &d->readError) &&
        !(locateFile() && readMail(d->path, &chunk, kHeaderChunk, &status, &d->readError))) {
        d->damaged = true;
        // Counts as loaded in spite of the failure, so that later getters do not go to the file
        // again. The cause stays in readError, which makes storeInPlace refuse to overwrite the
        // file.
        d->headersLoaded = true;
        return;
    }
    d->readError.clear();
    qsizetype bodyStart = 0;
    d->headers = HeaderList::parse(chunk, &bodyStart);
    // The block runs to its blank line however long it is: when the chunk ended before the
    // reading stopped on a whole line, the file is read whole.
    if (chunk.size() >= kHeaderChunk && bodyStart > chunk.lastIndexOf('\n')) {
        // With the last line break of the 65536-byte chunk at 65000, a bodyStart of 3000 means the
        // block ended inside the chunk, while one above 65000 means it may run on.
        QByteArray all;
        if (maildir::readFile(d->path, &all))
            d->headers = HeaderList::parse(all, &bodyStart);
    }
    d->damaged = d->headers.isEmpty();
    d->receivedTime.reset();
    // These name the state of the file the headers came from. loadBody compares the file with them
    // before it joins a body to these headers.
    d->readSize = status.size;
    d->readMtimeMs = status.mtimeMs;
    // Values from a listing are left alone; relisted compares them with the next listing to notice
    // a rewritten file.
    if (d->size < 0) {
        d->size = status.size;
        d->mtimeMs = status.mtimeMs;
    }
    d->bodyOffset = bodyStart;
    d->headersLoaded = true;
}

void MailItem::loadStatus() const {
    if (d->size >= 0 || d->path.isEmpty())
        return;
    maildir::Entry e;
    e.path = d->path;
    maildir::status(e);
    // Below zero means "not asked yet", so a negative result is stored as 0 and the file is not
    // asked again.
    d->size = qMax<qint64>(e.size, 0);
    d->mtimeMs = e.mtimeMs;
}

void MailItem::loadBody() const {
    // The headers come first because they record the size and time that the file is checked
    // against below.
    loadHeaders();
    if (!d->bodyLoaded && !d->path.isEmpty()) {
        QByteArray all;
        maildir::Entry status;
        QString error;
        // A body that cannot be read stays unread: saving the item then is refused (storeInPlace).
        if (readMail(d->path, &all, -1, &status, &error) ||
            (locateFile() && readMail(d->path, &all, -1, &status, &error))) {
            qsizetype bodyStart = 0;
            HeaderList headers = HeaderList::parse(all, &bodyStart);
            // What the item holds stands for the file as it was read. Changed since (its size
            // or time), the file has no body for pending changes; without any, the item takes
            // the file as it is now.
            if (d->readSize >= 0 && (status.size != d->readSize || status.mtimeMs != d->readMtimeMs)) {
                if (d->dirty)
                    throw EOutlookError(QStringLiteral("The mail file %1 was changed by another program after "
                                                       "it was read: the mail's changes cannot be kept.")
                                            .arg(d->path));
                d->headers = headers;
                d->damaged = headers.isEmpty();
                d->bodyOffset = bodyStart;
                d->receivedTime.reset();
                if (m_userProperties)
                    m_userProperties->load();
            }
            d->readSize = status.size;
            d->readMtimeMs = status.mtimeMs;
            // Dropping the header block from the front moves no bytes.
            all.remove(0, bodyStart);
            d->body = std::move(all);
            d->bodyLoaded = true;
        } else {
            d->readError = error;
            if (d->dirty)
                throw EOutlookError(
                    QStringLiteral("Cannot read the mail file %1: the mail's changes cannot be kept.")
                        .arg(d->path));
        }
    }
    // Only a body that can be read from its file again is reported to the cache. That of an
    // unstored mail, or one changed since it was read, exists in memory alone.
    if (d->path.isEmpty())
        d->bodyLoaded = true;
    else if (d->bodyLoaded && !d->bodyChanged)
        m_app->bodyCache().used(const_cast<MailItem *>(this), heldBytes(*d));
}

void MailData::parseBody() {
    // Expects headers and body to be loaded, so callers run loadBody first. The result holds until
    // rebuildBody or releaseBody clears bodyParsed.
    if (bodyParsed)
        return;
    text.clear();
    html.clear();
    hasHtml = false;
    // The mail's own headers are put back in front, because they hold the content type, boundary
    // and encoding without which the body cannot be taken apart.
    std::unique_ptr<GMimeMessage, GUnref> msg(parseMessage(headers.withBody(body)));
    GMimeObject *plainPart = nullptr, *htmlPart = nullptr;
    if (msg && g_mime_message_get_mime_part(msg.get()))
        walk(g_mime_message_get_mime_part(msg.get()), &plainPart, &htmlPart, nullptr);
    if (htmlPart) {
        html = partText(htmlPart);
        // A flag of its own, because an HTML part may be empty and the mail still counts as HTML.
        hasHtml = true;
    }
    if (plainPart)
        text = partText(plainPart);
    else if (htmlPart)
        text = mime::htmlToText(html);
    // Callers get CR LF line ends whatever the file or the HTML conversion used.
    text = withCrLf(text);
    bodyParsed = true;
}

QList<MailAttachment> MailItem::attachments() const {
    checkAlive();
    loadBody();
    QList<MailAttachment> out;
    // msg owns the parts that walk collects, so it has to outlive the loop below.
    std::unique_ptr<GMimeMessage, GUnref> msg(parseMessage(d->headers.serialize() + '\n' + d->body));
    if (!msg || !g_mime_message_get_mime_part(msg.get()))
        return out;
    GMimeObject *plain = nullptr, *html = nullptr;
    QList<GMimeObject *> parts;
    // The same walk as in parseBody, so a part shown as the body is not listed as an attachment as
    // well.
    walk(g_mime_message_get_mime_part(msg.get()), &plain, &html, &parts);
    for (GMimeObject *o : std::as_const(parts)) {
        MailAttachment a;
        GMimeContentType *ct = g_mime_object_get_content_type(o);
        if (char *type = ct ? g_mime_content_type_get_mime_type(ct) : nullptr) {
            a.mimeType = QString::fromUtf8(type);
            g_free(type);
        }
        a.contentId = QString::fromUtf8(g_mime_object_get_content_id(o));
        if (GMIME_IS_MESSAGE_PART(o)) {
            // An attached message is handed out whole, headers included, and named after its
            // subject: "Offer" becomes "Offer.eml", and one without a subject "message.eml".
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
            if (inner) {
                char *text = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
                a.data = QByteArray(text);
                g_free(text);
                const char *subj = g_mime_message_get_subject(inner);
                a.fileName = QString::fromUtf8(subj && *subj ? subj : "message") + QStringLiteral(".eml");
            }
        } else if (GMIME_IS_PART(o)) {
            a.fileName = QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(o)));
            a.data = partBytes(GMIME_PART(o));
        }
        // Numbered by its place among all attachments: a nameless part after two others is
        // "Attachment 3".
        if (a.fileName.isEmpty())
            a.fileName = QStringLiteral("Attachment %1").arg(out.size() + 1);
        out.append(a);
    }
    return out;
}

// Setters call this before they change anything. A gone item raises here, and with dirty already
// set loadBody raises too when the body cannot be had, instead of letting the change go on without
// it. The cached received time is dropped because the header it came from may be about to change.
void MailItem::touch() {
    checkAlive();
    d->dirty = true;
    d->receivedTime.reset();
}

QByteArray MailItem::serialize() const {
    // For a dirty item loadBody raises when the file cannot be read or has changed, so no mail
    // with changed headers is written without its body.
    loadBody();
    return d->headers.withBody(d->body);
}

QString MailItem::filePath() const { return d->path; }

QString MailItem::readError() const {
    checkAlive();
    loadHeaders();
    return d->readError;
}

// ---------------------------------------------------------------- X- properties

QString MailItem::xText(const char *name) const {
    checkAlive();
    loadHeaders();
    return mime::decodeText(d->headers.value(xName(name).toLatin1().constData()));
}

void MailItem::setXText(const char *name, const QString &v) {
    touch();
    // The headers have to be in memory before one is changed: a later load would replace the whole
    // list and lose the change.
    loadHeaders();
    const QByteArray h = xName(name).toLatin1();
    // An empty text removes the header; reading it then gives an empty text again.
    if (v.isEmpty())
        d->headers.remove(h.constData());
    else
        d->headers.set(h, mime::encodeText(v));
}

bool MailItem::xBool(const char *name, bool fallback) const {
    checkAlive();
    loadHeaders();
    // "1", "true" and "yes" count as true in upper or lower case, and other text such as "0" or
    // "off" as false. The fallback applies only when the header is missing or blank.
    const QByteArray v = d->headers.value(xName(name).toLatin1().constData()).trimmed().toLower();
    if (v.isEmpty())
        return fallback;
    return v == "1" || v == "true" || v == "yes";
}

void MailItem::setXBool(const char *name, bool v) {
    touch();
    loadHeaders();
    // False is written out instead of removing the header, so that it can overrule a fallback of
    // true, as in readReceiptRequested.
    d->headers.set(xName(name).toLatin1(), v ? "True" : "False");
}

double MailItem::xDate(const char *name) const {
    checkAlive();
    loadHeaders();
    return oleFrom(mime::decodeDate(d->headers.value(xName(name).toLatin1().constData())));
}

void MailItem::setXDate(const char *name, double v) {
    touch();
    loadHeaders();
    const QByteArray h = xName(name).toLatin1();
    // Both 0 and kNoDate or later stand for "no date" and remove the header, after which xDate
    // gives kNoDate.
    if (v >= kNoDate || v == 0)
        d->headers.remove(h.constData());
    else
        d->headers.set(h, mime::encodeDate(OleDate::toDateTime(v)));
}

// ---------------------------------------------------------------- properties

int MailItem::itemClass() const {
    return messageClass().startsWith(QStringLiteral("IPM.Schedule.Meeting"), Qt::CaseInsensitive)
               ? olMeetingRequest
               : olMail;
}

QString MailItem::subject() const {
    checkAlive();
    loadHeaders();
    return mime::decodeText(d->headers.value("Subject"));
}

void MailItem::setSubject(const QString &v) {
    touch();
    loadHeaders();
    d->headers.set("Subject", mime::encodeText(v));
}

QString MailItem::body() const {
    checkAlive();
    loadBody();
    d->parseBody();
    return d->text;
}

void MailItem::setBody(const QString &v) {
    touch();
    loadBody();
    // The old body is parsed before it is replaced: whether it had HTML decides if an HTML version
    // is written again.
    d->parseBody();
    // Keeps an HTML body in step, as the client does; a plain mail stays plain.
    if (d->hasHtml && bodyFormat() == olFormatHTML)
        rebuildBody(v, mime::textToHtml(v));
    else
        rebuildBody(v, std::nullopt);
}

QString MailItem::htmlBody() const {
    checkAlive();
    loadBody();
    d->parseBody();
    // For a plain mail the HTML is made for this call and not stored; asking for it leaves the
    // mail plain.
    return d->hasHtml ? d->html : mime::textToHtml(d->text);
}

void MailItem::setHtmlBody(const QString &v) {
    touch();
    rebuildBody(mime::htmlToText(v), v);
    // Without a stored format bodyFormat goes by the parts, and so reports the HTML just written.
    d->headers.remove("X-Mailhost-BodyFormat");
}

int MailItem::bodyFormat() const {
    checkAlive();
    loadHeaders();
    // A stored format decides by itself and spares reading and parsing the body.
    const QByteArray stored = d->headers.value("X-Mailhost-BodyFormat");
    if (!stored.isEmpty())
        return stored.toInt();
    loadBody();
    d->parseBody();
    return d->hasHtml ? olFormatHTML : olFormatPlain;
}

void MailItem::setBodyFormat(int v) {
    if (v != olFormatPlain && v != olFormatHTML && v != olFormatRichText)
        throw EOutlookError(QStringLiteral("The body format %1 is not valid.").arg(v));
    touch();
    loadBody();
    d->parseBody();
    const QString text = d->text;
    if (v == olFormatHTML) {
        if (!d->hasHtml)
            rebuildBody(text, mime::textToHtml(text));
        d->headers.remove("X-Mailhost-BodyFormat");
    } else {
        // Plain and rich text are stored as text; rich text is made from it when asked for.
        if (d->hasHtml)
            rebuildBody(text, std::nullopt);
        // Only rich text needs the header, since its body is stored like a plain one and the parts
        // could not tell the two apart.
        if (v == olFormatRichText)
            d->headers.set("X-Mailhost-BodyFormat", "3");
        else
            d->headers.remove("X-Mailhost-BodyFormat");
    }
}

void MailItem::setAddressHeader(const char *name, const QString &v) {
    touch();
    loadHeaders();
    const QByteArray enc = mime::encodeAddresses(v);
    // No address means no header, rather than an empty one in the stored mail.
    if (enc.isEmpty())
        d->headers.remove(name);
    else
        d->headers.set(name, enc);
}

QString MailItem::to() const {
    checkAlive();
    loadHeaders();
    return mime::displayNames(mime::decodeAddresses(d->headers.value("To")));
}
void MailItem::setTo(const QString &v) { setAddressHeader("To", v); }

QString MailItem::cc() const {
    checkAlive();
    loadHeaders();
    return mime::displayNames(mime::decodeAddresses(d->headers.value("Cc")));
}
void MailItem::setCc(const QString &v) { setAddressHeader("Cc", v); }

QString MailItem::bcc() const {
    checkAlive();
    loadHeaders();
    return mime::displayNames(mime::decodeAddresses(d->headers.value("Bcc")));
}
void MailItem::setBcc(const QString &v) { setAddressHeader("Bcc", v); }

namespace {

const QList<mime::Address> &senderOf(MailData &m) {
    const QByteArray from = m.headers.value("From");
    // The raw From value is the cache's key: when the header changes, the next call sees the
    // difference and decodes again, so no setter has to reset anything. The returned reference
    // holds until then.
    if (from != m.senderValue) {
        m.sender = mime::decodeAddresses(from);
        m.senderValue = from;
    }
    return m.sender;
}

} // namespace

QString MailItem::senderName() const {
    checkAlive();
    loadHeaders();
    const auto &from = senderOf(*d);
    return from.isEmpty() ? QString() : from.first().display();
}

QString MailItem::senderEmailAddress() const {
    checkAlive();
    loadHeaders();
    const auto &from = senderOf(*d);
    return from.isEmpty() ? QString() : from.first().address;
}

QString MailItem::sentOnBehalfOfName() const {
    checkAlive();
    loadHeaders();
    const auto sender = mime::decodeAddresses(d->headers.value("Sender"));
    // Without a Sender header the author in From stands in.
    return sender.isEmpty() ? senderName() : sender.first().display();
}
void MailItem::setSentOnBehalfOfName(const QString &v) { setAddressHeader("Sender", v); }

QString MailItem::replyRecipientNames() const {
    checkAlive();
    loadHeaders();
    return mime::displayNames(mime::decodeAddresses(d->headers.value("Reply-To")));
}

QString MailItem::receivedByName() const { return xText("ReceivedByName"); }
QString MailItem::receivedByEntryId() const { return xText("ReceivedByEntryID"); }
QString MailItem::receivedOnBehalfOfName() const { return xText("ReceivedOnBehalfOfName"); }
QString MailItem::receivedOnBehalfOfEntryId() const { return xText("ReceivedOnBehalfOfEntryID"); }

double MailItem::sentOn() const {
    checkAlive();
    loadHeaders();
    const std::optional<qint64> secs = mime::decodeDateSeconds(d->headers.value("Date"));
    return secs ? localOle(*secs) : kNoDate;
}

double MailItem::receivedTime() const {
    checkAlive();
    loadHeaders();
    // Decoded once: sorting a folder by it asks for every mail's.
    if (!d->receivedTime)
        d->receivedTime = decodeReceivedTime();
    return *d->receivedTime;
}

double MailItem::decodeReceivedTime() const {
    const std::optional<qint64> ms = receivedMSecs();
    if (!ms)
        return kNoDate;
    // Times from headers are whole seconds and take the fast way; a file time with a fraction
    // needs QDateTime. 1700000000000 % 1000 is 0 and becomes localOle(1700000000), while
    // 1700000000500 leaves 500 and goes through fromMSecsSinceEpoch.
    return *ms % 1000 ? OleDate::fromDateTime(QDateTime::fromMSecsSinceEpoch(*ms)) : localOle(*ms / 1000);
}

// The sources are tried in order until one yields a time: the stored received time, the Received
// header, the sender's Date, the unique name and last the file's time. The file's status is asked
// for only when all the others fail.
std::optional<qint64> MailItem::receivedMSecs() const {
    if (auto t = mime::decodeDateSeconds(d->headers.value("X-Mailhost-ReceivedTime")))
        return *t * 1000;
    if (auto t = receivedDate(d->headers.value("Received")))
        return *t * 1000;
    if (auto t = mime::decodeDateSeconds(d->headers.value("Date")))
        return *t * 1000;
    if (auto t = uniqTime(d->uniq))
        return t->toMSecsSinceEpoch();
    loadStatus();
    if (d->mtimeMs > 0)
        return d->mtimeMs;
    return std::nullopt;
}

double MailItem::creationTime() const {
    checkAlive();
    loadHeaders();
    if (auto t = mime::decodeDate(d->headers.value("X-Mailhost-CreationTime")))
        return OleDate::fromDateTime(*t);
    return receivedTime();
}

double MailItem::lastModificationTime() const {
    checkAlive();
    loadStatus();
    // A mail without a file, or with an unknown file time, gives its creation time instead.
    if (d->path.isEmpty() || d->mtimeMs <= 0)
        return creationTime();
    return OleDate::fromDateTime(QDateTime::fromMSecsSinceEpoch(d->mtimeMs));
}

double MailItem::expiryTime() const {
    checkAlive();
    loadHeaders();
    return oleFrom(mime::decodeDate(d->headers.value("Expires")));
}

void MailItem::setExpiryTime(double v) {
    touch();
    loadHeaders();
    if (v >= kNoDate || v == 0)
        d->headers.remove("Expires");
    else
        d->headers.set("Expires", mime::encodeDate(OleDate::toDateTime(v)));
}

double MailItem::flagDueBy() const { return xDate("FlagDueBy"); }
void MailItem::setFlagDueBy(double v) { setXDate("FlagDueBy", v); }
double MailItem::reminderTime() const { return xDate("ReminderTime"); }
void MailItem::setReminderTime(double v) { setXDate("ReminderTime", v); }
bool MailItem::reminderSet() const { return xBool("ReminderSet"); }
void MailItem::setReminderSet(bool v) { setXBool("ReminderSet", v); }

int MailItem::size() const {
    checkAlive();
    loadStatus();
    // A stored mail gives its file's size without reading it; an unstored one has to be serialized
    // to be measured. Both are capped at INT_MAX, as the result is an int.
    if (!d->path.isEmpty())
        return int(qMin<qint64>(d->size, INT_MAX));
    return int(qMin<qint64>(serialize().size(), INT_MAX));
}

bool MailItem::unRead() const {
    checkAlive();
    return !d->flags.contains(u'S');
}

// The Maildir flag S means seen, so marking a mail unread takes the flag away.
void MailItem::setUnRead(bool v) { setFlag(u'S', !v); }

// The flags of a stored mail are part of its file name, so a change is a rename done at once. The
// item does not become dirty by it, and no content is written.
void MailItem::setFlag(QChar flag, bool on) {
    checkAlive();
    if (!d->path.isEmpty() && m_folder)
        requireFile(); // its name now, with the flags another client gave it
    QString flags = d->flags;
    // A flag that already stands as wanted needs no work, except for a stored mail in new/, which
    // goes on to be moved to cur/.
    if (on == flags.contains(flag) && !(d->inNew && !d->path.isEmpty()))
        return;
    flags.remove(flag);
    if (on)
        flags += flag;
    if (!d->path.isEmpty() && m_folder) {
        const QString target = maildir::curPath(m_folder->dirPath(), d->uniq, flags);
        if (target != d->path) {
            maildir::moveFile(d->path, m_folder->dirPath(), target);
            d->path = target;
            d->inNew = false;
            m_folder->items()->restamp();
        }
    }
    std::sort(flags.begin(), flags.end());
    // Taken before the flags are replaced; compared with the new ones, it tells whether the list
    // has to hear of the change.
    const bool wasUnread = !d->flags.contains(u'S');
    d->flags = flags;
    if (m_folder && wasUnread != !flags.contains(u'S'))
        m_folder->items()->seenChanged(this, !wasUnread);
}

int MailItem::importance() const {
    checkAlive();
    loadHeaders();
    const QByteArray imp = d->headers.value("Importance").trimmed().toLower();
    if (imp == "high")
        return olImportanceHigh;
    if (imp == "low")
        return olImportanceLow;
    // X-Priority counts only when Importance is missing or blank. Its first character decides: "2
    // (Highest)" gives 2, which is high, while 3 or no number falls through to normal.
    if (imp.isEmpty()) {
        const int prio = d->headers.value("X-Priority").trimmed().left(1).toInt();
        if (prio == 1 || prio == 2)
            return olImportanceHigh;
        if (prio == 4 || prio == 5)
            return olImportanceLow;
    }
    return olImportanceNormal;
}

void MailItem::setImportance(int v) {
    if (v < olImportanceLow || v > olImportanceHigh)
        throw EOutlookError(QStringLiteral("The importance %1 is not valid.").arg(v));
    touch();
    loadHeaders();
    // v indexes both tables, so the range check above has to come first. High is entry 2 and
    // writes "high" and "1"; both headers are set so that they agree.
    static const char *names[] = {"low", "normal", "high"};
    static const char *prios[] = {"5", "3", "1"};
    d->headers.set("Importance", names[v]);
    d->headers.set("X-Priority", prios[v]);
}

int MailItem::sensitivity() const {
    checkAlive();
    loadHeaders();
    const QByteArray s = d->headers.value("Sensitivity").trimmed().toLower();
    if (s == "personal")
        return olPersonal;
    if (s == "private")
        return olPrivate;
    if (s == "company-confidential")
        return olConfidential;
    return olNormal;
}

void MailItem::setSensitivity(int v) {
    if (v < olNormal || v > olConfidential)
        throw EOutlookError(QStringLiteral("The sensitivity %1 is not valid.").arg(v));
    touch();
    loadHeaders();
    // Entry 0 is never used, because normal sensitivity is stored as no header at all.
    static const char *names[] = {nullptr, "Personal", "Private", "Company-Confidential"};
    if (v == olNormal)
        d->headers.remove("Sensitivity");
    else
        d->headers.set("Sensitivity", names[v]);
}

QString MailItem::categories() const {
    checkAlive();
    loadHeaders();
    return mime::decodeText(d->headers.value("Keywords"));
}

void MailItem::setCategories(const QString &v) {
    touch();
    loadHeaders();
    if (v.isEmpty())
        d->headers.remove("Keywords");
    else
        d->headers.set("Keywords", mime::encodeText(v));
}

QString MailItem::billingInformation() const { return xText("BillingInformation"); }
void MailItem::setBillingInformation(const QString &v) { setXText("BillingInformation", v); }
QString MailItem::companies() const { return xText("Companies"); }
void MailItem::setCompanies(const QString &v) { setXText("Companies", v); }
QString MailItem::mileage() const { return xText("Mileage"); }
void MailItem::setMileage(const QString &v) { setXText("Mileage", v); }

QString MailItem::flagRequest() const {
    checkAlive();
    loadHeaders();
    return mime::decodeText(d->headers.value("X-Message-Flag"));
}

void MailItem::setFlagRequest(const QString &v) {
    touch();
    loadHeaders();
    if (v.isEmpty())
        d->headers.remove("X-Message-Flag");
    else
        d->headers.set("X-Message-Flag", mime::encodeText(v));
}

QString MailItem::entryId() const {
    checkAlive();
    if (d->path.isEmpty())
        return {};
    // The unique name "ab" gives "00000001" followed by "6162". The id outlives renames for flags,
    // but changes when relocate has to pick a new unique name.
    return QStringLiteral("00000001") + hexOf(d->uniq.toUtf8());
}

QString MailItem::conversationIndex() const {
    checkAlive();
    loadHeaders();
    return hexOf(QByteArray::fromBase64(d->headers.value("Thread-Index")));
}

QString MailItem::conversationTopic() const {
    checkAlive();
    loadHeaders();
    const QByteArray topic = d->headers.value("Thread-Topic");
    if (!topic.isEmpty())
        return mime::decodeText(topic);
    // The subject without its reply and forward prefixes.
    QString s = subject().trimmed();
    static const QStringList prefixes = {QStringLiteral("re:"), QStringLiteral("aw:"), QStringLiteral("fw:"),
                                         QStringLiteral("fwd:"), QStringLiteral("wg:")};
    // One pass over the list is not enough: for "WG: RE: Offer" the first pass finds "wg:" last,
    // after "re:" was already tried, and the second pass removes "RE:". The loop ends with the
    // first pass that removes nothing.
    for (bool again = true; again;) {
        again = false;
        for (const QString &p : prefixes)
            if (s.startsWith(p, Qt::CaseInsensitive)) {
                s = s.mid(p.size()).trimmed();
                again = true;
            }
    }
    return s;
}

QString MailItem::messageClass() const {
    checkAlive();
    loadHeaders();
    // A stored class wins; without one a calendar message is known by its Content-Class, and the
    // rest are ordinary notes.
    const QByteArray stored = d->headers.value("X-Mailhost-MessageClass");
    if (!stored.isEmpty())
        return QString::fromUtf8(stored);
    if (d->headers.value("Content-Class").trimmed().toLower() == "urn:content-classes:calendarmessage")
        return QStringLiteral("IPM.Schedule.Meeting.Request");
    return QStringLiteral("IPM.Note");
}

void MailItem::setMessageClass(const QString &v) { setXText("MessageClass", v); }

bool MailItem::readReceiptRequested() const {
    checkAlive();
    loadHeaders();
    // The mail's own request header is only the default: a value set through this property wins,
    // even when it is False.
    return xBool("ReadReceiptRequested", d->headers.has("Disposition-Notification-To"));
}
void MailItem::setReadReceiptRequested(bool v) { setXBool("ReadReceiptRequested", v); }

bool MailItem::originatorDeliveryReportRequested() const {
    checkAlive();
    loadHeaders();
    return xBool("OriginatorDeliveryReportRequested", d->headers.has("Return-Receipt-To"));
}
void MailItem::setOriginatorDeliveryReportRequested(bool v) {
    setXBool("OriginatorDeliveryReportRequested", v);
}
bool MailItem::recipientReassignmentProhibited() const { return xBool("RecipientReassignmentProhibited"); }
void MailItem::setRecipientReassignmentProhibited(bool v) { setXBool("RecipientReassignmentProhibited", v); }

bool MailItem::sent() const {
    checkAlive();
    loadHeaders();
    return d->headers.value("X-Unsent").trimmed() != "1";
}

bool MailItem::submitted() const { return xBool("Submitted"); }

bool MailItem::saved() const {
    checkAlive();
    return !d->dirty;
}

int MailItem::outlookInternalVersion() const {
    checkAlive();
    loadHeaders();
    const QByteArray v = d->headers.value("X-Mailhost-OutlookInternalVersion");
    return v.isEmpty() ? 160000 : v.toInt();
}

QString MailItem::outlookVersion() const {
    const QString v = xText("OutlookVersion");
    return v.isEmpty() ? QStringLiteral("16.0") : v;
}

UserProperties *MailItem::userProperties() {
    checkAlive();
    // Created on first use. relisted and loadBody reload it only if it exists by then.
    if (!m_userProperties)
        m_userProperties = new UserProperties(this);
    return m_userProperties;
}

QObject *MailItem::userPropertiesObject() { return userProperties(); }

QObject *MailItem::parentObject() const { return m_folder; }

QObject *MailItem::applicationObject() const { return m_app; }

// ---------------------------------------------------------------- body rebuilding

void MailItem::rebuildBody(const QString &text, const std::optional<QString> &html) {
    // Replaces the texts of the mail and carries its attachments over, so the old body has to be
    // in memory before the new one is built.
    loadBody();
    mime::init();
    std::unique_ptr<GMimeMessage, GUnref> msg(parseMessage(serialize()));
    QList<GMimeObject *> attachments;
    if (msg && g_mime_message_get_mime_part(msg.get())) {
        GMimeObject *plain = nullptr, *htmlPart = nullptr;
        walk(g_mime_message_get_mime_part(msg.get()), &plain, &htmlPart, &attachments);
    }
    QString plainText = text;
    // The part is built with bare LF line ends; parseBody turns them back into CR LF when the text
    // is read.
    plainText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    GMimeObject *top = newTextPart("plain", plainText);
    if (html) {
        // Plain goes in before HTML, since in a multipart/alternative the last version is the
        // preferred one.
        GMimeMultipart *alt = g_mime_multipart_new_with_subtype("alternative");
        g_mime_multipart_add(alt, top);
        // The multipart holds a reference of its own after the add, so the one from creation is
        // dropped, here and for the parts below.
        g_object_unref(top);
        GMimeObject *h = newTextPart("html", *html);
        g_mime_multipart_add(alt, h);
        g_object_unref(h);
        top = GMIME_OBJECT(alt);
    }
    // The result is one text part, or alternative(plain, html), wrapped as mixed(text,
    // attachments...) when there are any. The attachments are still owned by msg, which lives to
    // the end of the method.
    if (!attachments.isEmpty()) {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, top);
        g_object_unref(top);
        for (GMimeObject *a : attachments)
            g_mime_multipart_add(mixed, a);
        top = GMIME_OBJECT(mixed);
    }
    char *s = g_mime_object_to_string(top, nullptr);
    const QByteArray part(s);
    g_free(s);
    g_object_unref(top);

    qsizetype bodyStart = 0;
    // The header block of a mail is also that of its outermost part, so the Content- headers of
    // the new top part move up to become the mail's own.
    const HeaderList partHeaders = HeaderList::parse(part, &bodyStart);
    // All the old ones go first: a transfer encoding or boundary left over from the former body
    // would make the new one unreadable.
    d->headers.removePrefix("Content-");
    d->headers.remove("MIME-Version");
    d->headers.set("MIME-Version", "1.0");
    for (const mime::Header &h : partHeaders.items())
        if (h.name.toLower().startsWith("content-"))
            d->headers.append(h);
    d->body = part.mid(bodyStart);
    // The decoded texts belong to the old body and are made anew on the next request. bodyChanged
    // keeps the new body in memory until it is stored.
    d->bodyParsed = false;
    d->bodyChanged = true;
}

// ---------------------------------------------------------------- storing

void MailItem::releaseBody() {
    // loadBody reads the file again after this, so it is only for an item with a file and no
    // unsaved body.
    m_app->bodyCache().forget(this);
    d->body = QByteArray();
    d->bodyLoaded = false;
    d->text = QString();
    d->html = QString();
    d->hasHtml = false;
    d->bodyParsed = false;
}

bool MailItem::bodyReleasable() const {
    // The body may go only when the file can give it back unchanged. An open window keeps the body
    // of its mail as well.
    return d->bodyLoaded && !d->path.isEmpty() && !d->bodyChanged && !(m_inspector && m_inspector->isShown());
}

void MailItem::attachTo(Folder *target, const QString &path, const QString &uniq, bool announce) {
    // The item leaves its old list before m_folder changes, and ItemRemove follows only if it had
    // a file there, so handlers find the list already without it.
    if (m_folder && m_folder != target) {
        m_folder->items()->release(this);
        if (!d->path.isEmpty()) // it was listed there
            emit m_folder->items()->ItemRemove();
    }
    m_folder = target;
    d->path = path;
    d->uniq = uniq;
    d->inNew = false;
    d->receivedTime.reset();
    // The new file's size and time are recorded as the state that was read, so that a later
    // loadBody does not take the item's own write or move for a change by another program.
    maildir::Entry status;
    status.path = path;
    maildir::status(status);
    d->size = qMax<qint64>(status.size, 0);
    d->mtimeMs = status.mtimeMs;
    d->readSize = status.size;
    d->readMtimeMs = status.mtimeMs;
    // A folder keeps what its list shows of a stored mail; the body is in the file.
    if (!d->dirty)
        releaseBody();
    // Last, so that the list takes in an item whose path, unique name, size and time are already
    // right.
    target->items()->adopt(this, announce);
}

void MailItem::storeInto(Folder *target, const QString &uniq) {
    target->items()->refresh();
    const QString path = maildir::curPath(target->dirPath(), uniq, d->flags);
    maildir::writeAtomic(target->dirPath(), path, serialize());
    // Cleared after the write, so that changes stay pending if it raises, and before attachTo,
    // which releases the body of an item that is not dirty.
    d->dirty = false;
    d->bodyChanged = false;
    attachTo(target, path, uniq);
}

void MailItem::storeInPlace() {
    // Where another client renamed it to; never over bytes that could not be read.
    requireFile();
    // This comes before the readError test because loading the body is what brings an unreadable
    // file to light.
    const QByteArray data = serialize();
    if (!d->readError.isEmpty())
        throw EOutlookError(QStringLiteral("The mail is not saved: its file %1 could not be read (%2), and "
                                           "saving would replace what could not be read.")
                                .arg(d->path, d->readError));
    // Over the file's own name first, then to the name of its flags: one file at every step.
    maildir::writeAtomic(m_folder->dirPath(), d->path, data);
    const QString path = maildir::curPath(m_folder->dirPath(), d->uniq, d->flags);
    if (path != d->path)
        maildir::moveFile(d->path, m_folder->dirPath(), path);
    d->path = path;
    d->inNew = false;
    const QFileInfo fi(path);
    d->size = fi.size();
    d->mtimeMs = fi.lastModified().toMSecsSinceEpoch();
    // The item now matches this very file, so its own write is not mistaken for another program's.
    d->readSize = d->size;
    d->readMtimeMs = d->mtimeMs;
    d->dirty = false;
    d->bodyChanged = false;
    m_folder->items()->restamp();
}

void MailItem::save() {
    checkAlive();
    // A mail without a file is stored as a new one, in its folder if it has one and otherwise in
    // Drafts. A unique name it already has is kept.
    if (!m_folder || d->path.isEmpty()) {
        Folder *target = m_folder ? m_folder : m_app->session()->defaultFolder(olFolderDrafts);
        storeInto(target, d->uniq.isEmpty() ? maildir::uniqueName() : d->uniq);
        return;
    }
    storeInPlace();
    emit m_folder->items()->ItemChange(this);
}

void MailItem::relocate(Folder *target, bool announce) {
    QString uniq = d->uniq.isEmpty() ? maildir::uniqueName() : d->uniq;
    target->items()->refresh();
    // Two files with one unique name would be one mail to the target's list, so a name already
    // taken there is replaced by a fresh one.
    if (target->items()->m_byUniq.contains(uniq))
        uniq = maildir::uniqueName();
    if (d->path.isEmpty() || !m_folder) {
        storeInto(target, uniq);
        return;
    }
    // Changes are stored in place, then the file moves with one rename: a crash at any point
    // leaves the mail in exactly one folder.
    requireFile();
    if (d->dirty)
        storeInPlace();
    const QString path = maildir::curPath(target->dirPath(), uniq, d->flags);
    maildir::moveFile(d->path, target->dirPath(), path);
    attachTo(target, path, uniq, announce);
}

MailItem *MailItem::move(Folder *target) {
    checkAlive();
    if (!target)
        throw EOutlookError(QStringLiteral("Move needs a target folder."));
    // A stored mail already in the target stays as it is. An unstored one goes on even if this is
    // its folder, because relocate then writes its file.
    if (target == m_folder && !d->path.isEmpty())
        return this;
    relocate(target);
    return this;
}

QObject *MailItem::Move(QObject *folder) {
    auto *f = qobject_cast<Folder *>(folder);
    if (!f)
        throw EOutlookError(QStringLiteral("Move needs a target folder."));
    return move(f);
}

void MailItem::remove() {
    checkAlive();
    // A mail that was never stored has no file to delete or move; the item just stops being
    // usable.
    if (d->path.isEmpty() || !m_folder) {
        m_gone = true;
        return;
    }
    Folder *deleted = m_app->session()->defaultFolder(olFolderDeletedItems);
    bool inDeleted = false;
    // The parents are followed to the top, so a mail in a subfolder of Deleted Items is deleted
    // for good too instead of being moved there again.
    for (Folder *f = m_folder; f; f = f->parentFolder())
        inDeleted = inDeleted || f == deleted;
    Folder *from = m_folder;
    if (inDeleted) {
        requireFile();
        // The file goes before the list entry, so a removal that raises leaves the mail listed.
        maildir::removeFile(d->path);
        from->items()->release(this);
        m_folder = nullptr;
        emit from->items()->ItemRemove();
    } else {
        relocate(deleted, false); // ItemRemove on the folder it left
        // The moved mail is listed in Deleted Items as an item of its own, in this one's place.
        deleted->items()->adopt(MailItem::listed(deleted, d->path, d->uniq, d->flags, d->size, d->mtimeMs),
                                true);
        m_folder = nullptr;
    }
    m_gone = true;
}

MailItem *MailItem::copy() {
    checkAlive();
    loadBody();
    QObject *owner = m_folder ? static_cast<QObject *>(m_folder->items()) : parent();
    // The unique name is not copied, as it has to differ between files. The copy of a stored mail
    // is written to the same folder at once under a new name; that of an unstored mail stays in
    // memory, dirty, until it is saved.
    auto *c = new MailItem(m_app, owner);
    c->d->headers = d->headers;
    c->d->headersLoaded = true;
    c->d->body = d->body;
    c->d->bodyLoaded = true;
    c->d->flags = d->flags;
    c->d->dirty = true;
    if (m_folder && !d->path.isEmpty())
        c->storeInto(m_folder, maildir::uniqueName());
    return c;
}

QObject *MailItem::Copy() { return copy(); }

void MailItem::checkRecipients() const {
    QList<mime::Address> all;
    for (const char *name : {"To", "Cc", "Bcc"})
        all += mime::decodeAddresses(d->headers.value(name));
    if (all.isEmpty())
        throw EOutlookError(QStringLiteral("The mail has no recipient. Enter an address in To, Cc or Bcc."));
    for (const mime::Address &a : all)
        if (!isValidMailAddress(a.address))
            throw EOutlookError(QStringLiteral("\"%1\" is not a valid mail address.")
                                    .arg(a.address.isEmpty() ? a.name : a.address));
}

void MailItem::send() {
    checkAlive();
    loadHeaders();
    checkRecipients();
    bool cancel = false;
    // Handlers run before send() changes anything, so a cancelled mail remains the draft it was.
    emit m_app->ItemSend(this, &cancel);
    if (cancel)
        return;
    checkRecipients(); // as a handler left them
    const StoreIdentity me = storeIdentity();
    const QDateTime now = QDateTime::currentDateTime();
    d->headers.set("Date", mime::encodeDate(now));
    d->receivedTime.reset();
    if (!d->headers.has("Message-ID")) {
        char *id = g_mime_utils_generate_message_id(me.address.section(u'@', 1).toUtf8().constData());
        d->headers.set("Message-ID", QByteArray("<") + id + '>');
        g_free(id);
    }
    d->headers.set("From", mime::encodeAddressList({{me.name, me.address}}));
    d->headers.remove("X-Unsent");
    d->headers.remove("X-Mailhost-Submitted");
    d->headers.remove("X-Mailhost-CreationTime");
    if (!d->flags.contains(u'S')) {
        if (m_folder)
            m_folder->items()->seenChanged(this, false);
        d->flags += u'S';
    }
    d->flags.remove(u'D'); // no draft any more
    // The headers above were set without touch(), so the item is marked here. Otherwise relocate
    // would move a stored draft without writing the new headers to its file.
    d->dirty = true;
    relocate(m_app->session()->defaultFolder(olFolderSentMail));
}

void MailItem::clearConversationIndex() {
    touch();
    loadHeaders();
    d->headers.remove("Thread-Index");
}

void MailItem::Close(int saveMode) {
    checkAlive();
    // The window's edits first: with olSave they are in the item when it is saved.
    if (m_inspector)
        m_inspector->close(saveMode);
    if (saveMode == olSave)
        save();
}

Inspector *MailItem::inspector() {
    checkAlive();
    // One window per item: later calls return the same one, and bodyReleasable and Close ask it
    // about the mail.
    if (!m_inspector)
        m_inspector = new Inspector(m_app, this);
    return m_inspector;
}

QObject *MailItem::GetInspector() { return inspector(); }

void MailItem::display(bool modal) { inspector()->display(modal); }

void MailItem::Display(const QVariant &modal) { display(modal.toBool()); }

// ---------------------------------------------------------------- responses

MailItem *MailItem::makeResponse(const QString &prefix, int kind) {
    checkAlive();
    loadBody();
    d->parseBody();
    // The values match the 0, 1 and 2 that reply(), replyAll() and forward() pass.
    enum { kReply, kReplyAll, kForward };
    MailItem *r = newItem(m_app, m_app);
    if (kind == kForward) { // a forward carries the attachments
        // The original's Content- headers come along with its body, since they hold the boundary
        // that separates its parts. rebuildBody then replaces the texts and keeps the attachments
        // it finds there.
        r->d->headers.removePrefix("Content-");
        for (const mime::Header &h : d->headers.items())
            if (h.name.toLower().startsWith("content-"))
                r->d->headers.append(h);
        r->d->body = d->body;
    }
    const QString subj = subject();
    // The prefix is not repeated: "Offer" becomes "RE: Offer", and "re: Offer" stays as it is.
    r->setSubject(subj.startsWith(prefix, Qt::CaseInsensitive) ? subj : prefix + subj);
    if (kind != kForward) {
        // Reply-To, when present, replaces From as the address to answer to.
        const QByteArray replyTo = d->headers.value("Reply-To");
        const QByteArray to = replyTo.isEmpty() ? d->headers.value("From") : replyTo;
        if (kind == kReplyAll) {
            // Everyone but the user, each once.
            QStringList seen{storeIdentity().address.toLower()};
            // seen is shared by all the calls and starts with the user's own address, so each
            // person is taken once. Addresses are compared in lower case; an entry without one
            // goes by its name.
            auto others = [&seen](const QByteArray &raw) {
                QList<mime::Address> out;
                for (const mime::Address &a : mime::decodeAddresses(raw)) {
                    const QString key = a.address.isEmpty() ? a.name : a.address.toLower();
                    if (!seen.contains(key)) {
                        seen.append(key);
                        out.append(a);
                    }
                }
                return out;
            };
            const QList<mime::Address> toList = others(to) + others(d->headers.value("To"));
            // Built after toList, so someone named in both To and Cc stays in To alone.
            const QList<mime::Address> ccList = others(d->headers.value("Cc"));
            if (!toList.isEmpty())
                r->d->headers.set("To", mime::encodeAddressList(toList));
            if (!ccList.isEmpty())
                r->d->headers.set("Cc", mime::encodeAddressList(ccList));
        } else if (!to.isEmpty()) {
            r->d->headers.set("To", to);
        }
        const QByteArray id = d->headers.value("Message-ID");
        if (!id.isEmpty()) {
            r->d->headers.set("In-Reply-To", id);
            const QByteArray refs = d->headers.value("References");
            // The parent's chain and then its own id: "<1> <2>" and "<3>" give "<1> <2> <3>", and
            // a parent without References gives just "<3>".
            r->d->headers.set("References", refs.isEmpty() ? id : refs + ' ' + id);
        }
    }
    r->d->headers.set("Thread-Topic", mime::encodeText(conversationTopic()));
    // The response's conversation index: the parent's and five bytes more (a new one when
    // the parent has none).
    QByteArray index = QByteArray::fromBase64(d->headers.value("Thread-Index"));
    const qint64 ticks = QDateTime::currentMSecsSinceEpoch();
    if (index.isEmpty()) {
        // A new index has 1 + 5 + 16 = 22 bytes: a leading 1, the time and a random UUID; a
        // response to it has 27. The time is the low 40 bits of the milliseconds, highest byte
        // first: 1700000000000 is 0x18BCFE56800 and gives 8B CF E5 68 00.
        index.append(char(1));
        for (int i = 4; i >= 0; --i)
            index.append(char((ticks >> (i * 8)) & 0xFF));
        index.append(QUuid::createUuid().toRfc4122());
    } else {
        for (int i = 4; i >= 0; --i)
            index.append(char((ticks >> (i * 8)) & 0xFF));
    }
    r->d->headers.set("Thread-Index", index.toBase64());

    QString header = QStringLiteral("-----Original Message-----\r\nFrom: %1\r\nSent: %2\r\nTo: %3\r\n")
                         .arg(senderName(), OleDate::toDateTime(sentOn()).toString(Qt::RFC2822Date), to());
    if (!cc().isEmpty())
        header += QStringLiteral("Cc: %1\r\n").arg(cc());
    header += QStringLiteral("Subject: %1\r\n\r\n").arg(subj);
    // The empty lines in front leave room to write above the quoted mail.
    const QString text = QStringLiteral("\r\n\r\n") + header + d->text;
    if (d->hasHtml) {
        QString h = header.toHtmlEscaped();
        // Breaks are inserted after the escaping, which would otherwise turn the tags into visible
        // text. The escaping itself keeps a "<" in a name or subject from being read as markup.
        h.replace(QStringLiteral("\r\n"), QStringLiteral("<br>\n"));
        r->rebuildBody(text,
                       QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                      "charset=utf-8\"></head><body><p><br></p><hr>") +
                           h + mime::htmlInner(d->html) + QStringLiteral("</body></html>"));
    } else {
        r->rebuildBody(text, std::nullopt);
    }
    return r;
}

MailItem *MailItem::reply() { return makeResponse(QStringLiteral("RE: "), 0); }
MailItem *MailItem::replyAll() { return makeResponse(QStringLiteral("RE: "), 1); }
MailItem *MailItem::forward() { return makeResponse(QStringLiteral("FW: "), 2); }
QObject *MailItem::Reply() { return reply(); }
QObject *MailItem::ReplyAll() { return replyAll(); }
QObject *MailItem::Forward() { return forward(); }

int moveItems(const QList<MailItem *> &items, Folder *target, const std::function<bool(int, int)> &progress) {
    maildir::SyncBatch batch;
    int done = 0;
    for (MailItem *m : items) {
        // No target means deletion. A mail that raises ends the loop, and those before it stay
        // moved.
        if (target)
            m->move(target);
        else
            m->remove();
        ++done;
        // The callback gets the number done and the total. Returning false stops after the current
        // mail, and the result tells how many were handled.
        if (progress && !progress(done, int(items.size())))
            break;
    }
    return done;
}

MailBatch::MailBatch(Folder *target) : m_target(target), m_files(new maildir::StagedFiles) {}

MailBatch::~MailBatch() = default;

void MailBatch::add(MailItem *item) {
    item->checkAlive();
    // The same item twice would stage two files for one mail, so one already waiting is refused
    // like a stored one.
    const bool pending =
        std::any_of(m_items.cbegin(), m_items.cend(), [item](const Pending &p) { return p.item == item; });
    if (item->m_folder || !item->d->path.isEmpty() || pending)
        throw EOutlookError(QStringLiteral("The mail is stored already."));
    Items *items = m_target->items();
    items->refresh();
    QString uniq = item->d->uniq.isEmpty() ? maildir::uniqueName() : item->d->uniq;
    // As in relocate, a unique name the target already lists is replaced by a fresh one.
    if (items->m_byUniq.contains(uniq))
        uniq = maildir::uniqueName();
    const QString path = maildir::curPath(m_target->dirPath(), uniq, item->d->flags);
    const QByteArray data = item->serialize();
    m_files->add(m_target->dirPath(), path, data);
    m_items.append({item, path, uniq});
    m_bytes += data.size();
}

int MailBatch::commit(int *stored) {
    // The batch is emptied before anything is written, so it is ready for new mails even when the
    // commit raises.
    const QList<Pending> pending = std::exchange(m_items, {});
    m_bytes = 0;
    qsizetype done = 0;
    // Runs after success and failure alike: mails whose files were stored must join the folder, or
    // they would pass for unsaved and be stored again. The dirty flag is cleared before attachTo,
    // so that the body is released there.
    const auto list = [&] {
        if (stored)
            *stored = int(done);
        for (qsizetype i = 0; i < done; ++i)
            if (MailItem *m = pending[i].item) {
                m->d->dirty = false;
                m->d->bodyChanged = false;
                m->attachTo(m_target, pending[i].path, pending[i].uniq);
            }
    };
    try {
        m_files->commit(&done);
    } catch (...) {
        // With five mails waiting and the third failing, done is 2: the first two are listed,
        // *stored is 2, and the error goes on to the caller.
        list();
        throw;
    }
    list();
    return int(done);
}

MailItem *asMailItem(QObject *item) {
    auto *m = qobject_cast<MailItem *>(item);
    if (!m || m->isGone()) // a gone item still is a mail item: using it raises
        return m;
    // Meeting requests are MailItem objects too, but have another item class and so give null.
    return m->itemClass() == olMail ? m : nullptr;
}

} // namespace outlook
