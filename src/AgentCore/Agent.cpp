/*
 * Runs one user turn of the agent as a coroutine that streams events while it talks to the model
 * and runs its tools. Agent::run() hands a copy of the setup to a Turn, which assembles the
 * messages and loops: budget the context, read a reply, run its calls, ask again. A failed request
 * goes through recover(), which either sends the step again or ends the turn. Agent and Turn share
 * the conversation, the approval policy and the stop token through Agent::Shared. The turn works
 * on its own message list and writes the conversation back as it finishes or is cancelled.
 */
#include "AgentCore/Agent.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/ContextBudget.h"
#include "AgentCore/EscalationMonitor.h"
#include "AgentCore/SystemPrompt.h"
#include "AgentCore/ToolCallRepair.h"
#include "AgentCore/TurnModel.h"
#include "ModelKit/ProviderError.h"
#include "Support/Sleep.h"
#include "Support/Text.h"
#include "ToolKit/RecoverableToolError.h"

#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox {

// Held by both the Agent and its running Turn through a shared_ptr, so a turn can still store its
// conversation after the Agent object is gone.
struct Agent::Shared {
    // What the next turn starts from. The endings strip the system message before storing it,
    // since assemble() puts a fresh one in front.
    QList<ChatMessage> conversation;
    // Read again for each tool call, so a policy or exemption changed during a turn applies from
    // the next call on.
    PolicyBox policyBox;
    // The tools' cancel token: firing it is the turn's stop.
    CancelToken stop;
    // Set by run() and not cleared afterwards. It makes a cancel() before the first run do
    // nothing, as the token would otherwise be fired before any turn had begun.
    bool started = false;
};

namespace ToolBridge {

QList<ToolSpec> specs(const ToolRegistry &tools)
{
    QList<ToolSpec> specs;
    for (const std::shared_ptr<Tool> &tool : tools.all())
        specs.append(ToolSpec{tool->name(), tool->description(), tool->parametersJSONSchema()});
    return specs;
}

} // namespace ToolBridge

namespace {

using Continuation = EventStream<SessionEvent>::Continuation;
using Detail = QMap<QString, QString>;

// A registry that holds this tool changes the turn: offeredTools() keeps offering the full set,
// the wrap-up asks for a report, and a call of it counts as the final word.
const QString reportTool = u"report"_s;
// What a call of a stopped reply answers instead of running.
const QString stoppedCallText = u"not run: the user stopped the turn"_s;
// Counted in graphemes. It clips what a tool returned in the log only; the model gets the whole
// text.
constexpr qsizetype logResultChars = 4000;
// Failures in a row, as a successful reply resets the count. chooseRecovery() writes this limit as
// "/8" and the network one as "/4" into its messages, so text and constant change together.
constexpr int rateLimitRetryLimit = 8;
constexpr int networkRetryLimit = 4;
// Counted over the whole turn, unlike the two limits above.
constexpr int creditRetryLimit = 3;
// Graphemes of a call's arguments shown in an approval request when the tool has no summary of its
// own.
constexpr qsizetype defaultSummaryChars = 200;
constexpr int maxBlankEscalations = 2;

// Keeps the order of the rest. Without this, every stored turn would carry its system prompt into
// the next, which adds another.
QList<ChatMessage> withoutSystem(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> kept;
    kept.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        if (message.role != ChatMessage::Role::system)
            kept.append(message);
    }
    return kept;
}

// The sleep used when the setup brings none. Rounding up keeps a tiny wait from becoming zero:
// 0.0004 s is 0.4 ms and sleeps 1 ms.
QCoro::Task<> timerSleep(double seconds, CancelToken cancel)
{
    return sleepFor(std::chrono::milliseconds(qint64(std::ceil(seconds * 1000))), std::move(cancel));
}

// Passes the approver's answer on. It holds the target by shared_ptr because it can still be
// waiting after a stop has let answerOrStop() return.
QCoro::Task<> relayAnswer(OneShot<bool> shot, std::shared_ptr<OneShot<bool>::Answer> to)
{
    const bool allowed = co_await shot;
    to->resume(allowed);
}

// The approver's answer, or false as soon as the turn is stopped: a stopped
// turn never waits for a user who is not going to answer.
QCoro::Task<bool> answerOrStop(OneShot<bool> shot, CancelToken stop)
{
    // A second one-shot with two possible senders, the relay and the stop, so the awaiting side
    // has a single thing to wait for.
    auto [inner, innerAnswer] = OneShot<bool>::create(false);
    auto relayed = std::make_shared<OneShot<bool>::Answer>(std::move(innerAnswer));
    // Deliberately not awaited: the relay runs on by itself while this coroutine waits on inner
    // below.
    relayAnswer(std::move(shot), relayed);
    // Kept in a named local so that the registration lasts through the wait; a temporary would end
    // with this statement.
    const CancelRegistration onStop(stop, [relayed] { relayed->resume(false); });
    const bool allowed = co_await inner;
    co_return allowed;
}

// An exception_ptr shows its type only when rethrown. The pointer must not be null, which holds
// for recover(), entered only with an error set.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Built without a std::initializer_list, whose array g++ 12 cannot carry
// across a co_await.
Detail detailOf(const QString &key, const QString &value)
{
    Detail detail;
    detail.insert(key, value);
    return detail;
}

Detail detailOf(const QString &key1, const QString &value1, const QString &key2, const QString &value2)
{
    Detail detail = detailOf(key1, value1);
    detail.insert(key2, value2);
    return detail;
}

