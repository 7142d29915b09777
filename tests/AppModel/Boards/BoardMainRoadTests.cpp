// The boards' main road, end to end in the model: a user's move into a
// column with a per-card action queues its instruction and runs it as a real
// turn of the card's own session, whose agent (a loopback server speaking
// OpenRouter's stream format) comments on the card and moves it on with its
// board tools; the chain cap stops the second automatic move, the turn's end
// is recorded on the card and starts the next queued instruction, and the
// board files hold exactly what the cache holds. A column's batch action
// runs the same way in the column's own session.
#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardsViewModel.h"
#include "BoardKit/BoardStore.h"
#include "ToolKit/TodoItem.h"

#include "BoardKit/BoardNotification.h"
#include "ModelKit/Backend.h"
#include "ModelKit/EnvironmentKeys.h"
#include "Secrets/Keychain.h"
#include "Support/Ids.h"
#include "support/GitRepo.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/app/LoopbackSessions.h"
#include "support/app/NotifyingWorkspaceFixture.h"
#include "support/app/QuietWait.h"
#include "support/model/OpenRouterScript.h"

#include <QDir>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

const QString kBuild = u"Build the login page"_s;
const QString kReview = u"Review the login page"_s;
const QString kShip = u"Ship the login page"_s;

class BoardMainRoadTest : public NotifyingWorkspaceFixture {
protected:
    // The card's session finds the OpenRouter key stored here.
    const KeyringLock m_keyringLock;

    void SetUp() override
    {
        NotifyingWorkspaceFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(EnvironmentKeys::key(Backend::openRouter));
        ASSERT_TRUE(Keychain::set(u"or-key"_s, keychainAccount(Backend::openRouter)));
        boards.setFeedback(&feedback);
    }
    void TearDown() override
    {
        // A finished turn refreshes its session's pull-request state with one
        // git command after another: let that end while the session lives.
        // It starts once the turn's save is written, on the store's own worker.
        const QStringList still
            = waitUntilQuiet(m_startedWith, std::chrono::seconds(20), [this] { return !m_asyncStore->idle(); });
        EXPECT_TRUE(still.isEmpty()) << "still busy after the test:\n" << still.join(u'\n').toStdString();
        Keychain::remove(keychainAccount(Backend::openRouter));
        NotifyingWorkspaceFixture::TearDown();
    }

    // Every session the workspace makes talks to the loopback server.
    WorkspaceViewModel &makeOnLoopback()
    {
        WorkspaceViewModel &made = makeWithBoards();
        const QUrl host = model.url();
        onEachNewSession(made, [host](AgentViewModel &session) { useOpenRouterAt(session, host); });
        return made;
    }
    // A board "Shop" with one column holding the one card, which works in the home folder.
    std::pair<PersistedBoard, Card> cardOnBoard(const QString &title)
    {
        PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
        Card card = boardCard(board.columns[0].id, title);
        card.targetDirectory = m_home.root();
        board.cards = {card};
        boards.replaceInCache(board);
        return {board, card};
    }
    Card cached(const QUuid &id) { return boards.card(id)->card; }
    QStringList details(const QUuid &id)
    {
        QStringList out;
        for (const CardEvent &event : cached(id).events)
            out << event.actor + u' ' + event.kind + u": "_s + event.detail;
        return out;
    }
    bool notified(const BoardNotification::Text &text, qsizetype from)
    {
        for (qsizetype i = from; i < server.notifyCalls().size(); ++i)
            if (server.notifyCalls()[i].summary == text.title && server.notifyCalls()[i].body == text.body)
                return true;
        return false;
    }

    // The model service; `server` is the notification server.
    LoopbackHttpServer model;
    BoardFeedback feedback;
};

} // namespace

