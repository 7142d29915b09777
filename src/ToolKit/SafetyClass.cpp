/*
 * Converts between approval levels and their raw text, with parsing limited to the three listed
 * cases.
 */
#include "ToolKit/SafetyClass.h"

#include "Support/RawValue.h"

namespace pellox {

QString toString(SafetyClass safetyClass)
{
    switch (safetyClass) {
    case SafetyClass::auto_:
        return QStringLiteral("auto");
    case SafetyClass::gated:
        return QStringLiteral("gated");
    case SafetyClass::critical:
        return QStringLiteral("critical");
    }
    // Reached only for a value outside the enumerators; gives a null string.
    return {};
}

std::optional<SafetyClass> parseSafetyClass(const QString &raw)
{
    return RawValue::find({SafetyClass::auto_, SafetyClass::gated, SafetyClass::critical}, raw);
}

} // namespace pellox
