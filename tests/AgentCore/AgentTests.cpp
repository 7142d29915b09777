/*
 * Runs whole agent turns against a scripted model provider in a temporary git repository, then
 * compares the emitted events, the stored history, the log records and the requests the provider
 * received. A test passes a list of replies to the fixture, which wraps them in a provider that
 * hands out one per model request, and then drains the agent's event stream into an outcome. Log,
 * approval requests and retry waits sit behind shared pointers, so the agent's callbacks and the
 * test see the same lists. Retry waits are recorded instead of slept and the random part is zero,
 * which makes long backoff sequences instant and exact. A smaller group calls the agent's static
 * helpers directly, without a turn.
 */
#include "AgentCore/Agent.h"
#include "AgentCore/FileSessionLog.h"
#include "AgentCore/ToolCallRepair.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "ToolKit/BashTool.h"
#include "ToolKit/EditFileTool.h"
#include "ToolKit/ReadFileTool.h"
#include "ToolKit/SearchTool.h"
#include "ToolKit/TodoWriteTool.h"
#include "ToolKit/WriteFileTool.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/model/FakeProvider.h"
#include "TurnOutcome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;
using Role = ChatMessage::Role;
using pellox::test::Outcome;
using pellox::test::OnEvent;
using pellox::test::drain;
using pellox::test::describe;

namespace {

// The records an agent wrote, in order.
class MemoryLog : public SessionLog {
public:
    // `text` and `detail` stay optional so that a record written without them differs from one
    // written with an empty value.
    struct Entry {
        QString kind;
        std::optional<QString> text;
        std::optional<QMap<QString, QString>> detail;
    };
    // Finishes without suspending, so the order of `entries` is the order in which the agent wrote
    // its records.
    QCoro::Task<> record(QString kind, std::optional<QString> text,
                         std::optional<QMap<QString, QString>> detail) override
    {
        entries.append(Entry{std::move(kind), std::move(text), std::move(detail)});
        co_return;
    }
    // Positions match `entries`, so an index found in this list can be used on `entries` directly,
    // as the budget and escalation tests do.
    QStringList kinds() const
    {
        QStringList all;
        for (const Entry &entry : entries)
            all.append(entry.kind);
        return all;
    }
    QList<Entry> entries;
};

// Ends normally but holds no text for the user, which the agent has to treat as an empty reply.
Reply reasoningOnly(const QString &text)
{
    Reply reply;
    reply.events = {ModelEvent::reasoningDelta(text), ModelEvent::done()};
    return reply;
}

ToolCallRequest call(const QString &id, const QString &name, const QString &arguments)
{
    return ToolCallRequest{id, name, arguments};
}

// Takes the place of the sleep between retries. The list is passed by value as a shared pointer,
// so the coroutine frame holds its own reference. The longest sequence tested adds up to 183
// seconds and still returns at once.
QCoro::Task<> noWait(std::shared_ptr<QList<double>> waits, double seconds, CancelToken)
{
    waits->append(seconds);
    co_return;
}

// An approver that answers every request at once with `allow`, noting the requests.
Agent::Approver answering(bool allow, std::shared_ptr<QList<ApprovalRequest>> asked)
{
    return [allow, asked](ApprovalRequest request, OneShot<bool>::Answer answer) {
        // Noted before the answer is given, so the list is complete by the time the turn goes on.
        asked->append(request);
        answer.resume(allow);
    };
}

// A tool whose every call is critical, as a deployment would be.
class CriticalTool : public Tool {
public:
    QString name() const override { return u"deploy"_s; }
    QString description() const override { return u"Deploys."_s; }
    // This class is asked about even under autoApproveAll, unless the tool is exempted by name;
    // the policy table below relies on it.
    SafetyClass safetyClass() const override { return SafetyClass::critical; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(u"deployed"_s); }
};

// A tool whose every call throws an error longer than a log entry's cut of a result.
class LongFailureTool : public Tool {
public:
    QString name() const override { return u"fail_long"_s; }
    QString description() const override { return u"Fails at length."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override
    {
        throw Error(u"the service said: "_s + QString(5000, u'x'));
        // Never reached, but the keyword makes this function a coroutine. The error is therefore
        // stored in the task and appears when the task is awaited, not at the call itself.
        co_return ToolResult::text({});
    }
};

// A browser-like tool that returns a screenshot.
class ScreenshotTool : public Tool {
public:
    QString name() const override { return u"snap"_s; }
    QString description() const override { return u"Takes a screenshot."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override
    {
        ToolResult result = ToolResult::text(u"captured"_s);
        // Images travel beside the text. With a vision router set they reach the model in a user
        // message of their own, and the tool message keeps just "captured".
        result.images = QStringList{u"data:image/png;base64,AAAA"_s};
        co_return result;
    }
};

// Gives each test a fresh repository and fresh lists. Within one test the lists and the workspace
// live on across several agents, so a test that runs more than one has to allow for what the
// earlier ones left.
class AgentTest : public ::testing::Test {
protected:
    // The file is committed because `git diff` does not show untracked files. After the commit,
    // the diff lists what the agent itself changed in it.
    void SetUp() override
    {
        test::initRepository(ws.root());
        ws.write(u"src/greet.py"_s, "def greet():\n    return 'hello'\n");
        test::git(ws.root(), {u"add"_s, u"."_s});
        test::git(ws.root(), {u"commit"_s, u"-qm"_s, u"greet"_s});
    }

    ToolRegistry workspaceTools() const
    {
        // Six tools, and the first test expects that many in a request, so adding one here means
        // changing that count. Together they cover reads, gated writes, commands and a critical
        // call.
        return ToolRegistry({std::make_shared<SearchTool>(), std::make_shared<ReadFileTool>(),
                             std::make_shared<EditFileTool>(), std::make_shared<WriteFileTool>(),
                             std::make_shared<BashTool>(), std::make_shared<CriticalTool>()});
    }

    // Builds a setup whose provider answers with `replies` in order. A second call replaces
    // `provider`, so the member refers to the newest script, while `log`, `asked` and `waits` keep
    // what they hold.
    Agent::Setup setup(QList<Reply> replies)
    {
        provider = std::make_shared<FakeProvider>(std::move(replies));
        // Defaults that let a turn run through unattended: calls other than critical ones are not
        // asked about, the approver says yes, and the random addition to a wait is zero. Tests
        // change single fields before building the agent. Copies of a setup share one provider and
        // so use up the same list of replies.
        return Agent::Setup{
            .provider = provider,
            .model = u"model-a"_s,
            .tools = workspaceTools(),
            .context = ToolContext(ws.root()),
            .approvalPolicy = ApprovalPolicy::autoApproveAll,
            .approver = answering(true, asked),
            .systemPrompt = u"You are careful."_s,
            .log = log,
            .pacing = {.sleep = [w = waits](double s, CancelToken c) { return noWait(w, s, c); },
                       .random = [](double) { return 0.0; }},
        };
    }

    // Drains one turn with a limit of 60 seconds. `onEvent` is called while the turn is still
    // running, which lets a test cancel at a chosen event.
    Outcome run(Agent &agent, const QString &message = u"fix greet"_s, OnEvent onEvent = {})
    {
        return runTask(drain(agent.run(message), std::move(onEvent)), std::chrono::seconds(60));
    }

