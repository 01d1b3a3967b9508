// reg: the registry from the command line.
//
//   reg query  KEY [/v NAME | /ve] [/s]
//   reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//   reg export KEY FILE [/y]
//   reg import FILE
//
// KEY is ROOT\path, ROOT being HKCR, HKCU, HKLM, HKU, HKCC or the full HKEY_... name.
// Data are written as query prints them: REG_DWORD and REG_QWORD decimal or 0x-hex,
// REG_BINARY and REG_NONE as hex digits, REG_MULTI_SZ as items separated by "\0" (or /s).

#include "Registry.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace registry;

namespace {

void out(const QString &text) { std::fputs(text.toUtf8().constData(), stdout); }
void err(const QString &text) { std::fputs(text.toUtf8().constData(), stderr); }

int fail(const QString &text) {
    err(QStringLiteral("ERROR: %1\n").arg(text));
    return 1;
}

int failCode(LONG code) {
    if (code == ERROR_FILE_NOT_FOUND)
        return fail(QStringLiteral("The system was unable to find the specified registry key or value."));
    return fail(RegLastErrorText());
}

const struct {
    DWORD type;
    const char *name;
} TypeNames[] = {
    {REG_NONE, "REG_NONE"},           {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},         {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},           {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

QString typeName(DWORD type) {
    for (const auto &t : TypeNames)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    return QString::number(type);
}

std::optional<DWORD> typeFromName(const QString &name) {
    for (const auto &t : TypeNames)
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    return std::nullopt;
}

template <class T> T littleEndian(const QByteArray &data) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T) && qsizetype(i) < data.size(); ++i)
        value |= T(std::uint8_t(data[qsizetype(i)])) << (8 * i);
    return value;
}

// A value's data in the notation of query output (and of add's /d).
QString dataText(DWORD type, const QByteArray &data, const QString &separator = QStringLiteral("\\0")) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return decodeString(data);
    case REG_MULTI_SZ:
        return decodeMultiString(data).join(separator);
    case REG_DWORD:
        if (data.size() == 4)
            return QStringLiteral("0x") + QString::number(littleEndian<DWORD>(data), 16);
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return QStringLiteral("0x") + QString::number(littleEndian<QWORD>(data), 16);
        break;
    default:
        break;
    }
    return QString::fromLatin1(data.toHex().toUpper());
}

std::optional<QByteArray> dataFromText(DWORD type, const QString &text, const QString &separator) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return encodeString(text);
    case REG_MULTI_SZ:
        return encodeMultiString(text.isEmpty() ? QStringList() : text.split(separator));
    case REG_DWORD:
    case REG_QWORD: {
        bool ok = false;
        const QString t = text.trimmed();
        const QWORD value = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                ? t.mid(2).toULongLong(&ok, 16)
                                : t.toULongLong(&ok, 10);
        if (!ok || (type == REG_DWORD && value > 0xFFFFFFFFULL))
            return std::nullopt;
        QByteArray data(type == REG_DWORD ? 4 : 8, '\0');
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((value >> (8 * i)) & 0xff);
        return data;
    }
    default: {
        const QString hex = QString(text).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        if (hex.size() % 2 != 0)
            return std::nullopt;
        for (QChar c : hex)
            if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                return std::nullopt;
        return QByteArray::fromHex(hex.toLatin1());
    }
    }
}

struct KeyName {
    HKEY root = nullptr;
    QString path; // below the root, no leading or trailing "\"
    QString full() const { return path.isEmpty() ? RegRootName(root) : RegRootName(root) + '\\' + path; }
};

std::optional<KeyName> parseKey(const QString &text) {
    QString t = text;
    while (t.endsWith(QLatin1Char('\\')))
        t.chop(1);
    const qsizetype slash = t.indexOf(QLatin1Char('\\'));
    KeyName k;
    k.root = RegRootFromName(slash < 0 ? t : t.left(slash));
    if (!k.root)
        return std::nullopt;
    k.path = slash < 0 ? QString() : t.mid(slash + 1);
    return k;
}

