// A board card's instruction carried out by an external command-line agent
// in the card's session: shown like a turn (the instruction, a sub-agents
// card with the run's lane, the agent's answer or failure), saved, and
// reported back to the board.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Session/ExternalTurnOutcome.h"
#include "AppModel/Turn/ExternalBoardRun.h"
#include "ExternalAgentKit/ClaudeCodeRunner.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "Support/Error.h"
#include "Support/Sleep.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QPointer>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// A card's title becomes the session's title up to this length.
constexpr qsizetype titleCharacters = 60;

// Holds by value what runExternal needs to carry out the run, so the coroutine doesn't read these
// settings from a view model that may be gone by the time it resumes.
struct ExternalRun {
    ExternalAgentID agent = ExternalAgentID::codex;
    QueuedInstruction::Executor executor = QueuedInstruction::Executor::codex;
    QString runID;
    QString instruction; // trimmed, as the lane shows it
    // Its task may differ from the instruction above: with a framed task the agent receives the
    // frame, while the lane still shows the trimmed instruction.
    ExternalAgentRequest request;
    ExternalAgentEnv env;
};

// Any agent other than claude gets the Codex runner, so a new agent ID needs a branch of its own
// here.
std::unique_ptr<ExternalAgentRunner> makeRunner(ExternalAgentID agent, const ExternalAgentEnv &env)
{
    if (agent == ExternalAgentID::claude)
        return std::make_unique<ClaudeCodeRunner>(env);
    return std::make_unique<CodexRunner>(env);
}

// Runs the agent and hands its outcome to finishExternalTurn. Parameters are taken by value
// because the frame outlives the caller, and self is checked again after each suspension, since
// the view model can be destroyed while the coroutine waits.
QCoro::Task<> runExternal(QPointer<AgentViewModel> self, ExternalRun run, CancelToken cancel,
                          AgentViewModel::ExternalResultCallback onResult)
{
    // The session holds the run's handle before the run begins.
    co_await nextEventLoopPass();
    if (!self)
        co_return;
    const QString name = toString(run.agent);
    // Starts out as a failure, so the branch for an unavailable agent has only the detail to fill
    // in.
    ExternalTurnOutcome outcome{.success = false, .executor = run.executor};
    std::unique_ptr<ExternalAgentRunner> runner = makeRunner(run.agent, run.env);
    const ExternalAgentStatus status = co_await runner->status();
    if (!self)
        co_return;

    // An unavailable agent never opens a lane, so no Finished is owed to the card. The failure row
    // comes from finishExternalTurn.
    if (std::optional<QString> unavailable = ExternalBoardRun::unavailableText(run.agent, status)) {
        outcome.failureDetail = std::move(unavailable);
    } else {
        // The lane is opened before the runner starts, under the run ID that the later Activity
        // and Finished entries repeat.
        self->noteSubagentProgress({SubagentProgress::Started{.runID = run.runID,
                                                              .name = name,
                                                              .task = run.instruction,
                                                              .model = name + u" (external)"_s,
                                                              .tier = ModelTier::standard}});
        // Each activity reaches the card in a queued call of its own, in arrival order.
        const auto onEvent = [self, runID = run.runID](const ExternalAgentEvent &event) {
            // Other kinds of event are dropped here. The final message, session ID and pending
            // question come from the runner's result instead.
            const auto *activity = std::get_if<ExternalAgentEvent::Activity>(&event.value);
            if (!activity)
                return;
            const QString line = ExternalBoardRun::activityLine(activity->kind, activity->text);
            // The call is queued on the application object, which doesn't depend on the view
            // model's lifetime. The lambda captures its values by copy and checks self on
            // delivery, because the view model may go between the event and its turn in the queue.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, runID, line] {
                    if (!self)
                        return;
                    self->setMadeProgress(true);
                    self->noteSubagentProgress({SubagentProgress::Activity{.runID = runID, .line = line}});
                },
                Qt::QueuedConnection);
        };
        ExternalAgentResult result;
        std::exception_ptr failure;
        // An exception becomes a failed result, so the lane still gets its end and the turn still
        // reaches finishExternalTurn. Let through, it would leave the session marked as running.
        try {
            result = co_await runner->run(run.request, onEvent, cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            result = ExternalAgentResult{.success = false, .failureDetail = describeError(failure)};
        // The run's activity, queued as it came, reaches the card before its end does.
        co_await nextEventLoopPass();
        if (!self)
            co_return;
        self->noteSubagentProgress(
            {SubagentProgress::Finished{ExternalBoardRun::laneResult(run.runID, run.agent, run.instruction, result)}});
        // The assignment replaces the whole outcome, so the executor has to be given again;
        // finishExternalTurn derives the agent's name from it.
        outcome = ExternalTurnOutcome{.success = result.success,
                                      .executor = run.executor,
                                      .finalMessage = result.finalMessage,
                                      .sessionID = result.sessionID,
                                      .failureDetail = result.failureDetail,
                                      .pendingQuestion = result.pendingQuestion};
    }
    // Both branches meet here with self checked since their last suspension.
    co_await self->finishExternalTurn(std::move(outcome), std::move(onResult));
}

// Takes a guarded pointer because the completion callback that runs just before may have destroyed
// the view model.
QCoro::Task<> refreshPRStateOf(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->refreshPRState();
}

