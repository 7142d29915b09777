// The card sheet's actions in the real application, on a card opened from
// the canvas: a codex stand-in's question answered from the sheet resumes
// its recorded session; the banner of a move the agent made in a running
// turn reverts it; "Open Session" leaves the boards for the card's session,
// stored or started on the card's work; the header's delete asks first. Card turns run against a loopback server
// speaking OpenRouter's stream format. Each state is saved in both schemes.
#include "AppModel/Boards/BoardsViewModel.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Boards/BoardCanvasView.h"
#include "AppUI/Boards/ColumnView.h"
#include "AppUI/CardDetail/CardDetailSections.h"
#include "AppUI/CardDetail/CardDetailView.h"
#include "AppUI/SessionPane/SessionView.h"
#include "AppUI/Shell/SidebarTabButton.h"
#include "Support/Ids.h"
#include "support/app/SeededSession.h"
#include "support/app/WidgetDriving.h"
#include "support/app/e2e/BoardTurnsHarness.h"
#include "support/app/e2e/CardSheetApp.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedReply;
using test::ScriptedResponse;

// A board "Shop" with the columns Todo, Doing and Review, its one card
// "Login page" in Doing, working in the project folder "shop".
class CardActionsEndToEnd : public test::BoardTurnsHarness {
protected:
    void seed(const std::optional<QUuid> &sessionID = std::nullopt, const QList<Card> &others = {})
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        board = seedBoard(u"Shop"_s);
        board.columns = {Column{.id = QUuid::createUuid(), .title = u"Todo"_s, .order = 0},
                         Column{.id = QUuid::createUuid(), .title = u"Doing"_s, .order = 1},
                         Column{.id = QUuid::createUuid(), .title = u"Review"_s, .order = 2}};
        card.id = QUuid::createUuid();
        card.title = u"Login page"_s;
        card.columnID = board.columns[1].id;
        card.targetDirectory = folder;
        card.sessionID = sessionID;
        card.updatedAt = QDateTime::currentDateTimeUtc();
        board.cards = {card};
        for (Card other : others) {
            other.columnID = board.columns[0].id;
            board.cards.append(other);
        }
        seedBoard(board);
    }

    // Starts the application, its card sessions on the loopback server, and
    // opens the card from the canvas.
    CardDetailView *startAndOpen()
    {
        start();
        sessionsOnLoopback();
        if (!waitFor([&] { return BoardsViewModel::shared().card(card.id).has_value(); }))
            return nullptr;
        return test::CardSheetApp::openFromCanvas(mainWindow(), board, board.columns[1]);
    }

    // The card as the board file holds it, or none.
    std::optional<Card> cardOnDisk() const
    {
        if (const std::optional<PersistedBoard> stored = boardOnDisk(board.id))
            for (const Card &each : stored->cards)
                if (each.id == card.id)
                    return each;
        return std::nullopt;
    }

    // Waits until the board file holds the card and `holds` is true of it.
    bool waitForDisk(const std::function<bool(const Card &)> &holds,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        return waitFor([&] {
            const std::optional<Card> stored = cardOnDisk();
            return stored && holds(*stored);
        }, timeout);
    }
    static bool hasComment(const Card &card, const std::function<bool(const Comment &)> &matches)
    {
        return std::any_of(card.comments.cbegin(), card.comments.cend(), matches);
    }

    // The row of the card in the canvas's column, -1 when it shows not there.
    int canvasRow(const QUuid &columnID) const
    {
        auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s, &mainWindow());
        ColumnView *column = canvas ? canvas->column(columnID) : nullptr;
        return column ? column->cards().rowOf(card.id) : -1;
    }

    // Types `text` into the sheet's composer and sends it with Return.
    static void sendFromComposer(CardDetailView *sheet, const QString &text)
    {
        QPlainTextEdit *composer = sheet->composerBar()->field();
        composer->setFocus();
        type(composer, text);
        QTest::keyClick(composer, Qt::Key_Return);
    }

    // Scrolls the sheet's sections to `widget`, as a user would to see it.
    static void scrollTo(CardDetailView *sheet, QWidget *widget)
    {
        auto *sections = find<QScrollArea>(u"cardSections"_s, sheet);
        if (!sections)
            return;
        // Once the rows just shown have their heights: the block's place
        // holds over a few passes of the event loop.
        QRect last;
        int steady = 0;
        waitFor([&] {
            sections->widget()->layout()->activate();
            const QRect now(widget->mapTo(sections->widget(), QPoint()), widget->size());
            steady = now == last ? steady + 1 : 0;
            last = now;
            sections->ensureWidgetVisible(widget, 0, 0);
            return steady >= 5;
        }, std::chrono::seconds(3));
    }

    // The delete confirmation the sheet shows, if any (a closed one may
    // linger until its deferred deletion).
    static QMessageBox *shownConfirmation(const CardDetailView *sheet)
    {
        for (QMessageBox *box : sheet->findChildren<QMessageBox *>(u"deleteCardConfirm"_s))
            if (box->isVisible())
                return box;
        return nullptr;
    }

    const QString folder = projects().path(u"shop"_s);
    PersistedBoard board;
    Card card;
};

