#include "Support/ChildProcess.h"
#include "Support/Paths.h"

#include "Support/OneShot.h"
#include "Support/StatusPipe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A tracing stop of a reaper that lasts this long is taken for a hold.
constexpr std::chrono::seconds kLongTracingStop{5};

// The first `cap` bytes of an output file, and its whole size.
QByteArray readCapped(const FileDescriptor &file, qint64 cap, qint64 *wholeSize)
{
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        return {};
    *wholeSize = status.st_size;
    QByteArray data(qsizetype(std::clamp<qint64>(status.st_size, 0, cap)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t got = ::pread(file.get(), data.data() + filled, size_t(data.size() - filled), filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    data.truncate(filled);
    return data;
}

// The application is the subreaper of last resort for every run: should a
// command kill or stop its reaper, what the command started is reparented
// here instead of to init, and endOrphanedRuns ends it. (A cgroup would hold a
// run as well, but an unprivileged user has one to manage only where the
// service manager delegates it, and a run must end everywhere.) Set once,
// before the first reaper starts.
void becomeSubreaperOfLastResort()
{
    static const bool set = [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        return true;
    }();
    Q_UNUSED(set);
}

// This process's children, from every thread's list.
std::vector<pid_t> ownChildren()
{
    std::vector<pid_t> pids;
    const QStringList tasks = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile list(u"/proc/self/task/%1/children"_s.arg(task));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : list.readAll().split(' ')) {
            bool ok = false;
            const int value = pid.trimmed().toInt(&ok);
            if (ok && value > 0)
                pids.push_back(pid_t(value));
        }
    }
    return pids;
}

// Whether a child of this process belongs to a run whose reaper is gone: it
// carries the run mark (pellox-reaper's markRun), a hard limit on file locks
// below this process's own, which an unprivileged process cannot raise.
// Nothing else this process starts has it (QProcess's children, a library's,
// a detached program reparented here all keep this process's limit), so none
// of those is ever signalled or reaped here.
bool isOrphanOfRun(pid_t pid, rlim_t ownLimit)
{
    rlimit limit{};
    return ::prlimit(pid, RLIMIT_LOCKS, nullptr, &limit) == 0 && limit.rlim_max < ownLimit;
}

// This process's own hard limit on file locks, read once as the program
// loads: any process of the user may lower it later (prlimit), and a
// command that lowered it to its run's mark before killing its reaper would
// otherwise have its processes taken for no run's.
const rlim_t ownLocksLimit = [] {
    rlimit own{};
    return ::getrlimit(RLIMIT_LOCKS, &own) == 0 ? own.rlim_max : rlim_t(0);
}();

// Kills, then reaps, every process of a run that reached this process;
// killing one hands its own children here, so it goes on until none is left.
// A killed process is gone within moments, so this waits for it here, a
// millisecond at a time and never long: a coroutine that slept instead could
// be left suspended when the event loop ends.
void endOrphanedRuns()
{
    if (ownLocksLimit == 0)
        return;
    const QDeadlineTimer deadline(std::chrono::seconds(2));
    while (!deadline.hasExpired()) {
        std::vector<pid_t> orphans;
        for (const pid_t pid : ownChildren()) {
            if (isOrphanOfRun(pid, ownLocksLimit))
                orphans.push_back(pid);
        }
        if (orphans.empty())
            return;
        for (const pid_t pid : orphans)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : orphans) {
            for (int attempt = 0; attempt < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++attempt)
                ::usleep(1000);
        }
    }
}

// How a process is held still: stopped by a signal (a reaper its command
// sent SIGSTOP), or in a tracing stop (a debugger, or the leak checker of a
// sanitizer build, which briefly stops the whole process at its exit).
enum class Stillness { running, stopped, traced };

Stillness stillnessOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return Stillness::running;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return Stillness::running;
    switch (text[close + 2]) {
    case 'T':
        return Stillness::stopped;
    case 't':
        return Stillness::traced;
    default:
        return Stillness::running;
    }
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

// The errno of a program the reaper could not execute, once the reaper has exited.
std::optional<int> execError(const StatusPipe &status)
{
    const QByteArray written = status.readAll();
    if (written.size() != qsizetype(sizeof(int)))
        return std::nullopt;
    int error = 0;
    std::memcpy(&error, written.constData(), sizeof error);
    return error;
}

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
    if (pid > 0 && process.state() != QProcess::NotRunning) {
        ::kill(pid_t(pid), signal);
        ::kill(pid_t(pid), SIGCONT); // a stopped reaper cannot act on it
    }
}

