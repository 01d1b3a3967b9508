#pragma once
// The PHP module: the engine, the request component and the host-function library
// "OULibrary" of the add-in, with the handlers that give a script the mail it runs for
// (ou_var_* request variables, ou_func_* functions) and record what the run reports.

#include "PHPEngine.h"
#include "ProcessItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quillmere {

class TPHPModule : public QObject {
    Q_OBJECT
public:
    explicit TPHPModule(QObject *owner = nullptr);
    ~TPHPModule() override;

    TPHPEngine *PHPEngine1;
    TZbPHP *ZbPHP1;
    TPHPLibrary *PHPLibrary1;

    TProcessItem *CurrentItem = nullptr;
    bool RunFailed = false;
    int32_t SuccessCount = 0;
    int32_t ErrorCount = 0;
    int32_t TotalCount = 0;
    QByteArray LastOutput;
    QByteArray LastSubject;

    // The rows of table Variables (name, value) in query order. Set by the window that
    // holds the script database; unset means there are none. What it throws leaves
    // PrepareMailVariables.
    std::function<QList<QPair<QString, QString>>()> CustomVariables;
    // The text of a line (from 1) of the script's open editor page, or empty. Set by the
    // script editor; unset means no script is open.
    std::function<QByteArray(TTreeEvent *script, int line)> EditorLine;

    // Fills ZbPHP1's variables for CurrentItem: the custom variables, then the mail's.
    void PrepareMailVariables();

    // Handlers bound to the components.
    void PHPEngine1ScriptError(QObject *Sender, const QString &AText, TPHPErrorType AType,
                               const QString &AFileName, int ALineNo);
    void PHPEngine1LogMessage(QObject *Sender, const QString &AText);
    void ZbPHP1BeforeExecute(QObject *Sender);
    void ZbPHP1AfterExecute(QObject *Sender);
    void ZbPHP1ReadResult(QObject *Sender, QBuffer &Stream);

    // The error records made so far; they live as long as the module.
    const std::vector<std::unique_ptr<TErrorObject>> &ErrorObjects() const { return m_errors; }

private:
    void buildLibrary();
    outlook::MailItem *currentMail() const;
    IRunStatusPane *statusPane() const;
    std::vector<std::unique_ptr<TErrorObject>> m_errors;
};

// An object-model date as Unix seconds of the same clock time: (d - 25569) * 86400, rounded
// to the nearest integer, halves to the even neighbour.
int64_t OleDateToUnix(double oleDate);
// The current local time as Unix seconds counted the same way.
int64_t LocalNowUnix();
// The current time in the user's long time format.
QByteArray LongTimeText();

} // namespace quillmere
