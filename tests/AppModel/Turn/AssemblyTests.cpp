// The second stage of a turn on a real session: which tools a turn offers
// under which conditions and in which order, the catalog rows, the system
// prompt's board framing, the moved-folder note, an agent that runs against a
// scripted provider, and the callbacks' answers once the view model is gone.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Turn/TurnAssembly.h"
#include "AppModel/Turn/TurnModelChoice.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AgentCore/FileSessionLog.h"
#include "BoardKit/BoardStore.h"
#include "BoardKit/BoardStoreHandler.h"
#include "BoardKit/BoardTools.h"
#include "BrowserKit/BrowserSession.h"
#include "ComputerKit/ShortcutRiskCenter.h"
#include "BrowserKit/BrowseTools.h"
#include "BrowserKit/BrowserStateStore.h"
#include "BrowserKit/URLPolicy.h"
#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialPaths.h"
#include "CredentialKit/CredentialStore.h"
#include "CredentialKit/IntegrationCatalog.h"
#include "CredentialKit/IntegrationStore.h"
#include "MediaKit/MediaTools.h"
#include "ModelKit/ModelInfo.h"
#include "Secrets/Keychain.h"
#include "ToolKit/AskUserTool.h"
#include "ToolKit/DefaultTools.h"
#include "ToolKit/UndoEditsTool.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/TextSanitizer.h"
#include "ToolKit/ImageFixtures.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/SecretSpellings.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/FakeProvider.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::ScriptedResponse;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

// Keeps the order of the list, which matters because expected() builds a sequence that is compared
// position by position.
QStringList namesOf(const QList<std::shared_ptr<Tool>> &tools)
{
    QStringList names;
    for (const auto &tool : tools)
        names.append(tool->name());
    return names;
}

QStringList browseNames()
{
    // Only the names are read and no tool runs, so the callbacks can return an empty browser, no
    // browser and false.
    return namesOf(BrowseTools::all([]() -> QCoro::Task<ResolvedBrowser> { co_return ResolvedBrowser{}; },
                                    []() -> QCoro::Task<std::optional<ResolvedBrowser>> { co_return std::nullopt; },
                                    []() -> QCoro::Task<bool> { co_return false; }, URLPolicy(true),
                                    BrowserStateStore()));
}

struct Drained {
    bool completed = false;
    int events = 0;
};

// Takes the stream by value, so the coroutine owns it for as long as it is suspended. An empty
// result from next() marks the end of the stream.
QCoro::Task<QList<SessionEvent>> eventsOf(EventStream<SessionEvent> stream)
{
    QList<SessionEvent> events;
    while (auto event = co_await stream.next())
        events.append(*event);
    co_return events;
}

