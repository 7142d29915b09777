// Card work: the queue, the card's own session, turn ends folded into the
// card and questions posted on it; over a real workspace whose sessions have
// no usable model, so nothing they are given starts a turn.
#include "AppModel/Boards/BoardFeedback.h"
#include "AppModel/Boards/BoardsViewModel.h"

#include "BoardKit/BoardNotification.h"
#include "support/Deadlines.h"
#include "support/app/NotifyingWorkspaceFixture.h"
#include "support/external/AgentStandIns.h"

#include "support/KeyringLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Drives the boards view model through composer texts, turn ends, column actions and deletions,
// then checks the cached cards, the feedback messages, the desktop notifications and, in places,
// the board on disk. A test calls makeWithBoards before anything else, then puts a board straight
// into the cache, usually with boardWithCard. Much of the work finishes after the call that began
// it, so tests wait with runTask or eventually before they read results. Cards are read as copies,
// so a test must read a card again after each step it wants to see.
class BoardCardWorkTest : public NotifyingWorkspaceFixture {
protected:
    // The card sessions here must find no back-end key (so no turn starts):
    // other suites store and remove them in the one test keyring.
    const pellox::test::KeyringLock m_keyringLock;

    // The feedback object is attached before any test builds its workspace, so the messages raised
    // by card work can be read and counted in `feedback`.
    void SetUp() override
    {
        NotifyingWorkspaceFixture::SetUp();
        boards.setFeedback(&feedback);
    }
    // A board with one card working in `folder`.
    std::pair<PersistedBoard, Card> boardWithCard(const QString &folder)
    {
        PersistedBoard board = boardWithColumns(u"Work"_s, {u"Todo"_s, u"Done"_s});
        // The list holds the card's own folder, an empty entry and one other folder. Only
        // "/elsewhere" is expected among the session's reference directories, so the first two
        // entries prove that the working folder and blanks are left out.
        board.linkedDirectories = {folder, u""_s, u"/elsewhere"_s};
        board.skills = QStringList{u"Lint"_s, u"Review"_s};
        Card card = boardCard(board.columns[0].id, u"Fix login"_s);
        card.targetDirectory = folder;
        // The session wiring test depends on this value: "simple" is what gives the minimal model
        // tier and the complexity text in the routing hint.
        card.complexity = u"simple"_s;
        board.cards = {card};
        boards.replaceInCache(board);
        // Both values are snapshots. Later edits go to the cache alone, so use these for ids and
        // original values and `cached` for the present state.
        return {board, card};
    }
    // The id must belong to a card in a cached board, because the lookup is dereferenced without a
    // check.
    Card cached(const QUuid &id) { return boards.card(id)->card; }
    // Gives each comment as "author: body" in the card's own order, so one comparison covers
    // authorship, text, order and count.
    QStringList bodies(const QUuid &id)
    {
        QStringList out;
        for (const Comment &comment : cached(id).comments)
            out << comment.author + u": "_s + comment.body;
        return out;
    }

    BoardFeedback feedback;
};

} // namespace

TEST_F(BoardCardWorkTest, ComposerTexts)
{
    makeWithBoards();
    // Three texts go in and two comments come out. The blank text is dropped, the bare mention has
    // no instruction after it and so stays a plain comment, and the note loses its outer
    // whitespace. None of them queues work or raises a message.
    const auto [board, card] = boardWithCard(m_home.root());
    boards.submitCardComposer(card.id, u"  \n "_s);
    boards.submitCardComposer(card.id, u"@pellox"_s);
    boards.submitCardComposer(card.id, u" just a note \n"_s);
    EXPECT_EQ(bodies(card.id), (QStringList{u"user: @pellox"_s, u"user: just a note"_s}));
    EXPECT_TRUE(cached(card.id).queue.isEmpty());
    EXPECT_TRUE(feedback.messages().isEmpty());

    // A card in no cached board: no board changes, and the user still hears of it.
    const QJsonObject before = boards.board(board.id)->toJson();
    boards.submitCardComposer(QUuid::createUuid(), u"@pellox lost work"_s);
    ASSERT_TRUE(eventually([&] { return feedback.messages().size() == 1; }, std::chrono::seconds(10)));
    // The message quotes the instruction without its mention, even though there is no card to
    // queue it on.
    EXPECT_EQ(feedback.messages()[0].text, u"Agent working on \"lost work\""_s);
    // Comparing the whole board as JSON catches a change to any saved field, not just to the
    // card's comments or queue.
    EXPECT_EQ(boards.board(board.id)->toJson(), before);
    EXPECT_EQ(boards.boards().size(), 1);
}

