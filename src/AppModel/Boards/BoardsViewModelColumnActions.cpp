// Column actions: per-card runs through each card's queue, batch runs over
// the whole column in the column's own action session.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/CardSessionBroker.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardAutomationReducer.h"
#include "BoardKit/BoardFraming.h"
#include "BoardKit/BoardNotification.h"
#include "BoardKit/BoardRender.h"

#include <QDir>
#include <QFileInfo>

namespace pellox {

using namespace Qt::StringLiterals;

// The two optionals differ in meaning: an empty `action` removes the column's action, while an
// empty `agentMayAdvanceInto` leaves the present setting alone.
void BoardsViewModel::setColumnAction(const QUuid &boardID, const QUuid &columnID, const std::optional<ColumnAction> &action,
                                      std::optional<bool> agentMayAdvanceInto)
{
    editColumn(boardID, columnID, [&](PersistedBoard &, Column &column) {
        column.action = action;
        if (agentMayAdvanceInto)
            column.agentMayAdvanceInto = agentMayAdvanceInto;
        return true;
    });
}

void BoardsViewModel::runColumnAction(const QUuid &boardID, const QUuid &columnID)
{
    runColumnActionIn(QPointer(this), boardID, columnID);
}

// Runs the column's action by its scope: an aggregate action becomes one run for the whole column,
// any other is queued on each card in turn. The loop awaits each card's write and dispatch before
// it goes on to the next.
QCoro::Task<> BoardsViewModel::runColumnActionIn(QPointer<BoardsViewModel> self, QUuid boardID, QUuid columnID)
{
    if (!self)
        co_return;
    const PersistedBoard *cached = self->board(boardID);
    if (!cached)
        co_return;
    const Column *column = cached->column(columnID);
    if (!column || !column->action)
        co_return;
    const QList<Card> cards = cached->cardsIn(columnID);
    if (cards.isEmpty())
        co_return;
    // The action and title are copied, like the cards above, because the cache can change during
    // the waits below and leave `cached` and `column` dangling.
    const ColumnAction action = *column->action;
    const QString title = column->title;
    if (action.resolvedScope() == ColumnAction::Scope::aggregate) {
        co_await triggerAggregateRunIn(self, boardID, columnID);
        co_return;
    }
    // The list is a snapshot: a card that enters the column during the run is not picked up.
    for (const Card &card : cards) {
        if (!self)
            co_return;
        // The instruction is queued on the cached card first, then written, then dispatched, so
        // the dispatch finds it in the card's queue.
        self->applyToCache(card.id, [&](Card &c) {
            c.queue = BoardAutomationReducer::enqueue(QueuedInstruction::forPellox(action.instruction), c.queue);
            c.events.append(CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::user,
                                            CardEvent::Kind::actionFired,
                                            u"Ran "_s + title + u" action: "_s + BoardRender::truncate(action.instruction, 80)));
        });
        co_await self->persistCachedBoard(card.id);
        if (!self)
            co_return;
        co_await dispatchNextIn(self, card.id);
    }
}

QCoro::Task<> BoardsViewModel::triggerAggregateRun(QUuid boardID, QUuid columnID)
{
    return triggerAggregateRunIn(QPointer(this), boardID, columnID);
}

