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
    std::optional<double> receivedTime;

    // Decoded bodies, made on demand from headers and body.
    bool bodyParsed = false;
    QString text;
    QString html;
    bool hasHtml = false;
    void parseBody();
};

} // namespace outlook