TEST_F(BoardCardWorkTest, TwoInstructionsMakeOneSessionAndWaitWhileNoModelCanRun)
{
    WorkspaceViewModel &made = makeWithBoards();
    // Sessions are counted from here, so the later check means that two instructions together
    // added exactly one.
    const qsizetype liveBefore = made.live().size();
    const auto [board, card] = boardWithCard(m_home.root());
    // A question left from earlier is planted so that the test can see new instructions clear it.
    boards.applyToCache(card.id, [](Card &c) { c.pendingQuestion = u"old question"_s; });

    // The mention is found in mid-sentence and in another letter case. The words before it are
    // dropped: the queue gets "write the notes" and the comment reads "@pellox write the notes".
    boards.submitCardComposer(card.id, u"Hey @Pellox write the notes"_s);
    // Here the executor is passed in and the text carries no mention. The text is trimmed, and the
    // comment still gets the "@pellox" prefix, so both routes leave the same kind of trace on the
    // card.
    boards.tagCard(card.id, u"  then test them "_s, QueuedInstruction::Executor::pellox);
    // Both messages must be in before the session and the queue are read, since the work behind
    // the two calls is not finished when they return.
    ASSERT_TRUE(eventually([&] { return feedback.messages().size() == 2; }, std::chrono::seconds(20)));

    EXPECT_EQ(made.live().size(), liveBefore + 1);
    const Card after = cached(card.id);
    ASSERT_TRUE(after.sessionID);
    AgentViewModel *session = made.liveSession(*after.sessionID);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isRunning());
    // Nothing could start: both wait, in order, and no one said work began.
    ASSERT_EQ(after.queue.size(), 2);
    EXPECT_EQ(after.queue[0].text, u"write the notes"_s);
    EXPECT_EQ(after.queue[1].text, u"then test them"_s);
    EXPECT_EQ(bodies(card.id), (QStringList{u"user: @pellox write the notes"_s, u"user: @pellox then test them"_s}));
    EXPECT_FALSE(after.pendingQuestion);
    QStringList told{feedback.messages()[0].text, feedback.messages()[1].text};
    // Sorted because the order of the two messages is not part of the rule. The order of the queue
    // is, and it is checked by index above.
    told.sort();
    EXPECT_EQ(told, (QStringList{u"Agent working on \"then test them\""_s, u"Agent working on \"write the notes\""_s}));

    // The session is wired with the card.
    ASSERT_TRUE(session->boardRef());
    EXPECT_EQ(*session->boardRef(), (BoardRef{board.id, card.id, u"Work"_s, u"Fix login"_s, u"#7C5CFF"_s}));
    EXPECT_TRUE(session->sessionSkills().contains(u"Lint"_s));
    // The card's folder and the empty link are gone, and the card's attachments directory comes
    // after the remaining linked folder.
    EXPECT_EQ(session->referenceDirectories(),
              (QList<QUrl>{QUrl::fromLocalFile(u"/elsewhere"_s), QUrl::fromLocalFile(*boards.attachmentsDirectory(card.id))}));
    // This accessor and the two below return callables, so the second pair of parentheses
    // evaluates them against the card as it is now.
    EXPECT_EQ(session->delegatedComplexityTier()(), ModelTier::minimal);
    EXPECT_EQ(session->routingHint()(), u"Card: Fix login (complexity: simple). "_s);
    EXPECT_FALSE(session->boardFraming()().isEmpty());

    // The board on disk has the link and the waiting queue.
    runTask(boards.flush());
    // The flush must finish first, otherwise the file could still lack the latest edits and the
    // comparison would fail by timing alone.
    EXPECT_EQ(boards.store()->load(board.id)->toJson(), boards.board(board.id)->toJson());
}