// Gives the fewest digits that read back as the same double, so a cost of 0.1 is logged as "0.1"
// and not with a tail of binary rounding.
QString shortestDecimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// What one reply's calls came to: the tallies the escalation checks read,
// the images tools returned, and whether the reporting tool was called.
struct CallsOutcome {
    // Handed to afterStepChecks() when the step's calls are done, and made anew for each reply.
    StepTallies tallies{};
    QStringList images{};
    // Set by the call itself, whether or not it ran or succeeded. On the wrap-up step it stands in
    // for a text answer.
    bool calledReport = false;
};

// One read of the model's stream.
struct Attempt {
    QString text{};
    QString reasoning{};
    // Thinking sealed by the service, and the thinking since the last seal.
    QList<ChatMessage::SignedThinking> signedThinking{};
    // Moves into signedThinking when a signature arrives. Whatever is still here at the end of the
    // stream is not sent back to the model.
    QString unsealedThinking{};
    // As they came from the stream; loop() normalizes them before they are logged, stored or run.
    QList<ToolCallRequest> calls{};
    // Set when reading the stream threw. The text and calls gathered until then are not added to
    // the conversation.
    std::exception_ptr error{};
    // Text or reasoning of this attempt already went out as events.
    bool shown = false;
};

// What the failure handler chose.
struct Recovery {
    // With none the turn fails; each other kind sends the same step again, after a wait, a trimmed
    // message list or a lower output cap.
    enum class Kind { none, rateLimit, network, trimmed, credit };
    Kind kind = Kind::none;
    // In seconds, for rateLimit and network only.
    double wait = 0;
    QString message{};
    // For credit: the output limit of the next request, kept below what the service said it could
    // afford (the next field) unless that was exactly 256.
    qint64 cap = 0;
    qint64 afforded = 0;
    // For a trimmed list: what to record.
    QList<ContextBudget::LogRecord> records{};
};

// The state of a single turn, made anew by each Agent::run(), so step numbers, retry counts and
// the output cap do not carry over to the next.
class Turn {
public:
    // The members after m_setup and m_shared are built from those members, as the parameters are
    // already moved from by then. Both must therefore stay declared ahead of the ones that read
    // them.
    Turn(Agent::Setup setup, std::shared_ptr<Agent::Shared> shared, Continuation out)
        : m_setup(std::move(setup))
        , m_shared(std::move(shared))
        , m_out(std::move(out))
        , m_stop(m_shared->stop)
        , m_budget(m_setup.turnContextBudgetChars)
        , m_current(m_setup.provider, m_setup.model, m_setup.startingTier, false)
    {
        // Taken once, so the descriptions sent to the model and the names used to normalize its
        // calls stay the same throughout the turn.
        m_specs = ToolBridge::specs(m_setup.tools);
        for (const ToolSpec &spec : m_specs)
            m_names.insert(spec.name);
        m_hasReport = m_setup.tools.tool(reportTool) != nullptr;
        if (!m_setup.pacing.sleep)
            m_setup.pacing.sleep = timerSleep;
    }

    QCoro::Task<> run(QString userMessage, QStringList images, std::optional<QString> workspaceNote)
    {
        m_userMessage = std::move(userMessage);
        // Built again because only now is it known whether the user attached images, which the
        // constructor had to leave at false.
        m_current = TurnModel(m_setup.provider, m_setup.model, m_setup.startingTier, !images.isEmpty());
        try {
            co_await assemble(std::move(images), std::move(workspaceNote));
            co_await loop();
        } catch (...) {
            // Nothing above throws by design; a stray failure still ends the
            // stream rather than leaving its consumer waiting.
            if (!m_out.isFinished())
                m_out.fail(std::current_exception());
        }
    }

private:
    // ---- Recording ----

    QCoro::Task<> record(QString kind, std::optional<QString> text, std::optional<Detail> detail = std::nullopt)
    {
        // Logging is optional, and this check lets the callers record without asking. The
        // arguments are taken by value since the coroutine may suspend while they are in use.
        if (!m_setup.log)
            co_return;
        co_await m_setup.log->record(std::move(kind), std::move(text), std::move(detail));
    }

    void send(SessionEvent event) const { m_out.yield(std::move(event)); }

    // ---- Assembling the conversation ----

    QCoro::Task<> assemble(QStringList images, std::optional<QString> workspaceNote)
    {
        // A copy: compaction changes the stored conversation only when the turn ends and writes
        // its messages back.
        QList<ChatMessage> history = m_shared->conversation;
        if (m_setup.compactor) {
            const qsizetype before = history.size();
            history = co_await m_setup.compactor->compact(history, m_setup.provider, m_setup.model);
            // The message count is the test, so compacting 40 messages to 12 is logged and an
            // unchanged count is not.
            if (history.size() != before)
                co_await record(u"compacted"_s, u"history "_s + QString::number(before) + u" → "_s
                                                    + QString::number(history.size()) + u" messages"_s);
        }
        QString content;
        if (workspaceNote)
            content += *workspaceNote + u"\n\n"_s;
        // The listing goes out with the first message of a conversation and again whenever a
        // workspace note comes along. Otherwise the history already holds an earlier one.
        if (history.isEmpty() || workspaceNote)
            content += SystemPrompt::workspaceListing(m_setup.context.workingDirectory,
                                                      SystemPrompt::workspaceListingEntries)
                + u"\n\n"_s;
        content += m_userMessage;

        // Two more than the history: the system prompt before it and the user's message after it.
        m_messages.reserve(history.size() + 2);
        m_messages.append(ChatMessage{.role = ChatMessage::Role::system, .content = m_setup.systemPrompt});
        m_messages.append(history);
        ChatMessage user{.role = ChatMessage::Role::user, .content = content};
        if (!images.isEmpty())
            user.imageDataURLs = images;
        m_messages.append(std::move(user));

        co_await record(u"system"_s, m_setup.systemPrompt, detailOf(u"model"_s, m_setup.model));
        // Only the user's own words are logged; the note and the listing in front of them are in
        // the message the model gets.
        co_await record(u"user"_s, m_userMessage);
    }

