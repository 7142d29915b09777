// /clear, /context, /compact and /usage on a real session over a real store;
// the summariser and OpenRouter's account are the loopback server, replaying
// the recorded key and credit replies.
#include "AppModel/Session/AgentViewModel.h"

#include "AppModel/Sidebar/CreditMonitor.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "Support/OneShot.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/ChatCompletionsWire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::eventually;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;

namespace {

using Kind = TranscriptItem::Kind;
using Role = ChatMessage::Role;

// These tests type slash commands into a session and check what they leave behind: transcript
// rows, history, notebook, approvals and the requests that reached the local server. A command may
// finish after submit() has returned, so a test either reads the rows added at once or waits until
// the last row has the expected shape. The keyring and the credit monitor are shared beyond a
// single test, so the tests set them up explicitly and put them back. Much of the code is about
// timing: what happens when the conversation changes while a reply is still on its way.
const QString kManageKeys = u"https://openrouter.ai/settings/keys"_s;

QByteArray recorded(const QString &name)
{
    QFile file(pellox::test::testData(u"ModelKit/model-streams/http/openrouter/"_s + name));
    // A missing recording is reported here by name; the function returns a value, so it cannot use
    // an ASSERT, and the caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// `count` messages, a user's first, alternating with the assistant's.
QList<ChatMessage> conversation(int count)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        // Even positions are the user's, so conversation(8) ends with the assistant's "message 7"
        // and conversation(9) with the user's "message 8". The texts are fixed by position, so two
        // calls with the same count compare equal.
        const Role role = i % 2 == 0 ? Role::user : Role::assistant;
        messages.append(ChatMessage{.role = role, .content = u"message %1"_s.arg(i)});
    }
    return messages;
}

// Wraps the awaitable in a task that runTask() can drive. The gate is taken by value so that it
// lives in the coroutine for as long as the wait lasts.
QCoro::Task<bool> answerOf(OneShot<bool> gate)
{
    co_return co_await gate;
}

// Gives each test a session whose OpenRouter host is the loopback server. No key is stored by
// default; a test that needs one calls storeKey(), and TearDown removes it again. Tests that call
// make() themselves get a session without the settings made in SetUp and must set the host again
// before anything is sent.
class ConversationCommandsTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        // Tests that expect no key remove just the keyring item, so a key in the environment could
        // still take its place and change their outcome.
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openai));
        session = make(m_folder.root());
        session->setBackend(Backend::openRouter);
        session->setModel(ModelCatalog::autoID.toString());
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    }
    void TearDown() override
    {
        // The session goes first, so that it cannot start anything new while the server's open
        // connections run out.
        session.reset();
        Keychain::remove(keychainAccount(Backend::openRouter));
        // What the commands started ends with the server's last reply.
        server.waitUntilNoConnections(std::chrono::seconds(20));
        // Replies that have already arrived may still have queued work; a few rounds of the event
        // loop let it run before the fixture is torn down.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void storeKey() { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }

    // Runs submit() to its end and returns the rows beyond the old count. That fits commands that
    // append. After /clear the transcript can be shorter than before: with two rows shown and one
    // left, mid(2) is empty, so such a test reads the whole transcript instead.
    QList<TranscriptItem> send(const QString &text)
    {
        const qsizetype before = session->transcript()->size();
        session->setInput(text);
        runTask(session->submit());
        return session->transcript()->items().mid(before);
    }

    // The last row once `done` holds for it.
    TranscriptItem lastRowWhen(const std::function<bool(const TranscriptItem &)> &done)
    {
        // Looks at the last row alone, so the condition must describe the final row and not a
        // placeholder that comes before it. A timeout is recorded as a failure, but the last row
        // is still returned for the caller's own checks.
        EXPECT_TRUE(eventually([&] {
            return !session->transcript()->isEmpty() && done(session->transcript()->items().last());
        }));
        return session->transcript()->items().last();
    }

    // Every test here stores or removes OpenRouter's keyring item.
    pellox::test::KeyringLock m_keyringLock;
    // Members are destroyed in reverse order: the session before the server it talks to, and the
    // keyring lock after both, so the lock is held for as long as either could matter.
    pellox::test::LoopbackHttpServer server;
    std::unique_ptr<AgentViewModel> session;
};

