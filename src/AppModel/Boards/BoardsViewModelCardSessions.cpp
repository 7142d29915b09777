// Each card's own session, as the card's work asks for it: handed out by the
// card session broker, recorded on the card, and seeded when opened blank.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/CardSessionBroker.h"
#include "AppModel/Session/AgentViewModel.h"
#include "BoardKit/BoardAutomationReducer.h"
#include "BoardKit/BoardFraming.h"

namespace pellox {

using namespace Qt::StringLiterals;

QCoro::Task<AgentViewModel *> BoardsViewModel::ensureCardSession(PersistedBoard board, Card card)
{
    QPointer<AgentViewModel> session = co_await m_cardSessions->ensureCardSession(std::move(board), std::move(card));
    co_return session.data();
}

QCoro::Task<> BoardsViewModel::setCardSession(QUuid cardID, QUuid sessionID)
{
    if (applyToCache(cardID, [&](Card &card) { card.sessionID = sessionID; }))
        return persistCachedBoard(cardID);
    return []() -> QCoro::Task<> { co_return; }();
}

QCoro::Task<AgentViewModel *> BoardsViewModel::openCardSession(PersistedBoard board, Card card)
{
    QPointer<BoardsViewModel> self(this);
    QPointer<AgentViewModel> session = co_await m_cardSessions->ensureCardSession(board, card);
    if (!self || !session)
        co_return session.data();
    if (const std::optional<CardPlace> cached = self->card(card.id))
        card = cached->card;
    const bool seed = BoardAutomationReducer::shouldSeedOnOpen(
        OpenedSession{.sessionIsBlank = session->isBlank(), .composerText = session->input(), .queueIsEmpty = card.queue.isEmpty()});
    // A second open while the first one's seed waits for its model finds
    // the session still blank: one start per card, as for a dispatch.
    if (seed && !self->m_dispatching.contains(card.id)) {
        self->m_dispatching.insert(card.id);
        co_await session->runBoardInstruction(BoardFraming::openSessionSeed(board, card));
        if (!self)
            co_return session.data();
        self->m_dispatching.remove(card.id);
        co_await postWorkingCommentIn(self, card.id, u"Starting work on this card"_s);
    }
    co_return session.data();
}

} // namespace pellox