// Switches after the fixed arguments: /v NAME, /ve, /f ... (also written with "-").
struct Options {
    std::optional<QString> value; // /v NAME, or "" for /ve
    bool allValues = false;       // /va
    bool force = false;           // /f (add, delete) or /y (export)
    bool recurse = false;         // /s without an argument (query)
    std::optional<QString> type;
    std::optional<QString> data;
    std::optional<QString> separator;
};

std::optional<Options> parseOptions(const QStringList &args, bool separatorTakesArgument, QString *error) {
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (!(a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-')))) {
            *error = QStringLiteral("Invalid syntax: unexpected argument \"%1\".").arg(a);
            return std::nullopt;
        }
        const QString sw = a.mid(1).toLower();
        auto argument = [&](std::optional<QString> &into) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("Invalid syntax: %1 needs an argument.").arg(a);
                return false;
            }
            into = args[++i];
            return true;
        };
        if (sw == QLatin1String("v")) {
            if (!argument(o.value))
                return std::nullopt;
        } else if (sw == QLatin1String("ve")) {
            o.value = QString();
        } else if (sw == QLatin1String("va")) {
            o.allValues = true;
        } else if (sw == QLatin1String("f") || sw == QLatin1String("y")) {
            o.force = true;
        } else if (sw == QLatin1String("t")) {
            if (!argument(o.type))
                return std::nullopt;
        } else if (sw == QLatin1String("d")) {
            if (!argument(o.data))
                return std::nullopt;
        } else if (sw == QLatin1String("s")) {
            if (separatorTakesArgument) {
                if (!argument(o.separator))
                    return std::nullopt;
            } else {
                o.recurse = true;
            }
        } else {
            *error = QStringLiteral("Invalid syntax: unknown switch \"%1\".").arg(a);
            return std::nullopt;
        }
    }
    return o;
}

bool confirm(const QString &question) {
    out(question + QStringLiteral(" (Yes/No)? "));
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    const QString a = QString::fromStdString(answer).trimmed().toLower();
    return a == QLatin1String("y") || a == QLatin1String("yes");
}

QString displayName(const QString &name) { return name.isEmpty() ? QStringLiteral("(Default)") : name; }

void printValue(const QString &name, DWORD type, const QByteArray &data) {
    out(QStringLiteral("    %1    %2    %3\n").arg(displayName(name), typeName(type), dataText(type, data)));
}