// An OpenRouter reply streaming `text`.
ScriptedResponse streamedText(const QByteArray &text)
{
    // Server-sent events: one chunk with the whole text, then the [DONE] marker that ends the
    // stream. The text is pasted into the JSON as it is, so callers must pass text that needs no
    // JSON escaping.
    return ScriptedResponse::eventStream(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"}}]}\n\ndata: [DONE]\n\n", 16);
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    // A body that is not a JSON object gives an empty object, so a later lookup yields an empty
    // string and the comparison fails instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

// A text-only cloud model of OpenRouter that a stronger one can replace.
QString textOnlyModelWithAStrongerOne()
{
    // Searched in the catalog instead of being named, so the tests do not depend on one model
    // staying listed. The second condition matters for the escalation case, which needs a model to
    // escalate to. The caller asserts that the result is not empty.
    for (const ModelInfo &model : ModelCatalog::cloudModels(Backend::openRouter)) {
        if (!model.supportsImage() && ModelCatalog::strongerThan(Backend::openRouter, model.tier, {Modality::text}, true))
            return model.id;
    }
    return {};
}

// Listening without a port number lets the system choose one. The probe closes on return, which
// frees the port for the browser; 0 means that listening failed.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// The command lines of the Chromium processes below this one.
QList<QByteArray> chromiumProcesses()
{
    QList<QByteArray> lines;
    // Limited to descendants of the test process, so a browser the user has open is not counted.
    for (const qint64 pid : pellox::test::descendantsOf(QCoreApplication::applicationPid())) {
        const QByteArray line = pellox::test::commandLine(pid);
        // Chromium starts its helper processes with a --type= argument, so leaving those out gives
        // one line per browser instead of one per renderer or GPU process.
        if (line.contains("chromium") && line.contains("--remote-debugging-pipe") && !line.contains("--type="))
            lines.append(line);
    }
    return lines;
}

QCoro::Task<Drained> drain(EventStream<SessionEvent> stream)
{
    Drained out;
    while (auto event = co_await stream.next()) {
        ++out.events;
        // The stream can also end without this event, so `completed` stays false for a turn that
        // stopped in another way.
        if (event->is<SessionEvent::TurnComplete>())
            out.completed = true;
    }
    co_return out;
}

// What a case puts in place before the turn is assembled.
struct Conditions {
    // All conditions are off by default, so a case names just the ones it turns on; put() turns
    // them into keys, files and settings.
    bool openRouterKey = false;
    bool geminiKey = false;
    bool credential = false;                // a stored credential
    std::optional<QString> integrationType; // an instance of this type in the credentials file
    bool desktopControl = false;
    bool skill = false;
    bool worktreeSubagent = false;
    bool externalAgents = false;
    bool boardHandler = false;
};

// The tools and tool groups that depend on a condition. Those offered in every case have no flag
// here and are added by expected() itself.
struct Offered {
    bool semData = false;
    bool analyzeImage = false;
    bool media = false;
    bool board = false;
    bool httpRequest = false;
    bool listIntegrations = false;
    bool computer = false;
    bool useSkill = false;
    bool dispatchSubagent = false;
    bool dispatchExternal = false;
    bool applyChanges = false;
};

struct ToolCase {
    const char *name;
    Conditions conditions;
    Offered offered;
};

class AssemblyTest : public pellox::test::SessionStoreFixture {
protected:
    // Every test here stores and removes the OpenRouter and Gemini keyring items.
    pellox::test::KeyringLock m_keyringLock;

    // Runs before each test, so a test starts without keys, credentials or the two settings,
    // whatever an earlier one stored.
    void SetUp() override { clean(); }
    void TearDown() override
    {
        // clean() leaves empty keyring items behind, so the two removals have to come after it; in
        // the other order the items would be written again.
        clean();
        Keychain::remove(keychainAccount(Backend::openRouter));
        Keychain::remove(keychainAccount(Backend::gemini));
    }
    // No key for either back-end: an empty keyring item is the answer even
    // when a key variable was taken at start (which cannot be unset). It is
    // written as secret-tool writes one, since Keychain::set removes on empty.
    static void clean()
    {
        for (const Backend backend : {Backend::openRouter, Backend::gemini}) {
            QProcess tool;
            tool.start(u"secret-tool"_s, {u"store"_s, u"--label=empty key"_s, u"service"_s,
                                          QString::fromLatin1(Keychain::service), u"account"_s,
                                          keychainAccount(backend)});
            // The ASSERT macros return from the function they stand in, which therefore has to be
            // void. A failure here ends clean(), not the test that called it.
            ASSERT_TRUE(tool.waitForStarted());
            // secret-tool reads the secret from its standard input up to the end. Closing the
            // channel with nothing written gives it an empty secret; left open, the tool would
            // keep waiting.
            tool.closeWriteChannel();
            ASSERT_TRUE(tool.waitForFinished(20'000));
            ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        }
        // Stored credentials and integration instances are in this one file, so removing it undoes
        // both conditions of put().
        QFile::remove(CredentialPaths::file());
        // Both settings are kept in the shared store and change what a later assembly does: the
        // first adds the computer tool, the second makes the browser visible.
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::desktopControlKey));
        SettingsStore::standard().remove(QString::fromLatin1(SessionDefaults::showBrowserKey));
    }

    // A session in `folder` that finds no external agent and makes no ranking request.
    std::unique_ptr<AgentViewModel> session(const QString &folder)
    {
        std::unique_ptr<AgentViewModel> model = make(folder);
        model->setProviderOrderPromoted(true);
        // No test writes a folder called "none" in m_bin, so a codex or claude installed on the
        // machine cannot add dispatch_external to the tool list.
        model->setExternalAgentEnv(ExternalAgentEnv{.searchPaths = {m_bin.path(u"none"_s)}});
        return model;
    }

    std::optional<TurnAssembly> assemble(AgentViewModel &model, std::shared_ptr<const ModelProvider> provider = {},
                                         ApprovalPolicy policy = ApprovalPolicy::manual,
                                         const QString &modelID = u"openai/gpt-5-mini"_s)
    {
        // Skips the choice of a model and goes straight to assembly. Without a provider it uses a
        // FakeProvider with no script, which is enough for tests that look at the assembly or call
        // its tools directly but do not run the agent.
        TurnModelChoice choice;
        choice.model = modelID;
        choice.provider = provider ? provider : std::make_shared<FakeProvider>();
        return runTask(model.assembleTurn(u"do it"_s, choice, policy, {Modality::text}, {}), std::chrono::seconds(60));
    }

    // Must run before assemble(), which reads these conditions, and after clean(), which would
    // wipe them. It needs the project for the files of skills and sub-agents, and the model for
    // what is set on the session itself.
    void put(const Conditions &conditions, const TempWorkspace &project, AgentViewModel &model)
    {
        // Replaces the empty item that clean() wrote for this back-end.
        if (conditions.openRouterKey)
            ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        if (conditions.geminiKey)
            ASSERT_TRUE(Keychain::set(u"g-key"_s, keychainAccount(Backend::gemini)));
        if (conditions.credential) {
            // No secret is stored along with the entry. The tools and the prompt section expected
            // for this case therefore follow from the entry in the file alone.
            CredentialStore().save({Credential{
                .name = u"github"_s,
                .secretSource = {},
                .description = {},
                .inject = InjectionRule::bearer(u"Authorization"_s),
                .endpoints = {{.id = u"api"_s, .baseURL = u"https://api.github.com"_s, .envVar = u"GITHUB_API_URL"_s}}}});
        }
        if (conditions.integrationType) {
            IntegrationInstance instance;
            instance.typeID = *conditions.integrationType;
            instance.name = u"main"_s;
            IntegrationStore().saveInstances({instance});
        }
        if (conditions.desktopControl)
            SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::desktopControlKey), true);
        // The name comes from the front matter, not from the file, which is called differently
        // here.
        if (conditions.skill)
            project.write(u".pellox/skills/commit.md"_s,
                          "---\nname: commit-messages\ndescription: Writes commit messages.\n---\nDo it.\n");
        // The isolation line is what the case is about: an agent that works in a worktree leaves
        // changes to bring back, so apply_subagent_changes is expected next to dispatch_subagent.
        if (conditions.worktreeSubagent)
            project.write(u".pellox/agents/writer.md"_s,
                          "---\nname: writer\ndescription: Writes code in a worktree.\ntier: standard\n"
                          "isolation: worktree\n---\nWrite it.\n");
        if (conditions.externalAgents) {
            for (const QString &name : {u"codex"_s, u"claude"_s}) {
                const QString path = m_bin.write(u"agents/"_s + name, "#!/bin/sh\nexit 0\n");
                QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
            }
            // Replaces the search path that session() set, so that just these two programs are
            // found.
            model.setExternalAgentEnv(ExternalAgentEnv{.searchPaths = {m_bin.path(u"agents"_s)}});
        }
        if (conditions.boardHandler)
            model.setBoardHandler(BoardStoreHandler::make(m_boards)->asHandler());
    }

    // Builds the full list in the order a turn must offer it. An optional tool has its fixed place
    // between the others, so moving a tool in the assembly fails the comparison even if the set of
    // tools is unchanged.
    QStringList expected(const Conditions &conditions, const Offered &offered) const
    {
        QStringList names = namesOf(DefaultTools::all());
        names << u"run_code"_s << u"query_sql"_s << u"ask_user"_s << u"todo_write"_s << u"undo_edits"_s;
        if (offered.semData)
            names << u"sem_data"_s;
        names << browseNames();
        if (offered.analyzeImage)
            names << u"analyze_image"_s;
        // The media tools depend on which keys exist, so the same combination is passed on. Short
        // dummy keys do, because just the names are read. With only a Gemini key the call gets "g"
        // and no OpenRouter key.
        if (offered.media)
            names << namesOf(MediaTools::all(conditions.geminiKey ? u"g"_s : QString(),
                                             conditions.openRouterKey ? u"o"_s : QString()));
        if (offered.board)
            names << namesOf(BoardTools::all(BoardStoreHandler::make(m_boards)->asHandler()));
        if (offered.httpRequest)
            names << u"http_request"_s;
        if (offered.listIntegrations)
            names << u"list_integrations"_s;
        if (offered.computer)
            names << u"computer"_s;
        if (offered.useSkill)
            names << u"use_skill"_s;
        if (offered.dispatchSubagent)
            names << u"dispatch_subagent"_s;
        if (offered.dispatchExternal)
            names << u"dispatch_external"_s;
        if (offered.applyChanges)
            names << u"apply_subagent_changes"_s;
        return names;
    }

    // Holds the fake agent programs. It is separate from the project folder, so they are not part
    // of the workspace the session sees.
    TempWorkspace m_bin;
    TempWorkspace m_boardFolder;
    // Uses m_boardFolder in its initialiser and so has to be declared after it. The handler given
    // to the model and the one in expected() both work on this store.
    std::shared_ptr<BoardStore> m_boards =
        std::make_shared<BoardStore>(BoardStore::Options{.directory = m_boardFolder.path(u"boards"_s)});
};

