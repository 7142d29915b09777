/*
 * Runs the claude program for a task and turns its output lines into a stream of events ending in
 * one result. stream() frames the task, builds the arguments and hands the process to runClaude, a
 * coroutine that folds each parsed line into a ClaudeRun and draws the result from it after the
 * exit. The status check and the sign-in go through AgentCommand under the runner's time limits,
 * which the task run does not use.
 */
#include "ExternalAgentKit/ClaudeCodeRunner.h"

#include "ExternalAgentKit/ClaudeEventParser.h"
#include "ExternalAgentKit/EventLine.h"
#include "ExternalAgentKit/ExternalAgentError.h"
#include "ExternalAgentKit/ExternalAgentInput.h"
#include "ExternalAgentKit/ProcessIO.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Continuation = EventStream<ExternalAgentEvent>::Continuation;
using Parsed = ClaudeEventParser::ParsedLine;

const QString programName = u"claude"_s;

// A key not yet in the totals starts at 0: totals {a: 10} plus counts {a: 5, b: 3} give {a: 15, b:
// 3}.
void addCounts(QMap<QString, qint64> &totals, const QMap<QString, qint64> &counts)
{
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        totals[it.key()] += it.value();
}

// The run's state from its first line to its end; folded line by line.
struct ClaudeRun {
    QMap<QString, qint64> usage{};
    // Starts as the resumed session's id, if there is one, and gives way to the id the agent
    // reports.
    std::optional<QString> sessionID{};
    // Stands in as the final message when the result line has none or never comes.
    QString lastMessage{};
    bool startedReported = false;
    // Kept aside until the end, so its counts are added once, in result(); a later result line
    // replaces an earlier one.
    std::optional<Parsed::Finished> resultLine{};

    void fold(const Parsed &line, const Continuation &out)
    {
        if (const auto *started = std::get_if<Parsed::Started>(&line.value)) {
            if (started->id)
                sessionID = started->id;
            out.yield(ExternalAgentEvent::started(sessionID));
            startedReported = true;
        } else if (const auto *activity = std::get_if<Parsed::Activity>(&line.value)) {
            // Activity may come before any start line; the consumer still gets a started event
            // first, with the resumed id or none.
            if (!startedReported) {
                out.yield(ExternalAgentEvent::started(sessionID));
                startedReported = true;
            }
            if (activity->kind == ExternalAgentActivityKind::message && !activity->text.isEmpty())
                lastMessage = activity->text;
            out.yield(ExternalAgentEvent::activity(activity->kind, activity->text));
        } else if (const auto *counts = std::get_if<Parsed::Usage>(&line.value)) {
            addCounts(usage, counts->counts);
        } else if (const auto *finished = std::get_if<Parsed::Finished>(&line.value)) {
            resultLine = *finished;
        }
    }

    // Works on a copy of the totals, so the run itself stays unchanged. Without a result line the
    // run counts as failed even at exit status 0: status 1 with "boom" on standard error gives "no
    // result event (exit 1)", a line feed and "boom".
    ExternalAgentResult result(int exitCode, bool streamBroke, const QString &stderrText) const
    {
        ExternalAgentResult result{.success = false, .finalMessage = lastMessage, .sessionID = sessionID, .usage = usage};
        if (!resultLine) {
            QString detail = streamBroke ? u"output stream broke"_s : u"no result event (exit %1)"_s.arg(exitCode);
            if (!stderrText.isEmpty())
                detail += u'\n' + stderrText;
            result.failureDetail = detail;
            return result;
        }
        // The exit status does not count once the agent has reported its result.
        addCounts(result.usage, resultLine->usage);
        if (!resultLine->finalMessage.isEmpty())
            result.finalMessage = resultLine->finalMessage;
        result.success = resultLine->success;
        if (result.success) {
            // Only a successful run can leave a question open; a failed one returns its detail
            // instead.
            result.pendingQuestion = ExternalAgentInput::pendingQuestion(result.finalMessage);
            return result;
        }
        QStringList detail;
        if (!result.finalMessage.isEmpty())
            detail << result.finalMessage;
        if (!stderrText.isEmpty())
            detail << stderrText;
        result.failureDetail = detail.isEmpty() ? u"claude run failed (is_error)"_s : detail.join(u'\n');
        return result;
    }
};

// Owns the process through its parameter, which lives in the coroutine's frame until the end. A
// failed launch ends the stream with an error; any later trouble is reported inside a finished
// event, and the stream then closes normally.
QCoro::Task<> runClaude(std::unique_ptr<ProcessIO> io, std::optional<QString> resumeSessionID, Continuation out)
{
    try {
        io->launch();
    } catch (const ProcessLaunchError &e) {
        out.fail(ExternalAgentError::spawnFailed(e.description()));
        co_return;
    }
    // The consumer left: the agent and everything it started go.
    const CancelRegistration stopOnCancel(out.cancelToken(), [agent = io.get()] {
        // The callback borrows a raw pointer; the registration is a local, so it is destroyed
        // before the parameter that owns the process.
        if (agent->isRunning())
            agent->terminate();
    });

    ClaudeRun run{.sessionID = resumeSessionID};
    bool streamBroke = false;
    try {
        while (const auto line = co_await io->readLine()) {
            // Lines the parser gives nothing for are skipped and do not end the run.
            if (const auto parsed = ClaudeEventParser::parse(QString::fromUtf8(*line)))
                run.fold(*parsed, out);
        }
    } catch (const std::exception &) {
        // A broken stream does not discard what was folded so far: if the result line had already
        // come, it still decides the outcome.
        streamBroke = true;
        if (io->isRunning())
            io->terminate();
    }
    // The wait comes before the result is built, because the failure detail needs the exit status
    // and the standard error text collected by then.
    const int exitCode = co_await io->waitForExit();
    out.yield(ExternalAgentEvent::finished(run.result(exitCode, streamBroke, io->stderrTail().text())));
    out.finish();
}

} // namespace

