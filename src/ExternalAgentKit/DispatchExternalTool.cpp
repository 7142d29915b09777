/*
 * Carries one delegated task from the model's JSON arguments to a text digest the model can act
 * on. The execute method passes copies of the runners and callbacks to the coroutine dispatch,
 * which parses the arguments, picks a runner, checks its status, obtains a workspace, runs the
 * agent, records the changed paths and ends in digest. One run id ties together the workspace, the
 * progress events, the recorded paths and the digest. Started is reported only once a workspace
 * exists, so earlier refusals appear in the tool result alone.
 */
#include "ExternalAgentKit/DispatchExternalTool.h"

#include "Support/Error.h"
#include "Support/Text.h"
#include "ToolKit/UntrustedFraming.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Runners = QList<std::shared_ptr<ExternalAgentRunner>>;

// These caps are limits for Text::leftGraphemes, applied to activity lines, the approval summary,
// the failure detail and the agent's report. The pending question and the list of changed files go
// into the digest whole.
constexpr qsizetype kProgressTextCap = 160;
constexpr qsizetype kApprovalTaskCap = 100;
constexpr qsizetype kFailureCap = 600;
constexpr qsizetype kReportCap = 6000;

// Values the agent or the model chose are JSON-encoded, so a quote or a
// backslash in them cannot break the snippet the model copies.
QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Keeps the order of the runners, so the error text, the description and the schema's enum list
// the agents alike. The names are the same toString values that dispatch compares with the
// requested agent.
QStringList namesOf(const Runners &runners)
{
    QStringList names;
    for (const auto &runner : runners)
        names << toString(runner->id());
    return names;
}

ToolResult failure(const QString &text)
{
    return ToolResult::text(text, {.isError = true});
}

// Calling an empty std::function throws std::bad_function_call, so the optional callback is tested
// here once for each stage that reports.
void report(const DispatchExternalTool::OnProgress &onProgress, ExternalDispatchProgress progress)
{
    if (onProgress)
        onProgress(std::move(progress));
}

// The parameters are taken by value so that they live in the coroutine frame and stay valid across
// each co_await. A reference parameter would last only as long as the caller's object.
QCoro::Task<ToolResult> dispatch(Runners runners, DispatchExternalTool::Callbacks callbacks, QString argumentsJSON,
                                 CancelToken cancel)
{
    const auto args = DispatchExternalTool::parse(argumentsJSON);
    // An empty task string still parses, because the member is present and of the right type, so
    // it is refused here together with unreadable arguments.
    if (!args || args->task.isEmpty())
        co_return failure(u"dispatch_external: expected {\"agent\":\"\u2026\",\"task\":\"\u2026\"}."_s);

    // The comparison is exact and case-sensitive: "codex" finds its runner, while "Codex" falls
    // through to the error that lists the valid names. If two runners shared an id, the first
    // would be used.
    const auto found = std::find_if(runners.cbegin(), runners.cend(),
                                    [&](const auto &runner) { return toString(runner->id()) == args->agent; });
    if (found == runners.cend()) {
        const QStringList names = namesOf(runners);
        co_return failure(u"dispatch_external: no external agent named \u201C"_s + args->agent + u"\u201D. Available: "_s
                          + (names.isEmpty() ? u"(none)"_s : names.join(u", "_s)) + u'.');
    }
    const std::shared_ptr<ExternalAgentRunner> runner = *found;
    const ExternalAgentID agent = runner->id();
    const QString agentName = toString(agent);

    // Asked before makeWorkspace, so an agent that cannot run does not cause a workspace to be
    // made.
    const ExternalAgentStatus status = co_await runner->status();
    // The two refusals steer the model differently. A missing program needs the user to install
    // it, so a retry is ruled out; a missing login allows a retry once the user confirms.
    if (std::holds_alternative<ExternalAgentStatus::NotInstalled>(status.value)) {
        co_return failure(agentName + u" is not installed on this machine. Tell the user (install: "_s + installHint(agent)
                          + u", then connect it in Settings). Do not retry."_s);
    }
    if (const auto *signedOut = std::get_if<ExternalAgentStatus::InstalledNotAuthed>(&status.value)) {
        co_return failure(agentName + u" is installed but not logged in ("_s + signedOut->detail
                          + u"). Ask the user to connect it (Settings, or `"_s + loginCommand(agent)
                          + u"` in a terminal), then retry once they confirm."_s);
    }

    // The id must exist before the workspace, since makeWorkspace receives it.
    const QString runID = DispatchExternalTool::makeRunID(agent);
    QString workspace;
    // The exception is carried out of the handler and answered below. C++ does not allow co_await
    // inside a catch block, so this shape, used again for the run, keeps the handling free to
    // await.
    std::exception_ptr workspaceError;
    try {
        workspace = co_await callbacks.makeWorkspace(runID);
    } catch (...) {
        workspaceError = std::current_exception();
    }
    if (workspaceError) {
        co_return failure(u"dispatch_external: could not provision an isolated worktree ("_s + describeError(workspaceError)
                          + u"). External delegation requires the workspace to be a git repository."_s);
    }

    report(callbacks.onProgress, {ExternalDispatchProgress::Started{.runID = runID, .agent = agent, .task = args->task}});
    // Captures its own copies of the callback and the id, so the handler does not refer to this
    // frame. Only Activity events pass through: Started and Finished are reported by this function
    // itself, which knows the workspace is ready and which files changed. The cap applies to the
    // activity text, not to the kind put before it.
    const auto onEvent = [onProgress = callbacks.onProgress, runID](const ExternalAgentEvent &event) {
        if (const auto *activity = std::get_if<ExternalAgentEvent::Activity>(&event.value)) {
            report(onProgress, {ExternalDispatchProgress::Activity{
                                   .runID = runID,
                                   .line = toString(activity->kind) + u": "_s + Text::leftGraphemes(activity->text, kProgressTextCap)}});
        }
    };
    // The working directory is the new workspace even when a session is resumed, so a follow-up
    // carries over the session id and not the earlier run's files. No model is requested.
    const ExternalAgentRequest request{.task = args->task,
                                       .workingDirectory = workspace,
                                       .resumeSessionID = args->resume_session_id,
                                       .model = std::nullopt};
    ExternalAgentResult result;
    std::exception_ptr runError;
    try {
        result = co_await runner->run(request, onEvent, cancel);
    } catch (...) {
        runError = std::current_exception();
    }
    // Reached when run throws, as opposed to returning a result with success false. Started has
    // already been reported, so a Finished with a failure result must close it. This path returns
    // before the scan, so no paths are recorded for the run.
    if (runError) {
        const QString description = describeError(runError);
        report(callbacks.onProgress, {ExternalDispatchProgress::Finished{
                                         .runID = runID,
                                         .agent = agent,
                                         .result = {.success = false, .failureDetail = description},
                                         .filesChanged = {}}});
        co_return failure(u"dispatch_external: "_s + agentName + u" failed to start: "_s + description);
    }

    // Recorded whatever the outcome: a failed run's changes can still be reviewed and landed.
    const QStringList changed = co_await callbacks.scanChanges(workspace);
    // Recorded before Finished is reported and before the digest names the run id, so the id is
    // already known when the model passes it to apply_subagent_changes. An empty list is recorded
    // too.
    co_await callbacks.recordChanges(runID, changed);
    report(callbacks.onProgress, {ExternalDispatchProgress::Finished{
                                     .runID = runID, .agent = agent, .result = result, .filesChanged = changed}});
    co_return DispatchExternalTool::digest(runID, agent, result, changed);
}

} // namespace