TEST_F(AssemblyTest, ToolsOfferedPerCondition)
{
    // The two integration types differ in what they add: both bring list_integrations, but only
    // the HTTP type brings http_request.
    const QString database = IntegrationCatalog::postgres().id;
    const QString http = IntegrationCatalog::httpAPI().id;
    const ToolCase cases[] = {
        {"no keys", {}, {}},
        {"a Gemini key only", {.geminiKey = true}, {.media = true}},
        {"a back-end key", {.openRouterKey = true}, {.semData = true, .analyzeImage = true, .media = true}},
        {"a stored credential", {.credential = true}, {.httpRequest = true, .listIntegrations = true}},
        {"a database integration", {.integrationType = database}, {.listIntegrations = true}},
        {"an HTTP integration", {.integrationType = http}, {.httpRequest = true, .listIntegrations = true}},
        {"desktop control on", {.desktopControl = true}, {.computer = true}},
        {"a skill", {.skill = true}, {.useSkill = true}},
        {"a worktree sub-agent", {.worktreeSubagent = true}, {.dispatchSubagent = true, .applyChanges = true}},
        {"codex and claude installed", {.externalAgents = true}, {.dispatchExternal = true, .applyChanges = true}},
        {"a board handler", {.boardHandler = true}, {.board = true}},
    };
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() ran once for the whole table, so without this the keys and files of earlier
        // cases would add up: the sem_data tool of the back-end key case would turn up in all
        // later ones.
        clean();
        // A new folder per case, so that the skill or agent file written for one case is not found
        // by the next.
        TempWorkspace project;
        std::unique_ptr<AgentViewModel> model = session(project.root());
        put(c.conditions, project, *model);
        const std::optional<TurnAssembly> assembly = assemble(*model);
        ASSERT_TRUE(assembly);
        // Compared as one string each, so a failure prints both lists in readable form and shows a
        // difference in order as well as in content.
        EXPECT_EQ(assembly->toolNames.join(u' ').toStdString(), expected(c.conditions, c.offered).join(u' ').toStdString());
        // The number of distinct names must equal the number in the registry. The two differ if
        // the names and the registry were built from different lists.
        EXPECT_EQ(QSet<QString>(assembly->toolNames.cbegin(), assembly->toolNames.cend()).size(),
                  assembly->tools.names().size());
        // Sub-agents inherit the tools up to the MCP servers' only.
        EXPECT_FALSE(assembly->baseTools.tool(u"dispatch_subagent"_s));
        // Present in the same two cases that offer apply_subagent_changes, since there a sub-agent
        // or an external agent can work apart from the project folder.
        EXPECT_EQ(bool(assembly->isolation),
                  c.conditions.worktreeSubagent || c.conditions.externalAgents);
        EXPECT_EQ(model->currentAgent(), assembly->agent);
        // The credential guidance reaches the prompt from the one read of the credentials file.
        EXPECT_EQ(assembly->systemPrompt.contains(u"## Stored API credentials"_s), c.conditions.credential);
    }
}

TEST_F(AssemblyTest, TheAgentRunsWithTheBoardFramingAndTheMovedFolderNoteOnce)
{
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    // Given as a callback that returns the text. The check below expects the text at the very end
    // of the system prompt, after a blank line.
    model->setBoardFraming([] { return u"You work on card 7 of the Launch board."_s; });
    model->setWorkspaceMovedFrom(QUrl::fromLocalFile(u"/old/place"_s));
    // Two replies are scripted but only the first is used, because the second assembly further
    // down is not run.
    auto provider = std::make_shared<FakeProvider>(
        QList<FakeProvider::Reply>{FakeProvider::Reply::text(u"first"_s), FakeProvider::Reply::text(u"second"_s)});

    std::optional<TurnAssembly> first = assemble(*model, provider);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->systemPrompt.endsWith(u"\n\nYou work on card 7 of the Launch board."_s));
    ASSERT_TRUE(first->workspaceNote);
    EXPECT_EQ(*first->workspaceNote,
              u"Note: this project's folder was moved from `/old/place` to `"_s + m_folder.root()
                  + u"`. The old path no longer exists — ignore any earlier paths under it in this conversation "
                    u"and use the current workspace path below for all file, run_code, and bash operations."_s);
    // Assembly itself clears the moved-from folder, before the agent runs. The note now exists
    // only in `first`, so the caller has to pass it on to run().
    EXPECT_FALSE(model->workspaceMovedFrom());
    const Drained ran = runTask(drain(first->agent->run(first->message, first->images, first->workspaceNote)),
                                std::chrono::seconds(60));
    EXPECT_TRUE(ran.completed);
    // One request for the whole turn: the scripted reply is plain text, so the agent has no tool
    // results to send back.
    ASSERT_EQ(provider->requests().size(), 1);
    const ModelRequest request = provider->requests().first();
    // The prompt reported by the assembly is the one the model receives, as the first message and
    // unchanged.
    EXPECT_EQ(request.messages.first().content, first->systemPrompt);
    EXPECT_EQ(request.tools.size(), first->tools.names().size());

    // Same session and same provider; the note was handed out by the first assembly, so this one
    // has none.
    const std::optional<TurnAssembly> second = assemble(*model, provider);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->workspaceNote);
}

