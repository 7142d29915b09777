// Agent context speed: trimming a 2-million-character conversation (cold: every
// character count computed; warm: counts remembered from the previous trim of
// the same history), assembling a system prompt from 48 skills and 24
// instruction files on disk, the search for instruction files below a
// 50,000-file workspace (the tree of bench/rg/gen_tree.py, generated into the
// build folder on first run), the commit prompt for a 1 MB and a 16 MB diff
// against one grapheme count of the same text (and the time commitMessage
// keeps its calling thread busy), and the pending-update check over the 17
// installed starter skills against reading the same files with QFile.
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target AgentCoreBench
//   ./build/release/bench/AgentCoreBench

#include "AgentCore/CommitMessageGenerator.h"
#include "AgentCore/ContextCompactor.h"
#include "AgentCore/GraphemeCountCache.h"
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SystemPrompt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextBoundaryFinder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

using namespace pellox;
using namespace Qt::StringLiterals;

namespace {

// A long session: system prompt, then turns of a user request, an assistant
// calling four tools, their results (file reads, search hits, JSON listings)
// and a reply. Accented text and emoji throughout, so counting is real work.
QList<ChatMessage> longHistory(qint64 targetChars)
{
    QList<ChatMessage> messages = {
        ChatMessage{.role = ChatMessage::Role::system, .content = u"You are pellox. ✓ "_s.repeated(800)}};
    qint64 total = 0;
    for (int t = 0; total < targetChars; ++t) {
        const QString file = u"src/module"_s + QString::number(t % 11) + u".cpp"_s;
        QList<ToolCallRequest> calls = {
            {u"r"_s + QString::number(t), u"read_file"_s, u"{\"path\":\""_s + file + u"\"}"_s},
            {u"s"_s + QString::number(t), u"search"_s, u"{\"pattern\":\"value\"}"_s},
            {u"j"_s + QString::number(t), u"list"_s, u"{}"_s},
            {u"e"_s + QString::number(t), u"edit_file"_s, u"{\"path\":\""_s + file + u"\"}"_s},
        };
        QString source;
        for (int l = 0; l < 120; ++l)
            source += QString::number(l + 1) + u"\tauto naïve = façade.compute(\"🙂 "_s + QString::number(l * t) + u"\");\n"_s;
        QStringList hits;
        for (int h = 0; h < 60; ++h)
            hits.append(u"src/module"_s + QString::number(h % 4) + u".cpp:"_s + QString::number(h) + u": value → ok"_s);
        QStringList items;
        for (int j = 0; j < 80; ++j)
            items.append(u"{\"name\":\"entrée "_s + QString::number(j) + u"\",\"size\":"_s + QString::number(j * 31) + u'}');
        const QList<ChatMessage> turn = {
            {.role = ChatMessage::Role::user, .content = u"Étape "_s + QString::number(t) + u": fix "_s + file},
            {.role = ChatMessage::Role::assistant, .content = {}, .toolCallID = {}, .toolCalls = calls},
            {.role = ChatMessage::Role::tool, .content = source, .toolCallID = calls[0].id},
            {.role = ChatMessage::Role::tool, .content = hits.join(u'\n'), .toolCallID = calls[1].id},
            {.role = ChatMessage::Role::tool, .content = u'[' + items.join(u',') + u']', .toolCallID = calls[2].id},
            {.role = ChatMessage::Role::tool, .content = u"Edited "_s + file, .toolCallID = calls[3].id},
            {.role = ChatMessage::Role::assistant, .content = u"Step done — café ✓ "_s.repeated(20)},
        };
        for (const ChatMessage &message : turn) {
            messages.append(message);
            total += message.content.size();
        }
    }
    return messages;
}

// What the turn loop does before a request when the history is over its
// budget (a model window of 200,000 tokens: budget 400,000 characters).
QList<ChatMessage> trimForRequest(const QList<ChatMessage> &history)
{
    constexpr qint64 budget = 400000;
    QList<ChatMessage> messages = history;
    if (ContextCompactor::totalChars(messages) > budget * 7 / 10)
        messages = ContextCompactor::evictSupersededReads(std::move(messages), 2000).messages;
    return ContextCompactor::trimToolResults(std::move(messages), budget, 4, 400).messages;
}

const QList<ChatMessage> &history2M()
{
    static const QList<ChatMessage> history = longHistory(2000000);
    return history;
}

void BM_TrimHistory2M_ColdCounts(benchmark::State &state)
{
    const QList<ChatMessage> &history = history2M();
    for (auto _ : state) {
        ContextCompactor::forgetRememberedTexts();
        benchmark::DoNotOptimize(trimForRequest(history));
    }
    state.counters["chars"] = double(ContextCompactor::totalChars(history));
}
BENCHMARK(BM_TrimHistory2M_ColdCounts)->Unit(benchmark::kMillisecond);

void BM_TrimHistory2M_WarmCounts(benchmark::State &state)
{
    const QList<ChatMessage> &history = history2M();
    ContextCompactor::forgetRememberedTexts();
    benchmark::DoNotOptimize(trimForRequest(history)); // the first trim of this history
    for (auto _ : state)
        benchmark::DoNotOptimize(trimForRequest(history));
}
BENCHMARK(BM_TrimHistory2M_WarmCounts)->Unit(benchmark::kMillisecond);

// A workspace with 24 instruction files (a repository root above it, the
// workspace, folders below) and 48 skills split over the two skills folders.
struct PromptFixture {
    QTemporaryDir dir;
    QString workspace;
    QString globalSkills;
    QString globalInstructions;

