// The request component: runs one script, from a file or a text, as one request of the
// runtime, and collects its output, headers and variables.

#include "PHPEngine.h"

#include <QFileInfo>

#include <array>
#include <charconv>
#include <cstring>

#include "EngineInternal.h"

namespace {

// The calling thread is inside a request (a handler must not start another one).
thread_local bool t_inRequest = false;

// Runs f inside a bail-out point of its own. f and this frame hold no object with a
// destructor, so a bail-out skips nothing that needs cleaning up.
template <typename F> bool zbTry(F &&f) {
    bool bailedOut = false;
    // A bail-out is a longjmp to the innermost point set. Without this one it would leave for an
    // outer point, across the caller's frames and past their destructors.
    zend_try { f(); }
    zend_catch { bailedOut = true; }
    zend_end_try();
    return !bailedOut;
}

void resetBuffer(QBuffer &buffer) {
    // QBuffer::setData has no effect on an open buffer, so the bytes are replaced first and the
    // buffer opened after.
    if (!buffer.isOpen()) {
        buffer.setData(QByteArray());
        buffer.open(QIODevice::ReadWrite);
        return;
    }
    if (buffer.size() == 0 && buffer.pos() == 0)
        return;
    // Clearing the bytes does not move the position; without the seek the next write would start
    // at the old offset.
    buffer.buffer().clear();
    buffer.seek(0);
}

// The unreserved bytes of a URL (RFC 3986), which go into a query string as they are.
constexpr auto UnreservedBytes = [] {
    std::array<bool, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                   b == '.' || b == '_' || b == '~';
    return table;
}();

// Writes `text` with every byte but the unreserved ones as %XX from `out` on; returns the
// end. `out` has room for three bytes per byte of the text.
char *writePercentEncoded(char *out, const QByteArray &text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (UnreservedBytes[b]) {
            *out++ = c;
        } else {
            out[0] = '%';
            out[1] = hex[b >> 4];
            out[2] = hex[b & 15];
            out += 3;
        }
    }
    return out;
}

// The pairs as name=value&..., percent-encoded, into `query` (its buffer reserved once).
void encodeQuery(QByteArray &query, const std::vector<std::pair<QByteArray, QByteArray>> &pairs) {
    qsizetype room = 0;
    for (const auto &[name, value] : pairs)
        room += 3 * (name.size() + value.size()) + 2;
    query.resize(room);
    char *const start = query.data();
    char *out = start;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            *out++ = '&';
        out = writePercentEncoded(out, pairs[i].first);
        *out++ = '=';
        out = writePercentEncoded(out, pairs[i].second);
    }
    query.resize(out - start);
}

// The runtime's ini change at the system level, with strings of our own.
void alterIni(const char *name, const QByteArray &value, int stage) {
    // Persistent strings live in the C heap, outside request memory. The releases below drop only
    // the references made here.
    zend_string *n = zbStringInit(name, std::strlen(name), true);
    zend_string *v = zbStringInit(value.constData(), static_cast<size_t>(value.size()), true);
    php.zend_alter_ini_entry(n, v, ZEND_INI_SYSTEM, stage);
    zbStringRelease(v);
    zbStringRelease(n);
}

// The same, skipped when the entry holds that value already (the runtime would only
// re-arm its timer).
void alterIniIfChanged(const char *name, const QByteArray &value, int stage) {
    if (zend_executor_globals *eg = GetExecutorGlobals(); eg && eg->ini_directives) {
        zval *found = php.zend_hash_str_find(eg->ini_directives, name, std::strlen(name));
        auto *entry = found ? static_cast<zend_ini_entry *>(Z_PTR_P(found)) : nullptr;
        // The lengths are compared first, so memcmp reads no further than either text: "30"
        // against "300" differs at once. An entry that is missing or has no value counts as
        // changed.
        if (entry && entry->value && ZSTR_LEN(entry->value) == static_cast<size_t>(value.size()) &&
            std::memcmp(ZSTR_VAL(entry->value), value.constData(), ZSTR_LEN(entry->value)) == 0)
            return;
    }
    alterIni(name, value, stage);
}

// ---- code stream of a script run from text --------------------------------------------

