// Opening 10,000 files beneath a root folder, against plain open(2) of the same
// files, in one run on one generated tree: 100 folders of 100 small files, each
// opened read-only and closed. Cases:
//   plain-open              open(2) on the absolute path
//   plain-openat            openat(2) relative to the root's descriptor
//   BeneathRoot/openat2     openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS
//   BeneathRoot/walk        the fallback: one component at a time
//   BeneathRoot/openat2-absolute-link, .../walk-absolute-link
//                           through an absolute link to the tree that stays
//                           inside (openat2 refuses it, the walk resolves it)
//   ToolContext/openForReading   the containment check plus the open beneath
//                                the root, as the file tools call it

#include "Support/BeneathRoot.h"
#include "ToolKit/ToolContext.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// Opens the same generated files by different routes and times each route with Google Benchmark.
// tree() builds the files on first use and keeps them for the rest of the process, so the cases
// compare like with like. Each case fetches the tree and sets up its root object or descriptor
// before its timed loop, then opens every path of one list per iteration. The four BeneathRoot
// cases share beneath() and differ in the resolution and route that main passes in.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Entry k of each list names the same file, so the lists must be filled together. The paths are
// encoded ahead of time to keep that conversion out of the timed loops; relativeText stays QString
// for ToolContext. dir owns the folder on disk and removes it when the Tree is destroyed at exit.
struct Tree {
    QTemporaryDir dir;
    QString root;
    std::vector<QByteArray> relative;       // "d07/f0712.txt"
    std::vector<QByteArray> absolute;       // the same, with the root in front
    std::vector<QByteArray> throughLink;    // "abs/d07/f0712.txt", abs -> <root>/tree
    QStringList relativeText;
};

const Tree &tree()
{
    // A function-local static is initialised once, so later calls return the same Tree and the
    // reference stays valid until the program exits.
    static const std::unique_ptr<Tree> made = [] {
        auto t = std::make_unique<Tree>();
        t->root = t->dir.path() + u"/root"_s;
        QDir().mkpath(t->root + u"/tree"_s);
        // The first argument is the target and the second the link to create. The target is
        // written as a full path, which makes this the absolute link that the throughLink paths
        // pass through.
        QFile::link(t->root + u"/tree"_s, t->root + u"/abs"_s);
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = u"tree/d%1"_s.arg(d, 2, 10, QLatin1Char('0'));
            QDir().mkpath(t->root + u'/' + folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                // File numbers run on across folders: folder 7, file 12 gives 7 * 100 + 12 = 712,
                // so the name is "tree/d07/f0712.txt".
                const QString name = folder + u"/f%1.txt"_s.arg(d * kFilesPerFolder + f, 4, 10, QLatin1Char('0'));
                QFile file(t->root + u'/' + name);
                if (file.open(QIODevice::WriteOnly))
                    file.write("x\n");
                t->relative.push_back(QFile::encodeName(name));
                t->absolute.push_back(QFile::encodeName(t->root + u'/' + name));
                // mid(4) drops the leading "tree" and keeps the slash: "tree/d07/f0712.txt"
                // becomes "abs/d07/f0712.txt". Renaming the tree folder means changing this number
                // too.
                t->throughLink.push_back(QFile::encodeName(u"abs"_s + name.mid(4)));
                t->relativeText.append(name);
            }
        }
        return t;
    }();
    return *made;
}

void plainOpen(benchmark::State &state)
{
    // Fetched before the loop, because the first case to run also creates the 10,000 files here.
    const Tree &t = tree();
    for (auto _ : state) {
        for (const QByteArray &path : t.absolute) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(t.absolute.size()));
}

void plainOpenat(benchmark::State &state)
{
    const Tree &t = tree();
    // O_PATH yields a descriptor that serves as a starting point for openat but cannot be read
    // from. It is opened once, so an iteration pays for the lookup below the root and not for
    // finding the root.
    const int root = ::open(QFile::encodeName(t.root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (auto _ : state) {
        for (const QByteArray &path : t.relative) {
            const int fd = ::openat(root, path.constData(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(fd);
            ::close(fd);
        }
    }
    ::close(root);
    state.SetItemsProcessed(state.iterations() * qint64(t.relative.size()));
}

enum class Route { direct, throughAbsoluteLink };

void beneath(benchmark::State &state, BeneathRoot::Resolution resolution, Route route)
{
    const Tree &t = tree();
    // Without this check the automatic cases would report figures under the openat2 name on a
    // kernel that lacks it. The componentWalk cases do not depend on it and run regardless.
    if (resolution == BeneathRoot::Resolution::automatic && !BeneathRoot::kernelResolvesBeneath()) {
        state.SkipWithError("this kernel has no openat2");
        return;
    }
    // Built once outside the loop, so the cost of setting up the root is not part of the figures.
    const BeneathRoot root(t.root, {.resolution = resolution});
    // Both lists have one entry per file, so the direct and linked cases do the same number of
    // opens and their figures compare directly.
    const auto &paths = route == Route::throughAbsoluteLink ? t.throughLink : t.relative;
    for (auto _ : state) {
        for (const QByteArray &path : paths)
            benchmark::DoNotOptimize(root.openForReading(path));
    }
    // Counts single opens, so the reporter's rate is files per second although an iteration covers
    // the whole list.
    state.SetItemsProcessed(state.iterations() * qint64(paths.size()));
}

void toolContext(benchmark::State &state)
{
    const Tree &t = tree();
    // One context serves all iterations; what is timed is the call per path, not the construction.
    const ToolContext context(t.root);
    for (auto _ : state) {
        for (const QString &path : t.relativeText)
            benchmark::DoNotOptimize(context.openForReading(path));
    }
    state.SetItemsProcessed(state.iterations() * qint64(t.relativeText.size()));
}

} // namespace

int main(int argc, char **argv)
{
    using Resolution = BeneathRoot::Resolution;
    benchmark::RegisterBenchmark("plain-open", plainOpen)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plain-openat", plainOpenat)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BeneathRoot/openat2", [](benchmark::State &state) {
        beneath(state, Resolution::automatic, Route::direct);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BeneathRoot/walk", [](benchmark::State &state) {
        beneath(state, Resolution::componentWalk, Route::direct);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BeneathRoot/openat2-absolute-link", [](benchmark::State &state) {
        beneath(state, Resolution::automatic, Route::throughAbsoluteLink);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BeneathRoot/walk-absolute-link", [](benchmark::State &state) {
        beneath(state, Resolution::componentWalk, Route::throughAbsoluteLink);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ToolContext/openForReading", toolContext)->Unit(benchmark::kMillisecond);

    // The product is 10,000, so a reported time of 1 ms per iteration means 100 ns per file.
    std::printf("Each iteration opens and closes %d files.\nReproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && "
                "cmake --build --preset release -j 3 --target BeneathRootBench && build/release/bench/BeneathRootBench\n",
                kFolders * kFilesPerFolder);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