TEST_F(BoardCardWorkTest, TurnEndsAreRecordedOnTheCard)
{
    makeWithBoards();
    // One session serves all the rows. It is tied to each row's card through the card's sessionID
    // and untied at the end of the row, so a turn end finds only the current card.
    AgentViewModel *session = spawn();
    // A cost of 0.5 reads "$0.50" and 0.004 reads "$0.0040", while a zero cost is left out of the
    // event and leaves the card's total unset. A summary needs a successful turn, an answer that
    // is not blank and no comment made by a tool during the turn. It is trimmed and cut at 4000
    // characters, so 5000 come out as 4000.
    const struct {
        bool success;
        double cost;
        QString answer;
        bool commentedByTool;
        QString event;
        std::optional<QString> summary;
        std::optional<double> total;
    } cases[] = {
        {true, 0.5, u"  word\n"_s, false, u"Ran a turn · $0.50"_s, u"word"_s, 0.5},
        {false, 0.004, u"half done"_s, false, u"Turn stopped · $0.0040"_s, std::nullopt, 0.004},
        {true, 0, u"done"_s, false, u"Ran a turn"_s, u"done"_s, std::nullopt},
        {true, 0, u"done"_s, true, u"Ran a turn"_s, std::nullopt, std::nullopt},
        {true, 0, u" \n "_s, false, u"Ran a turn"_s, std::nullopt, std::nullopt},
        {true, 0, QString(5000, u'x'), false, u"Ran a turn"_s, QString(4000, u'x'), std::nullopt},
    };
    for (const auto &c : cases) {
        // A new board for each row gives a card without events, comments or cost, which the exact
        // counts below rely on.
        auto [board, card] = boardWithCard(m_home.root());
        boards.applyToCache(card.id, [&](Card &cd) { cd.sessionID = session->sessionID(); });
        if (c.commentedByTool)
            boards.cardsCommentedThisTurn.insert(card.id);
        // The card's "Agent working" toast goes with its turn's end, whatever the outcome.
        feedback.cardDispatched(u"the work"_s, card.id);
        // Counted after the "Agent working" message was added. The turn's end takes that one away
        // and a success adds another, so a successful row keeps the count and a failed row ends
        // one lower.
        const qsizetype messages = feedback.messages().size();
        boards.sessionTurnDidComplete(session->sessionID(), c.success, c.cost, c.answer);
        EXPECT_EQ(feedback.messages().size(), messages - 1 + (c.success ? 1 : 0));
        for (const FeedbackMessage &message : feedback.messages())
            EXPECT_NE(message.text, u"Agent working on \"the work\""_s);
        if (c.success) {
            EXPECT_EQ(feedback.messages().last().text, u"Turn finished on \"Fix login\""_s);
            EXPECT_EQ(feedback.messages().last().type, MessageType::success);
            // The finish message is of the kind that goes away by itself, unlike the "Agent
            // working" one.
            EXPECT_TRUE(feedback.messages().last().expires);
        }
        // The turn never moves its card.
        EXPECT_EQ(cached(card.id).columnID, card.columnID);
        // The feedback changes within the call but the card's record may come later, so the test
        // waits for the first event and then flushes before it reads the card.
        ASSERT_TRUE(eventually([&] { return !cached(card.id).events.isEmpty(); }, std::chrono::seconds(10)));
        runTask(boards.flush());
        const Card after = cached(card.id);
        EXPECT_EQ(after.events[0].detail, c.event);
        EXPECT_EQ(after.events[0].kind, u"ranTurn"_s);
        // For a free turn this compares against an unset value, so a stored zero would fail.
        EXPECT_EQ(after.costUSD, c.total);
        // The mark counts for one turn only. If it stayed, the next turn's answer would not be
        // posted as a summary.
        EXPECT_FALSE(boards.cardsCommentedThisTurn.contains(card.id));
        // With a summary the card has two events, the turn first and "Posted a summary" last.
        // Without one the turn's event stands alone.
        if (c.summary) {
            ASSERT_EQ(after.comments.size(), 1);
            EXPECT_EQ(after.comments[0].body, *c.summary);
            EXPECT_EQ(after.events.last().detail, u"Posted a summary"_s);
        } else {
            EXPECT_TRUE(after.comments.isEmpty());
            EXPECT_EQ(after.events.size(), 1);
        }
        // Out of the way of the next row.
        boards.applyToCache(card.id, [](Card &cd) { cd.sessionID.reset(); });
    }
    // A session that belongs to nothing changes nothing.
    const QJsonObject before = boards.boards().first().toJson();
    boards.sessionTurnDidComplete(QUuid::createUuid(), true, 1, u"x"_s);
    // The flush lets any write that the call might have begun finish before the boards are
    // compared.
    runTask(boards.flush());
    EXPECT_EQ(boards.boards().first().toJson(), before);
}

