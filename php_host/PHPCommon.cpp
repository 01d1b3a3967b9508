/*
 * Falls back to a class name when a variable or constant has no name of its own, and joins a
 * collection's variables into query text.
 */
#include "PHPCommon.h"

namespace {
QString displayName(const QString &name, const char *className) {
    return name.isEmpty() ? QString::fromLatin1(className) : name;
}
} // namespace

QString TPHPVariable::DisplayName() const { return displayName(Name, "TPHPVariable"); }
QString TPHPConstant::DisplayName() const { return displayName(Name, "TPHPConstant"); }

void TPHPVariables::BuildQueryString(QString &text) const {
    // Tracks this call only, so existing text gets no separator: "x" with a=1 becomes "xa=1".
    bool first = true;
    for (const auto &v : *this) {
        if (!first)
            text += QLatin1Char('&');
        first = false;
        text += v->Name + QLatin1Char('=') + v->Value;
    }
}
