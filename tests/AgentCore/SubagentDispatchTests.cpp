/*
 * Runs sub-agents through DispatchSubagentTool with scripted model replies and checks the text
 * handed back, the lanes folded from progress events, and the tool's static helpers. A test first
 * scripts replies under a sub-agent name and task, then builds a tool from the fixture and calls
 * execute, runDispatches or runOne; the task string must be the same in both places or the script
 * is not found. The concurrency test parks its runs in HoldTool, whose answers wait in a Gate
 * shared with the test, so the test decides when a run goes on. The catalogue, scripts and board
 * belong to the fixture and are shared by the tools built in one test.
 */
#include "SubagentHarness.h"

#include <deque>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using Reply = FakeProvider::Reply;

namespace {

// Holds every call until the test lets it go, oldest first.
struct Gate {
    // Answers are pushed at the back as calls arrive, so the front is the oldest. The concurrency
    // test also takes from the back on purpose, to end runs out of order.
    std::deque<OneShot<bool>::Answer> waiting;
    // The deque must not be empty, since front() has no element to give then; the test waits for a
    // size first. The answer is moved out and popped before it is resumed, so a continuation that
    // queues another answer straight away finds the deque already up to date.
    void releaseOldest()
    {
        auto answer = std::move(waiting.front());
        waiting.pop_front();
        answer.resume(true);
    }
};

// Each execute parks its answer in the shared gate and suspends until the test resumes it. The
// number waiting is therefore the number of runs that are inside this tool right now.
class HoldTool : public Tool {
public:
    explicit HoldTool(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    QString name() const override { return u"hold"_s; }
    QString description() const override { return u"Waits."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override
    {
        auto [shot, answer] = OneShot<bool>::create(true);
        // Queued before the wait begins; after co_await it would be too late, as the test would
        // have nothing to resume and the run would never go on.
        m_gate->waiting.push_back(std::move(answer));
        co_await shot;
        co_return ToolResult::text(u"held"_s);
    }

private:
    std::shared_ptr<Gate> m_gate;
};

// Tools made here hold callbacks into the fixture, so they are kept as locals of a test and end
// before it does. Each call to tool() gives a new dispatcher with its own run numbering, while the
// board and the scripts go on from one to the next.
class SubagentDispatch : public ::testing::Test {
protected:
    TempWorkspace ws;
    SubagentScripts scripts;
    LaneBoard board;
    Approvals approvals;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Read through a callback, not handed over as a list, so a test can change an entry or clear
    // the list and have the tool work from the new state.
    QList<SubagentDefinition> catalog = {reader(u"explore"_s), reader(u"reviewer"_s)};

    void SetUp() override { ws.write(u"README"_s, "hello\n"); }

    DispatchSubagentTool tool(int maxConcurrent = 6)
    {
        QList<std::shared_ptr<Tool>> tools = DefaultTools::all();
        // Being among the parent's tools does not offer it to a sub-agent: a plain reader gets
        // only the reading tools and report, so a test has to name hold in allowedTools.
        tools.append(std::make_shared<HoldTool>(gate));
        return DispatchSubagentTool([this] { return catalog; }, ToolRegistry(tools), scripts.makeProvider(),
                                    approvals.answering(true), ApprovalPolicy::autoApproveAll, {}, std::nullopt,
                                    nullptr, maxConcurrent, board.onProgress());
    }

    // Each comparison adds 0 or 1. Lanes stay on the board after their run has ended, so the size
    // of the board counts runs started and this counts those still going.
    int running() const
    {
        int count = 0;
        for (const SubagentLane &lane : *board.lanes)
            count += lane.phase == SubagentLane::Phase::running;
        return count;
    }
};

TEST_F(SubagentDispatch, OneRequestRunsWithItsToolsAndReports)
{
    // Two steps are scripted: a read_file call, then text, reasoning and a report in one reply.
    // The run asks the model once more after the report, finds the script used up and gets the
    // provider's closing text.
    scripts.script(u"explore"_s, u"Read the readme"_s,
                   {SubagentScripts::call(u"read_file"_s, {{u"path"_s, u"README"_s}}),
                    Reply{.events = {ModelEvent::textDelta(u"It says "_s), ModelEvent::reasoningDelta(u"hmm"_s),
                                     ModelEvent::textDelta(u"hello."_s),
                                     SubagentScripts::report(u"The readme greets."_s).events.first(),
                                     ModelEvent::done(u"tool_calls"_s)}}});
    // A single run's final text is what follows its last tool call.
    DispatchSubagentTool dispatch = tool();
    const ToolResult result = runTask(dispatch.execute(u"{\"agent\":\"explore\",\"task\":\"Read the readme\"}"_s,
                                                       ToolContext(ws.root())));
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.modelFacingText.startsWith(
        u"Dispatched 1 sub-agent(s): 1 completed.\n\n### Sub-agent `explore` — completed _(model fake-model · "_s))
        << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"Summary: The readme greets."_s));

