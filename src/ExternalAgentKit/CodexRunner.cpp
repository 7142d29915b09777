/*
 * Runs the codex program for status, sign-in and agent runs. For a run, stream creates the
 * last-message file, frames the task, builds the arguments and starts runCodex. That coroutine
 * launches the process, passes each output line through CodexEventParser::parse into
 * CodexRun::fold, and builds the final result once the process has exited. The file has to exist
 * before launch, may be read only after exit, and is removed whether or not the launch works. A
 * launch failure fails the stream, whereas a failed run ends with an ordinary finished event.
 */
#include "ExternalAgentKit/CodexRunner.h"

#include "ExternalAgentKit/CodexEventParser.h"
#include "ExternalAgentKit/EventLine.h"
#include "ExternalAgentKit/ExternalAgentError.h"
#include "ExternalAgentKit/ExternalAgentInput.h"
#include "ExternalAgentKit/ProcessIO.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using Continuation = EventStream<ExternalAgentEvent>::Continuation;
using Parsed = CodexEventParser::ParsedLine;

const QString programName = u"codex"_s;

// The file the agent writes its last message to: made here first, empty and
// readable by the user alone, so the report is never open to others.
QString createLastMessageFile()
{
    const QString path = QDir::tempPath() + u"/codex-last-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".txt"_s;
    // O_EXCL refuses a path that already exists, a symbolic link included, and the mode applies
    // from creation, leaving no moment with wider access. Only the file itself is needed, so the
    // descriptor is closed at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

// The file's text, trimmed; none when it cannot be read. The file goes either way.
std::optional<QString> takeLastMessage(const QString &path)
{
    std::optional<QString> text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Text that does not decode leaves the result none, just like an unreadable file.
        if (const auto decoded = Text::decodeUtf8(file.readAll()))
            text = EventLine::trimBlankEnds(*decoded);
        file.close();
    }
    QFile::remove(path);
    return text;
}

// The run's state from its first line to its end; folded line by line.
struct CodexRun {
    // Summed over all turns of the run.
    QMap<QString, qint64> usage{};
    // Starts as the resumed session's id, if any, and is replaced when the agent names a thread.
    std::optional<QString> threadID{};
    // The fallback for the final message when the file gives no text.
    QString lastMessage{};
    bool startedReported = false;
    // Once set, the run counts as failed even if the process exits with 0.
    std::optional<QString> failureMessage{};

    void fold(const Parsed &line, const Continuation &out)
    {
        if (const auto *started = std::get_if<Parsed::ThreadStarted>(&line.value)) {
            // A start line without an id must not erase the id of a resumed session.
            if (started->id)
                threadID = started->id;
            out.yield(ExternalAgentEvent::started(threadID));
            startedReported = true;
        } else if (const auto *activity = std::get_if<Parsed::Activity>(&line.value)) {
            // Consumers get a started event ahead of the first activity even if the agent printed
            // no start line.
            if (!startedReported) {
                out.yield(ExternalAgentEvent::started(threadID));
                startedReported = true;
            }
            // Unlike Claude's, an empty message counts: it is the agent's last word.
            if (activity->kind == ExternalAgentActivityKind::message)
                lastMessage = activity->text;
            out.yield(ExternalAgentEvent::activity(activity->kind, activity->text));
        } else if (const auto *counts = std::get_if<Parsed::Usage>(&line.value)) {
            // A new key begins at 0, so turns reporting 100 and then 50 for one counter give 150.
            for (auto it = counts->counts.cbegin(); it != counts->counts.cend(); ++it)
                usage[it.key()] += it.value();
        } else if (const auto *failed = std::get_if<Parsed::TurnFailed>(&line.value)) {
            // The latest failure replaces an earlier one; activities and counts gathered so far
            // stay.
            failureMessage = failed->message;
        }
    }

    ExternalAgentResult result(int exitCode, const std::optional<QString> &fileText, const QString &stderrText) const
    {
        // Both signals must agree, because a turn can fail while the process still exits with 0.
        // The file's text is preferred, and a missing or empty file falls back to the last
        // streamed message.
        ExternalAgentResult result{.success = exitCode == 0 && !failureMessage,
                                   .finalMessage = fileText && !fileText->isEmpty() ? *fileText : lastMessage,
                                   .sessionID = threadID,
                                   .usage = usage};
        if (result.success) {
            // Only a successful run is searched for a question to the user.
            result.pendingQuestion = ExternalAgentInput::pendingQuestion(result.finalMessage);
            return result;
        }
        // The agent's own message wins over the exit code. With no message, code 2 and "bad flag"
        // on stderr, the detail is "exit 2" and then "bad flag" on the next line.
        QStringList detail{failureMessage.value_or(u"exit "_s + QString::number(exitCode))};
        if (!stderrText.isEmpty())
            detail << stderrText;
        result.failureDetail = detail.join(u'\n');
        return result;
    }
};