    PromptFixture()
    {
        const QString root = dir.path();
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        };
        QDir().mkpath(root + u"/repo/.git"_s);
        workspace = root + u"/repo/app"_s;
        globalInstructions = root + u"/global/AGENTS.md"_s;
        globalSkills = root + u"/global/skills"_s;
        const QByteArray rules = QByteArray("- Run the narrowest test first.\n- Keep façades thin.\n").repeated(12);
        write(globalInstructions, rules);
        write(root + u"/repo/AGENTS.md"_s, rules);
        write(workspace + u"/AGENTS.md"_s, rules);
        write(workspace + u"/CLAUDE.md"_s, rules);
        for (int i = 0; i < 20; ++i)
            write(workspace + u"/pkg%1/sub/CLAUDE.md"_s.arg(i), rules);
        for (int i = 0; i < 48; ++i) {
            const QString folder = i % 2 ? globalSkills : workspace + u"/.pellox/skills"_s;
            const QString category = i % 3 ? u"engineering"_s : u"data-science"_s;
            write(folder + u'/' + category + u"/skill-%1.md"_s.arg(i, 2, 10, QChar(u'0')),
                  u"---\nname: skill-%1\ndescription: Does step %1 the careful way\ntype: scripts\n---\n"_s.arg(i).toUtf8()
                      + QByteArray("Follow these steps.\n").repeated(60));
        }
    }
};

void BM_PromptAssembly_48Skills24Files(benchmark::State &state)
{
    PromptFixture fixture;
    qsizetype size = 0;
    for (auto _ : state) {
        const auto instructions = ProjectInstructions::load(fixture.workspace, fixture.globalInstructions);
        const QList<SkillDefinition> skills = SkillCatalog::load(fixture.workspace, fixture.globalSkills);
        const QString prompt = SystemPrompt::with(
            {.instructions = instructions, .skills = skills, .attached = {u"skill-07"_s}, .desktopControl = true});
        size = prompt.size();
        benchmark::DoNotOptimize(prompt);
        if (!instructions || instructions->files.size() != 24 || skills.size() != 48)
            state.SkipWithError("fixture did not load 24 files and 48 skills");
    }
    state.counters["promptChars"] = double(size);
}
BENCHMARK(BM_PromptAssembly_48Skills24Files)->Unit(benchmark::kMillisecond);

// The 50,000-file tree, generated once into the build folder.
QString rgTree()
{
    const QString tree = QStringLiteral(PELLOX_BENCH_BUILD_DIR) + u"/rg-tree50k"_s;
    if (QFileInfo::exists(tree + u"/.gitignore"_s))
        return tree;
    std::fprintf(stderr, "generating %s (once)...\n", qPrintable(tree));
    QProcess generator;
    generator.start(u"/usr/bin/python3"_s, {QStringLiteral(PELLOX_BENCH_DIR) + u"/rg/gen_tree.py"_s, tree,
                                            u"--files"_s, u"50000"_s, u"--max-size"_s, u"256"_s});
    generator.waitForFinished(-1);
    return tree;
}

void BM_DescendantScan_RgTree50k(benchmark::State &state)
{
    const QString tree = rgTree();
    qsizetype folders = 0;
    for (auto _ : state) {
        const auto scan = ProjectInstructions::descendantDirectories(tree);
        folders = scan.folders.size();
        benchmark::DoNotOptimize(scan);
    }
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_DescendantScan_RgTree50k)->Unit(benchmark::kMillisecond);

void BM_InstructionLoad_RgTree50k(benchmark::State &state)
{
    const QString tree = rgTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectInstructions::load(tree, std::nullopt));
}
BENCHMARK(BM_InstructionLoad_RgTree50k)->Unit(benchmark::kMillisecond);

// ---- Commit prompt ----