    ASSERT_EQ(board.lanes->size(), 1);
    const SubagentLane &lane = board.lanes->first();
    EXPECT_EQ(lane.id, u"sub1-explore"_s);
    EXPECT_EQ(lane.phase, SubagentLane::Phase::completed);
    // The report counts as a tool call too: read_file and report make 2.
    EXPECT_EQ(lane.toolCalls, 2);
    EXPECT_EQ(lane.summary, u"The readme greets."_s);
    EXPECT_EQ(lane.trace.first().text, u"→ read_file {\"path\":\"README\"}"_s);
    // The first narration of a run is shown at once; reasoning shows too.
    EXPECT_EQ(lane.trace[1], (SubagentTraceEntry{1, SubagentTraceEntry::Kind::narration, u"It says"_s}));
    // The replies follow each other at once on the real clock, so text after the first narration
    // comes too soon to be published and the report call stays the last entry.
    EXPECT_EQ(lane.trace.last().kind, SubagentTraceEntry::Kind::tool);

    // The sub-agent saw its own prompt and only its own tools.
    const ModelRequest first = scripts.provider()->requests().first();
    EXPECT_TRUE(first.messages.first().content.contains(u"===== You are a sub-agent: explore =====\n"_s));
    // Names are sorted before the comparison, so the test fixes which tools are offered and not
    // the order they are offered in.
    QStringList offered;
    for (const ToolSpec &spec : first.tools)
        offered.append(spec.name);
    offered.sort();
    EXPECT_EQ(offered, (QStringList{u"glob"_s, u"list_dir"_s, u"read_file"_s, u"report"_s, u"search"_s}));
}

// Steps a fake clock through the throttle. Once "a" is published, "b" is read 50 ms later and held
// back; " c" is read 100 ms after "a", so the text gathered so far goes out as "ab c". The blank
// piece after it adds no entry of its own.
TEST_F(SubagentDispatch, NarrationIsPublishedAtMostEveryTenthOfASecond)
{
    // Each reading of the clock is 50 ms after the last.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    scripts.script(u"explore"_s, u"narrate"_s,
                   {Reply{.events = {ModelEvent::textDelta(u"a"_s), ModelEvent::textDelta(u"b"_s),
                                     ModelEvent::reasoningDelta(u" c"_s), ModelEvent::textDelta(u"  \n"_s),
                                     SubagentScripts::report(u"said"_s).events.first(), ModelEvent::done()}}});
    DispatchSubagentTool dispatch = tool();
    // Must be set before the run starts. The time is moved on before it is returned, so no two
    // readings are equal and the result does not depend on how fast the machine is.
    dispatch.setClock([now] { return *now += 50ms; });
    // runOne takes the run ID from its caller and skips the parsing and numbering that execute
    // does, and it returns the structured result instead of the text for the model.
    const SubagentResult result = runTask(dispatch.runOne(reader(u"explore"_s), u"narrate"_s, u"sub1-explore"_s,
                                                          ToolContext(ws.root())));
    QStringList lines;
    for (const SubagentTraceEntry &entry : board.lanes->first().trace)
        lines.append(entry.text);
    // Narration entries are cumulative: the second repeats the first and carries the reasoning as
    // well. The report call starts the text afresh, which is why the last entry is only the
    // closing reply.
    EXPECT_EQ(lines, (QStringList{u"a"_s, u"ab c"_s, u"→ report {\"status\":\"completed\",\"summary\":\"said\"}"_s,
                                  u"Finished."_s}));
    // Reasoning never reaches the final text; what follows the last call is all it holds.
    EXPECT_EQ(result.finalText, u"Finished."_s);
}

