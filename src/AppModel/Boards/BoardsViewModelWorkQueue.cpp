// The card work queue: instructions addressed to an agent, taken one at a
// time into the card's own session.
#include "AppModel/Boards/BoardsViewModel.h"

#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Boards/CardSessionBroker.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Session/ExternalTurnOutcome.h"
#include "AppModel/Transcript/WittyStatus.h"
#include "BoardKit/BoardAutomationReducer.h"
#include "BoardKit/BoardFraming.h"
#include "BoardKit/BoardNotification.h"
#include "BoardKit/Comment.h"

#include <QTextBoundaryFinder>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

QString displayName(QueuedInstruction::Executor executor)
{
    return toString(executor);
}

CardEvent agentCommented(QString detail)
{
    return CardEvent::make(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), CardEvent::Actor::pellox,
                           CardEvent::Kind::commented, std::move(detail));
}

Comment agentComment(QString body)
{
    return Comment::make(QUuid::createUuid(), Comment::Author::pellox, std::move(body), QDateTime::currentDateTimeUtc());
}

// The first `limit` characters (grapheme clusters) of the text.
QString firstCharacters(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < limit) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

} // namespace

// Text with a recognised mention becomes an instruction; anything else is stored as a plain
// comment and starts no work. Blank text does nothing.
void BoardsViewModel::submitCardComposer(const QUuid &cardID, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (const std::optional<QueuedInstruction> tagged = Comment::extractTagged(trimmed)) {
        // tagCard writes the user's comment itself, so the plain comment below must be skipped or
        // the text would appear twice.
        tagCard(cardID, tagged->text, tagged->executor);
        return;
    }
    mutateNow(cardID, [&](Card &card) {
        card.comments.append(Comment::make(QUuid::createUuid(), Comment::Author::user, trimmed,
                                           QDateTime::currentDateTimeUtc()));
    });
}

// Queues the instruction and shows it as a comment in one mutation, then tries to start it. If the
// session is busy, the instruction stays in the queue.
void BoardsViewModel::tagCard(const QUuid &cardID, const QString &instruction, QueuedInstruction::Executor executor)
{
    const QString trimmed = instruction.trimmed();
    if (trimmed.isEmpty())
        return;
    mutateNow(cardID, [&](Card &card) {
        card.queue = BoardAutomationReducer::enqueue(QueuedInstruction{.executor = executor, .text = trimmed}, card.queue);
        // The new instruction is taken as the reply to an open question, so the card stops
        // counting as waiting for the user.
        card.pendingQuestion.reset();
        card.comments.append(Comment::make(QUuid::createUuid(), Comment::Author::user,
                                           mentionToken(executor) + u' ' + trimmed, QDateTime::currentDateTimeUtc()));
    });
    dispatchThenTell(QPointer(this), cardID, trimmed);
}

QCoro::Task<> BoardsViewModel::dispatchThenTell(QPointer<BoardsViewModel> self, QUuid cardID, QString instruction)
{
    co_await dispatchNextIn(self, cardID);
    if (self)
        self->feedback().cardDispatched(instruction, cardID);
}

QCoro::Task<> BoardsViewModel::dispatchNext(QUuid cardID)
{
    return dispatchNextIn(QPointer(this), cardID);
}

// Takes at most one instruction from the card's queue and starts it. Calling it with an empty
// queue or a busy session is harmless, which lets tags, moves and finished turns all call it
// freely.
QCoro::Task<> BoardsViewModel::dispatchNextIn(QPointer<BoardsViewModel> self, QUuid cardID)
{
    if (!self)
        co_return;
    const std::optional<CardPlace> first = self->card(cardID);
    if (!first)
        co_return;
    QPointer<AgentViewModel> session = co_await self->m_cardSessions->ensureCardSession(first->board, first->card);
    if (!self || !session)
        co_return;
    // One start at a time per card: the session reports running only once
    // its model is ready, so a second dispatch must not take an instruction
    // meanwhile.
    if (self->m_dispatching.contains(cardID))
        co_return;
    // Read again, because the queue and the card may have changed while the session was being
    // prepared. Deciding from the first copy could start an instruction that has since been
    // removed.
    const std::optional<CardPlace> place = self->card(cardID);
    if (!place)
        co_return;
    const DispatchDecision decision = BoardAutomationReducer::nextDispatch(
        place->card.queue, session->isRunning() ? SessionActivity::running : SessionActivity::idle);
    const DispatchDecision::Dispatch *dispatch = decision.asDispatch();
    if (!dispatch)
        co_return;
    const QueuedInstruction instruction = dispatch->instruction;
    const QList<QueuedInstruction> remaining = dispatch->remaining;
    // Taken out of the cache before the run starts, so no other dispatch can pick it up. There is
    // no wait between the check of m_dispatching and the insert below, and one must not be added.
    self->applyToCache(cardID, [&](Card &card) { card.queue = remaining; });

    if (instruction.executor == QueuedInstruction::Executor::pellox) {
        // Clears a mark left from an earlier turn; otherwise recordTurn would think the agent had
        // commented and leave out the summary.
        self->cardsCommentedThisTurn.remove(cardID);
        self->m_dispatching.insert(cardID);
        co_await session->runBoardInstruction(instruction.text);
        if (!self)
            co_return;
        // Has to happen before either way out below, or the card would refuse every later
        // dispatch.
        self->m_dispatching.remove(cardID);
        if (!session || !session->isRunning()) {
            // Nothing started (no usable model): the instruction waits at the
            // head of the queue for the next dispatch, and no one is told work began.
            self->applyToCache(cardID, [&](Card &card) { card.queue.prepend(instruction); });
            co_await self->persistCachedBoard(cardID);
            co_return;
        }
    } else {
        // The external session belongs to one executor, so the lookup is made for the executor of
        // this instruction. The card snapshot dates from before the queue was shortened.
        const std::optional<QString> resume = place->card.externalSessionIDFor(instruction.executor);
        const std::optional<QString> attachments = self->attachmentsDirectory(cardID);
        const QString task = BoardFraming::externalCardTask(place->board, place->card, instruction.text, attachments);
        const QueuedInstruction::Executor executor = instruction.executor;
        // This call is not awaited: the working comment is posted right after it, and the result
        // comes later through the callback. The callback holds the guarded pointer because the
        // view model may be gone by then.
        session->runExternalBoardInstruction(instruction.text, executor, task, resume,
                                             [self, cardID, executor](ExternalTurnOutcome outcome) {
                                                 if (self)
                                                     recordExternalOutcome(self, cardID, executor, std::move(outcome));
                                             });
    }
    co_await postWorkingCommentIn(self, cardID, instruction.text);
}

