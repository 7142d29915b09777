#pragma once

#include "Support/Error.h"
#include "Support/EventStream.h"
#include "Support/OneShot.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pellox {

// The last bytes an agent wrote to standard error, kept to explain a failure.
class TailBuffer {
public:
    static constexpr qsizetype cap = 4096;

    void append(const QByteArray &bytes);
    // The kept bytes as UTF-8 (bad sequences become U+FFFD), trimmed.
    QString text() const;

private:
    mutable QMutex m_lock;
    QByteArray m_buffer;
};

// The platform refused to start the program; the description is its own.
class ProcessLaunchError : public Error {
public:
    using Error::Error;
};

// Where an agent's standard error goes.
enum class AgentStderr {
    tail,   // a pipe of its own, whose last bytes stderrTail() keeps
    merged, // into standard output, read with it
};

struct ProcessIOOptions {
    QString binary{};                          // absolute path
    QStringList arguments{};                   // passed as they are, no shell
    std::optional<QString> workingDirectory{}; // absent: the application's own
    QMap<QString, QString> environment{};      // the child's whole environment
    AgentStderr stderrMode = AgentStderr::tail;
};

// One child process of an external agent: its run, status probe or sign-in.
// Standard input is the null device; standard output arrives line by line;
// only terminate() stops it, and then everything it started goes too.
// Belongs to the thread that made it.
class ProcessIO {
public:
    explicit ProcessIO(ProcessIOOptions options);
    // A child still running is terminated, group and all.
    ~ProcessIO();
    ProcessIO(const ProcessIO &) = delete;
    ProcessIO &operator=(const ProcessIO &) = delete;

    // Starts the program; throws ProcessLaunchError when it cannot start.
    void launch();
    // The next line of standard output without its line feed; none once the
    // output has ended (the process exited).
    QCoro::Task<std::optional<QByteArray>> readLine();
    // As readLine(), but the wait also ends when `wait.cancel` fires
    // (CancelledError) or `wait.deadline` passes (TimedOutError).
    QCoro::Task<std::optional<QByteArray>> readLine(StreamWait wait);
    // The exit status (the signal number when a signal ended it). Only after
    // a successful launch().
    QCoro::Task<int> waitForExit();
    std::optional<int> exitCode() const { return m_exitCode; }
    bool isRunning() const;
    // SIGTERM to the child's process group now, SIGKILL to the group after a
    // 0.3 s grace period, even when the child itself has gone by then.
    void terminate();
    const TailBuffer &stderrTail() const { return *m_stderrTail; }

private:
    void readStandardOutput(bool atEnd);
    void noteExit(int status);

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QObject> m_context; // every connection's receiver: dies first, so no handler outlives us
    std::shared_ptr<TailBuffer> m_stderrTail;
    AgentStderr m_stderrMode;
    QByteArray m_partialLine;
    EventStream<QByteArray> m_lines;
    EventStream<QByteArray>::Continuation m_linesOut;
    std::optional<int> m_exitCode;
    std::optional<OneShot<int>> m_exit;
    std::optional<OneShot<int>::Answer> m_exitAnswer;
    bool m_launched = false;
};

} // namespace pellox
