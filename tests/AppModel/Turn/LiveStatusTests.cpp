// Questions typed while a turn runs: aside rows answered by a helper model
// (served by a loopback OpenRouter) from a snapshot of the session, beside a
// running turn that goes on untouched.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/TaskHandle.h"
#include "AppModel/Turn/LiveStatusSnapshot.h"
#include "ModelKit/EnvironmentKeys.h"
#include "ModelKit/LiveStatusResponder.h"
#include "ModelKit/ModelCatalog.h"
#include "Secrets/Keychain.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"
#include "support/model/FakeProvider.h"
#include "support/model/OpenRouterScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;

namespace {

using Kind = TranscriptItem::Kind;

// The question a status request carries.
QString questionIn(const QByteArray &body)
{
    // The question is in the last message, after the final "User's question: " marker. Counting
    // sections from the end skips an earlier marker in the state text, so "… User's question:
    // Which files? " gives "Which files?". Without a marker the whole content comes back.
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    const QString content = messages.last().toObject().value(u"content"_s).toString();
    return content.section(u"User's question: "_s, -1).trimmed();
}

// A turn's events into the session until its agent's stream ends.
QCoro::Task<> runEvents(AgentViewModel *session, std::shared_ptr<Agent> agent)
{
    // Opens the turn's event handling before the first event is applied. The agent is shared into
    // the coroutine frame and lives as long as its stream is read; the session is a bare pointer,
    // so the caller must wait for this task before destroying it.
    session->beginTurnEvents(u"fake-model"_s);
    try {
        EventStream<SessionEvent> events = agent->run(u"go"_s);
        // An empty optional marks the end of the stream, while a failure arrives as an exception.
        while (std::optional<SessionEvent> event = co_await events.next())
            session->applySessionEvent(*event);
    } catch (...) {
        // A stopped turn's stream may end in an error; the test looks at the rows.
    }
}

// Each test gets one session and one loopback server. The reply handler reads the delay anew for
// each request, so a test can slow down later answers without touching earlier ones.
class LiveStatusTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        // A key from the environment could not be removed by the tests, and the one without a key
        // would then ask the server.
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        // Points OpenRouter at the loopback server, so it must come before the first question.
        session->setProviderEnvironment({.hosts = {{Backend::openRouter, server.url()}}, .openRouterOrders = {}});
        // Each question is answered with its own text after `answerDelayMs`.
        server.setHandler([this](const test::RecordedRequest &request) {
            // The reply repeats the question, which shows whether an answer landed in the row of
            // its own question.
            const test::ScriptedReply reply{.text = u"Answer to: "_s + questionIn(request.body)};
            return test::ScriptedResponse::eventStream(reply.sse(u"c"_s), 64, answerDelayMs);
        });
    }
    void TearDown() override { Keychain::remove(keychainAccount(Backend::openRouter)); }

    void storeKey() { ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter))); }

    // Picks out question and answer rows in transcript order. The pointers lead into the
    // transcript's own list and may dangle after an append or a reset, so the tests call this
    // again for each look instead of keeping the result.
    QList<const TranscriptItem *> asides() const
    {
        QList<const TranscriptItem *> out;
        for (const TranscriptItem &item : session->transcript()->items()) {
            if (item.isAside)
                out.append(&item);
        }
        return out;
    }

    // Every test here stores or removes OpenRouter's keyring item.
    pellox::test::KeyringLock m_keyringLock;
    // Declared before the session and so destroyed after it: the server is still there while the
    // session shuts down.
    test::LoopbackHttpServer server;
    int answerDelayMs = 0;
    // Built with the fixture, before SetUp runs, which is why SetUp can already set its provider
    // environment.
    std::unique_ptr<AgentViewModel> session = make(m_folder.root());
};

