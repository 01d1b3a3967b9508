#pragma once
// The PHP engine (one per process) and the request component that runs one script as one
// request of the runtime.
//
//   TPHPEngine engine;                 // becomes GlobalEngine
//   engine.DLLFolder = "/usr/lib";     // folder of libphp8.2.so; empty = loader search
//   engine.Activate();
//   TZbPHP php;
//   php.Variables.Add()->Name = "a";
//   QByteArray out;
//   php.ExecuteCode("echo $a;", out);
//   engine.ShutdownAndWait();
//
// Requests from several threads are serialised: the runtime is not thread-safe.

#include "PHPCommon.h"
#include "PHPLibrary.h"

#include <QUuid>

#include <QBuffer>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class TZbCustomPHP;

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TPHPErrorEvent = std::function<void(QObject *Sender, const QString &AText, TPHPErrorType AType,
                                          const QString &AFileName, int ALineNo)>;
using TPHPLogMessage = std::function<void(QObject *Sender, const QString &AText)>;
using TPHPReadPostEvent = std::function<void(QObject *Sender, QBuffer &Stream)>;
using TPHPReadResultEvent = std::function<void(QObject *Sender, QBuffer &Stream)>;

// File name of the runtime library inside DLLFolder.
extern const char *const PHPRuntimeFileName;

// What a library-function call found wrong; the caller raises the runtime's warning, or
// (BailedOut: an error ended the script inside the handler) goes on with the bail-out.
enum class TCallFault { None, WrongParamCount, WrongParamType, BailedOut };

// The engine's dispatch interface.
inline const QUuid IID_IEngineDispatch{QStringLiteral("{484AE2CA-755A-437C-9B60-E3735973D0A9}")};
class IEngineDispatch {
public:
    virtual ~IEngineDispatch() = default;
    // Runs the handler of the library function being called (runtime frame and return value).
    virtual TCallFault DispatchFunctionCall(uint32_t ArgumentCount, void *ReturnValue, void *ExecuteData,
                                            void *Context) = 0;
    virtual bool IsActive() const = 0;
};

class TPHPEngine : public TPHPComponent, public IEngineDispatch {
    Q_OBJECT
    Q_PROPERTY(bool HandleErrors MEMBER HandleErrors)
    Q_PROPERTY(QString IniPath MEMBER IniPath)
    Q_PROPERTY(bool SafeMode MEMBER SafeMode)
    Q_PROPERTY(bool SafeModeGid MEMBER SafeModeGid)
    Q_PROPERTY(bool RegisterGlobals MEMBER RegisterGlobals)
    Q_PROPERTY(bool HTMLErrors MEMBER HTMLErrors)
    Q_PROPERTY(int MaxInputTime MEMBER MaxInputTime)
    Q_PROPERTY(QString DLLFolder MEMBER DLLFolder)
    Q_PROPERTY(bool ReportDLLError MEMBER ReportDLLError)
public:
    // Throws std::runtime_error "Only one instance of PHP engine per application" when an
    // engine exists already.
    explicit TPHPEngine(QObject *owner = nullptr);
    ~TPHPEngine() override;

    QString IniPath;
    TNotifyEvent OnEngineStartup;
    TNotifyEvent OnEngineShutdown;
    bool HandleErrors = true;
    bool SafeMode = false;
    bool SafeModeGid = false;
    bool RegisterGlobals = true;
    bool HTMLErrors = false;
    int32_t MaxInputTime = 0;
    TPHPConstants Constants;
    QString DLLFolder;
    bool ReportDLLError = false;
    TPHPErrorEvent OnScriptError;
    TPHPLogMessage OnLogMessage;

    virtual void Activate();
    virtual void Deactivate();
    virtual void Lock();
    virtual void Unlock();
    virtual void BeginShutdown();
    virtual void ShutdownAndWait();

    bool IsActive() const override { return m_active; }
    TCallFault DispatchFunctionCall(uint32_t ArgumentCount, void *ReturnValue, void *ExecuteData,
                                    void *Context) override;

