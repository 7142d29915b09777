// Moves between columns and the column automation they start.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Session/AgentViewModel.h"
#include "BoardKit/BoardAutomationReducer.h"
#include "BoardKit/BoardNotification.h"
#include "BoardKit/BoardRender.h"
#include "BoardKit/Comment.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// One text serves a missing view model, store, card and column alike.
const QString kNotFound = u"Card or column not found."_s;

CardEvent agentEvent(CardEvent::Kind kind, QString detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::pellox, kind,
                           std::move(detail));
}

} // namespace

QCoro::Task<QString> BoardsViewModel::moveCard(QUuid cardID, QUuid toColumnID, CardEvent::Actor actor)
{
    return moveCardText(QPointer(this), cardID, toColumnID, actor);
}

// Works through the guarded pointer rather than this, since the view model may be destroyed while
// the move is being saved. The ids are taken by value so they live in the coroutine's own frame.
QCoro::Task<QString> BoardsViewModel::moveCardText(QPointer<BoardsViewModel> self, QUuid cardID, QUuid toColumnID,
                                                   CardEvent::Actor actor)
{
    const BoardToolResult result = co_await moveCardIn(self, cardID, toColumnID, actor);
    co_return result.text;
}

// A move that finds nothing to move is an error for the agent's tool; every
// other outcome, "already in" included, is not.
QCoro::Task<BoardToolResult> BoardsViewModel::moveCardIn(QPointer<BoardsViewModel> self, QUuid cardID, QUuid toColumnID,
                                                 CardEvent::Actor actor)
{
    if (!self || !self->m_store)
        co_return BoardToolResult::refused(kNotFound);
    std::optional<PersistedBoard> holder = self->boardContaining(cardID);
    if (!holder)
        co_return BoardToolResult::refused(kNotFound);
    // Everything up to replaceInCache edits this local board, so a refusal on the way leaves the
    // cache as it was.
    PersistedBoard board = std::move(*holder);
    const auto target = std::find_if(board.columns.cbegin(), board.columns.cend(),
                                     [&](const Column &c) { return c.id == toColumnID; });
    if (target == board.columns.cend())
        co_return BoardToolResult::refused(kNotFound);
    const Column column = *target;
    qsizetype index = std::find_if(board.cards.cbegin(), board.cards.cend(), [&](const Card &c) { return c.id == cardID; })
        - board.cards.cbegin();
    Card &card = board.cards[index];
    // Stays "?" when the card's column no longer exists on the board. The title goes into the
    // event detail, which revertTask later parses.
    QString from = u"?"_s;
    for (const Column &c : std::as_const(board.columns))
        if (c.id == card.columnID) {
            from = c.title;
            break;
        }
    const QString to = column.title;
    // Returns before any event, save or automation, so dropping a card on its own column never
    // fires that column's action.
    if (card.columnID == toColumnID)
        co_return BoardToolResult::ok(u"Card is already in "_s + to + u'.');

    // The card goes behind everything in the target column. Counting starts from its own order, so
    // the number always rises: a card at 7 moving to a column holding 2 and 5 becomes 8. The
    // column sort below may still place it elsewhere.
    qint64 highest = card.order;
    for (const Card &other : std::as_const(board.cards))
        if (other.columnID == toColumnID)
            highest = std::max(highest, other.order);
    card.columnID = toColumnID;
    card.order = highest + 1;
    card.updatedAt = QDateTime::currentDateTimeUtc();
    board.applyColumnSort(toColumnID);
    // The sort may have moved the card within the list.
    index = std::find_if(board.cards.cbegin(), board.cards.cend(), [&](const Card &c) { return c.id == cardID; })
        - board.cards.cbegin();
    // From here on use this reference; the earlier one may now name a different card in the list.
    Card &moved = board.cards[index];
    const bool byAgent = actor == CardEvent::Actor::pellox;
    // A move by hand starts a new automation chain. The reset has to come before moveOutcome,
    // which is given this card and the chain cap.
    if (!byAgent)
        moved.actionChainDepth = 0;
    // The detail "from → to" is a format that revertTask splits again, so the separator must stay
    // the same in both places.
    moved.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), actor,
                                        CardEvent::Kind::moved, from + u" → "_s + to));
    board.updatedAt = QDateTime::currentDateTimeUtc();

    // Besides the three outcomes handled below there may be nothing to do; then the result stays
    // the plain "Moved" sentence and no action is started.
    const MoveOutcome outcome = BoardAutomationReducer::moveOutcome(
        column, moved, byAgent ? BoardAutomationReducer::MovedBy::agent : BoardAutomationReducer::MovedBy::user,
        BoardAutomationReducer::defaultMaxChainDepth);
    QString result = u"Moved \""_s + moved.title + u"\": "_s + from + u" → "_s + to + u'.';
    std::optional<ColumnAction::Scope> fired;
    if (std::holds_alternative<MoveOutcome::ManualOnly>(outcome.value)) {
        result += u" (The "_s + to + u" action is manual — the user runs it with ▶.)"_s;
    } else if (std::holds_alternative<MoveOutcome::SkippedCapped>(outcome.value)) {
        // The skip is written on the card as a comment and an event, so it can be seen there and
        // not just in the returned text.
        moved.comments.append(Comment::make(
            QUuid::createUuid(), Comment::Author::pellox,
            u"Auto-advance reached its chain cap, so the "_s + to
                + u" action did not fire automatically. Move the card again to run it."_s,
            QDateTime::currentDateTimeUtc()));
        moved.events.append(agentEvent(CardEvent::Kind::actionFired,
                                       u"Skipped "_s + to + u" action (auto-advance chain cap reached)"_s));
        result += u" ("_s + to + u" action skipped — chain cap.)"_s;
    } else if (const auto *fire = outcome.asFire()) {
        // The new depth is stored on the card, so the next move by the agent counts on from it
        // until a user move sets it back to 0.
        moved.actionChainDepth = fire->newChainDepth;
        fired = fire->scope;
        // A batch action belongs to the column and runs through triggerAggregateRun, so nothing is
        // added to the card's queue. Any other scope queues the instruction on this card.
        if (fire->scope == ColumnAction::Scope::aggregate) {
            moved.events.append(agentEvent(CardEvent::Kind::actionFired,
                                           u"Triggered "_s + to + u" batch action: "_s
                                               + BoardRender::truncate(fire->instruction, 80)));
            result += u" Triggered the "_s + to + u" batch action."_s;
        } else {
            moved.queue = BoardAutomationReducer::enqueue(QueuedInstruction::forPellox(fire->instruction), moved.queue);
            moved.events.append(agentEvent(CardEvent::Kind::actionFired,
                                           u"Fired "_s + to + u": "_s + BoardRender::truncate(fire->instruction, 80)));
            result += u" Fired the "_s + to + u" action."_s;
        }
    }
    const QString cardTitle = moved.title;
    const QString boardTitle = board.title;
    const QUuid boardID = board.id;
    // The cache is replaced before cardChanged is emitted, so a slot sees the moved card. The save
    // and the action follow: dispatchNext reads the queue from the cache and would miss the new
    // instruction if it ran earlier.
    self->replaceInCache(board);
    Q_EMIT self->cardChanged(cardID);
    co_await persistBoardIn(self, boardID);
    // The view model went away during the save. The move itself was made, so the answer is still a
    // success, but no notification is posted and no action starts.
    if (!self)
        co_return BoardToolResult::ok(result);

    if (BoardNotifier *notifier = self->m_notifier) {
        notifier->post(BoardNotification::moved(cardTitle, from, to, boardTitle,
                                                byAgent ? BoardNotification::Mover::pellox : BoardNotification::Mover::user));
        // An agent's move posts two notifications, the move itself and the auto-advance; a user's
        // move posts only the first.
        if (byAgent)
            notifier->post(BoardNotification::autoAdvanced(cardTitle, from, to, boardTitle));
    }
    if (fired == ColumnAction::Scope::aggregate)
        co_await self->triggerAggregateRun(boardID, toColumnID);
    else if (fired)
        co_await self->dispatchNext(cardID);
    co_return BoardToolResult::ok(result);
}