TEST_F(AssemblyTest, CatalogRowsAppearOncePerChange)
{
    m_folder.write(u"AGENTS.md"_s, "Use tabs.\n");
    m_folder.write(u".pellox/agents/writer.md"_s,
                   "---\nname: writer\ndescription: Writes code.\ntier: standard\n---\nWrite it.\n");
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    // Each row becomes "title: body", which lets one comparison cover the number, order and text
    // of the rows.
    const auto titles = [&] {
        QStringList all;
        for (qsizetype i = 0; i < model->transcript()->rowCount(); ++i)
            all.append(model->transcript()->at(i).title + u": "_s + model->transcript()->at(i).body);
        return all;
    };
    ASSERT_TRUE(assemble(*model));
    const QStringList once = titles();
    // One row for the AGENTS.md file and one for the sub-agent, in this order.
    ASSERT_EQ(once.size(), 2);
    EXPECT_TRUE(once.at(0).startsWith(u"project instructions: Loaded "_s));
    EXPECT_EQ(once.at(1), u"sub-agents: Available: writer"_s);
    // Nothing has changed since the last assembly, so no rows are added. Without a record of what
    // was shown, every turn would repeat both.
    ASSERT_TRUE(assemble(*model));
    EXPECT_EQ(titles(), once);

    // A sub-agent that goes away adds no row, but it is taken out of the shown set. The transcript
    // alone would not reveal that step, hence the separate check of shownSubagents().
    QFile::remove(m_folder.path(u".pellox/agents/writer.md"_s));
    ASSERT_TRUE(assemble(*model));
    EXPECT_EQ(titles(), once);
    EXPECT_TRUE(model->shownSubagents().isEmpty());
}

TEST_F(AssemblyTest, CallbacksGiveNeutralAnswersOnceTheViewModelIsGone)
{
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    std::optional<TurnAssembly> assembly = assemble(*model);
    ASSERT_TRUE(assembly);
    // Destroyed while the assembly is still held, as when a session closes during a turn. The
    // tools keep their callbacks, which must now cope without a model behind them.
    model.reset();

    ToolContext context(m_folder.root());
    const ToolResult undo =
        runTask(assembly->tools.tool(u"undo_edits"_s)->execute(u"{\"count\":1}"_s, context));
    // A result with an explanation for the model, rather than a crash or a wait for a session that
    // is gone.
    EXPECT_EQ(undo.modelFacingText, u"Undo is unavailable for this session."_s);

    // With nobody left to answer, the question counts as dismissed, so runTask() returns instead
    // of waiting for an answer.
    const ToolResult asked = runTask(assembly->tools.tool(u"ask_user"_s)->execute(
        u"{\"questions\":[{\"question\":\"Which?\",\"options\":[\"a\",\"b\"]}]}"_s, context));
    EXPECT_TRUE(asked.modelFacingText.contains(u"dismissed the question"_s)) << asked.modelFacingText.toStdString();

    const ToolResult todos = runTask(assembly->tools.tool(u"todo_write"_s)->execute(
        u"{\"todos\":[{\"content\":\"one\",\"status\":\"pending\"}]}"_s, context));
    // The list has nowhere to be shown any more, but the call still succeeds, so the model does
    // not see a failure it could do nothing about.
    EXPECT_FALSE(todos.isError);
}

TEST_F(AssemblyTest, ImageAnalysisGoesThroughTheSessionEnvironmentWithTheAttachedImages)
{
    test::LoopbackHttpServer server;
    // Exactly one reply is queued, which matches the single request expected below.
    server.enqueue(test::ScriptedResponse::eventStream(
        "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"a red square\"}}]}\n\ndata: [DONE]\n\n", 16));
    // The key has to be stored before assembly, since analyze_image is offered only when there is
    // a back-end key.
    ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    // Sends OpenRouter traffic to the loopback server. It is set before assembly, so that the
    // tools are built with this host.
    model->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    // Its content is not checked here; the test only looks for the same string in the request
    // body.
    const QString image = u"data:image/png;base64,iVBORw0KGgo="_s;

    // The model was given no image (withheld), the tool still sees the attachment.
    TurnModelChoice choice;
    choice.model = u"openai/gpt-5-mini"_s;
    choice.provider = std::make_shared<FakeProvider>();
    // Called directly because assemble() passes neither an attachment nor the image modality.
    const std::optional<TurnAssembly> assembly = runTask(
        model->assembleTurn(u"what is it"_s, choice, ApprovalPolicy::manual, {Modality::text, Modality::image}, {image}),
        std::chrono::seconds(60));
    ASSERT_TRUE(assembly);
    // The arguments hold just a question, so the picture in the request can only have come from
    // the attachments of the turn.
    const ToolResult result = runTask(assembly->tools.tool(u"analyze_image"_s)
                                          ->execute(u"{\"question\":\"What is it?\"}"_s, ToolContext(m_folder.root())),
                                      std::chrono::seconds(60));
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"a red square"_s)) << result.modelFacingText.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).headers.value("authorization"), "Bearer or-key");
    const QByteArray body = server.requests().at(0).body;
    // The tool asks the default vision model of the back-end, not the model chosen for the turn.
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value(u"model"_s).toString(),
              ModelCatalog::defaultVisionModel(Backend::openRouter));
    EXPECT_TRUE(body.contains(image.toUtf8()));
}

