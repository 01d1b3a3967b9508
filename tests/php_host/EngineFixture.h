#pragma once
// The one engine of the test process, active with handlers that record what they get.

#include "HostDialogs.h"
#include "PHPEngine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

struct ReportedError {
    QString text;
    TPHPErrorType type;
    QString file;
    int line;
    QObject *sender;
};

struct Recorder {
    std::mutex m;
    std::vector<ReportedError> errors;
    std::vector<QString> logs;

    void clear() {
        std::lock_guard<std::mutex> g(m);
        errors.clear();
        logs.clear();
    }
};

class RecordingDialogs : public IHostDialogs {
public:
    std::vector<std::pair<QString, QString>> messages; // (caption, text)
    void ShowMessage(const QString &text, const QString &caption) override {
        messages.emplace_back(caption, text);
    }
    bool InputBox(const QString &, const QString &, QString &) override { return false; }
};

inline Recorder &recorder() {
    static Recorder r;
    return r;
}

inline void installRecorder(TPHPEngine &e) {
    e.OnScriptError = [](QObject *sender, const QString &text, TPHPErrorType type, const QString &file,
                         int line) {
        std::lock_guard<std::mutex> g(recorder().m);
        recorder().errors.push_back({text, type, file, line, sender});
    };
    e.OnLogMessage = [](QObject *, const QString &text) {
        std::lock_guard<std::mutex> g(recorder().m);
        recorder().logs.push_back(text);
    };
}

// The one engine, as it is.
inline TPHPEngine &theEngine() {
    static TPHPEngine *e = new TPHPEngine;
    return *e;
}

// The engine, active with the recording handlers and default settings.
inline TPHPEngine &engine() {
    TPHPEngine *e = &theEngine();
    if (!e->IsActive()) {
        e->Activate();
        EXPECT_TRUE(e->IsActive());
    }
    installRecorder(*e);
    recorder().clear();
    return *e;
}

// Puts back the settings and handlers a test may change and restarts the engine when a
// setting differed, so that whatever a test left behind does not reach the next one.
inline void resetEngine() {
    TPHPEngine &e = theEngine();
    e.OnEngineStartup = nullptr;
    e.OnEngineShutdown = nullptr;
    if (e.IniPath.isEmpty() && e.HandleErrors && e.RegisterGlobals)
        return;
    e.ShutdownAndWait();
    e.IniPath.clear();
    e.HandleErrors = true;
    e.RegisterGlobals = true;
    engine();
}

// A test of the engine: its tear-down resets the engine (resetEngine), also after a failed
// assertion ended the test early.
class EngineTest : public ::testing::Test {
protected:
    void TearDown() override { resetEngine(); }
};

inline QByteArray run(TZbCustomPHP &php, const QByteArray &code) {
    QByteArray out;
    php.ExecuteCode(code, out);
    return out;
}

inline QByteArray run(const QByteArray &code) {
    TZbPHP php;
    return run(php, code);
}

// The output of a file run (FileName set, ExecuteRequest).
inline QByteArray runFile(const QString &path) {
    TZbPHP php;
    php.FileName = path;
    QByteArray out;
    php.ExecuteRequest(out);
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