    // One parameter of a call: the copy that holds its argument, and the runtime types the
    // declared type accepts (bit t: type t, see zbAcceptedTypes).
    struct CallArgument {
        TFunctionParam *Param;
        uint32_t AcceptedTypes;
    };
    // A library function as the engine registered it.
    struct RegisteredFunction {
        // The declaration; null once it is destroyed (deleted, replaced or its library gone).
        TPHPFunctionRef Declaration;
        // The declared parameters as they were at the start: the temporary copy that
        // holds a call's arguments.
        std::unique_ptr<TFunctionParams> Params;
        // Params in order, with the type test of each, taken when the function is registered.
        std::vector<CallArgument> Arguments;
        // Params holds the arguments of a running call (a nested call makes its own copy).
        bool ParamsInUse = false;
        // The result of the running call (not of a nested one), here rather than in the
        // call's frame, which a bail-out out of the handler skips.
        Variant Result;
    };
    // The calls still marked as running when script code ends or bails out (a bail-out
    // jumps past their frames). framesAlive: before the jump, their variants reading lent
    // argument text get copies of their own; after it, the calls are forgotten.
    void EndUnfinishedCalls(bool framesAlive);
    // Lower-case library-function names, sorted, with their declarations.
    const std::map<QByteArray, RegisteredFunction> &FunctionNames() const { return m_functionNames; }
    bool ShuttingDown() const { return m_shuttingDown.load(); }
    int32_t RequestCount() const { return m_requestCount.load(); }
    void DoScriptError(QObject *Sender, const QString &AText, TPHPErrorType AType, const QString &AFileName,
                       int ALineNo);
    void DoLogMessage(QObject *Sender, const QString &AText);
    void IncrementRequestCount() { ++m_requestCount; }
    void DecrementRequestCount() { --m_requestCount; }

    // The lock that keeps the runtime to one caller at a time (requests, start, stop).
    std::mutex &RuntimeLock() { return m_runtimeLock; }

    // Called by the host module's start-up inside the runtime's module start-up.
    virtual void RegisterUserConstants();

protected:
    virtual void LoadRuntime();
    virtual void PrepareModuleTables();
    virtual void ApplyIniEntries();
    // The engine's ini entries as php.ini lines, in the order the runtime takes them.
    QByteArray IniEntriesText() const;
    virtual void RegisterColorConstants(void *Context);
    void BuildFunctionTable();
    void MergeLibrary(TCustomPHPLibrary *Library);

private:
    void startRuntime();

    // Points the runtime's record of each registered function at its entry.
    void LinkRuntimeFunctions();
    RegisteredFunction *FindCalledFunction(const void *runtimeFunction);
    RegisteredFunction *FindFunctionByName(const void *runtimeFunction);
    // Gives Params (listed by Arguments) the call's arguments, runs the handler with Result
    // (empty) and sets the return value; Result is empty again afterwards.
    TCallFault RunHandler(TPHPFunction &Function, TFunctionParams &Params,
                          const std::vector<CallArgument> &Arguments, Variant &Result, void *ExecuteData,
                          void *ReturnValue, void *Context);
    // The same with a copy of the declared parameters of its own (a call inside a call); an
    // error that ends the script inside the handler is caught here, the copy released, and
    // the bail-out goes on (TCallFault::BailedOut).
    [[gnu::noinline]] TCallFault RunNestedCall(TPHPFunction &Function, const RegisteredFunction &Registered,
                                               void *ExecuteData, void *ReturnValue, void *Context);

    std::map<QByteArray, RegisteredFunction> m_functionNames;
    int m_functionSlot = -1; // the host's slot in the runtime's function records, or -1
    bool m_active = false;
    std::atomic<bool> m_shuttingDown{false};
    std::atomic<int32_t> m_requestCount{0};
    std::recursive_mutex m_lock;
    std::mutex m_runtimeLock;
    QByteArray m_iniPathText;
    QByteArray m_iniEntries;
    void *EngineContext = nullptr; // the runtime has no thread contexts: always null
};

// The one engine of the process, or null.
extern TPHPEngine *GlobalEngine;
// The dispatch interface of GlobalEngine, or null.
inline IEngineDispatch *GetEngineInterface() { return GlobalEngine; }

enum TPHPRequestType { prtGet, prtPost };