TEST_F(AssemblyTest, TheSessionLogIsTheSessionsOwnAndNeverHoldsTheTurnsKey)
{
    const QString key = u"sk-or-v1-0123456789abcdef0123456789abcdef"_s;
    // Stored before the session is assembled, so that the log knows the key as a secret when the
    // record is written.
    ASSERT_TRUE(Keychain::set(key, keychainAccount(Backend::openRouter)));
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    ASSERT_TRUE(assemble(*model));
    ASSERT_TRUE(model->sessionLog());
    // The file name is derived from the session's id, so two sessions do not write into the same
    // log.
    EXPECT_EQ(model->sessionLog()->url(), QDir(FileSessionLog::logsDirectory())
                                              .filePath(FileSessionLog::sessionLogName(model->sessionID()) + u".jsonl"_s));
    // The key is put in both places a record has, the text and a detail value, so leaving out
    // either one would be noticed.
    runTask(model->sessionLog()->record(u"note"_s, u"called with "_s + key, QMap<QString, QString>{{u"key"_s, key}}));
    QFile log(model->sessionLog()->url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    // Shows that the record was written at all. Without it, the next check would also pass on an
    // empty log.
    EXPECT_TRUE(written.contains("called with ")) << written.toStdString();
    EXPECT_FALSE(written.contains(key.toUtf8())) << written.toStdString();
}

// Every secret in the keyring, an MCP server's and a credential's among
// them, stays out of the log in each spelling a tool may print it in.
TEST_F(AssemblyTest, TheSessionLogHoldsNoStoredSecretInAnySpelling)
{
    // The slash, plus and equals signs are written differently by URL and JSON encodings, so the
    // spellings of this secret really differ from the plain text.
    const QString mcpSecret = u"mcp-token/9f8e+7d6c=5b4a"_s;
    const QString mcpAccount = Keychain::mcpAccount(u"docs-server"_s, u"API_TOKEN"_s);
    // Both secrets are stored before assembly, and neither belongs to a model back-end. The log
    // has to take them from the keyring, as nothing in this session uses them.
    ASSERT_TRUE(Keychain::set(mcpSecret, mcpAccount));
    const QString credentialSecret = u"crm/secret+token=1a2b3c4d"_s;
    const QString credentialAccount = Keychain::credentialAccount(u"crm-log"_s);
    ASSERT_TRUE(Keychain::set(credentialSecret, credentialAccount));
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    ASSERT_TRUE(assemble(*model));
    ASSERT_TRUE(model->sessionLog());
    for (const QString &secret : {mcpSecret, credentialSecret}) {
        // One record with the plain secret, then one per spelling, each holding the spelling in
        // the text and in the `seen` detail.
        runTask(model->sessionLog()->record(u"note"_s, u"plain "_s + secret, std::nullopt));
        for (const auto &[what, spelling] : pellox::test::secretSpellings(secret))
            runTask(model->sessionLog()->record(u"note"_s, QString::fromLatin1(what) + u": "_s + spelling,
                                                QMap<QString, QString>{{u"seen"_s, spelling}}));
    }
    // Removed as soon as the records are written, so that a failing ASSERT further down cannot
    // leave these items in the keyring.
    Keychain::remove(mcpAccount);
    Keychain::remove(credentialAccount);

    QFile log(model->sessionLog()->url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    int lines = 0;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // Splitting at line breaks leaves an empty piece after the last one.
        if (line.isEmpty())
            continue;
        ++lines;
        const QString text = QString::fromUtf8(line);
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The decoded values are checked as well as the raw line. JSON escaping can change how a
        // secret looks in the file, so the raw line alone could hide one; the raw line in turn
        // covers fields not picked out here.
        const QString recorded = entry.value(u"text"_s).toString() + entry.value(u"detail"_s).toObject().value(u"seen"_s).toString();
        for (const QString &secret : {mcpSecret, credentialSecret})
            EXPECT_FALSE(pellox::test::holdsSecret(recorded, secret) || pellox::test::holdsSecret(text, secret))
                << text.toStdString();
    }
    // Guards against a log that passes because little was written. With eight spellings per
    // secret, two secrets give 2 x (1 + 8) = 18 records.
    EXPECT_GE(lines, 18);
}

TEST_F(AssemblyTest, EscalationAndVisionRoutingGoThroughTheSessionEnvironment)
{
    const QString textOnly = textOnlyModelWithAStrongerOne();
    // Without such a model, the expected values below would have nothing to dereference, so the
    // test stops here.
    ASSERT_FALSE(textOnly.isEmpty());
    // Needed to work out which model an escalation should go to, as the catalog looks for one
    // stronger than this tier.
    const ModelTier tier = ModelCatalog::info(textOnly)->tier;
    struct Case {
        const char *name;
        bool desktopControl;
        FakeProvider::Reply first;
        // Taken from the catalog by the same kind of query in both cases, so a changed catalog
        // moves the expectation along with the code.
        QString expectedModel;
        bool carriesScreenshot;
    };
    const Case cases[] = {
        {"an empty reply escalates to a stronger model", false, FakeProvider::Reply::text(u""_s),
         ModelCatalog::strongerThan(Backend::openRouter, tier, {Modality::text}, true)->id, false},
        {"a screenshot goes to a model that sees images", true,
         FakeProvider::Reply::toolCalls({ToolCallRequest{.id = u"c1"_s,
                                                         .name = u"computer"_s,
                                                         .argumentsJSON = uR"({"action":"screenshot"})"_s}}),
         ModelCatalog::resolve(textOnly, {Modality::text, Modality::image}, true, Backend::openRouter).id, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the key is stored, since clean() overwrites the item. It also
        // switches desktop control off again for cases that do not ask for it.
        clean();
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        if (c.desktopControl)
            SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::desktopControlKey), true);
        LoopbackHttpServer server;
        // Gives the same reply to any request, so an unexpected second one would be answered too
        // and show up in the request count.
        server.setHandler([](const RecordedRequest &) { return streamedText("seen by the next model"); });
        std::unique_ptr<AgentViewModel> model = session(m_folder.root());
        model->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        // Plays only the first reply, from memory. Whatever the turn needs after that has to come
        // from another provider, which the session environment points at the loopback server.
        auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{c.first},
                                                       Capabilities{true, false, 128000});
        // Nothing in this test answers an approval request, so the turn runs under autoApproveAll.
        const std::optional<TurnAssembly> assembly = assemble(*model, provider, ApprovalPolicy::autoApproveAll, textOnly);
        ASSERT_TRUE(assembly);

        const QList<SessionEvent> events = runTask(
            eventsOf(assembly->agent->run(assembly->message, assembly->images, assembly->workspaceNote)),
            std::chrono::seconds(120));
        QStringList switchedTo;
        bool completed = false;
        for (const SessionEvent &event : events) {
            // Both kinds of switch are announced by this event. The list must hold exactly one
            // name, so a second switch in the same turn would fail the comparison.
            if (const auto *escalated = event.as<SessionEvent::ModelEscalated>())
                switchedTo.append(escalated->to);
            completed = completed || event.is<SessionEvent::TurnComplete>();
        }
        EXPECT_TRUE(completed);
        EXPECT_EQ(switchedTo, QStringList{c.expectedModel});
        // The first reply did not go through the server, so this one request is the one made after
        // the switch.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest &request = server.requests().at(0);
        EXPECT_EQ(request.headers.value("authorization"), "Bearer or-key");
        EXPECT_EQ(bodyOf(request).value(u"model"_s).toString(), c.expectedModel);
        // The screenshot is sent on as a PNG data URL within the body; after an empty reply there
        // is no image to send.
        EXPECT_EQ(request.body.contains("data:image/png;base64,"), c.carriesScreenshot);
    }
}