    // ---- The steps ----

    QCoro::Task<> loop()
    {
        // Together with retrying, this keeps m_step right: the first pass is step 1 as
        // initialized, and a request sent again keeps its number.
        bool firstHead = true;
        bool retrying = false;
        bool wrapUpGiven = false;
        while (true) {
            // Catches a stop that came before the first request or while the last step's tools and
            // checks ran, so no further request goes out.
            if (m_stop.isCancelled()) {
                co_await endCancelled();
                co_return;
            }
            if (!firstHead && !retrying)
                ++m_step;
            firstHead = false;
            retrying = false;
            // With maxSteps at 3, steps 1 to 3 are ordinary and step 4 is the single wrap-up step.
            const bool wrapUp = m_step > m_setup.maxSteps;
            if (wrapUp && wrapUpGiven) {
                // A retried wrap-up request is never sent: the turn ends here.
                co_await finishQuietly();
                co_return;
            }
            if (wrapUp) {
                // Appended before the budget is applied, so the instruction counts towards the
                // size of the request.
                m_messages.append(ChatMessage{.role = ChatMessage::Role::user,
                                              .content = Agent::budgetWrapUp(m_setup.tools)});
                wrapUpGiven = true;
                co_await record(u"budget"_s, u"step budget "_s + QString::number(m_setup.maxSteps)
                                                 + u" reached — final wrap-up"_s);
            }
            // Also done for a retried step, since it works on the message list as it now stands.
            co_await applyStepBudget();

            ModelRequest request{.model = m_current.model(), .messages = m_messages, .tools = offeredTools(wrapUp)};
            // Once a credit failure has set the cap, it holds for the remaining requests of the
            // turn.
            if (m_outputCap)
                request.maxTokens = int(*m_outputCap);
            Attempt attempt = co_await readReply(std::move(request));
            // Comes before anything is appended, so a failed attempt leaves no trace in the
            // messages and the retry starts from a clean list.
            if (attempt.error) {
                retrying = co_await recover(attempt);
                if (retrying)
                    continue;
                co_return;
            }
            // The limits are for failures in a row: seven rate limits, a good reply and seven more
            // are within the limit of eight. The credit count is left alone.
            m_rateLimitRetries = 0;
            m_networkRetries = 0;

            // Done ahead of the logging, so the log, the history and the execution see the same
            // calls.
            const QList<ToolCallRequest> calls = ToolCallRepair::normalizeCalls(attempt.calls, m_names);
            if (!attempt.reasoning.isEmpty())
                co_await record(u"reasoning"_s, attempt.reasoning);
            if (!attempt.text.isEmpty())
                co_await record(u"assistant"_s, attempt.text);
            for (const ToolCallRequest &call : calls)
                co_await record(u"tool_call"_s, std::nullopt,
                                detailOf(u"name"_s, call.name, u"args"_s, call.argumentsJSON));

            const bool blank = AgentText::isBlank(attempt.text);
            // A reply with calls is stored even if its text is blank, as the tool messages must
            // have calls to answer. A reply with neither is left out.
            if (!calls.isEmpty() || !blank) {
                ChatMessage reply{.role = ChatMessage::Role::assistant, .content = attempt.text};
                if (!calls.isEmpty())
                    reply.toolCalls = calls;
                // Plain reasoning is shown and logged only; just the sealed blocks go back to the
                // model with the reply.
                if (!attempt.signedThinking.isEmpty())
                    reply.signedThinking = attempt.signedThinking;
                m_messages.append(std::move(reply));
            }

            if (!calls.isEmpty()) {
                // The assistant message is already in the list here, so the tool messages that
                // this appends follow the calls they answer.
                const CallsOutcome outcome = co_await executeCalls(calls);
                // After all calls, so that a message with images does not land between the answers
                // to one reply.
                co_await routeScreenshots(outcome.images);
                if (wrapUp) {
                    // A wrap-up that brought text or called the report tool ends as it is. With
                    // neither, the user would see no closing word, so the notice supplies one.
                    if (attempt.text.isEmpty() && !outcome.calledReport)
                        co_await giveFinalAnswer(Agent::stepLimitNotice());
                    else
                        co_await finish();
                    co_return;
                }
                co_await afterStepChecks(calls, outcome.tallies);
                continue;
            }
            // Text without calls is the model's final answer.
            if (!blank) {
                co_await finish();
                co_return;
            }
            // The ladder of emptyReply() would ask the model again, and the budget leaves no step
            // for that.
            if (wrapUp) {
                co_await giveFinalAnswer(Agent::stepLimitNotice());
                co_return;
            }
            if (co_await emptyReply())
                co_return;
        }
    }

    // The checks go by precedence: with a report tool everything is offered, even at the wrap-up
    // or after empty replies. Then comes the wrap-up's short list, and then the empty list that
    // forces a blank-replying model to write text.
    QList<ToolSpec> offeredTools(bool wrapUp) const
    {
        if (m_hasReport)
            return m_specs;
        if (wrapUp) {
            QList<ToolSpec> wrapUpTools;
            for (const ToolSpec &spec : m_specs) {
                if (spec.name == u"ask_user"_s || spec.name == u"todo_write"_s)
                    wrapUpTools.append(spec);
            }
            return wrapUpTools;
        }
        if (m_withoutTools)
            return {};
        return m_specs;
    }

    // The per-step context budget.
    QCoro::Task<> applyStepBudget()
    {
        ContextBudget::Outcome budgeted = m_budget.applyStepBudget(m_messages);
        m_messages = std::move(budgeted.messages);
        co_await recordAll(std::move(budgeted.records));
    }

    QCoro::Task<> recordAll(QList<ContextBudget::LogRecord> records)
    {
        for (const ContextBudget::LogRecord &entry : records)
            co_await record(entry.kind, entry.text);
    }