    // Declared before the workspace, so it is constructed first, is in place when SetUp calls git,
    // and is destroyed last.
    test::IsolatedGitConfig gitConfig;
    test::TempWorkspace ws;
    // Null until setup() has been called.
    std::shared_ptr<FakeProvider> provider;
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    // Requests put to the approver. setup() does not clear it, so a test that loops has to.
    std::shared_ptr<QList<ApprovalRequest>> asked = std::make_shared<QList<ApprovalRequest>>();
    // The seconds asked for before retries, in order. Empty means that no retry had to wait.
    std::shared_ptr<QList<double>> waits = std::make_shared<QList<double>>();
};

// Reduces a history to its shape, so a test can check the order of messages without fixing texts
// that depend on tool output.
QList<Role> roles(const QList<ChatMessage> &messages)
{
    QList<Role> all;
    for (const ChatMessage &message : messages)
        all.append(message.role);
    return all;
}

// Every call of the history has its result.
bool everyCallAnswered(const QList<ChatMessage> &messages)
{
    // The ids are collected in a first pass, so a result counts wherever it stands; the order is
    // left to the comparisons with roles(). A history without calls passes.
    QSet<QString> answered;
    for (const ChatMessage &message : messages) {
        if (message.toolCallID)
            answered.insert(*message.toolCallID);
    }
    for (const ChatMessage &message : messages) {
        for (const ToolCallRequest &request : message.toolCalls.value_or(QList<ToolCallRequest>{})) {
            if (!answered.contains(request.id))
                return false;
        }
    }
    return true;
}

TEST_F(AgentTest, SearchReadEditShellAnswer)
{
    // Just the first of the five replies carries usage, hence one usage event and one usage record
    // below.
    const Usage usage{.promptTokens = 120, .completionTokens = 8, .costUSD = 0.0015};
    Agent agent(setup({
        Reply::toolCalls({call(u"c1"_s, u"search"_s, u"{\"query\":\"hello\"}"_s)}, usage),
        Reply::toolCalls({call(u"c2"_s, u"read_file"_s, u"{\"path\":\"src/greet.py\"}"_s)}),
        Reply::toolCalls({call(u"c3"_s, u"edit_file"_s,
                               u"{\"path\":\"src/greet.py\",\"old_string\":\"'hello'\",\"new_string\":\"'hi'\"}"_s)}),
        Reply::toolCalls({call(u"c4"_s, u"bash"_s, u"{\"command\":\"git diff --stat > diff.txt; cat diff.txt\"}"_s)}),
        Reply::text(QStringList{u"Greet now "_s, u"says hi."_s}),
    }));
    const Outcome outcome = run(agent);

    ASSERT_FALSE(outcome.error);
    // The lines at 2, 4, 6 and 8 are compared with themselves, because their text depends on tool
    // output. This check fixes their place, and the loop after it checks that they are results.
    EXPECT_EQ(outcome.lines(), (QStringList{
        u"usage"_s, u"started:search"_s, outcome.lines().at(2), u"started:read_file"_s, outcome.lines().at(4),
        u"started:edit_file"_s, outcome.lines().at(6), u"started:bash"_s, outcome.lines().at(8),
        u"token:Greet now "_s, u"token:says hi."_s, u"turnComplete"_s}));
    for (int i : {2, 4, 6, 8})
        EXPECT_TRUE(outcome.lines().at(i).startsWith(u"result:"_s)) << outcome.lines().at(i).toStdString();
    EXPECT_EQ(ws.read(u"src/greet.py"_s), "def greet():\n    return 'hi'\n");
    EXPECT_TRUE(ws.read(u"diff.txt"_s).contains("src/greet.py"));

    const QList<ChatMessage> history = agent.conversationHistory();
    // Ten messages: the user's, four pairs of call and result, and the answer.
    EXPECT_EQ(roles(history), (QList<Role>{Role::user, Role::assistant, Role::tool, Role::assistant, Role::tool,
                                           Role::assistant, Role::tool, Role::assistant, Role::tool, Role::assistant}));
    EXPECT_TRUE(history.first().content.endsWith(u"\n\nfix greet"_s));  // first turn: the listing comes first
    EXPECT_TRUE(history.first().content.contains(u"src/"_s));
    EXPECT_FALSE(history.first().imageDataURLs.has_value());
    EXPECT_EQ(history.last().content, u"Greet now says hi."_s);
    // Still the old text although the file now says hi, since the read came before the edit and
    // history keeps what the model was told then.
    EXPECT_TRUE(history.at(4).content.contains(u"hello"_s));  // what read_file returned

    EXPECT_EQ(log->kinds(), (QStringList{u"system"_s, u"user"_s, u"usage"_s, u"tool_call"_s, u"tool_result"_s,
                                         u"tool_call"_s, u"tool_result"_s, u"tool_call"_s, u"tool_result"_s,
                                         u"tool_call"_s, u"tool_result"_s, u"assistant"_s, u"turn_complete"_s}));
    EXPECT_EQ(log->entries.at(0).detail->value(u"model"_s), u"model-a"_s);
    // The log holds the bare message, while the history entry also has the listing in front of it.
    EXPECT_EQ(log->entries.at(1).text, u"fix greet"_s);
    // Numbers are logged as strings, the cost without rounding.
    EXPECT_EQ(*log->entries.at(2).detail, (QMap<QString, QString>{{u"prompt"_s, u"120"_s},
                                                                  {u"completion"_s, u"8"_s},
                                                                  {u"cost"_s, u"0.0015"_s}}));
    EXPECT_EQ(log->entries.at(4).detail->value(u"error"_s), u"false"_s);

    // Each request carries the whole list so far, the system message first.
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests.first().messages.first().content, u"You are careful."_s);
    // The system message and the nine history messages that existed before the final answer.
    EXPECT_EQ(requests.last().messages.size(), 10);
    EXPECT_EQ(requests.first().tools.size(), 6);
    // No output cap is sent by default; one appears after a credit refusal, as a later test shows.
    EXPECT_FALSE(requests.first().maxTokens.has_value());
}

TEST_F(AgentTest, LaterTurnsCarryTheBareMessageAndTheNoteComesFirst)
{
    Agent::Setup base = setup({Reply::text(u"ok"_s), Reply::text(u"ok"_s)});
    // Existing history makes the next turn a later one, so no listing is added. The new message
    // lands at index 2, behind these two.
    base.history = {ChatMessage{.role = Role::user, .content = u"before"_s},
                    ChatMessage{.role = Role::assistant, .content = u"earlier"_s}};
    Agent plain(base);
    run(plain, u"again"_s);
    EXPECT_EQ(plain.conversationHistory().at(2).content, u"again"_s);

    Agent noted(base);
    // Calls the agent directly, since the fixture's run() has no parameter for a note. This agent
    // gets the second "ok", as both share the provider of `base`.
    const Outcome outcome = runTask(drain(noted.run(u"again"_s, {}, u"NOTE"_s), {}));
    ASSERT_TRUE(outcome.completed());
    const QString content = noted.conversationHistory().at(2).content;
    EXPECT_TRUE(content.startsWith(u"NOTE\n\n"_s));
    EXPECT_TRUE(content.endsWith(u"\n\nagain"_s));
    // The bare parts make 13 characters: NOTE, four line breaks and "again". A longer content
    // proves that some text stands between the note and the message.
    EXPECT_GT(content.size(), QString(u"NOTE\n\n\n\nagain"_s).size());
}

// One row of the approval table: the call the model makes under a policy, and whether the user
// should be asked about it.
struct PolicyCase {
    // Used as the trace text, so a failure names its row.
    const char *name;
    ApprovalPolicy policy;
    QString tool;
    QString arguments;
    // Puts the tool's name into the setup's exemptedTools.
    bool exempted;
    // The expected outcome. When false, the call has to run even though the approver would refuse
    // it.
    bool asks;
};

TEST_F(AgentTest, ApprovalFollowsThePolicyTheSafetyClassAndExemptions)
{
    const QString writeArgs = u"{\"path\":\"new.txt\",\"content\":\"x\"}"_s;
    const QString shellArgs = u"{\"command\":\"touch made.txt\"}"_s;
    const QString readArgs = u"{\"path\":\"src/greet.py\"}"_s;
    const QList<PolicyCase> cases{
        {"manual: a read never asks", ApprovalPolicy::manual, u"read_file"_s, readArgs, false, false},
        {"manual: a write asks", ApprovalPolicy::manual, u"write_file"_s, writeArgs, false, true},
        {"reads: a write asks", ApprovalPolicy::autoApproveReads, u"write_file"_s, writeArgs, false, true},
        {"reads: a command asks", ApprovalPolicy::autoApproveReads, u"bash"_s, shellArgs, false, true},
        {"edits: a write runs", ApprovalPolicy::autoApproveEdits, u"write_file"_s, writeArgs, false, false},
        {"edits: a command asks", ApprovalPolicy::autoApproveEdits, u"bash"_s, shellArgs, false, true},
        {"all: a command runs", ApprovalPolicy::autoApproveAll, u"bash"_s, shellArgs, false, false},
        {"all: a critical call asks", ApprovalPolicy::autoApproveAll, u"deploy"_s, u"{}"_s, false, true},
        {"all: an exempted critical tool runs", ApprovalPolicy::autoApproveAll, u"deploy"_s, u"{}"_s, true, false},
        {"manual: an exempted tool runs", ApprovalPolicy::manual, u"write_file"_s, writeArgs, true, false},
    };
    for (const PolicyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both answers are tried in each row. The refusing run matters most where nothing should
        // be asked: a tool message other than the denial shows that the approver had no say.
        for (const bool allow : {true, false}) {
            // The list survives setup(), so without this the counts of earlier rows would add up.
            asked->clear();
            Agent::Setup s = setup({Reply::toolCalls({call(u"c"_s, c.tool, c.arguments)}), Reply::text(u"done"_s)});
            s.approvalPolicy = c.policy;
            s.approver = answering(allow, asked);
            if (c.exempted)
                s.exemptedTools = {c.tool};
            Agent agent(s);
            const Outcome outcome = run(agent);
            ASSERT_TRUE(outcome.completed());
            EXPECT_EQ(asked->size(), c.asks ? 1 : 0);
            EXPECT_EQ(outcome.lines().contains(u"approval:"_s + c.tool), c.asks);
            // Index 2 is the result of the single call, after the user message and the assistant's
            // request.
            const QString toolMessage = agent.conversationHistory().at(2).content;
            // The denial text must appear exactly when the user was asked and refused. An equality
            // of two booleans covers all four combinations.
            EXPECT_EQ(toolMessage == u"denied by user"_s, c.asks && !allow) << toolMessage.toStdString();
        }
    }
}

TEST_F(AgentTest, ApprovalRequestsCarrySummaryPreviewAndAFreshId)
{
    // 264 characters in all: 12 before the run of x, 250 of them, and 2 after. That is beyond the
    // 200 a summary keeps before its ellipsis.
    const QString longArgs = u"{\"command\":\""_s + QString(250, u'x') + u"\"}"_s;
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"write_file"_s, u"{\"path\":\"n.txt\",\"content\":\"x\"}"_s),
                                              call(u"c2"_s, u"deploy"_s, longArgs),
                                              call(u"c3"_s, u"deploy"_s, longArgs)}),
                            Reply::text(u"done"_s)});
    s.approvalPolicy = ApprovalPolicy::manual;
    Agent agent(s);
    run(agent);
    ASSERT_EQ(asked->size(), 3);
    const ApprovalRequest &write = asked->at(0);
    ASSERT_TRUE(write.preview.has_value());
    // The preview shows the content the file will have, and it is there before the write has run.
    EXPECT_EQ(write.preview->after, u"x"_s);
    EXPECT_EQ(write.safety, SafetyClass::gated);
    EXPECT_EQ(asked->at(1).summary, u"deploy "_s + longArgs.left(200) + u"…"_s);
    EXPECT_EQ(asked->at(1).safety, SafetyClass::critical);
    // The two deploy calls have the same tool and arguments, so the request id is what tells their
    // answers apart.
    EXPECT_NE(asked->at(1).id, asked->at(2).id);
    // The write went through because the approver of the fixture allows it.
    EXPECT_EQ(ws.read(u"n.txt"_s), "x");
}

