#pragma once
// Internal: the header block of a message file kept as raw lines, and the header
// decoding and encoding that the mail item needs (RFC 2047 words, addresses, dates).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace outlook::mime {

// Starts GMime once per process; every function here calls it.
void init();

struct Header {
    QByteArray name;
    QByteArray value; // unfolded, leading blanks removed
    QByteArray raw;   // the lines as read, line ends but the last included; empty once the
                      // value was set here
};

class HeaderList {
public:
    // Reads the header block at the start of data. bodyStart is the offset of the first body
    // byte (data.size() when there is no body). A first line that is no header leaves the
    // list empty.
    static HeaderList parse(const QByteArray &data, qsizetype *bodyStart);

    bool isEmpty() const { return m_items.isEmpty(); }
    bool has(const char *name) const;
    QByteArray value(const char *name) const; // first occurrence; empty when absent
    QList<QByteArray> values(const char *name) const;
    const QList<Header> &items() const { return m_items; }

    // Replaces the first occurrence (keeping its place) and drops the others; appends when
    // there is none. rawValue is already encoded (7-bit).
    void set(const QByteArray &name, const QByteArray &rawValue);
    void append(const QByteArray &name, const QByteArray &rawValue);
    void append(const Header &header) { m_items.append(header); }
    void remove(const char *name);
    // Drops every header whose name starts with prefix (case-insensitive).
    void removePrefix(const char *prefix);

    // "Name: value" lines, folded at 78 columns where the value was set here; lines read keep
    // their bytes, lines set here end as the block's first line did (CR LF or LF).
    QByteArray serialize() const;
    // The block, its blank line and the body: the message file.
    QByteArray withBody(const QByteArray &body) const;

private:
    QList<Header> m_items;
    bool m_crlf = false;
};

struct Address {
    QString name;
    QString address;
    QString display() const { return name.isEmpty() ? address : name; }
};

QString decodeText(const QByteArray &raw);
// A text part's content (its transfer encoding undone) as text. In the declared charset, a
// byte invalid in it shown as U+FFFD; with none, US-ASCII or an unknown one, UTF-8 when the
// bytes are UTF-8, else Windows-1252, as for header text. A NUL byte shows as U+FFFD.
QString decodeBodyText(const QByteArray &bytes, const char *charset);
QByteArray encodeText(const QString &text);
QList<Address> decodeAddresses(const QByteArray &raw);
// Takes the mail client's recipient text ("Ann <ann@x.org>; bob@y.org") and gives the
// encoded header value; empty text gives an empty value.
QByteArray encodeAddresses(const QString &recipients);
// The encoded header value of the list (names quoted and encoded as needed).
QByteArray encodeAddressList(const QList<Address> &list);
// Display names joined with "; ".
QString displayNames(const QList<Address> &list);
// A header date as local date and time; nothing when it does not parse.
std::optional<QDateTime> decodeDate(const QByteArray &raw);
// The same as seconds since 1970 (UTC).
std::optional<qint64> decodeDateSeconds(const QByteArray &raw);
QByteArray encodeDate(const QDateTime &local);
// The same for a moment in seconds since 1970 (UTC), written in local time.
QByteArray encodeDateSeconds(qint64 secs);

// HTML to plain text (tags dropped, block ends as line breaks, entities decoded), and plain
// text to a small HTML document.
QString htmlToText(const QString &html);
QString textToHtml(const QString &text);
// What stands between <body> and </body> (the whole text when there is no body tag).
QString htmlInner(const QString &html);

} // namespace outlook::mime
