#include "Support/ChildProcess.h"
#include "Support/Paths.h"

#include "Support/OneShot.h"

#include <QCoroProcess>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace pellox::ChildProcess {

namespace {

QByteArray readCapped(const QString &path, qint64 cap, qint64 *wholeSize)
{
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) {
        *wholeSize = file.size();
        data = file.read(cap);
    }
    file.close();
    QFile::remove(path);
    return data;
}

// Resumes on the process's next state change or after `timeout`. (QCoro's signal
// awaiter trips over QProcess's private-signal tag, so this is done by hand.)
QCoro::Task<> stateChange(QProcess *process, std::chrono::milliseconds timeout)
{
    auto [changed, answer] = OneShot<bool>::create(false);
    auto holder = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
    const auto connection = QObject::connect(process, &QProcess::stateChanged, process, [holder] { holder->resume(true); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [holder] { holder->resume(false); });
    timer.start(timeout);
    co_await changed;
    QObject::disconnect(connection);
}

} // namespace

void useOwnProcessGroup(QProcess &process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void stopGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() == QProcess::NotRunning)
        return;
    ::kill(-pid_t(pid), SIGTERM);
    QPointer<QProcess> guard(&process);
    QTimer::singleShot(300, &process, [guard, pid] {
        if (guard && guard->state() != QProcess::NotRunning)
            ::kill(-pid_t(pid), SIGKILL);
    });
}

QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, ProcessOptions options)
{
    ProcessOutcome outcome;
    if (options.cancel.isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }

    const QString outPath = Paths::createTempFile(QStringLiteral("proc"));
    const QString errPath = Paths::createTempFile(QStringLiteral("proc"));

    auto process = std::make_unique<QProcess>();
    useOwnProcessGroup(*process);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    if (options.environment)
        process->setProcessEnvironment(*options.environment);
    process->setStandardOutputFile(outPath);
    process->setStandardErrorFile(errPath);
    if (options.standardInput.isEmpty())
        process->setStandardInputFile(QProcess::nullDevice());

    process->start(QIODevice::ReadWrite);
    // A program that cannot be executed ends the Starting state without ever
    // emitting started(), so wait for the state to change rather than for started().
    while (process->state() == QProcess::Starting)
        co_await stateChange(process.get(), std::chrono::seconds(10));
    if (process->state() != QProcess::Running) {
        outcome.failedToStart = true;
        outcome.standardError = process->errorString().toUtf8();
        QFile::remove(outPath);
        QFile::remove(errPath);
        co_return outcome;
    }
    if (!options.standardInput.isEmpty()) {
        process->write(options.standardInput);
        process->closeWriteChannel();
    }

    QPointer<QProcess> guard(process.get());
    bool cancelled = false;
    CancelRegistration onCancel(options.cancel, [guard, &cancelled] {
        if (!guard)
            return;
        // The token may fire from another thread; stop the group on the process's own.
        QMetaObject::invokeMethod(guard, [guard, &cancelled] {
            if (guard && guard->state() != QProcess::NotRunning) {
                cancelled = true;
                stopGroup(*guard);
            }
        }, Qt::QueuedConnection);
    });

    bool finished = co_await qCoro(*process).waitForFinished(options.timeout);
    if (!finished && process->state() != QProcess::NotRunning) {
        outcome.timedOut = !cancelled;
        stopGroup(*process);
        finished = co_await qCoro(*process).waitForFinished(5'000);
        if (!finished) {
            ::kill(-pid_t(process->processId()), SIGKILL);
            co_await qCoro(*process).waitForFinished(5'000);
        }
    }
    outcome.cancelled = cancelled;
    outcome.crashed = process->exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process->exitCode();
    outcome.standardOutput = readCapped(outPath, options.outputCap, &outcome.standardOutputSize);
    outcome.standardError = readCapped(errPath, options.outputCap, &outcome.standardErrorSize);
    co_return outcome;
}

} // namespace pellox::ChildProcess
