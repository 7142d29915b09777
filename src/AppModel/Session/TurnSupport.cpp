/*
 * Turns what a turn starts from (credentials, integrations, sub-agent definitions, external
 * runners) into flags for the tools it offers, and later picks its reply out of the transcript.
 * Runners pass from externalAgentRunners through installedAgents, and the length of that shorter
 * list fits the count subagentTools takes. The functions share no state and answer from their
 * arguments, so an answer is only as fresh as the lists handed in.
 */
#include "AppModel/Session/TurnSupport.h"

#include "CredentialKit/IntegrationCatalog.h"
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "Sandbox/Seatbelt.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::TurnSupport {

WorktreeIsolation::ProfileBuilder worktreeProfileBuilder(std::optional<QString> venv, int browserCDPPort)
{
    // The closure owns its copy of the path, so the builder can still be called after this
    // function has returned. The folder comes in with each call, so one builder serves several
    // worktrees.
    return [venv = std::move(venv), browserCDPPort](QString folder) -> std::optional<SandboxProfile> {
        return Seatbelt::profile(folder, Seatbelt::ProfileOptions{.venv = venv,
                                                                  .allowNetwork = true,
                                                                  .cdpDebugPort = browserCDPPort,
                                                                  .readableExtra = {}});
    };
}

bool hasHTTPAPIIntegration(const QList<IntegrationInstance> &instances)
{
    return std::any_of(instances.cbegin(), instances.cend(), [](const IntegrationInstance &instance) {
        // An instance whose type the catalog doesn't know is passed over here, yet it still counts
        // for listIntegrations below, which looks only at whether the list is empty.
        const std::optional<IntegrationType> type = IntegrationCatalog::type(instance.typeID);
        return type && std::holds_alternative<IntegrationSurfacing::HttpAPI>(type->surfacing.surfacing);
    });
}

IntegrationTools integrationTools(const QList<Credential> &credentials, const QList<IntegrationInstance> &instances)
{
    const bool anyCredential = !credentials.isEmpty();
    // One credential alone turns both tools on. Without credentials, a single integration that is
    // no HTTP API gives httpRequest false and listIntegrations true.
    return IntegrationTools{.httpRequest = anyCredential || hasHTTPAPIIntegration(instances),
                            .listIntegrations = anyCredential || !instances.isEmpty()};
}

IntegrationTools integrationTools(const CredentialStore &credentialStore, const IntegrationStore &integrationStore)
{
    return integrationTools(credentialStore.load(), integrationStore.loadInstances());
}

bool hasWorktreeSubagent(const QList<SubagentDefinition> &definitions)
{
    return std::any_of(definitions.cbegin(), definitions.cend(), [](const SubagentDefinition &definition) {
        return definition.isolation == SubagentDefinition::Isolation::worktree;
    });
}

QStringList SubagentTools::toolNames() const
{
    // worktreeIsolation adds no name, as it is about set-up and not a tool of its own.
    QStringList names;
    if (dispatchSubagent)
        names << u"dispatch_subagent"_s;
    if (dispatchExternal)
        names << u"dispatch_external"_s;
    if (applySubagentChanges)
        names << u"apply_subagent_changes"_s;
    return names;
}

SubagentTools subagentTools(const QList<SubagentDefinition> &definitions, qsizetype installedAgentCount)
{
    const bool anyDefinition = !definitions.isEmpty();
    const bool anyAgent = installedAgentCount > 0;
    // One definition without a worktree and no agent gives isolation and dispatchSubagent, but not
    // applySubagentChanges. One agent and no definitions gives isolation, dispatchExternal and
    // applySubagentChanges.
    return SubagentTools{.worktreeIsolation = anyDefinition || anyAgent,
                         .dispatchSubagent = anyDefinition,
                         .dispatchExternal = anyAgent,
                         .applySubagentChanges = anyAgent || hasWorktreeSubagent(definitions)};
}

QList<std::shared_ptr<ExternalAgentRunner>> externalAgentRunners(const ExternalAgentEnv &env)
{
    return {std::make_shared<CodexRunner>(env), std::make_shared<ClaudeCodeRunner>(env)};
}

QList<std::shared_ptr<ExternalAgentRunner>> installedAgents(const QList<std::shared_ptr<ExternalAgentRunner>> &runners)
{
    QList<std::shared_ptr<ExternalAgentRunner>> installed;
    for (const auto &runner : runners) {
        // The null check must come first, as a null entry can't be asked for its binary. The
        // appended pointer shares the runner with the input list.
        if (runner && runner->installedBinary())
            installed.append(runner);
    }
    return installed;
}

std::optional<TranscriptItem> finalAnswer(const QList<TranscriptItem> &transcript)
{
    // Walking backwards stops at the newest match: for assistant rows A, B and an aside C, in that
    // order, it finds B.
    const auto found = std::find_if(transcript.crbegin(), transcript.crend(), [](const TranscriptItem &item) {
        // A live-status answer is a side exchange, never the turn's result.
        return item.kind == TranscriptItem::Kind::assistant && !item.isAside;
    });
    if (found == transcript.crend())
        return std::nullopt;
    return *found;
}

QString finalAnswerBody(const QList<TranscriptItem> &transcript)
{
    const std::optional<TranscriptItem> answer = finalAnswer(transcript);
    // A found row with an empty body reads the same as no row here; a caller that must tell them
    // apart needs finalAnswer.
    return answer ? answer->body : QString();
}

} // namespace pellox::TurnSupport