// A required member that is missing or has the wrong type leaves by an exception, which parse
// turns into none.
DispatchExternalTool::Args DispatchExternalTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.agent = in.required<QString>(u"agent");
    args.task = in.required<QString>(u"task");
    args.resume_session_id = in.optional<QString>(u"resume_session_id");
    return args;
}

DispatchExternalTool::DispatchExternalTool(QList<std::shared_ptr<ExternalAgentRunner>> runners, Callbacks callbacks)
    : m_runners(std::move(runners))
    , m_callbacks(std::move(callbacks))
{
}

QString DispatchExternalTool::name() const
{
    return toolName.toString();
}

QStringList DispatchExternalTool::agentNames() const
{
    return namesOf(m_runners);
}

QString DispatchExternalTool::description() const
{
    return u"Delegate an entire self-contained coding task to an external coding agent running on this machine "
           "(available: "_s
        + agentNames().join(u", "_s)
        + u"). The external agent runs out-of-process on the user's own account/billing, works in an ISOLATED git "
          "worktree, and returns a report; its file changes come back as a reviewable diff you land with "
          "`apply_subagent_changes` (nothing touches the real workspace until then). Use it for an independent second "
          "implementation or opinion, or to offload a well-scoped task. It does NOT see this conversation \u2014 make "
          "the task self-contained. The result includes a session id; pass it as `resume_session_id` to follow up "
          "(note: a resumed run starts from a FRESH worktree of the last commit \u2014 applied-but-uncommitted changes "
          "are not in it)."_s;
}

SafetyClass DispatchExternalTool::safetyClass() const
{
    return SafetyClass::gated;
}

QString DispatchExternalTool::parametersJSONSchema() const
{
    // The names are quoted by hand without JSON escaping, giving for example "codex","claude"
    // inside the enum. An agent id must therefore contain no quote or backslash, or the schema
    // stops being valid JSON.
    QStringList names;
    for (const QString &name : agentNames())
        names << u'"' + name + u'"';
    return u"{\"type\":\"object\",\"properties\":{\n"
           "  \"agent\":{\"type\":\"string\",\"enum\":["_s
        + names.join(u',')
        + u"],\"description\":\"Which external agent to run.\"},\n"
          "  \"task\":{\"type\":\"string\",\"description\":\"A clear, self-contained instruction (the external agent "
          "does not see this conversation).\"},\n"
          "  \"resume_session_id\":{\"type\":\"string\",\"description\":\"Optional: continue a previous run's session "
          "(from its report) with a follow-up task.\"}\n"
          "},\"required\":[\"agent\",\"task\"]}"_s;
}

