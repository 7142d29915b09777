#pragma once

#include "Sandbox/SandboxProfile.h"
#include "Support/CancelToken.h"
#include "Support/Error.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <optional>

// The one way the workspace tools run a short-lived program: to completion,
// with a time-out, no input, and at most a fixed amount of each output stream.
// Built on ChildProcess, so everything the program starts ends with the run.
namespace pellox::Subprocess {

inline constexpr qsizetype kOutputCap = 5'000'000;

struct Output {
    QString standardOutput{};    // the first kOutputCap bytes, decoded as UTF-8
    QString standardError{};     // likewise, plus the time-out note after a time-out
    int exitCode = 0;            // exit status; -1 after a time-out or a stop
    bool timedOut = false;
    bool cancelled = false;      // the run's CancelToken fired and the program was ended
};

// The program could not be started (missing, not executable, or its sandbox
// could not be set up). The description is the launcher's own text.
class LaunchError : public Error {
public:
    using Error::Error;
};

struct Options {
    // The program's whole environment; absent: the application's.
    std::optional<QProcessEnvironment> environment{};
    double timeoutSeconds = 120;
    // Stop: the program and everything it started are ended, and the run
    // returns what was printed so far with `cancelled` set.
    CancelToken cancel{};
    // Run under the command sandbox; then only the variables the sandbox
    // allows reach the program, with `extraEnv` over them.
    std::optional<SandboxProfile> sandbox{};
    QMap<QString, QString> extraEnv{};
};

// Runs `program` (an absolute path, or a name looked up on the application's
// PATH) with `arguments`, no shell, in `cwd`. Throws LaunchError when it cannot
// start; a program that starts and fails is a result, not a failure.
QCoro::Task<Output> run(QString program, QStringList arguments, QString cwd, Options options = {});

// "\n[pellox: command exceeded <n>s timeout — terminated]", whole seconds.
QString timeoutNote(double timeoutSeconds);

} // namespace pellox::Subprocess
