#include "Sandbox/SandboxRunner.h"

#include "Sandbox/Seatbelt.h"
#include "Support/StatusPipe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace pellox::SandboxRunner {

namespace {

ProcessOutcome notRun(const QString &why)
{
    ProcessOutcome outcome{.exitCode = -1, .failedToStart = true};
    outcome.standardError = (QString::fromUtf16(kNotRunPrefix) + why).toUtf8();
    return outcome;
}

// What bubblewrap wrote to its status pipe: "child-pid" before it sets up the
// sandbox and "exit-code" only for a program it executed, so a run without
// "exit-code" never ran the command.
bool reportsExitCode(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(u"exit-code"_s))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, SandboxProfile profile, Options options)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        co_return notRun(u"sandboxed commands are started from the application's main thread only."_s);
    const QFileInfo launcher(Seatbelt::executable());
    if (!launcher.isFile() || !launcher.isExecutable())
        co_return notRun(u"bubblewrap (%1) is not installed; install it with `sudo apt install bubblewrap`."_s.arg(
            Seatbelt::executable()));
    StatusPipe status;
    if (!status.open())
        co_return notRun(u"cannot create a pipe: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));

    const Seatbelt::Command command = Seatbelt::wrap(
        program, arguments, profile,
        {.workingDirectory = options.process.workingDirectory, .statusDescriptor = status.writeEnd});
    ProcessOptions processOptions = options.process;
    processOptions.environment = Seatbelt::environment(
        options.process.environment.value_or(QProcessEnvironment::systemEnvironment()), options.extraEnv);
    processOptions.inheritedDescriptors = {status.writeEnd};
    // Not the user's kernel keys: the command starts in a keyring of its own.
    processOptions.newSessionKeyring = true;
    ProcessOutcome outcome = co_await ChildProcess::run(command.program, command.arguments, processOptions);

    if (outcome.failedToStart)
        co_return notRun(QString::fromUtf8(outcome.standardError));
    const bool endedFromOutside = outcome.timedOut || outcome.cancelled || outcome.outputLimitExceeded || outcome.crashed;
    if (!reportsExitCode(status.readAll()) && !endedFromOutside) {
        // bubblewrap's own message ("bwrap: Can't mkdir …", "bwrap: execvp …")
        // is all its standard error holds: the command never ran.
        const QString why = QString::fromUtf8(outcome.standardError).trimmed();
        co_return notRun(why.isEmpty() ? u"bubblewrap exited with status %1."_s.arg(outcome.exitCode) : why);
    }
    // A program the file size bound ended dies by its signal, which no
    // shell reports when the program was the shell's last command.
    if (profile.bounds && profile.bounds->fileBytes && outcome.exitCode == 128 + SIGXFSZ) {
        if (!outcome.standardError.isEmpty() && !outcome.standardError.endsWith('\n'))
            outcome.standardError += '\n';
        outcome.standardError += u"The command was ended: it wrote a file larger than the sandbox's bound of %1 bytes."_s
                                     .arg(*profile.bounds->fileBytes)
                                     .toUtf8();
    }
    co_return outcome;
}

} // namespace pellox::SandboxRunner
