// The workspace tools that run programs, against the same programs run bare,
// whole run against whole run, in one process and one run:
//   search   SearchTool::execute of a rare pattern ("NeedleToken") over the
//            50,000-file tree of bench/rg/gen_tree.py, against posix_spawn of
//            the exact command line the tool runs (/usr/bin/env rg …), output
//            read from a pipe to the end;
//   glob     GlobTool::execute of "**" (rg --files --hidden --sortr modified
//            with the tool's flags) against the same command line bare;
//   spawn    Subprocess::run of /bin/true against posix_spawn of /bin/true.
// The two sides of a pair alternate round by round (the order flips each
// round), so drifting load on a shared machine hits both alike; medians are
// compared, wall time and CPU time (this process and its children). The
// ripgrep anchor's own command lines run too, for reference.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON
//   cmake --build --preset release -j 3 --target WorkspaceToolsBench
//   build/release/bench/WorkspaceToolsBench [rounds-scale]
// The tree is generated once into build/release/bench/rg-tree50k-full.

#include "ToolKit/GlobTool.h"
#include "ToolKit/SearchTool.h"
#include "ToolKit/Subprocess.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

QString tree()
{
    const QString folder = QStringLiteral(PELLOX_BENCH_BUILD_DIR) + u"/rg-tree50k-full"_s;
    if (QFileInfo::exists(folder + u"/.gitignore"_s))
        return folder;
    std::fprintf(stderr, "generating %s (once)...\n", qPrintable(folder));
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(u"/usr/bin/python3"_s,
                    {QStringLiteral(PELLOX_BENCH_DIR) + u"/rg/gen_tree.py"_s, folder, u"--files"_s, u"50000"_s});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
        std::fprintf(stderr, "gen_tree.py failed\n");
        std::exit(1);
    }
    return folder;
}

// posix_spawn of `command` in `cwd`, its output read from a pipe to the end
// (as an application reads it), error output to the null device; the program
// is looked up on PATH, as /usr/bin/env does for the tools. Returns the
// number of output bytes.
qint64 spawnBare(const std::vector<std::string> &command, const std::string &cwd)
{
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    qint64 total = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            std::abort();
        total += n;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return total;
}

std::vector<std::string> words(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &word : list)
        out.push_back(word.toStdString());
    return out;
}

ToolResult runTool(Tool &tool, const QString &arguments, const QString &folder)
{
    return QCoro::waitFor(tool.execute(arguments, ToolContext(folder)));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0; // this process and every child it waited for, user and system
};

double cpuMsNow()
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

Timing timeOnce(const std::function<void()> &work)
{
    const double cpuBefore = cpuMsNow();
    QElapsedTimer timer;
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e6, cpuMsNow() - cpuBefore};
}

struct Side {
    const char *label;
    std::function<void()> work;
};

// Runs the sides in turn for `rounds` rounds after one warm-up round each;
// prints each side's median and minimum wall time and median CPU time (less
// sensitive to a loaded machine), and each median over the first side's.
void compare(const char *title, int rounds, const std::vector<Side> &sides)
{
    std::vector<std::vector<double>> wall(sides.size());
    std::vector<std::vector<double>> cpu(sides.size());
    for (const Side &side : sides)
        side.work();
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t index = round % 2 ? sides.size() - 1 - k : k;
            const Timing timing = timeOnce(sides[index].work);
            wall[index].push_back(timing.wallMs);
            cpu[index].push_back(timing.cpuMs);
        }
    }
    std::printf("\n== %s (%d rounds, alternating)\n", title, rounds);
    const double wallAnchor = median(wall[0]);
    const double cpuAnchor = median(cpu[0]);
    for (size_t i = 0; i < sides.size(); ++i) {
        const double w = median(wall[i]);
        const double c = median(cpu[i]);
        std::printf("  %-54s wall median %9.3f ms min %9.3f ms ratio %.3f | cpu median %9.3f ms ratio %.3f\n",
                    sides[i].label, w, *std::min_element(wall[i].begin(), wall[i].end()), w / wallAnchor, c,
                    c / cpuAnchor);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 1.0;
    auto rounds = [scale](int base) { return std::max(3, int(base * scale)); };
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target WorkspaceToolsBench && build/release/bench/WorkspaceToolsBench\n");

    const QString folder = tree();
    const std::string cwd = folder.toStdString();
    std::printf("tree: %s\n", qPrintable(folder));

    // search: a rare pattern.
    {
        SearchTool tool;
        SearchTool::Args args;
        args.query = u"NeedleToken"_s;
        const std::vector<std::string> bare = words(QStringList{u"/usr/bin/env"_s} + SearchTool::ripgrepArguments(args));
        const std::vector<std::string> anchor
            = words({u"rg"_s, u"--no-heading"_s, u"--color"_s, u"never"_s, u"--smart-case"_s, u"--hidden"_s, u"-n"_s,
                     u"--max-count"_s, u"20"_s, u"NeedleToken"_s, folder});
        const QString arguments = u"{\"query\":\"NeedleToken\"}"_s;
        const ToolResult check = runTool(tool, arguments, folder);
        std::printf("search: %lld lines from the tool, %lld bytes bare\n",
                    qlonglong(check.modelFacingText.count(u'\n')), qlonglong(spawnBare(bare, cwd)));
        compare("search NeedleToken", rounds(30),
                {{"rg, the tool's command line, bare (posix_spawn, pipe)", [&] { spawnBare(bare, cwd); }},
                 {"SearchTool::execute", [&] { runTool(tool, arguments, folder); }},
                 {"rg, the anchor's command line, bare", [&] { spawnBare(anchor, cwd); }}});
    }

    // glob: every file, newest first.
    {
        GlobTool tool;
        const std::vector<std::string> bare = words(QStringList{u"/usr/bin/env"_s} + GlobTool::ripgrepArguments(u"**"_s));
        const std::vector<std::string> anchor
            = words({u"rg"_s, u"--files"_s, u"--hidden"_s, u"--sortr"_s, u"modified"_s, folder});
        const QString arguments = u"{\"pattern\":\"**\"}"_s;
        compare("glob ** (rg --files --hidden --sortr modified)", rounds(10),
                {{"rg, the tool's command line, bare (posix_spawn, pipe)", [&] { spawnBare(bare, cwd); }},
                 {"GlobTool::execute", [&] { runTool(tool, arguments, folder); }},
                 // The runner alone, without making the model's text: where the tool's own time goes.
                 {"Subprocess::run of the tool's command line", [&] {
                      const QStringList ripgrep = GlobTool::ripgrepArguments(u"**"_s);
                      QCoro::waitFor(Subprocess::run(u"/usr/bin/env"_s, ripgrep, folder));
                  }},
                 {"rg, the anchor's command line, bare", [&] { spawnBare(anchor, cwd); }}});
    }

    // spawning /bin/true
    {
        compare("/bin/true", rounds(300),
                {{"posix_spawn /bin/true (pipe)", [] { spawnBare({"/bin/true"}, {}); }},
                 {"Subprocess::run /bin/true", [] {
                      const Subprocess::Output output = QCoro::waitFor(Subprocess::run(u"/bin/true"_s, {}, u"/"_s));
                      if (output.exitCode != 0)
                          std::abort();
                  }}});
    }
    return 0;
}
