#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <optional>

namespace pellox {

// How risky running a Shortcut of a given name is.
enum class ShortcutRisk {
    benign,
    sensitive,
};

constexpr CaseTexts<ShortcutRisk, 2> rawValues(ShortcutRisk)
{
    return {{
        {ShortcutRisk::benign, u"benign"},
        {ShortcutRisk::sensitive, u"sensitive"},
    }};
}

inline std::optional<ShortcutRisk> shortcutRiskFromRawValue(QStringView rawValue)
{
    return RawValue::find<ShortcutRisk>(rawValue);
}

} // namespace pellox