TEST_F(ConversationCommandsTest, ClearEmptiesTheConversationAndKeepsTheSession)
{
    session->setSessionTitle(u"Sales report"_s);
    session->setModel(u"Vendor/some-model"_s);
    session->setReasoningEffort(ReasoningEffort::high);
    session->setSessionSkills({u"charts"_s});
    session->setHistory(conversation(4));
    session->setShownInstructionFiles({u"AGENTS.md"_s});
    session->setShownSubagents({u"reviewer"_s});
    session->setLastUsage(Usage{.promptTokens = 10, .completionTokens = 2});
    session->setLastUsageModel(u"Vendor/some-model"_s);
    // The notebook is changed in a local copy and set back; its id is kept so that the new
    // notebook after the clear can be told from the old one emptied.
    Notebook notebook = session->notebook();
    notebook.cells.append(Cell{});
    session->setNotebook(notebook);
    session->setLastTurn(PendingTurn{u"hi"_s, u"hi"_s, u"hi"_s, {}, {}, {Modality::text}});
    session->setLastTurnErrored(true);
    // Both indices point at transcript rows. Kept past a clear, they would refer to rows that are
    // gone.
    session->setAssistantIndex(0);
    session->setActivityIndex(1);
    session->setCollapsedActivities({QUuid::createUuid()});
    session->setExpandedSteps({QUuid::createUuid()});
    // This figure and the attachments below are set because they must survive the clear; nearly
    // all the fields around them must not.
    session->setTurnPromptTokens(1234);
    const Attachment notes{.name = u"notes.txt"_s, .content = u"x"_s, .bytes = 1};
    session->setAttachments({notes});
    session->append(pellox::test::transcriptRow(Kind::user, u"hi"_s));
    session->append(pellox::test::transcriptRow(Kind::assistant, u"hello"_s));
    const QUuid sessionID = session->sessionID();

    // The returned rows are of no use here, as two rows shrink to one; the transcript is read
    // whole.
    send(u"/clear"_s);
    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].kind, Kind::system);
    EXPECT_EQ(rows[0].title, u"cleared"_s);
    EXPECT_EQ(rows[0].body, u"Context cleared (kernel + home kept)."_s);
    EXPECT_FALSE(rows[0].isError);
    EXPECT_TRUE(session->history().isEmpty());
    EXPECT_TRUE(session->shownInstructionFiles().isEmpty());
    EXPECT_TRUE(session->shownSubagents().isEmpty());
    EXPECT_FALSE(session->lastUsage());
    EXPECT_FALSE(session->lastUsageModel());
    EXPECT_TRUE(session->notebook().cells.isEmpty());
    // A different id shows that the notebook was replaced and not just emptied.
    EXPECT_NE(session->notebook().id, notebook.id);
    EXPECT_FALSE(session->lastTurn());
    EXPECT_FALSE(session->lastTurnErrored());
    EXPECT_FALSE(session->assistantIndex());
    EXPECT_FALSE(session->activityIndex());
    EXPECT_TRUE(session->collapsedActivities().isEmpty());
    EXPECT_TRUE(session->expandedSteps().isEmpty());
    // The session, its folder, model and settings stay.
    EXPECT_EQ(session->sessionID(), sessionID);
    EXPECT_EQ(session->sessionTitle(), u"Sales report"_s);
    EXPECT_EQ(session->model(), u"Vendor/some-model"_s);
    EXPECT_EQ(session->reasoningEffort(), ReasoningEffort::high);
    EXPECT_EQ(session->sessionSkills(), QStringList{u"charts"_s});
    EXPECT_EQ(session->workingDirectory().toLocalFile(), m_folder.root());
    // Files attached for the next message belong to the composer's draft, not to the cleared
    // conversation.
    EXPECT_EQ(session->attachments(), QList<Attachment>{notes});
    EXPECT_EQ(session->turnPromptTokens(), 1234);
}

