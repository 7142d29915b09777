// The sub-agents card: the real dispatch tool's progress reaching the
// session through queued calls, the card's lines and tally, the notebook
// cell that mirrors it, the activity log and the sub-agents' cost.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/FileSessionLog.h"
#include "AgentCore/SubagentHarness.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Turn/SubagentCard.h"
#include "ExternalAgentKit/ExternalDispatchProgress.h"
#include "ModelKit/ModelCatalog.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using Reply = pellox::test::FakeProvider::Reply;

namespace {

using Kind = TranscriptItem::Kind;

// Each call carries the same fixed id "d", so a test that dispatches twice reuses it and still
// expects a separate card for each dispatch.
SessionEvent dispatchCall(const QString &args)
{
    return SessionEvent::toolCallStarted(ToolCall{.id = u"d"_s, .name = u"dispatch_subagent"_s, .argumentsJSON = args});
}

// The name, task, model and tier are fixed here, and the log test compares the written records
// with these very strings. Change them in both places.
SubagentProgress started(const QString &runID)
{
    return {SubagentProgress::Started{.runID = runID, .name = u"explore"_s, .task = u"look around"_s,
                                      .model = u"openai/gpt-oss-120b"_s, .tier = ModelTier::basic}};
}

SubagentProgress activity(const QString &runID, const QString &line)
{
    return {SubagentProgress::Activity{.runID = runID, .line = line}};
}

// The report always claims two tool calls, however many activity lines a test fed for the run.
// Without a usage argument the result carries no token counts at all, which differs from a usage
// of zero.
SubagentProgress finished(const QString &runID, std::optional<Usage> usage = std::nullopt,
                          SubagentReport::Status status = SubagentReport::Status::completed)
{
    SubagentResult result;
    result.runID = runID;
    result.name = u"explore"_s;
    result.task = u"look around"_s;
    result.report = SubagentReport{.status = status, .summary = u"looked"_s};
    result.toolCalls = 2;
    result.model = ModelCatalog::defaultCloud.toString();
    result.usage = usage;
    return {SubagentProgress::Finished{result}};
}

class SubagentCardTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override { session->beginTurnEvents(u"fake-model"_s); }

    // Returns the first card in transcript order, so once a second dispatch has opened another
    // card this still gives the older one. The tests call it again after each event instead of
    // keeping the pointer, because it points at an item of a list that the next event may change.
    const TranscriptItem *card() const
    {
        for (const TranscriptItem &item : session->transcript()->items()) {
            if (item.kind == Kind::subagents)
                return &item;
        }
        return nullptr;
    }
    QList<const TranscriptItem *> cards() const
    {
        QList<const TranscriptItem *> out;
        for (const TranscriptItem &item : session->transcript()->items()) {
            if (item.kind == Kind::subagents)
                out.append(&item);
        }
        return out;
    }
    // Unlike the card helpers this returns copies, so a cell taken here stays as it was when later
    // events update the notebook.
    QList<Cell> subagentCells() const
    {
        QList<Cell> out;
        for (const Cell &cell : session->notebook().cells) {
            if (cell.kind == CellKind::subagents())
                out.append(cell);
        }
        return out;
    }
    // Hands the events straight to the session on the calling thread, without the queued hop that
    // the first test sets up, so a test can check the card on the next line.
    void feed(const QList<SubagentProgress> &events)
    {
        for (const SubagentProgress &event : events)
            session->noteSubagentProgress(event);
    }

    // Initialised after the base fixture, whose folder it needs, and before SetUp, which opens the
    // turn on it.
    std::unique_ptr<AgentViewModel> session = make(m_folder.root());
};

