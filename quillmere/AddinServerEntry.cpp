// The in-process server of the Quillmere add-in library: the add-in class ClassQuillmere,
// whose objects each get one TAddInModule, and the version service.
#include "QuillmereModule.h"
#include "RegistryEnhanced.h"
#include "ScriptCatalogue.h"
#include "VersionService.h"
#include "addin/AddinServer.h"

#include <QLoggingCategory>

namespace quillmere {
namespace {

// The pane classes, then the version service, are offered while the library is loaded.
const TPaneClassRegistration paneRegistration;
const QuillmereServiceRegistration serviceRegistration;

const QUuid ClassQuillmereClsid = QUuid::fromString(QStringLiteral("{76DA0FFB-93CB-4D03-A059-C39CE51659E0}"));
// IClassQuillmere: a dispatch interface with no members of its own.
const QUuid IClassQuillmereIid = QUuid::fromString(QStringLiteral("{EF44B28C-9C8E-4638-BB28-476FEB5E1BB4}"));

// Registration is the installation: it also creates the script database with its tables in
// the AppPath folder (the add-in's data folder when AppPath is empty) unless it exists.
class QuillmereServer : public addin::AddinServer {
public:
    HRESULT registerServer(const void *libraryAddress) override {
        const HRESULT hr = AddinServer::registerServer(libraryAddress);
        if (hr != S_OK)
            return hr;
        try {
            TRegistryEnhanced reg;
            reg.Key = QString::fromLatin1(QuillmereKey);
            CreateScriptDatabase(ScriptDatabasePath(reg.ReadValue(QStringLiteral("AppPath")).toText()));
        } catch (const std::exception &e) {
            qWarning("%s", e.what());
            return E_FAIL;
        }
        return S_OK;
    }
};

addin::AddinServer &server() {
    static QuillmereServer s;
    static bool filled = false;
    if (!filled) {
        filled = true;
        s.addAddin<TAddInModule>(
            {ClassQuillmereClsid,
             QStringLiteral("Quillmere.ClassQuillmere"),
             QStringLiteral("ClassQuillmere"),
             QStringLiteral("Apartment"),
             {IClassQuillmereIid}},
            {QStringLiteral("Quillmere"), QStringLiteral("Runs PHP scripts over mails"), 3});
    }
    return s;
}

} // namespace
} // namespace quillmere

INPROC_SERVER_EXPORTS(quillmere::server())