// A unified diff of about `bytes` UTF-8 bytes: hunks of source lines with
// accented words and an emoji now and then, so counting is real work.
const QString &diffOfSize(qsizetype bytes)
{
    static QHash<qsizetype, QString> made;
    if (auto found = made.constFind(bytes); found != made.constEnd())
        return *found;
    QString diff;
    qsizetype size = 0;
    for (int file = 0; size < bytes; ++file) {
        const QString header = u"diff --git a/src/f"_s + QString::number(file) + u".cpp b/src/f"_s
            + QString::number(file) + u".cpp\n--- a/src/f"_s + QString::number(file) + u".cpp\n+++ b/src/f"_s
            + QString::number(file) + u".cpp\n@@ -1,40 +1,40 @@\n"_s;
        diff += header;
        size += header.toUtf8().size();
        for (int line = 0; line < 40 && size < bytes; ++line) {
            const QString text = QString(line % 3 == 0 ? u'-' : line % 3 == 1 ? u'+' : u' ')
                + u"    auto naïve = façade.compute(\"café "_s + QString::number(line * file)
                + (line % 7 == 0 ? u" 👍🏽\");\n"_s : u"\");\n"_s);
            diff += text;
            size += text.toUtf8().size();
        }
    }
    return *made.insert(bytes, diff);
}

qsizetype boundaryCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

void BM_GraphemeCount_Anchor(benchmark::State &state)
{
    const QString &diff = diffOfSize(state.range(0) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(boundaryCount(diff));
}
BENCHMARK(BM_GraphemeCount_Anchor)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// What commitMessage sends: the instruction and the diff block, counts cold.
void BM_CommitPrompt(benchmark::State &state)
{
    const QString &diff = diffOfSize(state.range(0) << 20);
    const QString stat = u" src/f0.cpp | 40 ++++----\n 1 file changed"_s;
    for (auto _ : state) {
        state.PauseTiming();
        ContextCompactor::forgetRememberedTexts();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CommitMessageGenerator::commitInstruction()
                                 + CommitMessageGenerator::diffBlock(stat, diff));
    }
}
BENCHMARK(BM_CommitPrompt)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// A model that answers at once with one line.
class InstantProvider : public ModelProvider {
public:
    ProviderID id() const override { return ProviderID(u"instant"_s); }
    Capabilities capabilities() const override { return Capabilities{true, false, 128000}; }
    EventStream<ModelEvent> stream(const ModelRequest &) const override
    {
        return EventStream<ModelEvent>::make([](const EventStream<ModelEvent>::Continuation &out) {
            out.yield(ModelEvent::textDelta(u"feat: change things"_s));
            out.finish();
        });
    }
};

QCoro::Task<> awaitMessage(QCoro::Task<QString> task, QEventLoop *loop)
{
    benchmark::DoNotOptimize(co_await std::move(task));
    loop->quit();
}

// This thread's processor time in milliseconds: what it spent working, not
// waiting or preempted by other programs on a loaded machine.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest stretch commitMessage keeps the calling thread busy: the call
// itself (up to its first suspension) and each resumption on the event loop,
// taken as the most processor time the thread spends between two of the
// loop's own timer ticks.
void BM_CommitMessage_CallingThreadBusy(benchmark::State &state)
{
    const QString &diff = diffOfSize(state.range(0) << 20);
    const CommitMessageGenerator generator{.provider = std::make_shared<InstantProvider>(), .model = u"m"_s};
    double longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ContextCompactor::forgetRememberedTexts();
        state.ResumeTiming();
        const double before = threadCpuMs();
        QCoro::Task<QString> task = generator.commitMessage(diff, QString(), u"fallback"_s);
        double lastTick = threadCpuMs();
        double busiest = lastTick - before;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = threadCpuMs();
            busiest = std::max(busiest, now - lastTick);
            lastTick = now;
        });
        tick.start();
        auto waiting = awaitMessage(std::move(task), &loop);
        loop.exec();
        busiest = std::max(busiest, threadCpuMs() - lastTick);
        longestMs = std::max(longestMs, busiest);
    }
    state.counters["longest_busy_ms"] = longestMs;
}
BENCHMARK(BM_CommitMessage_CallingThreadBusy)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Starter updates ----

QString installedStarters()
{
    static QTemporaryDir dir;
    static const bool installed = !SkillCatalog::installStarters(dir.path()).isEmpty();
    Q_UNUSED(installed);
    return dir.path();
}

// Every starter has a record older than its shipped text: all 17 files are read.
void BM_PendingUpdates_17Starters(benchmark::State &state)
{
    const QString dir = installedStarters();
    QHash<QString, QString> seed;
    for (const SkillCatalog::Starter &starter : SkillCatalog::starterLibrary())
        seed.insert(starter.name(), u"an older text"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(SkillCatalog::pendingUpdates(SkillCatalog::starterLibrary(), seed, dir));
}
BENCHMARK(BM_PendingUpdates_17Starters)->Unit(benchmark::kMicrosecond);

void BM_QFileRead_17Starters(benchmark::State &state)
{
    const QString dir = installedStarters();
    QStringList paths;
    for (const SkillCatalog::Starter &starter : SkillCatalog::starterLibrary())
        paths.append(dir + u'/' + SkillCatalog::categoryFolder(starter.category) + u'/' + starter.filename);
    for (auto _ : state) {
        for (const QString &path : paths) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(QString::fromUtf8(file.readAll()));
        }
    }
}
BENCHMARK(BM_QFileRead_17Starters)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target AgentCoreBench && ./build/release/bench/AgentCoreBench\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
