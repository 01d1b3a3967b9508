// The add-in library: the add-in class with its module, and the options-page control.
#include "OptionsPage.h"
#include "TallowdeckModule.h"
#include "addin/AddinServer.h"

namespace tallowdeck {
namespace {

const QUuid addinClsid = QUuid::fromString(QStringLiteral("{ED9C4D5E-E952-47A4-AAEF-F24D4EC6A3DF}"));
const QUuid optionsClsid = QUuid::fromString(QStringLiteral("{4D191B77-BF23-45D5-A964-0AE7E27759FB}"));
// The dual interfaces of the two classes (dispatch by name, no members of their own).
const QUuid iidVIzEDO = QUuid::fromString(QStringLiteral("{3937B765-79EF-4ECF-886F-8C3630C46C42}"));
const QUuid iidVIzEDOOptions = QUuid::fromString(QStringLiteral("{7D164106-8E25-4655-9DF5-5792AE03114A}"));

addin::AddinServer &server() {
    static addin::AddinServer s;
    static bool filled = false;
    if (!filled) {
        filled = true;
        s.addAddin<TAddInModule>({addinClsid,
                                  QStringLiteral("Tallowdeck.VIzEDO"),
                                  QStringLiteral("VIzEDO Object"),
                                  QStringLiteral("Apartment"),
                                  {iidVIzEDO}},
                                 {QStringLiteral("Tallowdeck"), QStringLiteral("Tallowdeck Library"), 3});
        s.addClass({optionsClsid,
                    QStringLiteral("Tallowdeck.VIzEDOOptions"),
                    QStringLiteral("VIzEDOOptions Control"),
                    QStringLiteral("Apartment"),
                    {iidVIzEDOOptions}},
                   [] { return new TVIzEDOOptions; });
    }
    return s;
}

} // namespace
} // namespace tallowdeck

INPROC_SERVER_EXPORTS(tallowdeck::server())