TEST_F(BoardMainRoadTest, AUserMoveRunsTheColumnsActionAsATurnWhoseToolsMoveTheCardOnUntilTheChainCap)
{
    const QString repo = QDir(m_home.root()).filePath(u"shop"_s);
    initRepository(repo);
    WorkspaceViewModel &made = makeOnLoopback();
    // Another session works in the card's folder: the card's gets a worktree.
    AgentViewModel *other = runTask(made.spawnCardSession(QUrl::fromLocalFile(repo), false));
    ASSERT_TRUE(other);

    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s, u"Build"_s, u"Review"_s, u"Ship"_s});
    board.columns[1].action = ColumnAction{.instruction = kBuild, .scope = u"perCard"_s};
    board.columns[2].action = ColumnAction{.instruction = kReview, .scope = u"perCard"_s};
    board.columns[3].action = ColumnAction{.instruction = kShip, .scope = u"perCard"_s};
    Card card = boardCard(board.columns[0].id, u"Login page"_s);
    card.targetDirectory = repo;
    board.cards = {card};
    boards.replaceInCache(board);
    const QString cardID = Ids::uuidText(card.id);

    const QJsonArray todos{QJsonObject{{u"content"_s, u"Write the form"_s}, {u"status"_s, u"completed"_s}},
                           QJsonObject{{u"content"_s, u"Hand it to review"_s}, {u"status"_s, u"in_progress"_s}}};
    model.setHandler(scriptedTurns({
        {kBuild,
         {
             {.toolName = u"todo_write"_s, .toolArguments = {{u"todos"_s, todos}}, .cost = 0.01},
             {.toolName = u"card_comment"_s,
              .toolArguments = {{u"card_id"_s, cardID}, {u"body"_s, u"The form is written."_s}}, .cost = 0.01},
             {.toolName = u"card_move"_s, .toolArguments = {{u"card_id"_s, cardID}, {u"to_column"_s, u"review"_s}}, .cost = 0.01},
             {.toolName = u"card_move"_s, .toolArguments = {{u"card_id"_s, cardID}, {u"to_column"_s, u"Ship"_s}}, .cost = 0.01},
             {.text = u"Built the login page."_s, .cost = 0.01},
         }},
        {kReview, {{.text = u"Reviewed: it looks right."_s, .cost = 0.002}}},
    }));
    const qsizetype posted = server.notifyCalls().size();
    const qsizetype liveBefore = made.live().size();

    // The user's move fires the Build action and starts its turn.
    EXPECT_EQ(runTask(boards.moveCard(card.id, board.columns[1].id, CardEvent::Actor::user), std::chrono::seconds(60)),
              u"Moved \"Login page\": Todo → Build. Fired the Build action."_s);
    ASSERT_TRUE(cached(card.id).sessionID);
    AgentViewModel *session = workspace->liveSession(*cached(card.id).sessionID);
    ASSERT_TRUE(session);
    EXPECT_NE(session, other);
    EXPECT_TRUE(session->isIsolated());
    EXPECT_TRUE(QFileInfo(session->workingDirectory().toLocalFile()).fileName().startsWith(u"card-"_s));
    EXPECT_EQ(session->repoHome(), QUrl::fromLocalFile(repo));
    EXPECT_EQ(made.live().size(), liveBefore + 1);

    // Both turns run out: the Review action the agent's first move fired
    // starts once the Build turn has ended.
    ASSERT_TRUE(waitFor([&] {
        for (const CardEvent &event : cached(card.id).events)
            if (event.detail == u"Posted a summary"_s)
                return !session->isRunning();
        return false;
    }, std::chrono::seconds(120))) << details(card.id).join(u'\n').toStdString();
    runTask(boards.flush());

    const Card after = cached(card.id);
    const auto columnTitle = [&](const QUuid &id) {
        for (const Column &column : board.columns)
            if (column.id == id)
                return column.title;
        return QString();
    };
    EXPECT_EQ(columnTitle(after.columnID), u"Ship"_s);
    EXPECT_EQ(after.resolvedActionChainDepth(), 1);
    EXPECT_TRUE(after.queue.isEmpty());
    EXPECT_EQ(after.sessionID, session->sessionID());
    // The working comments are drawn at random: their events are kept, their texts not.
    QStringList events = details(card.id);
    events.removeAll(u"pellox commented: Working on it"_s);
    EXPECT_EQ(events, (QStringList{
                          u"user moved: Todo → Build"_s,
                          u"pellox actionFired: Fired Build: "_s + kBuild,
                          u"pellox commented: Commented: The form is written."_s,
                          u"pellox moved: Build → Review"_s,
                          u"pellox actionFired: Fired Review: "_s + kReview,
                          u"pellox moved: Review → Ship"_s,
                          u"pellox actionFired: Skipped Ship action (auto-advance chain cap reached)"_s,
                          u"pellox ranTurn: Ran a turn · $0.05"_s,
                          u"pellox ranTurn: Ran a turn · $0.0020"_s,
                          u"pellox commented: Posted a summary"_s,
                      }))
        << events.join(u'\n').toStdString();
    EXPECT_EQ(details(card.id).count(u"pellox commented: Working on it"_s), 2);
    ASSERT_TRUE(after.costUSD);
    EXPECT_NEAR(*after.costUSD, 0.052, 1e-9);

    // The agent's own comment stood for the Build turn's summary; the Review
    // turn, which did not comment, posted its answer.
    QStringList comments;
    for (const Comment &comment : after.comments)
        if (!comment.body.startsWith(u"Working"_s) && comment.author == u"pellox"_s)
            comments << comment.body;
    EXPECT_TRUE(comments.contains(u"The form is written."_s)) << comments.join(u'\n').toStdString();
    EXPECT_TRUE(comments.contains(u"Auto-advance reached its chain cap, so the Ship action did not fire automatically. "
                                  "Move the card again to run it."_s));
    EXPECT_EQ(comments.last(), u"Reviewed: it looks right."_s);
    EXPECT_FALSE(comments.contains(u"Built the login page."_s));

    // The plan is the Build turn's to-do list.
    ASSERT_TRUE(after.plan);
    ASSERT_EQ(after.plan->size(), 2);
    EXPECT_EQ(after.plan->at(0).content, u"Write the form"_s);
    EXPECT_EQ(after.plan->at(1).status, TodoItem::Status::inProgress);

    // The tools' answers reached the model as the moves gave them (the move
    // tool adds a line of its own about the plan).
    QStringList toolAnswers;
    for (const RecordedRequest &request : model.requests()) {
        const QJsonArray messages = bodyOf(request).value(u"messages"_s).toArray();
        if (!messages.isEmpty() && messages.last().toObject().value(u"role"_s) == u"tool"_s)
            toolAnswers << messages.last().toObject().value(u"content"_s).toString().section(u'\n', 0, 0);
    }
    EXPECT_TRUE(toolAnswers.contains(u"Moved \"Login page\": Build → Review. Fired the Review action."_s))
        << toolAnswers.join(u'\n').toStdString();
    EXPECT_TRUE(toolAnswers.contains(u"Moved \"Login page\": Review → Ship. (Ship action skipped — chain cap.)"_s));

    // The moves reached the notification server.
    ASSERT_TRUE(waitFor([&] {
        return notified(BoardNotification::autoAdvanced(u"Login page"_s, u"Review"_s, u"Ship"_s, u"Shop"_s), posted);
    }));
    EXPECT_TRUE(notified(BoardNotification::moved(u"Login page"_s, u"Todo"_s, u"Build"_s, u"Shop"_s,
                                                  BoardNotification::Mover::user), posted));
    EXPECT_TRUE(notified(BoardNotification::moved(u"Login page"_s, u"Build"_s, u"Review"_s, u"Shop"_s,
                                                  BoardNotification::Mover::pellox), posted));
    EXPECT_TRUE(notified(BoardNotification::autoAdvanced(u"Login page"_s, u"Build"_s, u"Review"_s, u"Shop"_s), posted));
    EXPECT_TRUE(notified(BoardNotification::moved(u"Login page"_s, u"Review"_s, u"Ship"_s, u"Shop"_s,
                                                  BoardNotification::Mover::pellox), posted));

    // A fresh store reads back exactly the cache.
    BoardStore fresh(BoardStore::Options{.directory = m_boardFolder.root()});
    const std::optional<PersistedBoard> onDisk = fresh.load(board.id);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->toJson(), boards.board(board.id)->toJson());
}

