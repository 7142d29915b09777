// Answering and cancelling what the turn waits for: the pending approval,
// from the window or from its desktop notification, and the pending questions.
#include "AppModel/Session/AgentViewModel.h"

namespace pellox {

void AgentViewModel::resolveApprovalFromNotification(const QUuid &requestID, bool approved, bool allowAll)
{
    // A notification for a request already answered, cancelled or replaced has no effect.
    if (!m_pendingApproval || m_pendingApproval->id != requestID)
        return;
    resolveApproval(approved, allowAll);
}

void AgentViewModel::resolveApproval(bool approved, bool allowAll)
{
    std::optional<OneShot<bool>::Answer> answer = std::exchange(m_approvalContinuation, std::nullopt);
    if (!answer)
        return;
    Q_EMIT approvalContinuationChanged();
    const std::optional<ApprovalRequest> request = m_pendingApproval;
    // The host withdraws the request's notification when the pending approval goes.
    setPendingApproval(std::nullopt);
    // The install session asks before every command: its allow-all allows this call only.
    if (allowAll && !m_allowAllAllowsOneCall) {
        setApprovalPolicy(ApprovalPolicy::autoApproveAll);
        if (request && request->safety == SafetyClass::critical) {
            QSet<QString> exempted = m_userExemptedTools;
            exempted.insert(request->toolName);
            setUserExemptedTools(std::move(exempted));
        }
    }
    answer->resume(approved);
}

void AgentViewModel::cancelPendingApproval()
{
    std::optional<OneShot<bool>::Answer> answer = std::exchange(m_approvalContinuation, std::nullopt);
    if (answer) {
        Q_EMIT approvalContinuationChanged();
        answer->resume(false); // the agent reads it as "denied by user"
    }
    setPendingApproval(std::nullopt);
}

void AgentViewModel::cancelPendingQuestion()
{
    std::optional<OneShot<QList<UserAnswer>>::Answer> answer = std::exchange(m_questionContinuation, std::nullopt);
    if (answer) {
        Q_EMIT questionContinuationChanged();
        answer->resume(QList<UserAnswer>(m_pendingQuestions.size(), UserAnswer::cancelledAnswer()));
    }
    setPendingQuestions({});
}

} // namespace pellox
