// mailhost: the mail application that hosts the add-ins.
//
//   mailhost                         start the application
//   mailhost --register LIB...       register add-in libraries (their DllRegisterServer)
//   mailhost --unregister LIB...     remove their registration
//   mailhost --screenshot FILE       start, save a picture of the explorer window, quit
//   mailhost --help | --version      answer without a display
// A missing or stray argument is refused with a message and exit code 2; a start that cannot
// go on (no display, a store that is not a folder tree) says why and exits with 1.
#include "ExplorerWindow.h"
#include "HostApp.h"

#include "addin/ClassRegistry.h"
#include "com/InprocLibrary.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

int registerLibraries(const QStringList &paths, bool add) {
    int failures = 0;
    for (const QString &path : paths) {
        QString error;
        InprocLibrary *lib = addin::loadServerLibrary(path, &error);
        HRESULT hr = lib ? (add ? lib->registerServer() : lib->unregisterServer()) : E_FAIL;
        if (FAILED(hr)) {
            ++failures;
            std::fprintf(stderr, "%s: %s\n", qPrintable(path),
                         qPrintable(lib ? QStringLiteral("registration failed (error 0x%1)")
                                              .arg(static_cast<uint32_t>(hr), 8, 16, QChar('0'))
                                        : error));
        } else {
            std::printf("%s %s\n", add ? "registered" : "unregistered", qPrintable(path));
        }
    }
    return failures ? 1 : 0;
}

// What the command line asks for; `error` set: it is refused.
struct CommandLine {
    enum Action { Run, Help, Version, Register, Unregister, Refused } action = Run;
    QStringList libraries;
    QString screenshot;
    QString text; // the help text, or why the line is refused
};

// Read before any application object exists: help, version and registering need no display.
CommandLine readCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The mail application that hosts the add-ins."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption reg(QStringLiteral("register"),
                                 QStringLiteral("Register the add-in libraries given."));
    const QCommandLineOption unreg(QStringLiteral("unregister"),
                                   QStringLiteral("Unregister the add-in libraries given."));
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the explorer window to <file> and quit."),
                                  QStringLiteral("file"));
    parser.addOptions({reg, unreg, shot});
    parser.addPositionalArgument(QStringLiteral("libraries"),
                                 QStringLiteral("Add-in libraries (with --register or --unregister)."),
                                 QStringLiteral("[libraries...]"));
    CommandLine line;
    auto refuse = [&line](const QString &why) {
        line.action = CommandLine::Refused;
        line.text = why;
        return line;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.action = CommandLine::Help;
        // There is no application object yet to name the program.
        line.text =
            parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("mailhost"));
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Version;
        return line;
    }
    line.libraries = parser.positionalArguments();
    if (parser.isSet(reg) && parser.isSet(unreg))
        return refuse(QStringLiteral("--register and --unregister cannot be given together."));
    if (parser.isSet(reg) || parser.isSet(unreg)) {
        const QString option =
            parser.isSet(reg) ? QStringLiteral("--register") : QStringLiteral("--unregister");
        if (line.libraries.isEmpty())
            return refuse(QStringLiteral("%1 needs at least one add-in library.").arg(option));
        if (parser.isSet(shot))
            return refuse(QStringLiteral("%1 and --screenshot cannot be given together.").arg(option));
        line.action = parser.isSet(reg) ? CommandLine::Register : CommandLine::Unregister;
        return line;
    }
    if (!line.libraries.isEmpty())
        return refuse(QStringLiteral("Unexpected argument \"%1\": add-in libraries go with --register or "
                                     "--unregister.")
                          .arg(line.libraries.first()));
    if (parser.isSet(shot)) {
        line.screenshot = parser.value(shot);
        if (line.screenshot.isEmpty())
            return refuse(QStringLiteral("--screenshot needs a file name."));
    }
    return line;
}

// mailhost cannot start: says why on stderr and, when there is a display, in a dialog.
int startFailed(const QString &why) {
    std::fprintf(stderr, "mailhost: %s\n", qPrintable(why));
    const QString platform = QGuiApplication::platformName();
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("mailhost"), why);
    return 1;
}

// What the platform plugin said while the application object was made: on success it is
// printed as Qt would, on failure it is the cause mailhost gives.
QStringList platformMessages;

// Qt ends the process when no platform plugin can be started (no display to connect to):
// this says so in mailhost's words and exits with 1 instead of aborting.
void noDisplayHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        const QString line = qFormatLogMessage(type, context, message);
        if (QLatin1String(context.category ? context.category : "").startsWith(QLatin1String("qt.qpa")))
            platformMessages << line;
        else
            std::fprintf(stderr, "%s\n", qPrintable(line));
        return;
    }
    std::fprintf(stderr,
                 "mailhost: a graphical display is needed, and none could be opened (DISPLAY=%s, "
                 "WAYLAND_DISPLAY=%s): %s\n",
                 qgetenv("DISPLAY").constData(), qgetenv("WAYLAND_DISPLAY").constData(),
                 qPrintable(platformMessages.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0)
                                                       : platformMessages.join(QStringLiteral("; "))));
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setApplicationName(QStringLiteral("mailhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MAILHOST_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = readCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Help:
        std::fputs(qPrintable(line.text), stdout);
        return 0;
    case CommandLine::Version:
        std::printf("mailhost %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    case CommandLine::Refused:
        std::fprintf(stderr, "mailhost: %s\nTry 'mailhost --help' for more information.\n",
                     qPrintable(line.text));
        return 2;
    case CommandLine::Register:
    case CommandLine::Unregister: {
        // The add-ins' libraries need a GUI application, but registering shows nothing: no
        // display is needed (build.sh run, installers).
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return registerLibraries(line.libraries, line.action == CommandLine::Register);
    }
    case CommandLine::Run:
        break;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("mailhost: a graphical display is needed: neither DISPLAY nor WAYLAND_DISPLAY is set.\n",
                   stderr);
        return 1;
    }
    const QtMessageHandler previousHandler = qInstallMessageHandler(noDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const QString &line : std::exchange(platformMessages, {}))
        std::fprintf(stderr, "%s\n", qPrintable(line));
    // The store, when it is not what mailhost needs, ends the start with the reason.
    std::unique_ptr<mailhost::HostApp> host;
    mailhost::ExplorerWindow *window = nullptr;
    try {
        host = std::make_unique<mailhost::HostApp>();
        window = host->start();
    } catch (const std::exception &e) {
        return startFailed(QString::fromUtf8(e.what()));
    }
    QObject::connect(&app, &QApplication::aboutToQuit, host.get(), &mailhost::HostApp::quit);
    if (!line.screenshot.isEmpty()) {
        // The picture is taken once the window is on screen and has painted itself (within
        // ten seconds, or the run fails).
        const QString file = line.screenshot;
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        auto shoot = std::make_shared<std::function<void()>>();
        *shoot = [&app, window, file, started, shoot] {
            QWindow *handle = window ? window->windowHandle() : nullptr;
            if (!handle || !handle->isExposed()) {
                if (started->elapsed() > 10000) {
                    std::printf("could not save %s: the window did not show\n", qPrintable(file));
                    app.exit(1);
                } else {
                    QTimer::singleShot(20, &app, *shoot);
                }
                return;
            }
            window->raise();
            window->repaint();
            QCoreApplication::processEvents();
            QPixmap picture = QGuiApplication::platformName() == QLatin1String("xcb")
                                  ? window->screen()->grabWindow(0)
                                  : window->grab();
            const bool ok = picture.save(file);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
            app.exit(ok ? 0 : 1);
        };
        QTimer::singleShot(0, &app, *shoot);
    }
    return app.exec();
}