// The outcome is taken by value, so it is still there after the save, when the notification needs
// the question.
QCoro::Task<> BoardsViewModel::recordExternalOutcome(QPointer<BoardsViewModel> self, QUuid cardID,
                                                     QueuedInstruction::Executor executor, ExternalTurnOutcome outcome)
{
    if (!self)
        co_return;
    const QString name = displayName(executor);
    self->applyToCache(cardID, [&](Card &card) {
        // Stored before the outcome is looked at, so a turn that failed or asked something can
        // also be resumed. A missing id keeps the earlier one.
        if (outcome.sessionID) {
            card.externalSessionID = outcome.sessionID;
            card.externalSessionExecutor = executor;
        }
        if (outcome.pendingQuestion) {
            card.pendingQuestion = outcome.pendingQuestion;
            card.comments.append(agentComment(u"❓ "_s + name + u" has a question: "_s + *outcome.pendingQuestion
                                              + u"\nReply with "_s + mentionToken(executor) + u" <answer> to continue."_s));
            card.events.append(agentCommented(name + u" has a question"_s));
            // Leaves the lambda only. The question stays on the card, while the lines below would
            // clear it.
            return;
        }
        card.pendingQuestion.reset();
        if (outcome.success) {
            card.comments.append(agentComment(u"🤖 "_s + name + u": "_s + firstCharacters(outcome.finalMessage, 4000)));
            card.events.append(agentCommented(name + u" finished"_s));
        } else {
            // The final message is preferred, then the failure detail, then "no output", so the
            // comment never ends after the colon.
            QString detail = !outcome.finalMessage.isEmpty() ? outcome.finalMessage
                : outcome.failureDetail && !outcome.failureDetail->isEmpty() ? *outcome.failureDetail
                                                                             : u"no output"_s;
            card.comments.append(agentComment(u"🤖 "_s + name + u" failed: "_s + firstCharacters(detail, 2000)));
            card.events.append(agentCommented(name + u" failed"_s));
        }
    });
    co_await self->persistCachedBoard(cardID);
    if (!self || !outcome.pendingQuestion)
        co_return;
    // The card is looked up again after the save, since it may have been deleted; then no
    // notification is posted.
    if (const std::optional<CardPlace> place = self->card(cardID); place && self->m_notifier)
        self->m_notifier->post(BoardNotification::inputNeeded(place->card.title, place->board.title, *outcome.pendingQuestion));
}

QCoro::Task<> BoardsViewModel::postWorkingComment(QUuid cardID, QString instruction)
{
    return postWorkingCommentIn(QPointer(this), cardID, std::move(instruction));
}

// Posts a phrase at once and later swaps its text under the same comment id, so the card gets one
// comment rather than two.
QCoro::Task<> BoardsViewModel::postWorkingCommentIn(QPointer<BoardsViewModel> self, QUuid cardID, QString instruction)
{
    if (!self)
        co_return;
    const QString fallback = WittyStatus::cardWorkingCommentFallback(instruction);
    const QUuid commentID = QUuid::createUuid();
    self->applyToCache(cardID, [&](Card &card) {
        // When the last comment already says this, nothing is added. No comment then carries
        // commentID, so the replacement further down finds nothing and the second save is skipped.
        if (!card.comments.isEmpty() && card.comments.last().author == toString(Comment::Author::pellox)
            && card.comments.last().body == fallback)
            return;
        card.comments.append(Comment::make(commentID, Comment::Author::pellox, fallback, QDateTime::currentDateTimeUtc()));
        card.events.append(agentCommented(u"Working on it"_s));
    });
    co_await self->persistCachedBoard(cardID);
    if (!self)
        co_return;
    // No on-device model here: the refinement is a freshly drawn phrase.
    const QString replacement = WittyStatus::cardWorkingCommentFallback(instruction);
    if (replacement == fallback)
        co_return;
    bool replaced = false;
    self->applyToCache(cardID, [&](Card &card) {
        // Looked up by id and not taken as the last one, because other comments may have been
        // added, or this one deleted, during the save.
        for (Comment &comment : card.comments)
            if (comment.id == commentID) {
                comment.body = replacement;
                replaced = true;
            }
    });
    if (replaced)
        co_await self->persistCachedBoard(cardID);
}

// Falls back to the shared feedback while none has been set, so passing null to setFeedback
// returns to it.
BoardFeedback &BoardsViewModel::feedback() const
{
    return m_feedback ? *m_feedback : BoardFeedback::shared();
}

void BoardsViewModel::setFeedback(BoardFeedback *feedback)
{
    m_feedback = feedback;
}

} // namespace pellox