    // A failure while reading is returned in the attempt and not thrown, because recover() has to
    // await and C++ allows no co_await inside a catch handler.
    QCoro::Task<Attempt> readReply(ModelRequest request)
    {
        Attempt attempt;
        EventStream<ModelEvent> stream = m_current.provider()->stream(request);
        const StreamWait untilStopped{m_stop, std::nullopt};
        try {
            while (true) {
                std::optional<ModelEvent> event = co_await stream.next(untilStopped);
                // No event means that the stream ended normally.
                if (!event)
                    break;
                if (const auto *text = event->as<ModelEvent::TextDelta>()) {
                    attempt.text += text->text;
                    attempt.shown = true;
                    send(SessionEvent::token(text->text));
                } else if (const auto *reasoning = event->as<ModelEvent::ReasoningDelta>()) {
                    // A signature closes the thinking gathered so far: deltas "a" and "b" followed
                    // by a signature give one block "ab", and the exchange empties the buffer for
                    // the next block.
                    if (reasoning->signature) {
                        attempt.signedThinking.append({std::exchange(attempt.unsealedThinking, QString()),
                                                       *reasoning->signature});
                    }
                    // A signature alone has nothing to show.
                    if (reasoning->text.isEmpty())
                        continue;
                    attempt.unsealedThinking += reasoning->text;
                    attempt.reasoning += reasoning->text;
                    attempt.shown = true;
                    send(SessionEvent::reasoning(reasoning->text));
                } else if (const auto *call = event->as<ToolCallRequest>()) {
                    attempt.calls.append(*call);
                } else if (const auto *usage = event->as<Usage>()) {
                    // Recorded as it arrives, so the usage of an attempt that fails later is
                    // logged as well.
                    co_await recordUsage(*usage);
                    send(SessionEvent::usage(*usage));
                }
            }
        } catch (...) {
            attempt.error = std::current_exception();
        }
        co_return attempt;
    }

    // The optional figures are entered only if the service gave them, so a missing key in the log
    // means unknown and not zero.
    QCoro::Task<> recordUsage(Usage usage)
    {
        Detail detail{{u"prompt"_s, QString::number(usage.promptTokens)},
                      {u"completion"_s, QString::number(usage.completionTokens)}};
        if (usage.cachedTokens)
            detail.insert(u"cached"_s, QString::number(*usage.cachedTokens));
        if (usage.reasoningTokens)
            detail.insert(u"reasoning"_s, QString::number(*usage.reasoningTokens));
        if (usage.costUSD)
            detail.insert(u"cost"_s, shortestDecimal(*usage.costUSD));
        if (usage.servingProvider)
            detail.insert(u"provider"_s, *usage.servingProvider);
        co_await record(u"usage"_s, std::nullopt, std::move(detail));
    }

    // ---- Failed model calls ----

    // The first recovery that applies; the context-budget ones have already
    // trimmed the message list when they are chosen.
    Recovery chooseRecovery(const std::exception &error, const std::exception_ptr &thrown)
    {
        // Waiting is tried first since it loses nothing, then trimming the messages, then a
        // smaller output cap. If none applies the kind stays none and the turn fails.
        Recovery recovery;
        if (m_rateLimitRetries < rateLimitRetryLimit) {
            if (const auto wait = Agent::rateLimitBackoff(error, m_rateLimitRetries, m_setup.pacing.random)) {
                const auto *http = dynamic_cast<const ProviderError *>(&error);
                recovery.kind = Recovery::Kind::rateLimit;
                recovery.wait = *wait;
                recovery.message = u"⏳ Rate limited (HTTP "_s + QString::number(http->status()) + u") — retrying in "_s
                    + QString::number(std::llround(*wait)) + u"s (attempt "_s
                    + QString::number(m_rateLimitRetries + 1) + u"/8)"_s;
                return recovery;
            }
        }
        if (m_networkRetries < networkRetryLimit) {
            if (const auto wait = Agent::transientNetworkBackoff(error, m_networkRetries, m_setup.pacing.random)) {
                recovery.kind = Recovery::Kind::network;
                recovery.wait = *wait;
                // Only the text is raised to a second: a wait of 0.3 s would round to "0s", yet
                // the sleep itself stays 0.3 s.
                recovery.message = u"🌐 "_s + Agent::networkErrorSummary(error) + u" — retrying in "_s
                    + QString::number(std::max<qint64>(1, std::llround(*wait))) + u"s (attempt "_s
                    + QString::number(m_networkRetries + 1) + u"/4)"_s;
                return recovery;
            }
        }
        if (auto trimmed = m_budget.recoverFromOverflow(m_messages, thrown)) {
            recovery.kind = Recovery::Kind::trimmed;
            m_messages = std::move(trimmed->messages);
            recovery.records = std::move(trimmed->records);
            return recovery;
        }
        if (auto trimmed = m_budget.recoverFromPromptLimit(m_messages, Agent::promptTokenLimit(error))) {
            recovery.kind = Recovery::Kind::trimmed;
            m_messages = std::move(trimmed->messages);
            recovery.records = std::move(trimmed->records);
            return recovery;
        }
        if (const auto afforded = Agent::affordableOutputTokens(error)) {
            // The new figure must be below the present cap, or the retry could not ask for less
            // than the request that just failed. With a cap of 744, an afforded 900 is refused and
            // an afforded 500 is taken.
            if (*afforded >= 256 && m_creditRetries < creditRetryLimit && (!m_outputCap || *afforded < *m_outputCap)) {
                recovery.kind = Recovery::Kind::credit;
                recovery.afforded = *afforded;
                // Leaves 256 tokens of room but does not go below 256: afforded 1000 gives 744,
                // 600 gives 344, and 400 gives 256.
                recovery.cap = *afforded <= 512 ? 256 : *afforded - 256;
            }
        }
        return recovery;
    }

