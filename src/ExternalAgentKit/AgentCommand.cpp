/*
 * Runs a short program to its end, with its standard error merged into its output, under one
 * overall deadline. Both coroutines launch the process, read it line by line and then wait for its
 * exit status. capture collects the text and throws on a timeout, while relayLines hands lines on
 * as they arrive and treats a timeout or a cancel as an early stop.
 */
#include "ExternalAgentKit/AgentCommand.h"

#include "ExternalAgentKit/EventLine.h"
#include "ExternalAgentKit/ProcessIO.h"
#include "Support/Error.h"

using namespace Qt::StringLiterals;

namespace pellox::AgentCommand {

namespace {

ProcessIOOptions mergedOutput(QString binary, QStringList arguments, QMap<QString, QString> environment)
{
    return {.binary = std::move(binary),
            .arguments = std::move(arguments),
            .environment = std::move(environment),
            .stderrMode = AgentStderr::merged};
}

} // namespace

QCoro::Task<Captured> capture(QString binary, QStringList arguments, QMap<QString, QString> environment,
                              AgentCommandLimits limits)
{
    ProcessIO io(mergedOutput(std::move(binary), std::move(arguments), std::move(environment)));
    io.launch();
    // The deadline is one point in time for all reads, not a fresh allowance per line: with the
    // default 20 seconds, a program that prints every second is still stopped.
    const StreamWait bounded{.cancel = std::nullopt, .deadline = std::chrono::steady_clock::now() + limits.timeout};
    Captured captured;
    // A catch handler may not contain co_await, so it only sets this flag and the cleanup follows
    // after it.
    bool timedOut = false;
    try {
        while (const auto line = co_await io.readLine(bounded))
            captured.output += QString::fromUtf8(*line) + u'\n';
    } catch (const TimedOutError &) {
        timedOut = true;
    }
    if (timedOut) {
        // A hung check must not leave the program, or what it started, behind;
        // waiting for its end (the kill comes after the grace period) lets it go here.
        io.terminate();
        co_await io.waitForExit();
        throw TimedOutError();
    }
    captured.exitCode = co_await io.waitForExit();
    co_return captured;
}

QCoro::Task<bool> relayLines(QString binary, QStringList arguments, QMap<QString, QString> environment,
                             std::function<void(QString)> onLine, CancelToken cancel, AgentCommandLimits limits)
{
    ProcessIO io(mergedOutput(std::move(binary), std::move(arguments), std::move(environment)));
    io.launch();
    const StreamWait bounded{.cancel = cancel, .deadline = std::chrono::steady_clock::now() + limits.timeout};
    bool stopped = false;
    while (!stopped) {
        std::optional<QByteArray> line;
        try {
            line = co_await io.readLine(bounded);
        } catch (const CancelledError &) {
            stopped = true;
        } catch (const TimedOutError &) {
            stopped = true;
        }
        if (stopped) {
            io.terminate();
            break;
        }
        if (!line)
            break;
        const QString trimmed = EventLine::trimSpacesAndTabs(QString::fromUtf8(*line));
        if (!trimmed.isEmpty() && onLine)
            onLine(trimmed);
    }
    // co_await binds tighter than ==, so the awaited exit status is what is compared with 0.
    co_return co_await io.waitForExit() == 0;
}

} // namespace pellox::AgentCommand