// Eight requests meet a limit of six. The test holds the runs inside their tool, checks that the
// seventh starts only when one ends, and then ends the rest newest first to show that the order of
// finishing does not leak into the result.
TEST_F(SubagentDispatch, AtMostMaxConcurrentRunsAndResultsInRequestOrder)
{
    catalog[0].allowedTools = QStringList{u"hold"_s};
    QList<std::pair<QString, QString>> requests;
    for (int i = 1; i <= 8; ++i) {
        const QString task = u"task %1"_s.arg(i);
        // A script of its own for each task, since the task is part of the lookup key; that also
        // makes each summary tell which request it answers.
        scripts.script(u"explore"_s, task, {SubagentScripts::call(u"hold"_s, {}), SubagentScripts::report(u"done "_s + task)});
        requests.append({u"explore"_s, task});
    }
    DispatchSubagentTool dispatch = tool(6);
    // A QCoro task starts running when it is called, so the runs are under way while the test
    // keeps the returned task and spins the event loop.
    QCoro::Task<ToolResult> call = dispatch.execute(dispatches(requests), ToolContext(ws.root()));
    ASSERT_TRUE(eventually([&] { return gate->waiting.size() == 6; }));
    // The wait above ends as soon as six are held. Spinning on gives a seventh run time to show up
    // if the limit did not hold.
    spinFor(50ms);
    EXPECT_EQ(board.lanes->size(), 6);
    EXPECT_EQ(running(), 6);

    gate->releaseOldest();
    // Both conditions are needed: the count of waiting calls drops to five on release and is six
    // again only when the seventh run has reached its tool.
    ASSERT_TRUE(eventually([&] { return board.lanes->size() == 7 && gate->waiting.size() == 6; }));
    // Lanes are in starting order and IDs are numbered from 1, so index 6 holds run 7.
    EXPECT_EQ(board.lanes->at(6).id, u"sub7-explore"_s);
    EXPECT_EQ(running(), 6);
    // Let the later ones go first: results still come in request order.
    int released = 0;
    const QDeadlineTimer deadline(20s);
    // One of the eight was released above, which leaves seven. The eighth run queues its answer
    // only after another has ended, so the loop polls instead of emptying the deque once, and the
    // deadline keeps a lost run from hanging the test.
    while (released < 7 && !deadline.hasExpired()) {
        if (!gate->waiting.empty()) {
            auto answer = std::move(gate->waiting.back());
            gate->waiting.pop_back();
            answer.resume(true);
            ++released;
        }
        spinFor(10ms);
    }
    EXPECT_EQ(released, 7);
    // Awaited only after the last hold is released, because the call cannot end while one of its
    // runs is parked.
    const ToolResult result = runTask(std::move(call));
    EXPECT_TRUE(result.modelFacingText.startsWith(u"Dispatched 8 sub-agent(s): 8 completed.\n\n"_s));
    // Each summary must stand further on than the one before. A missing one gives -1, which is
    // never greater than the last position, so it fails here as well.
    qsizetype last = -1;
    for (int i = 1; i <= 8; ++i) {
        const qsizetype at = result.modelFacingText.indexOf(u"Summary: done task %1"_s.arg(i));
        EXPECT_GT(at, last) << i;
        last = at;
    }
}

// One dispatcher serves the whole test, because run numbers continue from call to call. None of
// the tasks t1 to t15 has a script, so these runs end with plain text and no report: they count
// neither as completed nor as failed, and the result is no error.
TEST_F(SubagentDispatch, PerCallCapUnknownNamesAndRunIdsAcrossCalls)
{
    QList<std::pair<QString, QString>> fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen.append({u"explore"_s, u"t%1"_s.arg(i)});
    DispatchSubagentTool dispatch = tool();
    const ToolResult capped = runTask(dispatch.execute(dispatches(fifteen), ToolContext(ws.root())), 60s);
    EXPECT_TRUE(capped.modelFacingText.startsWith(
        u"Dispatched 12 sub-agent(s): 0 completed.\nNote: 15 dispatches requested; ran the first 12 (per-call cap). "
        "Re-dispatch the rest if needed.\n\n"_s))
        << capped.modelFacingText.left(300).toStdString();
    EXPECT_FALSE(capped.isError);
    EXPECT_EQ(board.lanes->size(), 12);
    EXPECT_EQ(board.lanes->last().id, u"sub12-explore"_s);

    // Numbering goes on across the turn's calls.
    const ToolResult unknown = runTask(dispatch.execute(u"{\"agent\":\"ghost\",\"task\":\"boo\"}"_s, ToolContext(ws.root())));
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.modelFacingText,
              u"Dispatched 1 sub-agent(s): 0 completed, 1 failed.\n\n### Sub-agent `ghost` — failed _(model n/a · 0 tool "
              "call(s))_\nTask: boo\nSummary: No sub-agent named “ghost”. Available: explore, reviewer.\nErrors: 1 (e.g. "
              "unknown sub-agent: ghost)"_s);
    scripts.script(u"reviewer"_s, u"r"_s, {SubagentScripts::report(u"ok"_s)});
    runTask(dispatch.execute(dispatches({{u"reviewer"_s, u"r"_s}, {u"explore"_s, u"e"_s}}), ToolContext(ws.root())));
    EXPECT_EQ(board.lanes->at(12).id, u"sub14-reviewer"_s);
    EXPECT_EQ(board.lanes->at(13).id, u"sub15-explore"_s);

    // An empty list without an agent and task beside it is refused as a whole, with the expected
    // shape in the message so that the model can try again.
    EXPECT_EQ(runTask(dispatch.execute(u"{\"dispatches\":[]}"_s, ToolContext(ws.root()))).modelFacingText,
              u"dispatch_subagent: no valid dispatches. Expected {\"dispatches\":[{\"agent\":\"…\",\"task\":\"…\"}]}."_s);
}