// Two writes in one reply: the first is asked about under manual, and the second has to be judged
// by the policy set in between.
TEST_F(AgentTest, APolicyChangeReachesTheRunningTurnAtItsNextCall)
{
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"write_file"_s, u"{\"path\":\"a.txt\",\"content\":\"a\"}"_s),
                                              call(u"c2"_s, u"write_file"_s, u"{\"path\":\"b.txt\",\"content\":\"b\"}"_s)}),
                            Reply::text(u"done"_s)});
    s.approvalPolicy = ApprovalPolicy::manual;
    Agent *self = nullptr;
    // `self` is captured by reference because the agent it will point to is built from this very
    // setup. It is assigned before run(), and so before the approver can be called.
    s.approver = [&self, this](ApprovalRequest request, OneShot<bool>::Answer answer) {
        asked->append(request);
        // Changed before the answer is given, so the new policy is in force when the turn reaches
        // the second write.
        self->setApprovalPolicy(ApprovalPolicy::autoApproveEdits);
        answer.resume(true);
    };
    Agent agent(s);
    self = &agent;
    run(agent);
    EXPECT_EQ(asked->size(), 1);
    EXPECT_EQ(agent.approvalPolicy(), ApprovalPolicy::autoApproveEdits);
    EXPECT_EQ(ws.read(u"b.txt"_s), "b");
}

