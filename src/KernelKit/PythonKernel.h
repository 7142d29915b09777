#pragma once

#include "CredentialKit/SecretRedactor.h"
#include "Sandbox/SandboxProfile.h"
#include "Support/Error.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pellox {

// One rich output of a cell: an image, a chart, a table.
struct Display {
    QString mime;
    QString data; // base64 for binary MIME types, else text

    friend bool operator==(const Display &, const Display &) = default;
};

// What one cell gave back. (`stdout` and `stderr` are C macros, hence the names.)
struct ExecResult {
    QString stdoutText{};
    QString stderrText{};
    bool isError = false;
    QList<Display> displays{};
};

// One chunk of output as the cell prints it.
struct KernelStream {
    QString name; // "stdout" or "stderr"
    QString text;
};

// The kernel process could not be started, was not running, or went away.
class KernelError : public Error {
public:
    enum class Kind { spawnFailed, notStarted, eof };

    static KernelError spawnFailed(const QString &text) { return KernelError(Kind::spawnFailed, text); }
    static KernelError notStarted() { return KernelError(Kind::notStarted, {}); }
    static KernelError eof() { return KernelError(Kind::eof, {}); }

    Kind kind() const { return m_kind; }

private:
    KernelError(Kind kind, const QString &text);
    Kind m_kind;
};

// The session's Python process: a driver script that runs one cell per JSON
// request line on its standard input and answers with JSON lines (stream
// chunks, then the result) on its standard output. Started under the sandbox
// on the first execute() and kept, with its variables, until restart() or
// shutdown(). Not copyable; used from one thread (the caller's event loop).
// Cells run one after another: an execute() started while another runs waits
// for it, so a re-run from the notebook never interleaves with a turn's cell.
class PythonKernel {
public:
    PythonKernel(QString cwd, std::optional<SandboxProfile> sandboxProfile = std::nullopt,
                 QMap<QString, QString> extraEnv = {});
    // A process still running is stopped and its driver script removed.
    ~PythonKernel();
    PythonKernel(const PythonKernel &) = delete;
    PythonKernel &operator=(const PythonKernel &) = delete;

    // Runs `code` and gives what it printed and displayed; `onStream` hears
    // each chunk of output as it comes, before the result. Starts the process
    // when none runs. Throws KernelError (spawnFailed, eof).
    QCoro::Task<ExecResult> execute(QString code, std::function<void(const KernelStream &)> onStream = {});
    // Stops the cell that is running (it ends with "[interrupted]"); the
    // kernel and its variables stay. Nothing happens when no cell runs.
    QCoro::Task<> interrupt();
    // Stops the process and starts a new one: every variable is lost. Throws
    // KernelError::spawnFailed when the new one cannot start.
    QCoro::Task<> restart();
    // Stops the process and removes its driver script. A later execute()
    // starts a fresh process.
    QCoro::Task<> shutdown();

    // Runs one SQL query over the kernel's data frames and the workspace's
    // CSV, TSV and JSON files named in quotes after FROM or JOIN (paths are
    // confined to `workspaceRoot`). The query reaches the driver as data and
    // is never run as Python. A rendered table (at most `limit` rows) comes as
    // a "text/html" display, the rows as CSV on stdout, after a line naming
    // the engine. Queued with the cells, like execute().
    QCoro::Task<ExecResult> querySQL(QString query, QString workspaceRoot, int limit = 100);

    // Whether the process is up.
    bool isRunning() const;
    // The path the driver script had for the running process (empty
    // otherwise); the file itself is unlinked once the driver is ready.
    QString driverScriptPath() const;
    // Hides the secret values of the extra environment: everything the
    // kernel gives back to a model passes through it.
    const SecretRedactor &redactor() const;
    const QString &cwd() const;

    // The process, its reply reader and its queue (PythonKernel.cpp).
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pellox