// Checks self anew, as refreshPRStateOf has already run up to its first suspension by then.
QCoro::Task<> tagSessionOf(QPointer<AgentViewModel> self)
{
    if (self)
        co_await self->tagSession();
}

} // namespace

// Starts the run and returns at once; the result arrives through onResult. When the call is turned
// away by the first check, no row is added and onResult is not called.
void AgentViewModel::runExternalBoardInstruction(const QString &instruction, QueuedInstruction::Executor executor,
                                                 std::optional<QString> framedTask,
                                                 std::optional<QString> resumeSessionID,
                                                 ExternalResultCallback onResult)
{
    const QString trimmed = instruction.trimmed();
    const std::optional<ExternalAgentID> agent = ExternalBoardRun::agent(executor);
    // The built-in agent's instructions run as turns of their own.
    if (trimmed.isEmpty() || m_isRunning || !agent)
        return;
    // An external run adds nothing to the history: until a built-in turn, every run titles the session.
    if (m_history.isEmpty() && m_boardRef)
        setSessionTitle(Text::leftGraphemes(m_boardRef->cardTitle, titleCharacters));

    const QString name = toString(*agent);
    // The row shows the user's own words even when a framed task is sent. For the instruction "
    // fix the tests " it reads "@", the agent's name, then "fix the tests".
    const QString userText = u'@' + name + u' ' + trimmed;
    TranscriptItem row;
    row.kind = TranscriptItem::Kind::user;
    row.title = u"you"_s;
    row.body = userText;
    append(std::move(row));
    recordConversationCell(u"user"_s, userText);
    BoardNotifier::shared().requestAuthorizationIfNeeded();

    setLastTurn(std::nullopt); // nothing to retry
    setLastTurnErrored(false);
    // From here a second instruction is turned away, until finishExternalTurn clears the flag.
    setIsRunning(true);
    setMadeProgress(false);
    setWorkingMessage(u"delegating to "_s + name + u"…"_s);

    ExternalRun run{.agent = *agent,
                    .executor = executor,
                    .runID = ExternalBoardRun::runID(*agent),
                    .instruction = trimmed,
                    .request = ExternalAgentRequest{.task = framedTask.value_or(trimmed),
                                                    .workingDirectory = m_workingDirectory.toLocalFile(),
                                                    .resumeSessionID = std::move(resumeSessionID),
                                                    .model = std::nullopt},
                    .env = m_externalAgentEnv.value_or(ExternalAgentEnv::live())};
    // The runner and the task handle share this one token, so cancelling through the handle is
    // what the runner sees.
    const CancelToken cancel;
    // A QCoro task begins at the call, so runExternal runs up to its first wait here. That wait
    // lets the two assignments below happen before the agent is asked for anything.
    QCoro::Task<> work = runExternal(QPointer<AgentViewModel>(this), std::move(run), cancel, std::move(onResult));
    m_turnTask = TaskHandle::start(std::move(work), cancel);
    setExternalRunTask(m_turnTask);
}

// Ends the turn in a fixed order: the closing row, the idle state, the save, the report to the
// board, then the host's callback.
QCoro::Task<> AgentViewModel::finishExternalTurn(ExternalTurnOutcome outcome, ExternalResultCallback onResult)
{
    const ExternalAgentID agent = ExternalBoardRun::agent(outcome.executor).value_or(ExternalAgentID::codex);
    const QString name = toString(agent);
    if (outcome.success) {
        // A successful run without a final message adds no answer row; the lane alone shows that
        // it ended.
        if (!outcome.finalMessage.isEmpty()) {
            TranscriptItem row;
            row.kind = TranscriptItem::Kind::assistant;
            row.title = name;
            row.body = outcome.finalMessage;
            append(std::move(row));
            recordConversationCell(u"assistant"_s, outcome.finalMessage);
        }
    } else {
        // Unlike the answer, the failure is shown as a system row and is not passed to
        // recordConversationCell.
        TranscriptItem row;
        row.kind = TranscriptItem::Kind::system;
        row.title = name;
        row.body = ExternalBoardRun::failureBody(agent, outcome.finalMessage, outcome.failureDetail);
        append(std::move(row));
    }

    setExternalRunTask(nullptr);
    // The card keeps its lanes as they are.
    setDispatchCardID(std::nullopt);
    setSubagentCellID(std::nullopt);
    setPendingStopSnapshot(std::nullopt);
    // Cleared before the save suspends, so another instruction may start while it is being
    // written. For that reason nothing after the save touches the running state.
    setIsRunning(false);
    setWorkingMessage(QString());
    setLastTurnErrored(!outcome.success);

    // Guards the member accesses after the save and the callback, either of which may see the view
    // model destroyed. The outcome and onResult live in this coroutine's frame, so the board gets
    // its report even then.
    QPointer<AgentViewModel> self(this);
    co_await persist();
    if (onResult)
        onResult(outcome);
    if (!self)
        co_return;
    if (self->m_onTurnComplete)
        self->m_onTurnComplete(outcome.success, 0.0, QString());
    refreshPRStateOf(self); // nobody waits for it
    tagSessionOf(self);     // nobody waits for it
}

} // namespace pellox