// Neither failure ends the turn. Its text becomes the tool message for that call's id, and the
// model gets to answer next.
TEST_F(AgentTest, UnknownToolsAndThrownErrorsBecomeResults)
{
    Agent agent(setup({Reply::toolCalls({call(u"c1"_s, u"teleport"_s, u"{}"_s),
                                         call(u"c2"_s, u"read_file"_s, u"{\"path\":\"missing.txt\"}"_s)}),
                       Reply::text(u"done"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    const QList<ChatMessage> history = agent.conversationHistory();
    EXPECT_EQ(history.at(2).content, u"unknown tool: teleport"_s);
    EXPECT_EQ(history.at(2).toolCallID, u"c1"_s);
    EXPECT_TRUE(history.at(3).content.startsWith(u"tool error: "_s)) << history.at(3).content.toStdString();
    // Unknown tools leave no result record; thrown errors do.
    EXPECT_EQ(log->kinds().count(u"tool_result"_s), 1);
}

// The log entry of a thrown error is the whole text the model gets, however long.
TEST_F(AgentTest, AThrownErrorIsLoggedWholeAsTheModelReadsIt)
{
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"fail_long"_s, u"{\"why\":1}"_s)}), Reply::text(u"done"_s)});
    // Replaces the whole registry, so the failing tool is the only one this agent has.
    s.tools = ToolRegistry({std::make_shared<LongFailureTool>()});
    Agent agent(s);
    ASSERT_TRUE(run(agent).completed());
    const QString told = agent.conversationHistory().at(2).content;
    EXPECT_EQ(told, u"tool error: the service said: "_s + QString(5000, u'x'));
    const auto logged = std::find_if(log->entries.cbegin(), log->entries.cend(),
                                     [](const MemoryLog::Entry &entry) { return entry.kind == u"tool_result"_s; });
    // Checked before the iterator is used; a missing record would otherwise mean dereferencing the
    // end.
    ASSERT_NE(logged, log->entries.cend());
    EXPECT_EQ(logged->text, told);
}

// ---- Stop ----

TEST_F(AgentTest, StopWhileStreamingKeepsEarlierStepsAndDropsTheReply)
{
    // The second reply sends "Part" and then stays open, so cancelling is what ends this turn.
    Agent agent(setup({Reply::toolCalls({call(u"c1"_s, u"read_file"_s, u"{\"path\":\"src/greet.py\"}"_s)}),
                       Reply::hanging({ModelEvent::textDelta(u"Part"_s)})}));
    Agent *self = &agent;
    // Cancels from inside the event handler, when the finished first step and a half-received
    // reply both exist.
    const Outcome outcome = run(agent, u"fix greet"_s, [self](const SessionEvent &event) {
        if (describe(event) == u"token:Part"_s)
            self->cancel();
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.lines().contains(u"turnComplete"_s));
    // The answered read stays, and the partial reply leaves no assistant message behind.
    EXPECT_EQ(roles(agent.conversationHistory()), (QList<Role>{Role::user, Role::assistant, Role::tool}));
    EXPECT_EQ(log->kinds().last(), u"cancelled"_s);
    // Polled, because the provider's stream may be torn down a little after the event stream has
    // ended.
    EXPECT_TRUE(test::eventually([&] { return provider->cancelledStreams() == 1; }));
}

TEST_F(AgentTest, StopDuringAnApprovalThatNeverComesDeniesAndEnds)
{
    // Holds the answers unsent, as an application does while its dialog is open.
    auto pending = std::make_shared<OneShotQueue<bool>>();
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"write_file"_s, u"{\"path\":\"a.txt\",\"content\":\"a\"}"_s),
                                              call(u"c2"_s, u"write_file"_s, u"{\"path\":\"b.txt\",\"content\":\"b\"}"_s)})});
    // One reply is scripted, as no further model request should follow the stop.
    s.approvalPolicy = ApprovalPolicy::manual;
    s.approver = [pending](ApprovalRequest, OneShot<bool>::Answer answer) { pending->enqueue(std::move(answer)); };
    Agent agent(s);
    Agent *self = &agent;
    const Outcome outcome = run(agent, u"write"_s, [self](const SessionEvent &event) {
        if (event.is<SessionEvent::ApprovalRequested>())
            self->cancel();
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.lines().contains(u"turnComplete"_s));
    EXPECT_EQ(outcome.lines().count(u"approval:write_file"_s), 1);  // the second call is not put to the user
    const QList<ChatMessage> history = agent.conversationHistory();
    // Both calls have a result although neither write ran. That keeps the history usable for a
    // later request, where a call must not stand without its result.
    EXPECT_TRUE(everyCallAnswered(history));
    EXPECT_EQ(roles(history), (QList<Role>{Role::user, Role::assistant, Role::tool, Role::tool}));
    EXPECT_EQ(history.at(2).content, u"denied by user"_s);
    EXPECT_FALSE(QFile::exists(ws.path(u"a.txt"_s)));
    EXPECT_FALSE(QFile::exists(ws.path(u"b.txt"_s)));
    // The application withdraws what it still holds; the turn no longer listens.
    pending->answerAll(false);
    // Leaves time for the late answer to be delivered. Nothing is asserted afterwards; the ended
    // turn just has to survive it.
    test::spinFor(std::chrono::milliseconds(20));
}

TEST_F(AgentTest, StopDuringACommandEndsItsProcessesAndNoLaterCallRuns)
{
    // The shell writes the pid of its background sleep and then waits for it. The test can thus
    // check that the child process ends, not merely the shell.
    Agent agent(setup({Reply::toolCalls({
        call(u"c1"_s, u"bash"_s, u"{\"command\":\"sleep 30 & echo $! > sleep.pid; wait\"}"_s),
        call(u"c2"_s, u"write_file"_s, u"{\"path\":\"after.txt\",\"content\":\"x\"}"_s)})}));
    Agent *self = &agent;
    const QString pidFile = ws.path(u"sleep.pid"_s);
    const Outcome outcome = run(agent, u"wait"_s, [self, pidFile](const SessionEvent &event) {
        if (describe(event) == u"started:bash"_s) {
            // Holds back the cancel until the pid is on disk. Stopping earlier could leave no file
            // to read. A missing file has size 0, so the same condition covers that case.
            test::eventually([&] { return QFile(pidFile).size() > 0; });
            self->cancel();
        }
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.lines().contains(u"turnComplete"_s));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // Polled, since a process may take a moment to disappear after it was told to end.
    EXPECT_TRUE(test::eventually([pid] { return !test::processAlive(pid); }));
    EXPECT_FALSE(QFile::exists(ws.path(u"after.txt"_s)));
    const QList<ChatMessage> history = agent.conversationHistory();
    // The write after the stopped command is never run, yet it still gets a result message.
    EXPECT_TRUE(everyCallAnswered(history));
    EXPECT_EQ(roles(history), (QList<Role>{Role::user, Role::assistant, Role::tool, Role::tool}));
}

TEST_F(AgentTest, ACancelRightAfterRunStopsTheTurn)
{
    Agent agent(setup({Reply::text(u"never shown"_s)}));
    EventStream<SessionEvent> stream = agent.run(u"hi"_s);
    // Comes before the stream is first drained, so the turn has to notice it ahead of its first
    // model request.
    agent.cancel();
    const Outcome outcome = runTask(drain(std::move(stream), {}));
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.events.isEmpty());
    EXPECT_TRUE(provider->requests().isEmpty());
    // The user's message is already stored, though no event was sent and no request was made.
    EXPECT_EQ(roles(agent.conversationHistory()), QList<Role>{Role::user});
}

TEST_F(AgentTest, DroppingTheStreamStopsTheTurn)
{
    Agent agent(setup({Reply::hanging({ModelEvent::textDelta(u"a"_s)})}));
    {
        EventStream<SessionEvent> stream = agent.run(u"hi"_s);
        // Makes sure the model request is under way, so that the stream is dropped in the middle
        // of a reply. Leaving the scope destroys the stream, while the agent lives on.
        test::eventually([&] { return !provider->requests().isEmpty(); });
    }
    // No outcome can be drained here, so the log and the provider are what show that the turn
    // stopped.
    EXPECT_TRUE(test::eventually([&] { return log->kinds().contains(u"cancelled"_s); }));
    EXPECT_TRUE(test::eventually([&] { return provider->cancelledStreams() == 1; }));
}