TEST_F(CardActionsEndToEnd, ACodexQuestionAnsweredInTheSheetResumesItsSession)
{
    seed();
    model.setHandler(test::scriptedTurns({}));
    // The first run asks and ends; a resumed one records its arguments and finishes.
    agents.writeSignedIn(ExternalAgentID::codex,
                         "if [ \"$2\" = resume ]; then\n"
                         "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                         "\"text\":\"The button is blue now.\"}}\n"
                         "EVENTS\n"
                         "exit 0\n"
                         "fi\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\","
                         "\"text\":\"I need one decision.\\nNEEDS_INPUT: Which colour should the button be?\"}}\n"
                         "EVENTS\n");

    CardDetailView *sheet = startAndOpen();
    ASSERT_TRUE(sheet);
    BoardsViewModel &boards = BoardsViewModel::shared();
    auto *question = find<QWidget>(u"pendingQuestion"_s, sheet);
    ASSERT_TRUE(question);
    EXPECT_FALSE(question->isVisible());

    // The composer hands the work to codex, which asks.
    sendFromComposer(sheet, u"@codex Style the button"_s);
    ASSERT_TRUE(waitFor([&] { return question->isVisible(); }, std::chrono::seconds(60))) << activity(boards, card.id);
    EXPECT_EQ(find<QLabel>(u"questionText"_s, sheet)->text(), u"Which colour should the button be?"_s);
    ASSERT_TRUE(waitForDisk([](const Card &stored) {
        return stored.pendingQuestion && stored.externalSessionID == u"t-1"_s;
    })) << activity(boards, card.id);
    EXPECT_EQ(cardOnDisk()->externalSessionExecutor, QueuedInstruction::Executor::codex);
    QPlainTextEdit *answer = sheet->commentsSection()->answerField();
    EXPECT_EQ(answer->placeholderText(), u"Answer codex…"_s);
    auto *send = find<QPushButton>(u"sendAnswer"_s, sheet);
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(boards.card(card.id)->card.sessionID);
    AgentViewModel *session = WorkspaceViewModel::shared().liveSession(*boards.card(card.id)->card.sessionID);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return !session->isRunning(); }, std::chrono::seconds(30)));

    // The answer is typed and sent from the sheet.
    answer->setFocus();
    type(answer, u"Blue, like the logo"_s);
    EXPECT_TRUE(send->isEnabled());
    scrollTo(sheet, question);
    screenshot(u"question"_s, sheet);
    click(send);
    EXPECT_EQ(answer->toPlainText(), QString());
    ASSERT_TRUE(waitFor([&] { return !question->isVisible(); }));
    ASSERT_TRUE(waitForDisk([](const Card &stored) {
        return !stored.pendingQuestion && hasComment(stored, [](const Comment &comment) {
                   return comment.body == u"@codex Blue, like the logo"_s && comment.author != u"pellox"_s;
               });
    })) << activity(boards, card.id);

    // codex resumes its recorded session with the answer, and its reply lands.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(agents.recordedPath(u"args"_s)); }, std::chrono::seconds(60)))
        << activity(boards, card.id);
    const QStringList arguments = agents.arguments();
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.mid(0, 3), (QStringList{u"exec"_s, u"resume"_s, u"t-1"_s}));
    EXPECT_TRUE(arguments.last().contains(u"Blue, like the logo"_s)) << arguments.last().toStdString();
    ASSERT_TRUE(waitForDisk([](const Card &stored) {
        return hasComment(stored, [](const Comment &comment) { return comment.body == u"🤖 codex: The button is blue now."_s; });
    }, std::chrono::seconds(30))) << activity(boards, card.id);
    EXPECT_FALSE(cardOnDisk()->pendingQuestion);
    ASSERT_TRUE(waitFor([&] { return sheet->commentsSection()->rowCount() == int(boards.card(card.id)->card.comments.size()); }));
    EXPECT_FALSE(question->isVisible());
    // The newest comments, at the end of the conversation.
    if (auto *sections = find<QScrollArea>(u"cardSections"_s, sheet))
        sections->verticalScrollBar()->setValue(sections->verticalScrollBar()->maximum());
    screenshot(u"answered"_s, sheet);
}