TEST_F(BoardCardWorkTest, TheSameQuestionTwiceIsPostedOnce)
{
    makeWithBoards();
    // Three calls with two different questions leave two comments and two events: the repeat adds
    // neither, and the new question is posted as usual.
    const auto [board, card] = boardWithCard(m_home.root());
    runTask(boards.postInputNeeded(card.id, u"Which branch?"_s));
    runTask(boards.postInputNeeded(card.id, u"Which branch?"_s));
    runTask(boards.postInputNeeded(card.id, u"Which tag?"_s));
    EXPECT_EQ(bodies(card.id), (QStringList{u"pellox: ❓ I have a question: Which branch? — open this card's session to answer."_s,
                                            u"pellox: ❓ I have a question: Which tag? — open this card's session to answer."_s}));
    EXPECT_EQ(cached(card.id).events.size(), 2);
    EXPECT_EQ(cached(card.id).events[0].detail, u"Question for you"_s);
    // A question asked by pellox is answered in the card's session, so it is not kept as pending.
    // The external agent's question further down is kept, because its answer comes back through
    // the composer.
    EXPECT_FALSE(cached(card.id).pendingQuestion);
}

TEST_F(BoardCardWorkTest, ColumnActionsPerCardAndBatch)
{
    makeWithBoards();
    PersistedBoard board = boardWithColumns(u"Work"_s, {u"Todo"_s, u"Review"_s, u"Batch"_s});
    // The ids are taken before the board goes into the cache. Review is used for the action run
    // per card and Batch for the one run over the whole column.
    const QUuid review = board.columns[1].id, batch = board.columns[2].id;
    for (int i = 0; i < 3; ++i)
        board.cards << boardCard(review, u"r%1"_s.arg(i), i);
    // All 25 cards share one folder, which is why the batch session is expected to work there. The
    // number returns in the text of the start notification.
    for (int i = 0; i < 25; ++i) {
        Card card = boardCard(batch, u"b%1"_s.arg(i), i);
        card.targetDirectory = m_home.root();
        board.cards << card;
    }
    boards.replaceInCache(board);

    // Nothing without an action; the permission stays unless given.
    boards.runColumnAction(board.id, review);
    // The last argument sets agentMayAdvanceInto. The call after it passes nullopt with the same
    // action, and the false set here has to survive that.
    boards.setColumnAction(board.id, review,
                           ColumnAction{.instruction = u"Review it "_s + QString(90, u'y'), .scope = u"perCard"_s, .trigger = u"manual"_s},
                           false);
    boards.setColumnAction(board.id, review, boards.board(board.id)->columns[1].action, std::nullopt);
    EXPECT_EQ(boards.board(board.id)->columns[1].agentMayAdvanceInto, false);
    boards.runColumnAction(board.id, review);
    // A run per card gives every card its own session and queue entry. The wait ends only when all
    // the cards have both, since checking after the first would race with the rest.
    ASSERT_TRUE(eventually([&] {
        for (const Card &card : boards.board(board.id)->cardsIn(review))
            if (card.queue.isEmpty() || !card.sessionID)
                return false;
        return true;
    }, std::chrono::seconds(30)));
    for (const Card &card : boards.board(board.id)->cardsIn(review)) {
        EXPECT_EQ(card.queue.first().text, u"Review it "_s + QString(90, u'y'));
        // The instruction has 100 characters, 10 for "Review it " and 90 of filler. The event
        // keeps the first 80, which is 10 plus 70, and counts the other 20.
        EXPECT_EQ(card.events.last().detail, u"Ran Review action: Review it "_s + QString(70, u'y') + u"…(20 more chars)"_s);
        EXPECT_EQ(card.events.last().actor, u"user"_s);
    }

    boards.setColumnAction(board.id, batch, ColumnAction{.instruction = u"Summarise"_s, .scope = u"aggregate"_s}, std::nullopt);
    const qsizetype posted = server.notifyCalls().size();
    // An aggregate run opens one session for the column and stores its id on the column, not on
    // the cards.
    runTask(boards.triggerAggregateRun(board.id, batch));
    const Column column = boards.board(board.id)->columns[2];
    ASSERT_TRUE(column.actionSessionID);
    AgentViewModel *action = workspace->liveSession(*column.actionSessionID);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->workingDirectory(), QUrl::fromLocalFile(m_home.root()));
    EXPECT_EQ(action->boardRef()->cardTitle, u"Batch action"_s);
    // For a column action the card id in the reference holds the column's id, so code that reads
    // boardRef cannot assume that it names a card.
    EXPECT_EQ(action->boardRef()->cardID, batch);
    ASSERT_TRUE(eventually([&] { return server.notifyCalls().size() == posted + 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(server.notifyCalls().last().body, BoardNotification::columnActionStarted(u"Batch"_s, u"Work"_s, 25).body);

    // Asked twice while busy: one mark; a failed turn drops it, a successful one runs once.
    action->setIsRunning(true);
    // A run asked for while the action's session is busy is only marked as pending. The marks are
    // kept by column id, so asking twice leaves one.
    runTask(boards.triggerAggregateRun(board.id, batch));
    runTask(boards.triggerAggregateRun(board.id, batch));
    EXPECT_TRUE(boards.pendingAggregateRuns.contains(batch));
    action->setIsRunning(false);
    // The failed turn ends with the mark still set. The mark must go without a new run, which is
    // why only one more notification is expected by the end of the test.
    boards.sessionTurnDidComplete(action->sessionID(), false, 0, {});
    EXPECT_FALSE(boards.pendingAggregateRuns.contains(batch));
    action->setIsRunning(true);
    runTask(boards.triggerAggregateRun(board.id, batch));
    action->setIsRunning(false);
    // A successful turn uses up the mark and starts the waiting run, seen here as the second start
    // notification.
    boards.sessionTurnDidComplete(action->sessionID(), true, 0, {});
    ASSERT_TRUE(eventually([&] { return server.notifyCalls().size() == posted + 2; }, std::chrono::seconds(10)));
    // A call on the notifier's connection is answered only after every Notify
    // sent on it before has reached the server.
    const QDBusPendingCall behind = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        server.uniqueName(), u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s,
        u"GetServerInformation"_s));
    ASSERT_TRUE(eventually([&] { return behind.isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(server.notifyCalls().size(), posted + 2);
}

TEST_F(BoardCardWorkTest, ActionSessionFolders)
{
    makeWithBoards();
    // The rows follow the order of preference: the action's own folder if it is not empty, then
    // the one folder the cards agree on, then the first linked folder, then the home directory.
    // Cards with "/a", "" and "/a" agree on "/a" because blanks and repeats do not count. Cards
    // with "/a" and "/b" disagree, so "/linked" is taken.
    const struct {
        std::optional<QString> target;
        QStringList cardFolders;
        QStringList linked;
        QString home;
    } cases[] = {
        {u"/target"_s, {u"/a"_s}, {u"/linked"_s}, u"/target"_s},
        {u""_s, {u"/a"_s, u""_s, u"/a"_s}, {u"/linked"_s}, u"/a"_s},
        {std::nullopt, {u"/a"_s, u"/b"_s}, {u"/linked"_s, u"/second"_s}, u"/linked"_s},
        {std::nullopt, {u"/a"_s, u"/b"_s}, {}, QDir::homePath()},
    };
    for (const auto &c : cases) {
        PersistedBoard board = boardWithColumns(u"B"_s, {u"Batch"_s});
        board.linkedDirectories = c.linked;
        board.columns[0].action = ColumnAction{.instruction = u"x"_s, .scope = u"aggregate"_s, .targetDirectory = c.target};
        for (const QString &folder : c.cardFolders) {
            Card card = boardCard(board.columns[0].id, u"c"_s);
            card.targetDirectory = folder;
            board.cards << card;
        }
        EXPECT_EQ(boards.actionHomeDirectory(board, board.columns[0]), c.home);
    }
}

TEST_F(BoardCardWorkTest, AnExternalAgentsQuestionWaitsOnTheCardAndTheAnswerResumesItsSession)
{
    makeWithBoards();
    const auto [board, card] = boardWithCard(m_home.root());
    test::AgentStandIns agents;
    AgentViewModel *session = runTask(boards.ensureCardSession(board, card));
    ASSERT_TRUE(session);
    session->setExternalAgentEnv(agents.env());
    // The script writes its arguments to a file, separated by NUL characters so that spaces and
    // line breaks in them survive, and then prints two JSON events. The text after "NEEDS_INPUT:"
    // in the result becomes the question, and "c-7" is the session id to remember.
    agents.writeSignedIn(ExternalAgentID::claude,
                         "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-7\"}\n"
                         "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"c-7\","
                         "\"result\":\"I need one thing.\\nNEEDS_INPUT: Which database?\"}\n"
                         "EVENTS\n");
    const qsizetype posted = server.notifyCalls().size();
    boards.submitCardComposer(card.id, u"@claude set up storage"_s);
    ASSERT_TRUE(eventually([&] { return cached(card.id).pendingQuestion.has_value(); }, std::chrono::seconds(30)));
    Card after = cached(card.id);
    // Only the text after the marker is stored. The sentence before it is not part of the
    // question.
    EXPECT_EQ(after.pendingQuestion, u"Which database?"_s);
    // The id and its executor are kept together, since the id means something only to the agent
    // that gave it.
    EXPECT_EQ(after.externalSessionID, u"c-7"_s);
    EXPECT_EQ(after.externalSessionExecutor, QueuedInstruction::Executor::claude);
    EXPECT_TRUE(bodies(card.id).contains(
        u"pellox: ❓ claude has a question: Which database?\nReply with @claude <answer> to continue."_s));
    const BoardNotification::Text question = BoardNotification::inputNeeded(u"Fix login"_s, u"Work"_s, u"Which database?"_s);
    ASSERT_TRUE(eventually([&] {
        // The search starts at the earlier count and looks at every later call, because other
        // notifications may arrive around this one.
        for (qsizetype i = posted; i < server.notifyCalls().size(); ++i)
            if (server.notifyCalls()[i].summary == question.title && server.notifyCalls()[i].body == question.body)
                return true;
        return false;
    }, std::chrono::seconds(10)));
    // The first run has to be over before the script is replaced and the answer sent, so that the
    // answer starts a run of its own with the new script.
    ASSERT_TRUE(eventually([&] { return !session->isRunning(); }, std::chrono::seconds(30)));

    // The answer clears the question and resumes the agent's own session.
    agents.writeSignedIn(ExternalAgentID::claude,
                         "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"c-7\","
                         "\"result\":\"Set up with Postgres.\"}\n"
                         "EVENTS\n");
    boards.submitCardComposer(card.id, u"@claude Postgres"_s);
    // The question is cleared within the call itself, before the agent has replied.
    EXPECT_FALSE(cached(card.id).pendingQuestion);
    ASSERT_TRUE(eventually([&] { return bodies(card.id).contains(u"pellox: 🤖 claude: Set up with Postgres."_s); },
                           std::chrono::seconds(30)));
    const QStringList arguments = agents.arguments();
    const qsizetype resume = arguments.indexOf(u"--resume"_s);
    ASSERT_GE(resume, 0);
    // The id must come directly after the flag. QStringList::value gives an empty string when
    // nothing follows, so a missing id fails the check instead of reading past the end.
    EXPECT_EQ(arguments.value(resume + 1), u"c-7"_s);
    bool finishedEvent = false;
    for (const CardEvent &event : cached(card.id).events)
        finishedEvent = finishedEvent || event.detail == u"claude finished"_s;
    EXPECT_TRUE(finishedEvent);
    ASSERT_TRUE(eventually([&] { return !session->isRunning(); }, std::chrono::seconds(30)));
}

// A live session working on the card is adopted as its session through a
// board write; one closed during that write is not handed out.
TEST_F(BoardCardWorkTest, ASessionClosedWhileTheCardAdoptsItIsNotHandedOut)
{
    WorkspaceViewModel &made = makeWithBoards();
    for (const bool closeDuringTheWrite : {false, true}) {
        SCOPED_TRACE(closeDuringTheWrite ? "closed during the write" : "left open");
        auto [board, card] = boardWithCard(m_home.root());
        AgentViewModel *claimant = spawn();
        // The session claims the card through its board reference only. The card itself has no
        // sessionID yet, and adopting the session is what needs the board write.
        claimant->setBoardRef(BoardRef{.boardID = board.id, .cardID = card.id, .cardTitle = card.title});
        // A QPointer turns null when its object is destroyed, so the session can still be watched
        // after it has been closed.
        const QPointer<AgentViewModel> watched(claimant);
        // The coroutine starts running at the call and is held here without being awaited, which
        // leaves room to close the session before the adoption completes.
        QCoro::Task<AgentViewModel *> adopting = boards.ensureCardSession(board, card);
        if (closeDuringTheWrite)
            made.close(claimant->id());
        // The result counts only once the task has run to its end. A session closed in between
        // must come back as null, not as a pointer to an object about to be deleted.
        AgentViewModel *handed = runTask(std::move(adopting));
        if (closeDuringTheWrite) {
            EXPECT_EQ(handed, nullptr);
            EXPECT_TRUE(waitFor([&] { return deletedOnceIdle(watched); }));
        } else {
            EXPECT_EQ(handed, claimant);
        }
        runTask(boards.flush());
    }
}

TEST_F(BoardCardWorkTest, DeletingACardOrAColumnClosesItsLiveSession)
{
    WorkspaceViewModel &made = makeWithBoards();
    auto [board, card] = boardWithCard(m_home.root());
    AgentViewModel *cardSession = runTask(boards.ensureCardSession(board, card));
    ASSERT_TRUE(cardSession);
    const QUuid cardSessionID = cardSession->sessionID();
    AgentViewModel *columnSession = spawn();
    const QUuid columnSessionID = columnSession->sessionID();
    // Copied from the cache after the card got its session. Putting back the older `board` would
    // remove that link from the card, and deleting the card could then miss the session.
    PersistedBoard withAction = *boards.board(board.id);
    withAction.columns[1].actionSessionID = columnSessionID;
    boards.replaceInCache(withAction);

    boards.deleteCard(card.id);
    // Checked without waiting: the session must be gone from the workspace by the time deleteCard
    // returns. The same holds for the column below.
    EXPECT_FALSE(made.liveSession(cardSessionID));
    EXPECT_FALSE(boards.card(card.id));
    boards.deleteColumn(board.id, board.columns[1].id);
    EXPECT_FALSE(made.liveSession(columnSessionID));
    EXPECT_EQ(boards.board(board.id)->columns.size(), 1);
}
