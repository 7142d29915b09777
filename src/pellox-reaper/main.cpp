// pellox-reaper: runs one command and makes sure that nothing it started
// outlives it.
//
//   pellox-reaper [--parent PID] [--status-fd FD] [--output-limit BYTES] -- PROGRAM [ARGUMENT...]
//
// The command runs in a process group of its own; the reaper stays outside
// it, as a child subreaper, so that descendants which leave the group
// (setsid, double fork) are reparented here rather than to init or to the
// application. The run ends when the command exits, when the reaper gets
// SIGTERM, SIGINT, SIGHUP or SIGQUIT (the application stops it, or dies:
// PR_SET_PDEATHSIG), or when standard output or error, if they are regular
// files, pass --output-limit bytes. Then the group gets SIGTERM and, 0.3 s
// later, SIGKILL (an output flood gets SIGKILL at once: every moment of grace
// is more disk), every descendant is killed and reaped, and the reaper exits
// last, with the command's exit status or by the signal that killed it.
//
// --parent: the expected parent. When the reaper's parent is another one (the
//   expected one died before PR_SET_PDEATHSIG took hold), nothing is started.
// --status-fd: when the command cannot be executed, its errno (a native int)
//   is written there and the reaper exits with 127.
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

} // namespace

int main(int argc, char **argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs("usage: pellox-reaper [--parent PID] [--status-fd FD] [--output-limit BYTES] -- PROGRAM [ARGUMENT...]\n",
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

    int execReport[2];
    if (pipe2(execReport, O_CLOEXEC) < 0) {
        std::perror("pellox-reaper: pipe");
        return usageExit;
    }
    const pid_t command = fork();
    if (command < 0) {
        std::perror("pellox-reaper: fork");
        return usageExit;
    }
    if (command == 0) {
        setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &original, nullptr);
        const int error = execute(options->command);
        [[maybe_unused]] const auto written = write(execReport[1], &error, sizeof error);
        _exit(cannotRunExit);
    }
    // Both sides set the group, so that it exists before either goes on.
    setpgid(command, command);
    close(execReport[1]);
    // Standard input belongs to the command; holding it open here would keep a
    // writer from seeing that the command closed it.
    if (const int null = open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }

    Grace grace = Grace::Allowed;
    bool childChanged = true;
    while (true) {
        if (childChanged) {
            if (commandEnded(command))
                break;
            reapOthers(command); // orphans that ended while the command runs
        }
        if (outputPassedLimit(*options)) {
            grace = Grace::None;
            break;
        }
        const auto timeout = options->outputLimit >= 0 ? std::optional<std::chrono::nanoseconds>(pollInterval) : std::nullopt;
        const int signal = waitForSignal(watched, timeout);
        if (isStopSignal(signal))
            break;
        childChanged = signal == SIGCHLD;
    }
    const int status = endRun(command, grace, *options, watched);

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
        return cannotRunExit;
    }
    return passOn(status);
}