// The lanes of a cell as the notebook's cell view reads them back.
QList<SubagentLane> decodedLanes(const Cell &cell)
{
    // A missing key gives an empty list, and so does text that is not a JSON array, since Qt then
    // returns an empty array. Callers notice a bad encoding by comparing the lanes, not through an
    // error from here.
    const QString *text = cell.metadataString(u"subagents"_s);
    if (!text)
        return {};
    QList<SubagentLane> lanes;
    for (const QJsonValue &value : QJsonDocument::fromJson(text->toUtf8()).array())
        lanes.append(SubagentLane::fromJson(value.toObject()));
    return lanes;
}

TEST_F(SubagentCardTest, SixDispatchedSubagentsFillTheCardAndItsCellUntilTheTally)
{
    test::SubagentScripts scripts;
    QList<SubagentDefinition> catalog;
    QJsonArray requests;
    // Each agent gets a definition, a request and a scripted reply under the same agent and task
    // text, so the three must stay in step. Only agent 4 reports "failed", which leads to the
    // final count of 5 completed and 1 failed.
    for (int i = 1; i <= 6; ++i) {
        const QString agent = u"agent-%1"_s.arg(i);
        const QString task = u"task %1"_s.arg(i);
        catalog.append(test::reader(agent));
        requests.append(QJsonObject{{u"agent"_s, agent}, {u"task"_s, task}});
        scripts.script(agent, task,
                       {i == 4 ? test::SubagentScripts::report(u"could not"_s, u"failed"_s)
                               : test::SubagentScripts::report(u"done %1"_s.arg(i))});
    }
    const QString args =
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"dispatches"_s, requests}}).toJson(QJsonDocument::Compact));

    // Progress hops to the GUI thread's loop one queued call per event, as the turn's tool wiring does.
    QPointer<AgentViewModel> self(session.get());
    // The queued call has the application object as its context, so destroying the session does
    // not cancel it. The guarded pointer covers that case: it turns null and the late event is
    // dropped.
    const auto onProgress = [self](const SubagentProgress &progress) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, progress] {
                if (self)
                    self->noteSubagentProgress(progress);
            },
            Qt::QueuedConnection);
    };
    test::Approvals approvals;
    DispatchSubagentTool tool([catalog] { return catalog; }, ToolRegistry(DefaultTools::all()),
                              scripts.makeProvider(), approvals.answering(true), ApprovalPolicy::autoApproveAll, {},
                              std::nullopt, nullptr, 6, onProgress);

    QStringList bodies;
    // Keeps a body only when it differs from the previous one, so repeated change signals with the
    // same text add nothing. The list then reads as the sequence of lines the card showed.
    QObject::connect(session->transcript(), &TranscriptModel::changed, session.get(), [&] {
        if (const TranscriptItem *shown = card(); shown && (bodies.isEmpty() || bodies.last() != shown->body))
            bodies.append(shown->body);
    });

    // The card and its cell open on the call event, before the tool has run and before there is a
    // lane to count. That is why both show a waiting text, worded differently in the card and in
    // the cell.
    session->applySessionEvent(dispatchCall(args));
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->title, u"sub-agents"_s);
    EXPECT_EQ(card()->body, u"Dispatching…"_s);
    ASSERT_EQ(subagentCells().size(), 1);
    EXPECT_EQ(subagentCells().first().source, u"Dispatching sub-agents…"_s);

    const ToolResult result = runTask(tool.execute(args, ToolContext(m_folder.root())), std::chrono::seconds(60));
    // The tool's result can be back while progress calls are still queued, so wait for the last
    // one before applying the result. Closing the card earlier would count lanes that had not yet
    // finished.
    ASSERT_TRUE(test::waitFor([&] { return card()->body == u"6/6 sub-agent(s) done"_s; }));
    // This line needs six lanes and none done, so it shows up only if all six sub-agents had
    // started before the first end was delivered.
    EXPECT_TRUE(bodies.contains(u"0/6 sub-agent(s) done"_s)) << bodies.join(u" | "_s).toStdString();
    // Done counts only grow: every event landed in order.
    int lastDone = -1;
    // Starting at -1 lets the first count be 0. Bodies without a count, such as the waiting text,
    // are skipped; from "3/6 sub-agent(s) done" the part before the slash gives 3.
    for (const QString &body : bodies) {
        if (!body.endsWith(u"sub-agent(s) done"_s))
            continue;
        const int done = body.section(u'/', 0, 0).toInt();
        EXPECT_GE(done, lastDone) << body.toStdString();
        lastDone = done;
    }

    // The tool result closes the card: the progress line gives way to the tally, and the session
    // forgets the ids of the open card and cell. The failed run counted as done in 6/6 but is
    // listed apart in the tally.
    session->applySessionEvent(SessionEvent::toolResult(result));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(card()->body, u"6 sub-agents · 5 completed, 1 failed"_s);
    EXPECT_FALSE(session->dispatchCardID());
    EXPECT_FALSE(session->subagentCellID());
    ASSERT_EQ(card()->subagents.size(), 6);

    // The cell holds the lanes in the lane coder's compact form, read back whole.
    const Cell cell = subagentCells().first();
    EXPECT_EQ(cell.source, card()->body);
    EXPECT_EQ(*cell.metadataString(u"subagents.summary"_s), card()->body);
    const QString *encoded = cell.metadataString(u"subagents"_s);
    ASSERT_TRUE(encoded);
    EXPECT_FALSE(encoded->contains(u'\n'));
    EXPECT_EQ(decodedLanes(cell), card()->subagents);
    const QJsonObject first = QJsonDocument::fromJson(encoded->toUtf8()).array().first().toObject();
    // The start time is stored as seconds since the start of 2001 in UTC, not since the Unix
    // epoch. The lane's own time is converted the same way here and may differ by one millisecond
    // at most.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_NEAR(first.value(u"startedAt"_s).toDouble(),
                reference.msecsTo(card()->subagents.first().startedAt) / 1000.0, 0.001);
    // Exactly these two keys: a cell that nobody collapsed carries no "collapsed" entry.
    EXPECT_EQ(cell.metadata.keys(), (QStringList{u"subagents"_s, u"subagents.summary"_s}));
}

