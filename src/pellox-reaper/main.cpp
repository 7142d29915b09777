// pellox-reaper: runs one command and makes sure that nothing it started
// outlives it.
//
//   pellox-reaper [--parent PID] [--status-fd FD] [--output-limit BYTES] [--new-session-keyring]
//                 -- PROGRAM [ARGUMENT...]
//
// The command runs in a process group of its own; the reaper stays outside
// it, as a child subreaper, so that descendants which leave the group
// (setsid, double fork) are reparented here rather than to init or to the
// application. The run ends when the command exits, when the reaper gets
// SIGTERM, SIGINT, SIGHUP or SIGQUIT (the application stops it, or dies:
// PR_SET_PDEATHSIG), or when standard output or error pass --output-limit
// bytes. Then the group gets SIGTERM and, 0.3 s later, SIGKILL (an output
// flood gets SIGKILL at once: every moment of grace is more disk), every
// descendant is killed and reaped, and the reaper exits last, with the
// command's exit status or by the signal that killed it.
//
// The command and everything it starts carry the run mark (markRun): a hard
// limit that no unprivileged process can raise again. Should the command kill
// or stop this reaper, the application, the subreaper above it, knows the
// orphans that reach it by that mark and ends them (ChildProcess).
//
// --parent: the expected parent. When the reaper's parent is another one (the
//   expected one died before PR_SET_PDEATHSIG took hold), nothing is started.
// --status-fd: when the command cannot be executed, its errno (a native int)
//   is written there and the reaper exits with 127.
// --output-limit: the command writes its standard output and error into pipes
//   that the reaper copies to its own, counting; it copies at most one byte
//   past the limit of each, so the bound holds whatever the command does.
// --new-session-keyring: the command starts in a new anonymous session
//   keyring rather than the user's.
//
// Plain system calls, no Qt: it forks, and a single-threaded program may do so freely.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto gracePeriod = 300ms;
constexpr auto pollInterval = 10ms;
constexpr int usageExit = 125;
constexpr int cannotRunExit = 127;

struct Options {
    pid_t parent = 0;
    int statusFd = -1;
    long long outputLimit = -1;
    bool newSessionKeyring = false;
    char **command = nullptr;
};

std::optional<long long> nonNegative(std::string_view text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--") {
            ++i;
            break;
        }
        if (name == "--new-session-keyring") {
            options.newSessionKeyring = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const auto value = nonNegative(argv[++i]);
        if (!value)
            return std::nullopt;
        if (name == "--parent")
            options.parent = pid_t(*value);
        else if (name == "--status-fd")
            options.statusFd = int(*value);
        else if (name == "--output-limit")
            options.outputLimit = *value;
        else
            return std::nullopt;
    }
    if (i >= argc)
        return std::nullopt;
    options.command = argv + i;
    return options;
}

// The signals that end a run, and SIGCHLD; all are blocked and taken with
// sigtimedwait, so no handler runs at an awkward moment.
sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&set, signal);
    return set;
}

// Waits for a watched signal at most `timeout` (forever when absent); 0 when none came.
int waitForSignal(const sigset_t &watched, std::optional<std::chrono::nanoseconds> timeout)
{
    siginfo_t info{};
    if (!timeout)
        return sigwaitinfo(&watched, &info) > 0 ? info.si_signo : 0;
    const auto nanoseconds = std::max(*timeout, std::chrono::nanoseconds(0)).count();
    const timespec span{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
    return sigtimedwait(&watched, &info, &span) > 0 ? info.si_signo : 0;
}

bool isStopSignal(int signal)
{
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP || signal == SIGQUIT;
}

// execv over the command's own PATH, like a shell: no `sh` fallback for files
// without a #! line, and the most telling error of all the candidates.
int execute(char **command)
{
    const std::string_view program = command[0];
    if (program.find('/') != std::string_view::npos) {
        execv(command[0], command);
        return errno;
    }
    const char *path = getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        std::string candidate(folder.empty() ? "." : folder);
        candidate += '/';
        candidate += program;
        execv(candidate.c_str(), command);
        if (errno != ENOENT && errno != ENOTDIR)
            error = errno;
        if (colon == std::string_view::npos)
            return error;
        rest.remove_prefix(colon + 1);
    }
}

// Our children (the command, and descendants reparented to us). Only our own
// children are ever signalled by id: until we reap one, its id cannot be reused.
std::vector<pid_t> children()
{
    std::vector<pid_t> pids;
    const pid_t self = getpid();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", self, self);
    if (FILE *list = std::fopen(path, "re")) {
        int pid = 0;
        while (std::fscanf(list, "%d", &pid) == 1)
            pids.push_back(pid);
        std::fclose(list);
        return pids;
    }
    // Kernels built without that file: look for processes whose parent we are.
    DIR *proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent *entry = readdir(proc)) {
        const auto pid = nonNegative(entry->d_name);
        if (!pid)
            continue;
        std::snprintf(path, sizeof path, "/proc/%lld/stat", *pid);
        FILE *stat = std::fopen(path, "re");
        if (!stat)
            continue;
        char line[1024];
        const size_t length = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[length] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const char *close = std::strrchr(line, ')');
        char state = 0;
        int parent = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            pids.push_back(pid_t(*pid));
    }
    closedir(proc);
    return pids;
}

