#include "Support/ChildProcess.h"
#include "Support/Paths.h"

#include "Support/OneShot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace pellox::ChildProcess {

QString stderrLineText(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line).left(kStderrLineCap);
}

QStringList takeStderrLines(QByteArray &buffer, bool atEnd)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        lines.append(stderrLineText(QByteArrayView(buffer).sliced(start, end - start)));
        start = end + 1;
    }
    buffer.remove(0, start);
    if (atEnd || buffer.size() > kStderrLineCap * 4) {
        if (!buffer.isEmpty())
            lines.append(stderrLineText(buffer));
        buffer.clear();
    }
    return lines;
}

namespace {

QByteArray readCapped(const QString &path, qint64 cap, qint64 *wholeSize)
{
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) {
        *wholeSize = file.size();
        data = file.read(cap);
    }
    file.close();
    QFile::remove(path);
    return data;
}

// Resumes on the process's next state change or after `timeout`. (QCoro's signal
// awaiter trips over QProcess's private-signal tag, so this is done by hand.)
QCoro::Task<> stateChange(QProcess *process, std::chrono::milliseconds timeout)
{
    auto [changed, answer] = OneShot<bool>::create(false);
    auto holder = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
    const auto connection = QObject::connect(process, &QProcess::stateChanged, process, [holder] { holder->resume(true); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [holder] { holder->resume(false); });
    timer.start(timeout);
    co_await changed;
    QObject::disconnect(connection);
}

// The two ends of the reaper's status pipe; whatever is still open is closed
// when the run ends.
struct StatusPipe {
    int readEnd = -1;
    int writeEnd = -1;

    StatusPipe() = default;
    StatusPipe(const StatusPipe &) = delete;
    StatusPipe &operator=(const StatusPipe &) = delete;
    ~StatusPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }

    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
            return false;
        readEnd = aboveStandardStreams(ends[0]);
        writeEnd = aboveStandardStreams(ends[1]);
        return readEnd >= 0 && writeEnd >= 0;
    }
    // An application started with a standard stream closed gets 0, 1 or 2
    // from pipe2, which the child's own redirections would overwrite.
    static int aboveStandardStreams(int fd)
    {
        if (fd > STDERR_FILENO)
            return fd;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        return moved;
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    // The errno of a program that could not be executed, once the reaper has exited.
    std::optional<int> readError() const
    {
        int error = 0;
        if (::read(readEnd, &error, sizeof error) == ssize_t(sizeof error))
            return error;
        return std::nullopt;
    }
};

// Signals the reaper itself, never a group: it ends the command's group and
// descendants on its own. Only while it is unreaped, so that the id is its.
// Marks every descriptor above standard error close-on-exec, between fork and
// exec: QProcess passes on whatever the application has open (other threads'
// sockets and files included). Marking rather than closing keeps QProcess's
// own start-failure pipe working until the exec.
void closeDescriptorsOnExec()
{
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one by one, up to the descriptor limit.
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
        : 1 << 16;
    for (rlim_t fd = STDERR_FILENO + 1; fd < last; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void stopReaper(QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    if (pid > 0 && process.state() != QProcess::NotRunning)
        ::kill(pid_t(pid), signal);
}

} // namespace

void useOwnProcessGroup(QProcess &process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void stopGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid <= 0 || process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(pid);
    ::kill(-group, SIGTERM);
    QTimer::singleShot(300, [group] { ::kill(-group, SIGKILL); });
}

QString reaperPath()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() + u"/pellox-reaper"_s;
#ifdef PELLOX_REAPER_BUILD_PATH
    candidates << QString::fromUtf8(PELLOX_REAPER_BUILD_PATH);
#endif
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return {};
}

bool superviseWithReaper(QProcess &process, const QString &program, const QStringList &arguments)
{
    const QString reaper = reaperPath();
    if (reaper.isEmpty())
        return false;
    // Async-signal-safe calls only: this runs between fork and exec.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        closeDescriptorsOnExec();
    });
    process.setProgram(reaper);
    const QString found = program.contains(u'/') ? QString() : QStandardPaths::findExecutable(program);
    process.setArguments(QStringList{u"--parent"_s, QString::number(QCoreApplication::applicationPid()), u"--"_s,
                                     found.isEmpty() ? program : found}
                         + arguments);
    return true;
}

void stopSupervised(QProcess &process)
{
    stopReaper(process, SIGTERM);
}

QCoro::Task<bool> waitForExit(QProcess &process, std::chrono::milliseconds timeout)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    auto [ended, answer] = OneShot<bool>::create(false);
    auto shared = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
    // The timer is the connections' context: when this frame goes, they go.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&process, &QProcess::finished, &timer, [shared] { shared->resume(true); });
    QObject::connect(&process, &QObject::destroyed, &timer, [shared] { shared->resume(true); });
    QObject::connect(&timer, &QTimer::timeout, &timer, [shared] { shared->resume(false); });
    if (timeout.count() >= 0)
        timer.start(timeout);
    co_return co_await ended;
}