TEST_F(LiveStatusTest, TwoQuestionsDuringATurnAreAnsweredInTheirOwnAsideRowsWhileTheTurnGoesOn)
{
    storeKey();
    // The helper's answers are delayed by 300 ms and the turn's text by 400 ms. Both questions are
    // therefore entered while the first answer is still open and before the turn has a row of its
    // own.
    answerDelayMs = 300;
    // The turn's model says something only after the questions are in, then hangs.
    auto provider = std::make_shared<FakeProvider>(QList<FakeProvider::Reply>{
        FakeProvider::Reply::delayed(std::chrono::milliseconds(400),
                                     FakeProvider::Reply::hanging({ModelEvent::textDelta(u"Still going"_s)}))});
    auto agent = std::make_shared<Agent>(Agent::Setup{.provider = provider,
                                                      .model = u"fake-model"_s,
                                                      .context = ToolContext(m_folder.root())});
    // The turn is put together by hand here, without submit(), so its user row has to be added by
    // hand as well. It is the first of the six rows counted below.
    TranscriptItem user;
    user.kind = Kind::user;
    user.title = u"you"_s;
    user.body = u"go"_s;
    session->append(user);
    // The flag makes the submit() below ask about the running turn instead of starting a new one.
    session->setIsRunning(true);
    session->setCurrentAgent(agent);
    // The handle is kept so that the end of the test can wait for the event loop of the turn.
    const TaskHandlePtr turn = TaskHandle::start(runEvents(session.get(), agent));

    // The blanks around the text must be gone in the aside row and in the question sent.
    session->setInput(u"  What are you doing?  "_s);
    runTask(session->submit());
    EXPECT_TRUE(session->input().isEmpty());
    session->askLiveStatus(u"Which files?"_s);
    // Each question adds two rows at once, its own and one for the answer: questions at 0 and 2,
    // answers at 1 and 3.
    ASSERT_EQ(asides().size(), 4);
    EXPECT_EQ(asides()[0]->kind, Kind::user);
    EXPECT_EQ(asides()[0]->title, u"you"_s);
    EXPECT_EQ(asides()[0]->body, u"What are you doing?"_s);
    EXPECT_EQ(asides()[1]->kind, Kind::assistant);
    EXPECT_EQ(asides()[1]->title, u"live"_s);
    // The ellipsis stands in the answer row until the helper has replied, and the waits in these
    // tests look for its disappearance.
    EXPECT_EQ(asides()[1]->body, u"…"_s);

    // The turn's own row lands below; each answer lands in its own row.
    ASSERT_TRUE(test::waitFor([&] {
        // Waits for three things that may come in any order: the turn's own text as the last row
        // and both answers. The rows are fetched again on each poll because they change in
        // between.
        const QList<TranscriptItem> &rows = session->transcript()->items();
        return rows.last().kind == Kind::assistant && !rows.last().isAside && asides()[1]->body != u"…"_s
               && asides()[3]->body != u"…"_s;
    }));
    EXPECT_EQ(asides()[1]->body, u"Answer to: What are you doing?"_s);
    EXPECT_EQ(asides()[3]->body, u"Answer to: Which files?"_s);
    EXPECT_EQ(session->transcript()->items().last().body, u"Still going"_s);
    // One user row, four aside rows and one row for the turn's text; an answer that made a new row
    // would raise the count.
    EXPECT_EQ(session->transcript()->size(), 6);

    // The helper was the back-end's cheapest text model with the stored key,
    // told the session's state; the turn's model heard nothing of it.
    ASSERT_EQ(server.requests().size(), 2);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    // The expected model is worked out from the catalogue, so a change of its entries does not
    // break the test.
    EXPECT_EQ(sent.value(u"model"_s).toString(),
              ModelCatalog::bestModel(Backend::openRouter, ModelTier::minimal, {Modality::text}, true, false, 0, {}));
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer or-key");
    EXPECT_TRUE(QString::fromUtf8(server.requests().first().body).contains(u"--- Live session state ---"_s));
    // A single request shows that the questions did not start another round of the turn's model.
    ASSERT_EQ(provider->requests().size(), 1);
    const QList<ChatMessage> told = provider->requests().first().messages;
    for (const ChatMessage &message : told)
        EXPECT_FALSE(message.content.contains(u"Which files?"_s));

    // The fake reply hangs and would not end by itself. Stopping the session ends the stream, and
    // the wait makes sure runEvents no longer uses the session when the fixture destroys it.
    session->stop();
    runTask(TaskHandle::wait(turn));
    session->setIsRunning(false);
    // Questions asked on the side must not enter the notebook either.
    for (const Cell &cell : session->notebook().cells)
        EXPECT_FALSE(cell.source.contains(u"Which files?"_s));
}