// Whether the command has ended, without reaping it: while it is an unreaped
// zombie its id, which is also the group's, stays ours to signal.
bool commandEnded(pid_t command)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(command), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == command;
}

// Reaps the children other than the command that have died; returns how many still run.
int reapOthers(pid_t command)
{
    int running = 0;
    for (const pid_t pid : children()) {
        if (pid != command && waitpid(pid, nullptr, WNOHANG) == 0)
            ++running;
    }
    return running;
}

bool outputPassedLimit(const Options &options)
{
    if (options.outputLimit < 0)
        return false;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat file{};
        if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > options.outputLimit)
            return true;
    }
    return false;
}

// One of the command's output streams on its way to ours, counted.
struct Pump {
    int from = -1;          // the read end of the command's pipe; -1 once it is at its end
    int to = -1;            // our own standard output or error
    long long copied = 0;

    // Copies what the pipe holds now, never more than one byte past `limit`;
    // the rest is read and dropped, so that no writer waits on a full pipe.
    void copyAvailable(long long limit)
    {
        char buffer[65536];
        while (from >= 0) {
            const ssize_t got = read(from, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            if (got <= 0) {
                close(from);
                from = -1;
                return;
            }
            const long long room = std::max(limit + 1 - copied, 0LL);
            const ssize_t wanted = ssize_t(std::min<long long>(got, room));
            for (ssize_t done = 0; done < wanted;) {
                const ssize_t put = write(to, buffer + done, size_t(wanted - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    break; // the destination is gone or full: what cannot be kept is dropped
                done += put;
            }
            copied += got;
        }
    }
    bool passed(long long limit) const { return copied > limit; }
};

// The mark every process of the run carries: a hard limit on file locks (a
// limit the kernel has not enforced since Linux 2.4, so it changes nothing)
// lower than the application's. Only a privileged process may raise a hard
// limit, so an unprivileged command cannot shed the mark, and nothing else
// the application started has it. Nested runs mark one lower again.
void markRun()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_LOCKS, &limit) != 0 || limit.rlim_max == 0)
        return;
    const rlim_t mark = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 62 : limit.rlim_max - 1;
    const rlimit marked{std::min(limit.rlim_cur, mark), mark};
    setrlimit(RLIMIT_LOCKS, &marked);
}

// Joins a new anonymous session keyring (keyctl's KEYCTL_JOIN_SESSION_KEYRING
// with no name); 0, or the errno that keeps the command from running. Where
// keyctl is unavailable or forbidden (a container's system-call filter), no
// keyring can be reached at all, which is as good.
int joinNewSessionKeyring()
{
    constexpr long joinSessionKeyring = 1;
    if (syscall(SYS_keyctl, joinSessionKeyring, nullptr, 0, 0, 0) >= 0 || errno == ENOSYS || errno == EPERM)
        return 0;
    return errno;
}

enum class Grace { Allowed, None };

// Ends everything the command started and returns the command's wait status.
int endRun(pid_t command, Grace grace, const Options &options, const sigset_t &watched)
{
    if (grace == Grace::Allowed) {
        // SIGCONT as well, so that stopped processes receive their SIGTERM.
        kill(-command, SIGTERM);
        kill(-command, SIGCONT);
        // Descendants outside the group (the command itself too, should it
        // have left it) get theirs as they become our children.
        std::vector<pid_t> warned;
        const auto warnNewChildren = [&warned] {
            for (const pid_t pid : children()) {
                if (std::find(warned.begin(), warned.end(), pid) == warned.end()) {
                    kill(pid, SIGTERM);
                    kill(pid, SIGCONT);
                    warned.push_back(pid);
                }
            }
        };
        const auto deadline = Clock::now() + gracePeriod;
        while (Clock::now() < deadline) {
            warnNewChildren();
            if (commandEnded(command) && reapOthers(command) == 0)
                break;
            if (outputPassedLimit(options))
                break;
            waitForSignal(watched, std::min<Clock::duration>(pollInterval, deadline - Clock::now()));
        }
    }
    // The command is not reaped yet, so the group id still names its group.
    kill(-command, SIGKILL);
    kill(command, SIGKILL);
    int status = 0;
    while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    // What is left is our children or theirs. Killing a child hands its own
    // children to us, so repeat until there is no child at all.
    while (true) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid > 0 || (pid < 0 && errno == EINTR))
            continue;
        if (pid < 0)
            break; // ECHILD: nothing is left
        for (const pid_t child : children())
            kill(child, SIGKILL);
        waitForSignal(watched, pollInterval);
    }
    return status;
}

// Ends this process the way the command ended.
int passOn(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    const int signal = WTERMSIG(status);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore); // the command's crash, not ours, is the one worth a core
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    return 128 + signal;
}

