#pragma once
// Internal: the state of one mail item.

#include "MimeText.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace outlook {

struct MailData {
    QString path; // empty: not stored
    QString uniq;
    QString flags;
    bool inNew = false;
    qint64 size = -1; // -1: not looked up yet
    qint64 mtimeMs = -1;
    bool headersLoaded = false;
    mime::HeaderList headers;
    qsizetype bodyOffset = 0;
    bool bodyLoaded = false;
    QByteArray body;
    bool damaged = false; // no header could be read
    QString readError;    // why the file could not be read (empty: it could)
    bool dirty = false;   // changes not stored yet
    bool bodyChanged = false; // the body is not the file's (a part of dirty)
    // The file's size and time as headers and body were read from it or written to it (-1:
    // neither): a body read later from a file changed since would not belong to the headers.
    qint64 readSize = -1;
    qint64 readMtimeMs = -1;
    std::optional<double> receivedTime;
    // The From value last decoded and its addresses: a run that asks for the sender twice
    // decodes it once.
    QByteArray senderValue;
    QList<mime::Address> sender;

    // Decoded bodies, made on demand from headers and body.
    bool bodyParsed = false;
    QString text;
    QString html;
    bool hasHtml = false;
    void parseBody();
};

} // namespace outlook
