#pragma once
// COM class registration in the registry (under HKEY_CURRENT_USER\Software\Classes) and
// object creation by ProgID or class id, loading the server library on first use.
//
//   Software\Classes\CLSID\{clsid}                 (default) description
//   Software\Classes\CLSID\{clsid}\InprocServer32  (default) library path, ThreadingModel
//   Software\Classes\CLSID\{clsid}\ProgID          (default) ProgID
//   Software\Classes\<ProgID>                      (default) description
//   Software\Classes\<ProgID>\CLSID                (default) {clsid}

#include "com/ClassFactory.h"
#include "com/ComResult.h"
#include "com/InprocLibrary.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace addin {

HRESULT registerClass(const ComClassInfo &info, const QString &libraryPath);
HRESULT unregisterClass(const ComClassInfo &info);

std::optional<QUuid> clsidFromProgId(const QString &progId);
// The library registered for a class; empty when there is none.
QString inprocServerPath(const QUuid &clsid);

// Creates an object of the class named by a ProgID or a braced class id. On failure gives
// nullptr and sets `error` to a readable reason.
QObject *createObject(const QString &progIdOrClsid, QString *error = nullptr);

// The loaded server library at `path` (loading it the first time), or nullptr with `error`.
InprocLibrary *loadServerLibrary(const QString &path, QString *error);

} // namespace addin
