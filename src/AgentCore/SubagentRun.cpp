// One sub-agent run of DispatchSubagentTool: model, worktree, tools, prompt,
// one fresh agent turn, and the result gathered from its events.
#include "AgentCore/DispatchSubagentTool.h"

#include "AgentCore/AgentText.h"
#include "AgentCore/SystemPrompt.h"
#include "ModelKit/ModelCatalog.h"
#include "Support/Text.h"

#include <QDebug>
#include <QDir>


using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Sizes of the narration buffer: past 2000 characters it is cut to its last 1200, so a long reply
// is trimmed now and then rather than at each token. A published line shows at most the last 240
// of those.
constexpr qsizetype narrationCap = 2000;
constexpr qsizetype narrationKeep = 1200;
constexpr qsizetype narrationLine = 240;
constexpr qsizetype markerArgs = 220;
constexpr auto narrationInterval = std::chrono::milliseconds(100);

// Adds one usage event to the running total; an empty total counts as zero.
Usage added(std::optional<Usage> total, const Usage &more)
{
    Usage sum = total.value_or(Usage{});
    sum.promptTokens += more.promptTokens;
    sum.completionTokens += more.completionTokens;
    // An optional figure stays empty until some event carries it, so "not reported" remains
    // distinct from zero: none, then 0.02, then none gives 0.02.
    const auto add = [](auto &into, const auto &value) {
        if (value)
            into = into.value_or(0) + *value;
    };
    add(sum.costUSD, more.costUSD);
    add(sum.cachedTokens, more.cachedTokens);
    add(sum.reasoningTokens, more.reasoningTokens);
    // The total names no serving provider, even after a single event.
    sum.servingProvider.reset();
    return sum;
}

// The path relative to the run's folder, for a preview that named it
// relative to the run's working directory or absolutely.
ChangePreview relativeTo(const QString &folder, ChangePreview preview)
{
    const QDir dir(folder);
    // Brings different spellings of a file to one: in folder /w/r1, both "./src/a.cpp" and
    // "/w/r1/src/a.cpp" become "src/a.cpp". coalesce and the digest match paths as plain strings
    // and depend on this.
    preview.path = QDir::cleanPath(dir.relativeFilePath(QDir::cleanPath(dir.absoluteFilePath(preview.path))));
    return preview;
}

} // namespace

// Admits one writer at a time to the shared workspace; later ones wait in order of arrival. Each
// return from here must be paired with one leaveWorkspace, or those waiting never proceed.
QCoro::Task<> DispatchSubagentTool::Shared::enterWorkspace()
{
    if (!writerBusy) {
        writerBusy = true;
        co_return;
    }
    auto [shot, answer] = OneShot<bool>::create(false);
    waitingWriters.push_back(std::move(answer));
    co_await shot;
}

void DispatchSubagentTool::Shared::leaveWorkspace()
{
    // The gate opens only when nobody waits. Otherwise writerBusy stays true through the handover,
    // so a newcomer cannot slip in ahead of the writer being resumed.
    if (waitingWriters.empty()) {
        writerBusy = false;
        return;
    }
    // The gate passes straight to the next writer in line.
    auto next = std::move(waitingWriters.front());
    // Removed before the resume, so code that runs from it finds the queue already up to date.
    waitingWriters.pop_front();
    next.resume(true);
}