// Leaves without the exit handlers. Nothing waits to be flushed (every message
// went to unbuffered standard error), and in the sanitizer build the leak
// check at exit stops the world by tracing this subreaper, which was seen to
// spin for ever after its descendants had been reparented here and reaped,
// leaving a busy reaper behind its caller.
[[noreturn]] void leave(int status)
{
    _exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: pellox-reaper [--parent PID] [--status-fd FD] [--output-limit BYTES] [--new-session-keyring] -- PROGRAM [ARGUMENT...]\n",
                   stderr);
        return usageExit;
    }
    if (options->statusFd >= 0 && fcntl(options->statusFd, F_SETFD, FD_CLOEXEC) < 0) {
        std::perror("pellox-reaper: --status-fd");
        return usageExit;
    }

    const sigset_t watched = watchedSignals();
    sigset_t original;
    sigprocmask(SIG_BLOCK, &watched, &original);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before PR_SET_PDEATHSIG took effect.
    if (options->parent > 0 && getppid() != options->parent)
        return usageExit;

    // Through this process, not past it: a dumpable reaper's open files could
    // be reopened by the command through /proc/<pid>/fd, around the count.
    prctl(PR_SET_DUMPABLE, 0);

    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) < 0) {
        std::perror("pellox-reaper: pipe");
        return usageExit;
    }
    const bool pumping = options->outputLimit >= 0;
    int outputPipes[2][2] = {{-1, -1}, {-1, -1}};
    if (pumping) {
        for (auto &ends : outputPipes) {
            if (pipe2(ends, O_CLOEXEC) < 0) {
                std::perror("pellox-reaper: pipe");
                return usageExit;
            }
        }
    }
    const pid_t command = fork();
    if (command < 0) {
        std::perror("pellox-reaper: fork");
        return usageExit;
    }
    if (command == 0) {
        setpgid(0, 0);
        markRun();
        if (options->newSessionKeyring) {
            if (const int error = joinNewSessionKeyring()) {
                [[maybe_unused]] const auto written = write(execReport[1], &error, sizeof error);
                _exit(cannotRunExit);
            }
        }
        if (pumping) {
            dup2(outputPipes[0][1], STDOUT_FILENO);
            dup2(outputPipes[1][1], STDERR_FILENO);
        }
        sigprocmask(SIG_SETMASK, &original, nullptr);
        const int error = execute(options->command);
        [[maybe_unused]] const auto written = write(execReport[1], &error, sizeof error);
        _exit(cannotRunExit);
    }
    // Both sides set the group, so that it exists before either goes on.
    setpgid(command, command);
    close(execReport[1]);
    Pump pumps[2];
    if (pumping) {
        for (int stream = 0; stream < 2; ++stream) {
            close(outputPipes[stream][1]);
            pumps[stream].from = outputPipes[stream][0];
            pumps[stream].to = stream == 0 ? STDOUT_FILENO : STDERR_FILENO;
            fcntl(pumps[stream].from, F_SETFL, O_NONBLOCK);
        }
    }
    // Standard input belongs to the command; holding it open here would keep a
    // writer from seeing that the command closed it.
    if (const int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
    const int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        std::perror("pellox-reaper: signalfd");
        kill(-command, SIGKILL);
        kill(command, SIGKILL);
    }

    const auto passedLimit = [&] {
        return (pumping && (pumps[0].passed(options->outputLimit) || pumps[1].passed(options->outputLimit)))
            || outputPassedLimit(*options);
    };
    Grace grace = Grace::Allowed;
    bool childChanged = true;
    while (true) {
        if (childChanged) {
            if (commandEnded(command))
                break;
            reapOthers(command); // orphans that ended while the command runs
        }
        if (passedLimit()) {
            grace = Grace::None;
            break;
        }
        pollfd watch[3] = {{signals, POLLIN, 0}, {pumps[0].from, POLLIN, 0}, {pumps[1].from, POLLIN, 0}};
        // The files are looked at now and then too: a writer that reached
        // them some other way (a privileged one) is still held to the limit.
        const int timeout = options->outputLimit >= 0 ? 50 : -1;
        if (poll(watch, 3, timeout) < 0 && errno != EINTR)
            break;
        for (Pump &pump : pumps)
            pump.copyAvailable(options->outputLimit);
        childChanged = false;
        bool stop = signals < 0;
        signalfd_siginfo info{};
        while (signals >= 0 && read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
            stop = stop || isStopSignal(int(info.ssi_signo));
            childChanged = childChanged || info.ssi_signo == SIGCHLD;
        }
        if (stop)
            break;
    }
    const int status = endRun(command, grace, *options, watched);
    // Every writer has been reaped: what they wrote is in the pipes, whole.
    for (Pump &pump : pumps)
        pump.copyAvailable(options->outputLimit);

    // Read only now, so that starting the command costs no extra wake-up: the
    // command has been reaped, so the pipe holds its exec error or is at its end.
    int execError = 0;
    ssize_t got = 0;
    do
        got = read(execReport[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    if (got == ssize_t(sizeof execError)) {
        if (options->statusFd >= 0) {
            [[maybe_unused]] const auto written = write(options->statusFd, &execError, sizeof execError);
        } else {
            std::fprintf(stderr, "pellox-reaper: %s: %s\n", options->command[0], std::strerror(execError));
        }
        leave(cannotRunExit);
    }
    leave(passOn(status));
}
