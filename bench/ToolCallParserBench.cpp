// Tool-call markup in model replies: the parsers on a reply whose block never
// closes, and the two streaming filters fed one character at a time. Each runs
// on 1 MiB and 4 MiB of text (in UTF-16 units) so that linear growth shows as a
// time ratio near 4 and the per-character rate stays flat.
//
// Inputs are generated here: prose lines of a coding session with near-misses
// for both markers ("<", "<tool", "<\uFF5CDSM", "<tool_call> mentioned in prose"),
// and, for the parsers, one opening of each dialect (or many) with no closing.

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/GLMContentFilter.h"
#include "ModelKit/GLMToolCallParser.h"
#include "ModelKit/LocalToolParser.h"

#include <QSet>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

const QSet<QString> &tools()
{
    static const QSet<QString> names{u"bash"_s, u"read_file"_s, u"write_file"_s, u"edit_file"_s, u"run_code"_s, u"search"_s};
    return names;
}

// Prose of `size` UTF-16 units that looks like a reply about code and keeps
// brushing against both markers without ever completing a call.
QString prose(qsizetype size)
{
    const QStringList lines{
        u"The build failed because the linker could not find -lfoo; check CMakeLists.txt line 42.\n"_s,
        u"Compare a < b && b > c, then return std::vector<int>{1, 2, 3} from the helper.\n"_s,
        u"Models sometimes write <tool_call> in prose, or <tool_call>nothing here at all.\n"_s,
        u"A stray <tool or <\uFF5CDSM fragment must not hold text back for long \u2014 caf\u00E9 \U0001F600.\n"_s,
        u"    for (int i = 0; i < n; ++i) total += values[i];   // <tool_call>  \t\n"_s,
    };
    QString text;
    text.reserve(size + 256);
    for (qsizetype i = 0; text.size() < size; ++i)
        text += lines.at(i % lines.size());
    text.truncate(size);
    return text;
}

enum class Dialect {
    dsml,
    block,
    local,
};

// A reply that opens a call early and never closes it.
QString unterminatedReply(Dialect dialect, qsizetype size)
{
    const QString marker = DSMLToolCallParser::marker.toString();
    QString opening;
    switch (dialect) {
    case Dialect::dsml:
        opening = marker + u"function_calls>\n"_s + marker + u"invoke name=\"write_file\">\n"_s + marker
                  + u"parameter name=\"content\" string=\"true\">"_s;
        break;
    case Dialect::block:
        opening = u"<tool_call>write_file\n<arg_key>content</arg_key>\n<arg_value>"_s;
        break;
    case Dialect::local:
        opening = u"<tool_call>{\"name\": \"write_file\", \"arguments\": {\"content\": \""_s;
        break;
    }
    const QString lead = u"I'll write the file now.\n"_s + opening;
    return lead + prose(size - lead.size());
}

// Many openings, none closed: the shape that makes a naive scan search to the
// end once per opening.
QString manyOpeningsReply(Dialect dialect, qsizetype size)
{
    const QString marker = DSMLToolCallParser::marker.toString();
    QString unit;
    switch (dialect) {
    case Dialect::dsml:
        unit = marker + u"invoke name=\"bash\">\n"_s + marker + u"parameter name=\"command\">ls\n"_s;
        break;
    case Dialect::block:
    case Dialect::local:
        unit = u"<tool_call>bash\n<arg_key>command</arg_key><arg_value>ls\n"_s;
        break;
    }
    QString text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text += unit;
    text.truncate(size);
    return text;
}

void parse(benchmark::State &state, Dialect dialect, QString (*makeReply)(Dialect, qsizetype))
{
    const QString reply = makeReply(dialect, state.range(0) * kMiB);
    qsizetype calls = 0;
    for (auto _ : state) {
        switch (dialect) {
        case Dialect::dsml:
            calls = DSMLToolCallParser::parse(reply, tools()).size();
            break;
        case Dialect::block:
            calls = GLMToolCallParser::parse(reply, tools()).size();
            break;
        case Dialect::local:
            calls = LocalToolParser::parse(reply, tools()).toolCalls.size();
            break;
        }
        benchmark::DoNotOptimize(calls);
    }
    state.counters["calls"] = double(calls);
    state.SetBytesProcessed(state.iterations() * reply.size() * qsizetype(sizeof(QChar)));
}

template<typename Filter>
void feedOneCharacterAtATime(benchmark::State &state, Filter makeFilter, const QString &reply)
{
    qsizetype shown = 0;
    qsizetype held = 0;
    for (auto _ : state) {
        auto filter = makeFilter();
        shown = 0;
        for (const QChar c : reply)
            shown += filter.feed(QString(c)).size();
        shown += filter.finish().size();
        held = filter.held().size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown"] = double(shown);
    state.counters["held"] = double(held);
    state.SetItemsProcessed(state.iterations() * reply.size());
}

void dsmlFilter(benchmark::State &state)
{
    feedOneCharacterAtATime(state, [] { return DSMLContentFilter(); }, prose(state.range(0) * kMiB));
}

void blockFilter(benchmark::State &state)
{
    feedOneCharacterAtATime(state, [] { return GLMContentFilter(tools()); }, prose(state.range(0) * kMiB));
}

// "<tool_call>" followed by nothing but white space: the verdict stays open to
// the end, so every delta asks again.
void blockFilterUndecided(benchmark::State &state)
{
    const qsizetype size = state.range(0) * kMiB;
    const QString reply = u"<tool_call>"_s + QString(size - 11, u' ');
    feedOneCharacterAtATime(state, [] { return GLMContentFilter(tools()); }, reply);
}

void registerSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    std::printf("Reproduce: cmake --preset release -DPELLOX_BUILD_BENCH=ON && cmake --build --preset release -j 3 "
                "--target ToolCallParserBench && build/release/bench/ToolCallParserBench\n"
                "Argument: reply size in MiB of UTF-16 text; linear means 4 MiB takes about 4x the time of 1 MiB.\n");

    const struct {
        const char *name;
        Dialect dialect;
    } dialects[] = {{"DSML", Dialect::dsml}, {"Block", Dialect::block}, {"Local", Dialect::local}};
    for (const auto &d : dialects) {
        const Dialect dialect = d.dialect;
        registerSizes(benchmark::RegisterBenchmark((std::string("Parse/") + d.name + "/unterminated").c_str(),
                                                   [dialect](benchmark::State &s) { parse(s, dialect, unterminatedReply); }));
        registerSizes(benchmark::RegisterBenchmark((std::string("Parse/") + d.name + "/many-openings").c_str(),
                                                   [dialect](benchmark::State &s) { parse(s, dialect, manyOpeningsReply); }));
    }
    registerSizes(benchmark::RegisterBenchmark("Filter/DSML/one-char-deltas/prose", dsmlFilter));
    registerSizes(benchmark::RegisterBenchmark("Filter/Block/one-char-deltas/prose", blockFilter));
    registerSizes(benchmark::RegisterBenchmark("Filter/Block/one-char-deltas/undecided-marker", blockFilterUndecided));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