TEST_F(BoardMainRoadTest, ABatchRunAskedForTwiceWhileBusyRunsOnceMoreAfterSuccessAndNotAfterFailure)
{
    makeOnLoopback();
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s, u"Batch"_s});
    const QString instruction = u"Summarise the batch"_s;
    board.columns[1].action = ColumnAction{.instruction = instruction, .scope = u"aggregate"_s};
    for (int i = 1; i <= 25; ++i) {
        Card card = boardCard(board.columns[1].id, u"Card %1"_s.arg(i, 2, 10, QChar(u'0')), i);
        card.targetDirectory = m_home.root();
        board.cards << card;
    }
    boards.replaceInCache(board);
    const QUuid batch = board.columns[1].id;

    // The first run answers slowly; every later one fails slowly.
    QList<QString> asked;
    model.setHandler([&](const RecordedRequest &request) {
        const QJsonObject body = bodyOf(request);
        if (!body.contains(u"tools"_s) || !userMessageHasLine(body, instruction))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        asked << lastUserText(body);
        if (asked.size() > 1) {
            ScriptedResponse refused = ScriptedResponse::json(400, R"({"error":{"code":400,"message":"Batch refused"}})");
            refused.chunks.first().delayMs = 1500;
            return refused;
        }
        ScriptedResponse slow = ScriptedReply{.text = u"All 25 summarised."_s, .cost = 0.01}.response(u"call_0"_s);
        for (BodyChunk &chunk : slow.chunks)
            chunk.delayMs = 300;
        return slow;
    });
    QList<bool> ended;
    QObject::connect(&boards, &BoardsViewModel::turnDidComplete, &boards,
                     [&](const QUuid &, bool success, double, const QString &) { ended << success; });
    const qsizetype posted = server.notifyCalls().size();

    runTask(boards.triggerAggregateRun(board.id, batch));
    const std::optional<QUuid> actionID = boards.board(board.id)->columns[1].actionSessionID;
    ASSERT_TRUE(actionID);
    AgentViewModel *action = workspace->liveSession(*actionID);
    ASSERT_TRUE(action);
    EXPECT_EQ(QDir(action->workingDirectory().toLocalFile()).canonicalPath(), QDir(m_home.root()).canonicalPath());
    ASSERT_TRUE(waitFor([&] { return action->isRunning() && !asked.isEmpty(); }));
    // Framing of twenty cards, count of twenty-five.
    EXPECT_TRUE(asked[0].contains(u"Run this column action over ALL 25 card(s) currently in \"Batch\" on board \"Shop\":"_s))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(u"\"Card 20\""_s));
    EXPECT_FALSE(asked[0].contains(u"\"Card 21\""_s));
    EXPECT_TRUE(asked[0].contains(u"- …plus 5 more — use board_get for the full list."_s));
    ASSERT_TRUE(waitFor([&] {
        return notified(BoardNotification::columnActionStarted(u"Batch"_s, u"Shop"_s, 25), posted);
    }));

    // Asked twice while the run is under way: one run more, after its success.
    runTask(boards.triggerAggregateRun(board.id, batch));
    runTask(boards.triggerAggregateRun(board.id, batch));
    ASSERT_TRUE(action->isRunning()) << "the first run ended before it was asked again";
    EXPECT_TRUE(boards.pendingAggregateRuns.contains(batch));
    ASSERT_TRUE(waitFor([&] { return asked.size() == 2 && action->isRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(ended, QList<bool>{true});
    EXPECT_FALSE(boards.pendingAggregateRuns.contains(batch));

    // Asked while that run is under way: it fails, and nothing runs after it.
    runTask(boards.triggerAggregateRun(board.id, batch));
    EXPECT_TRUE(boards.pendingAggregateRuns.contains(batch));
    ASSERT_TRUE(waitFor([&] { return ended.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(ended, (QList<bool>{true, false}));
    EXPECT_FALSE(boards.pendingAggregateRuns.contains(batch));
    // Nothing new is asked for: the next step would have been immediate.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(action->isRunning());
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(BoardMainRoadTest, ACardsSessionIsFoundReopenedAdoptedOrMadeAndWiredEachTime)
{
    WorkspaceViewModel &made = makeOnLoopback();
    const PersistedSession saved = storeSession(u"Earlier work"_s, m_home.root());
    runTask(made.refresh());
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    board.skills = QStringList{u"Lint"_s, u"Review"_s};
    const QUuid todo = board.columns[0].id;
    Card reopened = boardCard(todo, u"Reopened"_s, 0);
    reopened.sessionID = saved.id;
    Card replaced = boardCard(todo, u"Replaced"_s, 1);
    replaced.sessionID = QUuid::createUuid(); // saved nowhere
    replaced.targetDirectory = m_home.root();
    Card claimed = boardCard(todo, u"Claimed"_s, 2);
    board.cards = {reopened, replaced, claimed};
    boards.replaceInCache(board);
    AgentViewModel *claimant = spawn();
    claimant->setBoardRef(BoardRef{board.id, claimed.id, u"Shop"_s, u"Claimed"_s, u"#7C5CFF"_s});
    claimant->setSessionSkills({u"lint"_s});

    const struct {
        const char *name;
        Card card;
        std::function<bool(AgentViewModel *)> expected;
        qsizetype newSessions;
    } cases[] = {
        {"a saved session is reopened", reopened, [&](AgentViewModel *s) { return s->sessionID() == saved.id; }, 1},
        {"a session saved nowhere is replaced by a new one in the card's folder", replaced,
         [&](AgentViewModel *s) {
             return s->sessionID() != *replaced.sessionID
                    && QDir(s->workingDirectory().toLocalFile()).canonicalPath() == QDir(m_home.root()).canonicalPath();
         },
         1},
        {"a live session naming the card is adopted", claimed, [&](AgentViewModel *s) { return s == claimant; }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype liveBefore = made.live().size();
        AgentViewModel *session = runTask(boards.ensureCardSession(*boards.board(board.id), c.card));
        ASSERT_TRUE(session);
        EXPECT_TRUE(c.expected(session));
        EXPECT_EQ(made.live().size(), liveBefore + c.newSessions);
        EXPECT_EQ(cached(c.card.id).sessionID, session->sessionID());
        ASSERT_TRUE(session->boardRef());
        EXPECT_EQ(session->boardRef()->cardID, c.card.id);
        EXPECT_EQ(session->boardRef()->cardTitle, c.card.title);
        // The board's skills join the session's, none twice whatever the case.
        EXPECT_EQ(session->sessionSkills(), session == claimant ? (QStringList{u"lint"_s, u"Review"_s})
                                                                : (QStringList{u"Lint"_s, u"Review"_s}));
        // Asked again: the same live session.
        EXPECT_EQ(runTask(boards.ensureCardSession(*boards.board(board.id), cached(c.card.id))), session);
        EXPECT_EQ(made.live().size(), liveBefore + c.newSessions);
    }
    runTask(boards.flush());
    EXPECT_EQ(boards.store()->load(board.id)->toJson(), boards.board(board.id)->toJson());
}

TEST_F(BoardMainRoadTest, OpeningABlankCardSessionSeedsItOnceWithATurnAboutTheCard)
{
    makeOnLoopback();
    const auto [board, card] = cardOnBoard(u"Opened"_s);
    model.setHandler(scriptedTurns({
        {u"Work on the board card \"Opened\" on board \"Shop\"."_s, {{.text = u"I have read the card."_s, .cost = 0.01}}},
    }));
    const auto workingEvents = [&] {
        return details(card.id).count(u"pellox commented: Working on it"_s);
    };

    AgentViewModel *session = runTask(boards.openCardSession(board, card));
    ASSERT_TRUE(session);
    EXPECT_EQ(workingEvents(), 1);
    ASSERT_TRUE(waitFor([&] { return details(card.id).contains(u"pellox commented: Posted a summary"_s); },
                        std::chrono::seconds(60)))
        << details(card.id).join(u'\n').toStdString();
    EXPECT_EQ(cached(card.id).comments.last().body, u"I have read the card."_s);
    ASSERT_TRUE(waitFor([&] { return !session->isRunning(); }));

    // No longer blank: opened again, nothing is sent.
    const qsizetype asked = model.requests().size();
    EXPECT_EQ(runTask(boards.openCardSession(*boards.board(board.id), cached(card.id))), session);
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(workingEvents(), 1);
    EXPECT_EQ(model.requests().size(), asked);
}

TEST_F(BoardMainRoadTest, InstructionsQueuedWhileATurnRunsStartOneAfterEachSuccessfulTurn)
{
    makeOnLoopback();
    const auto [board, card] = cardOnBoard(u"Login page"_s);
    QStringList turns;
    model.setHandler([&](const RecordedRequest &request) {
        const QJsonObject body = bodyOf(request);
        for (const QString &instruction : {u"Write the form"_s, u"Style it"_s, u"Test it"_s}) {
            if (!body.contains(u"tools"_s) || !userMessageHasLine(body, instruction))
                continue;
            turns << instruction;
            ScriptedResponse reply = ScriptedReply{.text = instruction + u": done."_s}.response(u"call_0"_s);
            // The first turn is still under way when the others are queued.
            if (instruction == u"Write the form"_s)
                for (BodyChunk &chunk : reply.chunks)
                    chunk.delayMs = 200;
            return reply;
        }
        return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
    });
    const auto userComments = [&] {
        QStringList out;
        for (const Comment &comment : cached(card.id).comments)
            if (comment.author == u"user"_s)
                out << comment.body;
        return out;
    };

    boards.tagCard(card.id, u"Write the form"_s, QueuedInstruction::Executor::pellox);
    ASSERT_TRUE(waitFor([&] { return !turns.isEmpty(); }));
    boards.tagCard(card.id, u"Style it"_s, QueuedInstruction::Executor::pellox);
    boards.tagCard(card.id, u"Test it"_s, QueuedInstruction::Executor::pellox);
    // Both are on the card at once, waiting in order.
    EXPECT_EQ(userComments(), (QStringList{u"@pellox Write the form"_s, u"@pellox Style it"_s, u"@pellox Test it"_s}));
    ASSERT_TRUE(waitFor([&] { return cached(card.id).queue.size() == 2; }));
    EXPECT_EQ(cached(card.id).queue[0].text, u"Style it"_s);
    EXPECT_EQ(turns, QStringList{u"Write the form"_s});

    ASSERT_TRUE(waitFor([&] { return details(card.id).count(u"pellox commented: Posted a summary"_s) == 3; },
                        std::chrono::seconds(90)))
        << details(card.id).join(u'\n').toStdString();
    EXPECT_EQ(turns, (QStringList{u"Write the form"_s, u"Style it"_s, u"Test it"_s}));
    EXPECT_TRUE(cached(card.id).queue.isEmpty());
    EXPECT_EQ(cached(card.id).comments.last().body, u"Test it: done."_s);
}
