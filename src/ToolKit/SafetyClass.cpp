#include "SafetyClass.h"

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
    return {};
}

std::optional<SafetyClass> parseSafetyClass(const QString &raw)
{
    for (const auto candidate : {SafetyClass::auto_, SafetyClass::gated, SafetyClass::critical}) {
        if (toString(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

} // namespace pellox
