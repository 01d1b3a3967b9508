// zbphp: runs one PHP script (a file or a text) as one request of the engine host.
//
//   zbphp [options] script.php
//   zbphp [options] -e 'echo "hello";'
//
// The output goes to stdout; then stderr lists the headers the script sent, the request
// variables as the script left them, and every reported error and log message.

#include "Zenbridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {
const char *const ErrorTypeNames[] = {"etError",        "etWarning",        "etParse",     "etNotice",
                                      "etCoreError",    "etCoreWarning",    "etCompileError", "etCompileWarning",
                                      "etUserError",    "etUserWarning",    "etUserNotice", "etUnknown"};
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zbphp"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a PHP script as one request of the engine host."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The script file to run."));
    const QCommandLineOption code({QStringLiteral("e"), QStringLiteral("code")},
                                  QStringLiteral("Run this script text instead of a file."), QStringLiteral("text"));
    const QCommandLineOption dllFolder(QStringLiteral("dll-folder"),
                                       QStringLiteral("Folder of the runtime library (default: loader search)."),
                                       QStringLiteral("folder"));
    const QCommandLineOption ini(QStringLiteral("ini"), QStringLiteral("php.ini file to use."), QStringLiteral("path"));
    const QCommandLineOption var({QStringLiteral("v"), QStringLiteral("var")},
                                 QStringLiteral("Request variable (repeatable)."), QStringLiteral("name=value"));
    const QCommandLineOption post(QStringLiteral("post"), QStringLiteral("Send this file as the POST body."),
                                  QStringLiteral("file"));
    const QCommandLineOption contentType(QStringLiteral("content-type"),
                                         QStringLiteral("Content type of the POST body."), QStringLiteral("type"));
    const QCommandLineOption maxTime(QStringLiteral("max-execution-time"),
                                     QStringLiteral("Seconds before the script is stopped (0 = no limit)."),
                                     QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption noDelimiters(QStringLiteral("no-delimiters"),
                                          QStringLiteral("Do not wrap script text in PHP delimiters."));
    parser.addOptions({code, dllFolder, ini, var, post, contentType, maxTime, noDelimiters});
    parser.process(app);

    if (!parser.isSet(code) && parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "zbphp: give one script file or -e 'script text' (see --help)\n");
        return 2;
    }

    QByteArray body;
    if (parser.isSet(post)) {
        QFile f(parser.value(post));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zbphp: cannot read %s: %s\n", qPrintable(f.fileName()), qPrintable(f.errorString()));
            return 2;
        }
        body = f.readAll();
    }

    int errors = 0;
    TPHPEngine engine;
    engine.DLLFolder = parser.value(dllFolder);
    engine.IniPath = parser.value(ini);
    engine.OnScriptError = [&errors](QObject *, const QString &text, TPHPErrorType type, const QString &file,
                                     int line) {
        ++errors;
        std::fprintf(stderr, "error: %s: %s in %s on line %d\n", ErrorTypeNames[type], qPrintable(text),
                     qPrintable(file), line);
    };
    engine.OnLogMessage = [](QObject *, const QString &text) { std::fprintf(stderr, "log: %s\n", qPrintable(text)); };
    try {
        engine.Activate();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbphp: %s\n", e.what());
        return 1;
    }
    if (!engine.IsActive()) {
        std::fprintf(stderr, "zbphp: the PHP engine did not start\n");
        return 1;
    }

    TZbPHP request;
    request.MaxExecutionTime = parser.value(maxTime).toInt();
    request.UseDelimiters = !parser.isSet(noDelimiters);
    for (const QString &nv : parser.values(var)) {
        TPHPVariable *v = request.Variables.Add();
        const qsizetype eq = nv.indexOf(QLatin1Char('='));
        v->Name = eq < 0 ? nv : nv.left(eq);
        v->Value = eq < 0 ? QString() : nv.mid(eq + 1);
    }
    if (parser.isSet(post)) {
        request.RequestType = prtPost;
        request.ContentType = parser.value(contentType);
        request.OnReadPost = [&body](QObject *, QBuffer &stream) { stream.write(body); };
    }

    QByteArray result;
    try {
        if (parser.isSet(code)) {
            request.ExecuteCode(parser.value(code).toUtf8(), result);
        } else {
            request.FileName = parser.positionalArguments().first();
            request.ExecuteRequest(result);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zbphp: %s\n", e.what());
        return 1;
    }
    std::fwrite(result.constData(), 1, static_cast<size_t>(result.size()), stdout);
    std::fflush(stdout);

    for (const auto &h : request.Headers)
        std::fprintf(stderr, "header: %s\n", qPrintable(h->Header));
    for (const auto &v : request.Variables)
        std::fprintf(stderr, "variable: %s=%s\n", qPrintable(v->Name), qPrintable(v->Value));
    engine.ShutdownAndWait();
    return errors ? 3 : 0;
}
