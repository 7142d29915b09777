#pragma once

#include <QString>
#include <optional>

namespace pellox {

// The arguments of a file-write tool call.
struct WriteArgs {
    QString path;
    QString content;

    // From the call's arguments JSON; none when it is no object or a field is
    // missing or not a string.
    static std::optional<WriteArgs> decode(const QString &argumentsJSON);
};

} // namespace pellox
