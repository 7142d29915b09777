// A board session's turn end folded back into its card or column, and the
// questions of a card's agent posted on the card.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Session/AgentViewModel.h"
#include "BoardKit/Comment.h"
#include "ToolKit/TodoItem.h"

#include <QTextBoundaryFinder>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Amounts under a cent get four decimals so that they don't show as zero: 1.234 becomes "$1.23"
// and 0.0042 becomes "$0.0042".
QString costSuffix(double cost)
{
    return cost >= 0.01 ? u" · $"_s + QString::number(cost, 'f', 2) : u" · $"_s + QString::number(cost, 'f', 4);
}

CardEvent agentEvent(CardEvent::Kind kind, QString detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::pellox, kind,
                           std::move(detail));
}

// Counts grapheme clusters, so a cut never splits an emoji or a letter from its combining marks. A
// text with no more than limit clusters comes back whole.
QString firstCharacters(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype count = 0; count < limit; ++count)
        if (finder.toNextBoundary() < 0)
            return text;
    return text.left(finder.position());
}

} // namespace

// Gives the first card with this session, in board order. A card without a session never matches,
// because an empty optional is not equal to an id.
std::optional<QUuid> BoardsViewModel::cardID(const QUuid &forSession) const
{
    for (const PersistedBoard &board : m_boards)
        for (const Card &card : board.cards)
            if (card.sessionID == forSession)
                return card.id;
    return std::nullopt;
}

// Returns copies of the board and column, so the result stays usable when m_boards changes
// afterwards.
std::optional<std::pair<PersistedBoard, Column>> BoardsViewModel::columnEntry(const QUuid &forSession) const
{
    for (const PersistedBoard &board : m_boards)
        for (const Column &column : board.columns)
            if (column.actionSessionID == forSession)
                return std::pair{board, column};
    return std::nullopt;
}

// Handles both kinds of session: one that belongs to a column may release a waiting batch run, and
// one that belongs to a card gets feedback and a record. The signal goes out before any of this.
void BoardsViewModel::sessionTurnDidComplete(const QUuid &sessionID, bool success, double costUSD,
                                             const QString &finalAnswer)
{
    Q_EMIT turnDidComplete(sessionID, success, costUSD, finalAnswer);
    if (const auto entry = columnEntry(sessionID)) {
        // The mark is removed even after a failed turn, so a waiting batch run is given up then
        // and not held for a later success.
        const bool wasPending = pendingAggregateRuns.remove(entry->second.id);
        if (wasPending && success)
            triggerAggregateRunIn(QPointer(this), entry->first.id, entry->second.id);
    }
    // The feedback comes before either task has run.
    if (const std::optional<QUuid> id = cardID(sessionID))
        feedback().cardTurnEnded(*id);
    if (success)
        if (const std::optional<QUuid> id = cardID(sessionID))
            if (const std::optional<CardPlace> place = card(*id))
                feedback().cardTurnFinished(place->card.title);
    recordTurn(QPointer(this), sessionID, success, costUSD, finalAnswer);
}

// Works in a fixed order: cost and event, summary, plan, then the next instruction. Each step is
// saved before the following one, and self is checked again after each wait.
QCoro::Task<> BoardsViewModel::recordTurn(QPointer<BoardsViewModel> self, QUuid sessionID, bool success, double costUSD,
                                          QString finalAnswer)
{
    if (!self)
        co_return;
    const std::optional<QUuid> found = self->cardID(sessionID);
    if (!found)
        co_return;
    const QUuid id = *found;
    self->applyToCache(id, [&](Card &card) {
        QString detail = success ? u"Ran a turn"_s : u"Turn stopped"_s;
        if (costUSD > 0) {
            // The card keeps the running total while the event shows this turn only. A card at
            // 0.50 after a turn of 0.0042 holds 0.5042, and its event reads "Ran a turn ·
            // $0.0042".
            card.costUSD = card.costUSD.value_or(0.0) + costUSD;
            detail += costSuffix(costUSD);
        }
        card.events.append(agentEvent(CardEvent::Kind::ranTurn, detail));
    });
    co_await self->persistCachedBoard(id);
    if (!self)
        co_return;
    // Reads and clears the mark in one step, after stopped turns too, so it can't suppress the
    // summary of a later turn.
    const bool commented = self->cardsCommentedThisTurn.remove(id);
    const QString answer = finalAnswer.trimmed();
    // The final answer becomes a comment only if the agent posted none itself during the turn,
    // which avoids saying the same thing twice.
    if (success && !commented && !answer.isEmpty()) {
        self->applyToCache(id, [&](Card &card) {
            card.comments.append(Comment::make(QUuid::createUuid(), Comment::Author::pellox, firstCharacters(answer, 4000),
                                               QDateTime::currentDateTimeUtc()));
            card.events.append(agentEvent(CardEvent::Kind::commented, u"Posted a summary"_s));
        });
        co_await self->persistCachedBoard(id);
        if (!self)
            co_return;
    }
    co_await syncPlanFromSession(self, id, sessionID);
    // Only a successful turn pulls the next instruction. After a stopped turn the queue waits for
    // another dispatch.
    if (self && success)
        co_await dispatchNextIn(self, id);
}

// The caller must pass a live self, as it is used here without a check. After the save it isn't
// touched again.
QCoro::Task<> BoardsViewModel::syncPlanFromSession(QPointer<BoardsViewModel> self, QUuid cardID, QUuid sessionID)
{
    const AgentViewModel *session = self->liveSessionsByID().value(sessionID);
    if (!session)
        co_return;
    const std::optional<TranscriptItem> todos = session->currentTodosItem();
    // An empty list leaves the card's existing plan alone instead of wiping it.
    if (!todos || todos->todos.isEmpty())
        co_return;
    const QList<TodoItem> plan = todos->todos;
    if (self->applyToCache(cardID, [&](Card &card) { card.plan = plan; }))
        co_await self->persistCachedBoard(cardID);
}

// Not a coroutine itself: the card is changed in the cache before the call returns, and the
// returned task covers just the save.
QCoro::Task<> BoardsViewModel::postInputNeeded(QUuid cardID, QString question)
{
    const QString body = u"❓ I have a question: "_s + question + u" — open this card's session to answer."_s;
    applyToCache(cardID, [&](Card &card) {
        // Asking the same question twice in a row posts it once. If another comment has come in
        // between, it is posted again.
        if (!card.comments.isEmpty() && card.comments.last().author == toString(Comment::Author::pellox)
            && card.comments.last().body == body)
            return;
        card.comments.append(Comment::make(QUuid::createUuid(), Comment::Author::pellox, body, QDateTime::currentDateTimeUtc()));
        card.events.append(agentEvent(CardEvent::Kind::commented, u"Question for you"_s));
    });
    return persistCachedBoard(cardID);
}

} // namespace pellox
