#pragma once

#include "AgentCore/Agent.h"
#include "AgentCore/WorktreeIsolation.h"
#include "ToolKit/ToolRegistry.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// What a turn built before it runs: the agent and what it was made from, and
// what the end of the turn has to release.
struct TurnAssembly {
    std::shared_ptr<Agent> agent;
    // The tools the sub-agents inherit, and the turn's whole set.
    ToolRegistry baseTools;
    ToolRegistry tools;
    // The names of the tools as they were put in, in that order (a later
    // tool of a name replaces an earlier one in the registries).
    QStringList toolNames;
    QString systemPrompt;
    // What run() is given: the task (with the image hint), the images the
    // model sees and the moved-folder note of this turn only.
    QString message;
    QStringList images;
    std::optional<QString> workspaceNote;
    // The sub-agents' and external agents' worktrees; none when the turn
    // offers neither. Its retained runs are released at the turn's end.
    std::shared_ptr<WorktreeIsolation> isolation;
};

} // namespace pellox
