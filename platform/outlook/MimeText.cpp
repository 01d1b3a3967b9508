/*
 * Reads a message's header block into a list that can be edited and written back, and converts
 * header and body bytes to and from text, addresses, dates and HTML. Headers that were read keep
 * their raw lines, so a block that is parsed, changed in one place and serialized differs only
 * there; a header set later has empty raw lines and is built from its name and value. Stored
 * values stay encoded, and the decode and encode functions are applied to them separately. The
 * text and address decoders first merge split encoded words, then leave the parsing to GMime.
 * Functions that rely on GMime or its charset names call init() before using them, directly or
 * through the function that calls them.
 */
#include "MimeText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocumentFragment>
#include <QTimeZone>

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <iconv.h>
#include <mutex>

namespace outlook::mime {

namespace {

// Strings handed out by GLib and GMime come from GLib's allocator, so they are released with
// g_free rather than delete. A unique_ptr skips the deleter for null.
struct GFree {
    void operator()(void *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

// Takes over s and frees it on return, after the text has been copied into the QString. Null gives
// a null QString.
QString takeUtf8(char *s) {
    GString owned(s);
    return s ? QString::fromUtf8(s) : QString();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Folds "Name: value" at blanks so that no line runs past 78 columns where it can be helped.
QByteArray fold(const QByteArray &line) {
    if (line.size() <= 78)
        return line;
    QByteArray out;
    // lineStart and lastBlank are offsets into rest, which stays unchanged; only lineStart moves
    // forward.
    qsizetype lineStart = 0;
    qsizetype lastBlank = -1;
    QByteArray rest = line;
    while (rest.size() - lineStart > 78) {
        lastBlank = -1;
        // The search begins one past lineStart because a continuation line opens with the blank it
        // was broken at. Finding that blank again would leave lineStart in place and the loop
        // would not end. The last hit wins, so the line is as long as the limit allows.
        for (qsizetype i = lineStart + 1; i < rest.size() && i - lineStart <= 78; ++i)
            if (isBlank(rest[i]))
                lastBlank = i;
        if (lastBlank < 0) { // no blank within reach: break at the next one
            // A word longer than the limit stays whole and its line runs over, since a header may
            // be folded only at white space.
            for (qsizetype i = lineStart + 79; i < rest.size(); ++i)
                if (isBlank(rest[i])) {
                    lastBlank = i;
                    break;
                }
        }
        if (lastBlank < 0)
            break;
        // With 100 characters and blanks at 70 and 90, the scan reaches offset 78 and picks 70.
        // Characters 0 to 69 go out, and the remaining 30, starting with the blank, become the
        // second line. Removing the line break gives back the original text.
        out += rest.mid(lineStart, lastBlank - lineStart);
        out += '\n';
        lineStart = lastBlank; // the blank starts the continuation line
    }
    out += rest.mid(lineStart);
    return out;
}

} // namespace

void init() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the setup has finished.
    std::call_once(once, [] {
        g_mime_init();
        // The order matters: UTF-8 rejects most text of other charsets, while windows-1252 accepts
        // nearly any byte and would hide UTF-8 if it stood first.
        static const char *fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
    });
}

HeaderList HeaderList::parse(const QByteArray &data, qsizetype *bodyStart) {
    HeaderList list;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    // An mbox "From " separator line is no header.
    if (data.startsWith("From ")) {
        const qsizetype eol = data.indexOf('\n');
        // With no line end the separator is the whole data, so the loop below does not run and the
        // list stays empty.
        pos = eol < 0 ? n : eol + 1;
    }
    const char *bytes = data.constData();
    list.m_items.reserve(16);
    bool first = true;
    while (pos < n) {
        const qsizetype eol = data.indexOf('\n', pos);
        const qsizetype next = eol < 0 ? n : eol + 1;
        const qsizetype lineEnd = eol < 0 ? n : eol;
        // lineEnd still covers a CR before the line feed, end does not. The raw lines are cut at
        // lineEnd and the values at end, so the CR survives in the bytes written back but stays
        // out of the value.
        qsizetype end = lineEnd;
        if (end > pos && bytes[end - 1] == '\r')
            --end;
        // The first line after any separator decides the line ending for headers set later and for
        // the blank line in withBody().
        if (first)
            list.m_crlf = end < lineEnd;
        first = false;
        // A line of blanks before the first header is skipped, as mail readers skip it.
        if (list.m_items.isEmpty() && end > pos &&
            std::all_of(bytes + pos, bytes + end, [](char c) { return isBlank(c); })) {
            pos = next;
            continue;
        }
        // Stepping past this line makes bodyStart point at the body itself. An empty first line
        // therefore gives an empty list.
        if (end == pos) { // the blank line that ends the block
            pos = next;
            break;
        }
        // A continuation line. The line feed left off the previous raw line is put back first, and
        // the value gets a single blank in place of the fold: "Subject: a", then a tab and "b",
        // has the value "a b". A line of only blanks after a header also lands here and does not
        // end the block.
        if (isBlank(bytes[pos]) && !list.m_items.isEmpty()) {
            Header &h = list.m_items.last();
            h.raw += '\n';
            h.raw += QByteArrayView(bytes + pos, lineEnd - pos);
            h.value += ' ';
            h.value += QByteArrayView(bytes + pos, end - pos).trimmed();
            pos = next;
            continue;
        }
        qsizetype colon = pos;
        // A name consists of the characters 33 to 126 without the colon. Bytes from 128 up fail
        // one of the two comparisons whether char is signed or not.
        while (colon < end && bytes[colon] != ':' && bytes[colon] > 32 && bytes[colon] < 127)
            ++colon;
        // pos is not advanced, so the rejected line becomes the first line of the body.
        if (colon == pos || colon == end || bytes[colon] != ':')
            break; // the body starts here (a damaged block, or no blank line)
        Header h;
        h.name = QByteArray(bytes + pos, colon - pos);
        h.value = QByteArrayView(bytes + colon + 1, end - colon - 1).trimmed().toByteArray();
        h.raw = QByteArray(bytes + pos, lineEnd - pos);
        list.m_items.append(std::move(h));
        pos = next;
    }
    // Callers that need only the headers may pass null.
    if (bodyStart)
        *bodyStart = qMin(pos, n);
    return list;
}

bool HeaderList::has(const char *name) const {
    for (const Header &h : m_items)
        if (qstricmp(h.name.constData(), name) == 0)
            return true;
    return false;
}

// The value is returned still encoded. An absent header and one with an empty value look the same
// here; has() tells them apart.
QByteArray HeaderList::value(const char *name) const {
    for (const Header &h : m_items)
        if (qstricmp(h.name.constData(), name) == 0)
            return h.value;
    return {};
}

QList<QByteArray> HeaderList::values(const char *name) const {
    QList<QByteArray> out;
    for (const Header &h : m_items)
        if (qstricmp(h.name.constData(), name) == 0)
            out.append(h.value);
    return out;
}

void HeaderList::set(const QByteArray &name, const QByteArray &rawValue) {
    bool placed = false;
    // The index moves on only when nothing was removed, because removeAt() shifts the next header
    // into the current place. Setting "To" in To, Cc, To gives the new To, then Cc.
    for (qsizetype i = 0; i < m_items.size();) {
        if (qstricmp(m_items[i].name.constData(), name.constData()) == 0) {
            if (!placed) {
                // Empty raw lines make serialize() build the header from the new value instead of
                // writing the old bytes.
                m_items[i] = Header{name, rawValue, {}};
                placed = true;
            } else {
                m_items.removeAt(i);
                continue;
            }
        }
        ++i;
    }
    if (!placed)
        append(name, rawValue);
}

void HeaderList::append(const QByteArray &name, const QByteArray &rawValue) {
    m_items.append(Header{name, rawValue, {}});
}

void HeaderList::remove(const char *name) {
    m_items.removeIf([name](const Header &h) { return qstricmp(h.name.constData(), name) == 0; });
}

void HeaderList::removePrefix(const char *prefix) {
    // Both sides are lowered for the comparison. An empty prefix matches every name and clears the
    // list.
    const QByteArray p = QByteArray(prefix).toLower();
    m_items.removeIf([&p](const Header &h) { return h.name.toLower().startsWith(p); });
}

QByteArray HeaderList::serialize() const {
    QByteArray out;
    for (const Header &h : m_items) {
        // The raw lines contain their inner line ends and the last line's CR, if it had one, so a
        // line feed alone completes them.
        if (!h.raw.isEmpty()) {
            out += h.raw;
            out += '\n';
        } else if (m_crlf) {
            // fold() breaks lines with a bare line feed, so its breaks are turned into CR LF
            // afterwards, before the final line end is added.
            out += fold(h.name + ": " + h.value).replace('\n', "\r\n");
            out += "\r\n";
        } else {
            out += fold(h.name + ": " + h.value);
            out += '\n';
        }
    }
    return out;
}

QByteArray HeaderList::withBody(const QByteArray &body) const {
    return serialize() + (m_crlf ? "\r\n" : "\n") + body;
}

namespace {

// The bytes an encoded word's text stands for ("B": base64, "Q": quoted-printable).
QByteArray wordBytes(char encoding, const QByteArray &text) {
    if (encoding == 'B' || encoding == 'b')
        return QByteArray::fromBase64(text);
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In "Q" text an underscore stands for a blank and "=" with two hex digits for a byte:
        // "a_b=3D" gives "a b=". An "=" without two hex digits after it is kept as it is.
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && std::isxdigit(uchar(text[i + 1])) &&
                   std::isxdigit(uchar(text[i + 2]))) {
            out += char(QByteArray::fromHex(text.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The example below becomes "=?utf-8?B?QUJDRA==?=", which reads "ABCD". Words in "Q" form join the
// same run, and a word standing alone is rewritten as base64 too.
QByteArray joinEncodedWords(const QByteArray &raw) {
    if (!raw.contains("=?"))
        return raw;
    // GMime decodes a run of base64 words of one charset as one text, and the padding of the
    // first ends it ("=?utf-8?B?QUI=?= =?utf-8?B?Q0Q=?=" reads "AB"). Mailers split long texts
    // into such runs, a character's bytes even across two words: each run becomes one word.
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([BbQq])\\?([^?\\s]*)\\?="));
    static const QRegularExpression blanks(QStringLiteral("^[ \\t\\r\\n]*$"));
    // Latin-1 maps each byte to one character and back, so match offsets equal byte offsets and
    // 8-bit bytes outside the words come through unchanged.
    const QString text = QString::fromLatin1(raw);
    QByteArray out;
    qsizetype last = 0;
    QByteArray runCharset, runBytes;
    qsizetype runWords = 0;
    QString gap;
    // Writes the collected run as one word. It does nothing when no run is open, so it can be
    // called before the first word and again at the end.
    const auto flush = [&] {
        if (runWords > 0)
            out += "=?" + runCharset + "?B?" + runBytes.toBase64() + "?=";
        runWords = 0;
        runBytes.clear();
    };
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        gap = text.mid(last, m.capturedStart() - last);
        const QByteArray charset = m.captured(1).toLatin1();
        // Blanks between two joined words are dropped, as they are only a separator between
        // encoded words. Any other gap, or a change of charset, closes the run and the gap is
        // written out.
        const bool joins = runWords > 0 && blanks.match(gap).hasMatch() &&
                           qstricmp(charset.constData(), runCharset.constData()) == 0;
        if (!joins) {
            flush();
            out += gap.toLatin1();
            runCharset = charset;
        }
        // The decoded bytes are joined, not the encoded texts, so padding inside the run
        // disappears and a character split between two words becomes whole again.
        runBytes += wordBytes(m.captured(2).at(0).toLatin1(), m.captured(3).toLatin1());
        ++runWords;
        last = m.capturedEnd();
    }
    flush();
    out += text.mid(last).toLatin1();
    return out;
}

// The bytes in charset as text, a byte that has no character in it as U+FFFD; nothing
// (and *known false) when the charset is unknown.
QString convert(const QByteArray &bytes, const char *charset, bool *known) {
    // GMime's names for iconv (aliases of mail), but iconv's own answer on whether it knows them.
    iconv_t cd = ::iconv_open("UTF-8", g_mime_charset_iconv_name(charset));
    *known = cd != iconv_t(-1);
    if (!*known)
        return {};
    QByteArray out;
    // Only a first guess at the size; out grows as needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char buf[4096];
    for (;;) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        // Once the input is used up, the call without input writes whatever a charset with shift
        // states still holds back. The loop ends when a pass has no input left and wrote nothing.
        const size_t r =
            inLeft > 0 ? ::iconv(cd, &in, &inLeft, &o, &oLeft) : ::iconv(cd, nullptr, nullptr, &o, &oLeft);
        // errno is saved at once because the append below may allocate and change it.
        const int why = errno;
        out.append(buf, o - buf);
        if (r != size_t(-1)) {
            if (inLeft == 0 && o == buf)
                break;
            continue;
        }
        // The buffer was full. Its contents are already in out, and the next pass continues with
        // an empty one.
        if (why == E2BIG)
            continue;
        // EILSEQ, or EINVAL at a character cut short by the end: one byte stands for nothing.
        out += "\xEF\xBF\xBD";
        // Skipping a single byte and resetting the converter lets decoding resume at the very next
        // byte, so one bad byte does not swallow the valid text after it.
        ++in;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return QString::fromUtf8(out);
}

} // namespace

QString decodeBodyText(const QByteArray &bytes, const char *charset) {
    init();
    // A null charset becomes an empty name and is handled as undeclared.
    const QByteArray name = QByteArray(charset ? charset : "").trimmed().toLower();
    QString text;
    bool known = false;
    if (name == "utf-8" || name == "utf8") {
        text = QString::fromUtf8(bytes); // invalid bytes as U+FFFD
        known = true;
    } else if (!name.isEmpty() && name != "us-ascii" && name != "ascii") {
        // US-ASCII and an empty name skip this branch. They leave known false, as an unknown
        // charset does, and so reach the detection below.
        text = convert(bytes, name.constData(), &known);
    }
    if (!known) {
        // Stateless makes a character cut short at the end count as an error instead of being held
        // for a later call. The bytes 63 61 66 E9 therefore fail as UTF-8 and are read as
        // Windows-1252 "café".
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        // The decoding runs while its result is assigned to text, so the error state can be asked
        // for only after that line.
        if (utf8.hasError())
            text = convert(bytes, "windows-1252", &known);
    }
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    return text;
}

QString decodeText(const QByteArray &raw) {
    if (raw.isEmpty())
        return {};
    init();
    // A NUL byte would end the text: it shows as the replacement character, the rest after it.
    if (raw.contains('\0')) {
        QStringList parts;
        // The pieces contain no NUL, so the recursion goes one level deep. Empty pieces are kept,
        // which gives each NUL its own replacement character.
        for (const QByteArray &part : raw.split('\0'))
            parts.append(decodeText(part));
        return parts.join(QChar(QChar::ReplacementCharacter));
    }
    // The null options select GMime's defaults, which carry the fallback charsets from init() for
    // 8-bit bytes outside encoded words.
    return takeUtf8(g_mime_utils_header_decode_text(nullptr, joinEncodedWords(raw).constData()));
}

QByteArray encodeText(const QString &text) {
    init();
    const QByteArray utf8 = text.toUtf8();
    bool plain = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 127 || (c < 32 && c != '\t')) {
            plain = false;
            break;
        }
    // Plain text that contains "=?" could be taken for an encoded word by a reader, so it goes
    // through the encoder as well.
    if (plain && !utf8.contains("=?"))
        return utf8;
    GString s(g_mime_utils_header_encode_text(nullptr, utf8.constData(), "UTF-8"));
    return QByteArray(s.get());
}

static void collectAddresses(InternetAddressList *list, QList<Address> &out) {
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            collectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
            continue;
        }
        Address a;
        a.name = QString::fromUtf8(internet_address_get_name(ia));
        if (INTERNET_ADDRESS_IS_MAILBOX(ia))
            a.address = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
        if (!a.name.isEmpty() || !a.address.isEmpty())
            out.append(a);
    }
}

// Splits a recipient list at the separators outside quotes, comments, angle brackets and
// groups, so that each entry is parsed on its own: a list parse drops every entry it cannot
// read.
template <typename Text, typename Char>
static QList<Text> splitRecipients(const Text &text, std::initializer_list<Char> separators) {
    QList<Text> out;
    Text current;
    bool quoted = false, group = false;
    int comment = 0, angle = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        // An escaped character is copied together with its backslash, so an escaped quote does not
        // end the quoted part.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (c == '"' && comment == 0)
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++comment;
        else if (!quoted && c == ')' && comment > 0)
            --comment;
        else if (!quoted && comment == 0 && c == '<')
            ++angle;
        else if (!quoted && comment == 0 && c == '>' && angle > 0)
            --angle;
        else if (!quoted && comment == 0 && angle == 0 && c == ':')
            group = true; // "name: members;"
        else if (group && !quoted && comment == 0 && c == ';') {
            // This semicolon closes the group and belongs to its entry. It is not treated as a
            // separator, even where ';' is one.
            group = false;
            current += c;
            continue;
        }
        bool separator = false;
        for (Char s : separators)
            separator = separator || c == s;
        // A quote, comment, bracket or group left open keeps the rest of the text in one entry.
        if (separator && !quoted && !group && comment == 0 && angle == 0) {
            out.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    out.append(current);
    return out;
}

QList<Address> decodeAddresses(const QByteArray &raw) {
    QList<Address> out;
    if (raw.trimmed().isEmpty())
        return out;
    init();
    for (const QByteArray &part : splitRecipients(raw, {','})) {
        const QByteArray entry = joinEncodedWords(part);
        if (entry.trimmed().isEmpty())
            continue;
        InternetAddressList *list = internet_address_list_parse(nullptr, entry.constData());
        if (list) {
            // The addresses are copied out before the list is released.
            collectAddresses(list, out);
            g_object_unref(list);
            continue;
        }
        Address unreadable; // kept, so that it is shown and refused
        QByteArray name = entry.trimmed();
        // "MAILER DAEMON <>": a name with the null address of bounces.
        static const QRegularExpression nullAddress(QStringLiteral("<\\s*>$"));
        const QRegularExpressionMatch m = nullAddress.match(QString::fromLatin1(name));
        // An entry that is only "<>" has nothing in front to use as a name and keeps its own text.
        // The match offset can cut the bytes because the text was read as Latin-1.
        if (m.hasMatch() && m.capturedStart() > 0) {
            name = name.left(m.capturedStart()).trimmed();
            // The size check keeps a single quote character from counting as both the opening and
            // the closing one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2).replace("\\\"", "\"");
        }
        unreadable.name = decodeText(name);
        out.append(unreadable);
    }
    return out;
}

QByteArray encodeAddresses(const QString &recipients) {
    init();
    // The client separates recipients with ';', RFC 5322 with ','. An entry that does not
    // parse is kept as typed, so that nothing the user wrote is dropped.
    QByteArrayList encoded;
    for (const QString &entry : splitRecipients(recipients, {QChar(u';'), QChar(u',')})) {
        if (entry.trimmed().isEmpty())
            continue;
        InternetAddressList *list = internet_address_list_parse(nullptr, entry.toUtf8().constData());
        // A parse can succeed and still hold no address; such an entry is kept as text too.
        if (list && internet_address_list_length(list) > 0) {
            // TRUE asks GMime for the header form, with names encoded where needed.
            GString s(internet_address_list_to_string(list, nullptr, TRUE));
            encoded.append(QByteArray(s.get()));
        } else {
            encoded.append(encodeText(entry.trimmed()));
        }
        if (list)
            g_object_unref(list);
    }
    return encoded.join(", ");
}

QByteArray encodeAddressList(const QList<Address> &list) {
    init();
    InternetAddressList *out = internet_address_list_new();
    for (const Address &a : list) {
        InternetAddress *ia =
            internet_address_mailbox_new(a.name.toUtf8().constData(), a.address.toUtf8().constData());
        internet_address_list_add(out, ia);
        // The list holds its own reference, so the one from creation is given up here.
        g_object_unref(ia);
    }
    GString s(internet_address_list_to_string(out, nullptr, TRUE));
    g_object_unref(out);
    return QByteArray(s.get());
}

QString displayNames(const QList<Address> &list) {
    QStringList names;
    for (const Address &a : list)
        names.append(a.display());
    return names.join(QStringLiteral("; "));
}

// "06:09:22 PM" as "18:09:22": the date parser reads no 12-hour clock.
static QByteArray to24Hour(const QByteArray &raw) {
    // The hour, the minutes with optional seconds, and the letter A or P are captured. The marker
    // may have dots, as in "p.m.", and must be followed by white space or the end.
    static const QRegularExpression clock(
        QStringLiteral("\\b(\\d{1,2})(:\\d{2}(?::\\d{2})?)\\s*([AaPp])\\.?[Mm]\\.?(?=\\s|$)"));
    bool marker = false; // an "AM" or "PM" at all (most dates have none)
    // A cheap scan that spares most dates the regular expression. Setting bit 0x20 lowers an ASCII
    // letter, so "PM" and "pm" both match.
    for (qsizetype i = 1; i < raw.size() && !marker; ++i)
        marker = (raw[i] | 0x20) == 'm' && ((raw[i - 1] | 0x20) == 'a' || (raw[i - 1] | 0x20) == 'p');
    if (!marker)
        return raw;
    const QString text = QString::fromLatin1(raw);
    const QRegularExpressionMatch m = clock.match(text);
    if (!m.hasMatch())
        return raw;
    const int hour = m.captured(1).toInt();
    // Hours outside 1 to 12 do not belong to a 12-hour clock, and the text is left as it is.
    if (hour < 1 || hour > 12)
        return raw;
    const bool pm = m.captured(3).compare(QStringLiteral("p"), Qt::CaseInsensitive) == 0;
    // The remainder turns 12 into 0 before the afternoon's 12 is added: 12:05 AM becomes 00:05,
    // 12:05 PM stays 12:05 and 6 PM becomes 18.
    const QString clock24 =
        QStringLiteral("%1%2").arg(hour % 12 + (pm ? 12 : 0), 2, 10, QChar(u'0')).arg(m.captured(2));
    return (text.left(m.capturedStart()) + clock24 + text.mid(m.capturedEnd())).toLatin1();
}

// "00:01+0000" as "00:01 +0000": the date parser reads a zone glued to the time as no zone
// and loses the time's last field.
static QByteArray zoneApart(const QByteArray &raw) {
    // The bounds leave room for the three characters looked at before the sign and the four digits
    // after it.
    for (qsizetype i = 3; i + 4 < raw.size(); ++i) {
        // The colon three places back shows that the sign follows a two-character time field, so
        // the hyphens in "2024-01-02" are passed over.
        if ((raw[i] != '+' && raw[i] != '-') || raw[i - 3] != ':' || !std::isdigit(uchar(raw[i - 1])))
            continue;
        if (std::all_of(raw.constData() + i + 1, raw.constData() + i + 5,
                        [](char c) { return std::isdigit(uchar(c)); }))
            return raw.left(i) + ' ' + raw.mid(i);
    }
    return raw;
}

std::optional<qint64> decodeDateSeconds(const QByteArray &raw) {
    if (raw.trimmed().isEmpty())
        return std::nullopt;
    init();
    GDateTime *dt = g_mime_utils_header_decode_date(to24Hour(zoneApart(raw)).constData());
    if (!dt)
        return std::nullopt;
    const qint64 secs = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return secs;
}

std::optional<QDateTime> decodeDate(const QByteArray &raw) {
    if (const auto secs = decodeDateSeconds(raw))
        return QDateTime::fromSecsSinceEpoch(*secs).toLocalTime();
    return std::nullopt;
}

QByteArray encodeDate(const QDateTime &local) {
    init();
    const QDateTime l = local.toLocalTime();
    // The offset is the one in force at that moment, daylight saving time included, so the date
    // written names the same instant. The date holds its own reference to the zone, which can be
    // released right after.
    GTimeZone *tz = g_time_zone_new_offset(l.offsetFromUtc());
    GDateTime *dt = g_date_time_new(tz, l.date().year(), l.date().month(), l.date().day(), l.time().hour(),
                                    l.time().minute(), l.time().second());
    g_time_zone_unref(tz);
    GString s(g_mime_utils_header_format_date(dt));
    g_date_time_unref(dt);
    return QByteArray(s.get());
}

QByteArray encodeDateSeconds(qint64 secs) {
    // The local time by the C library, as QDateTime takes it, without the time zone looked up
    // again for each date (which QDateTime and GLib's local zone both do).
    const time_t t = time_t(secs);
    struct tm l;
    // The comparison catches a time_t too narrow for the value. In that case, or when the C
    // library cannot convert it, the slower path through QDateTime is taken.
    if (qint64(t) != secs || !::localtime_r(&t, &l))
        return encodeDate(QDateTime::fromSecsSinceEpoch(secs));
    init();
    GTimeZone *tz = g_time_zone_new_offset(gint32(l.tm_gmtoff));
    // struct tm counts years from 1900 and months from 0: January 2024 arrives as 124 and 0 and is
    // passed on as 2024 and 1.
    GDateTime *dt = g_date_time_new(tz, l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
    g_time_zone_unref(tz);
    // GLib returns null for fields outside its ranges, for example a second of 60.
    if (!dt)
        return encodeDate(QDateTime::fromSecsSinceEpoch(secs));
    GString s(g_mime_utils_header_format_date(dt));
    g_date_time_unref(dt);
    return QByteArray(s.get());
}

namespace {
// One character reference ("&euro;", "&#8364;") as text, by Qt's HTML reader; an unknown
// one stays as it stands.
QString decodeEntity(const QString &entity) {
    static std::mutex lock;
    static QHash<QString, QString> known;
    // The lock is held until the return, so it covers the HTML reader as well as the shared table.
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.constFind(entity);
    if (it != known.constEnd())
        return *it;
    QString text = QTextDocumentFragment::fromHtml(entity).toPlainText();
    if (text.isEmpty())
        text = entity;
    // The cap bounds the memory that varied input can take up. Once the table is full, new
    // references are still decoded but not remembered.
    if (known.size() < 4096)
        known.insert(entity, text);
    return text;
}
} // namespace

// Works by successive replacements whose order matters. "<p>A &amp;<br>B</p>" becomes "A &amp;", a
// line feed, "B" and a line feed once breaks are set and tags dropped; decoding and trimming then
// leave "A &" and "B" joined by CR LF.
QString htmlToText(const QString &html) {
    // These elements go with their contents, which would otherwise remain as text once the tags
    // are dropped. The back reference requires the matching end tag, and the word boundary keeps
    // "head" from matching "header".
    static const QRegularExpression dropped(
        QStringLiteral("<(head|style|script|title)\\b[^>]*>.*?</\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineBreak(
        QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|/li|/table|hr)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cell(QStringLiteral("</t[dh]\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    static const QRegularExpression entity(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z][a-zA-Z0-9]*);"));

    QString s = html;
    s.remove(dropped);
    s.remove(comment);
    // Line breaks in the source mean no more than a blank in HTML, so they are collapsed before
    // the tags that do break lines are turned into line feeds.
    s.replace(blanks, QStringLiteral(" "));
    s.replace(lineBreak, QStringLiteral("\n"));
    s.replace(cell, QStringLiteral("\t"));
    s.remove(tag);
    QString out;
    qsizetype last = 0;
    // References are decoded after the tags are gone, so "&lt;b&gt;" shows as "<b>" instead of
    // being removed as a tag. The single pass turns "&amp;lt;" into "&lt;" and no further.
    auto it = entity.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += s.mid(last, m.capturedStart() - last);
        out += decodeEntity(m.captured(0));
        last = m.capturedEnd();
    }
    out += s.mid(last);
    // Lines lose the blanks that the collapsing left at their ends.
    QStringList lines = out.split(u'\n');
    for (QString &l : lines)
        l = l.trimmed();
    // Only empty lines at the start and end are removed; those between paragraphs stay.
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}

QString textToHtml(const QString &text) {
    // Escaping comes first, or the "<br>" tags added below would be escaped too.
    QString body = text.toHtmlEscaped();
    // CR LF is reduced to a line feed first so that no CR is left in front of the tag.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QStringLiteral("\n"), QStringLiteral("<br>\n"));
    return QStringLiteral(
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
               "</head><body>") +
           body + QStringLiteral("</body></html>");
}

QString htmlInner(const QString &html) {
    QString inner = html;
    const qsizetype b = inner.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    // Skips to the end of the opening tag, whatever attributes it has. If no ">" follows,
    // indexOf() gives -1 and the text is kept from its start.
    if (b >= 0)
        inner = inner.mid(inner.indexOf(u'>', b) + 1);
    // Searching from the end takes the last closing tag, so an earlier one stays part of the
    // content.
    const qsizetype e = inner.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
    if (e >= 0)
        inner = inner.left(e);
    return inner;
}

} // namespace outlook::mime