TEST_F(CardActionsEndToEnd, RevertingTheAgentsMoveFromTheBannerPutsTheCardBack)
{
    seed();
    const QString cardID = Ids::uuidText(card.id);
    // The turn moves the card, then its next model call hangs: the move is
    // the card's last event while the turn runs.
    model.setHandler([cardID](const test::RecordedRequest &request) {
        const QJsonObject body = test::bodyOf(request);
        if (!body.contains(u"tools"_s) || !test::userMessageHasLine(body, u"Ship the login page"_s))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        if (test::toolResultsIn(body) == 0)
            return ScriptedResponse::eventStream(
                ScriptedReply{.toolName = u"card_move"_s,
                              .toolArguments = {{u"card_id"_s, cardID}, {u"to_column"_s, u"Review"_s}}}
                    .sse(u"call_0"_s),
                48);
        return ScriptedReply{.text = u"Shipped."_s}.paced(u"call_1"_s, 240'000);
    });

    CardDetailView *sheet = startAndOpen();
    ASSERT_TRUE(sheet);
    BoardsViewModel &boards = BoardsViewModel::shared();
    QWidget *banner = sheet->autoMoveBanner();
    EXPECT_FALSE(banner->isVisible());

    sendFromComposer(sheet, u"@pellox Ship the login page"_s);
    ASSERT_TRUE(waitFor([&] { return banner->isVisible(); }, std::chrono::seconds(60))) << activity(boards, card.id);
    EXPECT_EQ(find<QLabel>(u"autoMoveText"_s, sheet)->text(), u"pellox moved this card (Doing → Review)"_s);
    ASSERT_TRUE(waitForDisk([&](const Card &stored) { return stored.columnID == board.columns[2].id; }));
    ASSERT_TRUE(waitFor([&] { return canvasRow(board.columns[2].id) >= 0; }));
    ASSERT_TRUE(boards.card(card.id)->card.sessionID);
    AgentViewModel *session = WorkspaceViewModel::shared().liveSession(*boards.card(card.id)->card.sessionID);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isRunning());
    screenshot(u"moved"_s, sheet);

    // Revert: the turn stops and the card is back in Doing, on disk and on the canvas.
    auto *revert = find<QPushButton>(u"revertMove"_s, sheet);
    ASSERT_TRUE(revert);
    click(revert);
    ASSERT_TRUE(waitForDisk([&](const Card &stored) { return stored.columnID == board.columns[1].id; }))
        << activity(boards, card.id);
    ASSERT_TRUE(waitFor([&] { return !session->isRunning(); }, std::chrono::seconds(30)));
    const Card reverted = *cardOnDisk();
    EXPECT_TRUE(reverted.queue.isEmpty());
    const auto back = std::find_if(reverted.events.crbegin(), reverted.events.crend(), [](const CardEvent &event) {
        return event.kind == u"moved"_s;
    });
    ASSERT_NE(back, reverted.events.crend());
    EXPECT_EQ(back->detail, u"Review → Doing"_s);
    EXPECT_NE(back->actor, u"pellox"_s);
    ASSERT_TRUE(waitFor([&] { return canvasRow(board.columns[1].id) >= 0; }));
    EXPECT_LT(canvasRow(board.columns[2].id), 0);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(boards.lastMoveWasAuto(card.id));
    EXPECT_TRUE(sheet->isVisible());
    screenshot(u"reverted"_s, sheet);
}