// Parameters are taken by value because the coroutine outlives the call in stream; references to
// the caller's locals would dangle after the first suspension.
QCoro::Task<> runCodex(std::unique_ptr<ProcessIO> io, std::optional<QString> resumeSessionID, QString lastMessagePath,
                       Continuation out)
{
    try {
        io->launch();
    } catch (const ProcessLaunchError &e) {
        // This path never reaches takeLastMessage, so the file is removed here.
        QFile::remove(lastMessagePath);
        out.fail(ExternalAgentError::spawnFailed(e.description()));
        co_return;
    }
    // The consumer left: the agent and everything it started go.
    const CancelRegistration stopOnCancel(out.cancelToken(), [agent = io.get()] {
        // The raw pointer is usable because the registration is a local and is destroyed before
        // the io parameter that owns the process.
        if (agent->isRunning())
            agent->terminate();
    });

    // Seeding the id lets a resumed run report its session before any line names a thread.
    CodexRun run{.threadID = resumeSessionID};
    try {
        while (const auto line = co_await io->readLine()) {
            // Lines that are no events are skipped without ending the run. fromUtf8 replaces
            // invalid bytes rather than failing.
            if (const auto parsed = CodexEventParser::parse(QString::fromUtf8(*line)))
                run.fold(*parsed, out);
        }
    } catch (const std::exception &) {
        // A failure the agent reported itself is kept, as it says more than the broken stream.
        // Setting the message also makes the run fail whatever the exit code.
        if (!run.failureMessage)
            run.failureMessage = u"output stream broke: "_s + describeError(std::current_exception());
        // Nobody reads the output any more, so the agent is stopped instead of being waited for
        // while it works on.
        if (io->isRunning())
            io->terminate();
    }
    // The agent may write its last message right up to its end, so the exit comes before reading
    // the file.
    const int exitCode = co_await io->waitForExit();
    // Read and deleted once the agent has ended, a cancelled run's too.
    const std::optional<QString> fileText = takeLastMessage(lastMessagePath);
    out.yield(ExternalAgentEvent::finished(run.result(exitCode, fileText, io->stderrTail().text())));
    out.finish();
}

} // namespace

CodexRunner::CodexRunner(ExternalAgentEnv env, AgentCommandLimits limits)
    : m_env(std::move(env))
    , m_limits(limits)
{
}

std::optional<QString> CodexRunner::installedBinary() const
{
    return m_env.find(programName);
}

QCoro::Task<ExternalAgentStatus> CodexRunner::status()
{
    const auto binary = installedBinary();
    if (!binary)
        co_return ExternalAgentStatus::notInstalled();
    // Failures to run the command become a status with the reason, so callers need not catch them.
    try {
        // Built apart: g++ 12 mishandles a braced list inside a co_await.
        const QStringList arguments{u"login"_s, u"status"_s};
        const auto captured = co_await AgentCommand::capture(*binary, arguments, m_env.childEnv(), m_limits);
        co_return parseLoginStatus(*binary, captured.exitCode, captured.output);
    } catch (...) {
        co_return ExternalAgentStatus::installedNotAuthed(*binary, u"login status failed: "_s + describeError(std::current_exception()));
    }
}

ExternalAgentStatus CodexRunner::parseLoginStatus(const QString &binary, int exitCode, const QString &output)
{
    const QString trimmed = EventLine::trimBlankEnds(output);
    // What the command printed serves as the explanation, with a fixed text when it printed
    // nothing.
    if (exitCode != 0)
        return ExternalAgentStatus::installedNotAuthed(binary, trimmed.isEmpty() ? u"not logged in"_s : trimmed);
    const QStringList lines = trimmed.split(u'\n', Qt::SkipEmptyParts);
    // Exit 0 is enough to be ready: empty output only means that no account is given. "Logged in"
    // followed by other lines gives "Logged in".
    return ExternalAgentStatus::ready(binary, lines.isEmpty() ? std::nullopt : std::optional(lines.first()));
}

QStringList CodexRunner::swiftPMWritableRoots(const QString &home)
{
    // Linux keeps SwiftPM's configuration and cache in these two.
    return {home + u"/.swiftpm"_s, home + u"/.cache/org.swift.swiftpm"_s};
}