// Judges by the newest event alone, so an automatic move with any later event after it gives
// false.
bool BoardsViewModel::lastMoveWasAuto(const QUuid &cardID) const
{
    const std::optional<CardPlace> place = card(cardID);
    if (!place || place->card.events.isEmpty())
        return false;
    const CardEvent &last = place->card.events.last();
    return last.kind == toString(CardEvent::Kind::moved) && last.actor == toString(CardEvent::Actor::pellox);
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle.
void BoardsViewModel::revertLastMove(const QUuid &cardID)
{
    revertTask(QPointer(this), cardID);
}

// Finds the origin from the text of the latest move event, since the event holds titles and no
// column ids. It gives up without a change when the card, a move event or a column with that title
// is missing.
QCoro::Task<> BoardsViewModel::revertTask(QPointer<BoardsViewModel> self, QUuid cardID)
{
    if (!self)
        co_return;
    const std::optional<CardPlace> place = self->card(cardID);
    if (!place)
        co_return;
    const auto &events = place->card.events;
    // Searched from the back, so events added after the move, such as a fired action, are passed
    // over.
    const auto latest = std::find_if(events.crbegin(), events.crend(), [](const CardEvent &event) {
        return event.kind == toString(CardEvent::Kind::moved);
    });
    if (latest == events.crend())
        co_return;
    const QStringList parts = latest->detail.split(u" → "_s);
    if (parts.size() != 2)
        co_return;
    const auto origin = std::find_if(place->board.columns.cbegin(), place->board.columns.cend(),
                                     [&](const Column &c) { return c.title == parts.first(); });
    if (origin == place->board.columns.cend())
        co_return;
    const QUuid originID = origin->id;
    // The queue is emptied before the session is stopped, so an instruction queued by the move
    // can't be started by a later dispatch.
    self->applyToCache(cardID, [](Card &card) { card.queue.clear(); });
    co_await self->persistCachedBoard(cardID);
    if (!self)
        co_return;
    if (place->card.sessionID)
        if (AgentViewModel *session = self->liveSession(*place->card.sessionID); session && session->isRunning())
            session->stop();
    // Going back counts as a user's move: it resets the chain depth and adds a move event of its
    // own, which becomes the latest one.
    co_await self->moveCard(cardID, originID, CardEvent::Actor::user);
}

} // namespace pellox