ssize_t CodeStreamRead(void *handle, char *buffer, size_t count) {
    // The callers of these three callbacks are C frames of the runtime, which an exception must
    // not unwind through; a failure reads as the end of the text.
    try {
        auto *stream = static_cast<QBuffer *>(handle);
        if (!stream || !stream->isReadable())
            return 0;
        // Straight from the buffer's bytes: a QIODevice read costs more than the copy.
        const QByteArray &data = stream->data();
        const qint64 pos = stream->pos();
        // Clamped to what is left: with 10 bytes, position 8 and count 8192, n is 2. A position at
        // or past the end gives 0, the end of the stream.
        const qint64 n = std::min<qint64>(static_cast<qint64>(count), std::max<qint64>(data.size() - pos, 0));
        if (n <= 0)
            return 0;
        std::memcpy(buffer, data.constData() + pos, static_cast<size_t>(n));
        stream->seek(pos + n);
        return static_cast<ssize_t>(n);
    } catch (...) {
        return 0;
    }
}

void CodeStreamClose(void *handle) {
    try {
        // Only the bytes go: the buffer is a member of the request, and the runtime merely borrows
        // a pointer to it.
        if (auto *stream = static_cast<QBuffer *>(handle))
            resetBuffer(*stream);
    } catch (...) {
    }
}