TEST_F(AssemblyTest, ASubagentGetsItsModelThroughTheSessionEnvironment)
{
    ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
    // The tier line decides which model the sub-agent runs on, and the last check derives the
    // expected model from the same tier. There is no isolation line, so it works without a
    // worktree.
    m_folder.write(u".pellox/agents/scout.md"_s,
                   "---\nname: scout\ndescription: Looks around.\ntier: standard\n---\nLook around and report.\n");
    LoopbackHttpServer server;
    server.setHandler([](const RecordedRequest &) { return streamedText("The scout found three files."); });
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    model->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    const std::optional<TurnAssembly> assembly = assemble(*model);
    ASSERT_TRUE(assembly);

    // The tool is called directly, without running the main agent, so every request on the server
    // comes from the sub-agent.
    const ToolResult result = runTask(assembly->tools.tool(u"dispatch_subagent"_s)
                                          ->execute(uR"({"agent":"scout","task":"Look around."})"_s,
                                                    ToolContext(m_folder.root())),
                                      std::chrono::seconds(120));
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"The scout found three files."_s)) << result.modelFacingText.toStdString();
    // Makes sure the loop below checks something: with no requests it would pass without a single
    // comparison.
    ASSERT_FALSE(server.requests().isEmpty());
    for (const RecordedRequest &request : server.requests()) {
        EXPECT_EQ(request.headers.value("authorization"), "Bearer or-key");
        EXPECT_EQ(bodyOf(request).value(u"model"_s).toString(),
                  ModelCatalog::bestModel(Backend::openRouter, ModelTier::standard, {Modality::text}, true, false, 0, {}));
    }
}

TEST_F(AssemblyTest, MediaToolsGoToTheSessionEndpoints)
{
    const QByteArray png = pellox::test::images::png();
    // The shape of a Gemini answer: the image is in the first part of the first candidate, as
    // base64 with its MIME type beside it.
    const QByteArray geminiReply = QJsonDocument(QJsonObject{
        {u"candidates"_s,
         QJsonArray{QJsonObject{
             {u"content"_s,
              QJsonObject{{u"parts"_s, QJsonArray{QJsonObject{{u"inlineData"_s,
                                                               QJsonObject{{u"mimeType"_s, u"image/png"_s},
                                                                           {u"data"_s, QString::fromLatin1(png.toBase64())}}}}}},
                          {u"role"_s, u"model"_s}}},
             {u"finishReason"_s, u"STOP"_s}}}}}).toJson();
    // OpenRouter returns the same picture in another form, as a data URL in an `images` list next
    // to the text content.
    const QJsonObject openRouterMessage{
        {u"role"_s, u"assistant"_s},
        {u"content"_s, u""_s},
        {u"images"_s, QJsonArray{QJsonObject{{u"type"_s, u"image_url"_s},
                                             {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/png;base64,"_s
                                                                                          + QString::fromLatin1(png.toBase64())}}}}}}};
    const QByteArray openRouterReply = QJsonDocument(QJsonObject{
        {u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, openRouterMessage}, {u"finish_reason"_s, u"stop"_s}}}}}).toJson();

    struct Case {
        const char *name;
        Conditions conditions;
        // Path, header and value show together which service was called and with which key: Gemini
        // takes the bare key in its own header, OpenRouter a bearer token.
        QByteArray path;
        QByteArray header;
        QByteArray value;
    };
    const Case cases[] = {
        {"a Gemini key", {.geminiKey = true}, "/v1beta/models/gemini-2.5-flash-image:generateContent", "x-goog-api-key",
         "g-key"},
        {"an OpenRouter key", {.openRouterKey = true}, "/api/v1/chat/completions", "authorization", "Bearer or-key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        LoopbackHttpServer server;
        // Both services are reachable in both cases, so a call to the wrong one succeeds and is
        // then caught by the path comparison.
        server.route("/v1beta/models/gemini-2.5-flash-image:generateContent", ScriptedResponse::json(200, geminiReply));
        server.route("/api/v1/chat/completions", ScriptedResponse::json(200, openRouterReply));
        TempWorkspace project;
        std::unique_ptr<AgentViewModel> model = session(project.root());
        put(c.conditions, project, *model);
        // Both endpoints point at the same server, which leaves the stored key as the one thing
        // that decides between the services. Set before assembly, as the tools get their endpoints
        // there.
        MediaEndpoints endpoints;
        endpoints.gemini = server.url(u""_s);
        endpoints.openRouter = server.url(u""_s);
        model->setMediaEndpoints(endpoints);
        const std::optional<TurnAssembly> assembly = assemble(*model);
        ASSERT_TRUE(assembly);

        const ToolResult result = runTask(assembly->tools.tool(u"generate_image"_s)
                                              ->execute(uR"({"prompt":"a lighthouse"})"_s, ToolContext(project.root())),
                                          std::chrono::seconds(60));
        EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
        // The optional is tested first, because a result without outputs has no list to measure.
        EXPECT_TRUE(result.outputs && result.outputs->size() == 1);
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().at(0).path, c.path);
        EXPECT_EQ(server.requests().at(0).headers.value(c.header), c.value);
    }
}

