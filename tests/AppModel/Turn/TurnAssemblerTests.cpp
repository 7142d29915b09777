// A turn assembled from values alone, with no session: which tools each
// condition offers and in which order, what the sub-agents inherit, the
// worktrees the turn tells the session of, and an agent whose tool calls reach
// the session through the callbacks it was given.
#include "AppModel/Turn/TurnAssembler.h"

#include "AgentCore/WorktreeIsolation.h"
#include "BoardKit/BoardTools.h"
#include "BrowserKit/BrowseTools.h"
#include "BrowserKit/BrowserStateStore.h"
#include "BrowserKit/URLPolicy.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "KernelKit/PythonKernel.h"
#include "MediaKit/MediaTools.h"
#include "ToolKit/DefaultTools.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/model/FakeProvider.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

using Tools = QList<std::shared_ptr<Tool>>;

// Keeps the order and any duplicates of the list, so a joined comparison catches a tool that is
// misplaced or offered twice.
QStringList namesOf(const Tools &tools)
{
    QStringList names;
    for (const auto &tool : tools)
        names.append(tool->name());
    return names;
}

// A tool an MCP server would bring: only its name matters to the turn.
class ServerTool : public Tool {
public:
    explicit ServerTool(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QString description() const override { return u"A server's tool."_s; }
    SafetyClass safetyClass() const override { return SafetyClass::auto_; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    QCoro::Task<ToolResult> execute(QString, ToolContext) override { co_return ToolResult::text(m_name); }

private:
    QString m_name;
};

// Answers every operation with an empty result. The tests here only need a handler to be present,
// since its presence is what brings the board tools into the turn.
BoardOpHandler boardHandler()
{
    return [](BoardOp) -> QCoro::Task<BoardToolResult> { co_return BoardToolResult{}; };
}

// Builds definitions that differ in their isolation alone, so a difference between the shared and
// the worktree case can come from nothing else.
SubagentDefinition subagent(SubagentDefinition::Isolation isolation)
{
    SubagentDefinition definition;
    definition.name = u"writer"_s;
    definition.description = u"Writes code."_s;
    definition.isolation = isolation;
    definition.instructions = u"Write it."_s;
    return definition;
}

SkillDefinition skill()
{
    SkillDefinition definition;
    definition.name = u"commit-messages"_s;
    definition.description = u"Writes commit messages."_s;
    definition.instructions = u"Do it."_s;
    return definition;
}

// Googletest builds a new fixture for each test, so scripted replies and recorded requests do not
// carry over from one test to the next.
class TurnAssemblerTest : public ::testing::Test {
protected:
    // A turn with nothing but a model: no key, no catalogs, no board.
    TurnAssembler::Inputs plain()
    {
        TurnAssembler::Inputs in;
        in.task = u"do it"_s;
        in.choice.model = u"openai/gpt-5-mini"_s;
        // The provider is shared with the fixture: a test enqueues replies on m_provider, even
        // after the inputs are filled, and reads the requests the agent made from the same object.
        in.choice.provider = m_provider;
        in.required = {Modality::text};
        in.workspace = m_project.root();
        in.kernel = m_kernel;
        // This one name also marks the border in the tool order: what the base set holds comes
        // before it, what only the main agent gets comes after it.
        in.mcpTools = {std::make_shared<ServerTool>(u"server_lookup"_s)};
        return in;
    }

    // The tools every turn has, up to the condition-bound ones of the base set.
    static QStringList always()
    {
        // The order matters here, as the result becomes the start of an exact sequence. The
        // default tools come first, then these five in this order.
        return namesOf(DefaultTools::all())
            << u"run_code"_s << u"query_sql"_s << u"ask_user"_s << u"todo_write"_s << u"undo_edits"_s;
    }

    static QStringList browse()
    {
        // The callbacks yield empty values because the tools are built just to read their names
        // and are dropped again; no browser is resolved.
        return namesOf(BrowseTools::all([]() -> QCoro::Task<ResolvedBrowser> { co_return ResolvedBrowser{}; },
                                        []() -> QCoro::Task<std::optional<ResolvedBrowser>> { co_return std::nullopt; },
                                        []() -> QCoro::Task<bool> { co_return false; }, URLPolicy(true),
                                        BrowserStateStore()));
    }

    TempWorkspace m_project;
    // Members are initialized in the order they are declared, so m_project has to stay above this
    // line: the kernel takes its root.
    std::shared_ptr<PythonKernel> m_kernel = std::make_shared<PythonKernel>(m_project.root());
    std::shared_ptr<FakeProvider> m_provider = std::make_shared<FakeProvider>();
};

TEST_F(TurnAssemblerTest, EachConditionOffersItsToolsInTheirPlaceAndSubagentsInheritTheBaseSetOnly)
{
    // One condition and what it adds. The full expected order is always(), sem_data if flagged,
    // browse(), base, server_lookup, rest.
    struct Case {
        const char *name;
        // Changes a fresh plain() in place, so a case states only its own condition and cannot
        // leak into the next one.
        std::function<void(TurnAssembler::Inputs &)> put;
        QStringList base;   // what follows sem_data's place in the base set, before the server's tools
        QStringList rest;   // what follows the server's tools
        // A flag and not an entry in base, because sem_data stands before the browse tools while
        // the entries of base stand after them.
        bool semData = false;
        bool isolation = false;
    };
    // Built with the key "g" while the case below sets "g-key", so the match holds only if the
    // names depend on which key is present and not on its text.
    const QStringList media = namesOf(MediaTools::all(u"g"_s, QString()));
    const QStringList board = namesOf(BoardTools::all(boardHandler()));
    // Read a row as condition, base, rest, semData, isolation. With a back-end key, analyze_image
    // lands between the browse tools and server_lookup, sem_data lands before the browse tools,
    // and nothing follows server_lookup. A new tool in the turn needs its name added to each row
    // whose condition offers it, "all of it" included.
    const Case cases[] = {
        {"nothing", [](TurnAssembler::Inputs &) {}, {}, {}},
        {"a back-end key", [](TurnAssembler::Inputs &in) { in.key = u"or-key"_s; },
         {u"analyze_image"_s}, {}, true},
        {"an on-device model and no key",
         [this](TurnAssembler::Inputs &in) { in.semDataOnDevice = m_provider; }, {}, {}, true},
        {"a Gemini key", [](TurnAssembler::Inputs &in) { in.geminiKey = u"g-key"_s; }, media, {}},
        {"a board", [](TurnAssembler::Inputs &in) { in.boardHandler = boardHandler(); }, {}, board},
        {"a credential",
         [](TurnAssembler::Inputs &in) { in.gathered.hasCredentials = true; }, {},
         {u"http_request"_s, u"list_integrations"_s}},
        {"an integration that is no HTTP API",
         [](TurnAssembler::Inputs &in) { in.gathered.hasInstances = true; }, {}, {u"list_integrations"_s}},
        {"an HTTP API integration",
         [](TurnAssembler::Inputs &in) { in.gathered.hasInstances = in.gathered.hasHTTPInstance = true; }, {},
         {u"http_request"_s, u"list_integrations"_s}},
        {"desktop control", [](TurnAssembler::Inputs &in) { in.desktopControl = true; }, {}, {u"computer"_s}},
        {"a skill",
         [](TurnAssembler::Inputs &in) {
             in.gathered.skills = {skill()};
         },
         {}, {u"use_skill"_s}},
        {"a sub-agent in the workspace",
         [](TurnAssembler::Inputs &in) { in.gathered.subagents = {subagent(SubagentDefinition::Isolation::shared)}; },
         {}, {u"dispatch_subagent"_s}, false, true},
        {"a sub-agent in a worktree",
         [](TurnAssembler::Inputs &in) {
             // Both kinds of sub-agent give the turn an isolation, but the shared one above gets
             // no apply_subagent_changes: that tool comes with a worktree definition or an
             // external runner.
             in.gathered.subagents = {subagent(SubagentDefinition::Isolation::worktree)};
         },
         {}, {u"dispatch_subagent"_s, u"apply_subagent_changes"_s}, false, true},
        {"an external agent",
         [](TurnAssembler::Inputs &in) { in.gathered.runners = {std::make_shared<CodexRunner>(ExternalAgentEnv{})}; },
         {}, {u"dispatch_external"_s, u"apply_subagent_changes"_s}, false, true},
        {"all of it",
         [](TurnAssembler::Inputs &in) {
             // The two keys act separately. This one brings sem_data and analyze_image, as the
             // back-end key case shows on its own; openRouterKey is what adds the media tools.
             in.key = u"or-key"_s;
             in.openRouterKey = u"or-key"_s;
             in.boardHandler = boardHandler();
             in.gathered.hasCredentials = true;
             in.desktopControl = true;
             in.gathered.skills = {skill()};
             // The sub-agent is a shared one on purpose: apply_subagent_changes must then come
             // from the runner, and it stands after both dispatch tools.
             in.gathered.subagents = {subagent(SubagentDefinition::Isolation::shared)};
             in.gathered.runners = {std::make_shared<CodexRunner>(ExternalAgentEnv{})};
         },
         QStringList{u"analyze_image"_s} + namesOf(MediaTools::all(QString(), u"o"_s)),
         board
             + QStringList{u"http_request"_s, u"list_integrations"_s, u"computer"_s, u"use_skill"_s,
                           u"dispatch_subagent"_s, u"dispatch_external"_s, u"apply_subagent_changes"_s},
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TurnAssembler::Inputs in = plain();
        c.put(in);
        const TurnAssembly assembly = TurnAssembler::assemble(in);

        QStringList base = always();
        if (c.semData)
            base << u"sem_data"_s;
        // For the Gemini key this gives always(), browse(), the media names, server_lookup; for a
        // plain turn, always(), browse(), server_lookup.
        base << browse() << c.base << u"server_lookup"_s;
        // Compared as one string, so that both the order and the number of tools count and a
        // failure prints two readable lines.
        EXPECT_EQ(assembly.toolNames.join(u' ').toStdString(), (base + c.rest).join(u' ').toStdString());
        // toolNames is the ordered list and tools the registry the agent calls into. Equal sizes
        // show that no listed name is missing there and that no unlisted tool was registered.
        EXPECT_EQ(QSet<QString>(assembly.toolNames.cbegin(), assembly.toolNames.cend()).size(),
                  assembly.tools.names().size());
        // Sub-agents get the base set with the server's tools but nothing from rest, so they can
        // neither dispatch further agents nor touch the board. Compared as sets, because the order
        // is not part of this rule.
        const QStringList inherited = assembly.baseTools.names();
        EXPECT_EQ(QSet<QString>(inherited.cbegin(), inherited.cend()), QSet<QString>(base.cbegin(), base.cend()));
        EXPECT_EQ(bool(assembly.isolation), c.isolation);
        ASSERT_TRUE(assembly.agent);
    }
}

// Checks the joining alone, with a one-word base prompt: each part is set off by one blank line,
// and an absent part leaves no stray blank line behind.
TEST_F(TurnAssemblerTest, ThePromptIsFramedByTheBoardThenTheCredentialGuidance)
{
    struct Case {
        const char *name;
        std::optional<QString> framing;
        QStringList sections;
        QString expected;
    };
    const Case cases[] = {
        {"neither", std::nullopt, {}, u"base"_s},
        {"a board", u"card 7"_s, {}, u"base\n\ncard 7"_s},
        {"credentials", std::nullopt, {u"creds"_s, u"integrations"_s}, u"base\n\ncreds\n\nintegrations"_s},
        {"both", u"card 7"_s, {u"creds"_s}, u"base\n\ncard 7\n\ncreds"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TurnAssembler::framedPrompt(u"base"_s, c.framing, c.sections), c.expected);
    }
}

TEST_F(TurnAssemblerTest, TheAgentRunsTheTurnAndItsToolCallsReachTheSession)
{
    // The callbacks below write to these locals by reference, so they are declared before the
    // assembly and outlive it and its agent.
    QList<TodoItem> posted;
    QList<QString> undone;
    TurnAssembler::Inputs in = plain();
    in.task = u"plan it"_s;
    // The hint brings its own leading space, as it is appended directly to the task: "plan it"
    // becomes "plan it (an image is attached)".
    in.choice.imageHint = u" (an image is attached)"_s;
    in.boardFraming = u"You work on card 7 of the Launch board."_s;
    in.gathered.credentials.promptSections = {u"## Stored API credentials"_s};
    in.movedFrom = u"/old/place"_s;
    ChatMessage earlier;
    earlier.role = ChatMessage::Role::user;
    earlier.content = u"an earlier question"_s;
    in.history = {earlier};
    int approvals = 0;
    // Answers at once, so the gated call goes on without a user, and counts how often the session
    // was asked.
    in.session.approver = [&approvals](ApprovalRequest, OneShot<bool>::Answer answer) {
        ++approvals;
        answer.resume(true);
    };
    in.session.postTodos = [&posted](QList<TodoItem> todos) -> QCoro::Task<> {
        posted = todos;
        co_return;
    };
    in.session.undoEdits = [&undone](UndoRequest) -> QCoro::Task<QString> {
        undone.append(u"asked"_s);
        co_return u"Nothing to undo."_s;
    };
    // Both calls arrive in one reply, so the agent has to run the two tools before it asks the
    // model again. The text reply queued next then ends the turn.
    m_provider->enqueue(FakeProvider::Reply::toolCalls(
        {ToolCallRequest{.id = u"c1"_s,
                         .name = u"todo_write"_s,
                         .argumentsJSON = u"{\"todos\":[{\"content\":\"Write the parser\",\"status\":\"pending\"}]}"_s,
                         .unknownMembers = {}},
         ToolCallRequest{.id = u"c2"_s, .name = u"undo_edits"_s, .argumentsJSON = u"{\"count\":1}"_s,
                         .unknownMembers = {}}}));
    m_provider->enqueue(FakeProvider::Reply::text(u"planned"_s));

    const TurnAssembly assembly = TurnAssembler::assemble(in);
    EXPECT_EQ(assembly.message, u"plan it (an image is attached)"_s);
    // Only the end is pinned, so the base prompt may change freely while the order of board
    // framing before credential guidance stays fixed.
    EXPECT_TRUE(assembly.systemPrompt.endsWith(
        u"\n\nYou work on card 7 of the Launch board.\n\n## Stored API credentials"_s))
        << assembly.systemPrompt.toStdString();
    ASSERT_TRUE(assembly.workspaceNote);
    EXPECT_TRUE(assembly.workspaceNote->startsWith(u"Note: this project's folder was moved from `/old/place` to `"_s
                                                   + m_project.root() + u"`."_s));

    bool completed = false;
    // The coroutine lambda refers to locals through its closure. The closure lives until the end
    // of this statement, and runTask waits that long for the task, so the references stay valid.
    runTask([&]() -> QCoro::Task<> {
        EventStream<SessionEvent> events = assembly.agent->run(assembly.message, assembly.images, assembly.workspaceNote);
        // The stream ends with an empty optional. The flag is only ever raised, so an event after
        // TurnComplete cannot reset it.
        while (auto event = co_await events.next())
            completed = completed || event->is<SessionEvent::TurnComplete>();
    }(), std::chrono::seconds(60));
    EXPECT_TRUE(completed);

    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted.first().content, u"Write the parser"_s);
    EXPECT_EQ(undone, QList<QString>{u"asked"_s});
    // undo_edits is gated, todo_write is not: the session's approver was asked once.
    EXPECT_EQ(approvals, 1);
    // One request led to the tool calls and one followed with their results; a third would mean
    // the text reply did not end the turn.
    ASSERT_EQ(m_provider->requests().size(), 2);
    const ModelRequest first = m_provider->requests().first();
    EXPECT_EQ(first.messages.first().content, assembly.systemPrompt);
    EXPECT_EQ(first.tools.size(), assembly.tools.names().size());
    // Looks through all messages, since the position of the history within the request is not what
    // is tested.
    const auto sawEarlier = std::any_of(first.messages.cbegin(), first.messages.cend(), [](const ChatMessage &m) {
        return m.content == u"an earlier question"_s;
    });
    EXPECT_TRUE(sawEarlier);
}

TEST_F(TurnAssemblerTest, AWorktreeRunIsRetainedWhileItLivesAndReleasedWhenItGoes)
{
    pellox::test::IsolatedGitConfig config;
    pellox::test::initRepository(m_project.root());
    QStringList held;
    TurnAssembler::Inputs in = plain();
    in.gathered.subagents = {subagent(SubagentDefinition::Isolation::worktree)};
    // Removes before it appends, so a folder announced twice is still held once, and a release is
    // the removal alone.
    in.session.retainWorktree = [&held](const QString &folder, bool keep) {
        held.removeAll(folder);
        if (keep)
            held.append(folder);
    };
    const TurnAssembly assembly = TurnAssembler::assemble(in);
    ASSERT_TRUE(assembly.isolation);

    // The README comes from the commit that initRepository made, so finding it shows a real
    // checkout and not just an empty folder.
    const QString folder = runTask(assembly.isolation->makeWorkspace(u"run-1"_s), std::chrono::seconds(60));
    EXPECT_TRUE(QDir(folder).exists(u"README"_s));
    EXPECT_EQ(held, QStringList{folder});
    // Discarding must both tell the session to let go of the folder and delete it; either one
    // alone would leave a stale entry or a leftover directory.
    EXPECT_TRUE(runTask(assembly.isolation->discard(u"run-1"_s), std::chrono::seconds(60)));
    EXPECT_TRUE(held.isEmpty());
    EXPECT_FALSE(QDir(folder).exists());
}

} // namespace
