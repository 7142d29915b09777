#pragma once

#include "AppModel/Session/AgentViewModel.h"
#include "Support/OneShot.h"
#include "support/RunTask.h"

namespace pellox::test {

// What a turn does when a tool call needs the user: parks the answer on the
// view model and shows the request. The returned side tells what was answered.
inline OneShot<bool> parkApproval(AgentViewModel &model, const ApprovalRequest &request)
{
    auto [shot, answer] = OneShot<bool>::create(false);
    model.setApprovalContinuation(std::move(answer));
    model.setPendingApproval(request);
    return shot;
}

// The same for questions; unanswered, they end with no answers.
inline OneShot<QList<UserAnswer>> parkQuestions(AgentViewModel &model, QList<UserQuestion> questions)
{
    auto [shot, answer] = OneShot<QList<UserAnswer>>::create({});
    model.setQuestionContinuation(std::move(answer));
    model.setPendingQuestions(std::move(questions));
    return shot;
}

// The answer a one-shot was given (it must have been answered).
template<typename T>
T answerOf(const OneShot<T> &shot)
{
    return runTask([](OneShot<T> shot) -> QCoro::Task<T> { co_return co_await shot; }(shot));
}

} // namespace pellox::test
