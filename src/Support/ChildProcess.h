#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <chrono>
#include <optional>

namespace pellox {

struct ProcessOutcome {
    int exitCode = -1;
    QByteArray standardOutput{}; // read up to the cap
    QByteArray standardError{};  // read up to the cap
    qint64 standardOutputSize = 0; // whole size written, before the cap
    qint64 standardErrorSize = 0;
    bool timedOut = false;
    bool cancelled = false;
    bool crashed = false;        // killed by a signal
    bool failedToStart = false;
    bool outputLimitExceeded = false; // a stream passed ProcessOptions::outputLimit; the run was ended
};

struct ProcessOptions {
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment; // absent: the current environment
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    qint64 outputCap = 1024 * 1024;                  // bytes kept of each stream
    qint64 outputLimit = 256 * 1024 * 1024;          // bytes on disk per stream past which the run is ended; negative: none
    QByteArray standardInput;                       // empty: the null device
    CancelToken cancel;
    QString tempFileTag = QStringLiteral("proc");    // output files are `pellox-<tag>-<UUID>`
};

namespace ChildProcess {

// Makes `process` start in a process group of its own, so that stopping it
// also stops whatever it spawned.
void useOwnProcessGroup(QProcess &process);

// SIGTERM to the whole group now, SIGKILL 0.3 s later if it is still running.
void stopGroup(QProcess &process);

// The `pellox-reaper` helper: next to the application, else where this build
// put it. Empty when neither exists.
QString reaperPath();

// Runs a program (never through a shell) to completion, under `pellox-reaper`:
// when the program exits, times out or is cancelled, its process group gets
// SIGTERM and 0.3 s later SIGKILL, and descendants that left the group are
// killed too; nothing it started outlives the run, nor a crash of the
// application. Output goes to `pellox-proc-<UUID>` temporary files (0600),
// read up to the cap and deleted (named by `tempFileTag`); a stream passing `outputLimit` ends the run.
QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, ProcessOptions options = {});

} // namespace ChildProcess
} // namespace pellox
