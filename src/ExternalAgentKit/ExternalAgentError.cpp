/*
 * Builds the two start failures, each with a readable description for the base Error.
 */
#include "ExternalAgentKit/ExternalAgentError.h"

using namespace Qt::StringLiterals;

namespace pellox {

ExternalAgentError ExternalAgentError::notInstalled(ExternalAgentID agent)
{
    return ExternalAgentError(Kind::notInstalled, agent, {},
                              u"notInstalled(%1): the program \"%1\" was not found"_s.arg(toString(agent)));
}

ExternalAgentError ExternalAgentError::spawnFailed(QString reason)
{
    // Built first, because the next statement moves from reason.
    const QString description = u"spawnFailed: the agent could not be started: %1"_s.arg(reason);
    // The constructor requires an agent, so codex only fills the field; it does not tell which
    // agent failed.
    return ExternalAgentError(Kind::spawnFailed, ExternalAgentID::codex, std::move(reason), description);
}

} // namespace pellox