TEST_F(ConversationCommandsTest, ClearWaitsForTheTurnAndEndsWhatWaitsOnTheUser)
{
    // While a turn runs its end would put the history back: refused, the approval still waiting.
    session->setHistory(conversation(2));
    // The pair is created with true, so the false read at the end of the test has to come from an
    // answer given by the clear and not from this value.
    auto [gate, answer] = OneShot<bool>::create(true);
    // Set before the approval is requested, so that the first /clear meets a running turn with a
    // question open.
    session->setIsRunning(true);
    session->requestApproval(ApprovalRequest{QUuid::createUuid(), u"bash"_s, u"rm -rf build"_s}, std::move(answer));
    ASSERT_TRUE(session->pendingApproval());
    const QList<TranscriptItem> refused = send(u"/clear"_s);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].title, u"clear"_s);
    EXPECT_EQ(refused[0].body, u"Finish the current turn first."_s);
    EXPECT_FALSE(refused[0].isError);
    EXPECT_EQ(session->history().size(), 2);
    EXPECT_TRUE(session->pendingApproval());

    // Idle, what still waits on the user is answered: a denial.
    session->setIsRunning(false);
    send(u"/clear"_s);
    EXPECT_FALSE(session->pendingApproval());
    // Reads the other end of the approval: removing the question from the session is not enough,
    // as whoever awaits it must get an answer to go on.
    EXPECT_FALSE(runTask(answerOf(std::move(gate))));
    EXPECT_TRUE(session->history().isEmpty());
}

