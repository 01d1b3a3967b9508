// zbphp: runs one PHP script (a file or a text) as one request of the engine host.
//
//   zbphp [options] script.php
//   zbphp [options] -e 'echo "hello";'
//
// The output goes to stdout; stderr gets every reported error as php-cli prints it
// ("PHP Warning:  ... in FILE on line N") and the log messages, then the request variables
// as the script left them and, with --headers, the headers the script sent.
// --demo-library adds host functions to try: demo_upper(string), demo_add(float, float)
// and demo_now().
// Exit status, as php-cli's: the script's exit(n), 255 when an error ended it, 1 when it could
// not run, 2 for a wrong command line.

#include "PHPEngine.h"
#include "PHPLibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "com/OleDate.h"

#include <cstdio>
#include <memory>

namespace {

// The words php-cli prints before an error of each kind. The runtime's kinds without a type
// of their own are, on PHP 8, deprecations.
const char *const ErrorWords[] = {"Fatal error", "Warning", "Parse error", "Notice",
                                  "Fatal error", "Warning", "Fatal error", "Warning",
                                  "Fatal error", "Warning", "Notice",      "Deprecated"};

// PHP leaves the reason of its status line as a placeholder ("HTTP/1.0 200 X").
QString headerLine(const QString &header) {
    if (header.startsWith(QLatin1String("HTTP/")) && header.endsWith(QLatin1String(" X")))
        return header.chopped(2);
    return header;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zbphp"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs a PHP script as one request of the engine host."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("script"), QStringLiteral("The script file to run."));
    const QCommandLineOption code({QStringLiteral("e"), QStringLiteral("code")},
                                  QStringLiteral("Run this script text instead of a file."),
                                  QStringLiteral("text"));
    const QCommandLineOption dllFolder(
        QStringLiteral("dll-folder"),
        QStringLiteral("Folder of the runtime library (default: loader search)."), QStringLiteral("folder"));
    const QCommandLineOption ini(QStringLiteral("ini"), QStringLiteral("php.ini file to use."),
                                 QStringLiteral("path"));
    const QCommandLineOption var({QStringLiteral("v"), QStringLiteral("var")},
                                 QStringLiteral("Request variable (repeatable)."),
                                 QStringLiteral("name=value"));
    const QCommandLineOption post(QStringLiteral("post"), QStringLiteral("Send this file as the POST body."),
                                  QStringLiteral("file"));
    const QCommandLineOption contentType(QStringLiteral("content-type"),
                                         QStringLiteral("Content type of the POST body."),
                                         QStringLiteral("type"));
    const QCommandLineOption maxTime(QStringLiteral("max-execution-time"),
                                     QStringLiteral("Seconds before the script is stopped (0 = no limit)."),
                                     QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption noDelimiters(QStringLiteral("no-delimiters"),
                                          QStringLiteral("Do not wrap script text in PHP delimiters."));
    const QCommandLineOption demo(
        QStringLiteral("demo-library"),
        QStringLiteral("Add the demo host functions demo_upper(text), demo_add(a, b) and "
                       "demo_now()."));
    const QCommandLineOption headers(QStringLiteral("headers"),
                                     QStringLiteral("Print the headers the script sent (on stderr)."));
    parser.addOptions({code, dllFolder, ini, var, post, contentType, maxTime, noDelimiters, demo, headers});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "zbphp: %s\nTry 'zbphp --help' for more information.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    if (!parser.isSet(code) && parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "zbphp: give one script file or -e 'script text' (see --help)\n");
        return 2;
    }

    QByteArray body;
    if (parser.isSet(post)) {
        QFile f(parser.value(post));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zbphp: cannot read %s: %s\n", qPrintable(f.fileName()),
                         qPrintable(f.errorString()));
            return 2;
        }
        body = f.readAll();
    }

    // Libraries list themselves when created; the engine takes them when it starts.
    std::unique_ptr<TPHPLibrary> demoLibrary;
    if (parser.isSet(demo)) {
        demoLibrary = std::make_unique<TPHPLibrary>();
        demoLibrary->SetLibraryName(QStringLiteral("Demo"));
        TPHPFunction *upper = demoLibrary->Functions.Add();
        upper->SetFunctionName(QStringLiteral("demo_upper"));
        upper->Description = QStringLiteral("Returns the text in capitals.");
        upper->Parameters.Add()->SetName(QStringLiteral("Text"));
        upper->OnExecute = [](QObject *, TFunctionParams &p, Variant &result, TZendVariable &, void *) {
            result = Variant::fromWide(QString::fromUtf8(p.GetItem(0)->GetValue().asAnsi()).toUpper());
        };
        TPHPFunction *add = demoLibrary->Functions.Add();
        add->SetFunctionName(QStringLiteral("demo_add"));
        add->Description = QStringLiteral("Adds two numbers.");
        for (const char *name : {"A", "B"}) {
            TFunctionParam *param = add->Parameters.Add();
            param->SetName(QString::fromLatin1(name));
            param->ParamType = tpFloat;
        }
        add->OnExecute = [](QObject *, TFunctionParams &p, Variant &result, TZendVariable &, void *) {
            auto number = [](const Variant &v) { return v.isNull() ? 0.0 : v.toDouble(); };
            result = Variant::fromDouble(number(p.GetItem(0)->GetValue()) + number(p.GetItem(1)->GetValue()));
        };
        TPHPFunction *now = demoLibrary->Functions.Add();
        now->SetFunctionName(QStringLiteral("demo_now"));
        now->Description = QStringLiteral("Returns the local date and time as an OLE date.");
        now->OnExecute = [](QObject *, TFunctionParams &, Variant &result, TZendVariable &, void *) {
            result = Variant::fromDate(OleDate::fromDateTime(QDateTime::currentDateTime()));
        };
    }

    int errors = 0;
    TPHPEngine engine;
    engine.DLLFolder = parser.value(dllFolder);
    engine.IniPath = parser.value(ini);
    engine.OnScriptError = [&errors](QObject *, const QString &text, TPHPErrorType type, const QString &file,
                                     int line) {
        ++errors;
        std::fprintf(stderr, "PHP %s:  %s in %s on line %d\n", ErrorWords[type], qPrintable(text),
                     qPrintable(file), line);
    };
    engine.OnLogMessage = [](QObject *, const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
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

    for (const auto &v : request.Variables)
        std::fprintf(stderr, "variable: %s=%s\n", qPrintable(v->Name), qPrintable(v->Value));
    if (parser.isSet(headers))
        for (const auto &h : request.Headers)
            std::fprintf(stderr, "%s\n", qPrintable(headerLine(h->Header)));
    engine.ShutdownAndWait();
    return errors ? 255 : request.ExitStatus;
}
