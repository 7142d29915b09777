/*
 * Builds a profile from `worktree` as given; callers resolve links first.
 */
#include "Sandbox/SandboxProfile.h"

namespace pellox {

SandboxProfile SandboxProfile::shell(const QString &worktree)
{
    return SandboxProfile{.allowsNetwork = false, .writableRoots = {worktree}};
}

} // namespace pellox
