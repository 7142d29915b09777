#pragma once

#include "ExternalAgentKit/AgentCommand.h"
#include "ExternalAgentKit/ExternalAgentEnv.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"

#include <QStringList>
#include <optional>

namespace pellox {

// The runner of the Codex command-line agent, `codex`: its status, its device
// sign-in, and runs in its "exec" mode inside its own workspace-write sandbox.
class CodexRunner : public ExternalAgentRunner {
public:
    explicit CodexRunner(ExternalAgentEnv env, AgentCommandLimits limits = {});

    ExternalAgentID id() const override { return ExternalAgentID::codex; }
    std::optional<QString> installedBinary() const override;
    QCoro::Task<ExternalAgentStatus> status() override;
    EventStream<ExternalAgentEvent> stream(ExternalAgentRequest request) override;
    QCoro::Task<bool> deviceLogin(std::function<void(QString)> onLine, CancelToken cancel) override;

    // The package manager's folders that builds inside the agent's sandbox must write.
    static QStringList swiftPMWritableRoots(const QString &home);
    // The "-c" settings that open the sandbox to the network and those folders.
    static QStringList buildSandboxConfig(const QString &home);
    // How to build a Swift package in the folder; none without "Package.swift".
    static std::optional<QString> buildGuidance(const QString &workingDirectory);
    // The run's arguments; the request's task is passed as it is (the caller
    // frames it), after the guidance and a blank line when there is guidance.
    static QStringList execArguments(const ExternalAgentRequest &request, const QString &lastMessagePath,
                                     const QString &home, const std::optional<QString> &guidance);
    // From "login status": the exit status decides; the first line names the account.
    static ExternalAgentStatus parseLoginStatus(const QString &binary, int exitCode, const QString &output);

private:
    ExternalAgentEnv m_env;
    AgentCommandLimits m_limits;
};

} // namespace pellox
