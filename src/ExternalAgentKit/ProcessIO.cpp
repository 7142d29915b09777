/*
 * Runs one child process and turns Qt's signals into awaitable lines and an exit status. The
 * constructor wires the handlers without starting anything, and launch() then starts the program.
 * Output is cut into lines that feed the stream behind readLine(). On exit the finished handler
 * drains the pipes, ends the lines and records the status that waitForExit() returns.
 */
#include "ExternalAgentKit/ProcessIO.h"

#include "Support/ChildProcess.h"

#include <QMutexLocker>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace pellox {

void TailBuffer::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_buffer.append(bytes);
    // Drops the oldest bytes: 4000 kept plus 200 new make 4200, so the first 104 go. The cut may
    // fall inside a UTF-8 character.
    if (m_buffer.size() > cap)
        m_buffer.remove(0, m_buffer.size() - cap);
}

QString TailBuffer::text() const
{
    QMutexLocker locker(&m_lock);
    // fromUtf8 puts U+FFFD in place of bad or cut-off sequences.
    return QString::fromUtf8(m_buffer).trimmed();
}

ProcessIO::ProcessIO(ProcessIOOptions options)
    : m_process(std::make_unique<QProcess>())
    , m_context(std::make_unique<QObject>())
    , m_stderrTail(std::make_shared<TailBuffer>())
    , m_stderrMode(options.stderrMode)
{
    auto [lines, linesOut] = EventStream<QByteArray>::create();
    m_lines = std::move(lines);
    m_linesOut = linesOut;
    auto [exit, exitAnswer] = OneShot<int>::create(-1);
    m_exit.emplace(std::move(exit));
    m_exitAnswer.emplace(std::move(exitAnswer));

    m_process->setProgram(options.binary);
    m_process->setArguments(options.arguments);
    if (options.workingDirectory)
        m_process->setWorkingDirectory(*options.workingDirectory);
    // Built from nothing instead of systemEnvironment(), so a variable the child needs, such as
    // PATH, must be in the options.
    QProcessEnvironment environment;
    for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(m_stderrMode == AgentStderr::merged ? QProcess::MergedChannels
                                                                          : QProcess::SeparateChannels);
    ChildProcess::useOwnProcessGroup(*m_process);

    QProcess *process = m_process.get();
    QObject::connect(process, &QProcess::readyReadStandardOutput, m_context.get(), [this] { readStandardOutput(false); });
    if (m_stderrMode == AgentStderr::tail) {
        // Drained as it arrives, so a chatty agent never blocks on a full pipe.
        QObject::connect(process, &QProcess::readyReadStandardError, m_context.get(),
                         [tail = m_stderrTail, process] { tail->append(process->readAllStandardError()); });
    }
    QObject::connect(process, &QProcess::finished, m_context.get(), [this, process](int code, QProcess::ExitStatus) {
        // Bytes may still sit in the pipes at exit. Standard error is drained first, so the tail
        // is complete before the line stream ends and the status is recorded.
        if (m_stderrMode == AgentStderr::tail)
            m_stderrTail->append(process->readAllStandardError());
        readStandardOutput(true);
        // Qt reports the signal number as the code of a crashed child.
        noteExit(code);
    });
}

ProcessIO::~ProcessIO()
{
    m_context.reset();
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Must come before release(): terminate() works through m_process and does nothing once that
    // is null.
    terminate();
    // Destroying a running QProcess would SIGKILL the agent at once and block
    // until it ends: let it have its grace period and go by itself instead.
    QProcess *process = m_process.release();
    // The process is its own receiver because m_context is already gone. Its deletion now depends
    // on the event loop delivering finished.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void ProcessIO::launch()
{
    m_process->start(QIODevice::ReadOnly);
    // waitForStarted does not return early for a program that cannot be
    // executed; the state leaves Starting either way.
    while (m_process->state() == QProcess::Starting)
        m_process->waitForStarted(10);
    if (m_process->state() != QProcess::Running)
        throw ProcessLaunchError(m_process->errorString());
    m_launched = true;
}

bool ProcessIO::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void ProcessIO::terminate()
{
    if (m_process)
        ChildProcess::stopGroup(*m_process);
}

void ProcessIO::readStandardOutput(bool atEnd)
{
    m_partialLine.append(m_process->readAllStandardOutput());
    qsizetype start = 0;
    // Yields each complete line and keeps the rest for the next read: "ab\ncd\ne" gives "ab" and
    // "cd" and leaves "e". A blank line is yielded as an empty array, which differs from the end
    // of the stream.
    for (qsizetype end = m_partialLine.indexOf('\n'); end >= 0; end = m_partialLine.indexOf('\n', start)) {
        m_linesOut.yield(m_partialLine.mid(start, end - start));
        start = end + 1;
    }
    m_partialLine.remove(0, start);
    if (atEnd) {
        // A last line without a line feed would otherwise be lost.
        if (!m_partialLine.isEmpty())
            m_linesOut.yield(std::exchange(m_partialLine, {}));
        m_linesOut.finish();
    }
}

void ProcessIO::noteExit(int status)
{
    if (m_exitCode)
        return;
    // Set before the waiter is resumed, so code that runs on from waitForExit() already finds
    // exitCode() filled.
    m_exitCode = status;
    if (m_exitAnswer) {
        m_exitAnswer->resume(status);
        m_exitAnswer.reset();
    }
}

QCoro::Task<std::optional<QByteArray>> ProcessIO::readLine()
{
    co_return co_await m_lines.next();
}

QCoro::Task<std::optional<QByteArray>> ProcessIO::readLine(StreamWait wait)
{
    co_return co_await m_lines.next(std::move(wait));
}

QCoro::Task<int> ProcessIO::waitForExit()
{
    if (m_exitCode)
        co_return *m_exitCode;
    // Answered by noteExit(). A program that failed to start emits no finished signal, so nothing
    // would answer a wait made then.
    co_return co_await *m_exit;
}

} // namespace pellox
