/*
 * Parses, creates and prints GUIDs in the registry's form; the pattern is checked first because
 * QUuid::fromString also takes text without braces.
 */
#include "com/Guid.h"

#include <QRegularExpression>

std::optional<Guid> Guid::parse(const QString &text) {
    static const QRegularExpression form(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return Guid{QUuid::fromString(text)};
}

Guid Guid::create() { return Guid{QUuid::createUuid()}; }

QString Guid::toString() const { return uuid.toString(QUuid::WithBraces).toUpper(); }