class TZbCustomPHP : public TPHPComponent {
    Q_OBJECT
public:
    explicit TZbCustomPHP(QObject *owner = nullptr);
    ~TZbCustomPHP() override;

    TPHPHeaders Headers;
    int32_t MaxExecutionTime = 0;
    TNotifyEvent OnRequestStartup;
    TNotifyEvent OnRequestShutdown;
    TNotifyEvent AfterExecute;
    TNotifyEvent BeforeExecute;
    TPHPVariables Variables;
    QBuffer OutputStream;
    QString FileName;
    bool UseDelimiters = true;
    TPHPReadPostEvent OnReadPost;
    TPHPRequestType RequestType = prtGet;
    TPHPReadResultEvent OnReadResult;
    QString ContentType;
    QBuffer CodeStream;
    // The status the last script ended with: its exit(n), else 0.
    int ExitStatus = 0;

    // ---- while the request runs ----
    // Called on the thread that runs the request, from inside its script code (at the
    // runtime's interrupt checks: loops and calls, not during a single runtime or host
    // function call), every PollInterval ms once the request has run PollDelay ms, until
    // the request ends: the place to pump the window's events, and to call StopRequest. Not
    // called again while it runs; what it throws is dropped.
    TNotifyEvent OnPoll;
    int32_t PollInterval = 100; // ms
    int32_t PollDelay = 500;    // ms
    // Asks this request, while it runs, to end the script code running now: at its next
    // interrupt check it ends with Message as a fatal error (reported like the runtime's own,
    // etError). Shut-down functions and destructors still run (after an error the runtime
    // runs no destructor of the script's objects), and a further call stops them the same
    // way. Callable from any thread, from OnPoll too. False when the request is not running.
    bool StopRequest(const QString &Message);
    // After the runtime's own time-out (MaxExecutionTime, or set_time_limit), each piece of
    // script code that runs on in the request (a shut-down function, a destructor) is
    // stopped the same way, with the time-out error, once it has run that many seconds.

    // Runs a script text; Result gets the output (empty when OnReadResult takes it).
    void ExecuteCode(const QByteArray &Code, QByteArray &Result);
    void ExecuteCode(const QString &Code, QString &Result);
    // Runs the loaded code or the file FileName; throws std::runtime_error
    // "File <name> does not exists" for a missing file.
    void ExecuteRequest(QByteArray &Result);

    virtual void BeginRequest();
    virtual void EndRequest();
    virtual void ReadBackVariables();
    virtual void WriteVariables();

    void ClearOutput();
    void ClearHeaders() { Headers.Clear(); }
    void ClearCodeStream();
    bool IsEngineActive() const;
    bool LoadCodeStream(const QByteArray &Code);

    bool Started() const { return m_started; }
    QBuffer *PostStream() const { return m_postStream.get(); }
    // The runtime's query string of the running request: the pairs, percent-encoded.
    QByteArray QueryText() const { return m_queryText; }
    // Request variables as UTF-8 name/value pairs, prepared for the running request.
    const std::vector<std::pair<QByteArray, QByteArray>> &RequestPairs() const { return m_pairs; }

private:
    void runScript();

    void shutdownRuntimeRequest();

    bool m_started = false;
    bool m_runtimeOpen = false;
    bool m_codeLoaded = false;
    std::vector<std::pair<QByteArray, QByteArray>> m_pairs;
    std::unique_ptr<QBuffer> m_postStream;
    QByteArray m_queryText;
    QByteArray m_requestMethod;
    QByteArray m_contentType;
    void *RequestContext = nullptr; // the runtime has no thread contexts: always null
};

class TZbPHP : public TZbCustomPHP {
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(bool UseDelimiters MEMBER UseDelimiters)
    Q_PROPERTY(int MaxExecutionTime MEMBER MaxExecutionTime)
    Q_PROPERTY(int RequestType READ requestType WRITE setRequestType)
    Q_PROPERTY(QString ContentType MEMBER ContentType)
public:
    using TZbCustomPHP::TZbCustomPHP;
    int requestType() const { return RequestType; }
    void setRequestType(int t) { RequestType = t == prtPost ? prtPost : prtGet; }
};
