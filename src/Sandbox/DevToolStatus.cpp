/*
 * Turns the recorded state of git or gh into the texts a user reads: what is wrong, how to fix it
 * and the command for that. Nothing here probes a tool or runs a command. Both fix texts return
 * none when ok() holds, while problem() makes the same two tests itself, so a change to one must
 * reach the other.
 */
#include "Sandbox/DevToolStatus.h"

using namespace Qt::StringLiterals;

namespace pellox {

std::optional<DevTool> devToolFromRawValue(const QString &raw)
{
    return RawValue::find<DevTool>(raw);
}

QString displayName(DevTool tool)
{
    switch (tool) {
    case DevTool::git:
        return u"Git"_s;
    case DevTool::gh:
        return u"GitHub CLI"_s;
    }
    return {};
}

QString purpose(DevTool tool)
{
    switch (tool) {
    case DevTool::git:
        return u"Worktrees, commits, branches, and PR readiness."_s;
    case DevTool::gh:
        return u"Creating pull requests and detecting merge status."_s;
    }
    return {};
}

bool DevToolStatus::ok() const
{
    // A sign-in that was not checked passes: none != false is true, so an installed git is ok
    // without one.
    return installed && authenticated != false;
}

std::optional<QString> DevToolStatus::problem() const
{
    // Tested first, so a missing tool is never reported as signed out.
    if (!installed)
        return displayName(tool) + u" isn’t installed."_s;
    if (authenticated == false)
        return displayName(tool) + u" isn’t signed in."_s;
    return std::nullopt;
}

std::optional<QString> DevToolStatus::fixHint() const
{
    if (ok())
        return std::nullopt;
    switch (tool) {
    case DevTool::git:
        if (!installed)
            return u"Install Git with apt (`sudo apt install git`), then restart pellox."_s;
        return std::nullopt;
    case DevTool::gh:
        if (!installed)
            return u"Install the GitHub CLI with apt and sign in — enables creating PRs and reading merge status."_s;
        return u"Sign in to GitHub so pellox can create pull requests and detect when they merge."_s;
    }
    return std::nullopt;
}

std::optional<QString> DevToolStatus::fixCommand() const
{
    if (ok())
        return std::nullopt;
    switch (tool) {
    case DevTool::git:
        if (!installed)
            return u"sudo apt install git"_s;
        return std::nullopt;
    case DevTool::gh:
        if (!installed)
            return u"sudo apt install gh && gh auth login"_s;
        // With ok() false and gh installed, only authenticated == false remains.
        return u"gh auth login"_s;
    }
    return std::nullopt;
}

} // namespace pellox
