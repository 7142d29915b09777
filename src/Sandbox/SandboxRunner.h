#pragma once

#include "Sandbox/SandboxProfile.h"
#include "Support/ChildProcess.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

namespace pellox::SandboxRunner {

struct Options {
    // The run's folder, time-out, caps, input and cancellation. `environment` is
    // where the allowed variables are taken from (absent: the application's);
    // only those reach the command.
    ProcessOptions process{};
    QMap<QString, QString> extraEnv{}; // added over the allowed variables
};

// The start of every refusal and set-up failure: the command did not run.
inline constexpr char16_t kNotRunPrefix[] = u"The command sandbox could not start, so the command did not run: ";

// Runs `program` with `arguments` under `profile` (Seatbelt::wrap) through
// ChildProcess::run, so under the reaper as every command: bubblewrap is the
// reaper's command, and the command runs in bubblewrap's pid namespace, which
// ends with it, and in a new anonymous session keyring rather than the user's. Only from the application's main thread: bubblewrap dies with
// the thread that started it, and a worker thread may end before the command.
//
// When the sandbox cannot be set up (bubblewrap missing, no user namespaces,
// a path that cannot be bound) or the program cannot be executed inside it,
// nothing runs and the outcome is `failedToStart` with a standard error that
// begins with kNotRunPrefix and says why. The command is never run unconfined.
QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, SandboxProfile profile, Options options = {});

} // namespace pellox::SandboxRunner