TEST_F(CardActionsEndToEnd, OpenSessionLeavesTheBoardsForTheCardsSessionAndClosesTheSheet)
{
    PersistedSession stored = test::seededSession(u"Login page"_s, folder, QDateTime::currentDateTimeUtc(), false);
    stored.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"Sketch the login form"_s},
                      ChatMessage{.role = ChatMessage::Role::assistant, .content = u"The form has two fields."_s}};
    stored.transcript = {TranscriptLine{.role = u"user"_s, .body = u"Sketch the login form"_s},
                         TranscriptLine{.role = u"assistant"_s, .body = u"The form has two fields."_s}};
    seedSession(stored);
    seed(stored.id);
    model.setHandler(test::scriptedTurns({}));

    CardDetailView *sheet = startAndOpen();
    ASSERT_TRUE(sheet);
    QPointer<CardDetailView> guard(sheet);
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    EXPECT_FALSE(workspace.liveSession(stored.id));
    QMainWindow &window = mainWindow();
    auto *boardsTab = find<SidebarTabButton>(u"BoardsTab"_s, &window);
    ASSERT_TRUE(boardsTab && boardsTab->isActive());
    screenshot(u"card"_s, sheet);

    auto *openButton = find<QPushButton>(u"openSession"_s, sheet);
    ASSERT_TRUE(openButton);
    EXPECT_EQ(openButton->text(), u"Open Session"_s);
    click(openButton);

    // The stored session is reopened and shown in the main window; the sheet closes.
    ASSERT_TRUE(waitFor([&] { return !guard || !guard->isVisible(); }, std::chrono::seconds(30)));
    // The reopened stored session is the one selected.
    ASSERT_TRUE(waitFor([&] { return workspace.liveSession(stored.id) && workspace.selectedSession(); }));
    AgentViewModel *live = workspace.liveSession(stored.id);
    EXPECT_EQ(workspace.selectedSession(), live);
    auto *view = waitForVisible<SessionView>(u"SessionView"_s, std::chrono::seconds(10), &window);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->shows(live));
    QStringList shown;
    for (const TranscriptItem &item : live->transcript()->items())
        shown << item.body;
    EXPECT_TRUE(shown.contains(u"The form has two fields."_s)) << shown.join(u'\n').toStdString();
    EXPECT_FALSE(boardsTab->isActive());
    auto *sessionsTab = find<SidebarTabButton>(u"SessionsTab"_s, &window);
    ASSERT_TRUE(sessionsTab);
    EXPECT_TRUE(sessionsTab->isActive());
    auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s, &window);
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(canvas->isVisible());
    EXPECT_FALSE(canvas->openCard());
    // A session with a history is opened as it is: no turn starts.
    EXPECT_FALSE(live->isRunning());
    for (const test::RecordedRequest &request : model.requests())
        EXPECT_FALSE(test::isTurnRequest(request)) << test::lastUserText(test::bodyOf(request)).toStdString();
    EXPECT_EQ(BoardsViewModel::shared().card(card.id)->card.sessionID, stored.id);
    screenshot(u"session-opened"_s);
}

