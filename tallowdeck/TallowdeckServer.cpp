// The add-in library: the add-in class with its module, and the options-page control.
#include "AddinServer.h"
#include "TallowdeckImpl.h"
#include "VIzEDOOptions.h"

namespace {

// One server object holds the add-in class with its module and the options-page control, and the
// exported in-process entry points work on that object. It is made and filled on the first call of
// server(); later calls return it as it is.
const QUuid addinClsid = QUuid::fromString(QStringLiteral("{ED9C4D5E-E952-47A4-AAEF-F24D4EC6A3DF}"));
const QUuid optionsClsid = QUuid::fromString(QStringLiteral("{4D191B77-BF23-45D5-A964-0AE7E27759FB}"));

addin::AddinServer &server() {
    static addin::AddinServer s;
    static bool filled = false;
    // The object outlives the call, so without this flag every later call would register both
    // classes again.
    if (!filled) {
        filled = true;
        s.addAddin<TAddInModule>({addinClsid,
                                  QStringLiteral("Tallowdeck.VIzEDO"),
                                  QStringLiteral("VIzEDO Object"),
                                  QStringLiteral("Apartment"),
                                  {}},
                                 {QStringLiteral("Tallowdeck"), QStringLiteral("Tallowdeck Library"), 3});
        s.addClass({optionsClsid,
                    QStringLiteral("Tallowdeck.VIzEDOOptions"),
                    QStringLiteral("VIzEDOOptions Control"),
                    QStringLiteral("Apartment"),
                    {}},
                   [] { return new TVIzEDOOptions; });
    }
    return s;
}

} // namespace

INPROC_SERVER_EXPORTS(server())