TEST_F(LiveStatusTest, TheSnapshotTakesTheLatestCardAndPlanAndTheTouchedFilesByName)
{
    // The vendor part before the slash is expected to be dropped in the snapshot, here and for the
    // lane's model.
    session->setModel(u"openai/gpt-oss-120b"_s);
    session->setWorkingMessage(u"Reticulating splines…"_s);

    // Appended before the newer plan, so "old" would turn up in the snapshot if the first plan
    // were taken instead of the last.
    TranscriptItem olderPlan;
    olderPlan.kind = Kind::todos;
    olderPlan.todos = {TodoItem{.content = u"old"_s}};
    TranscriptItem card;
    card.kind = Kind::subagents;
    card.subagents = {SubagentLane{.id = u"r1"_s, .name = u"explore"_s, .model = u"anthropic/claude-haiku"_s,
                                   .tier = ModelTier::basic, .phase = SubagentLane::Phase::partial, .toolCalls = 3,
                                   .lastActivity = u"→ read_file"_s, .summary = u"half"_s}};
    TranscriptItem plan;
    plan.kind = Kind::todos;
    // One item for each mark: completed gives ✓, in progress ◐ and the default status ○. The note
    // on the second item must not show up in its line.
    plan.todos = {TodoItem{.content = u"Read"_s, .status = TodoItem::Status::completed},
                  TodoItem{.content = u"Write"_s, .status = TodoItem::Status::inProgress, .note = u"a note"_s},
                  TodoItem{.content = u"Test"_s}};
    session->append(olderPlan);
    session->append(card);
    session->append(plan);
    // Read as zeta, then alpha, but expected as alpha, then zeta: the list does not keep the order
    // of reading.
    session->trackToolRead(u"read_file"_s, uR"({"path":"src/zeta.txt"})"_s);
    session->trackToolRead(u"read_file"_s, uR"({"path":"docs/alpha.md"})"_s);
    session->trackEdit(ChangePreview(u"src/main.cpp"_s, ChangePreview::Kind::modify, u"a\n"_s, u"b\n"_s), {});
    session->trackToolRead(u"read_file"_s, uR"({"path":"src/main.cpp"})"_s); // edited stays edited

    const LiveStatusResponder::State idle = session->buildLiveState();
    EXPECT_EQ(idle.model, u"gpt-oss-120b"_s);
    // Without a running turn there is neither an activity nor an elapsed time, although the
    // working message is passed on.
    EXPECT_TRUE(idle.activity.isEmpty());
    EXPECT_FALSE(idle.elapsed);
    EXPECT_EQ(idle.working, u"Reticulating splines…"_s);
    EXPECT_EQ(idle.todos, (QStringList{u"✓ Read"_s, u"◐ Write"_s, u"○ Test"_s}));
    ASSERT_EQ(idle.lanes.size(), 1);
    const LiveStatusResponder::Lane &lane = idle.lanes.first();
    EXPECT_EQ(lane.name, u"explore"_s);
    EXPECT_EQ(lane.model, u"claude-haiku"_s);
    EXPECT_EQ(lane.tier, u"basic"_s);
    EXPECT_EQ(lane.phase, u"partial"_s);
    EXPECT_EQ(lane.toolCalls, 3);
    EXPECT_EQ(lane.lastActivity, u"→ read_file"_s);
    EXPECT_EQ(lane.summary, u"half"_s);
    // The last tracked call was the read of src/main.cpp, which is also the edited file; it
    // appears here and under edited, but not under reading.
    EXPECT_EQ(idle.currentFile, u"main.cpp"_s);
    EXPECT_EQ(idle.edited, QStringList{u"main.cpp"_s});
    EXPECT_EQ(idle.reading, (QStringList{u"alpha.md"_s, u"zeta.txt"_s}));

    session->setIsRunning(true);
    const LiveStatusResponder::State running = session->buildLiveState();
    EXPECT_EQ(running.activity, u"\U0001F4AD planning"_s);
    EXPECT_TRUE(running.elapsed);
    session->setIsRunning(false);

    // An empty latest card and plan count as none.
    session->append(TranscriptItem{.kind = Kind::subagents});
    session->append(TranscriptItem{.kind = Kind::todos});
    // The earlier card with its lane and the plan with three items are still in the transcript.
    // The snapshot looks at the latest of each kind and does not fall back to them.
    EXPECT_TRUE(session->buildLiveState().lanes.isEmpty());
    EXPECT_TRUE(session->buildLiveState().todos.isEmpty());
}

