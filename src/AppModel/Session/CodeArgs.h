#pragma once

#include <QString>
#include <optional>

namespace pellox {

// The arguments of a run-code tool call.
struct CodeArgs {
    QString code;

    // From the call's arguments JSON; none when it is no object or "code" is
    // missing or not a string.
    static std::optional<CodeArgs> decode(const QString &argumentsJSON);
};

} // namespace pellox
