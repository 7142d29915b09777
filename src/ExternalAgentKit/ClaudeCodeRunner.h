#pragma once

#include "ExternalAgentKit/AgentCommand.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace pellox {

// The runner of the Claude Code command-line agent, `claude`: its status,
// its sign-in, and runs in its stream-json print mode.
class ClaudeCodeRunner : public ExternalAgentRunner {
public:
    explicit ClaudeCodeRunner(ExternalAgentEnv env, AgentCommandLimits limits = {});

    ExternalAgentID id() const override { return ExternalAgentID::claude; }
    std::optional<QString> installedBinary() const override;
    QCoro::Task<ExternalAgentStatus> status() override;
    EventStream<ExternalAgentEvent> stream(ExternalAgentRequest request) override;
    QCoro::Task<bool> deviceLogin(std::function<void(QString)> onLine, CancelToken cancel) override;

    // The run's arguments, the request's task passed as it is (the caller frames it).
    static QStringList execArguments(const ExternalAgentRequest &request);
    // From "auth status": signed in when its JSON object says "loggedIn".
    static ExternalAgentStatus parseAuthStatus(const QString &binary, int exitCode, const QString &output);
    // The text from its first "{" to the end, read as one JSON object.
    static std::optional<QJsonObject> firstJSONObject(const QString &text);

private:
    ExternalAgentEnv m_env;
    AgentCommandLimits m_limits;
};

} // namespace pellox