    // True when the step is sent again; otherwise the turn has ended.
    QCoro::Task<bool> recover(Attempt attempt)
    {
        // Checked before the error is looked at, so that a request broken off by the stop ends as
        // cancelled and is not reported or retried as a failure.
        if (m_stop.isCancelled() || isCancellation(attempt.error)) {
            co_await endCancelled();
            co_return false;
        }
        // The choice is made inside the try and acted on after it, as a handler cannot co_await.
        // Something thrown that is no std::exception leaves the kind at none.
        Recovery recovery;
        try {
            std::rethrow_exception(attempt.error);
        } catch (const std::exception &error) {
            recovery = chooseRecovery(error, attempt.error);
        } catch (...) {
        }
        if (recovery.kind == Recovery::Kind::none) {
            co_await endFailed(attempt.error);
            co_return false;
        }
        // What the consumer already showed of this reply is void: the retried
        // attempt streams it again from the start.
        if (attempt.shown)
            send(SessionEvent::replyDiscarded());
        switch (recovery.kind) {
        case Recovery::Kind::rateLimit:
        case Recovery::Kind::network: {
            const bool rateLimit = recovery.kind == Recovery::Kind::rateLimit;
            co_await record(rateLimit ? u"rate_limit"_s : u"network_retry"_s, recovery.message);
            // The one event serves both kinds of wait; only the log tells them apart.
            send(SessionEvent::rateLimited(recovery.message));
            // Kept for after the handler, where endCancelled() can be awaited.
            std::exception_ptr interrupted;
            try {
                co_await m_setup.pacing.sleep(recovery.wait, m_stop);
            } catch (...) {
                interrupted = std::current_exception();
            }
            // The sleep may end by throwing or by returning early. Both count as the stop, and no
            // request is sent after it.
            if (interrupted || m_stop.isCancelled()) {
                co_await endCancelled();
                co_return false;
            }
            if (rateLimit)
                ++m_rateLimitRetries;
            else
                ++m_networkRetries;
            co_return true;
        }
        case Recovery::Kind::trimmed:
            // chooseRecovery() has already put the trimmed messages in place. There is no counter
            // here: it goes on until m_budget offers no trimming for the error.
            co_await recordAll(std::move(recovery.records));
            co_return true;
        case Recovery::Kind::credit:
            co_await record(u"credit"_s, u"402 insufficient credits — retrying with max_tokens="_s
                                             + QString::number(recovery.cap) + u" (afforded "_s
                                             + QString::number(recovery.afforded) + u')');
            m_outputCap = recovery.cap;
            ++m_creditRetries;
            co_return true;
        case Recovery::Kind::none:
            break;
        }
        co_return false;
    }

    // ---- Tool calls ----

    QCoro::Task<CallsOutcome> executeCalls(QList<ToolCallRequest> calls)
    {
        // Calls run one after another in the reply's order. On each path a call gets one started
        // event, one result event and one tool message; a path added without the message would
        // leave a call unanswered in the history.
        CallsOutcome outcome;
        StepTallies &tallies = outcome.tallies;
        tallies.toolCount = int(calls.size());
        for (const ToolCallRequest &call : calls) {
            if (call.name == reportTool)
                outcome.calledReport = true;
            send(SessionEvent::toolCallStarted(ToolCall{call.id, call.name, call.argumentsJSON}));
            const QString signature = ToolCallRepair::callSignature(call);

            if (m_stop.isCancelled()) {
                // After a stop nothing more of the reply runs; the call is still
                // answered so the history stays valid.
                const ToolResult skipped = ToolResult::text(stoppedCallText, {.isError = true});
                send(SessionEvent::toolResult(skipped));
                appendToolMessage(call, skipped.modelFacingText);
                ++tallies.toolErrors;
                continue;
            }

            const std::shared_ptr<Tool> tool = m_setup.tools.tool(call.name);
            // Answered as an error instead of ending the turn, so the model can choose a tool that
            // exists.
            if (!tool) {
                ++tallies.toolErrors;
                tallies.failedCallSignatures.append(signature);
                const ToolResult unknown = ToolResult::text(u"unknown tool: "_s + call.name, {.isError = true});
                send(SessionEvent::toolResult(unknown));
                appendToolMessage(call, unknown.modelFacingText);
                continue;
            }

            // Comes before allow(), so the user is not asked to approve a call that will not run.
            // The repair text is the call's answer and counts as a recoverable error.
            if (const auto repair = m_repair.repairEmptyArguments(call, tool->parametersJSONSchema())) {
                ++tallies.toolErrors;
                ++tallies.recoverableErrors;
                tallies.failedCallSignatures.append(signature);
                send(SessionEvent::toolResult(ToolResult::text(*repair, {.isError = true})));
                Detail detail = detailOf(u"tool"_s, call.name, u"error"_s, u"true"_s);
                detail.insert(u"repair"_s, u"empty-arguments"_s);
                co_await record(u"tool_result"_s, *repair, std::move(detail));
                appendToolMessage(call, *repair);
                continue;
            }

            if (!co_await allow(tool, call)) {
                // A refusal counts as an error, but its signature is not added to the failed ones;
                // the same goes for calls skipped after a stop.
                ++tallies.toolErrors;
                const ToolResult denied = ToolResult::text(u"denied by user"_s, {.isError = true});
                send(SessionEvent::toolResult(denied));
                appendToolMessage(call, denied.modelFacingText);
                continue;
            }

            // Stays empty if the tool threw. The failure is dealt with below the handlers, where
            // awaiting the log is allowed.
            std::optional<ToolResult> returned;
            QString thrownText;
            bool thrownRecoverable = false;
            try {
                returned = co_await tool->execute(call.argumentsJSON, m_setup.context);
            } catch (const std::exception &error) {
                // The project's own errors carry their text as a QString; from others what() is
                // read as UTF-8.
                const auto *ours = dynamic_cast<const Error *>(&error);
                thrownText = u"tool error: "_s + (ours ? ours->description() : QString::fromUtf8(error.what()));
                thrownRecoverable = isRecoverableToolError(error);
            } catch (...) {
                thrownText = u"tool error: unknown error"_s;
            }

            if (!returned) {
                ++tallies.toolErrors;
                if (thrownRecoverable)
                    ++tallies.recoverableErrors;
                tallies.failedCallSignatures.append(signature);
                // For a thrown error the text with its note goes to the event, the log and the
                // model alike, unlike an error that the tool returned.
                thrownText = m_repair.noteFailure(signature, thrownText);
                send(SessionEvent::toolResult(ToolResult::text(thrownText, {.isError = true})));
                // The log keeps the whole error, as the model reads it.
                co_await record(u"tool_result"_s, thrownText, detailOf(u"tool"_s, call.name, u"error"_s, u"true"_s));
                appendToolMessage(call, thrownText);
                continue;
            }

            const ToolResult &result = *returned;
            if (result.isError) {
                ++tallies.toolErrors;
                if (result.isRecoverableError)
                    ++tallies.recoverableErrors;
                tallies.failedCallSignatures.append(signature);
            }
            send(SessionEvent::toolResult(result));
            Detail detail = detailOf(u"tool"_s, call.name, u"error"_s, result.isError ? u"true"_s : u"false"_s);
            // Inserting a map replaces equal keys, so a tool that supplies "tool" or "error"
            // itself overrides the values set above.
            if (result.logDetail)
                detail.insert(*result.logDetail);
            co_await record(u"tool_result"_s, Text::leftGraphemes(result.modelFacingText, logResultChars),
                            std::move(detail));
            // The note reaches only the model: the event and the log carry the tool's own text.
            appendToolMessage(call, result.isError ? m_repair.noteFailure(signature, result.modelFacingText)
                                                   : result.modelFacingText);
            // Taken from failed results too, and handed on together once the whole reply has been
            // worked through.
            if (result.images)
                outcome.images.append(*result.images);
        }
        co_return outcome;
    }

