// Sub-agent dispatch costs:
//  1. the setup of one run (model choice, worktree bookkeeping, tools, prompt,
//     result, changed-file scan) with an instant provider that files its
//     report at once and a creating closure that hands back a prepared
//     folder, against a bare Agent turn with the same script and tools;
//  2. six writer worktrees of a 500-file repository created at once against
//     one after another;
//  3. six runs whose tools wait 100 to 600 ms on a timer, dispatched in one
//     call, against the longest run alone.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target SubagentBench
//   ./build/release/bench/SubagentBench

#include "AgentCore/DispatchSubagentTool.h"
#include "AgentCore/ReportTool.h"
#include "AgentCore/SystemPrompt.h"
#include "AgentCore/WorktreeIsolation.h"
#include "Orchestrator/WorktreeManager.h"
#include "Support/Sleep.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// Runs one coroutine to its end on a nested event loop (the tests' runner).
template<typename T>
T finish(QCoro::Task<T> task)
{
    return test::runTask(std::move(task), std::chrono::minutes(10));
}


// Answers every step at once: the first with `firstCall` (the report, or a
// waiting tool), the second with the report, then plain text.
class InstantProvider : public ModelProvider {
public:
    ProviderID id() const override { return ProviderID(u"instant"_s); }
    Capabilities capabilities() const override { return Capabilities{true, false, 1'000'000}; }
    EventStream<ModelEvent> stream(const ModelRequest &request) const override
    {
        int step = 0;
        QString task;
        for (const ChatMessage &message : request.messages) {
            step += message.role == ChatMessage::Role::assistant;
            if (message.role == ChatMessage::Role::user && task.isEmpty())
                task = message.content.section(u"\n\n"_s, -1);
        }
        auto [stream, out] = EventStream<ModelEvent>::create();
        const QString report = u"{\"status\":\"completed\",\"summary\":\"done\"}"_s;
        if (step == 0 && task.startsWith(u"wait "_s))
            out.yield(ModelEvent::toolCall(ToolCallRequest{u"w"_s, u"wait"_s, u"{\"ms\":"_s + task.mid(5) + u'}'}));
        else if (step <= 1)
            out.yield(ModelEvent::toolCall(ToolCallRequest{u"r"_s, u"report"_s, report}));
        else
            out.yield(ModelEvent::textDelta(u"done"_s));
        out.yield(ModelEvent::done());
        out.finish();
        return std::move(stream);
    }
};

// Waits the given milliseconds on a timer.
class WaitTool : public Tool {
public:
    QString name() const override { return u"wait"_s; }
    QString description() const override { return u"Waits."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString arguments, ToolContext context) override
    {
        const int ms = QJsonDocument::fromJson(arguments.toUtf8()).object().value(u"ms"_s).toInt();
        co_await sleepFor(std::chrono::milliseconds(ms), context.cancel);
        co_return ToolResult::text(u"waited"_s);
    }
};

QCoro::Task<std::optional<SubagentModelChoice>> instantChoice(std::shared_ptr<const ModelProvider> provider, ModelTier tier)
{
    co_return SubagentModelChoice{provider, u"instant"_s, tier};
}

DispatchSubagentTool dispatchTool(std::shared_ptr<WorktreeIsolation> isolation, QList<SubagentDefinition> catalog)
{
    auto provider = std::make_shared<InstantProvider>();
    return DispatchSubagentTool(
        [catalog] { return catalog; }, ToolRegistry({std::make_shared<WaitTool>()}),
        [provider](ModelTier tier, QSet<ModelStrength>) { return instantChoice(provider, tier); },
        [](ApprovalRequest, OneShot<bool>::Answer answer) { answer.resume(true); }, ApprovalPolicy::autoApproveAll, {},
        std::nullopt, std::move(isolation), 6, {});
}

void run(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(u"git"_s, arguments);
    git.waitForFinished(-1);
}

QCoro::Task<QString> preparedFolder(QString folder)
{
    co_return folder;
}

QCoro::Task<> removeNothing()
{
    co_return;
}

QCoro::Task<> drain(EventStream<SessionEvent> stream)
{
    while (true) {
        const std::optional<SessionEvent> event = co_await stream.next();
        if (!event)
            break;
    }
}

QString makeRepository(const QString &parent, int files);

// A writer run on a worktree made beforehand (so no `git worktree add` is
// timed), the whole run as the dispatch tool does it.
void BM_RunOneSetup(benchmark::State &state)
{
    QTemporaryDir root;
    const QString repo = makeRepository(root.path(), 20);
    const QString folder = repo + u"/.pellox/worktrees/prepared"_s;
    run(repo, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"pellox/prepared"_s, folder, u"HEAD"_s});
    const SubagentDefinition writer{.name = u"engineer"_s, .isolation = SubagentDefinition::Isolation::worktree};
    for (auto _ : state) {
        auto isolation = std::make_shared<WorktreeIsolation>([folder](QString) { return preparedFolder(folder); },
                                                             [](QString) { return removeNothing(); });
        DispatchSubagentTool tool = dispatchTool(isolation, {writer});
        benchmark::DoNotOptimize(finish(tool.runOne(writer, u"go"_s, u"sub1-engineer"_s, ToolContext(root.path()))));
    }
}
BENCHMARK(BM_RunOneSetup)->Unit(benchmark::kMillisecond);