// ---- Failed model calls ----

TEST_F(AgentTest, RateLimitsAndOverloadsAreWaitedOutAndRetried)
{
    // Three kinds of overload in a row, of which the first carries a server hint of 0 seconds and
    // the others none.
    Agent agent(setup({Reply::failure(ProviderError::http(429, u"slow"_s, 0.0)),
                       Reply::failure(ProviderError::http(503, u"busy"_s)),
                       Reply::failure(ProviderError::http(529, u"busy"_s)),
                       Reply::text(u"fine"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    EXPECT_EQ(outcome.lines(), (QStringList{
        u"rateLimited:⏳ Rate limited (HTTP 429) — retrying in 1s (attempt 1/8)"_s,
        u"rateLimited:⏳ Rate limited (HTTP 503) — retrying in 2s (attempt 2/8)"_s,
        u"rateLimited:⏳ Rate limited (HTTP 529) — retrying in 4s (attempt 3/8)"_s,
        u"token:fine"_s, u"turnComplete"_s}));
    // The hint of 0 is raised to the floor of 0.5, which the notice shows as 1s. Without a hint
    // the wait is two to the power of the attempt counted from zero: the second attempt gives 2
    // and the third 4.
    EXPECT_EQ(*waits, (QList<double>{0.5, 2, 4}));
    EXPECT_EQ(log->kinds().count(u"rate_limit"_s), 3);
}

TEST_F(AgentTest, ANinthOverloadEndsTheTurnWithItsDescription)
{
    QList<Reply> replies;
    // Nine failures are needed because eight retries are allowed after the first request.
    for (int i = 0; i < 9; ++i)
        replies.append(Reply::failure(ProviderError::http(503, u"{\"error\":{\"message\":\"overloaded\"}}"_s)));
    Agent::Setup s = setup(replies);
    s.history = {ChatMessage{.role = Role::user, .content = u"old"_s}};
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.error);
    // Eight waits for nine requests. They double from 1 to 32, and the next, 64, is cut to 60, as
    // is the one after it.
    EXPECT_EQ(*waits, (QList<double>{1, 2, 4, 8, 16, 32, 60, 60}));
    // The message is taken out of the JSON body rather than showing the body whole.
    EXPECT_EQ(outcome.lines().last(), u"error event:HTTP 503: overloaded"_s);
    EXPECT_EQ(agent.conversationHistory().size(), 1);  // the failed turn leaves the history as it was
    EXPECT_EQ(log->entries.last().kind, u"error"_s);
}

TEST_F(AgentTest, ADroppedStreamIsRetriedAndItsPartialReplyDiscarded)
{
    const TransportError dropped(TransportError::Kind::connectionLost, QUrl(u"https://api.example.com/v1"_s));
    // The reply delivers some text before it fails, so a listener has already shown "Hal" when the
    // connection drops.
    Agent agent(setup({Reply::failure(std::make_exception_ptr(dropped), {ModelEvent::textDelta(u"Hal"_s)}),
                       Reply::text(u"Hello"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    // replyDiscarded comes before the retry notice and tells the listener to drop the text shown
    // so far. Without it the outcome would read HalHello.
    EXPECT_EQ(outcome.lines(), (QStringList{
        u"token:Hal"_s, u"replyDiscarded"_s,
        u"rateLimited:🌐 The connection to the model service was lost mid-response — retrying in 1s (attempt 1/4)"_s,
        u"token:Hello"_s, u"turnComplete"_s}));
    EXPECT_EQ(outcome.text(), u"Hello"_s);
    EXPECT_EQ(agent.conversationHistory().last().content, u"Hello"_s);
    // The partial reply is not logged as an answer either.
    EXPECT_EQ(log->kinds().count(u"assistant"_s), 1);
}

TEST_F(AgentTest, AFifthTimeOutEndsTheTurnWithTheNetworkText)
{
    QList<Reply> replies;
    for (int i = 0; i < 5; ++i)
        replies.append(Reply::failure(std::make_exception_ptr(
            TransportError(TransportError::Kind::timedOut, QUrl(u"https://api.example.com/v1"_s)))));
    Agent agent(setup(replies));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.error);
    // Network failures start at 0.5 and double, with four retries where overloads get eight. The
    // fifth failure is reported without another wait.
    EXPECT_EQ(*waits, (QList<double>{0.5, 1, 2, 4}));
    EXPECT_EQ(outcome.lines().last(),
              u"error event:🌐 The request to the model service timed out (api.example.com). This is a "
              u"network/connectivity issue, not a problem with your request — check your connection and try again. "
              u"Transient drops mid-response usually succeed on a retry."_s);
}

TEST_F(AgentTest, ACreditRefusalIsRetriedWithASmallerOutputCap)
{
    const QString afford = u"This request requires more credits. You can only afford 1000 tokens."_s;
    // The fourth reply is never asked for, because the third refusal ends the turn.
    Agent agent(setup({Reply::failure(ProviderError::http(402, afford)),
                       Reply::failure(ProviderError::http(402, u"can only afford 600"_s)),
                       Reply::failure(ProviderError::http(402, u"can only afford 700"_s)),
                       Reply::text(u"short"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.error);  // 700 is not below the cap of 344
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests.at(0).maxTokens.has_value());
    // The new cap is the affordable count less 256: 1000 gives 744, and the next refusal's 600
    // gives 344. A retry happens as long as the cap goes down.
    EXPECT_EQ(requests.at(1).maxTokens, 744);
    EXPECT_EQ(requests.at(2).maxTokens, 344);
    // Index 2 follows the system and user records.
    EXPECT_EQ(log->entries.at(2).text, u"402 insufficient credits — retrying with max_tokens=744 (afforded 1000)"_s);
    // A smaller cap takes effect at once, so there is nothing to wait for and no rate limit
    // notice.
    EXPECT_TRUE(waits->isEmpty());
    EXPECT_TRUE(outcome.lines().last().contains(u"Raise the key's limit or top up credits."_s));
    EXPECT_FALSE(outcome.lines().join(u'\n').contains(u"rateLimited"_s));
}

// ---- Empty replies and the step budget ----

TEST_F(AgentTest, TwoEmptyRepliesEndWithTheFallbackAnswer)
{
    // Whitespace alone and reasoning alone both count as empty.
    Agent agent(setup({Reply::text(u"  \n"_s), reasoningOnly(u"hmm"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    // The fallback is sent as an ordinary token just before turnComplete, so a listener needs no
    // special case for it.
    EXPECT_EQ(outcome.events.at(outcome.events.size() - 2).as<SessionEvent::Token>()->text,
              Agent::emptyReplyFallback());
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).messages.last().content, Agent::emptyReplyNudge());
    // The second try offers no tools, which leaves the model nothing to do but answer in text.
    EXPECT_TRUE(requests.at(1).tools.isEmpty());
    EXPECT_TRUE(log->kinds().contains(u"blank"_s));
    // The second user message is the nudge. The two empty replies leave no assistant message; the
    // one at the end is the fallback.
    EXPECT_EQ(roles(agent.conversationHistory()), (QList<Role>{Role::user, Role::user, Role::assistant}));
}

TEST_F(AgentTest, TheNarratorsTrimmedAnswerReplacesTheFallback)
{
    Agent::Setup s = setup({Reply::text(u""_s), Reply::text(u""_s)});
    // Captures nothing, so the coroutine does not depend on the lambda object staying alive. The
    // blanks around the text show that the agent trims it.
    s.emptyReplyNarrator = [](QString) -> QCoro::Task<std::optional<QString>> { co_return u"  Done: x.\n"_s; };
    Agent agent(s);
    const Outcome outcome = run(agent);
    EXPECT_EQ(outcome.text(), u"Done: x."_s);
}

TEST_F(AgentTest, TheStepBudgetEndsWithAWrapUpStep)
{
    // The first call uses up the budget of one step. The second arrives in the wrap-up, where the
    // model again calls a tool instead of writing text.
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"read_file"_s, u"{\"path\":\"src/greet.py\"}"_s)}),
                            Reply::toolCalls({call(u"c2"_s, u"todo_write"_s, u"{\"todos\":[]}"_s)})});
    s.maxSteps = 1;
    // Added because the wrap-up still offers this tool, and the fixture's registry does not
    // contain it.
    s.tools.byName.insert(u"todo_write"_s, std::make_shared<TodoWriteTool>([](QList<TodoItem>) -> QCoro::Task<> {
        co_return;
    }));
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).messages.last().content, Agent::budgetWrapUp(s.tools));
    ASSERT_EQ(requests.at(1).tools.size(), 1);
    EXPECT_EQ(requests.at(1).tools.first().name, u"todo_write"_s);
    // The wrap-up brought no text, so the fixed notice takes the place of the answer.
    EXPECT_EQ(outcome.text(), Agent::stepLimitNotice());
    EXPECT_TRUE(log->kinds().contains(u"budget"_s));
    EXPECT_EQ(log->entries.at(log->kinds().indexOf(u"budget"_s)).text, u"step budget 1 reached — final wrap-up"_s);
}

TEST_F(AgentTest, ARetriedWrapUpRequestIsNeverSent)
{
    Agent::Setup s = setup({Reply::failure(ProviderError::http(429, u"slow"_s))});
    s.maxSteps = 0;
    Agent agent(s);
    const Outcome outcome = run(agent);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(provider->requests().size(), 1);
    EXPECT_TRUE(provider->requests().first().tools.isEmpty());
    EXPECT_FALSE(outcome.lines().contains(u"turnComplete"_s));
    EXPECT_EQ(log->kinds().last(), u"turn_complete"_s);
}

// ---- Pieces ----

TEST(AgentPieces, SanitizedPartialTurnKeepsOnlyAnsweredCalls)
{
    // Builds a message from just the fields that matter to the filter, leaving out call id and
    // calls where they are absent.
    const auto message = [](Role role, const QString &content, std::optional<QString> callId = std::nullopt,
                            std::optional<QList<ToolCallRequest>> calls = std::nullopt) {
        return ChatMessage{.role = role, .content = content, .toolCallID = callId, .toolCalls = calls};
    };
    const QList<ChatMessage> messages{
        message(Role::user, u"u"_s),
        message(Role::assistant, u"a"_s, {}, QList<ToolCallRequest>{call(u"1"_s, u"x"_s, u"{}"_s)}),
        message(Role::tool, u"r1"_s, u"1"_s),
        message(Role::assistant, u"keeps its text"_s, {},
                QList<ToolCallRequest>{call(u"2"_s, u"x"_s, u"{}"_s), call(u"3"_s, u"x"_s, u"{}"_s)}),
        message(Role::tool, u"r2"_s, u"2"_s),
        message(Role::assistant, u" "_s, {}, QList<ToolCallRequest>{call(u"4"_s, u"x"_s, u"{}"_s)}),
        message(Role::tool, u"no id"_s),
    };
    const QList<ChatMessage> sanitized = Agent::sanitizedPartialTurn(messages);
    // Seven messages become four. Call 1 has its result, so the pair stays. Call 3 has none, so
    // that message loses all its calls but keeps its text, and r2, now without a call, goes. The
    // blank message with the unanswered call 4 goes completely, as does the result without an id.
    ASSERT_EQ(sanitized.size(), 4);
    EXPECT_EQ(sanitized.at(1), messages.at(1));
    EXPECT_EQ(sanitized.at(2), messages.at(2));
    EXPECT_EQ(sanitized.at(3).content, u"keeps its text"_s);
    // The calls are absent, not an empty list.
    EXPECT_FALSE(sanitized.at(3).toolCalls.has_value());
    EXPECT_TRUE(Agent::sanitizedPartialTurn({}).isEmpty());
}

TEST(AgentPieces, BackoffWaits)
{
    const auto none = [](double) { return 0.0; };
    // A server hint of 300 seconds is limited to 120, twice the 60 that applies when there is no
    // hint.
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(429, {}, 300), 0, none), 120);
    const auto header = [](const char *value) { return ProviderError::retryAfter(QByteArray(value), QDateTime::currentDateTimeUtc()); };
    // An infinite hint is limited like any large one. One that is not a number gives the floor of
    // 0.5, although the first attempt without a hint would wait 1.
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(429, {}, header("inf")), 0, none), 120);
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(503, {}, header("nan")), 0, none), 0.5);
    // The hint wins over the attempt number: attempt 5 alone would give 32.
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(429, {}, 0), 5, none), 0.5);
    // Two to the power of 7 is 128, which is cut to 60.
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(503, {}), 7, none), 60);
    // The random part is added on top: attempt 1 gives 2, and a source that returns its upper
    // bound adds 1.
    EXPECT_EQ(Agent::rateLimitBackoff(ProviderError::http(503, {}), 1, [](double upper) { return upper; }), 3);
    // Other statuses give no wait at all, which callers read as not to be retried. 402 belongs
    // here because credit refusals are handled by lowering the output cap.
    for (int status : {400, 402, 404})
        EXPECT_FALSE(Agent::rateLimitBackoff(ProviderError::http(status, {}), 0, none)) << status;
    EXPECT_FALSE(Agent::rateLimitBackoff(ProviderError::badResponse(), 0, none));

    const TransportError lost(TransportError::Kind::connectionLost, {});
    // Network waits grow from 0.5 and stop at 8, however high the attempt.
    EXPECT_EQ(Agent::transientNetworkBackoff(lost, 9, none), 8);
    // Attempt 1 gives 1 second, and the largest random part adds another 0.5.
    EXPECT_EQ(Agent::transientNetworkBackoff(lost, 1, [](double upper) { return upper; }), 1.5);
    // A cancelled request was ended on purpose, so it must not be sent again.
    EXPECT_FALSE(Agent::transientNetworkBackoff(TransportError(TransportError::Kind::cancelled, {}), 0, none));
    EXPECT_FALSE(Agent::isRetryableTransport(TransportError(TransportError::Kind::other, {}, 99)));
}