TEST_F(CardActionsEndToEnd, OpenSessionOnACardWithoutOneStartsASessionOnTheCardsWork)
{
    seed();
    model.setHandler([](const test::RecordedRequest &request) {
        const QJsonObject body = test::bodyOf(request);
        if (!body.contains(u"tools"_s) || !test::lastUserText(body).contains(u"Work on the board card"_s))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        return ScriptedResponse::eventStream(ScriptedReply{.text = u"I'll start with the form."_s, .cost = 0.01}.sse(u"call_0"_s), 48);
    });

    CardDetailView *sheet = startAndOpen();
    ASSERT_TRUE(sheet);
    QPointer<CardDetailView> guard(sheet);
    BoardsViewModel &boards = BoardsViewModel::shared();
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    // Nothing shows while the session opens: a second click comes before it is ready.
    click(find<QPushButton>(u"openSession"_s, sheet));
    click(find<QPushButton>(u"openSession"_s, sheet));

    // A session in the card's folder, started on the card's work, shown in the main window.
    ASSERT_TRUE(waitFor([&] { return !guard || !guard->isVisible(); }, std::chrono::seconds(60)))
        << activity(boards, card.id);
    ASSERT_TRUE(boards.card(card.id)->card.sessionID);
    AgentViewModel *live = workspace.liveSession(*boards.card(card.id)->card.sessionID);
    ASSERT_TRUE(live);
    EXPECT_EQ(workspace.selectedSession(), live);
    EXPECT_EQ(QDir(live->workingDirectory().toLocalFile()).canonicalPath(), QDir(folder).canonicalPath());
    auto *view = waitForVisible<SessionView>(u"SessionView"_s, std::chrono::seconds(10), &mainWindow());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->shows(live));
    QStringList asked;
    ASSERT_TRUE(waitFor([&] {
        for (const test::RecordedRequest &request : model.requests())
            if (test::isTurnRequest(request))
                asked << test::lastUserText(test::bodyOf(request));
        return !asked.isEmpty();
    }, std::chrono::seconds(30))) << activity(boards, card.id);
    EXPECT_TRUE(asked[0].contains(u"Login page"_s)) << asked[0].toStdString();
    ASSERT_TRUE(waitFor([&] { return !live->isRunning(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitForDisk([&](const Card &stored) {
        return stored.sessionID == live->sessionID() && hasComment(stored, [](const Comment &comment) {
                   return comment.author == u"pellox"_s && comment.body.contains(u"Starting work on this card"_s);
               });
    })) << activity(boards, card.id);
    ASSERT_TRUE(waitFor([&] {
        for (const TranscriptItem &item : live->transcript()->items())
            if (item.body.contains(u"I'll start with the form."_s))
                return true;
        return false;
    }));
    // Started once: one session of the card, one turn, one note on the card.
    ASSERT_TRUE(waitFor([&] { return !live->isRunning(); }));
    const Card started = *cardOnDisk();
    EXPECT_EQ(std::count_if(started.comments.cbegin(), started.comments.cend(),
                            [](const Comment &comment) { return comment.body.contains(u"Starting work on this card"_s); }),
              1);
    EXPECT_EQ(std::count_if(model.requests().cbegin(), model.requests().cend(),
                            [](const test::RecordedRequest &request) {
                                return test::isTurnRequest(request)
                                       && test::toolResultsIn(test::bodyOf(request)) == 0;
                            }),
              1);
    int ofTheCard = 0;
    for (const AgentViewModel *each : workspace.live())
        ofTheCard += each->boardRef() && each->boardRef()->cardID == card.id;
    EXPECT_EQ(ofTheCard, 1);
    screenshot(u"session-started"_s);
}

TEST_F(CardActionsEndToEnd, DeletingFromTheHeaderAsksFirstThenRemovesTheCardAndClosesTheSheet)
{
    Card other;
    other.id = QUuid::createUuid();
    other.title = u"Sign-up page"_s;
    other.updatedAt = QDateTime::currentDateTimeUtc();
    seed(std::nullopt, {other});
    model.setHandler(test::scriptedTurns({}));

    CardDetailView *sheet = startAndOpen();
    ASSERT_TRUE(sheet);
    QPointer<CardDetailView> guard(sheet);
    auto *remove = find<QToolButton>(u"deleteCard"_s, sheet);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), u"Delete this card"_s);

    for (const QString &choice : {u"Cancel"_s, u"Delete"_s}) {
        click(remove);
        QMessageBox *confirm = nullptr;
        ASSERT_TRUE(waitFor([&] { return (confirm = shownConfirmation(sheet)); }, std::chrono::seconds(5)))
            << choice.toStdString();
        EXPECT_EQ(confirm->text(), u"Delete \"Login page\"?"_s);
        EXPECT_EQ(confirm->informativeText(),
                  u"The card, its comments, activity, and queued work will be permanently removed."_s);
        screenshot(u"confirm-"_s + choice.toLower(), confirm);
        QPushButton *button = test::buttonWithText(confirm, choice);
        ASSERT_TRUE(button) << choice.toStdString();
        click(button);
        ASSERT_TRUE(waitFor([&] { return !shownConfirmation(sheet); }));
        if (choice == u"Cancel"_s) {
            // Kept: in the cache, on disk, on the canvas, and in the open sheet.
            EXPECT_TRUE(BoardsViewModel::shared().card(card.id));
            EXPECT_TRUE(cardOnDisk());
            EXPECT_GE(canvasRow(board.columns[1].id), 0);
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_FALSE(sheet->showsNotFound());
        }
    }

    // Gone from disk and the canvas, the sheet closed; the other card stays.
    ASSERT_TRUE(waitFor([&] { return !cardOnDisk(); })) << activity(BoardsViewModel::shared(), card.id);
    ASSERT_TRUE(waitFor([&] { return canvasRow(board.columns[1].id) < 0; }));
    EXPECT_TRUE(!guard || !guard->isVisible());
    const std::optional<PersistedBoard> stored = boardOnDisk(board.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->cards.size(), 1);
    EXPECT_EQ(stored->cards[0].id, other.id);
    auto *canvas = find<BoardCanvasView>(u"BoardCanvasView"_s, &mainWindow());
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(canvas->openCard());
    EXPECT_EQ(canvas->column(board.columns[1].id)->cards().rowCount(), 0);
    screenshot(u"deleted"_s);
}

} // namespace
} // namespace pellox
