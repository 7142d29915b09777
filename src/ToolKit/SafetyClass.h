#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <optional>

namespace pellox {

// How much a tool call needs the user's approval; stored and compared by its raw text.
enum class SafetyClass {
    auto_,        // "auto" (a keyword in C++, hence the underscore): never asks
    gated,        // "gated": asks unless the session's policy approves it
    critical,     // "critical": asks under every policy unless the tool is exempted
};

constexpr CaseTexts<SafetyClass, 3> rawValues(SafetyClass)
{
    return {{
        {SafetyClass::auto_, u"auto"},
        {SafetyClass::gated, u"gated"},
        {SafetyClass::critical, u"critical"},
    }};
}

inline std::optional<SafetyClass> safetyClassFromRawValue(QStringView raw)
{
    return RawValue::find<SafetyClass>(raw);
}

} // namespace pellox