TEST_F(AssemblyTest, TheComputerToolRatesAShortcutBenignOnlyWhenClearedAndNoWordIsSensitive)
{
    // The computer tool is offered only with desktop control on, and the test needs it to ask for
    // a rating.
    SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::desktopControlKey), true);
    ShortcutRiskCache &verdicts = ShortcutRiskCenter::shared().cache();
    // Recorded ahead of the ratings, so none of the three names has to be judged by a model during
    // the test.
    verdicts.record(u"Assembly Tidy Desktop"_s, ShortcutRisk::benign);
    verdicts.record(u"Assembly Unlock Front Door"_s, ShortcutRisk::benign);
    verdicts.record(u"Assembly Stretch Timer"_s, ShortcutRisk::sensitive);
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    const std::optional<TurnAssembly> assembly = assemble(*model);
    ASSERT_TRUE(assembly);
    // With desktop control on, assembling a turn also starts the warm-up of the risk center.
    EXPECT_TRUE(ShortcutRiskCenter::shared().warmStarted());
    const std::shared_ptr<Tool> computer = assembly->tools.tool(u"computer"_s);
    ASSERT_TRUE(computer);

    // A shortcut is rated gated only if it passes both tests. "Assembly Unlock Front Door" has a
    // benign verdict but contains a sensitive word, so it is critical; "Assembly Never Judged" has
    // no verdict and is critical as well. When nothing is known, the stricter class applies.
    const struct {
        QString name;
        SafetyClass expected;
    } cases[] = {
        {u"Assembly Tidy Desktop"_s, SafetyClass::gated},         // cleared
        {u"Assembly Unlock Front Door"_s, SafetyClass::critical}, // a sensitive word outweighs the verdict
        {u"Assembly Stretch Timer"_s, SafetyClass::critical},     // judged sensitive
        {u"Assembly Never Judged"_s, SafetyClass::critical},      // no verdict
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Built through QJsonDocument, so the name is quoted and escaped properly in the
        // arguments.
        const QString call = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"action"_s, u"run_shortcut"_s}, {u"name"_s, c.name}}).toJson(QJsonDocument::Compact));
        // The class is asked for this very call. It depends on the arguments and not just on the
        // tool, so two calls of `computer` can be rated differently.
        EXPECT_EQ(computer->safety(call), c.expected);
    }
}

TEST_F(AssemblyTest, WebSearchReadsTheSessionSearchPageAndNoOtherLocalPage)
{
    // The search page on a second loopback address, a local page on the first.
    LoopbackHttpServer search(QHostAddress(u"127.0.0.2"_s));
    QFile page(pellox::test::testData(u"BrowserKit/search-results.html"_s));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // Only this path is served; the second search address set below has no route on the server.
    search.route("/html/", ScriptedResponse::html(page.readAll()));
    // Listens on a different address from the search server. An exception made for the search page
    // must not open up this one, although both are on the local machine.
    LoopbackHttpServer local;
    local.route("/private", ScriptedResponse::html("<html><body>private</body></html>"));
    std::unique_ptr<AgentViewModel> model = session(m_folder.root());
    // Set before assembly, so the search tool and the browser's URL rules are built with these
    // addresses.
    model->setSearchEndpoints({search.url(u"/html/"_s), search.url(u"/visible/"_s)});
    const std::optional<TurnAssembly> assembly = assemble(*model);
    ASSERT_TRUE(assembly);
    ToolContext context(m_folder.root());

    const ToolResult found = runTask(
        assembly->tools.tool(u"web_search"_s)->execute(uR"({"query":"pellox widgets"})"_s, context),
        std::chrono::seconds(180));
    EXPECT_FALSE(found.isError) << found.modelFacingText.toStdString();
    // The title is expected with a plain ampersand and dash, so it was read from the loaded page
    // and not copied from its HTML source.
    EXPECT_TRUE(found.modelFacingText.contains(u"1. Pellox Widgets & Gadgets \u2014 Docs"_s))
        << found.modelFacingText.toStdString();
    ASSERT_FALSE(search.requests().isEmpty());
    EXPECT_TRUE(search.requests().at(0).path.startsWith("/html/?q=pellox")) << search.requests().at(0).path.toStdString();

    // Runs in the same session after a search that worked, so the refusal is not due to a browser
    // that failed to start.
    const ToolResult refused = runTask(
        assembly->tools.tool(u"web_fetch"_s)->execute(uR"({"target":"%1"})"_s.arg(local.url(u"/private"_s).toString()),
                                                     context),
        std::chrono::seconds(180));
    EXPECT_TRUE(refused.modelFacingText.contains(u"Refused to load"_s)) << refused.modelFacingText.toStdString();
    // The page was refused before any connection was made. The message alone would not show that,
    // since the tool could have loaded the page and then withheld it.
    EXPECT_TRUE(local.requests().isEmpty());
    EXPECT_TRUE(runTask(model->tearDownBrowser(), std::chrono::seconds(60)));
    // Polled because the processes may take a moment to exit after the session has let go of the
    // browser.
    EXPECT_TRUE(test::eventually([] { return chromiumProcesses().isEmpty(); }, std::chrono::seconds(60)));
}

