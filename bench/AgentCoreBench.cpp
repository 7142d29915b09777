// Agent context speed: trimming a 2-million-character conversation (cold: every
// character count computed; warm: counts remembered from the previous trim of
// the same history), assembling a system prompt from 48 skills and 24
// instruction files on disk, and the search for instruction files below a
// 50,000-file workspace (the tree of bench/rg/gen_tree.py, generated into the
// build folder on first run).
//
// Reproduce:
//   cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 --target AgentCoreBench
//   ./build/release/bench/AgentCoreBench

#include "AgentCore/ContextCompactor.h"
#include "AgentCore/GraphemeCountCache.h"
#include "AgentCore/ProjectInstructions.h"
#include "AgentCore/SkillCatalog.h"
#include "AgentCore/SystemPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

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
