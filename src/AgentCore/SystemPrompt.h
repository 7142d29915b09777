#pragma once

#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillDefinition.h"
#include "AgentCore/SubagentDefinition.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The texts the main agent is primed with: the base prompt, the turn's full
// system message and the workspace note. All pure except workspaceListing,
// which reads one folder.
namespace pellox::SystemPrompt {

// The base prompt: who the model is and how it works here.
const QString &defaultPrompt();

// What a turn's system message is built from.
struct Sections {
    std::optional<ProjectInstructions> instructions{}; // none when no file was found
    QList<SubagentDefinition> subagents{};
    QList<SkillDefinition> skills{};
    QSet<QString> attached{};    // skill names the user attached to the session
    bool desktopControl = false; // the "pellox.desktopControl" setting
};

// The base prompt, then (each after one blank line) the instructions block,
// the sub-agent block, the skills block and, while desktop control is on,
// its clause; empty blocks are left out and lists keep their order.
QString with(const Sections &sections);

// "" for an empty list.
QString subagentBlock(const QList<SubagentDefinition> &subagents);
// A sub-agent's prompt: the base prompt, who it is, its instructions and
// how it reports back (a writer keeps its diff to the task).
QString forSubagent(const SubagentDefinition &definition);

// "" for an empty list; skills whose name matches an attached name (ignoring
// case) are starred.
QString skillsBlock(const QList<SkillDefinition> &skills, const QSet<QString> &attached);
// Begins with its own blank line.
const QString &desktopControlClause();

// The turn loop's cap on the note's entries.
inline constexpr int workspaceListingEntries = 60;
// "Current workspace `<root>`:" and its visible top-level entries, folders
// first, at most `maxEntries` of them. An unreadable folder lists "(empty)".
QString workspaceListing(const QString &root, int maxEntries);

} // namespace pellox::SystemPrompt