TEST_F(AssemblyTest, ABrowserSwitchedToVisibleServesTheNextBrowseCall)
{
    // Headless Chromium calls itself HeadlessChrome in its user agent, so the page itself tells
    // which kind of browser answered, independently of what the model reports.
    const QString userAgent = uR"({"action":"evaluate","script":"navigator.userAgent"})"_s;
    struct Case {
        const char *name;
        std::function<void(const TurnAssembly &, AgentViewModel &)> makeVisible;
    };
    const Case cases[] = {
        {"the setting turned on",
         [](const TurnAssembly &, AgentViewModel &) {
             // Changed after the turn was assembled, so the browser tool has to look at the
             // setting again for its next call.
             SettingsStore::standard().setBool(QString::fromLatin1(SessionDefaults::showBrowserKey), true);
         }},
        {"the model opening a visible window",
         [](const TurnAssembly &assembly, AgentViewModel &model) {
             const ToolResult opened = runTask(assembly.tools.tool(u"browser"_s)
                                                   ->execute(uR"({"action":"open_browser"})"_s,
                                                             ToolContext(model.workingDirectory().toLocalFile())),
                                               std::chrono::seconds(180));
             EXPECT_FALSE(opened.isError) << opened.modelFacingText.toStdString();
             // Only this way of switching sets the override on the session; the first case goes
             // through the stored setting instead.
             EXPECT_TRUE(model.browserVisibleOverride());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the visible-browser setting on. Without clearing it, the second
        // case would not start headless.
        clean();
        std::unique_ptr<AgentViewModel> model = session(m_folder.root());
        model->setBrowserCDPPort(freePort());
        const std::optional<TurnAssembly> assembly = assemble(*model);
        ASSERT_TRUE(assembly);
        // Uses the tool of the same assembly before and after the switch, so a change of browser
        // has to reach tools that were already handed out.
        const auto agent = [&] {
            return runTask(assembly->tools.tool(u"browser"_s)->execute(userAgent, ToolContext(m_folder.root())),
                           std::chrono::seconds(180))
                .modelFacingText;
        };
        ASSERT_TRUE(model->browser());
        EXPECT_TRUE(model->browser()->isHeadless());
        // The baseline: without it, the later checks could pass on a browser that was visible from
        // the start.
        EXPECT_TRUE(agent().contains(u"HeadlessChrome"_s));

        c.makeVisible(*assembly, *model);
        const QString visible = agent();
        EXPECT_TRUE(visible.contains(u"Chrome/"_s)) << visible.toStdString();
        // "HeadlessChrome/" also contains "Chrome/", so the check above would accept a headless
        // browser; this one rules it out.
        EXPECT_FALSE(visible.contains(u"HeadlessChrome"_s)) << visible.toStdString();
        // Checked again because the switch may have put another browser in place of the first one.
        ASSERT_TRUE(model->browser());
        EXPECT_FALSE(model->browser()->isHeadless());
        EXPECT_EQ(model->browserVisible(), std::optional<bool>(true));
        EXPECT_TRUE(QFileInfo(SessionDefaults::browserProfileDir(model->sessionID())).isDir());
        // The headless driver is shut down: one browser runs, with a window.
        EXPECT_TRUE(test::eventually([] { return chromiumProcesses().size() == 1; }, std::chrono::seconds(60)));
        // Keeps at(0) below from reading an empty list if the wait ran out.
        ASSERT_EQ(chromiumProcesses().size(), 1);
        EXPECT_FALSE(chromiumProcesses().at(0).contains("--headless"));

        // The session's next turn keeps it.
        const std::shared_ptr<BrowserSession> shown = model->browser();
        ASSERT_TRUE(assemble(*model));
        EXPECT_EQ(model->browser(), shown);

        // Closing it drops the browser and the model's switch to a visible one.
        const ToolResult closed = runTask(assembly->tools.tool(u"browser"_s)
                                              ->execute(uR"({"action":"close_browser"})"_s, ToolContext(m_folder.root())),
                                          std::chrono::seconds(60));
        EXPECT_EQ(closed.modelFacingText, u"Closed the browser."_s);
        EXPECT_FALSE(model->browser());
        // Empty, not false: there is no browser to describe. This holds in the first case too,
        // where the setting is still on.
        EXPECT_FALSE(model->browserVisible());
        EXPECT_FALSE(model->browserVisibleOverride());
        EXPECT_TRUE(test::eventually([] { return chromiumProcesses().isEmpty(); }, std::chrono::seconds(60)));
    }
    clean();
}

TEST(AssemblyHistory, CleanedHistoryDropsImagesAndInlineImageData)
{
    // The user message carries the picture twice, once as an attachment and once inside its text,
    // because the two are treated differently.
    ChatMessage user;
    user.role = ChatMessage::Role::user;
    user.content = u"look ![x](data:image/png;base64,iVBORw0KGgo=)"_s;
    user.imageDataURLs = QStringList{u"data:image/png;base64,iVBORw0KGgo="_s};
    ChatMessage assistant;
    assistant.role = ChatMessage::Role::assistant;
    assistant.content = u"here ![x](data:image/png;base64,iVBORw0KGgo=) it is"_s;
    // A static function, so neither a session nor the fixture is needed.
    const QList<ChatMessage> cleaned = AgentViewModel::cleanedHistory({user, assistant});
    ASSERT_EQ(cleaned.size(), 2);
    // The attachments are dropped as a whole: the optional is empty, rather than holding an empty
    // list.
    EXPECT_FALSE(cleaned.at(0).imageDataURLs);
    // The user's own text stays as typed, even with inline image data in it; such data is taken
    // out of the assistant's text only.
    EXPECT_EQ(cleaned.at(0).content, user.content);
    EXPECT_FALSE(TextSanitizer::containsInlineImageData(cleaned.at(1).content));
}

} // namespace