size_t CodeStreamSize(void *handle) {
    try {
        auto *stream = static_cast<QBuffer *>(handle);
        return stream ? static_cast<size_t>(stream->size()) : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

TZbCustomPHP::TZbCustomPHP(QObject *owner) : TPHPComponent(owner), Headers(this), Variables(this) {
    // Both buffers stay open between requests; resetBuffer empties them and reopens one only if it
    // was closed.
    OutputStream.open(QIODevice::ReadWrite);
    CodeStream.open(QIODevice::ReadWrite);
}

TZbCustomPHP::~TZbCustomPHP() { m_started = false; }

bool TZbCustomPHP::IsEngineActive() const { return GlobalEngine && GlobalEngine->IsActive(); }

bool TZbCustomPHP::StopRequest(const QString &Message) { return StopWatchedRequest(this, Message.toUtf8()); }

void TZbCustomPHP::ClearOutput() { resetBuffer(OutputStream); }

void TZbCustomPHP::ClearCodeStream() { resetBuffer(CodeStream); }

bool TZbCustomPHP::LoadCodeStream(const QByteArray &Code) {
    if (Code.isEmpty())
        return false;
    try {
        resetBuffer(CodeStream);
        // The write leaves the position at the end, hence the seek back to 0, where CodeStreamRead
        // has to start. A short write counts as a failure, so a truncated script is not run.
        if (CodeStream.write(Code) != Code.size())
            return false;
        CodeStream.seek(0);
        return true;
    } catch (...) {
        return false;
    }
}

void TZbCustomPHP::ExecuteCode(const QByteArray &Code, QByteArray &Result) {
    Result.clear();
    if (!IsEngineActive())
        return;
    ClearHeaders();
    ClearOutput();
    // Lowers the flag on every way out, exceptions included. If it stayed set, a later
    // ExecuteRequest would read the code stream instead of FileName.
    struct CodeLoaded {
        bool &flag;
        ~CodeLoaded() { flag = false; }
    } codeLoaded{m_codeLoaded};
    m_codeLoaded = true;
    // "<?php", which also holds where a php.ini turns short open tags off.
    if (UseDelimiters && !Code.contains("<?")) {
        QByteArray code;
        // The 9 extra bytes are "<?php " (6) and " ?>" (3): "echo 1;" becomes "<?php echo 1; ?>".
        // Code with "<?" anywhere in it is passed on as it stands.
        code.reserve(Code.size() + 9);
        code.append("<?php ").append(Code).append(" ?>");
        if (!LoadCodeStream(code))
            return;
    } else if (!LoadCodeStream(Code)) {
        return;
    }
    ExecuteRequest(Result);
    ClearCodeStream();
}

void TZbCustomPHP::ExecuteCode(const QString &Code, QString &Result) {
    QByteArray out;
    ExecuteCode(Code.toUtf8(), out);
    // Bytes that are not valid UTF-8 become replacement characters here; binary output needs the
    // QByteArray overload.
    Result = QString::fromUtf8(out);
}

void TZbCustomPHP::ExecuteRequest(QByteArray &Result) {
    Result.clear();
    if (!IsEngineActive() || t_inRequest)
        return;
    TPHPEngine *engine = GlobalEngine;
    // Counted before the check, so that ShutdownAndWait cannot see zero while a request
    // that passed the check is about to start.
    engine->IncrementRequestCount();
    struct Counted {
        TPHPEngine *e;
        ~Counted() { e->DecrementRequestCount(); }
    } counted{engine};
    if (engine->ShuttingDown())
        return;

    ClearHeaders();
    ClearOutput();
    ExitStatus = 0;
    if (BeforeExecute)
        BeforeExecute(this);
    if (!m_codeLoaded && !QFileInfo(FileName).isFile())
        throw std::runtime_error(QStringLiteral("File %1 does not exists").arg(FileName).toStdString());

    {
        std::lock_guard<std::mutex> runtime(engine->RuntimeLock());
        struct InRequest {
            TZbCustomPHP *r;
            ~InRequest() {
                try {
                    r->EndRequest();
                } catch (...) {
                }
                t_inRequest = false;
            }
        } inRequest{this};
        t_inRequest = true;
        if (!engine->IsActive())
            return;
        BeginRequest();
        // A script never runs without a started runtime request.
        if (m_started)
            runScript();
        ReadBackVariables();
        if (AfterExecute)
            AfterExecute(this);
    }

    OutputStream.seek(0);
    if (OnReadResult) {
        OnReadResult(this, OutputStream);
        Result.clear();
    } else {
        Result = OutputStream.data();
    }
    ClearOutput();
}

void TZbCustomPHP::runScript() {
    zend_file_handle handle;
    std::memset(&handle, 0, sizeof handle);
    if (m_codeLoaded) {
        handle.type = ZEND_HANDLE_STREAM;
        handle.filename = zbStringInit("-", 1, false);
        handle.opened_path = zend_string_copy(handle.filename);
        handle.handle.stream.handle = &CodeStream;
        handle.handle.stream.isatty = 0;
        handle.handle.stream.reader = CodeStreamRead;
        handle.handle.stream.closer = CodeStreamClose;
        handle.handle.stream.fsizer = CodeStreamSize;
    } else {
        // The runtime changes into the script's folder before it opens the script: a relative
        // name is taken from the current folder here.
        const QFileInfo info(FileName);
        const QByteArray file = (info.isRelative() ? info.absoluteFilePath() : FileName).toLocal8Bit();
        handle.type = ZEND_HANDLE_FILENAME;
        handle.filename = zbStringInit(file.constData(), static_cast<size_t>(file.size()), false);
    }
    handle.primary_script = true;
    // php_execute_script sets its own bail-out point: errors end the script there.
    ArmStackGuard();
    {
        ScriptRun run;
        php.php_execute_script(&handle);
    }
    ExitStatus = GetExecutorGlobals()->exit_status;
    if (php.zend_destroy_file_handle)
        php.zend_destroy_file_handle(&handle);
}

void TZbCustomPHP::BeginRequest() {
    if (!IsEngineActive())
        throw EKestrelErrorEx("PHP engine is not active ");
    if (m_started)
        return;
    RequestContext = nullptr;
    try {
        if (!m_postStream)
            m_postStream = std::make_unique<QBuffer>();
        resetBuffer(*m_postStream);
        if (OnReadPost)
            OnReadPost(this, *m_postStream);
        m_postStream->seek(0);

        sapi_globals_struct *sg = GetSapiGlobals();
        sg->server_context = this;
        m_pairs.clear();
        for (const auto &v : Variables)
            m_pairs.emplace_back(v->Name.toUtf8(), v->Value.toUtf8());
        // The pairs of TPHPVariables::BuildQueryString, in UTF-8 and percent-encoded, so that
        // the runtime's $_GET holds each value as it stands ("&", "=", "%", "+" included).
        encodeQuery(m_queryText, m_pairs);
        sg->request_info.query_string = m_queryText.data();
        sg->sapi_headers.http_response_code = 200;
        if (RequestType == prtGet) {
            sg->request_info.request_method = "GET";
            sg->request_info.content_length = 0;
            sg->request_info.content_type = nullptr;
        } else {
            m_contentType = ContentType.isEmpty() ? QByteArray("application/x-www-form-urlencoded")
                                                  : ContentType.toUtf8();
            sg->request_info.request_method = "POST";
            sg->request_info.content_length = m_postStream->size();
            sg->request_info.content_type = m_contentType.constData();
        }
        char seconds[16];
        const char *secondsEnd = std::to_chars(seconds, seconds + sizeof seconds, MaxExecutionTime).ptr;
        alterIniIfChanged("max_execution_time", QByteArray::fromRawData(seconds, secondsEnd - seconds),
                          ZEND_INI_STAGE_RUNTIME);

        if (php.php_request_startup() != SUCCESS) {
            m_runtimeOpen = true;
            shutdownRuntimeRequest();
            return;
        }
        m_runtimeOpen = true;
        WatchRequest(this);
        // This runtime has no register_globals: the variables become globals here.
        if (GlobalEngine->RegisterGlobals) {
            HashTable *globals = &GetExecutorGlobals()->symbol_table;
            for (const auto &pair : m_pairs) {
                zval value;
                ZVAL_STR(&value, zbStringInit(pair.second.constData(),
                                              static_cast<size_t>(pair.second.size()), false));
                php.zend_hash_str_update(globals, pair.first.constData(),
                                         static_cast<size_t>(pair.first.size()), &value);
            }
        }
        if (OnRequestStartup)
            OnRequestStartup(this);
        m_started = true;
    } catch (...) {
        m_started = false;
        shutdownRuntimeRequest();
    }
}

void TZbCustomPHP::shutdownRuntimeRequest() {
    if (m_runtimeOpen) {
        m_runtimeOpen = false;
        {
            ScriptRun run; // shut-down functions and destructors are script code too
            php.php_request_shutdown(nullptr);
        }
        UnwatchRequest();
        ReleaseBridgeWrappers();
    }
    if (sapi_globals_struct *sg = GetSapiGlobals()) {
        sg->server_context = nullptr;
        sg->request_info.query_string = nullptr;
        sg->request_info.content_type = nullptr;
    }
}

void TZbCustomPHP::EndRequest() {
    if (!m_started)
        return;
    // Lowers the flag even when OnRequestShutdown throws. A request that never started returns
    // above, without that event.
    struct Final {
        bool &started;
        ~Final() { started = false; }
    } final{m_started};
    shutdownRuntimeRequest();
    if (OnRequestShutdown)
        OnRequestShutdown(this);
}

void TZbCustomPHP::ReadBackVariables() {
    if (Variables.Count() == 0 || !m_runtimeOpen)
        return;
    zend_executor_globals *eg = GetExecutorGlobals();
    if (!eg)
        return;
    // The pairs made of the variables at the start, while the variables are the same ones.
    const bool paired = m_pairs.size() == static_cast<size_t>(Variables.Count());
    size_t index = 0;
    for (const auto &v : Variables) {
        const std::pair<QByteArray, QByteArray> *pair = paired ? &m_pairs[index++] : nullptr;
        const QByteArray name = pair ? pair->first : v->Name.toUtf8();
        zval *value = FindGlobalVariable(name.constData(), static_cast<size_t>(name.size()));
        if (!value)
            continue;
        // A value the script left as it was given keeps the variable as it is.
        if (pair && Z_TYPE_P(value) == IS_STRING && Z_STRLEN_P(value) == static_cast<size_t>(pair->second.size()) &&
            std::memcmp(Z_STRVAL_P(value), pair->second.constData(), Z_STRLEN_P(value)) == 0)
            continue;
        if (Z_TYPE_P(value) == IS_ARRAY) {
            v->Value = QStringLiteral("Array");
            continue;
        }
        if (Z_TYPE_P(value) != IS_STRING)
            zbTry([value] { php._convert_to_string(value); });
        if (eg->exception)
            php.zend_clear_exception();
        if (Z_TYPE_P(value) == IS_STRING)
            v->Value = QString::fromUtf8(Z_STRVAL_P(value), static_cast<qsizetype>(Z_STRLEN_P(value)));
    }
}

void TZbCustomPHP::WriteVariables() {
    zend_executor_globals *eg = GetExecutorGlobals();
    if (!eg || !m_runtimeOpen)
        return;
    for (const auto &v : Variables) {
        const QByteArray name = v->Name.toUtf8();
        const QByteArray text = v->Value.toUtf8();
        zval *value = FindGlobalVariable(name.constData(), static_cast<size_t>(name.size()));
        // Only globals that exist are written; a missing one is not created.
        if (!value)
            continue;
        // The setter below does not release the old value, so it is released here, guarded because
        // that may run a script destructor.
        zbTry([value] { php.zval_ptr_dtor(value); });
        ZVAL_STR(value, zbStringInit(text.constData(), static_cast<size_t>(text.size()), false));
    }
}