QCoro::Task<ProcessOutcome> run(QString program, QStringList arguments, ProcessOptions options)
{
    ProcessOutcome outcome;
    if (options.cancel.isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    const QString reaper = reaperPath();
    if (reaper.isEmpty()) {
        // Running the command bare would let what it starts outlive it: refuse.
        outcome.failedToStart = true;
        outcome.standardError = "pellox-reaper was not found next to the application";
        co_return outcome;
    }
    // The reaper reports here when the program cannot be executed, which its
    // exit status alone cannot tell from the program's own.
    StatusPipe status;
    if (!status.open()) {
        outcome.failedToStart = true;
        outcome.standardError = "cannot create a pipe: " + QByteArray(std::strerror(errno));
        co_return outcome;
    }

    const bool tagged = !options.outputFileTag.isEmpty();
    const QString outPath = Paths::createTempFile(tagged ? options.outputFileTag + u"-out"_s : u"proc"_s);
    QString errPath;
    try {
        errPath = Paths::createTempFile(tagged ? options.outputFileTag + u"-err"_s : u"proc"_s);
    } catch (...) {
        QFile::remove(outPath);
        throw;
    }

    auto process = std::make_unique<QProcess>();
    const int statusFd = status.writeEnd;
    const std::vector<int> inherited(options.inheritedDescriptors.cbegin(), options.inheritedDescriptors.cend());
    // Async-signal-safe calls only: this runs between fork and exec.
    process->setChildProcessModifier([statusFd, inherited] {
        ::setpgid(0, 0);
        closeDescriptorsOnExec();
        ::fcntl(statusFd, F_SETFD, 0);
        for (const int fd : inherited)
            ::fcntl(fd, F_SETFD, 0);
    });
    process->setProgram(reaper);
    QStringList reaperArguments{u"--parent"_s, QString::number(QCoreApplication::applicationPid()),
                                u"--status-fd"_s, QString::number(statusFd)};
    if (options.outputLimit >= 0)
        reaperArguments << u"--output-limit"_s << QString::number(options.outputLimit);
    // A bare name is looked up on the application's PATH, as QProcess does.
    const QString found = program.contains(u'/') ? QString() : QStandardPaths::findExecutable(program);
    reaperArguments << u"--"_s << (found.isEmpty() ? program : found) << arguments;
    process->setArguments(reaperArguments);
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    if (options.environment)
        process->setProcessEnvironment(*options.environment);
    process->setStandardOutputFile(outPath);
    process->setStandardErrorFile(errPath);
    if (options.standardInput.isEmpty())
        process->setStandardInputFile(QProcess::nullDevice());

    process->start(QIODevice::ReadWrite);
    status.closeWriteEnd(); // the reaper holds its own copy now
    // A program that cannot be executed ends the Starting state without ever
    // emitting started(), so wait for the state to change rather than for started().
    while (process->state() == QProcess::Starting)
        co_await stateChange(process.get(), std::chrono::seconds(10));
    if (process->state() != QProcess::Running) {
        outcome.failedToStart = true;
        outcome.standardError = process->errorString().toUtf8();
        QFile::remove(outPath);
        QFile::remove(errPath);
        co_return outcome;
    }
    if (!options.standardInput.isEmpty()) {
        process->write(options.standardInput);
        process->closeWriteChannel();
    }

    QPointer<QProcess> guard(process.get());
    bool cancelled = false;
    CancelRegistration onCancel(options.cancel, [guard, &cancelled] {
        if (!guard)
            return;
        // The token may fire from another thread; stop the run on the process's own.
        QMetaObject::invokeMethod(guard, [guard, &cancelled] {
            if (guard && guard->state() != QProcess::NotRunning) {
                cancelled = true;
                stopReaper(*guard, SIGTERM);
            }
        }, Qt::QueuedConnection);
    });

    bool finished = co_await waitForExit(*process, options.timeout);
    if (!finished && process->state() != QProcess::NotRunning) {
        outcome.timedOut = !cancelled;
        stopReaper(*process, SIGTERM);
        finished = co_await waitForExit(*process, std::chrono::seconds(10));
        if (!finished) {
            // The reaper needs 0.3 s and a few kills; one that hangs is itself stuck.
            stopReaper(*process, SIGKILL);
            co_await waitForExit(*process, std::chrono::seconds(5));
        }
    }
    outcome.cancelled = cancelled;
    outcome.crashed = process->exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process->exitCode();
    outcome.standardOutput = readCapped(outPath, options.outputCap, &outcome.standardOutputSize);
    outcome.standardError = readCapped(errPath, options.outputCap, &outcome.standardErrorSize);
    if (const auto execError = status.readError()) {
        outcome = ProcessOutcome{.exitCode = -1, .failedToStart = true};
        outcome.standardError = program.toUtf8() + ": " + QByteArray(std::strerror(*execError));
        co_return outcome;
    }
    outcome.outputLimitExceeded = options.outputLimit >= 0
        && std::max(outcome.standardOutputSize, outcome.standardErrorSize) > options.outputLimit;
    co_return outcome;
}

} // namespace pellox::ChildProcess