QStringList CodexRunner::buildSandboxConfig(const QString &home)
{
    QStringList quoted;
    for (const QString &root : swiftPMWritableRoots(home))
        quoted << u'"' + root + u'"';
    // Each "-c" and its setting are separate arguments. For the home "/home/u" the last one is
    // sandbox_workspace_write.writable_roots=["/home/u/.swiftpm","/home/u/.cache/org.swift.swiftpm"].
    return {u"-c"_s, u"sandbox_workspace_write.network_access=true"_s, u"-c"_s,
            u"sandbox_workspace_write.writable_roots=["_s + quoted.join(u',') + u']'};
}

std::optional<QString> CodexRunner::buildGuidance(const QString &workingDirectory)
{
    const QDir folder(workingDirectory);
    // A directory of that name does not count.
    if (!QFileInfo(folder.filePath(u"Package.swift"_s)).isFile())
        return std::nullopt;
    const QString build = QFileInfo(folder.filePath(u"Makefile"_s)).isFile()
        ? u"build and test with `make build` and `make test` (they pass `--disable-sandbox`)"_s
        : u"build and test with `swift build --disable-sandbox` and `swift test --disable-sandbox`"_s;
    return u"Environment note: this is a Swift package. "_s + build
        + u". Dependencies resolve over the network on the first build."_s;
}

QStringList CodexRunner::execArguments(const ExternalAgentRequest &request, const QString &lastMessagePath,
                                       const QString &home, const std::optional<QString> &guidance)
{
    QStringList arguments{u"exec"_s};
    // The session id has to follow "resume" directly. This form sets the sandbox mode through a
    // "-c" setting, where a new run uses "--sandbox".
    if (request.resumeSessionID) {
        arguments << u"resume"_s << *request.resumeSessionID << u"--json"_s << u"-c"_s
                  << u"sandbox_mode=\"workspace-write\""_s;
    } else {
        arguments << u"--json"_s << u"--cd"_s << request.workingDirectory << u"--sandbox"_s << u"workspace-write"_s;
    }
    arguments << buildSandboxConfig(home) << u"--output-last-message"_s << lastMessagePath;
    if (request.model)
        arguments << u"--model"_s << *request.model;
    const bool guided = guidance && !guidance->isEmpty();
    // The prompt is one argument and comes last, after the options. Empty guidance counts as none,
    // which avoids a prompt starting with blank lines.
    arguments << (guided ? *guidance + u"\n\n"_s + request.task : request.task);
    return arguments;
}

EventStream<ExternalAgentEvent> CodexRunner::stream(ExternalAgentRequest request)
{
    const auto binary = installedBinary();
    // Checked before the file is created, so this return leaves nothing to clean up.
    if (!binary)
        return EventStream<ExternalAgentEvent>::failed(ExternalAgentError::notInstalled(ExternalAgentID::codex));
    const QString lastMessagePath = createLastMessageFile();
    ExternalAgentRequest framed = request;
    // Only the copy is framed. execArguments puts the build guidance ahead of the framed text,
    // outside the frame.
    framed.task = ExternalAgentInput::framedTask(request.task);
    const QStringList arguments =
        execArguments(framed, lastMessagePath, m_env.homeDirectory(), buildGuidance(request.workingDirectory));
    // The folder is the process's own for resumed runs too, which pass no "--cd".
    auto io = std::make_unique<ProcessIO>(ProcessIOOptions{.binary = *binary,
                                                           .arguments = arguments,
                                                           .workingDirectory = request.workingDirectory,
                                                           .environment = m_env.childEnv(),
                                                           .stderrMode = AgentStderr::tail});
    auto [events, out] = EventStream<ExternalAgentEvent>::create();
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped. A launch failure is therefore already in the stream when the caller receives it.
    runCodex(std::move(io), request.resumeSessionID, lastMessagePath, out);
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(events);
}

QCoro::Task<bool> CodexRunner::deviceLogin(std::function<void(QString)> onLine, CancelToken cancel)
{
    const auto binary = installedBinary();
    // Inside a coroutine this throw reaches the caller when the task is awaited, not at the call.
    if (!binary)
        throw ExternalAgentError::notInstalled(ExternalAgentID::codex);
    const QStringList arguments{u"login"_s, u"--device-auth"_s};
    co_return co_await AgentCommand::relayLines(*binary, arguments, m_env.childEnv(), std::move(onLine), std::move(cancel),
                                                m_limits);
}

} // namespace pellox
