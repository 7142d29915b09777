// One turn, from the model choice to its end: the stages in their order, the
// agent's events into the transcript, and the end whatever happened.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/WorktreeIsolation.h"
#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"

#include <QPointer>
#include <exception>

namespace pellox {

QCoro::Task<> AgentViewModel::runAgent(QString task, QString model, ApprovalPolicy approvalPolicy,
                                       QSet<Modality> required, QStringList images, TurnTicket turn)
{
    QPointer<AgentViewModel> self(this);
    std::optional<TurnModelChoice> choice;
    std::optional<TurnAssembly> assembly;
    std::exception_ptr setupFailure;
    bool cannotStart = false;
    try {
        choice = co_await chooseTurnModel(task, model, required, images);
        if (!self)
            co_return;
        if (!choice)
            cannotStart = self->turnMayWrite(turn);
        else if (!self->m_stopRequested)
            assembly = co_await self->assembleTurn(task, *choice, approvalPolicy, required, images);
    } catch (...) {
        setupFailure = std::current_exception();
    }
    if (!self)
        co_return;
    // A turn that cannot start has its row and is idle again.
    if (cannotStart)
        co_return;
    // One whose session was replaced meanwhile, or whose setup failed, still
    // ends: the running state goes and the host hears it failed.
    // A stop during the set-up ends the turn here too, before any model call.
    if (setupFailure || !assembly || !self->turnMayWrite(turn) || self->m_stopRequested) {
        if (assembly && self->m_currentAgent == assembly->agent)
            self->setCurrentAgent(nullptr);
        co_await self->endTurn(turn, nullptr, assembly ? assembly->isolation : nullptr, setupFailure);
        co_return;
    }

    // The agent and its worktrees belong to this frame until the end has
    // released them, also when the view model goes first.
    const std::shared_ptr<Agent> agent = assembly->agent;
    const std::shared_ptr<WorktreeIsolation> isolation = assembly->isolation;
    self->beginTurnEvents(choice->model);
    EventStream<SessionEvent> events = agent->run(assembly->message, assembly->images, assembly->workspaceNote);
    assembly.reset();
    std::exception_ptr failure;
    try {
        while (std::optional<SessionEvent> event = co_await events.next()) {
            if (!self) {
                agent->cancel();
                continue;
            }
            // Events of a turn whose session was replaced reach nothing.
            if (self->turnMayWrite(turn))
                self->applySessionEvent(*event);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The turn ends after the rows of its last events: a file change's diff
    // may still be computed with events waiting behind it.
    if (self)
        co_await self->eventsApplied();
    if (!self)
        co_return;
    co_await self->endTurn(turn, agent, isolation, failure);
}

} // namespace pellox