    // The call's id is what ties the answer to its request; sanitizedPartialTurn() matches on it
    // to decide which calls may stay.
    void appendToolMessage(const ToolCallRequest &call, const QString &content)
    {
        m_messages.append(ChatMessage{.role = ChatMessage::Role::tool, .content = content, .toolCallID = call.id});
    }

    QCoro::Task<bool> allow(std::shared_ptr<Tool> tool, ToolCallRequest call)
    {
        const ApprovalPolicy policy = m_shared->policyBox.value;
        const bool exempted = m_shared->policyBox.exemptedTools.contains(tool->name());
        const SafetyClass safety = tool->safety(call.argumentsJSON);
        // Under autoApproveEdits a gated edit tool passes and any other gated tool asks. A class
        // that is neither auto_ nor gated asks even under autoApproveAll, unless the tool is
        // exempted.
        const bool gatedButAllowed = safety == SafetyClass::gated
            && (policy == ApprovalPolicy::autoApproveAll
                || (policy == ApprovalPolicy::autoApproveEdits && tool->isEdit()));
        if (exempted || safety == SafetyClass::auto_ || gatedButAllowed)
            co_return true;

        // Worked out only once it is certain that approval is needed.
        const std::optional<ChangePreview> preview = tool->changePreview(call.argumentsJSON, m_setup.context);
        QString summary;
        if (const auto own = tool->approvalSummary(call.argumentsJSON)) {
            summary = *own;
        } else {
            QString arguments = call.argumentsJSON;
            // Cut by graphemes so that no character is split: arguments of 250 become the first
            // 200 and an ellipsis.
            if (Text::graphemeCount(arguments) > defaultSummaryChars)
                arguments = Text::leftGraphemes(arguments, defaultSummaryChars) + u"…"_s;
            summary = call.name + u' ' + arguments;
        }
        ApprovalRequest request{.id = QUuid::createUuid(), .toolName = tool->name(), .summary = summary,
                                .preview = preview, .safety = safety};
        send(SessionEvent::approvalRequested(request));
        // Comes after the event, so the consumer sees the request even when it is refused at once.
        // Without an approver, whatever needs approval is denied.
        if (!m_setup.approver || m_stop.isCancelled())
            co_return false;
        // The two ends of one answer: the approver gets the sending end and this coroutine waits
        // on the other.
        auto [shot, answer] = OneShot<bool>::create(false);
        m_setup.approver(std::move(request), std::move(answer));
        const bool allowed = co_await answerOrStop(std::move(shot), m_stop);
        co_return allowed;
    }

    // ---- After the calls ----

    QCoro::Task<> announce(ModelSwitch change)
    {
        send(SessionEvent::modelEscalated(change.escalation.model, change.reason));
        co_await record(change.logKind, change.escalation.label, change.logDetail);
    }

    // Images that tools returned go to a model that can see them.
    QCoro::Task<> routeScreenshots(QStringList images)
    {
        // Without a router the images go no further, and the model has just the text of the tool
        // messages.
        if (images.isEmpty() || !m_setup.visionRouter)
            co_return;
        TurnModel::ScreenshotRouting routing = co_await m_current.routeScreenshots(images, m_setup.visionRouter);
        if (routing.message)
            m_messages.append(*routing.message);
        // The loop reads m_current anew for each request, so a switch made here takes effect with
        // the next one.
        if (routing.modelSwitch)
            co_await announce(*routing.modelSwitch);
    }