TEST_F(SubagentCardTest, CardLinesAndTallies)
{
    struct Case {
        const char *name;
        QList<SubagentLane::Phase> phases;
        QString progress;
        QString tally;
    };
    using P = SubagentLane::Phase;
    // A partial lane counts as done in the progress line but has no place in the tally: completed,
    // failed and partial give 3/3, then "1 completed, 1 failed" out of 3 sub-agents. The failed
    // part is left out when it is zero, while the completed part stays even at zero.
    const QList<Case> cases{
        {"one completed", {P::completed}, u"1/1 sub-agent(s) done"_s, u"1 sub-agent · 1 completed"_s},
        {"mixed", {P::completed, P::failed, P::partial}, u"3/3 sub-agent(s) done"_s,
         u"3 sub-agents · 1 completed, 1 failed"_s},
        {"two running of three", {P::running, P::completed, P::running}, u"1/3 sub-agent(s) done"_s,
         u"3 sub-agents · 1 completed"_s},
        {"none", {}, u"0/0 sub-agent(s) done"_s, u"0 sub-agents · 0 completed"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<SubagentLane> lanes;
        for (const P phase : c.phases)
            lanes.append(SubagentLane{.phase = phase});
        EXPECT_EQ(SubagentCard::progressLine(lanes), c.progress);
        EXPECT_EQ(SubagentCard::tally(lanes), c.tally);
    }
}

TEST_F(SubagentCardTest, FinalizingMakesRunningLanesPartialAndASecondDispatchOpensANewCard)
{
    session->applySessionEvent(dispatchCall(u"{}"_s));
    feed({started(u"r1"_s), started(u"r2"_s), finished(u"r2"_s)});
    EXPECT_EQ(card()->body, u"1/2 sub-agent(s) done"_s);
    // The result arrives while r1 is still running. Closing the card turns that lane partial, so
    // the tally counts two sub-agents but only r2 as completed.
    session->applySessionEvent(SessionEvent::toolResult(ToolResult::text(u"digest"_s)));
    EXPECT_EQ(card()->body, u"2 sub-agents · 1 completed"_s);
    // The lanes stay in the order of their starts, so r1 is first although r2 ended before it.
    EXPECT_EQ(card()->subagents.first().phase, SubagentLane::Phase::partial);

    // Late events of the closed card change nothing shown.
    feed({activity(u"r1"_s, u"→ read_file"_s)});
    // The arrow marks a tool call, as the log test below shows, yet the closed lane's count stays
    // at zero.
    EXPECT_EQ(card()->subagents.first().toolCalls, 0);

    session->applySessionEvent(dispatchCall(u"{}"_s));
    feed({started(u"r3"_s)});
    ASSERT_EQ(cards().size(), 2);
    // The new card counts only r3. Lanes of the first dispatch are not carried over, and the first
    // card keeps its tally.
    EXPECT_EQ(cards()[1]->body, u"0/1 sub-agent(s) done"_s);
    EXPECT_EQ(cards()[0]->body, u"2 sub-agents · 1 completed"_s);
    EXPECT_EQ(subagentCells().size(), 2);
}

TEST_F(SubagentCardTest, ARunStartedWithoutADispatchOpensTheCardAndOtherEventsOpenNone)
{
    // Without a card, activity and ends are only logged and counted.
    feed({activity(u"x"_s, u"→ bash"_s), finished(u"x"_s)});
    EXPECT_FALSE(card());

    QStringList bodies;
    QObject::connect(session->transcript(), &TranscriptModel::changed, session.get(), [&] {
        if (const TranscriptItem *shown = card())
            bodies.append(shown->body);
    });
    // An external agent's event is first adapted to the same progress type the built-in sub-agents
    // use, and from there takes the same path to the card.
    session->noteSubagentProgress(session->adaptExternalProgress(
        {ExternalDispatchProgress::Started{.runID = u"codex-1a2b3c"_s, .agent = ExternalAgentID::codex, .task = u"fix"_s}}));
    ASSERT_TRUE(card());
    // Even without a dispatch call the card first appears with the waiting text, and the lane is
    // added in a later change.
    EXPECT_EQ(bodies.first(), u"Dispatching…"_s);
    EXPECT_EQ(card()->body, u"0/1 sub-agent(s) done"_s);
    EXPECT_EQ(card()->subagents.first().model, u"codex (external)"_s);
    EXPECT_EQ(subagentCells().size(), 1);
}

TEST_F(SubagentCardTest, ACollapsedCellStaysCollapsedThroughUpdates)
{
    session->applySessionEvent(dispatchCall(u"{}"_s));
    // The notebook is edited as a copy and set back, as a user's collapse would reach the session.
    // The dispatch has just added its cell, so that cell is the last one.
    Notebook notebook = session->notebook();
    notebook.cells.last().metadata.insert(u"collapsed"_s, JSONValue::boolean(true));
    session->setNotebook(notebook);

    feed({started(u"r1"_s), activity(u"r1"_s, u"thinking"_s), finished(u"r1"_s)});
    session->finalizeSubagentCard();
    const Cell cell = subagentCells().first();
    ASSERT_TRUE(cell.metadata.contains(u"collapsed"_s));
    EXPECT_EQ(cell.metadata.value(u"collapsed"_s), JSONValue::boolean(true));
    // The lanes, the summary and the collapsed flag. Updates must write their own two keys into
    // the existing metadata; replacing the whole map would lose the flag.
    EXPECT_EQ(cell.metadata.size(), 3);
    EXPECT_EQ(decodedLanes(cell).first().phase, SubagentLane::Phase::completed);
}

TEST_F(SubagentCardTest, FinishedSubagentsAddTheirTokensAndTheirCostReportedOrEstimated)
{
    const QString model = ModelCatalog::defaultCloud.toString();
    const double estimate = ModelCatalog::estimatedCostUSD(model, 1000, 200, 100);
    // With an estimate of zero the cost check at the end would pass even if run b's cost were
    // never estimated, so stop here in that case.
    ASSERT_GT(estimate, 0.0);
    session->setTurnCostUSD(0.5);
    feed({started(u"a"_s), started(u"b"_s), started(u"c"_s),
          finished(u"a"_s, Usage{.promptTokens = 10, .completionTokens = 5, .costUSD = 0.25}),
          finished(u"b"_s, Usage{.promptTokens = 1000, .completionTokens = 200, .cachedTokens = 100}),
          finished(u"c"_s)});
    // 10 from a plus 1000 from b. The 100 cached tokens are not added on top, and c, which has no
    // usage, adds nothing. The completion tokens add up likewise: 5 + 200 = 205.
    EXPECT_EQ(session->turnSubagentPromptTokens(), 1010);
    EXPECT_EQ(session->turnSubagentCompletionTokens(), 205);
    // The turn's own 0.5 is kept. Run a brings its reported 0.25, while b reports no cost and is
    // priced from its tokens and model.
    EXPECT_DOUBLE_EQ(session->turnCostUSD(), 0.5 + 0.25 + estimate);
}

TEST_F(SubagentCardTest, EveryStartToolCallAndEndIsLoggedNarrationIsNot)
{
    // A fresh id in the name keeps records of earlier runs out of the count below.
    const auto log = std::make_shared<FileSessionLog>(u"subagent-card-"_s + QUuid::createUuid().toString(QUuid::Id128));
    session->setSessionLog(log);
    feed({started(u"r1"_s), activity(u"r1"_s, u"reading the docs"_s), activity(u"r1"_s, u"→ read_file {}"_s),
          finished(u"r1"_s, std::nullopt, SubagentReport::Status::needsApproval)});
    // Without a card the tool call is still logged.
    session->finalizeSubagentCard();
    feed({activity(u"r1"_s, u"→ bash"_s)});

    QList<QJsonObject> records;
    // Records may reach the file after the calls return, so the file is polled. Each try reads it
    // from the start and clears what the previous try collected, or records would be counted
    // twice.
    ASSERT_TRUE(test::waitFor([&] {
        QFile file(log->url());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        records.clear();
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                records.append(QJsonDocument::fromJson(line).object());
        }
        // Five events were fed, but the "reading the docs" line has no arrow and leaves no record,
        // so four remain.
        return records.size() == 4;
    }));
    QStringList kinds;
    for (const QJsonObject &record : records)
        kinds.append(record.value(u"kind"_s).toString());
    EXPECT_EQ(kinds, (QStringList{u"subagent_started"_s, u"subagent_tool"_s, u"subagent_finished"_s,
                                  u"subagent_tool"_s}));
    EXPECT_EQ(records[0].value(u"text"_s).toString(), u"look around"_s);
    EXPECT_EQ(records[0].value(u"detail"_s).toObject(),
              (QJsonObject{{u"run"_s, u"r1"_s}, {u"agent"_s, u"explore"_s}, {u"model"_s, u"openai/gpt-oss-120b"_s},
                           {u"tier"_s, u"basic"_s}}));
    EXPECT_EQ(records[1].value(u"detail"_s).toObject(), (QJsonObject{{u"run"_s, u"r1"_s}}));
    const QJsonObject end = records[2].value(u"detail"_s).toObject();
    EXPECT_EQ(end.value(u"status"_s).toString(), u"needsApproval"_s);
    // The counts are stored as JSON strings. For a JSON number toString() would give an empty
    // string and these checks would fail.
    EXPECT_EQ(end.value(u"toolCalls"_s).toString(), u"2"_s);
    EXPECT_EQ(end.value(u"hardErrors"_s).toString(), u"0"_s);
    EXPECT_EQ(end.value(u"recoverableErrors"_s).toString(), u"0"_s);
    QFile::remove(log->url());
}

} // namespace