// Starts one run over all cards of a column in the column's own session, or notes the column as
// pending when a run cannot start now. Each wait is followed by a check that the model still
// exists.
QCoro::Task<> BoardsViewModel::triggerAggregateRunIn(QPointer<BoardsViewModel> self, QUuid boardID, QUuid columnID)
{
    if (!self)
        co_return;
    const PersistedBoard *cached = self->board(boardID);
    if (!cached)
        co_return;
    const Column *found = cached->column(columnID);
    if (!found || !found->action || found->action->resolvedScope() != ColumnAction::Scope::aggregate
        || cached->cardsIn(columnID).isEmpty())
        co_return;
    QPointer<AgentViewModel> session = co_await self->m_cardSessions->ensureColumnActionSession(*cached, *found);
    if (!self || !session)
        co_return;
    // A run still starting counts as running: its turn is not under way yet.
    const bool busy = session->isRunning() || self->m_dispatching.contains(columnID);
    // The decision weighs whether the session is busy and whether a run is already pending for
    // this column.
    const AggregateDecision decision = BoardAutomationReducer::aggregateDecision(
        AggregateRequest{.isRunning = busy, .alreadyPending = self->pendingAggregateRuns.contains(columnID)});
    if (decision != AggregateDecision::run) {
        // The set holds a column id once, so several triggers during one run leave a single
        // pending entry.
        self->pendingAggregateRuns.insert(columnID);
        co_return;
    }
    // The board may have changed while the session was found.
    const PersistedBoard *now = self->board(boardID);
    if (!now)
        co_return;
    const Column *column = now->column(columnID);
    if (!column)
        co_return;
    const QList<Card> cards = now->cardsIn(columnID);
    if (cards.isEmpty())
        co_return;
    // Board and column are copied because the notification after the next wait still needs their
    // titles, and by then pointers into the cache may be stale.
    const PersistedBoard board = *now;
    const Column current = *column;
    const QString text = BoardFraming::aggregateRun(board, current, cards, self->cardWorkContexts(cards));
    // Marks the column as starting until the instruction call returns. A second trigger in that
    // time sees it as busy and becomes pending instead of starting another run.
    self->m_dispatching.insert(columnID);
    co_await session->runBoardInstruction(text);
    if (!self)
        co_return;
    self->m_dispatching.remove(columnID);
    if (self->m_notifier)
        self->m_notifier->post(BoardNotification::columnActionStarted(current.title, board.title, cards.size()));
}

QCoro::Task<AgentViewModel *> BoardsViewModel::ensureColumnActionSession(PersistedBoard board, Column column)
{
    QPointer<AgentViewModel> session = co_await m_cardSessions->ensureColumnActionSession(std::move(board), std::move(column));
    co_return session.data();
}

// Records the session on the column and writes the board. An unknown board or column returns
// early, with no new timestamp and no write.
QCoro::Task<> BoardsViewModel::setColumnActionSession(QUuid boardID, QUuid columnID, QUuid sessionID)
{
    const PersistedBoard *cached = board(boardID);
    if (!cached || !cached->column(columnID))
        co_return;
    PersistedBoard changed = *cached;
    for (Column &column : changed.columns)
        if (column.id == columnID)
            column.actionSessionID = sessionID;
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    // The cache is updated before the first suspension, so other code on this thread sees the
    // session id while the write is still pending.
    replaceInCache(changed);
    co_await persistBoardIn(QPointer(this), boardID);
}

QString BoardsViewModel::actionHomeDirectory(const PersistedBoard &board, const Column &column) const
{
    return CardSessionBroker::actionHomeDirectory(board, column);
}

// Gathers the branch details of each card's work, from the live session if there is one and
// otherwise from the saved summary. The result has one entry per card in the same order; a card
// without a known session carries only its id.
QList<CardWorkContext> BoardsViewModel::cardWorkContexts(const QList<Card> &cards) const
{
    const LiveByID live = liveSessionsByID();
    QHash<QUuid, SessionSummary> saved;
    if (m_workspace) {
        for (const SessionSummary &summary : m_workspace->recentNotLive())
            saved.insert(summary.id, summary);
        // Inserted second, so an archived summary replaces a recent one with the same id.
        for (const SessionSummary &summary : m_workspace->archivedNotLive())
            saved.insert(summary.id, summary);
    }
    QList<CardWorkContext> contexts;
    for (const Card &card : cards) {
        CardWorkContext context{.cardID = card.id};
        if (card.sessionID) {
            if (const AgentViewModel *session = live.value(*card.sessionID)) {
                context.isLive = true;
                context.base = session->baseBranch();
                // A live session that is not isolated reports its base branch only; branch and
                // worktree path stay unset.
                if (session->isIsolated()) {
                    const QString path = session->workingDirectory().toLocalFile();
                    // The branch is named after the last part of the path, so /work/trees/fix-a/
                    // gives pellox/fix-a. Without cleanPath, the trailing slash would make the
                    // file name empty.
                    context.branch = u"pellox/"_s + QFileInfo(QDir::cleanPath(path)).fileName();
                    context.worktreePath = path;
                }
            } else if (const auto summary = saved.constFind(*card.sessionID); summary != saved.cend()) {
                context.branch = summary->prBranch;
                context.base = summary->prBase;
            }
        }
        contexts << context;
    }
    return contexts;
}

} // namespace pellox