// Two request shapes are accepted: a dispatches list, or a single agent and task at the top level.
// The list wins when it is usable, otherwise the pair is taken, and with neither the parse gives
// nullopt.
TEST_F(SubagentDispatch, RequestParsingAndApprovalSummary)
{
    using Request = DispatchSubagentTool::DispatchRequest;
    const auto parse = &DispatchSubagentTool::parseDispatches;
    EXPECT_EQ(parse(u"{\"agent\":\"a\",\"task\":\"t\"}"_s), QList<Request>({{u"a"_s, u"t"_s}}));
    // The second entry has no task, and that spoils the whole list: the valid first entry is
    // dropped too and the pair c and u is used.
    EXPECT_EQ(parse(u"{\"dispatches\":[{\"agent\":\"a\",\"task\":\"t\"},{\"agent\":\"b\"}],\"agent\":\"c\",\"task\":\"u\"}"_s),
              QList<Request>({{u"c"_s, u"u"_s}}));
    EXPECT_EQ(parse(u"{\"dispatches\":[{\"agent\":\"a\",\"task\":\"t\"}],\"agent\":\"c\",\"task\":\"u\"}"_s),
              QList<Request>({{u"a"_s, u"t"_s}}));
    // An empty list falls back to the pair, and a task that is present but empty still counts as
    // one.
    EXPECT_EQ(parse(u"{\"dispatches\":[],\"agent\":\"c\",\"task\":\"\"}"_s), QList<Request>({{u"c"_s, u""_s}}));
    EXPECT_EQ(parse(u"{\"dispatches\":[{\"agent\":\"a\"}]}"_s), std::nullopt);
    EXPECT_EQ(parse(u"[1]"_s), std::nullopt);

    DispatchSubagentTool dispatch = tool();
    EXPECT_EQ(dispatch.approvalSummary(u"nonsense"_s), u"Dispatch sub-agents"_s);
    // A single task is clipped for the approval prompt: of 250 characters the first 100 are shown.
    EXPECT_EQ(dispatch.approvalSummary(u"{\"agent\":\"explore\",\"task\":\""_s + QString(250, u'x') + u"\"}"_s),
              u"Dispatch sub-agent “explore”: "_s + QString(100, u'x'));
    EXPECT_EQ(dispatch.approvalSummary(dispatches({{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}})), u"Dispatch 2 sub-agents: a, b"_s);
    EXPECT_EQ(dispatch.safety(u"{}"_s), SafetyClass::gated);
    EXPECT_FALSE(dispatch.isEdit());
    EXPECT_TRUE(dispatch.description().endsWith(u"Available sub-agents:\n- explore: explore reads\n- reviewer: reviewer reads"_s));
    // A limit of 0 would let nothing run, so it is raised to 1, both in the text the model reads
    // and in the value used.
    EXPECT_TRUE(tool(0).description().contains(u"(up to 1)"_s));
    EXPECT_EQ(tool(0).maxConcurrent(), 1);
}

