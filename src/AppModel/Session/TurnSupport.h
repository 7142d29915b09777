#pragma once

#include "AgentCore/SubagentDefinition.h"
#include "AppModel/Session/TranscriptItem.h"
#include "AgentCore/WorktreeIsolation.h"
#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationInstance.h"
#include "CredentialKit/IntegrationStore.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// What a session's turn decides as it assembles its tools and after it ends.
// Pure but for the installed-agent search, which looks at the file system.
namespace TurnSupport {

// The sandbox of a writer sub-agent's worktree: that folder as the
// workspace, the turn's Python environment, the network on and the session
// browser's DevTools port. Holds only the two values; never the session.
WorktreeIsolation::ProfileBuilder worktreeProfileBuilder(std::optional<QString> venv, int browserCDPPort);

// Whether a configured integration is of a known type reached as an HTTP API.
bool hasHTTPAPIIntegration(const QList<IntegrationInstance> &instances);

// Which of the credential tools a turn offers.
struct IntegrationTools {
    bool httpRequest = false;      // "http_request"
    bool listIntegrations = false; // "list_integrations"

    bool operator==(const IntegrationTools &) const = default;
};
IntegrationTools integrationTools(const QList<Credential> &credentials, const QList<IntegrationInstance> &instances);
// The same over both stores, read afresh (so what was added since the last
// turn counts). Reads files: call it off the event loop.
IntegrationTools integrationTools(const CredentialStore &credentialStore, const IntegrationStore &integrationStore);

// Whether a sub-agent definition asks for a worktree of its own per run.
bool hasWorktreeSubagent(const QList<SubagentDefinition> &definitions);

// Which of the delegation tools a turn offers, and whether it builds its
// worktree isolation for them.
struct SubagentTools {
    bool worktreeIsolation = false;
    bool dispatchSubagent = false;     // "dispatch_subagent"
    bool dispatchExternal = false;     // "dispatch_external"
    bool applySubagentChanges = false; // "apply_subagent_changes"

    // The offered tools' names in the order they enter the tool list.
    QStringList toolNames() const;
    bool operator==(const SubagentTools &) const = default;
};
SubagentTools subagentTools(const QList<SubagentDefinition> &definitions, qsizetype installedAgentCount);

// The external coding agents' runners, Codex first, over `env`.
QList<std::shared_ptr<ExternalAgentRunner>> externalAgentRunners(const ExternalAgentEnv &env = ExternalAgentEnv::live());
// The runners whose program is found, in their order. Searched anew on every
// call, so a program installed between turns counts from the next one.
QList<std::shared_ptr<ExternalAgentRunner>> installedAgents(const QList<std::shared_ptr<ExternalAgentRunner>> &runners);

// The reply a finished turn hands on: the last assistant row of the whole
// transcript that is no live-status aside, whatever its title and whichever
// turn made it.
std::optional<TranscriptItem> finalAnswer(const QList<TranscriptItem> &transcript);
// Its body; the empty text when the transcript holds no assistant row.
QString finalAnswerBody(const QList<TranscriptItem> &transcript);

} // namespace TurnSupport

} // namespace pellox