// The parameters are taken by value because the coroutine suspends and may outlive the caller's
// arguments. Progress goes out as Started, then activity lines, then Finished, which carries the
// same result that is returned.
QCoro::Task<SubagentResult> DispatchSubagentTool::runOne(SubagentDefinition definition, QString task, QString runID,
                                                         ToolContext parentContext) const
{
    const auto publish = [onProgress = m_onProgress](SubagentProgress progress) {
        if (onProgress)
            onProgress(progress);
    };
    SubagentResult result;
    result.runID = runID;
    result.name = definition.name;
    result.task = task;

    const std::optional<SubagentModelChoice> choice = co_await m_makeProvider(definition.tier, definition.strengths);
    // Ends the run before a worktree or the gate is taken, so nothing needs releasing. Finished is
    // published here without a Started before it.
    if (!choice) {
        const QString tier = label(definition.tier);
        result.report = SubagentReport{.status = SubagentReport::Status::failed,
                                       .summary = u"No model available for the "_s + tier + u" tier."_s,
                                       .findings = {},
                                       .followups = {}};
        result.hardErrors = {u"no model available for tier "_s + tier};
        publish(SubagentProgress{SubagentProgress::Finished{result}});
        co_return result;
    }
    result.model = choice->model;
    // Carries the tier of the chosen model, which need not be the tier the definition asked for.
    publish(SubagentProgress{SubagentProgress::Started{runID, definition.name, task, choice->model, choice->tier}});

    // The run's own stop: the parent's fires it, its own end never reaches the parent.
    const CancelToken stop;
    // The registration is a local of the coroutine, so the link to the parent's token lasts until
    // the run ends.
    const CancelRegistration parentStop(parentContext.cancel, [stop] { stop.cancel(); });
    ToolContext context = parentContext;
    context.cancel = stop;
    ApprovalPolicy policy = m_approvalPolicy;
    Agent::Approver approver = m_approver;
    std::optional<QString> worktree;
    // Only definitions with worktree isolation count as writers; other runs neither get a worktree
    // nor wait at the gate.
    const bool writer = definition.isolation == SubagentDefinition::Isolation::worktree;
    const std::shared_ptr<WorktreeIsolation> isolation = m_isolation;
    if (writer && isolation) {
        try {
            worktree = co_await isolation->makeWorkspace(runID);
        } catch (const std::exception &error) {
            // The run goes on in the shared workspace, under the parent's
            // approvals; the reason is kept for whoever wonders why.
            qWarning().noquote() << "sub-agent run" << runID << "has no worktree of its own:" << error.what();
            worktree.reset();
        } catch (...) {
            worktree.reset();
        }
    }
    if (worktree) {
        // The worktree's own profile is preferred and the parent's is the fallback. With neither,
        // the parent's approval policy and approver stay in force below.
        const std::optional<SandboxProfile> profile = isolation->sandboxProfile(runID);
        context = ToolContext(*worktree, {.root = *worktree,
                                          .allowOutsideRoot = false,
                                          .readOnlyRoots = {},
                                          .sandboxProfile = profile ? profile : parentContext.sandboxProfile,
                                          .extraEnv = {},
                                          .cancel = stop,
                                          .redactOutput = parentContext.redactOutput});
        // Confined to its worktree, a writer needs no one's approval; without
        // a sandbox its commands could reach anywhere, so the parent's rules hold.
        if (context.sandboxProfile) {
            policy = ApprovalPolicy::autoApproveAll;
            approver = [](ApprovalRequest, OneShot<bool>::Answer answer) { answer.resume(true); };
        }
    }
    const std::shared_ptr<Shared> shared = m_shared;
    // A writer that got no worktree shares the parent's files, so it must wait its turn; one with
    // a worktree can run beside others.
    const bool gated = writer && !worktree;
    if (gated)
        co_await shared->enterWorkspace();

    // Shared between the tools built below and this function, which reads it once the event stream
    // is done.
    auto box = std::make_shared<ReportBox>();
    // A context window of 128000 gives 256000 characters; one of 8000 would give 16000 and is
    // raised to 40000. The floor applies to windows below 20000.
    const qint64 budget = std::max<qint64>(40000, ModelCatalog::contextWindow(choice->model) * 4 / 2);
    Agent agent(Agent::Setup{
        .provider = choice->provider,
        .model = choice->model,
        .tools = subagentTools(definition, m_parentTools, box),
        .context = context,
        .approvalPolicy = policy,
        .exemptedTools = {},
        .approver = approver,
        .systemPrompt = SystemPrompt::forSubagent(definition),
        .maxSteps = definition.maxSteps,
        .turnContextBudgetChars = budget,
        .history = {},
        .log = {},
        .compactor = m_compactor,
        .startingTier = choice->tier,
        .escalator = m_escalator,
        .visionRouter = {},
        .emptyReplyNarrator = {},
        .pacing = {},
    });
    // Apart from the system prompt, the task is all the agent starts from: its history is empty,
    // so it sees nothing of the parent's conversation.
    EventStream<SessionEvent> events = agent.run(task);

    // Holds reply tokens since the last tool call, so it ends up as the closing answer. narration
    // also takes in reasoning and serves only the progress lines.
    QString finalText;
    QString narration;
    std::optional<std::chrono::steady_clock::time_point> lastLine;
    std::optional<Usage> usage;
    const Clock clock = shared->clock;
    const auto narrate = [&] {
        if (narration.size() > narrationCap)
            narration = narration.right(narrationKeep);
        const auto now = clock();
        // A line that comes too soon is dropped, not queued; its text stays in narration and shows
        // up in the next line that is published.
        if (lastLine && now - *lastLine < narrationInterval)
            return;
        const QString line = SubagentProgress::activityLine(narration, narrationLine);
        if (line.isEmpty())
            return;
        // Set only when a line really goes out, so blank text does not delay the first visible
        // one.
        lastLine = now;
        publish(SubagentProgress{SubagentProgress::Activity{runID, line}});
    };
    // An exception becomes a hard error instead of leaving the coroutine, so the gate is still
    // released and Finished still published.
    try {
        while (auto event = co_await events.next()) {
            // Checked as each event arrives; the event in hand is dropped. What was gathered so
            // far still goes through the steps below, and the cancellation itself adds no error.
            if (stop.isCancelled()) {
                agent.cancel();
                break;
            }
            if (const auto *token = event->as<SessionEvent::Token>()) {
                finalText += token->text;
                narration += token->text;
                narrate();
            } else if (const auto *reasoning = event->as<SessionEvent::Reasoning>()) {
                narration += reasoning->text;
                narrate();
            } else if (const auto *started = event->as<SessionEvent::ToolCallStarted>()) {
                ++result.toolCalls;
                // Text before a tool call is commentary on the work, not the answer, so both
                // buffers start afresh.
                finalText.clear();
                narration.clear();
                publish(SubagentProgress{SubagentProgress::Activity{
                    runID, SubagentProgress::toolMarkerLine(started->call.name, started->call.argumentsJSON, markerArgs)}});
            } else if (const auto *tool = event->as<SessionEvent::ToolResultEvent>()) {
                // A failed tool call does not fail the run: the agent sees the error and may go
                // on, and neither status nor the salvage below looks at this list.
                if (tool->result.isError)
                    result.recoverableErrors.append(tool->result.modelFacingText);
                // Kept in arrival order with repeats; merging is left to coalesce. Only worktree
                // runs have their paths rewritten.
                if (tool->result.preview)
                    result.filesChanged.append(worktree ? relativeTo(*worktree, *tool->result.preview)
                                                        : *tool->result.preview);
                if (tool->result.outputs)
                    result.outputs += *tool->result.outputs;
            } else if (const auto *used = event->as<SessionEvent::UsageEvent>()) {
                usage = added(usage, used->usage);
            } else if (const auto *error = event->as<SessionEvent::ErrorEvent>()) {
                result.hardErrors.append(error->message);
            } else if (event->is<SessionEvent::ReplyDiscarded>()) {
                // The step is sent again: what it streamed is void.
                finalText.clear();
            }
        }
    } catch (...) {
        result.hardErrors.append(describeError(std::current_exception()));
    }
    // Released once the agent's events are over, and before the result is published, so the next
    // writer need not wait for the reporting.
    if (gated)
        shared->leaveWorkspace();

    if (worktree) {
        // What the run's tools previewed, and what git sees changed in its
        // worktree (its commands' writes and its commits included).
        QStringList paths = changedPaths(result.filesChanged);
        for (const QString &path : co_await isolation->scanChanges(*worktree)) {
            if (!paths.contains(path))
                paths.append(path);
        }
        // Must finish before changes is read on the next line, so that the result includes the
        // paths just recorded.
        co_await isolation->recordChanges(runID, paths);
        result.worktreeChanges = isolation->changes(runID);
    }
    result.report = box->get();
    // Salvage is a fallback for a run that never filled the box. It is skipped after a hard error,
    // because salvaged JSON without a status word reads as completed, whereas no report lets
    // status answer failed.
    if (!result.report && result.hardErrors.isEmpty())
        result.report = SubagentReport::salvage(finalText);
    result.finalText = AgentText::trimmedWithLineBreaks(finalText);
    result.worktree = worktree;
    result.usage = usage;
    // Finished copies the result, so each field has to be set before this point.
    publish(SubagentProgress{SubagentProgress::Finished{result}});
    co_return result;
}

} // namespace pellox