TEST_F(LiveStatusTest, ActivitiesReadAsEmojiAndLabel)
{
    // Two of the symbols are followed by U+FE0F, which asks for the emoji form of a character that
    // also has a text form; it is part of the compared string. The idle activity gives an empty
    // text, with no emoji and no label.
    const QList<std::pair<Activity, QString>> cases{
        {Activity::planning, u"\U0001F4AD planning"_s},
        {Activity::reading, u"\U0001F4D6 reading"_s},
        {Activity::writingCode, u"\u270D\uFE0F writing code"_s},
        {Activity::runningCode, u"\u25B6\uFE0F running code"_s},
        {Activity::testing, u"\U0001F9EA testing"_s},
        {Activity::researching, u"\U0001F50E researching"_s},
        {Activity::creatingMedia, u"\U0001F3A8 creating media"_s},
        {Activity::waitingForUser, u"\u23F3 waiting for you"_s},
        {Activity::idle, QString()},
    };
    for (const auto &[activity, text] : cases)
        EXPECT_EQ(LiveStatusSnapshot::activityText(activity), text) << activity.label().toStdString();
}

TEST_F(LiveStatusTest, WithoutAKeyOrTheOnDeviceModelTheAnswerSaysAModelIsNeeded)
{
    Keychain::remove(keychainAccount(Backend::openRouter));
    session->askLiveStatus(u"How far along?"_s);
    // The row starts as an ellipsis here too and is filled in later, so the test has to wait even
    // though no request is made.
    ASSERT_TRUE(test::waitFor([&] { return asides().last()->body != u"…"_s; }));
    EXPECT_EQ(asides().last()->body, u"Live status needs a model — add an OpenRouter key in Settings (Ctrl+,) or "
                                     u"download the on-device model."_s);
    // A missing model is told as an ordinary answer and not marked as an error.
    EXPECT_FALSE(asides().last()->isError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LiveStatusTest, AClearedTranscriptDropsTheLateAnswer)
{
    storeKey();
    session->askLiveStatus(u"first?"_s);
    // Takes away both rows of the first question while its answer is still on the way.
    session->transcript()->reset();
    // The first request must have reached the handler before the delay is raised, since the
    // handler reads the delay when a request comes in. The first answer then goes out without
    // delay and the second 300 ms after its request.
    ASSERT_TRUE(test::waitFor([&] { return server.requests().size() == 1; }));
    // The second answer comes after the first one's: once it is in, the first has been dropped.
    answerDelayMs = 300;
    session->askLiveStatus(u"second?"_s);
    ASSERT_TRUE(test::waitFor([&] { return asides().size() == 2 && asides()[1]->body != u"…"_s; }));
    // A late answer that added a row would make this three; one written by position would have
    // changed the texts checked next.
    ASSERT_EQ(session->transcript()->size(), 2);
    EXPECT_EQ(asides()[0]->body, u"second?"_s);
    EXPECT_EQ(asides()[1]->body, u"Answer to: second?"_s);
}

} // namespace
