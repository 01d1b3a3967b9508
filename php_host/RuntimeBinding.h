#pragma once
// Loading the PHP runtime library at run time and binding its entry points by name.
//
//   BindPhpExports("/usr/lib/libphp8.2.so");   // throws when the file or an export is missing
//   IsRuntimeLoaded();                         // true until UnloadRuntime()
//
// The entry points themselves (and the runtime's headers) are internal to php_host:
// see RuntimeApi.h.

#include <QString>

#include <stdexcept>

// A required entry point is missing from the runtime library.
class EZenbridgeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library at `path` and binds the zend set; throws std::runtime_error
// "<path> not found" when it does not load, EZenbridgeException for a missing export.
bool BindZendExports(const QString &path);
// Binds the zend set unless the runtime is loaded, then the php set.
bool BindPhpExports(const QString &path);
// Throw EZenbridgeException "Unable to link <binding> function" for the first required
// binding of their set that is unresolved.
void CheckZendExports();
void CheckPhpExports();
bool IsRuntimeLoaded();
// Frees the library (once, also when called from two threads at the same time).
void UnloadRuntime();
