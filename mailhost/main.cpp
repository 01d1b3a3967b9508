// mailhost: the mail application that hosts the add-ins.
//
//   mailhost                         start the application
//   mailhost --register LIB...       register add-in libraries (their DllRegisterServer)
//   mailhost --unregister LIB...     remove their registration
//   mailhost --screenshot FILE       start, save a picture of the explorer window, quit
#include "ExplorerWindow.h"
#include "HostApp.h"

#include "ClassRegistry.h"
#include "InprocLibrary.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv) {
    // Registering needs no window: it must work without a display (build.sh run, installers).
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == "--register" || arg == "--unregister") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mailhost"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The mail application that hosts the add-ins."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption reg(QStringLiteral("register"),
                           QStringLiteral("Register the add-in libraries given."));
    QCommandLineOption unreg(QStringLiteral("unregister"),
                             QStringLiteral("Unregister the add-in libraries given."));
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Save a picture of the explorer window to <file> and quit."),
                            QStringLiteral("file"));
    parser.addOptions({reg, unreg, shot});
    parser.addPositionalArgument(QStringLiteral("libraries"),
                                 QStringLiteral("Add-in libraries (with --register)."));
    parser.process(app);
    if (parser.isSet(reg) || parser.isSet(unreg))
        return registerLibraries(parser.positionalArguments(), parser.isSet(reg));

    mailhost::HostApp host;
    mailhost::ExplorerWindow *window = host.start();
    QObject::connect(&app, &QApplication::aboutToQuit, &host, &mailhost::HostApp::quit);
    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        QTimer::singleShot(1500, &app, [&app, window, file] {
            window->raise();
            QPixmap picture = QGuiApplication::platformName() == QLatin1String("xcb")
                                  ? window->screen()->grabWindow(0)
                                  : window->grab();
            const bool ok = picture.save(file);
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