// The reaper's arguments in front of the program: the application as its
// expected parent, the given options, and the program as found on PATH.
QStringList reaperArguments(const QString &program, const QStringList &arguments, const QStringList &options)
{
    // A bare name is looked up on the application's PATH, as QProcess does.
    const QString found = program.contains(u'/') ? QString() : QStandardPaths::findExecutable(program);
    return QStringList{u"--parent"_s, QString::number(QCoreApplication::applicationPid())} + options
        + QStringList{u"--"_s, found.isEmpty() ? program : found} + arguments;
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

namespace {
Q_GLOBAL_STATIC(QString, chosenReaperPath)
}

void setReaperPath(const QString &path)
{
    *chosenReaperPath = path;
}

QString reaperPath()
{
    if (!chosenReaperPath->isEmpty())
        return *chosenReaperPath;
    QStringList candidates;
    if (QCoreApplication::instance()) {
        // Relative, so that the binary names no folder of the machine it was built on.
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + u"/pellox-reaper"_s
                   << QDir::cleanPath(appDir + QStringLiteral("/" PELLOX_LIBEXECDIR_FROM_BINDIR "/pellox/pellox-reaper"));
    }
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return candidate;
    }
    return {};
}

bool superviseWithReaper(QProcess &process, const QString &program, const QStringList &arguments,
                         bool newSessionKeyring)
{
    const QString reaper = reaperPath();
    if (reaper.isEmpty())
        return false;
    becomeSubreaperOfLastResort();
    // Async-signal-safe calls only: this runs between fork and exec.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        closeDescriptorsOnExec();
    });
    process.setProgram(reaper);
    process.setArguments(reaperArguments(program, arguments,
                                         newSessionKeyring ? QStringList{u"--new-session-keyring"_s} : QStringList{}));
    // Once the reaper has gone, however it went, nothing of the program's may stay.
    QObject::connect(&process, &QProcess::finished, &process, &endOrphanedRuns);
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
    const FileDescriptor outFile = Paths::openAnonymousTempFile(tagged ? options.outputFileTag + u"-out"_s : u"proc"_s);
    const FileDescriptor errFile = Paths::openAnonymousTempFile(tagged ? options.outputFileTag + u"-err"_s : u"proc"_s);

    becomeSubreaperOfLastResort();
    // Deleted later: the run may resume inside the process's own finished() signal.
    const std::unique_ptr<QProcess, void (*)(QProcess *)> process(new QProcess, [](QProcess *p) { p->deleteLater(); });
    const int statusFd = status.writeEnd;
    const int outFd = outFile.get();
    const int errFd = errFile.get();
    const std::vector<int> inherited(options.inheritedDescriptors.cbegin(), options.inheritedDescriptors.cend());
    // Async-signal-safe calls only: this runs between fork and exec.
    process->setChildProcessModifier([statusFd, outFd, errFd, inherited] {
        ::setpgid(0, 0);
        // The output files have no name to open them by: the reaper gets them as its own output.
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        closeDescriptorsOnExec();
        ::fcntl(statusFd, F_SETFD, 0);
        for (const int fd : inherited)
            ::fcntl(fd, F_SETFD, 0);
    });
    process->setProgram(reaper);
    QStringList reaperOptions{u"--status-fd"_s, QString::number(statusFd)};
    if (options.outputLimit >= 0)
        reaperOptions << u"--output-limit"_s << QString::number(options.outputLimit);
    if (options.newSessionKeyring)
        reaperOptions << u"--new-session-keyring"_s;
    process->setArguments(reaperArguments(program, arguments, reaperOptions));
    if (!options.workingDirectory.isEmpty())
        process->setWorkingDirectory(options.workingDirectory);
    if (options.environment)
        process->setProcessEnvironment(*options.environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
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

    // A reaper that its command stopped is killed, and the run's processes are
    // then ended here. A tracing stop is a stop too when it lasts (a command
    // could hold its reaper that way), but a brief one is a sanitizer's leak
    // check at the reaper's exit, or a debugger's attach, and is waited out.
    QTimer watchdog;
    auto tracedSince = std::make_shared<std::optional<QDeadlineTimer>>();
    QObject::connect(&watchdog, &QTimer::timeout, process.get(), [guard, tracedSince] {
        if (!guard || guard->state() == QProcess::NotRunning)
            return;
        const Stillness stillness = stillnessOf(guard->processId());
        if (stillness != Stillness::traced)
            tracedSince->reset();
        else if (!*tracedSince)
            tracedSince->emplace(kLongTracingStop);
        if (stillness == Stillness::stopped || (*tracedSince && (*tracedSince)->hasExpired()))
            ::kill(pid_t(guard->processId()), SIGKILL);
    });
    watchdog.start(250);
    bool finished = co_await waitForExit(*process, options.timeout);
    watchdog.stop();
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
    // A reaper that was killed left what the command started behind, here.
    endOrphanedRuns();
    outcome.cancelled = cancelled;
    outcome.crashed = process->exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process->exitCode();
    outcome.standardOutput = readCapped(outFile, options.outputCap, &outcome.standardOutputSize);
    outcome.standardError = readCapped(errFile, options.outputCap, &outcome.standardErrorSize);
    if (const auto failedExec = execError(status)) {
        outcome = ProcessOutcome{.exitCode = -1, .failedToStart = true};
        outcome.standardError = program.toUtf8() + ": " + QByteArray(std::strerror(*failedExec));
        co_return outcome;
    }
    outcome.outputLimitExceeded = options.outputLimit >= 0
        && std::max(outcome.standardOutputSize, outcome.standardErrorSize) > options.outputLimit;
    co_return outcome;
}

} // namespace pellox::ChildProcess