TEST(AgentPieces, CreditAndPromptLimitReadings)
{
    const auto refusal = [](const QString &body) { return ProviderError::http(402, body); };
    // The number is returned as the body states it; the 256 held back in the retry test is not
    // taken off here.
    EXPECT_EQ(Agent::affordableOutputTokens(refusal(u"You can only afford 300 tokens"_s)), 300);
    // Digits outside ASCII give no reading.
    EXPECT_EQ(Agent::affordableOutputTokens(refusal(u"can only AFFORD: ٣٠٠"_s)), std::nullopt);
    // A number too large for the result type gives nothing instead of a wrapped value.
    EXPECT_EQ(Agent::affordableOutputTokens(refusal(u"can only afford 99999999999999999999999"_s)), std::nullopt);
    // The wording counts just together with status 402.
    EXPECT_EQ(Agent::affordableOutputTokens(ProviderError::http(400, u"can only afford 300"_s)), std::nullopt);
    const ProviderError prompt = refusal(u"Prompt tokens limit exceeded: 52000 > 40000"_s);
    // The limit is the number after the sign, not the count of tokens used in front of it.
    EXPECT_EQ(Agent::promptTokenLimit(prompt), 40000);
    EXPECT_TRUE(Agent::isInsufficientCredits(prompt));
    EXPECT_TRUE(Agent::creditErrorMessage(prompt).contains(u"switch to a cheaper model"_s));
    // Without the second number there is no limit to trim to.
    EXPECT_EQ(Agent::promptTokenLimit(refusal(u"prompt tokens limit exceeded: 52000"_s)), std::nullopt);
    EXPECT_TRUE(Agent::creditErrorMessage(refusal(u"requires more credits"_s))
                    .startsWith(u"requires more credits\n\nThis is the OpenRouter API key's own spend limit"_s));
}