    // Escalation when the turn drives the desktop or is stuck.
    QCoro::Task<> afterStepChecks(QList<ToolCallRequest> calls, StepTallies tallies)
    {
        // One check can bring more than one switch, and each is announced and logged separately.
        const QList<ModelSwitch> switches = co_await m_current.checkAfterStep(calls, tallies, m_setup.escalator);
        for (const ModelSwitch &change : switches)
            co_await announce(change);
    }

    // ---- Empty replies ----

    // The ladder; true when the turn ended with a final answer.
    QCoro::Task<bool> emptyReply()
    {
        // At most two switches of model come first, then one request without tools, then an answer
        // made here. If every reply is blank and both switches succeed, the third blank reply
        // takes away the tools and the fourth ends the turn.
        if (!m_withoutTools && m_blankEscalations < maxBlankEscalations && m_setup.escalator) {
            const std::optional<ModelSwitch> change = co_await m_current.escalateForEmptyReply(m_setup.escalator);
            if (change) {
                // The blank reply was not stored, so the nudge tells the model what happened.
                m_messages.append(ChatMessage{.role = ChatMessage::Role::user, .content = Agent::emptyReplyNudge()});
                co_await announce(*change);
                ++m_blankEscalations;
                co_return false;
            }
        }
        if (!m_withoutTools) {
            m_messages.append(ChatMessage{.role = ChatMessage::Role::user, .content = Agent::emptyReplyNudge()});
            co_await record(u"blank"_s, u"empty reply — forcing a final summary"_s);
            // Stays set for the rest of the turn, which also bars further switches; the next blank
            // reply goes straight to the closing answer.
            m_withoutTools = true;
            co_return false;
        }
        QString answer;
        if (m_setup.emptyReplyNarrator) {
            const QString context = ToolCallRepair::blankNoteContext(m_messages, m_userMessage);
            const std::optional<QString> narrated = co_await m_setup.emptyReplyNarrator(context);
            // Trimmed so that a narration of nothing but whitespace counts as empty and gets the
            // fallback below.
            if (narrated)
                answer = AgentText::trimmedWithLineBreaks(*narrated);
        }
        if (answer.isEmpty())
            answer = Agent::emptyReplyFallback();
        co_await giveFinalAnswer(answer);
        co_return true;
    }

    // ---- Endings ----

    QCoro::Task<> giveFinalAnswer(QString text)
    {
        // Sent as a token, so the consumer shows it like text from the model. It must be in
        // m_messages before finish(), which stores them.
        send(SessionEvent::token(text));
        co_await record(u"assistant"_s, text);
        m_messages.append(ChatMessage{.role = ChatMessage::Role::assistant, .content = text});
        co_await finish();
    }

    QCoro::Task<> finish()
    {
        send(SessionEvent::turnComplete());
        // Stored before the stream closes, so a consumer that starts the next turn on seeing the
        // end finds this one in the history.
        m_shared->conversation = withoutSystem(m_messages);
        co_await record(u"turn_complete"_s, std::nullopt);
        m_out.finish();
    }

    // Stores and closes as finish() does but sends no turnComplete event, since the wrap-up
    // request got no reply.
    QCoro::Task<> finishQuietly()
    {
        m_shared->conversation = withoutSystem(m_messages);
        co_await record(u"turn_complete"_s, std::nullopt);
        m_out.finish();
    }

    QCoro::Task<> endCancelled()
    {
        // A turn without messages leaves the stored conversation as it is instead of emptying it.
        // Otherwise calls the stop left unanswered are removed first, so the next request gets a
        // consistent history.
        if (!m_messages.isEmpty())
            m_shared->conversation = Agent::sanitizedPartialTurn(withoutSystem(m_messages));
        co_await record(u"cancelled"_s, std::nullopt);
        m_out.finish();
    }

    // Does not write the conversation, so the next turn starts from the history before this one.
    // The log gets the described error, the event a text for the user, and the stream the error
    // itself.
    QCoro::Task<> endFailed(std::exception_ptr error)
    {
        co_await record(u"error"_s, describeError(error));
        send(SessionEvent::error(Agent::userFacingError(error)));
        m_out.fail(error);
    }

    Agent::Setup m_setup;
    std::shared_ptr<Agent::Shared> m_shared;
    Continuation m_out;
    CancelToken m_stop;

    QList<ToolSpec> m_specs;
    QSet<QString> m_names;
    bool m_hasReport = false;

    ContextBudget m_budget;
    TurnModel m_current;
    ToolCallRepair::TurnState m_repair;

    QString m_userMessage;
    QList<ChatMessage> m_messages;
    int m_step = 1;

    // Unset until a credit failure; the request's own default applies until then.
    std::optional<qint64> m_outputCap;
    int m_rateLimitRetries = 0;
    int m_networkRetries = 0;
    int m_creditRetries = 0;
    bool m_withoutTools = false;
    int m_blankEscalations = 0;
};

// The turn owns itself for as long as it runs. It starts on the next pass of
// the event loop, as run() has returned: a cancel() that comes at once finds
// it at its first step head.
QCoro::Task<> runTurn(std::shared_ptr<Turn> turn, QString userMessage, QStringList images,
                      std::optional<QString> workspaceNote)
{
    // Lets Agent::run() return the stream to its caller before the turn sends its first event.
    co_await nextEventLoopPass();
    co_await turn->run(std::move(userMessage), std::move(images), std::move(workspaceNote));
}

} // namespace

Agent::Agent(Setup setup)
    : m_setup(std::move(setup)), m_shared(std::make_shared<Shared>())
{
    // Moved out, so that the copy of the setup made for each turn does not drag the old history
    // along.
    m_shared->conversation = std::exchange(m_setup.history, {});
    m_shared->policyBox = PolicyBox{.value = m_setup.approvalPolicy, .exemptedTools = m_setup.exemptedTools};
    // The same token that the tools get in their context, so one cancel reaches the loop, the
    // model's stream and a running tool.
    m_shared->stop = m_setup.context.cancel;
}