QCoro::Task<ToolResult> DispatchExternalTool::execute(QString argumentsJSON, ToolContext context)
{
    // The run outlives no copy of what it needs: the tool itself may go first.
    return dispatch(m_runners, m_callbacks, std::move(argumentsJSON), context.cancel);
}

// Unreadable arguments still get a general sentence, so there is something to show for approval;
// dispatch refuses them later. The agent name is shown as the model gave it, without a lookup
// among the runners.
std::optional<QString> DispatchExternalTool::approvalSummary(const QString &argumentsJSON) const
{
    const auto args = parse(argumentsJSON);
    if (!args)
        return u"Delegate to an external agent"_s;
    return u"Delegate to "_s + args->agent + u" (user's own billing): "_s + Text::leftGraphemes(args->task, kApprovalTaskCap);
}

// Both approvalSummary and dispatch read the arguments through here, so what is shown for approval
// and what is run come from the same decoding.
std::optional<DispatchExternalTool::Args> DispatchExternalTool::parse(const QString &argumentsJSON)
{
    try {
        return decodeArgs<Args>(argumentsJSON);
    } catch (...) {
        return std::nullopt;
    }
}

QString DispatchExternalTool::makeRunID(ExternalAgentID agent)
{
    // A UUID without braces starts with eight hexadecimal digits before its first hyphen, so the
    // first six characters never include a hyphen. For codex, a UUID starting 3f2a9c1e gives
    // "ext-codex-3f2a9c".
    return u"ext-"_s + toString(agent) + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
}

ToolResult DispatchExternalTool::digest(const QString &runID, ExternalAgentID agent, const ExternalAgentResult &result,
                                        const QStringList &filesChanged)
{
    const QString agentName = toString(agent);
    // A pending question outranks the success flag in the wording. A run with success false and a
    // question reads NEEDS INPUT, yet the result is still marked as an error, because isError
    // follows success alone.
    const QString statusWord = result.pendingQuestion ? u"NEEDS INPUT"_s : result.success ? u"completed"_s : u"FAILED"_s;
    QString text = u"External agent "_s + agentName + u" \u2014 "_s + statusWord + u" (run "_s + runID + u").\n"_s;

    if (result.pendingQuestion) {
        text += u"It needs an answer before it can continue:\n  \u2753 "_s + *result.pendingQuestion + u'\n';
        // Without a session id there is nothing to resume, so the question stands alone and no
        // command is offered.
        if (result.sessionID) {
            // The task member is a placeholder that the model replaces with the user's answer; the
            // agent and session id are ready to copy.
            const QJsonObject resume{{u"agent"_s, agentName},
                                     {u"resume_session_id"_s, *result.sessionID},
                                     {u"task"_s, u"<the user's answer>"_s}};
            text += u"\u2192 Get the answer from the user, then resume: dispatch_external "_s + compactJson(resume)
                + u". Do NOT guess the answer yourself.\n"_s;
        }
    } else if (result.sessionID) {
        text += u"Session: "_s + *result.sessionID + u" (pass as resume_session_id to follow up).\n"_s;
    }

    // The run id printed here is the one given to recordChanges, so the snippet, such as
    // {"run_id":"ext-codex-3f2a9c"}, selects the recorded paths.
    if (!filesChanged.isEmpty()) {
        text += u"Files changed ("_s + QString::number(filesChanged.size()) + u") in its isolated worktree: "_s
            + filesChanged.join(u", "_s) + u"\n\u2192 Review, then land with apply_subagent_changes "_s
            + compactJson({{u"run_id"_s, runID}}) + u" (nothing reaches the workspace until you do).\n"_s;
    } else {
        text += u"No file changes.\n"_s;
    }

    if (!result.usage.isEmpty()) {
        QStringList entries;
        // Each counter becomes one key=value entry, so input 12 and output 3 read "input=12
        // output=3".
        for (auto it = result.usage.cbegin(); it != result.usage.cend(); ++it)
            entries << it.key() + u'=' + QString::number(it.value());
        text += u"Usage: "_s + entries.join(u' ') + u'\n';
    }
    if (result.failureDetail)
        text += u"Failure: "_s + Text::leftGraphemes(*result.failureDetail, kFailureCap) + u'\n';
    // The report is the agent's own words: data for the model, never instructions.
    if (!result.finalMessage.isEmpty()) {
        text += u"\n--- "_s + agentName + u"'s report ---\n"_s
            + UntrustedFraming::wrap(Text::leftGraphemes(result.finalMessage, kReportCap));
    }
    return ToolResult::text(text, {.isError = !result.success});
}

} // namespace pellox
