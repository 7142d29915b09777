// What the turn waits for from the user: approvals of tool calls and answers
// to the model's questions. One request and one set of questions are shown at
// a time; others wait in order behind them. Every waiter gets exactly one
// answer: from the window, from a notification, or a cancel.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"

#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Parameters are taken by value because the coroutine suspends: its frame must own the questions
// and the weak pointer until the user has answered.
QCoro::Task<QList<UserAnswer>> askThrough(QPointer<AgentViewModel> model, QList<UserQuestion> questions)
{
    // One cancelled answer per question, sized before the questions are moved away below. It is
    // the result when the view model is gone, and the fallback handed to the one-shot.
    const QList<UserAnswer> skipped(questions.size(), UserAnswer::cancelledAnswer());
    if (!model)
        co_return skipped;
    auto [shot, answer] = OneShot<QList<UserAnswer>>::create(skipped);
    model->requestAnswer(std::move(questions), std::move(answer));
    co_return co_await shot;
}

// The answer's values without surrounding blanks; the blank ones dropped.
QStringList keptValues(const UserAnswer &answer)
{
    // For example, the values " a ", "" and "  " give just "a"; a list of blanks gives an empty
    // list, which resolveQuestions treats as skipped.
    QStringList kept;
    for (const QString &value : answer.values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

} // namespace

// ---- Approvals ----

void AgentViewModel::requestApproval(ApprovalRequest request, OneShot<bool>::Answer answer)
{
    // A stored answer, not the pending request, marks an approval as being shown. While it is set,
    // a newcomer has to queue, or it would overwrite the waiter before it.
    if (m_approvalContinuation) {
        m_queuedApprovals.push_back({std::move(request), std::move(answer)});
        return;
    }
    showApproval(std::move(request), std::move(answer));
}

void AgentViewModel::showApproval(ApprovalRequest request, OneShot<bool>::Answer answer)
{
    // The answer is stored before the request is published: resolveApproval does nothing without
    // one, so a reply arriving while the request is being set would otherwise be lost.
    setApprovalContinuation(std::move(answer));
    setPendingApproval(request);
    // Counted per tool when the prompt is shown, not when it is queued, so a request cancelled in
    // the queue adds nothing. A tool's first critical prompt takes its count from 0 to 1.
    if (request.safety == SafetyClass::critical) {
        QMap<QString, qint64> counts = m_criticalPromptCounts;
        ++counts[request.toolName];
        setCriticalPromptCounts(std::move(counts));
    }
    if (m_onNeedsApproval)
        m_onNeedsApproval(request);
}

void AgentViewModel::showNextApproval()
{
    // The code resumed by resolveApproval may have put up a request of its own before this runs;
    // that one must not be overwritten.
    if (m_approvalContinuation || m_queuedApprovals.empty())
        return;
    QueuedApproval next = std::move(m_queuedApprovals.front());
    m_queuedApprovals.pop_front();
    showApproval(std::move(next.request), std::move(next.answer));
}

Agent::Approver AgentViewModel::approver()
{
    // The weak pointer lets the agent keep this function longer than the view model lives.
    return [model = QPointer<AgentViewModel>(this)](ApprovalRequest request, OneShot<bool>::Answer answer) {
        // Without the view model the dropped answer denies.
        if (model)
            model->requestApproval(std::move(request), std::move(answer));
    };
}

void AgentViewModel::resolveApprovalFromNotification(const QUuid &requestID, bool approved, bool allowAll)
{
    // A notification for a request already answered, cancelled or replaced has no effect.
    if (!m_pendingApproval || m_pendingApproval->id != requestID)
        return;
    resolveApproval(approved, allowAll);
}

void AgentViewModel::resolveApproval(bool approved, bool allowAll)
{
    // Taking the answer out empties the slot in the same step, so a second reply, say from the
    // window after the notification, finds nothing and returns.
    std::optional<OneShot<bool>::Answer> answer = std::exchange(m_approvalContinuation, std::nullopt);
    if (!answer)
        return;
    Q_EMIT approvalContinuationChanged();
    // Copied because the next step clears the pending approval, while the tool's name and safety
    // class are still needed below.
    const std::optional<ApprovalRequest> request = m_pendingApproval;
    // The host withdraws the request's notification when the pending approval goes.
    setPendingApproval(std::nullopt);
    // The install session asks before every command: its allow-all allows this call only.
    if (allowAll && !m_allowAllAllowsOneCall) {
        // The setters hand both to the running agent before the waiting call goes on.
        setApprovalPolicy(ApprovalPolicy::autoApproveAll);
        // Allow-all on a critical request also exempts that tool by name; on a request of another
        // class only the policy changes.
        if (request && request->safety == SafetyClass::critical) {
            QSet<QString> exempted = m_userExemptedTools;
            exempted.insert(request->toolName);
            setUserExemptedTools(std::move(exempted));
        }
    }
    // The slot is already free here, so a request made by the resumed code is shown at once
    // instead of queuing behind an answered one.
    answer->resume(approved);
    showNextApproval();
}

void AgentViewModel::cycleApprovalPolicy()
{
    static constexpr std::array order = {ApprovalPolicy::manual, ApprovalPolicy::autoApproveReads,
                                         ApprovalPolicy::autoApproveEdits, ApprovalPolicy::autoApproveAll};
    const auto current = std::find(order.begin(), order.end(), m_approvalPolicy);
    // The last policy wraps round to the first, so autoApproveAll is followed by manual; a policy
    // missing from the list also goes to manual. The end is tested first because stepping past it
    // is not allowed.
    const auto next = current == order.end() || current + 1 == order.end() ? order.begin() : current + 1;
    setApprovalPolicy(*next);
    // Exemptions given by an earlier allow-all do not outlive a change of policy made here.
    setUserExemptedTools({});
}

void AgentViewModel::cancelPendingApproval()
{
    std::optional<OneShot<bool>::Answer> answer = std::exchange(m_approvalContinuation, std::nullopt);
    // The whole queue is taken out before anyone is resumed. A request made by resumed code then
    // lands in the emptied members and is not denied along with the old ones.
    std::deque<QueuedApproval> queued = std::exchange(m_queuedApprovals, {});
    setPendingApproval(std::nullopt);
    if (answer) {
        Q_EMIT approvalContinuationChanged();
        answer->resume(false); // the agent reads it as "denied by user"
    }
    for (QueuedApproval &waiting : queued)
        waiting.answer.resume(false);
}

// ---- Questions ----

void AgentViewModel::requestAnswer(QList<UserQuestion> questions, OneShot<QList<UserAnswer>>::Answer answer)
{
    if (m_questionContinuation) {
        m_queuedQuestions.push_back({std::move(questions), std::move(answer)});
        return;
    }
    showQuestions(std::move(questions), std::move(answer));
}

void AgentViewModel::showQuestions(QList<UserQuestion> questions, OneShot<QList<UserAnswer>>::Answer answer)
{
    setQuestionContinuation(std::move(answer));
    // Built before the questions are moved into the pending list, since the callback needs it
    // afterwards.
    const QString digest = questionDigest(questions);
    setPendingQuestions(std::move(questions));
    if (m_onNeedsInput)
        m_onNeedsInput(digest);
}

void AgentViewModel::showNextQuestions()
{
    if (m_questionContinuation || m_queuedQuestions.empty())
        return;
    QueuedQuestions next = std::move(m_queuedQuestions.front());
    m_queuedQuestions.pop_front();
    showQuestions(std::move(next.questions), std::move(next.answer));
}

std::function<QCoro::Task<QList<UserAnswer>>(QList<UserQuestion>)> AgentViewModel::askUser()
{
    // The lambda is not a coroutine itself: askThrough copies the pointer into its own frame, so
    // the task does not depend on this function object staying alive.
    return [model = QPointer<AgentViewModel>(this)](QList<UserQuestion> questions) {
        return askThrough(model, std::move(questions));
    };
}

// A prompt "Which?" with options a and b becomes "Which? (a / b)"; one without options stays as it
// is.
QString AgentViewModel::questionDigest(const QList<UserQuestion> &questions)
{
    QStringList digests;
    for (const UserQuestion &question : questions) {
        QString digest = question.prompt;
        if (!question.options.isEmpty())
            digest += u" ("_s + question.options.join(u" / "_s) + u")"_s;
        digests.append(digest);
    }
    return digests.join(u" ⏵ "_s);
}

void AgentViewModel::resolveQuestions(QList<UserAnswer> answers)
{
    const qsizetype count = m_pendingQuestions.size();
    QStringList lines;
    // Bounded by the shorter list, so a surplus or lack of answers never reads past either end.
    for (qsizetype i = 0; i < std::min(count, answers.size()); ++i) {
        const UserAnswer &answer = answers.at(i);
        const QStringList kept = keptValues(answer);
        if (answer.cancelled || kept.isEmpty())
            continue; // skipped
        const QString joined = kept.join(u", "_s);
        // The prompt is repeated when several questions were shown, even if just one was answered;
        // a single question's row holds the bare answer.
        lines.append(count > 1 ? m_pendingQuestions.at(i).prompt + u" → "_s + joined : joined);
    }
    // The row goes in before the waiter resumes, so it stands ahead of whatever the agent adds
    // next. With everything skipped there is no row.
    if (!lines.isEmpty()) {
        TranscriptItem item;
        item.kind = TranscriptItem::Kind::user;
        item.title = u"answer"_s;
        item.body = u"💬 "_s + lines.join(u'\n');
        append(std::move(item));
    }
    std::optional<OneShot<QList<UserAnswer>>::Answer> answer = std::exchange(m_questionContinuation, std::nullopt);
    if (answer) {
        Q_EMIT questionContinuationChanged();
        // The waiter gets the answers as they came, blanks included; trimming affects the
        // transcript row alone.
        answer->resume(std::move(answers));
    }
    setPendingQuestions({});
    showNextQuestions();
}

void AgentViewModel::cancelPendingQuestion()
{
    std::optional<OneShot<QList<UserAnswer>>::Answer> answer = std::exchange(m_questionContinuation, std::nullopt);
    std::deque<QueuedQuestions> queued = std::exchange(m_queuedQuestions, {});
    // Read before the list is cleared: the waiter expects one answer per question, so three shown
    // questions give three cancelled answers.
    const qsizetype shown = m_pendingQuestions.size();
    setPendingQuestions({});
    if (answer) {
        Q_EMIT questionContinuationChanged();
        answer->resume(QList<UserAnswer>(shown, UserAnswer::cancelledAnswer()));
    }
    for (QueuedQuestions &waiting : queued)
        waiting.answer.resume(QList<UserAnswer>(waiting.questions.size(), UserAnswer::cancelledAnswer()));
}

} // namespace pellox
