#pragma once
// GUIDs in the registry's text form: "{76DA0FFB-93CB-4D03-A059-C39CE51659E0}".

#include <QString>
#include <QUuid>

#include <optional>

struct Guid {
    QUuid uuid;

    // Accepts the braced form, either letter case; anything else gives nothing.
    static std::optional<Guid> parse(const QString &text);
    static Guid create();
    // Braced, upper case, as the registry shows class ids.
    QString toString() const;
    bool isNull() const { return uuid.isNull(); }
    bool operator==(const Guid &o) const { return uuid == o.uuid; }
};
