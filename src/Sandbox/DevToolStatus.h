#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <optional>

namespace pellox {

// The command-line tools that worktrees and pull requests rely on.
enum class DevTool { git, gh };

constexpr CaseTexts<DevTool, 2> rawValues(DevTool)
{
    return {{{DevTool::git, u"git"}, {DevTool::gh, u"gh"}}};
}

// Exact: "git" or "gh"; any other text, also in another letter case, is none.
std::optional<DevTool> devToolFromRawValue(const QString &raw);
QString displayName(DevTool tool);
QString purpose(DevTool tool);

// One tool's state, and what the user is told to do about it.
struct DevToolStatus {
    DevTool tool = DevTool::git;
    bool installed = false;
    std::optional<bool> authenticated{}; // none: sign-in not checked (git, or not installed)
    std::optional<QString> version{};

    QString id() const { return toString(tool); }
    bool ok() const;
    std::optional<QString> problem() const;
    std::optional<QString> fixHint() const;
    std::optional<QString> fixCommand() const;

    bool operator==(const DevToolStatus &) const = default;
};

} // namespace pellox