// Agent names end up inside a JSON schema. Quotes, backslashes and control characters have to be
// escaped there, and must come back unchanged when the schema is parsed.
TEST_F(SubagentDispatch, SchemaStaysJsonWhateverTheNames)
{
    catalog = {reader(u"say \"hi\""_s), reader(u"back\\slash"_s), reader(u"bell\u0007tab\t"_s)};
    const QJsonDocument schema = QJsonDocument::fromJson(tool().parametersJSONSchema().toUtf8());
    ASSERT_TRUE(schema.isObject());
    const QJsonObject properties = schema.object()[u"properties"_s].toObject();
    const QJsonArray expected{u"say \"hi\""_s, u"back\\slash"_s, u"bell\u0007tab\t"_s};
    EXPECT_EQ(properties[u"agent"_s].toObject()[u"enum"_s].toArray(), expected);
    // The name list appears twice, once for the single pair and once for the items of the
    // dispatches list; both have to agree.
    EXPECT_EQ(properties[u"dispatches"_s].toObject()[u"items"_s].toObject()[u"properties"_s].toObject()[u"agent"_s]
                  .toObject()[u"enum"_s].toArray(),
              expected);
    EXPECT_EQ(schema.object()[u"minProperties"_s].toInt(), 1);
    catalog.clear();
    const QJsonObject empty = QJsonDocument::fromJson(tool().parametersJSONSchema().toUtf8()).object();
    // With an empty catalogue the key is left out altogether, since an empty enum would admit no
    // value.
    EXPECT_FALSE(empty[u"properties"_s].toObject()[u"agent"_s].toObject().contains(u"enum"_s));
}

// Checks the static helpers directly, without a run: which tools a definition ends up with, how
// changed paths are gathered and how long reports are cut.
TEST_F(SubagentDispatch, ToolSetsOfDefinitions)
{
    auto box = std::make_shared<ReportBox>();
    const ToolRegistry parent(DefaultTools::all());
    const auto names = [&](const SubagentDefinition &definition) {
        return DispatchSubagentTool::subagentTools(definition, parent, box).names();
    };
    SubagentDefinition none = reader(u"x"_s);
    // An empty list is not the same as no list: it leaves only report, which a sub-agent gets in
    // any case, while the writer further down sets no list and gets the full editing set.
    none.allowedTools = QStringList();
    EXPECT_EQ(names(none), QStringList{u"report"_s});
    SubagentDefinition listed = reader(u"x"_s);
    // Names are trimmed and repeats collapse, so the two spellings of read_file give one tool and
    // "bash\t" gives bash. A sub-agent is not handed dispatch_subagent even when its list asks for
    // it, and names the parent does not have are dropped.
    listed.allowedTools = QStringList{u"read_file"_s, u" read_file"_s, u"dispatch_subagent"_s, u"report"_s,
                                      u"browse"_s, u"missing"_s, u"bash\t"_s};
    // The parent has no web tools here, so the alias adds nothing.
    EXPECT_EQ(names(listed), (QStringList{u"bash"_s, u"read_file"_s, u"report"_s}));
    EXPECT_EQ(names(writer(u"w"_s)), (QStringList{u"bash"_s, u"edit_file"_s, u"glob"_s, u"list_dir"_s, u"read_file"_s,
                                                  u"report"_s, u"search"_s, u"write_file"_s}));
    // Paths keep the order of their first appearance and repeats are dropped: b, a, b gives b, a.
    EXPECT_EQ(DispatchSubagentTool::changedPaths({ChangePreview(u"b"_s, ChangePreview::Kind::modify, u""_s, u""_s),
                                                  ChangePreview(u"a"_s, ChangePreview::Kind::modify, u""_s, u""_s),
                                                  ChangePreview(u"b"_s, ChangePreview::Kind::modify, u""_s, u""_s)}),
              (QStringList{u"b"_s, u"a"_s}));
    EXPECT_EQ(DispatchSubagentTool::clippedMiddle(QString(8000, u'a'), 8000), QString(8000, u'a'));
    // One character over the limit of 8000: the first 6000 and the last 2000 are kept and the one
    // between is replaced by the marker. The marker comes on top, so the result can be longer than
    // the limit.
    EXPECT_EQ(DispatchSubagentTool::clippedMiddle(QString(6000, u'a') + u'm' + QString(2000, u'b'), 8000),
              QString(6000, u'a') + u"\n… [1 chars of this report omitted] …\n"_s + QString(2000, u'b'));
}

