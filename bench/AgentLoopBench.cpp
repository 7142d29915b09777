// Agent turn-loop speed: the loop's own cost per step (a provider that answers
// at once with one call of a tool that does nothing), and a 240-step turn over
// a long history, timing its first and last steps apart so that a per-step
// cost growing with the step number shows as late > early.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target AgentLoopBench
//   ./build/release/bench/AgentLoopBench

#include "AgentCore/Agent.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// Calls "noop" until `steps` requests have been answered, then says "done";
// notes when each request came.
class InstantProvider : public ModelProvider {
public:
    explicit InstantProvider(int steps) : m_steps(steps) {}

    ProviderID id() const override { return ProviderID(u"instant"_s); }
    Capabilities capabilities() const override { return Capabilities{true, false, 1'000'000}; }
    EventStream<ModelEvent> stream(const ModelRequest &request) const override
    {
        Q_UNUSED(request);
        requestTimes.push_back(Clock::now());
        auto [stream, out] = EventStream<ModelEvent>::create();
        const int n = int(requestTimes.size());
        if (n <= m_steps)
            out.yield(ModelEvent::toolCall(ToolCallRequest{u"c"_s + QString::number(n), u"noop"_s, u"{\"n\":1}"_s}));
        else
            out.yield(ModelEvent::textDelta(u"done"_s));
        out.yield(ModelEvent::done());
        out.finish();
        return std::move(stream);
    }

    mutable std::vector<Clock::time_point> requestTimes;

private:
    int m_steps;
};

class NoopTool : public Tool {
public:
    QString name() const override { return u"noop"_s; }
    QString description() const override { return u"Does nothing."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(u"ok"_s); }
};

// A long session: turns of a request, a call with its result, and a reply.
QList<ChatMessage> longHistory(int turns)
{
    QList<ChatMessage> messages;
    for (int t = 0; t < turns; ++t) {
        const QString id = u"h"_s + QString::number(t);
        messages.append({.role = ChatMessage::Role::user, .content = u"Step "_s + QString::number(t) + u": go on"_s});
        messages.append({.role = ChatMessage::Role::assistant, .content = {}, .toolCallID = {},
                         .toolCalls = QList<ToolCallRequest>{{id, u"read_file"_s, u"{\"path\":\"a.txt\"}"_s}}});
        messages.append({.role = ChatMessage::Role::tool, .content = u"line of the file\n"_s.repeated(20),
                         .toolCallID = id});
        messages.append({.role = ChatMessage::Role::assistant, .content = u"Read it."_s});
    }
    return messages;
}

QCoro::Task<> drain(EventStream<SessionEvent> stream, QEventLoop *loop)
{
    // A statement of its own: g++ 12 at -O2 mis-builds a co_await in a loop condition.
    while (true) {
        const std::optional<SessionEvent> event = co_await stream.next();
        if (!event)
            break;
    }
    loop->quit();
}

// Runs one whole turn; returns the provider, whose request times show the steps.
std::shared_ptr<InstantProvider> runTurn(int steps, QList<ChatMessage> history, qint64 budget, const QString &root)
{
    auto provider = std::make_shared<InstantProvider>(steps);
    Agent agent(Agent::Setup{
        .provider = provider,
        .model = u"m"_s,
        .tools = ToolRegistry({std::make_shared<NoopTool>()}),
        .context = ToolContext(root),
        .approvalPolicy = ApprovalPolicy::autoApproveAll,
        .systemPrompt = u"You are fast."_s,
        .turnContextBudgetChars = budget,
        .history = std::move(history),
    });
    QEventLoop loop;
    drain(agent.run(u"go"_s), &loop);
    loop.exec();
    return provider;
}

double microsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

void BM_LoopOverheadPerStep(benchmark::State &state)
{
    QTemporaryDir root;
    const int steps = int(state.range(0));
    for (auto _ : state)
        runTurn(steps, {{.role = ChatMessage::Role::user, .content = u"earlier"_s}}, 0, root.path());
    state.counters["per_step"] = benchmark::Counter(double(steps), benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopOverheadPerStep)->Arg(100)->Unit(benchmark::kMillisecond);

// 240 ordinary steps and the answer over a history of range(0) turns (about
// 400 characters each), with the context budget on; the mean time of steps
// 1–40 against steps 201–240.
void BM_LongTurn240Steps(benchmark::State &state)
{
    QTemporaryDir root;
    const QList<ChatMessage> history = longHistory(int(state.range(0)));
    double early = 0;
    double late = 0;
    for (auto _ : state) {
        const auto provider = runTurn(240, history, 4'000'000, root.path());
        const auto &times = provider->requestTimes;
        early += microsBetween(times.at(0), times.at(40)) / 40;
        late += microsBetween(times.at(200), times.at(240)) / 40;
    }
    state.counters["early_step_us"] = early / double(state.iterations());
    state.counters["late_step_us"] = late / double(state.iterations());
}
BENCHMARK(BM_LongTurn240Steps)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target AgentLoopBench && ./build/release/bench/AgentLoopBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
