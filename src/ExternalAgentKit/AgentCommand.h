#pragma once

#include "Support/CancelToken.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace pellox {

// How long an agent's status check or sign-in may take before it is stopped.
struct AgentCommandLimits {
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};
};

// The short commands of an agent (its status check and its sign-in): output
// and errors on one pipe, the application's working directory, standard
// input the null device, and a bound, past which the program is stopped with
// everything it started.
namespace AgentCommand {

struct Captured {
    int exitCode = -1;
    QString output{}; // every line followed by a line feed
};

// Runs the program to its end. Throws ProcessLaunchError when it cannot
// start, TimedOutError ("timed out") when it outlasts the limit.
QCoro::Task<Captured> capture(QString binary, QStringList arguments, QMap<QString, QString> environment,
                              AgentCommandLimits limits);

// Passes each output line, trimmed of spaces and tabs, to `onLine` unless it
// is blank; true when the program exited with status 0. When `cancel` fires
// or the limit passes the program is stopped and the outcome is that of its
// exit (false unless it still exits with 0). Throws ProcessLaunchError when
// it cannot start.
QCoro::Task<bool> relayLines(QString binary, QStringList arguments, QMap<QString, QString> environment,
                             std::function<void(QString)> onLine, CancelToken cancel, AgentCommandLimits limits);

} // namespace AgentCommand
} // namespace pellox
