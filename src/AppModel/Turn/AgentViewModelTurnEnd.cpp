// The end of a turn, once the agent's event stream has ended: the turn's rows
// closed, the history taken back, the writers' worktrees removed with their
// unapplied work kept, the session idle, a stop reported, the session saved
// and the host told.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/WorktreeIsolation.h"
#include "AppModel/Session/TurnSupport.h"
#include "AppModel/Turn/RetainedWorktrees.h"
#include "AppModel/Turn/TurnRows.h"
#include "ModelKit/TextSanitizer.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pellox {

using namespace Qt::StringLiterals;
using TurnRows::systemRow;

namespace {

// The conversation the next turn continues: no image data in it. Only the
// messages that carry some are copied.
QList<ChatMessage> withoutImageData(QList<ChatMessage> messages)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &message = std::as_const(messages)[i];
        const bool inline_ = message.role == ChatMessage::Role::assistant
            && TextSanitizer::containsInlineImageData(message.content);
        if (!message.imageDataURLs && !inline_)
            continue;
        ChatMessage &changed = messages[i];
        changed.imageDataURLs.reset();
        if (inline_)
            changed.content = TextSanitizer::stripInlineImages(changed.content);
    }
    return messages;
}


QCoro::Task<> tagLater(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->tagSession();
}

QCoro::Task<> refreshPRLater(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->refreshPRState();
}

} // namespace

QCoro::Task<> AgentViewModel::endTurn(TurnTicket turn, std::shared_ptr<Agent> agent,
                                      std::shared_ptr<WorktreeIsolation> isolation, std::exception_ptr failure)
{
    QPointer<AgentViewModel> self(this);
    // Whether the view model still holds the turn's session: a turn whose
    // session was replaced writes nothing into the one shown now.
    const auto ours = [&self, &turn] { return self && self->turnMayWrite(turn); };
    bool sawComplete = false;
    bool sawError = false;
    if (ours()) {
        if (failure) {
            flushStream();
            finishActivity();
            setLastTurnErrored(true);
            // An error event already showed what went wrong.
            if (!m_sawTurnError) {
                const QString text = Agent::userFacingError(failure);
                setLastErrorMessage(text);
                append(systemRow(u"error"_s, text, true));
            }
            m_sawTurnError = true;
        }
        flushStream();
        finishActivity();
        finalizeAssistant();
        sawComplete = m_sawTurnComplete;
        sawError = m_sawTurnError;
    }

    // A long conversation is megabytes of text: cleaned off the GUI thread.
    if (agent && ours()) {
        QFuture<QList<ChatMessage>> cleaning =
            QtConcurrent::run(withoutImageData, agent->conversationHistory());
        QList<ChatMessage> history = co_await cleaning;
        if (ours())
            self->setHistory(std::move(history));
    }
    if (self && (!agent || self->m_currentAgent == agent))
        self->setCurrentAgent(nullptr);
    if (ours()) {
        self->setDispatchCardID(std::nullopt);
        self->setSubagentCellID(std::nullopt);
    }

    // No worktree of a sub-agent or external run outlives the turn; work
    // nobody applied stays on its branch.
    const RetainedWorktrees::Outcome kept = co_await RetainedWorktrees::removePreservingWork(isolation);
    if (!self)
        co_return;
    // A later launch (of the session loaded since) owns the running state.
    const bool latest = self->m_turnNumber == turn.number;
    if (latest) {
        self->setRetainedWorktreeFolders({});
        self->setIsRunning(false);
        self->setCurrentToolActivity(std::nullopt);
        self->setWorkingMessage(QString());
    }
    if (!ours()) {
        if (latest)
            self->setPendingStopSnapshot(std::nullopt);
        if (const TurnCompleteCallback done = self->m_onTurnComplete)
            done(false, 0.0, QString());
        co_return;
    }

    RetainedWorktrees::Outcome unreported = kept;
    if (std::optional<StoppedTurnReport::Snapshot> snapshot = self->m_pendingStopSnapshot) {
        self->setPendingStopSnapshot(std::nullopt);
        // A stop that came after the turn completed or failed reports nothing.
        if (!sawComplete && !sawError) {
            snapshot->keptBranches = kept.keptBranches;
            unreported.keptBranches.clear();
            TranscriptItem row;
            row.kind = TranscriptItem::Kind::assistant;
            row.title = u"pellox"_s;
            row.body = StoppedTurnReport::render(*snapshot);
            self->append(std::move(row));
        }
    }
    if (const QString note = RetainedWorktrees::note(unreported); !note.isEmpty())
        self->append(systemRow(u"sub-agents"_s, note, false));

    // Read before the save: a turn launched while it runs resets the cost and
    // adds rows of its own.
    const double cost = self->m_turnCostUSD;
    const QString finalAnswer = TurnSupport::finalAnswerBody(self->m_transcript->items());
    co_await self->persist(false);
    if (!self)
        co_return;
    if (const TurnCompleteCallback done = self->m_onTurnComplete) {
        if (ours())
            done(sawComplete && !sawError, cost, finalAnswer);
        else
            done(false, 0.0, QString());
    }
    if (!ours())
        co_return;
    tagLater(self);     // nobody waits for it
    refreshPRLater(self); // nobody waits for it
}

} // namespace pellox