Agent::~Agent() = default;

ApprovalPolicy Agent::approvalPolicy() const
{
    return m_setup.approvalPolicy;
}

void Agent::setApprovalPolicy(ApprovalPolicy policy)
{
    m_setup.approvalPolicy = policy;
    // The running turn has its own copy of the setup and would not see the line above; the shared
    // box is what it reads.
    m_shared->policyBox.value = policy;
}

void Agent::exemptTool(const QString &name)
{
    // Applies to a running turn from its next call on.
    m_shared->policyBox.exemptedTools.insert(name);
}

void Agent::setExemptedTools(QSet<QString> names)
{
    // Replaces the whole set, including names added by exemptTool().
    m_shared->policyBox.exemptedTools = std::move(names);
}

QList<ChatMessage> Agent::conversationHistory() const
{
    // While a turn runs this is still the conversation before it, as the turn keeps its messages
    // to itself until it ends.
    return m_shared->conversation;
}

void Agent::cancel()
{
    if (m_shared->started)
        m_shared->stop.cancel();
}

EventStream<SessionEvent> Agent::run(QString userMessage, QStringList images, std::optional<QString> workspaceNote)
{
    auto [stream, out] = EventStream<SessionEvent>::create();
    m_shared->started = true;
    // A consumer that stops listening stops the turn as Stop does.
    const CancelToken stop = m_shared->stop;
    out.cancelToken().onCancel([stop] { stop.cancel(); });
    // Each turn gets its own copy; later changes to the agent reach it only through m_shared.
    Setup copy = m_setup;
    copy.history.clear();
    auto turn = std::make_shared<Turn>(std::move(copy), m_shared, out);
    // The returned task is dropped on purpose: the coroutine goes on and keeps the Turn alive
    // through the shared_ptr it was given.
    runTurn(std::move(turn), std::move(userMessage), std::move(images), std::move(workspaceNote));
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(stream);
}

QList<ChatMessage> Agent::sanitizedPartialTurn(const QList<ChatMessage> &messages)
{
    // A first pass collects the answered ids, because an assistant message comes before its
    // answers and could not be judged in a single pass.
    QSet<QString> answered;
    for (const ChatMessage &message : messages) {
        if (message.role == ChatMessage::Role::tool && message.toolCallID)
            answered.insert(*message.toolCallID);
    }
    QList<ChatMessage> kept;
    QSet<QString> keptIds;
    for (const ChatMessage &message : messages) {
        switch (message.role) {
        case ChatMessage::Role::system:
        case ChatMessage::Role::user:
            kept.append(message);
            break;
        case ChatMessage::Role::assistant: {
            if (!message.toolCalls || message.toolCalls->isEmpty()) {
                kept.append(message);
                break;
            }
            // All or nothing for each message: with calls a and b and only a answered, both calls
            // go, the text stays if it is not blank, and a's answer is dropped below.
            const bool allAnswered = std::all_of(message.toolCalls->begin(), message.toolCalls->end(),
                                                 [&](const ToolCallRequest &call) { return answered.contains(call.id); });
            if (allAnswered) {
                for (const ToolCallRequest &call : *message.toolCalls)
                    keptIds.insert(call.id);
                kept.append(message);
            } else if (!AgentText::isBlank(message.content)) {
                ChatMessage textOnly = message;
                textOnly.toolCalls.reset();
                kept.append(std::move(textOnly));
            }
            break;
        }
        case ChatMessage::Role::tool:
            // Relies on the assistant message coming earlier in the list, as that is where keptIds
            // is filled. An answer whose call was not kept would refer to nothing.
            if (message.toolCallID && keptIds.contains(*message.toolCallID))
                kept.append(message);
            break;
        }
    }
    return kept;
}

QString Agent::budgetWrapUp(const ToolRegistry &tools)
{
    // Matches what offeredTools() leaves available: the report tool if there is one, otherwise
    // ask_user. An instruction naming a tool that was not offered could not be followed.
    if (tools.tool(reportTool))
        return u"You've reached your step budget — stop exploring now. Call the `report` tool exactly once with what "
               u"you've found so far: a concise summary, your findings (cite file:line where relevant), and anything "
               u"you couldn't finish as follow-ups."_s;
    return u"You've reached your step budget (up to 240 steps per turn). You still have the `ask_user` tool available "
           u"— use it now to tell the user you've hit the step limit, summarize what you accomplished, and ask if "
           u"they'd like you to continue working."_s;
}

// Shown to the user when the wrap-up step brought neither text nor a report. The 240 is part of
// the wording here and in budgetWrapUp(), not read from maxSteps.
const QString &Agent::stepLimitNotice()
{
    static const QString text = u"⚠️ I reached my step limit for this turn before wrapping up. Any changes I made so "
                                u"far are saved (limit is 240 steps per turn) — reply \"continue\" and I'll pick up "
                                u"from here."_s;
    return text;
}

// Meant for the model and sent in the user's role, both after a switch of model and before the
// request without tools.
const QString &Agent::emptyReplyNudge()
{
    static const QString text = u"Your previous reply was empty — you returned no message and called no tools. If the "
                                u"task is complete, reply now with a brief summary of what you did and the outcome. If "
                                u"anything is still unfinished, keep working on it."_s;
    return text;
}

// Meant for the user: the last resort when the narrator is absent, gives nothing or gives only
// whitespace.
const QString &Agent::emptyReplyFallback()
{
    static const QString text = u"I've stopped here, but my reply came back empty so I couldn't give you a proper "
                                u"summary. Any changes I made above are saved — reply \"continue\" if there's more to "
                                u"do, or ask me to recap what changed."_s;
    return text;
}

} // namespace pellox