TEST(AgentPieces, NetworkTexts)
{
    EXPECT_EQ(Agent::networkErrorSummary(TransportError(TransportError::Kind::hostNotFound, {})),
              u"Couldn't reach the model service"_s);
    // A failure without a kind of its own shows its code, so that a report still has something to
    // go by.
    EXPECT_EQ(Agent::networkErrorSummary(TransportError(TransportError::Kind::other, {}, 99)), u"Network error (99)"_s);
    EXPECT_EQ(Agent::networkErrorSummary(ProviderError::badResponse()), u"Network error"_s);
    const TransportError cancelled(TransportError::Kind::cancelled, QUrl(u"https://h.example/"_s));
    // Cancelling is not a connection problem, so there is no network advice, and the user-facing
    // text falls back to the plain description.
    EXPECT_FALSE(Agent::networkErrorMessage(cancelled));
    EXPECT_EQ(Agent::userFacingError(cancelled), cancelled.description());
    // No address is known here, so the sentence ends without the host in brackets that the
    // time-out test shows.
    EXPECT_TRUE(Agent::networkErrorMessage(TransportError(TransportError::Kind::tlsFailed, {}))
                    ->startsWith(u"🌐 A secure connection to the model service failed. This is"_s));
}

TEST_F(AgentTest, TheActivityLogNeverHoldsTheTurnsKey)
{
    test::TempWorkspace home;
    // Set before the log is created. The log goes to a directory apart from the agent's workspace.
    const test::ScopedEnv dataHome("XDG_DATA_HOME", home.root().toUtf8());
    const test::ScopedEnv backendKey("OPENROUTER_API_KEY", "sk-or-backend-456");
    // The four values come in by different ways: one is named in the log's options, one is set in
    // the environment, one follows an Authorization header in a command, and one is part of a link
    // in the answer.
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"bash"_s,
                                                   u"{\"command\":\"echo sk-turn-key-123 Authorization: Bearer zz9\"}"_s)}),
                            Reply::text(u"used sk-turn-key-123 and sk-or-backend-456, see https://h/x?key=qq7"_s)});
    auto file = std::make_shared<FileSessionLog>(u"session-AB12CD34"_s,
                                                 FileSessionLog::Options{.secrets = {u"sk-turn-key-123"_s}});
    // Replaces the fixture's memory log, so the records have to be read back from the file.
    s.log = file;
    Agent agent(s);
    ASSERT_TRUE(run(agent).completed());
    QFile written(file->url());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray lines = written.readAll();
    // Counting line breaks works as a count of records as long as a record takes one line, so a
    // raw break inside a record's text would fail here.
    EXPECT_EQ(lines.count('\n'), 6);  // system, user, tool_call, tool_result, assistant, turn_complete
    for (const char *secret : {"sk-turn-key-123", "sk-or-backend-456", "zz9", "qq7"})
        EXPECT_FALSE(lines.contains(secret)) << secret;
    // Shows that the values were replaced in place, and that the check above did not pass merely
    // because the text was missing.
    EXPECT_TRUE(lines.contains("‹redacted›"));
}

// ---- Context budget, repair and escalation ----

TEST_F(AgentTest, AContextOverflowTrimsTheListOnceAndRetries)
{
    const ProviderError overflow = ProviderError::http(
        400, u"{\"error\":{\"message\":\"This model's maximum context length is 8192 tokens\"}}"_s);
    // The command prints 13,893 characters, which fits the budget of 20000 but is more than half
    // of it.
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"bash"_s, u"{\"command\":\"seq 1 3000\"}"_s)}),
                            Reply::failure(overflow), Reply::text(u"fits now"_s)});
    s.turnContextBudgetChars = 20000;
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    const QList<ModelRequest> requests = provider->requests();
    ASSERT_EQ(requests.size(), 3);
    // The retry is below half the budget, while the refused request was above it. Trimming to the
    // full budget would have changed nothing.
    EXPECT_LT(ContextCompactor::totalChars(requests.at(2).messages), 10000);
    EXPECT_GT(ContextCompactor::totalChars(requests.at(1).messages), 10000);
    EXPECT_TRUE(log->kinds().contains(u"trimmed"_s));
    // This retry happens at once and must not be shown as a rate limit.
    EXPECT_FALSE(outcome.lines().join(u'\n').contains(u"rateLimited"_s));

    // A second overflow in one turn ends it.
    Agent::Setup again = setup({Reply::failure(overflow), Reply::failure(overflow)});
    again.turnContextBudgetChars = 20000;
    Agent twice(again);
    const Outcome failed = run(twice);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.lines().last(), u"error event:HTTP 400: This model's maximum context length is 8192 tokens"_s);
}

TEST_F(AgentTest, APromptLimitRefusalTrimsToItsBudget)
{
    // The output fits the budget of 100000 set below, so it takes the refusal to cause a trim.
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"bash"_s, u"{\"command\":\"seq 1 3000\"}"_s)}),
                            Reply::failure(ProviderError::http(402, u"Prompt tokens limit exceeded: 9000 > 5000"_s)),
                            Reply::text(u"ok"_s)});
    s.turnContextBudgetChars = 100000;
    Agent agent(s);
    ASSERT_TRUE(run(agent).completed());
    // The third request must be far smaller than the configured budget, following the limit of
    // 5000 named in the refusal.
    EXPECT_LE(ContextCompactor::totalChars(provider->requests().at(2).messages), 4000);
    EXPECT_TRUE(log->kinds().contains(u"trimmed"_s));
}

