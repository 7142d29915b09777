#pragma once

#include "ExternalAgentKit/ExternalAgentID.h"
#include "Support/Error.h"

#include <QString>

namespace pellox {

// Why a run of an external agent could not be started.
class ExternalAgentError : public Error {
public:
    enum class Kind { notInstalled, spawnFailed };

    static ExternalAgentError notInstalled(ExternalAgentID agent);
    static ExternalAgentError spawnFailed(QString reason);

    Kind kind() const { return m_kind; }
    // The agent whose program was not found (notInstalled).
    ExternalAgentID agent() const { return m_agent; }
    // The operating system's description of the start failure (spawnFailed).
    const QString &reason() const { return m_reason; }

private:
    ExternalAgentError(Kind kind, ExternalAgentID agent, QString reason, QString description)
        : Error(std::move(description)), m_kind(kind), m_agent(agent), m_reason(std::move(reason)) {}

    Kind m_kind;
    ExternalAgentID m_agent;
    QString m_reason;
};

} // namespace pellox