// Prints the key's values and, with recurse, its subkeys' values; else the subkeys' names.
LONG queryKey(HKEY key, const QString &fullName, bool recurse) {
    out(QStringLiteral("\n%1\n").arg(fullName));
    QString name;
    DWORD type = 0;
    QByteArray data;
    LONG rc = ERROR_SUCCESS;
    for (DWORD i = 0; (rc = RegEnumValue(key, i, &name, &type, &data)) == ERROR_SUCCESS; ++i)
        printValue(name, type, data);
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    QStringList subkeys;
    for (DWORD i = 0; (rc = RegEnumKeyEx(key, i, &name)) == ERROR_SUCCESS; ++i)
        subkeys << name;
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    if (!recurse) {
        if (!subkeys.isEmpty())
            out(QStringLiteral("\n"));
        for (const QString &s : subkeys)
            out(fullName + '\\' + s + '\n');
        return ERROR_SUCCESS;
    }
    for (const QString &s : subkeys) {
        HKEY sub = nullptr;
        if ((rc = RegOpenKeyEx(key, s, 0, KEY_READ, &sub)) != ERROR_SUCCESS)
            return rc;
        rc = queryKey(sub, fullName + '\\' + s, true);
        RegCloseKey(sub);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

int query(const KeyName &k, const Options &o) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(k.root, k.path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    if (o.value) {
        DWORD type = 0;
        QByteArray data;
        rc = RegQueryValueEx(key, *o.value, &type, &data);
        if (rc == ERROR_SUCCESS) {
            out(QStringLiteral("\n%1\n").arg(k.full()));
            printValue(*o.value, type, data);
            out(QStringLiteral("\n"));
        }
    } else {
        rc = queryKey(key, k.full(), o.recurse);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : failCode(rc);
}

int add(const KeyName &k, const Options &o) {
    DWORD type = REG_SZ;
    if (o.type) {
        const auto t = typeFromName(*o.type);
        if (!t)
            return fail(QStringLiteral("Invalid type \"%1\".").arg(*o.type));
        type = *t;
    }
    std::optional<QByteArray> data;
    if (o.value || o.data) {
        data = dataFromText(type, o.data.value_or(QString()), o.separator.value_or(QStringLiteral("\\0")));
        if (!data)
            return fail(QStringLiteral("Invalid data \"%1\" for type %2.")
                            .arg(o.data.value_or(QString()), typeName(type)));
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(k.root, k.path, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    if (data)
        rc = RegSetValueEx(key, o.value.value_or(QString()), type, *data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

int remove(const KeyName &k, const Options &o) {
    if (!o.value && !o.allValues) {
        if (k.path.isEmpty())
            return fail(QStringLiteral("A root key cannot be deleted."));
        HKEY key = nullptr;
        LONG rc = RegOpenKeyEx(k.root, k.path, 0, KEY_READ, &key);
        if (rc != ERROR_SUCCESS)
            return failCode(rc);
        RegCloseKey(key);
        if (!o.force && !confirm(QStringLiteral("Permanently delete the registry key %1").arg(k.full())))
            return 0;
        rc = RegDeleteTree(k.root, k.path);
        if (rc != ERROR_SUCCESS)
            return failCode(rc);
        out(QStringLiteral("The operation completed successfully.\n"));
        return 0;
    }
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(k.root, k.path, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    QStringList names;
    if (o.allValues) {
        QString name;
        for (DWORD i = 0; (rc = RegEnumValue(key, i, &name)) == ERROR_SUCCESS; ++i)
            names << name;
        rc = rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
    } else {
        names << *o.value;
        rc = RegQueryValueEx(key, *o.value, nullptr, static_cast<QByteArray *>(nullptr));
    }
    const QString question = o.allValues
                                 ? QStringLiteral("Delete all values under the registry key %1").arg(k.full())
                                 : QStringLiteral("Delete the registry value %1").arg(displayName(*o.value));
    if (rc == ERROR_SUCCESS && (o.force || confirm(question))) {
        {
            Transaction tx(key);
            rc = tx.status();
            for (const QString &name : names)
                if (rc == ERROR_SUCCESS)
                    rc = RegDeleteValue(key, name);
            if (rc == ERROR_SUCCESS)
                rc = tx.commit();
        }
        if (rc == ERROR_SUCCESS)
            out(QStringLiteral("The operation completed successfully.\n"));
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 0 : failCode(rc);
}

// ---- export (REGEDIT4)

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
        if (line.size() + piece.size() > 77) {
            text += line + QLatin1String("\\\n");
            line = QStringLiteral("  ");
        }
        line += piece;
    }
    return text + line;
}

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
    if (type == REG_DWORD && data.size() == 4)
        return lhs + QStringLiteral("dword:%1").arg(littleEndian<DWORD>(data), 8, 16, QLatin1Char('0'));
    if (type == REG_BINARY)
        return hexLines(lhs + QStringLiteral("hex:"), data);
    return hexLines(lhs + QStringLiteral("hex(%1):").arg(type, 0, 16), data);
}

LONG exportKey(HKEY key, const QString &fullName, QString *text) {
    *text += QStringLiteral("\n[%1]\n").arg(fullName);
    QString name;
    DWORD type = 0;
    QByteArray data;
    LONG rc = ERROR_SUCCESS;
    for (DWORD i = 0; (rc = RegEnumValue(key, i, &name, &type, &data)) == ERROR_SUCCESS; ++i)
        *text += exportValue(name, type, data) + QLatin1Char('\n');
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    for (DWORD i = 0; (rc = RegEnumKeyEx(key, i, &name)) == ERROR_SUCCESS; ++i) {
        HKEY sub = nullptr;
        LONG r = RegOpenKeyEx(key, name, 0, KEY_READ, &sub);
        if (r == ERROR_SUCCESS) {
            r = exportKey(sub, fullName + '\\' + name, text);
            RegCloseKey(sub);
        }
        if (r != ERROR_SUCCESS)
            return r;
    }
    return rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc;
}

int exportTo(const KeyName &k, const QString &file, const Options &o) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(k.root, k.path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    QString text = QStringLiteral("REGEDIT4\n");
    {
        // One snapshot of the whole tree.
        Transaction tx(key);
        rc = tx.status() == ERROR_SUCCESS ? exportKey(key, k.full(), &text) : tx.status();
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    text += QLatin1Char('\n');
    if (QFile::exists(file) && !o.force &&
        !confirm(QStringLiteral("File %1 already exists. Overwrite").arg(file)))
        return 0;
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(file, f.errorString()));
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

// ---- import (REGEDIT4, as export writes it)

// One change that an import file asks for.
struct Change {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    Change(Kind k, const KeyName &keyName) : kind(k), key(keyName) {}
    KeyName key;
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

// A quoted text at `pos` with "\\" and "\"" escapes; `pos` moves behind it.
std::optional<QString> unquote(const QString &line, qsizetype &pos) {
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
            text += line[pos];
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> hexBytes(const QString &text) {
    QByteArray data;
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

// Parses the whole file before anything is written; a fault names its line.
std::optional<QList<Change>> parseImport(const QString &text, QString *error) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    QList<Change> changes;
    std::optional<KeyName> current;
    bool header = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const qsizetype lineNo = n + 1;
        QString line = lines[n].trimmed();
        if (n == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        auto bad = [&](const QString &what) {
            *error = QStringLiteral("Line %1: %2").arg(lineNo).arg(what);
            return std::nullopt;
        };
        if (!header) {
            if (line != QLatin1String("REGEDIT4") &&
                line != QLatin1String("Windows Registry Editor Version 5.00"))
                return bad(QStringLiteral("the file is not a registry file (REGEDIT4)."));
            header = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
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
            if (remove) {
                if (key->path.isEmpty())
                    return bad(QStringLiteral("a root key cannot be deleted."));
                changes.append({Change::DeleteKey, *key});
                current.reset();
            } else {
                changes.append({Change::CreateKey, *key});
                current = key;
            }
            continue;
        }
        Change c(Change::SetValue, KeyName{});
        qsizetype pos = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            const auto name = unquote(line, pos);
            if (!name)
                return bad(QStringLiteral("a value name in double quotes or @ is expected."));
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
        if (data == QLatin1String("-")) {
            c.kind = Change::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype at = 0;
            const auto value = unquote(data, at);
            if (!value || at != data.size())
                return bad(QStringLiteral("the quoted text is not closed."));
            c.type = REG_SZ;
            c.data = encodeString(*value);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QString digits = data.mid(6);
            const DWORD v = digits.toUInt(&ok, 16);
            if (!ok || digits.size() != 8)
                return bad(QStringLiteral("dword: needs 8 hex digits."));
            c.type = REG_DWORD;
            c.data = QByteArray(4, '\0');
            for (int i = 0; i < 4; ++i)
                c.data[i] = char((v >> (8 * i)) & 0xff);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const qsizetype colon = data.indexOf(QLatin1Char(':'));
            const QString kind = colon < 0 ? QString() : data.left(colon).toLower();
            bool ok = true;
            if (kind == QLatin1String("hex")) {
                c.type = REG_BINARY;
            } else if (kind.startsWith(QLatin1String("hex(")) && kind.endsWith(QLatin1Char(')'))) {
                c.type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            } else {
                ok = false;
            }
            if (!ok)
                return bad(QStringLiteral("hex: or hex(TYPE): is expected."));
            QString bytes = data.mid(colon + 1);
            while (bytes.endsWith(QLatin1Char('\\')) && n + 1 < lines.size()) {
                bytes.chop(1);
                bytes += lines[++n].trimmed();
            }
            const auto parsed = hexBytes(bytes);
            if (!parsed)
                return bad(QStringLiteral("invalid hex bytes."));
            c.data = *parsed;
        } else {
            return bad(QStringLiteral("unknown value data \"%1\".").arg(data));
        }
        changes.append(c);
    }
    if (!header) {
        *error = QStringLiteral("The file is not a registry file (REGEDIT4).");
        return std::nullopt;
    }
    return changes;
}

LONG applyChange(const Change &c) {
    switch (c.kind) {
    case Change::DeleteKey: {
        const LONG rc = RegDeleteTree(c.key.root, c.key.path);
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    case Change::CreateKey:
    case Change::SetValue:
    case Change::DeleteValue: {
        HKEY key = nullptr;
        LONG rc = RegCreateKeyEx(c.key.root, c.key.path, 0, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (c.kind == Change::SetValue)
            rc = RegSetValueEx(key, c.name, c.type, c.data);
        else if (c.kind == Change::DeleteValue)
            rc = RegDeleteValue(key, c.name);
        RegCloseKey(key);
        return rc == ERROR_FILE_NOT_FOUND && c.kind == Change::DeleteValue ? ERROR_SUCCESS : rc;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

// All of the file or nothing: one transaction on every hive it touches.
int importFrom(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read \"%1\": %2").arg(file, f.errorString()));
    QString error;
    const auto changes = parseImport(QString::fromUtf8(f.readAll()), &error);
    if (!changes)
        return fail(QStringLiteral("%1: %2").arg(file, error));
    std::vector<std::unique_ptr<Transaction>> transactions;
    QList<HKEY> roots;
    for (const Change &c : *changes) {
        if (roots.contains(c.key.root))
            continue;
        roots << c.key.root;
        transactions.push_back(std::make_unique<Transaction>(c.key.root));
        if (transactions.back()->status() != ERROR_SUCCESS)
            return failCode(transactions.back()->status());
    }
    for (const Change &c : *changes) {
        const LONG rc = applyChange(c);
        if (rc != ERROR_SUCCESS)
            return failCode(rc);
    }
    for (auto &tx : transactions) {
        const LONG rc = tx->commit();
        if (rc != ERROR_SUCCESS)
            return failCode(rc);
    }
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

int usage() {
    err(QStringLiteral("usage:\n"
                       "  reg query  KEY [/v NAME | /ve] [/s]\n"
                       "  reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
                       "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
                       "  reg export KEY FILE [/y]\n"
                       "  reg import FILE\n"
                       "KEY: ROOT\\path with ROOT one of HKCR HKCU HKLM HKU HKCC (or HKEY_...).\n"
                       "TYPE: REG_SZ REG_MULTI_SZ REG_EXPAND_SZ REG_DWORD REG_QWORD REG_BINARY REG_NONE\n"));
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 2)
        return usage();
    const QString command = args.takeFirst().toLower();
    if (command == QLatin1String("import"))
        return args.size() == 1 ? importFrom(args.first()) : usage();
    const auto key = parseKey(args.takeFirst());
    if (!key)
        return fail(QStringLiteral("Invalid key name."));
    QString file;
    if (command == QLatin1String("export")) {
        if (args.isEmpty())
            return usage();
        file = args.takeFirst();
    }
    QString error;
    const auto options = parseOptions(args, command == QLatin1String("add"), &error);
    if (!options)
        return fail(error);
    if (command == QLatin1String("query"))
        return query(*key, *options);
    if (command == QLatin1String("add"))
        return add(*key, *options);
    if (command == QLatin1String("delete"))
        return remove(*key, *options);
    if (command == QLatin1String("export"))
        return exportTo(*key, file, *options);
    return usage();
}