// The same without a worktree: a reader in the shared workspace, no git at all.
void BM_RunOneSetupShared(benchmark::State &state)
{
    QTemporaryDir root;
    const SubagentDefinition reader{.name = u"explore"_s};
    for (auto _ : state) {
        DispatchSubagentTool tool = dispatchTool(nullptr, {reader});
        benchmark::DoNotOptimize(finish(tool.runOne(reader, u"go"_s, u"sub1-explore"_s, ToolContext(root.path()))));
    }
}
BENCHMARK(BM_RunOneSetupShared)->Unit(benchmark::kMillisecond);

// The anchor: the same script and tools as a bare agent turn.
void BM_BareAgentTurn(benchmark::State &state)
{
    QTemporaryDir root;
    const QString folder = root.path() + u"/wt"_s;
    QDir().mkpath(folder);
    const SubagentDefinition writer{.name = u"engineer"_s, .isolation = SubagentDefinition::Isolation::worktree};
    auto provider = std::make_shared<InstantProvider>();
    for (auto _ : state) {
        auto box = std::make_shared<ReportBox>();
        Agent agent(Agent::Setup{
            .provider = provider,
            .model = u"instant"_s,
            .tools = DispatchSubagentTool::subagentTools(writer, ToolRegistry({std::make_shared<WaitTool>()}), box),
            .context = ToolContext(folder),
            .approvalPolicy = ApprovalPolicy::autoApproveAll,
            .systemPrompt = SystemPrompt::forSubagent(writer),
            .maxSteps = writer.maxSteps,
        });
        finish(drain(agent.run(u"go"_s)));
    }
}
BENCHMARK(BM_BareAgentTurn)->Unit(benchmark::kMillisecond);

// A repository of `files` small files in 20 folders.
QString makeRepository(const QString &parent, int files)
{
    const QString repo = parent + u"/repo"_s;
    QDir().mkpath(repo);
    run(repo, {u"init"_s, u"-q"_s, u"-b"_s, u"main"_s});
    run(repo, {u"config"_s, u"user.name"_s, u"Bench"_s});
    run(repo, {u"config"_s, u"user.email"_s, u"bench@pellox.invalid"_s});
    for (int i = 0; i < files; ++i) {
        const QString dir = repo + u"/src/m"_s + QString::number(i % 20);
        QDir().mkpath(dir);
        QFile file(dir + u"/f"_s + QString::number(i) + u".txt"_s);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("line of text\n").repeated(40));
    }
    run(repo, {u"add"_s, u"-A"_s});
    run(repo, {u"commit"_s, u"-qm"_s, u"files"_s});
    return repo;
}

QCoro::Task<QString> createWorktree(QString repo, QString name)
{
    const WorktreeManager manager(repo);
    const Worktree worktree = co_await manager.create(name);
    co_return worktree.path;
}

QCoro::Task<> removeWorktree(QString repo, QString folder)
{
    const WorktreeManager manager(repo);
    co_await manager.remove(manager.worktreeNamed(QFileInfo(folder).fileName()), WorktreeManager::BranchOnRemoval::remove);
}

QCoro::Task<> makeSix(std::shared_ptr<WorktreeIsolation> isolation, bool together)
{
    if (!together) {
        for (int i = 1; i <= 6; ++i)
            co_await isolation->makeWorkspace(u"sub"_s + QString::number(i) + u"-w"_s);
        co_return;
    }
    std::vector<QCoro::Task<QString>> running;
    for (int i = 1; i <= 6; ++i)
        running.push_back(isolation->makeWorkspace(u"sub"_s + QString::number(i) + u"-w"_s));
    for (auto &task : running)
        co_await std::move(task);
}

void BM_SixWorktrees(benchmark::State &state)
{
    QTemporaryDir root;
    const QString repo = makeRepository(root.path(), 500);
    const bool together = state.range(0) == 1;
    for (auto _ : state) {
        auto isolation = std::make_shared<WorktreeIsolation>([repo](QString name) { return createWorktree(repo, name); },
                                                             [repo](QString folder) { return removeWorktree(repo, folder); },
                                                             WorktreeIsolation::ProfileBuilder{}, repo);
        finish(makeSix(isolation, together));
        state.PauseTiming();
        finish(isolation->discardAll());
        state.ResumeTiming();
    }
    state.SetLabel(together ? "at once" : "one after another");
}
BENCHMARK(BM_SixWorktrees)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

QString waitDispatches(const QList<int> &waits)
{
    QJsonArray list;
    for (const int ms : waits)
        list.append(QJsonObject{{u"agent"_s, u"waiter"_s}, {u"task"_s, u"wait "_s + QString::number(ms)}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"dispatches"_s, list}}).toJson(QJsonDocument::Compact));
}

// Six runs in one call, range(0) = 1, against the longest one alone, range(0) = 0.
void BM_SixTimedRuns(benchmark::State &state)
{
    QTemporaryDir root;
    const SubagentDefinition waiter{.name = u"waiter"_s, .allowedTools = QStringList{u"wait"_s}};
    const QList<int> waits = state.range(0) == 1 ? QList<int>{100, 200, 300, 400, 500, 600} : QList<int>{600};
    for (auto _ : state) {
        DispatchSubagentTool tool = dispatchTool(nullptr, {waiter});
        benchmark::DoNotOptimize(finish(tool.execute(waitDispatches(waits), ToolContext(root.path()))));
    }
    state.SetLabel(state.range(0) == 1 ? "six runs, 100-600 ms" : "the 600 ms run alone");
}
BENCHMARK(BM_SixTimedRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target SubagentBench && ./build/release/bench/SubagentBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
