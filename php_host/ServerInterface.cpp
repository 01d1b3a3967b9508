// The host's server interface of the runtime: the table that sapi_startup and the module
// start-up take, and its callbacks, which reach the request running on the calling thread
// through the runtime's server context.

#include "HostDialogs.h"
#include "PHPEngine.h"

#include <cstring>

#include "EngineInternal.h"

sapi_module_struct ServerModule;

TZbCustomPHP *runningRequest() {
    sapi_globals_struct *sg = GetSapiGlobals();
    return sg ? static_cast<TZbCustomPHP *>(sg->server_context) : nullptr;
}

namespace {

// ---- start-up: sapi_startup, then the module start-up ----------------------------------

int SapiStartup(sapi_module_struct *) { return SUCCESS; }

// Values the php.ini in use may override. Scripts of this system open with "<?".
// Called when the runtime starts reading its php.ini: from here on what its start-up
// reports (a bad ini value, an extension that does not load) reaches the engine's handler
// instead of the process's output.
void SapiIniDefaults(HashTable *configuration) {
    if (GlobalEngine && GlobalEngine->HandleErrors)
        *php.zend_error_cb = HandleScriptError;
    zval on;
    ZVAL_NEW_STR(&on, zbStringInit("1", 1, true));
    php.zend_hash_str_update(configuration, "short_open_tag", std::strlen("short_open_tag"), &on);
}

// ---- each request: between php_request_startup and php_request_shutdown ---------------

size_t SapiWriteOutput(const char *str, size_t length) {
    TZbCustomPHP *r = runningRequest();
    if (!r)
        return 0;
    try {
        const qint64 n = r->OutputStream.write(str, static_cast<qint64>(length));
        return n < 0 ? 0 : static_cast<size_t>(n);
    } catch (...) {
        return 0;
    }
}

void SapiFlush(void *) {}

int SapiHeaderHandler(sapi_header_struct *, sapi_header_op_enum, sapi_headers_struct *) {
    return SAPI_HEADER_ADD;
}

void SapiSendHeader(sapi_header_struct *header, void *) {
    TZbCustomPHP *r = runningRequest();
    if (!header || !r)
        return;
    try {
        r->Headers.Add()->Header =
            QString::fromUtf8(header->header, static_cast<qsizetype>(header->header_len));
    } catch (...) {
    }
}

size_t SapiReadPost(char *buffer, size_t count) {
    TZbCustomPHP *r = runningRequest();
    if (!r || !r->PostStream() || r->PostStream()->size() == 0)
        return 0;
    try {
        const qint64 n = r->PostStream()->read(buffer, static_cast<qint64>(count));
        return n < 0 ? 0 : static_cast<size_t>(n);
    } catch (...) {
        return 0;
    }
}

char *SapiReadCookies() { return nullptr; }

void SapiRegisterVariables(zval *serverVars) {
    TZbCustomPHP *r = runningRequest();
    if (!r)
        return;
    php.php_register_variable("PHP_SELF", "_", serverVars);
    php.php_register_variable("SERVER_NAME", "KESTREL", serverVars);
    php.php_register_variable("SERVER_SOFTWARE", "Kestrel", serverVars);
    php.php_register_variable("REQUEST_METHOD", r->RequestType == prtPost ? "POST" : "GET", serverVars);
    for (const auto &pair : r->RequestPairs())
        php.php_register_variable(pair.first.constData(), pair.second.constData(), serverVars);
}

int SapiDeactivate() { return SUCCESS; }

// ---- at any time: messages the runtime logs ------------------------------------------

void SapiLogMessage(const char *message, int) {
    if (!GetSapiGlobals())
        return;
    try {
        QObject *sender = runningRequest();
        const QString text = QString::fromUtf8(message);
        TPHPEngine *engine = GlobalEngine;
        if (engine && engine->OnLogMessage)
            engine->DoLogMessage(sender, text);
        else
            HostDialogs().ShowMessage(text, QStringLiteral("Zenbridge"));
    } catch (...) {
        // a handler's failure must not unwind through the runtime
    }
}

} // namespace

void PrepareServerModule(char *iniPathOverride) {
    std::memset(&ServerModule, 0, sizeof ServerModule);         // every slot not set here: none
    ServerModule.name = const_cast<char *>("embed");            // the name scripts see in PHP_SAPI
    ServerModule.pretty_name = const_cast<char *>("Zenbridge"); // the name on the information page

    // Start-up (sapi_startup, then php_module_startup):
    ServerModule.startup = SapiStartup;                   // called by the module start-up
    ServerModule.ini_defaults = SapiIniDefaults;          // defaults before the php.ini is read
    ServerModule.php_ini_path_override = iniPathOverride; // the php.ini to read, or the search
    ServerModule.php_ini_ignore_cwd = 1; // as the CLI: never a php.ini of the current folder
    // ini_entries (the engine's own entries, read after the php.ini) are set after
    // sapi_startup, which clears them.

    // Each request:
    ServerModule.register_server_variables = SapiRegisterVariables; // $_SERVER
    ServerModule.read_post = SapiReadPost;                          // the request body
    ServerModule.read_cookies = SapiReadCookies;                    // no cookies
    ServerModule.ub_write = SapiWriteOutput;                        // output, into OutputStream
    ServerModule.flush = SapiFlush;                                 // nothing to flush
    ServerModule.header_handler = SapiHeaderHandler;                // every header is added
    ServerModule.send_header = SapiSendHeader;                      // each one into Headers
    ServerModule.deactivate = SapiDeactivate;                       // end of the request

    // At any time:
    ServerModule.sapi_error = php.zend_error;  // the interface's own errors: reported like others
    ServerModule.log_message = SapiLogMessage; // OnLogMessage, or a message box

    // Shut-down (Deactivate calls it, then sapi_shutdown):
    ServerModule.shutdown = php.php_module_shutdown_wrapper; // the runtime's module shut-down
}