ClaudeCodeRunner::ClaudeCodeRunner(ExternalAgentEnv env, AgentCommandLimits limits)
    : m_env(std::move(env))
    , m_limits(limits)
{
}

std::optional<QString> ClaudeCodeRunner::installedBinary() const
{
    return m_env.find(programName);
}

QCoro::Task<ExternalAgentStatus> ClaudeCodeRunner::status()
{
    const auto binary = installedBinary();
    if (!binary)
        co_return ExternalAgentStatus::notInstalled();
    try {
        // Built apart: g++ 12 mishandles a braced list inside a co_await.
        const QStringList arguments{u"auth"_s, u"status"_s};
        const auto captured = co_await AgentCommand::capture(*binary, arguments, m_env.childEnv(), m_limits);
        co_return parseAuthStatus(*binary, captured.exitCode, captured.output);
    } catch (...) {
        // Timeouts and launch failures from capture end up here too, so the caller gets a status
        // with the reason instead of an exception.
        co_return ExternalAgentStatus::installedNotAuthed(*binary, u"auth status failed: "_s + describeError(std::current_exception()));
    }
}

QStringList ClaudeCodeRunner::execArguments(const ExternalAgentRequest &request)
{
    QStringList arguments{u"--print"_s, u"--output-format"_s, u"stream-json"_s, u"--verbose"_s};
    if (request.resumeSessionID)
        arguments << u"--resume"_s << *request.resumeSessionID;
    arguments << u"--permission-mode"_s << u"acceptEdits"_s << u"--allowedTools"_s
              << u"Bash,Read,Edit,Write,Glob,Grep,NotebookEdit"_s;
    if (request.model)
        arguments << u"--model"_s << *request.model;
    // "--" ends the options, so a task that begins with a dash is not read as one.
    arguments << u"--"_s << request.task;
    return arguments;
}

// Parses from the first brace to the end of the text, so leading text is tolerated but trailing
// text is not: 'note {"a":1}' gives the object, '{"a":1} done' gives nothing.
std::optional<QJsonObject> ClaudeCodeRunner::firstJSONObject(const QString &text)
{
    const qsizetype brace = text.indexOf(u'{');
    if (brace < 0)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(brace).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

ExternalAgentStatus ClaudeCodeRunner::parseAuthStatus(const QString &binary, int exitCode, const QString &output)
{
    Q_UNUSED(exitCode); // the JSON decides, whatever the status
    const QString trimmed = EventLine::trimBlankEnds(output);
    const auto object = firstJSONObject(trimmed);
    const QJsonValue loggedIn = object ? object->value(u"loggedIn") : QJsonValue();
    // Accepts true or a nonzero number; a string such as "true", a missing key or output without
    // an object counts as signed out.
    const bool signedIn = loggedIn.isBool() ? loggedIn.toBool() : (loggedIn.isDouble() && loggedIn.toDouble() != 0);
    if (!signedIn)
        return ExternalAgentStatus::installedNotAuthed(binary, trimmed.isEmpty() ? u"not logged in"_s : trimmed);

    QStringList account;
    // The object is known to exist here, since without one the check above has already returned.
    for (const QStringView key : {u"authMethod", u"apiProvider"}) {
        const QJsonValue value = object->value(key);
        if (value.isString() && !value.toString().isEmpty() && value.toString() != u"none")
            account << value.toString();
    }
    // Two usable values "x" and "y" are joined with a middle dot between them; if both were left
    // out, the account stays unset rather than empty.
    return ExternalAgentStatus::ready(binary, account.isEmpty() ? std::nullopt : std::optional(account.join(u" \u00B7 "_s)));
}

EventStream<ExternalAgentEvent> ClaudeCodeRunner::stream(ExternalAgentRequest request)
{
    const auto binary = installedBinary();
    if (!binary)
        return EventStream<ExternalAgentEvent>::failed(ExternalAgentError::notInstalled(ExternalAgentID::claude));
    // Only the copy carries the framed task; the session id and the working directory are the same
    // in both.
    ExternalAgentRequest framed = request;
    framed.task = ExternalAgentInput::framedTask(request.task);
    auto io = std::make_unique<ProcessIO>(ProcessIOOptions{.binary = *binary,
                                                           .arguments = execArguments(framed),
                                                           .workingDirectory = request.workingDirectory,
                                                           .environment = m_env.childEnv(),
                                                           .stderrMode = AgentStderr::tail});
    auto [events, out] = EventStream<ExternalAgentEvent>::create();
    // Not awaited: a QCoro task starts at once and goes on after its handle is dropped, so the
    // launch is tried before this method returns.
    runClaude(std::move(io), request.resumeSessionID, out);
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(events);
}

// Being a coroutine, it delivers the not-installed error when the task is awaited, not at the
// call.
QCoro::Task<bool> ClaudeCodeRunner::deviceLogin(std::function<void(QString)> onLine, CancelToken cancel)
{
    const auto binary = installedBinary();
    if (!binary)
        throw ExternalAgentError::notInstalled(ExternalAgentID::claude);
    const QStringList arguments{u"auth"_s, u"login"_s};
    co_return co_await AgentCommand::relayLines(*binary, arguments, m_env.childEnv(), std::move(onLine), std::move(cancel),
                                                m_limits);
}

} // namespace pellox
