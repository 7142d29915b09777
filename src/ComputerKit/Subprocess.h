#pragma once

#include <QString>
#include <QStringList>
#include <QCoroTask>

// Desktop control's runner for one-shot system tools (screenshots, opening
// applications, scripts). It never fails: every failure comes back in the
// Result. Distinct from the workspace tools' runner of the same name.
namespace pellox::ComputerKit::Subprocess {

struct Result {
    QString stdout{};    // UTF-8, trimmed; empty when nothing (valid) was written
    QString stderr{};
    int code = -1;       // the exit status (the signal's number when a signal ended it); -1: never started
    bool timedOut = false; // the time-out expired while the tool still ran
};

// Runs `executable` (an absolute path) with `arguments`, no shell in between.
// Output goes to 0600 `pellox-computer-out-<UUID>` and `pellox-computer-err-<UUID>` files, read whole after the
// exit and deleted. On time-out the tool's process group gets SIGTERM and,
// 0.3 s later, SIGKILL: a tool that ignores the request cannot hold the
// caller.
QCoro::Task<Result> run(QString executable, QStringList arguments, double timeoutSeconds);

} // namespace pellox::ComputerKit::Subprocess
