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

#include "Notation.h"
#include "RegeditFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace reg;

namespace {

void out(const QString &text) { std::fputs(text.toUtf8().constData(), stdout); }
void err(const QString &text) { std::fputs(text.toUtf8().constData(), stderr); }

// Prints the message and yields exit code 1, so a command can return the result directly.
int fail(const QString &text) {
    err(QStringLiteral("ERROR: %1\n").arg(text));
    return 1;
}

// A missing key or value gets a fixed sentence. For other codes the text comes from
// RegLastErrorText(), and the code itself is not printed.
int failCode(LONG code) {
    if (code == ERROR_FILE_NOT_FOUND)
        return fail(QStringLiteral("The system was unable to find the specified registry key or value."));
    return fail(RegLastErrorText());
}

// Switches after the fixed arguments: /v NAME, /ve, /f ... (also written with "-").
struct Options {
    std::optional<QString> value; // /v NAME, or "" for /ve
    bool allValues = false;       // /va
    bool force = false;           // /f (add, delete) or /y (export)
    bool recurse = false;         // /s without an argument (query)
    // These three stay unset when their switch is absent, so add can tell a missing /d from an
    // empty one.
    std::optional<QString> type;
    std::optional<QString> data;
    std::optional<QString> separator;
};

// Reads the switches from left to right without regard to case. A repeated switch replaces the
// earlier one, so "/v a /ve" ends up at the default value. separatorTakesArgument settles the two
// meanings of /s: a separator that follows it, or recursion.
std::optional<Options> parseOptions(const QStringList &args, bool separatorTakesArgument, QString *error) {
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (!(a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-')))) {
            *error = QStringLiteral("Invalid syntax: unexpected argument \"%1\".").arg(a);
            return std::nullopt;
        }
        const QString sw = a.mid(1).toLower();
        // Takes the next argument whatever it looks like, so "/d -5" passes -5 as data. Moving i
        // on keeps the loop from reading that argument as a switch.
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
            // The optional is set although the string is empty, which is how the commands tell /ve
            // from no value switch at all.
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
    // The question has no line break at its end, so without the flush it might not show before the
    // program waits for input.
    std::fflush(stdout);
    std::string answer;
    // End of input counts as No, so a run without a usable stdin changes nothing unless /f or /y
    // is given.
    if (!std::getline(std::cin, answer))
        return false;
    const QString a = QString::fromStdString(answer).trimmed().toLower();
    return a == QLatin1String("y") || a == QLatin1String("yes");
}

// For display only; the registry calls take the empty name.
QString displayName(const QString &name) { return name.isEmpty() ? QStringLiteral("(Default)") : name; }

void printValue(const QString &name, DWORD type, const QByteArray &data) {
    // All three texts go into a single arg() call, since chained calls would replace a "%2" that
    // happens to stand in a value name. Multi-string items are joined with the default separator,
    // which is also where add splits when /s is missing.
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
    // The names are collected first, so the enumeration of this key is over before a subkey is
    // opened or printed.
    for (DWORD i = 0; (rc = RegEnumKeyEx(key, i, &name)) == ERROR_SUCCESS; ++i)
        subkeys << name;
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    if (!recurse) {
        // The blank line sets the subkeys apart from the values and is left out when there are
        // none.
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
        // Closed before rc is checked, so an error further down still releases each handle on the
        // way back.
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
    // With a value switch just that value is looked up and /s plays no part; otherwise the whole
    // key is listed.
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
    // Both branches leave their result in rc and meet here, so the key is closed once on success
    // and on failure.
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
    const QString separator = o.separator.value_or(QStringLiteral("\\0"));
    if (type == REG_MULTI_SZ && o.data && !o.data->isEmpty() && o.data->split(separator).contains(QString()))
        return fail(emptyItemMessage(o.value.value_or(QString())));
    if (o.value || o.data) {
        data = dataFromText(type, o.data.value_or(QString()), separator);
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
int exportTo(const KeyName &k, const QString &file, const Options &o) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyEx(k.root, k.path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    QString text = QStringLiteral("REGEDIT4\n");
    QString problem;
    {
        // One snapshot of the whole tree.
        ReadTransaction tx(key);
        rc = tx.status() == ERROR_SUCCESS ? exportKey(key, k.full(), &text, &problem) : tx.status();
    }
    RegCloseKey(key);
    if (!problem.isEmpty())
        return fail(problem);
    if (rc != ERROR_SUCCESS)
        return failCode(rc);
    text += QLatin1Char('\n');
    if (QFile::exists(file) && !o.force &&
        !confirm(QStringLiteral("File %1 already exists. Overwrite").arg(file)))
        return 0;
    // Unbuffered: a short write (past a file size limit, say) is seen before the file is replaced.
    const QByteArray bytes = text.toUtf8();
    QSaveFile f(file);
    auto cannotWrite = [&](const QString &cause) {
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(file, cause));
    };
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return cannotWrite(f.errorString());
    errno = 0;
    if (f.write(bytes) != bytes.size()) {
        const int cause = errno;
        f.cancelWriting();
        return cannotWrite(cause ? QString::fromLocal8Bit(std::strerror(cause)) : f.errorString());
    }
    if (!f.commit())
        return cannotWrite(f.errorString());
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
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
    const auto changes = parseImport(f.readAll(), &error);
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

// Hive files that are empty before the command runs: each that it makes into a new hive is
// named when it ends (such a file may be what is left of a lost hive).
class EmptyHives {
public:
    EmptyHives() {
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                          HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA}) {
            const QFileInfo file(RegHiveFile(root));
            if (file.exists() && file.size() == 0)
                files_ << file.filePath();
        }
    }
    ~EmptyHives() {
        for (const QString &file : files_)
            if (QFileInfo(file).size() > 0)
                err(QStringLiteral("Note: the registry hive file \"%1\" was empty; it was made into a new, "
                                   "empty hive.\n")
                        .arg(file));
    }

private:
    QStringList files_;
};

// The usage: asked for (--help), on stdout with status 0; else on stderr with status 2.
int usage(bool asked = false) {
    (asked ? out : err)(
        QStringLiteral("usage:\n"
                       "  reg query  KEY [/v NAME | /ve] [/s]\n"
                       "  reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
                       "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
                       "  reg export KEY FILE [/y]\n"
                       "  reg import FILE\n"
                       "KEY: ROOT\\path with ROOT one of HKCR HKCU HKLM HKU HKCC (or HKEY_...).\n"
                       "TYPE: REG_SZ REG_MULTI_SZ REG_EXPAND_SZ REG_DWORD REG_QWORD REG_BINARY REG_NONE\n"
                       "In a shell, quote KEY ('HKCU\\Software\\Example'): it keeps the backslashes.\n"));
    return asked ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGXFSZ, SIG_IGN); // past a file size limit writes fail and are reported
    const EmptyHives emptyHives;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
                            args.first() == QLatin1String("/?")))
        return usage(true);
    if (args.size() < 2)
        return usage();
    const QString command = args.takeFirst().toLower();
    if (command == QLatin1String("import"))
        return args.size() == 1 ? importFrom(args.first()) : usage();
    const QString keyText = args.takeFirst();
    const auto key = parseKey(keyText);
    if (!key)
        return fail(
            QStringLiteral("Invalid key name \"%1\": a key starts with a root (HKCR, HKCU, HKLM, HKU, "
                           "HKCC or HKEY_...) and goes on with \\path. In a shell, quote the key "
                           "('HKCU\\Software\\Example'), or the shell removes its backslashes.")
                .arg(keyText));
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
