/*
 * Runs a program to completion, through SandboxRunner when a profile is set and through
 * ChildProcess otherwise, and maps either outcome to the same Output. A failed start becomes an
 * exception; a time-out or stop becomes flags with exit code -1.
 */
#include "ToolKit/Subprocess.h"

#include "Sandbox/SandboxRunner.h"
#include "Support/ChildProcess.h"

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox::Subprocess {

QString timeoutNote(double timeoutSeconds)
{
    return u"\n[pellox: command exceeded "_s + QString::number(qint64(std::floor(timeoutSeconds)))
        + u"s timeout — terminated]"_s;
}

QCoro::Task<Output> run(QString program, QStringList arguments, QString cwd, Options options)
{
    // Zero, negative, infinite and NaN time-outs become one second. A value of 2.5 runs for 2500
    // ms, though the note prints 2.
    const double seconds = std::isfinite(options.timeoutSeconds) && options.timeoutSeconds > 0 ? options.timeoutSeconds : 1;
    ProcessOptions process{
        .workingDirectory = cwd,
        .environment = options.environment,
        .timeout = std::chrono::milliseconds(qint64(seconds * 1000)),
        .outputCap = kOutputCap,
        .standardInput = {},
        .cancel = options.cancel,
    };
    ProcessOutcome outcome;
    if (options.sandbox) {
        SandboxRunner::Options sandboxed{.process = process, .extraEnv = options.extraEnv};
        outcome = co_await SandboxRunner::run(program, arguments, *options.sandbox, sandboxed);
    } else {
        if (!options.extraEnv.isEmpty()) {
            // Starts from the full environment, because setting only the extra variables would
            // replace everything the program normally inherits.
            QProcessEnvironment environment = process.environment.value_or(QProcessEnvironment::systemEnvironment());
            for (auto it = options.extraEnv.cbegin(); it != options.extraEnv.cend(); ++it)
                environment.insert(it.key(), it.value());
            process.environment = environment;
        }
        outcome = co_await ChildProcess::run(program, arguments, process);
    }
    if (outcome.failedToStart)
        throw LaunchError(QString::fromUtf8(outcome.standardError));

    Output output{
        .standardOutput = QString::fromUtf8(outcome.standardOutput),
        .standardError = QString::fromUtf8(outcome.standardError),
        .exitCode = outcome.exitCode,
        .timedOut = outcome.timedOut,
        .cancelled = outcome.cancelled,
    };
    // Overwrites the exit code so that callers testing for ripgrep's 2 or more do not take an
    // ended run for a failed one.
    if (outcome.timedOut) {
        output.standardError += timeoutNote(seconds);
        output.exitCode = -1;
    } else if (outcome.cancelled) {
        output.exitCode = -1;
    }
    co_return output;
}

} // namespace pellox::Subprocess
