/*
 * Writes registry keys as registry file text and reads such text back into a list of changes.
 * exportKey walks a key and its subkeys and appends one section for each, without the file's
 * header line, which parseImport requires. parseImport does not touch the registry: it returns the
 * changes in file order, or none at all if one line is wrong. Both sides keep to the same
 * notation, with strings held as UTF-8 bytes and numbers as little-endian bytes.
 */
#include "RegeditFile.h"

#include "RegeditEncoding.h"

namespace reg {

namespace {

// Backslashes are doubled before quotes are escaped. In the other order the backslash put before a
// quote would be doubled too, and the quote would end the text when read back.
QString quoted(const QString &text) {
    QString q = text;
    q.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Hex bytes after `prefix`, continued over lines with "\" as regedit writes them.
QString hexLines(const QString &prefix, const QByteArray &data) {
    QString text, line = prefix;
    for (qsizetype i = 0; i < data.size(); ++i) {
        QString piece = QString::fromLatin1(QByteArray(1, data[i]).toHex());
        if (i + 1 < data.size())
            piece += QLatin1Char(',');
        // A continued line takes two spaces and 25 pieces of three characters, 77 in all, and then
        // the backslash. The comma stays before the backslash, so the joined lines still split
        // into single bytes. Empty data give the prefix alone.
        if (line.size() + piece.size() > 77) {
            text += line + QLatin1String("\\\n");
            line = QStringLiteral("  ");
        }
        line += piece;
    }
    return text + line;
}

// True when the quoted form would give back exactly these bytes: one NUL, at the end, valid UTF-8
// and no line break. Other REG_SZ data, such as "a\0b\0" or a string without its NUL, are exported
// as hex(1): so that nothing is lost.
bool plainString(const QByteArray &data) {
    if (data.isEmpty() || data.back() != '\0' || data.indexOf('\0') != data.size() - 1)
        return false;
    const QString s = decodeString(data);
    return s.toUtf8() == data.left(data.size() - 1) && !s.contains(QLatin1Char('\n')) &&
           !s.contains(QLatin1Char('\r'));
}

QString exportValue(const QString &name, DWORD type, const QByteArray &data) {
    const QString lhs = (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + QLatin1Char('=');
    if (type == REG_SZ && plainString(data))
        return lhs + quoted(decodeString(data));
    // The number 10 becomes dword:0000000a, the eight digits that parseImport insists on.
    // REG_DWORD data of another length fall through to hex(4):.
    if (type == REG_DWORD && data.size() == 4)
        return lhs + QStringLiteral("dword:%1").arg(littleEndian<DWORD>(data), 8, 16, QLatin1Char('0'));
    if (type == REG_BINARY)
        return hexLines(lhs + QStringLiteral("hex:"), data);
    // The type is written in hex as well, so REG_QWORD, type 11, gives hex(b):.
    return hexLines(lhs + QStringLiteral("hex(%1):").arg(type, 0, 16), data);
}

// A quoted text at `pos` with "\\" and "\"" escapes; `pos` moves behind it. Any other escape
// is refused with `problem` saying so.
std::optional<QString> unquote(const QString &line, qsizetype &pos, QString *problem) {
    // A missing opening or closing quote leaves `problem` untouched; the caller sees it empty and
    // uses its own message.
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString text;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return text;
        }
        if (c == QLatin1Char('\\')) {
            if (++pos >= line.size())
                return std::nullopt;
            if (line[pos] != QLatin1Char('\\') && line[pos] != QLatin1Char('"')) {
                *problem =
                    QStringLiteral("unknown escape \"\\%1\" in quoted text (only \\\\ and \\\" are known).")
                        .arg(line[pos]);
                return std::nullopt;
            }
            text += line[pos];
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

// quoted does not escape line breaks, so a name with one would spread over two lines and could not
// be read back.
bool hasLineBreak(const QString &name) {
    return name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'));
}

std::optional<QByteArray> hexBytes(const QString &text) {
    QByteArray data;
    // Empty pieces are skipped, so a comma at the end does no harm and an empty text gives empty
    // data. One digit is enough for a byte: "1,ff" gives 01 FF.
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const QString t = piece.trimmed();
        const uint v = t.toUInt(&ok, 16);
        if (!ok || t.size() > 2)
            return std::nullopt;
        data.append(char(v));
    }
    return data;
}

} // namespace

// Depth first: the key's values, then each subkey with its own section. `problem` is set only for
// a name with a line break; other failures are told by the return code alone. After a failure
// `text` keeps what was appended so far, so the caller must not take it as complete.
LONG exportKey(HKEY key, const QString &fullName, QString *text, QString *problem) {
    auto refuse = [&](const char *what, const QString &name) {
        *problem = QStringLiteral("The %1 name \"%2\" holds a line break: a registry file cannot hold it.")
                       .arg(QLatin1String(what), name);
        return ERROR_INVALID_PARAMETER;
    };
    if (hasLineBreak(fullName))
        return refuse("key", fullName);
    *text += QStringLiteral("\n[%1]\n").arg(fullName);
    QString name;
    DWORD type = 0;
    QByteArray data;
    LONG rc = ERROR_SUCCESS;
    for (DWORD i = 0; (rc = RegEnumValue(key, i, &name, &type, &data)) == ERROR_SUCCESS; ++i) {
        if (hasLineBreak(name))
            return refuse("value", fullName + '\\' + name);
        *text += exportValue(name, type, data) + QLatin1Char('\n');
    }
    // The loop also ends on a real error, and only ERROR_NO_MORE_ITEMS means that all values were
    // seen.
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    for (DWORD i = 0; (rc = RegEnumKeyEx(key, i, &name)) == ERROR_SUCCESS; ++i) {
        HKEY sub = nullptr;
        LONG r = RegOpenKeyEx(key, name, 0, KEY_READ, &sub);
        if (r == ERROR_SUCCESS) {
            r = exportKey(sub, fullName + '\\' + name, text, problem);
            // Closed before the result is looked at, so the handle is released when the export
            // below it fails too.
            RegCloseKey(sub);
        }
        // One subkey that cannot be opened or exported ends the whole export, rather than leaving
        // a gap in the text.
        if (r != ERROR_SUCCESS)
            return r;
    }
    return rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
}

// `current` is the key that value lines belong to, set by a section line. `error` is filled
// whenever the result is empty, either here or by decodeRegeditFile.
std::optional<QList<Change>> parseImport(const QByteArray &file, QString *error) {
    const auto decoded = decodeRegeditFile(file, error);
    if (!decoded)
        return std::nullopt;
    const QStringList &lines = *decoded;
    QList<Change> changes;
    std::optional<KeyName> current;
    bool header = false;
    bool unicode = false; // version 5.00: string data in hex are UTF-16LE
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // Fixed before continued hex lines move `n` on, so an error names the line where the value
        // starts.
        const qsizetype lineNo = n + 1;
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        auto bad = [&](const QString &what) {
            *error = QStringLiteral("Line %1: %2").arg(lineNo).arg(what);
            return std::nullopt;
        };
        // The first line that is neither blank nor a comment must be the header; its version
        // decides how string data in hex are read further down.
        if (!header) {
            unicode = line == QLatin1String("Windows Registry Editor Version 5.00");
            if (line != QLatin1String("REGEDIT4") && !unicode)
                return bad(QStringLiteral("the file is not a registry file (REGEDIT4)."));
            header = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // The last bracket closes the section, because a key name may contain "]" itself: in
            // [ROOT\a]b] the path is a]b. Text behind that bracket is ignored.
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 0)
                return bad(QStringLiteral("\"]\" is missing."));
            QString name = line.mid(1, close - 1);
            const bool remove = name.startsWith(QLatin1Char('-'));
            if (remove)
                name.remove(0, 1);
            const auto key = parseKey(name);
            if (!key)
                return bad(QStringLiteral("invalid key name \"%1\".").arg(name));
            // A doubled backslash, as in a\\b, shows up as an empty part between the two.
            if (!key->path.isEmpty() && key->path.split(QLatin1Char('\\')).contains(QString()))
                return bad(QStringLiteral("the key name \"%1\" has an empty part.").arg(name));
            if (remove) {
                if (key->path.isEmpty())
                    return bad(QStringLiteral("a root key cannot be deleted."));
                changes.append({Change::DeleteKey, *key});
                // After a deleted key no section is open, so a value line that follows is refused
                // instead of going to the key before it.
                current.reset();
            } else {
                changes.append({Change::CreateKey, *key});
                current = key;
            }
            continue;
        }
        Change c(Change::SetValue, KeyName{});
        qsizetype pos = 0;
        QString problem;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            const auto name = unquote(line, pos, &problem);
            if (!name)
                return bad(problem.isEmpty()
                               ? QStringLiteral("a value name in double quotes or @ is expected.")
                               : problem);
            c.name = *name;
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('='))
            return bad(QStringLiteral("\"=\" is missing."));
        if (!current)
            return bad(QStringLiteral("a value stands outside a key."));
        c.key = *current;
        QString data = line.mid(pos + 1).trimmed();
        // Only a bare dash deletes the value; the string "-" starts with a quote and goes to the
        // next branch.
        if (data == QLatin1String("-")) {
            c.kind = Change::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype at = 0;
            const auto value = unquote(data, at, &problem);
            // `at` stands behind the closing quote, so any text left over there makes the line
            // invalid.
            if (!value || at != data.size())
                return bad(problem.isEmpty() ? QStringLiteral("the quoted text is not closed.") : problem);
            c.type = REG_SZ;
            c.data = encodeString(*value);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QString digits = data.mid(6);
            const DWORD v = digits.toUInt(&ok, 16);
            // toUInt alone would accept fewer digits, so the length is checked as well. The bytes
            // are then stored lowest first: dword:0000002a gives 2A 00 00 00.
            if (!ok || digits.size() != 8)
                return bad(QStringLiteral("dword: needs 8 hex digits."));
            c.type = REG_DWORD;
            c.data = QByteArray(4, '\0');
            for (int i = 0; i < 4; ++i)
                c.data[i] = char((v >> (8 * i)) & 0xff);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Without a colon `kind` is empty and the line is refused below, before `colon` is
            // used to cut out the bytes.
            const qsizetype colon = data.indexOf(QLatin1Char(':'));
            const QString kind = colon < 0 ? QString() : data.left(colon).toLower();
            bool ok = true;
            if (kind == QLatin1String("hex")) {
                c.type = REG_BINARY;
            } else if (kind.startsWith(QLatin1String("hex(")) && kind.endsWith(QLatin1Char(')'))) {
                // In "hex(7)" the type is what is left without the four characters in front and
                // the bracket behind, here "7". Empty brackets fail in toUInt.
                c.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            } else {
                ok = false;
            }
            if (!ok)
                return bad(QStringLiteral("hex: or hex(TYPE): is expected."));
            QString bytes = data.mid(colon + 1);
            // Each joined line is used up by advancing `n`, so the outer loop does not read it as
            // a value. A backslash on the file's very last line stays in the text, and hexBytes
            // then refuses it.
            while (bytes.endsWith(QLatin1Char('\\')) && n + 1 < lines.size()) {
                bytes.chop(1);
                bytes += lines[++n].trimmed();
            }
            const auto parsed = hexBytes(bytes);
            if (!parsed)
                return bad(QStringLiteral("invalid hex bytes."));
            c.data = *parsed;
            // This has to come before the check for empty strings: in UTF-16LE "a" is 61 00, and
            // its zero byte would pass for the end of a string. In a REGEDIT4 file the bytes are
            // kept as they are.
            if (unicode && (c.type == REG_SZ || c.type == REG_EXPAND_SZ || c.type == REG_MULTI_SZ)) {
                const auto utf8 = utf16ToUtf8(c.data);
                if (!utf8)
                    return bad(QStringLiteral("the data of %1 are no UTF-16LE text.").arg(kind));
                c.data = *utf8;
            }
            if (c.type == REG_MULTI_SZ && multiStringEndsEarly(c.data))
                return bad(emptyItemMessage(c.name));
        } else {
            return bad(QStringLiteral("unknown value data \"%1\".").arg(data));
        }
        changes.append(c);
    }
    // Reached without a header when the file is empty or has only blank lines and comments.
    if (!header) {
        *error = QStringLiteral("The file is not a registry file (REGEDIT4).");
        return std::nullopt;
    }
    return changes;
}

} // namespace reg
