#pragma once
// The in-process server of an add-in library: its classes, with registration of the
// classes and of the add-ins the host loads at start.
//
//   namespace {
//   addin::AddinServer &server() {
//       static addin::AddinServer s = [] {...}();   // or fill it on first use
//       return s;
//   }
//   }
//   INPROC_SERVER_EXPORTS(server())
//
// Registration writes, besides the class keys (ClassRegistry.h),
//   HKEY_CURRENT_USER\Software\mailhost\Addins\<ProgID>
//       LoadBehavior (DWORD, 3: load at start), FriendlyName, Description

#include "addin/AddinModule.h"
#include "com/InprocServer.h"

#include <QString>

#include <vector>

namespace addin {

extern const QString AddinsKey; // "Software\mailhost\Addins"

struct AddinRegistration {
    QString friendlyName;
    QString description;
    uint32_t loadBehavior = 3;
};

class AddinServer : public InprocServer {
public:
    // An add-in class: each object made is an AddinObject with a new `Module`.
    template <class Module> ClassFactory &addAddin(ComClassInfo info, AddinRegistration registration = {}) {
        m_addins.push_back({info.progId, std::move(registration)});
        return addClass(std::move(info), [] {
            return new AddinObject([](QObject *parent) -> AddinModule * { return new Module(parent); });
        });
    }

    HRESULT registerServer(const void *libraryAddress) override;
    HRESULT unregisterServer() override;

private:
    struct Addin {
        QString progId;
        AddinRegistration registration;
    };
    std::vector<Addin> m_addins;
};

} // namespace addin