// Follows a report through the ways it can reach the result: filed by a tool call, found in the
// closing text, kept as raw text, or made up by the tool when there is no model to run.
TEST_F(SubagentDispatch, ReportsFiledOnceOrSalvagedAndNoModel)
{
    // Two reports in successive steps. The first one filed stands, so the result keeps "first" and
    // the status partial.
    scripts.script(u"explore"_s, u"twice"_s,
                   {SubagentScripts::call(u"report"_s, {{u"summary"_s, u"first"_s}, {u"status"_s, u"partial"_s}}),
                    SubagentScripts::report(u"second"_s)});
    // No report call at all: the fenced JSON in the closing text is read as the report, findings
    // included.
    scripts.script(u"explore"_s, u"salvage"_s,
                   {Reply::text(u"Here:\n```json\n{\"summary\":\"found it\",\"findings\":[\"a\"]}\n```"_s)});
    scripts.script(u"explore"_s, u"raw"_s, {SubagentScripts::call(u"report"_s, {{u"summary"_s, 3}}),
                                            Reply::toolCalls({ToolCallRequest{u"x"_s, u"report"_s, u"not json"_s}})});
    scripts.script(u"explore"_s, u"usage"_s,
                   {Reply::toolCalls({SubagentScripts::request(u"report"_s, {{u"summary"_s, u"counted"_s}})},
                                     Usage{.promptTokens = 10, .completionTokens = 5, .costUSD = 0.01}),
                    Reply::text(u"ok"_s, Usage{.promptTokens = 1, .completionTokens = 1})});
    DispatchSubagentTool dispatch = tool();
    const SubagentResult counted = runTask(dispatch.runOne(reader(u"explore"_s), u"usage"_s, u"sub7-explore"_s,
                                                           ToolContext(ws.root())));
    ASSERT_TRUE(counted.usage);
    // Usage is summed over the steps of a run: 10 + 1 prompt and 5 + 1 completion tokens. Only the
    // first reply gives a cost, and that cost stands as it is.
    EXPECT_EQ(counted.usage->promptTokens, 11);
    EXPECT_EQ(counted.usage->completionTokens, 6);
    EXPECT_EQ(counted.usage->costUSD, 0.01);
    const auto results = runTask(dispatch.runDispatches(
        {{u"explore"_s, u"twice"_s}, {u"explore"_s, u"salvage"_s}}, ToolContext(ws.root()),
        {{u"explore"_s, reader(u"explore"_s)}}, {u"explore"_s}));
    ASSERT_EQ(results.size(), 2);
    // Arguments that give no report are kept as they came.
    auto box = std::make_shared<ReportBox>();
    ReportTool reportTool(box);
    EXPECT_EQ(runTask(reportTool.execute(u"not json"_s, ToolContext(ws.root()))).modelFacingText,
              u"Report received — your work is recorded. Stop now; no further tool calls are needed."_s);
    EXPECT_EQ(box->get(), (SubagentReport{SubagentReport::Status::partial, u"not json"_s, {}, {}}));
    EXPECT_TRUE(QJsonDocument::fromJson(reportTool.parametersJSONSchema().toUtf8()).isObject());
    EXPECT_EQ(results[0].report->summary, u"first"_s);
    EXPECT_EQ(results[0].status(), SubagentReport::Status::partial);
    EXPECT_EQ(results[1].report->findings, QStringList{u"a"_s});
    // No reply of this run carried usage, so the result has none at all, not a count of zero.
    EXPECT_EQ(results[1].usage, std::nullopt);

    DispatchSubagentTool noModel(
        [this] { return catalog; }, ToolRegistry(), [](ModelTier, QSet<ModelStrength>) -> QCoro::Task<std::optional<SubagentModelChoice>> {
            co_return std::nullopt;
        },
        approvals.answering(true), ApprovalPolicy::manual, {}, std::nullopt, nullptr, 6, board.onProgress());
    // The runs above wrote to the same board, so it is emptied for the count of events below to
    // cover this run alone.
    board.events->clear();
    SubagentDefinition frontier = reader(u"architect"_s);
    frontier.tier = ModelTier::frontier;
    const SubagentResult none = runTask(noModel.runOne(frontier, u"plan"_s, u"sub9-architect"_s, ToolContext(ws.root())));
    EXPECT_EQ(none.report->summary, u"No model available for the frontier tier."_s);
    EXPECT_EQ(none.hardErrors, QStringList{u"no model available for tier frontier"_s});
    // Without a model the run never starts: the only event is the one that finishes it, carrying
    // the report that explains why.
    ASSERT_EQ(board.events->size(), 1);
    EXPECT_TRUE(std::holds_alternative<SubagentProgress::Finished>(board.events->first().value));
}

} // namespace