TEST_F(AgentTest, RenamedToolsAndEmptyArgumentsAreRepaired)
{
    // The first call has a wrong tool name and a wrong argument key; the second has the right name
    // but no arguments.
    Agent agent(setup({Reply::toolCalls({call(u"c1"_s, u"ReadFile"_s, u"{\"file\": \"src/greet.py\"}"_s),
                                         call(u"c2"_s, u"read_file"_s, u"{}"_s)}),
                       Reply::toolCalls({call(u"c3"_s, u"read_file"_s, u"{}"_s)}),
                       Reply::text(u"done"_s)}));
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    const QList<ChatMessage> history = agent.conversationHistory();
    const ToolCallRequest renamed = history.at(1).toolCalls->first();
    // The repaired call is what history stores, so later requests show the model the proper name
    // and key.
    EXPECT_EQ(renamed.name, u"read_file"_s);
    EXPECT_EQ(renamed.argumentsJSON, u"{\"path\":\"src/greet.py\"}"_s);
    EXPECT_TRUE(history.at(2).content.contains(u"hello"_s));
    // An empty call is answered with an explanation instead of being run, and the turn goes on.
    EXPECT_TRUE(history.at(3).content.startsWith(u"`read_file` was called with EMPTY arguments"_s))
        << history.at(3).content.toStdString();
    // The same empty call again: sterner, and noted as a repeat.
    EXPECT_TRUE(history.at(5).content.startsWith(u"`read_file` arrived with EMPTY arguments"_s));
    EXPECT_TRUE(history.at(5).content.endsWith(ToolCallRepair::repeatedFailureNote()));
    int repairs = 0;
    for (const MemoryLog::Entry &entry : log->entries)
        repairs += entry.detail && entry.detail->value(u"repair"_s) == u"empty-arguments"_s;
    EXPECT_EQ(repairs, 2);
}

// A free coroutine with parameters by value: its frame holds copies, so the lambda that calls it
// need not outlive the task.
QCoro::Task<std::optional<Escalation>> offer(std::shared_ptr<QList<std::pair<ModelTier, bool>>> asked,
                                             std::shared_ptr<const ModelProvider> provider, ModelTier tier,
                                             bool needsImages)
{
    // Notes the tier passed in, then offers the frontier model whatever was asked, so a test can
    // check the question apart from the answer.
    asked->append({tier, needsImages});
    co_return Escalation{.provider = provider, .model = u"model-b"_s, .tier = ModelTier::frontier,
                         .label = u"Model B"_s};
}

TEST_F(AgentTest, RepeatedFailuresEscalateToAStrongerModel)
{
    const auto failing = [](const QString &id) {
        return Reply::toolCalls({call(id, u"read_file"_s, u"{\"path\":\"missing.txt\"}"_s)});
    };
    // The same failing call three times trips the monitor.
    Agent::Setup s = setup({failing(u"c1"_s), failing(u"c2"_s), failing(u"c3"_s), Reply::text(u"sorry"_s)});
    // A second provider, so that requests to the stronger model can be counted apart from those to
    // the first.
    auto stronger = std::make_shared<FakeProvider>();
    stronger->enqueue(Reply::text(u"found it"_s));
    // Hides the fixture's list of the same name; this one holds the questions put to the
    // escalator.
    auto asked = std::make_shared<QList<std::pair<ModelTier, bool>>>();
    s.escalator = [asked, stronger](ModelTier tier, bool images) { return offer(asked, stronger, tier, images); };
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    EXPECT_TRUE(outcome.lines().contains(u"escalated:model-b"_s));
    ASSERT_EQ(asked->size(), 1);
    EXPECT_EQ(asked->first().first, ModelTier::standard);
    // The scripted "sorry" is never fetched, since the fourth request already goes to the new
    // provider.
    EXPECT_EQ(provider->requests().size(), 3);
    ASSERT_EQ(stronger->requests().size(), 1);
    EXPECT_EQ(stronger->requests().first().model, u"model-b"_s);
    EXPECT_EQ(outcome.text(), u"found it"_s);
    // Index 4 is the result of the second failure. The model is told of the repetition there, one
    // step before the escalation.
    EXPECT_EQ(agent.conversationHistory().at(4).content.right(40),
              ToolCallRepair::repeatedFailureNote().right(40));
    const MemoryLog::Entry &escalated = log->entries.at(log->kinds().indexOf(u"escalated"_s));
    EXPECT_EQ(escalated.text, u"Model B"_s);
    EXPECT_EQ(escalated.detail->value(u"reason"_s), u"repeated tool failures"_s);
}

// Names the model already in use and gives no provider, which the agent takes as staying where it
// is.
QCoro::Task<std::optional<Escalation>> sameModel(QString current)
{
    co_return Escalation{.provider = nullptr, .model = current, .tier = ModelTier::standard, .label = current};
}

TEST_F(AgentTest, ScreenshotsReachAModelThatCanSeeThem)
{
    Agent::Setup s = setup({Reply::toolCalls({call(u"c1"_s, u"snap"_s, u"{}"_s)}), Reply::text(u"I see it"_s)});
    s.tools.byName.insert(u"snap"_s, std::make_shared<ScreenshotTool>());
    s.visionRouter = [](QString current) { return sameModel(current); };
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    const QList<ChatMessage> history = agent.conversationHistory();
    // The picture follows the tool message as a user message of its own.
    ASSERT_EQ(roles(history), (QList<Role>{Role::user, Role::assistant, Role::tool, Role::user, Role::assistant}));
    EXPECT_FALSE(history.at(2).imageDataURLs.has_value());
    EXPECT_EQ(history.at(3).imageDataURLs, QStringList{u"data:image/png;base64,AAAA"_s});
    EXPECT_FALSE(outcome.lines().join(u'\n').contains(u"escalated:"_s));  // the current model can see

    // The same turn without a vision router: user, call, text result and answer, with no message
    // for the picture.
    Agent::Setup blind = setup({Reply::toolCalls({call(u"c1"_s, u"snap"_s, u"{}"_s)}), Reply::text(u"ok"_s)});
    blind.tools.byName.insert(u"snap"_s, std::make_shared<ScreenshotTool>());
    Agent withoutRouter(blind);
    run(withoutRouter);
    EXPECT_EQ(withoutRouter.conversationHistory().size(), 4);  // the images go nowhere
}

TEST_F(AgentTest, AnEmptyReplyFirstAsksForAStrongerModel)
{
    // The single blank in this reply is still sent as a token before the agent finds the reply
    // empty.
    Agent::Setup s = setup({Reply::text(u" "_s)});
    auto stronger = std::make_shared<FakeProvider>();
    stronger->enqueue(Reply::text(u"here it is"_s));
    auto asked = std::make_shared<QList<std::pair<ModelTier, bool>>>();
    s.escalator = [asked, stronger](ModelTier tier, bool images) { return offer(asked, stronger, tier, images); };
    Agent agent(s);
    const Outcome outcome = run(agent);
    ASSERT_TRUE(outcome.completed());
    EXPECT_TRUE(outcome.lines().contains(u"escalated:model-b"_s));
    EXPECT_EQ(stronger->requests().first().messages.last().content, Agent::emptyReplyNudge());
    // Unlike the second try without an escalator, the stronger model keeps its tools and can go on
    // working.
    EXPECT_FALSE(stronger->requests().first().tools.isEmpty());
    // The leading blank is that of the first reply, whose token was not withdrawn.
    EXPECT_EQ(outcome.text(), u" here it is"_s);
}

} // namespace
