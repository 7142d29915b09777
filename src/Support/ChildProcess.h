#pragma once

#include "Support/CancelToken.h"

#include <QByteArray>
#include <QList>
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
    // Descriptors above standard error that the program inherits (a status
    // pipe it was told about); every other one is closed when it starts.
    QList<int> inheritedDescriptors{};
    // Names the output files `pellox-<tag>-out-<UUID>` and `pellox-<tag>-err-<UUID>`
    // for the moment they have a name at all (see Paths::openAnonymousTempFile);
    // empty: `pellox-proc-<UUID>`.
    QString outputFileTag{};
    // The program starts in a new anonymous session keyring, not the user's.
    bool newSessionKeyring = false;
};

namespace ChildProcess {

// Characters kept of one line a child writes to standard error.
inline constexpr qsizetype kStderrLineCap = 2000;

// One line of a child's standard error as text: without a trailing '\r', cut
// to kStderrLineCap characters.
QString stderrLineText(QByteArrayView line);

// Takes the complete lines from the front of `buffer` (a child's standard
// error as read so far) as stderrLineText. The unfinished rest waits for the
// next read, unless `atEnd` or it has grown past four times the cap: a child
// that never ends its line must not grow the buffer without bound.
QStringList takeStderrLines(QByteArray &buffer, bool atEnd);

// Makes `process` start in a process group of its own, so that stopping it
// also stops whatever it spawned.
void useOwnProcessGroup(QProcess &process);

// SIGTERM to the whole group now and SIGKILL 0.3 s later, even when the
// leader has exited by then: a member that ignored SIGTERM must go too. The
// kill does not depend on `process` living that long.
void stopGroup(QProcess &process);

// The `pellox-reaper` helper: next to the application (the build folder), else
// where it is installed (the libexec folder's pellox/, reached from the
// program folder by a relative path). Empty when neither exists.
QString reaperPath();

// The reaper to use in place of the one found beside the program, for a
// program that sits elsewhere (a test program); empty goes back to the lookup.
void setReaperPath(const QString &path);

// Sets `process` up to run `program` (never through a shell) under
// `pellox-reaper` for as long as it lives, with its standard streams as
// `process` configures them: when the program exits or is stopped, its
// process group and any descendants that left the group are ended, and so
// are they when the application dies. The caller starts `process` and reads
// and writes it as usual. False, and `process` untouched, when the reaper is
// missing (running the program bare would let what it starts outlive it).
// Should the program kill or stop the reaper, what it started is ended once
// `process` has finished. `newSessionKeyring` as in ProcessOptions.
bool superviseWithReaper(QProcess &process, const QString &program, const QStringList &arguments,
                         bool newSessionKeyring = false);

// Ends a program started by superviseWithReaper: the reaper gets SIGTERM and
// ends the program's group (SIGTERM, SIGKILL 0.3 s later) and descendants,
// then exits itself. Does nothing once `process` has finished.
void stopSupervised(QProcess &process);

// Waits until `process` is not running, at most `timeout` (a negative one
// waits for ever); true when it ended. Safe to abandon: a caller destroyed
// mid-wait is never resumed. (QCoro's compiled waitForFinished resumes its
// awaiter from a queued call that can outlive the awaiting frame.)
QCoro::Task<bool> waitForExit(QProcess &process, std::chrono::milliseconds timeout);

// Runs a program (never through a shell) to completion, under `pellox-reaper`:
// when the program exits, times out or is cancelled, its process group gets
// SIGTERM and 0.3 s later SIGKILL, and descendants that left the group are
// killed too; nothing it started outlives the run, nor a crash of the
// application, nor the command's killing or stopping its reaper (the
// application is then the subreaper that ends what is left). Output goes
// through the reaper, which counts it, into temporary files without a name
// (Paths::openAnonymousTempFile), read up to the cap; a stream passing
// `outputLimit` ends the run, and its file holds at most one byte more.
// Only standard input, output, error and `inheritedDescriptors` reach it.
QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, ProcessOptions options = {});

} // namespace ChildProcess
} // namespace pellox
