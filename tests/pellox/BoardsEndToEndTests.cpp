// Task boards in the real application: a "@pellox" instruction sent on a
// card runs in the card's own session against a loopback server speaking
// OpenRouter's stream format, and its board tools' comment and move land in
// the board file; a codex stand-in's question then marks the main window's
// Boards tab and is posted as the input-needed notification. Each state is
// saved as a screenshot in the light and dark schemes.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Shell/SidebarTabButton.h"
#include "Support/Ids.h"
#include "support/app/e2e/BoardTurnsHarness.h"

#include <QDir>
#include <QMainWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedReply;

class BoardsEndToEnd : public test::BoardTurnsHarness {};

TEST_F(BoardsEndToEnd, ACardsInstructionRunsInItsOwnSessionAndAnAgentsQuestionMarksTheBoardsTab)
{
    const QString folder = projects().path(u"shop"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = u"Shop"_s;
    board.createdAt = QDateTime::currentDateTimeUtc();
    board.updatedAt = board.createdAt;
    board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0},
                     Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 1}};
    Card card;
    card.id = QUuid::createUuid();
    card.title = u"Login page"_s;
    card.columnID = board.columns[0].id;
    card.targetDirectory = folder;
    board.cards = {card};
    seedBoard(board);
    const QString cardID = Ids::uuidText(card.id);
    model.setHandler(test::scriptedTurns({
        {u"Add a login page"_s,
         {
             {.toolName = u"card_comment"_s, .toolArguments = {{u"card_id"_s, cardID}, {u"body"_s, u"Started on the form."_s}}},
             {.toolName = u"card_move"_s, .toolArguments = {{u"card_id"_s, cardID}, {u"to_column"_s, u"Doing"_s}}},
             {.text = u"The login page is under way."_s, .cost = 0.02},
         }},
    }));
    agents.writeSignedIn(ExternalAgentID::codex,
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                         "\"text\":\"I need one decision.\\nNEEDS_INPUT: Which colour should the button be?\"}}\n"
                         "EVENTS\n");

    start();
    sessionsOnLoopback();
    BoardsViewModel &boards = BoardsViewModel::shared();
    ASSERT_TRUE(waitFor([&] { return boards.card(card.id).has_value(); }));
    QMainWindow &window = mainWindow();
    auto *boardsTab = find<SidebarTabButton>(u"BoardsTab"_s, &window);
    ASSERT_TRUE(boardsTab);
    EXPECT_FALSE(boardsTab->hasAttention());

    // The instruction runs in the card's own session, in the card's folder.
    boards.submitCardComposer(card.id, u"@pellox Add a login page"_s);
    ASSERT_TRUE(waitFor([&] {
        const std::optional<BoardsViewModel::CardPlace> place = boards.card(card.id);
        return place && place->card.sessionID && place->card.costUSD;
    }, std::chrono::seconds(60))) << activity(boards, card.id);
    AgentViewModel *session = WorkspaceViewModel::shared().liveSession(*boards.card(card.id)->card.sessionID);
    ASSERT_TRUE(session);
    EXPECT_EQ(QDir(session->workingDirectory().toLocalFile()).canonicalPath(), QDir(folder).canonicalPath());
    ASSERT_TRUE(session->boardRef());
    EXPECT_EQ(session->boardRef()->cardID, card.id);
    ASSERT_TRUE(waitFor([&] { return !session->isRunning(); }, std::chrono::seconds(30)));

    // Its board tools' comment and move are in the board file.
    ASSERT_TRUE(waitFor([&] {
        const std::optional<PersistedBoard> stored = boardOnDisk(board.id);
        return stored && !stored->cards.isEmpty() && stored->cards[0].costUSD;
    }));
    const PersistedBoard stored = *boardOnDisk(board.id);
    const Card onDisk = stored.cards[0];
    EXPECT_EQ(onDisk.columnID, board.columns[1].id);
    QStringList agentComments;
    for (const Comment &comment : onDisk.comments)
        if (comment.author == u"pellox"_s)
            agentComments << comment.body;
    EXPECT_TRUE(agentComments.contains(u"Started on the form."_s)) << agentComments.join(u'\n').toStdString();
    // The agent commented: its answer is not posted as a summary.
    EXPECT_FALSE(agentComments.contains(u"The login page is under way."_s));
    EXPECT_EQ(onDisk.events.last().detail, u"Ran a turn · $0.02"_s);
    EXPECT_EQ(onDisk.sessionID, session->sessionID());
    EXPECT_FALSE(boardsTab->hasAttention());
    screenshot(u"pellox-turn-ended"_s);

    // The codex stand-in asks; the card waits for the answer.
    boards.submitCardComposer(card.id, u"@codex Style the button"_s);
    ASSERT_TRUE(waitFor([&] { return boards.card(card.id)->card.pendingQuestion.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(boards.card(card.id)->card.pendingQuestion, u"Which colour should the button be?"_s);
    ASSERT_TRUE(waitFor([&] { return boardsTab->hasAttention(); }));
    EXPECT_EQ(boardsTab->toolTip(), u"A card needs your approval"_s);
    ASSERT_TRUE(waitFor([&] {
        return notified(BoardNotification::inputNeeded(u"Login page"_s, u"Shop"_s, u"Which colour should the button be?"_s));
    }));
    ASSERT_TRUE(waitFor([&] { return !session->isRunning(); }, std::chrono::seconds(30)));
    screenshot(u"codex-question"_s);

    // The Boards view (its canvas comes later) keeps the mark.
    click(boardsTab);
    ASSERT_TRUE(waitFor([&] { return boardsTab->isActive(); }));
    EXPECT_TRUE(boardsTab->hasAttention());
    screenshot(u"boards-tab"_s);
}

} // namespace
} // namespace pellox