TEST_F(ConversationCommandsTest, ContextFiguresFromTheLastReplyOrEstimatedFromTheHistory)
{
    // A folder holding a config.json, even an empty object, counts as an on-device model that is
    // ready; the cases without one point at a subfolder that does not exist.
    pellox::test::TempWorkspace onDevice;
    QFile config(QDir(onDevice.root()).filePath(u"config.json"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{}");
    config.close();
    const QString cloud = ModelCatalog::defaultCloud.toString();
    const qint64 cloudWindow = ModelCatalog::contextWindow(cloud);
    // The "auto" label shows the part after the last slash, while a model taken from a reply is
    // shown with its full name.
    const QString cloudShort = cloud.section(u'/', -1);
    const qint64 localWindow = ModelCatalog::contextWindow(u"local"_s);
    // One grapheme each, of 4 and 2 UTF-16 units: counted as characters.
    const QList<ChatMessage> history{ChatMessage{.role = Role::user, .content = u"👍🏽👍🏽abcdef"_s},
                                     ChatMessage{.role = Role::assistant, .content = u"é🇩🇪ok"_s}};

    struct Case {
        const char *name;
        bool key;
        bool onDeviceReady;
        QString model;
        QList<ChatMessage> history;
        std::optional<Usage> usage;
        std::optional<QString> usageModel;
        QString body;
        ContextStats stats;
    };
    // The estimate counts 8 characters in the first message and 4 in the second; the 3 tokens
    // expected for these 12 fit four characters a token, where UTF-16 units would come to more
    // than 20 and give at least 5. An unlisted model gets a window of 128000, and the third figure
    // of the stats is three quarters of it, 96000. Once a reply's usage exists, its own model is
    // shown in place of the chosen one, and 64000 of 128000 reads as 50%.
    const Case cases[] = {
        {"before any turn, no key, the on-device model ready", false, true, u"auto"_s, {}, {}, {},
         u"input ~0 / %1 tokens (0%) · cached 0 · output 0 · reasoning 0 · model auto → local (default) (estimated)"_s
             .arg(localWindow),
         {u"auto → local (default)"_s, localWindow, qint64(double(localWindow) * 0.75), 0, 0, 0, 0, true}},
        {"before any turn, with a key", true, true, u"auto"_s, history, {}, {},
         u"input ~3 / %1 tokens (0%) · cached 0 · output 0 · reasoning 0 · model auto → %2 (default) (estimated)"_s
             .arg(cloudWindow)
             .arg(cloudShort),
         {u"auto → "_s + cloudShort + u" (default)"_s, cloudWindow, qint64(double(cloudWindow) * 0.75), 3, 0, 0, 0,
          true}},
        {"no key and no on-device model: the default cloud model", false, false, u"auto"_s, {}, {}, {},
         u"input ~0 / %1 tokens (0%) · cached 0 · output 0 · reasoning 0 · model auto → %2 (default) (estimated)"_s
             .arg(cloudWindow)
             .arg(cloudShort),
         {u"auto → "_s + cloudShort + u" (default)"_s, cloudWindow, qint64(double(cloudWindow) * 0.75), 0, 0, 0, 0,
          true}},
        {"a chosen model, estimated", false, false, u"Vendor/unlisted"_s, history, {}, {},
         u"input ~3 / 128000 tokens (0%) · cached 0 · output 0 · reasoning 0 · model Vendor/unlisted (estimated)"_s,
         {u"Vendor/unlisted"_s, 128000, 96000, 3, 0, 0, 0, true}},
        {"after a turn: the reply's figures and model", false, false, u"auto"_s, history,
         Usage{.promptTokens = 64000, .completionTokens = 900, .cachedTokens = 50000, .reasoningTokens = 300},
         u"Vendor/used"_s,
         u"input ~64000 / 128000 tokens (50%) · cached 50000 · output 900 · reasoning 300 · model Vendor/used"_s,
         {u"Vendor/used"_s, 128000, 96000, 64000, 50000, 900, 300, false}},
        {"a reply without cache or reasoning figures", false, false, u"Vendor/now"_s, {},
         Usage{.promptTokens = 1000, .completionTokens = 10}, cloud,
         u"input ~1000 / %1 tokens (%2%) · cached 0 · output 10 · reasoning 0 · model %3"_s.arg(cloudWindow)
             .arg(1000 * 100 / cloudWindow)
             .arg(cloud),
         {cloud, cloudWindow, qint64(double(cloudWindow) * 0.75), 1000, 0, 10, 0, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The keyring outlives a single case, so the key is set or removed each time and not left
        // as the previous case had it.
        if (c.key)
            storeKey();
        else
            Keychain::remove(keychainAccount(Backend::openRouter));
        // Declared inside the loop so that the variable is restored at the end of each case;
        // optional because the value is chosen in a branch.
        std::optional<pellox::test::ScopedEnv> folder;
        if (c.onDeviceReady)
            folder.emplace("PELLOX_MLX_MODEL_DIR", onDevice.root().toUtf8());
        else
            folder.emplace("PELLOX_MLX_MODEL_DIR", QDir(onDevice.root()).filePath(u"missing"_s).toUtf8());
        session = make(m_folder.root());
        session->setModel(c.model);
        session->setHistory(c.history);
        session->setLastUsage(c.usage);
        session->setLastUsageModel(c.usageModel);

        send(u"/context"_s);
        const TranscriptItem row = lastRowWhen([](const TranscriptItem &r) { return r.kind == Kind::context; });
        EXPECT_EQ(row.title, u"context"_s);
        EXPECT_EQ(row.body, c.body);
        EXPECT_FALSE(row.isError);
        EXPECT_EQ(row.contextStats, c.stats);
        // One row in all: whatever /context showed on the way must not stay beside the result.
        EXPECT_EQ(session->transcript()->size(), 1);
    }
}

TEST_F(ConversationCommandsTest, CompactSummarisesTheOlderTurnsWithTheBackEndsDefaultModel)
{
    // Five messages are too few; without a key or an on-device model nothing can summarise.
    const pellox::test::ScopedEnv noOnDevice("PELLOX_MLX_MODEL_DIR", QDir(m_folder.root()).filePath(u"none"_s).toUtf8());
    session->setHistory(conversation(5));
    // Five messages are refused at once, before any model is looked for; with six the length is
    // enough and the missing model is what stops it. That is why the first check reads the row
    // directly and the second one waits.
    EXPECT_EQ(send(u"/compact"_s).last().body, u"History too short to compact."_s);
    session->setHistory(conversation(6));
    send(u"/compact"_s);
    const TranscriptItem refused = lastRowWhen([](const TranscriptItem &r) { return r.title == u"compact"_s && r.isError; });
    EXPECT_EQ(refused.body, u"Compaction needs a model — set a key or the on-device model."_s);
    // A refusal must leave the history as it was, and the check after this one shows that nothing
    // was sent either.
    EXPECT_EQ(session->history(), conversation(6));
    EXPECT_TRUE(server.requests().isEmpty());

    storeKey();
    server.setHandler([](const pellox::test::RecordedRequest &) {
        return ScriptedResponse::eventStream(
            pellox::test::ChatCompletionsWire::textReply(u"## User Intent\nThe user tidies the sales report."_s), 40);
    });
    // Nine messages end with a user's one, so the check on the last message below shows that
    // recent turns are kept word for word.
    session->setHistory(conversation(9));
    send(u"/compact"_s);
    const TranscriptItem done = lastRowWhen([](const TranscriptItem &r) { return r.title == u"compacted"_s; });
    const QList<ChatMessage> compacted = session->history();
    EXPECT_EQ(done.body, u"history 9 → %1 messages"_s.arg(compacted.size()));
    EXPECT_FALSE(done.isError);
    ASSERT_LT(compacted.size(), 9);
    // The summary takes the place of the older turns as a user message, with a marker in front
    // that tells it from something the user typed.
    EXPECT_EQ(compacted.first().role, Role::user);
    EXPECT_TRUE(compacted.first().content.startsWith(u"[Summary of earlier conversation]\n"_s));
    EXPECT_TRUE(compacted.first().content.contains(u"The user tidies the sales report."_s));
    EXPECT_EQ(compacted.last(), conversation(9).last());
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject request = QJsonDocument::fromJson(server.requests()[0].body).object();
    // SetUp chose the automatic model for the session, yet the request must name a concrete one:
    // the back end's default.
    EXPECT_EQ(request.value(u"model"_s).toString(), ModelCatalog::defaultModel(Backend::openRouter));
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer or-key");
}

TEST_F(ConversationCommandsTest, ACompactionWhoseHistoryChangedMeanwhileIsDropped)
{
    // Rules out the on-device model, so the summary has to come through the server, whose timing
    // the test controls.
    const pellox::test::ScopedEnv noOnDevice("PELLOX_MLX_MODEL_DIR", QDir(m_folder.root()).filePath(u"none"_s).toUtf8());
    storeKey();
    // The summary comes after the test has changed the conversation.
    server.setHandler([](const pellox::test::RecordedRequest &) {
        ScriptedResponse reply = ScriptedResponse::eventStream(
            pellox::test::ChatCompletionsWire::textReply(u"summary"_s), 1 << 20);
        // The delay sits on the first chunk, so none of the summary arrives for 800 ms. The change
        // to the conversation has to happen inside that window.
        reply.chunks.first().delayMs = 800;
        return reply;
    });

    struct Case {
        const char *name;
        std::function<void(AgentViewModel &)> meanwhile;
        std::function<void(AgentViewModel &)> check;
    };
    // Three ways for a summary to become stale. Twelve messages in the second case cannot be
    // mistaken for the original eight. In the third the history is untouched and just the
    // session's id differs, so comparing histories alone would not be enough to notice it.
    const Case cases[] = {
        {"a clear", [](AgentViewModel &s) { s.setInput(u"/clear"_s), runTask(s.submit()); },
         [](AgentViewModel &s) { EXPECT_TRUE(s.history().isEmpty()); }},
        {"a turn's end", [](AgentViewModel &s) { s.setHistory(conversation(12)); },
         [](AgentViewModel &s) { EXPECT_EQ(s.history(), conversation(12)); }},
        {"another session", [](AgentViewModel &s) { s.setSessionID(QUuid::createUuid()); },
         [](AgentViewModel &s) { EXPECT_EQ(s.history(), conversation(8)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session = make(m_folder.root());
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        session->setHistory(conversation(8));
        // The server is shared by all cases and keeps counting, so each case measures from its own
        // starting point.
        const qsizetype requests = server.requests().size();
        send(u"/compact"_s);
        // The request must have arrived before the conversation changes; otherwise the command
        // might start from the changed history and the case would test nothing.
        ASSERT_TRUE(eventually([&] { return server.requests().size() == requests + 1; }));
        c.meanwhile(*session);
        ASSERT_TRUE(server.waitUntilNoConnections(std::chrono::seconds(20)));
        // That something does not happen cannot be waited for. Once the connections are closed,
        // this pause gives a wrongly applied summary time to show up.
        pellox::test::spinFor(std::chrono::milliseconds(200));
        c.check(*session);
        for (const TranscriptItem &row : session->transcript()->items())
            EXPECT_NE(row.title, u"compacted"_s);
    }

    // Two at once: the second started from what the first replaced.
    session = make(m_folder.root());
    // A session from make() does not have the host set in SetUp; without this line the request
    // would not be directed to the loopback server.
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    session->setHistory(conversation(8));
    send(u"/compact"_s);
    send(u"/compact"_s);
    // Both requests must be under way before a result is awaited, so that both started from the
    // same eight messages.
    ASSERT_TRUE(eventually([&] { return server.requests().size() >= 2; }));
    const TranscriptItem first = lastRowWhen([](const TranscriptItem &r) { return r.title == u"compacted"_s; });
    // "8 → 5" shows that the summary was applied to the original eight messages and not to a
    // history already compacted.
    EXPECT_EQ(first.body, u"history 8 → 5 messages"_s);
    ASSERT_TRUE(server.waitUntilNoConnections(std::chrono::seconds(20)));
    pellox::test::spinFor(std::chrono::milliseconds(200));
    const auto &rows = session->transcript()->items();
    // Two rows would mean that the second summary was laid over the first one's result.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TranscriptItem &r) { return r.title == u"compacted"_s; }),
              1);
}

TEST_F(ConversationCommandsTest, UsageShowsTheKeysAndAccountsFigures)
{
    struct Case {
        const char *name;
        QByteArray keyReply;
        int creditsStatus;
        QByteArray creditsReply;
        QString body;
        UsageStats stats;
    };
    // A null limit means unlimited, and a null label is replaced by "OpenRouter key"; neither is
    // an error.
    const QByteArray unlimited =
        R"({"data":{"label":null,"limit":null,"limit_remaining":null,"usage":1.25,"is_free_tier":true}})";
    // The spent amount and the remaining one add up to the limit: 25.5 + 74.5 = 100. Balance comes
    // from the credits reply, the other figures from the key reply, so a 403 on the credits takes
    // away the balance part and leaves the rest of the row, without turning it into an error.
    const Case cases[] = {
        {"the recorded key and credits", recorded(u"key_200.body"_s), 200, recorded(u"credits_200.body"_s),
         u"sk-or-v1-au7...890 — balance $74.75 · key limit $100.00 · key remaining $74.50"_s,
         {u"sk-or-v1-au7...890"_s, 25.5, 100.0, 74.5, false, 74.75, kManageKeys}},
        {"a key that may not read the credits", recorded(u"key_200.body"_s), 403,
         recorded(u"credits_403_not_management_key.body"_s),
         u"sk-or-v1-au7...890 — key limit $100.00 · key remaining $74.50"_s,
         {u"sk-or-v1-au7...890"_s, 25.5, 100.0, 74.5, false, std::nullopt, kManageKeys}},
        {"an unlimited free-tier key without a label", unlimited, 200, recorded(u"credits_200.body"_s),
         u"OpenRouter key — balance $74.75 · key limit unlimited · key remaining unlimited · free tier"_s,
         {u"OpenRouter key"_s, 1.25, std::nullopt, std::nullopt, true, 74.75, kManageKeys}},
    };
    storeKey();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/api/v1/key", ScriptedResponse::json(200, c.keyReply));
        server.route("/api/v1/credits", ScriptedResponse::json(c.creditsStatus, c.creditsReply));
        session = make(m_folder.root());
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        const qsizetype requests = server.requests().size();

        // /credits gives the same "usage" rows as /usage. The placeholder is there as soon as
        // submit() ends, before the replies have been dealt with.
        const QList<TranscriptItem> placeholder = send(u"/credits"_s);
        ASSERT_EQ(placeholder.size(), 1);
        EXPECT_EQ(placeholder[0].kind, Kind::system);
        EXPECT_EQ(placeholder[0].title, u"usage"_s);
        EXPECT_EQ(placeholder[0].body, u"Fetching usage…"_s);
        const TranscriptItem row = lastRowWhen([](const TranscriptItem &r) { return r.kind == Kind::usage; });
        // The same id and a transcript of one row show that the placeholder is turned into the
        // result in place, not followed by a second row.
        EXPECT_EQ(row.id, placeholder[0].id);
        EXPECT_EQ(row.title, u"usage"_s);
        EXPECT_EQ(row.body, c.body);
        EXPECT_FALSE(row.isError);
        EXPECT_EQ(row.usageStats, c.stats);
        EXPECT_EQ(session->transcript()->size(), 1);
        // One request for the key and one for the credits, and both must carry the stored key.
        ASSERT_EQ(server.requests().size(), requests + 2);
        for (qsizetype i = requests; i < server.requests().size(); ++i)
            EXPECT_EQ(server.requests()[i].headers.value("authorization"), "Bearer or-key");
    }
}

TEST_F(ConversationCommandsTest, UsageFailuresAndAClearRightAfter)
{
    // No key: the row says where to add one.
    Keychain::remove(keychainAccount(Backend::openRouter));
    send(u"/usage"_s);
    TranscriptItem row = lastRowWhen([](const TranscriptItem &r) { return r.isError; });
    EXPECT_EQ(row.title, u"usage"_s);
    EXPECT_EQ(row.kind, Kind::system);
    EXPECT_EQ(row.body, u"No OpenRouter key configured — add one in Settings (Ctrl+,). Manage keys: "_s + kManageKeys);
    // Without a key the command stops before the network, so the server must have seen nothing.
    EXPECT_TRUE(server.requests().isEmpty());

    // A key status that fails: the error's own text; the credits are not asked.
    storeKey();
    server.route("/api/v1/key", ScriptedResponse::json(401, R"({"error":{"code":401,"message":"No auth credentials found"}})"));
    // The credits route would answer with success, so the single request counted below shows that
    // the failed key status ended the command, and not a second failure.
    server.route("/api/v1/credits", ScriptedResponse::json(200, recorded(u"credits_200.body"_s)));
    session = make(m_folder.root());
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    send(u"/usage"_s);
    row = lastRowWhen([](const TranscriptItem &r) { return r.isError; });
    EXPECT_EQ(row.kind, Kind::system);
    EXPECT_EQ(row.title, u"usage"_s);
    EXPECT_TRUE(row.body.startsWith(u"Couldn't fetch usage: "_s)) << row.body.toStdString();
    // The wording after the prefix comes from the error itself; the test asks only that there is
    // some.
    EXPECT_GT(row.body.size(), QStringLiteral("Couldn't fetch usage: ").size());
    EXPECT_EQ(server.requests().size(), 1);

    // /usage then /clear at once: nothing shows, the credit monitor still hears of a low balance.
    CreditMonitor::shared().check(UsageStats{.accountBalance = 1000.0});
    ASSERT_FALSE(CreditMonitor::shared().lowCreditBalance());
    server.route("/api/v1/key", ScriptedResponse::json(200, recorded(u"key_200.body"_s)));
    // The balance is credits minus usage: 5.0 - 4.5 = 0.5, low enough for the monitor to report
    // it.
    server.route("/api/v1/credits",
                 ScriptedResponse::json(200, R"({"data":{"total_credits":5.0,"total_usage":4.5}})"));
    session = make(m_folder.root());
    session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
    send(u"/usage"_s);
    // Sent without waiting for the figures, so the placeholder is removed while its result is
    // still to come.
    send(u"/clear"_s);
    // Waiting for the monitor proves that the reply was processed; checked earlier, the transcript
    // would hold just the cleared row whether or not the late result was dropped.
    ASSERT_TRUE(eventually([] { return CreditMonitor::shared().lowCreditBalance() == 0.5; }));
    ASSERT_EQ(session->transcript()->size(), 1);
    EXPECT_EQ(session->transcript()->at(0).title, u"cleared"_s);
    // Leaves the shared monitor with a high balance, so that later tests in the same process do
    // not start with a low one.
    CreditMonitor::shared().check(UsageStats{.accountBalance = 1000.0});
}

} // namespace
