#pragma once

#include "AgentCore/ApprovalPolicy.h"
#include "AgentCore/ApprovalRequest.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/Escalation.h"
#include "AgentCore/SessionEvent.h"
#include "AgentCore/SessionLog.h"
#include "ModelKit/ChatMessage.h"
#include "ModelKit/ModelProvider.h"
#include "ModelKit/ModelTier.h"
#include "Support/CancelToken.h"
#include "Support/EventStream.h"
#include "Support/OneShot.h"
#include "ToolKit/ToolContext.h"
#include "ToolKit/ToolRegistry.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// The tools of a registry as offered to a model, in the registry's order.
namespace ToolBridge {
QList<ToolSpec> specs(const ToolRegistry &tools);
}

// One agent turn: a user message in, a stream of session events out. The turn
// sends the conversation to the model step by step, streams the reply, runs
// the reply's tool calls one after another behind the approval policy, and
// feeds the results back until the model answers without calls, the step
// budget is spent, the turn fails or it is stopped. The application builds one
// Agent per turn, consumes run()'s stream to its end and takes the new history
// back with conversationHistory().
//
// Everything runs on the thread that calls run() (the GUI thread in the
// application); the turn is a coroutine on its event loop. The turn keeps what
// it needs alive itself: dropping the Agent does not stop it, dropping the
// stream or cancel() does.
class Agent {
public:
    // Asks the user about one call. The approver keeps the answer until the
    // user decides (true runs the call); dropping it unanswered denies.
    using Approver = std::function<void(ApprovalRequest request, OneShot<bool>::Answer answer)>;
    // The application's fallback text after repeated empty replies; none when
    // it has nothing to say.
    using Narrator = std::function<QCoro::Task<std::optional<QString>>(QString context)>;

    // The back-off's clock and dice, replaceable so tests never sleep.
    struct Pacing {
        // Waits `seconds`; throws CancelledError when `cancel` fires first.
        std::function<QCoro::Task<>(double seconds, CancelToken cancel)> sleep{};
        // A number drawn uniformly from 0 to `upper`.
        std::function<double(double upper)> random{};
    };

    static constexpr int defaultMaxSteps = 240;

    struct Setup {
        std::shared_ptr<const ModelProvider> provider{};
        QString model{};
        ToolRegistry tools{};
        // Handed to every tool; its cancel token is the turn's stop.
        ToolContext context{QString()};
        ApprovalPolicy approvalPolicy = ApprovalPolicy::manual;
        QSet<QString> exemptedTools{};
        Approver approver{};
        QString systemPrompt{};
        int maxSteps = defaultMaxSteps;
        // Below 1 the per-step budgeting is off.
        qint64 turnContextBudgetChars = 0;
        QList<ChatMessage> history{};
        std::shared_ptr<SessionLog> log{};
        std::optional<ContextCompactor> compactor{};
        ModelTier startingTier = ModelTier::standard;
        Escalator escalator{};
        VisionRouter visionRouter{};
        Narrator emptyReplyNarrator{};
        Pacing pacing{};
    };

    explicit Agent(Setup setup);
    Agent(const Agent &) = delete;
    Agent &operator=(const Agent &) = delete;
    ~Agent();

    ApprovalPolicy approvalPolicy() const;
    // Reaches a running turn at its next approval.
    void setApprovalPolicy(ApprovalPolicy policy);
    void exemptTool(const QString &name);
    // Replaces the exempted tools; reaches a running turn as a policy does.
    void setExemptedTools(QSet<QString> names);
    // The history before the turn until the turn's stream has ended.
    QList<ChatMessage> conversationHistory() const;
    // Stops the running turn: its tools' cancel token fires (a running command
    // ends with everything it started), no further call of the reply runs, and
    // the stream ends without turnComplete. Works from the moment run() returns.
    void cancel();

    // Starts the turn and returns its events at once. Ends normally after
    // turnComplete (finished), normally without it (stopped), or with the
    // turn's error right after an error event (failed).
    EventStream<SessionEvent> run(QString userMessage, QStringList images = {},
                                  std::optional<QString> workspaceNote = std::nullopt);

    // A message list whose every tool call has its result: calls without one
    // are removed (their message too, when it has no text), results of
    // removed calls are dropped.
    static QList<ChatMessage> sanitizedPartialTurn(const QList<ChatMessage> &messages);

    // ---- Model-call failures: retries and texts ----

    // The wait before a rate-limit retry, none when the error is no rate limit or overload.
    static std::optional<double> rateLimitBackoff(const std::exception &error, int attempt,
                                                  const std::function<double(double)> &random = {});
    static bool isRetryableTransport(const std::exception &error);
    static std::optional<double> transientNetworkBackoff(const std::exception &error, int attempt,
                                                         const std::function<double(double)> &random = {});
    static bool isInsufficientCredits(const std::exception &error);
    static std::optional<qint64> affordableOutputTokens(const std::exception &error);
    static std::optional<qint64> promptTokenLimit(const std::exception &error);
    static QString creditErrorMessage(const std::exception &error);
    static QString networkErrorSummary(const std::exception &error);
    static std::optional<QString> networkErrorMessage(const std::exception &error);
    // What the user sees for an error that ended a turn.
    static QString userFacingError(const std::exception &error);
    static QString userFacingError(const std::exception_ptr &error);

    // ---- Empty replies and the step budget ----

    static QString budgetWrapUp(const ToolRegistry &tools);
    static const QString &stepLimitNotice();
    static const QString &emptyReplyNudge();
    static const QString &emptyReplyFallback();

    struct Shared;

private:
    Setup m_setup;
    std::shared_ptr<Shared> m_shared;
};

} // namespace pellox
