// The card session broker on its own: no board model, but a real workspace
// with real sessions, and a real board store whose files are the cards it
// reads and the place its adoptions are written to (each write on a worker
// thread, so it yields as the board model's writes do).
#include "AppModel/Boards/CardSessionBroker.h"

#include "support/app/BoardsFixture.h"
#include "support/app/WorkspaceFixture.h"

#include <QCoroFuture>
#include <QDir>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Changes one board file on a worker thread and ends once it is written;
// `onceWritten` runs on this thread between the two.
QCoro::Task<> editStoredBoard(std::shared_ptr<BoardStore> store, QUuid boardID,
                              std::function<void(PersistedBoard &)> edit, std::function<void()> onceWritten = {})
{
    // The store pointer, id and edit are captured by value, so the worker owns what it uses even
    // if the caller's frame is gone. When the board can't be loaded nothing is saved, though
    // `onceWritten` still runs afterwards.
    QFuture<void> written = QtConcurrent::run([store, boardID, edit] {
        std::optional<PersistedBoard> board = store->load(boardID);
        if (!board)
            return;
        edit(*board);
        store->save(*board);
    });
    // The coroutine suspends here and its caller gets the task back while the write is under way.
    // The hook below runs before anyone awaiting that task resumes, which is what lets a test act
    // between the write and the broker's next step.
    co_await written;
    if (onceWritten)
        onceWritten();
}

// Answers the broker's questions by reading the board files again each time, so a test can change
// a board behind the broker's back and see whether the change is picked up. The callbacks capture
// this fixture, so the broker must not outlive the members they use.
class CardSessionBrokerTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        make();
        broker = std::make_unique<CardSessionBroker>(access());
    }

    CardSessionBroker::Access access()
    {
        return {
            .workspace = [this] { return workspace.get(); },
            .askToNotify = [] {},
            .card = [this](const QUuid &cardID) { return storedCard(cardID); },
            .board =
                [this](const QUuid &boardID) -> const PersistedBoard * {
                    // The callback returns a plain pointer, so the loaded board has to live in a
                    // member. The next read replaces it, which means a caller may use the pointer
                    // only until then. A board that can't be loaded gives null.
                    m_lastRead = boardStore->load(boardID);
                    return m_lastRead ? &*m_lastRead : nullptr;
                },
            .attachmentsDirectory = [this](const QUuid &cardID) -> std::optional<QString> {
                return boardStore->attachmentsDirectory(cardID);
            },
            .setCardSession =
                [this](QUuid cardID, QUuid sessionID) {
                    // The broker names only the card, so its board has to be looked up to know
                    // which file to write. The edit then finds the card again by id, because the
                    // worker loads its own fresh copy of the board.
                    const std::optional<CardSessionBroker::CardPlace> place = storedCard(cardID);
                    return writing(place ? place->board.id : QUuid(), sessionID, [=](PersistedBoard &b) {
                        for (Card &card : b.cards)
                            if (card.id == cardID)
                                card.sessionID = sessionID;
                    });
                },
            .setColumnActionSession =
                [this](QUuid boardID, QUuid columnID, QUuid sessionID) {
                    // The board id is given here, so no lookup is needed. If no column has this
                    // id, the board is saved unchanged.
                    return writing(boardID, sessionID, [=](PersistedBoard &b) {
                        for (Column &column : b.columns)
                            if (column.id == columnID)
                                column.actionSessionID = sessionID;
                    });
                },
        };
    }

    // A write of `sessionID` as a card's or column's session, with the hooks
    // below run once around it.
    QCoro::Task<> writing(QUuid boardID, QUuid sessionID, std::function<void(PersistedBoard &)> edit)
    {
        // The hook is moved out of the member before the write starts, so it belongs to this write
        // alone and a later one won't run it again. The session id is bound now, for when the
        // write ends.
        std::function<void()> after;
        if (onceWritten)
            after = [hook = std::exchange(onceWritten, {}), sessionID] { hook(sessionID); };
        // A QCoro task starts running when it is called, so the write is already handed to the
        // worker when this line returns.
        QCoro::Task<> written = editStoredBoard(boardStore, boardID, std::move(edit), std::move(after));
        // Runs on this thread before the broker receives the task, so a session closed here is
        // gone before the broker can wait for the write. The exchange empties the member first,
        // which keeps the hook to a single run.
        if (asWriteStarts)
            std::exchange(asWriteStarts, {})(sessionID);
        return written;
    }

    // The card as its board file holds it now.
    std::optional<CardSessionBroker::CardPlace> storedCard(const QUuid &cardID) const
    {
        // Only the card id is known, so the listed boards are loaded one after another until one
        // holds the card. No match gives an empty result.
        for (const BoardSummary &summary : boardStore->list(false))
            if (const std::optional<PersistedBoard> board = boardStore->load(summary.id))
                for (const Card &card : board->cards)
                    if (card.id == cardID)
                        return CardSessionBroker::CardPlace{*board, card};
        return std::nullopt;
    }
    std::optional<QUuid> storedSessionID(const QUuid &cardID) const
    {
        // Empty both for a card that is not found and for one that names no session.
        const auto place = storedCard(cardID);
        return place ? place->card.sessionID : std::nullopt;
    }
    // A new live session on the home folder, not isolated.
    AgentViewModel *spawn()
    {
        return runTask(workspace->spawnCardSession(QUrl::fromLocalFile(m_home.root()), false));
    }
    AgentViewModel *ensure(const PersistedBoard &board, const Card &card)
    {
        // The broker hands back a QPointer, so a null here means either that it gave no session or
        // that the session has since been deleted.
        return runTask(broker->ensureCardSession(board, card)).data();
    }
    static bool sameFolder(const QUrl &folder, const QString &path)
    {
        // Canonical paths make a folder reached through a symbolic link equal to the folder
        // itself. Both folders must exist: canonicalPath is empty for a missing one, and two empty
        // paths would compare as equal.
        return QDir(folder.toLocalFile()).canonicalPath() == QDir(path).canonicalPath();
    }

    TempWorkspace m_boardFolder;
    // The initializer reads `m_boardFolder`, so the folder has to be declared before the store.
    std::shared_ptr<BoardStore> boardStore = std::make_shared<BoardStore>(BoardStore::Options{.directory = m_boardFolder.root()});
    std::optional<PersistedBoard> m_lastRead;
    // Each runs once, during the next write of a card's or column's session
    // (given that session's id): as it starts, or once it is on disk but
    // before the broker hears of it.
    std::function<void(QUuid)> asWriteStarts;
    std::function<void(QUuid)> onceWritten;
    // Goes before the workspace its sessions live in.
    std::unique_ptr<CardSessionBroker> broker;
};

} // namespace

TEST_F(CardSessionBrokerTest, ACardsSessionIsFoundLiveAdoptedReopenedOrMadeAndTheCardNamesIt)
{
    // This session is saved but not live, so reopening it adds one to the live list.
    const PersistedSession saved = storeSession(u"Earlier work"_s, m_home.root());
    const QString freshFolder = m_home.mkdir(u"fresh"_s);
    const QString lostFolder = m_home.mkdir(u"lost"_s);
    AgentViewModel *live = spawn();
    AgentViewModel *claimant = spawn();

    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    board.linkedDirectories = {u"/elsewhere"_s};
    const QUuid todo = board.columns[0].id;
    Card withLive = boardCard(todo, u"Live"_s, 0);
    withLive.sessionID = live->sessionID();
    // This card names no session. The only link is the board reference set on `claimant` below, so
    // the broker has to find the session from the live side.
    Card claimed = boardCard(todo, u"Claimed"_s, 1);
    Card withSaved = boardCard(todo, u"Saved"_s, 2);
    withSaved.sessionID = saved.id;
    Card fresh = boardCard(todo, u"Fresh"_s, 3);
    fresh.targetDirectory = freshFolder;
    Card lost = boardCard(todo, u"Lost"_s, 4);
    lost.sessionID = QUuid::createUuid(); // saved nowhere
    lost.targetDirectory = lostFolder;
    board.cards = {withLive, claimed, withSaved, fresh, lost};
    boardStore->save(board);
    claimant->setBoardRef(BoardRef{.boardID = board.id, .cardID = claimed.id, .cardTitle = u"Claimed"_s});

    const struct {
        const char *name;
        Card card;
        std::function<bool(AgentViewModel *)> expected;
        // How much the live list grows: 0 when a live session is found or adopted, 1 when one is
        // made or reopened.
        qsizetype newSessions;
    } cases[] = {
        {"the live session the card names", withLive, [&](AgentViewModel *s) { return s == live; }, 0},
        {"a live session working on the card, adopted", claimed, [&](AgentViewModel *s) { return s == claimant; }, 0},
        {"the card's saved session, reopened", withSaved, [&](AgentViewModel *s) { return s->sessionID() == saved.id; }, 1},
        {"a new session in the card's folder", fresh,
         [&](AgentViewModel *s) { return sameFolder(s->workingDirectory(), freshFolder); }, 1},
        {"a new session for a card whose session is saved nowhere", lost,
         [&](AgentViewModel *s) { return s->sessionID() != *lost.sessionID && sameFolder(s->workingDirectory(), lostFolder); },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sessions from earlier rows stay open, so the count is taken anew for each row.
        const qsizetype liveBefore = workspace->live().size();
        AgentViewModel *session = ensure(board, c.card);
        ASSERT_TRUE(session);
        EXPECT_TRUE(c.expected(session));
        EXPECT_EQ(workspace->live().size(), liveBefore + c.newSessions);
        // For the claimed, fresh and lost cards the id in the file is new, so this also shows that
        // the broker went through setCardSession.
        EXPECT_EQ(storedSessionID(c.card.id), session->sessionID());
        // Wired with the card as its file holds it.
        ASSERT_TRUE(session->boardRef());
        // The claimant was given only the ids and the card title, so the board's title and colour
        // must have been filled in when it was adopted.
        EXPECT_EQ(*session->boardRef(), (BoardRef{board.id, c.card.id, u"Shop"_s, c.card.title, board.resolvedColor()}));
        // The board's linked folder comes first, then the card's own attachments folder.
        EXPECT_EQ(session->referenceDirectories(),
                  (QList<QUrl>{QUrl::fromLocalFile(u"/elsewhere"_s),
                               QUrl::fromLocalFile(boardStore->attachmentsDirectory(c.card.id))}));
        // Asked again, with the card as the caller last saw it: the same session.
        EXPECT_EQ(ensure(board, c.card), session);
        EXPECT_EQ(workspace->live().size(), liveBefore + c.newSessions);
    }
}

TEST_F(CardSessionBrokerTest, AsksWhileACardsSessionIsBeingMadeShareIt)
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
    const Card card = boardCard(board.columns[0].id, u"Wanted three times"_s);
    board.cards = {card};
    boardStore->save(board);
    const qsizetype liveBefore = workspace->live().size();

    // Each runs until it waits: the first for the new session, the others for the first.
    std::vector<QCoro::Task<QPointer<AgentViewModel>>> asks;
    // All three asks are under way before any of them is awaited, which is what makes them
    // overlap. Tasks can be moved but not copied, hence the std::vector.
    for (int i = 0; i < 3; ++i)
        asks.push_back(broker->ensureCardSession(board, card));
    QList<AgentViewModel *> handed;
    for (auto &ask : asks)
        handed << runTask(std::move(ask)).data();

    // Three null results would also be equal to each other, so the first is checked before they
    // are compared.
    ASSERT_TRUE(handed[0]);
    EXPECT_EQ(handed, (QList<AgentViewModel *>(3, handed[0])));
    // One new session for three asks: without sharing, the count would grow by up to three.
    EXPECT_EQ(workspace->live().size(), liveBefore + 1);
    EXPECT_EQ(storedSessionID(card.id), handed[0]->sessionID());
    // By now the shared work has ended, so this ask has to find the finished session rather than
    // join one in the making.
    EXPECT_EQ(ensure(board, card), handed[0]);
    EXPECT_EQ(workspace->live().size(), liveBefore + 1);
}

// Runs four ways of getting a session against three moments of closing it, twelve cases in all. A
// closed session must give a null result even though its id has already been written to the board
// file.
TEST_F(CardSessionBrokerTest, ASessionClosedWhileItIsWrittenAsTheCardsOrColumnsIsNotHandedOut)
{
    enum class Closed { never, asTheWriteStarts, onceItIsOnDisk };
    enum class Path { adoptedByACard, madeForACard, adoptedByAColumn, madeForAColumn };
    const struct {
        const char *name;
        Closed closed;
    } moments[] = {
        {"left open", Closed::never},
        {"closed as the write starts", Closed::asTheWriteStarts},
        // Out of the live list, not yet deleted.
        {"closed once the write is on disk", Closed::onceItIsOnDisk},
    };
    const struct {
        const char *name;
        Path path;
    } paths[] = {
        {"a card adopting a live session", Path::adoptedByACard},
        {"a card's new session", Path::madeForACard},
        {"a column adopting a live session", Path::adoptedByAColumn},
        {"a column's new action session", Path::madeForAColumn},
    };
    for (const auto &[pathName, path] : paths) {
        for (const auto &[name, closed] : moments) {
            SCOPED_TRACE(std::string(pathName) + ", " + name);
            // A board of its own: no session of an earlier case works on it.
            PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s});
            const Card card = boardCard(board.columns[0].id, u"Claimed"_s);
            board.cards = {card};
            boardStore->save(board);
            const bool forColumn = path == Path::adoptedByAColumn || path == Path::madeForAColumn;
            // Whether the session comes into being during the ask decides how the live counts
            // below change.
            const bool made = path == Path::madeForACard || path == Path::madeForAColumn;
            if (path == Path::adoptedByACard || path == Path::adoptedByAColumn) {
                AgentViewModel *claimant = spawn();
                // A board reference has one field for both uses, so a session working on a column
                // carries the column's id as its `cardID`.
                claimant->setBoardRef(BoardRef{.boardID = board.id,
                                               .cardID = forColumn ? board.columns[0].id : card.id,
                                               .cardTitle = card.title});
            }
            // The session closed, which may go at once.
            QPointer<AgentViewModel> written;
            // Kept apart from the pointer, which turns null once the session is deleted.
            std::optional<QUuid> writtenID;
            // Refers to locals of this round, so it must have run before the round ends. A failed
            // ASSERT inside it leaves only this lambda, not the test.
            const auto close = [&](QUuid sessionID) {
                for (AgentViewModel *session : workspace->live())
                    if (session->sessionID() == sessionID)
                        written = session;
                ASSERT_TRUE(written);
                writtenID = sessionID;
                // Closed after the loop, because closing takes the session out of the list being
                // walked.
                workspace->close(written->id());
            };
            // At most one hook is set per round, and none when the session is left open.
            if (closed == Closed::asTheWriteStarts)
                asWriteStarts = close;
            if (closed == Closed::onceItIsOnDisk)
                onceWritten = close;
            // Taken after the claimant was spawned, so an adopted session is already counted while
            // a made one is not.
            const qsizetype liveBefore = workspace->live().size();

            AgentViewModel *handed = forColumn ? runTask(broker->ensureColumnActionSession(board, board.columns[0])).data()
                                               : ensure(board, card);
            // The id was written either way.
            const std::optional<PersistedBoard> stored = boardStore->load(board.id);
            ASSERT_TRUE(stored);
            const std::optional<QUuid> storedID =
                forColumn ? stored->columns[0].actionSessionID : storedSessionID(card.id);
            ASSERT_TRUE(storedID);
            if (closed != Closed::never) {
                EXPECT_EQ(handed, nullptr);
                // The write is not undone: the file still names the session that was closed.
                EXPECT_EQ(storedID, writtenID);
                // An adopted session was in the count and is now gone, so the list is one shorter.
                // A made one was added and removed again, so the count is as before.
                EXPECT_EQ(workspace->live().size(), liveBefore - (made ? 0 : 1));
                // Leaving the live list and being deleted are separate steps, so the deletion is
                // waited for.
                EXPECT_TRUE(waitFor([&] { return deletedOnceIdle(written); }));
            } else {
                ASSERT_TRUE(handed);
                EXPECT_EQ(*storedID, handed->sessionID());
                // A made session adds one, while an adopted one was counted from the start.
                EXPECT_EQ(workspace->live().size(), liveBefore + (made ? 1 : 0));
            }
        }
    }
}

TEST_F(CardSessionBrokerTest, AWiredSessionReadsItsCardAsItStandsUntilTheBrokerIsGone)
{
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Todo"_s, u"Doing"_s});
    Card card = boardCard(board.columns[0].id, u"Login page"_s);
    card.complexity = u"involved"_s;
    board.cards = {card};
    boardStore->save(board);
    AgentViewModel *session = ensure(board, card);
    ASSERT_TRUE(session);
    // The first call fetches the function the broker set on the session, and the second runs it.
    // The text is therefore built when it is asked for, not when the session is wired.
    EXPECT_EQ(session->routingHint()(), u"Card: Login page (complexity: involved). "_s);
    // The card's complexity picks the model tier: "involved" gives frontier here, and "simple"
    // gives minimal after the edit below.
    EXPECT_EQ(session->delegatedComplexityTier()(), ModelTier::frontier);
    EXPECT_TRUE(session->boardTurnContext()().contains(u"Current column: Todo"_s));

    // The edit goes straight to the board file and the broker isn't told. The new title, tier and
    // column can show up below only if the functions read the card again on each call.
    runTask(editStoredBoard(boardStore, board.id, [](PersistedBoard &b) {
        b.cards[0].title = u"Sign-in page"_s;
        b.cards[0].complexity = u"simple"_s;
        b.cards[0].columnID = b.columns[1].id;
    }));
    EXPECT_EQ(session->routingHint()(), u"Card: Sign-in page (complexity: simple). "_s);
    EXPECT_EQ(session->delegatedComplexityTier()(), ModelTier::minimal);
    EXPECT_TRUE(session->boardFraming()().contains(u"Sign-in page"_s));
    EXPECT_TRUE(session->boardTurnContext()().contains(u"Current column: Doing"_s));

    // The session outlives the broker and keeps its functions, so they have to notice that the
    // broker is gone and answer with nothing instead of reaching into it.
    broker.reset();
    EXPECT_EQ(session->routingHint()(), QString());
    // No tier at all, rather than a default one.
    EXPECT_EQ(session->delegatedComplexityTier()(), std::nullopt);
    EXPECT_EQ(session->boardFraming()(), QString());
    EXPECT_EQ(session->boardTurnContext()(), QString());
}

TEST_F(CardSessionBrokerTest, AColumnsActionSessionIsAdoptedOrMadeInItsHomeAndTheColumnNamesIt)
{
    const QString home = m_home.mkdir(u"batch"_s);
    AgentViewModel *claimant = spawn();
    PersistedBoard board = boardWithColumns(u"Shop"_s, {u"Made"_s, u"Claimed"_s});
    board.linkedDirectories = {home, u"/elsewhere"_s};
    // Only the first column has an action, and its target folder is where the new session must
    // work. The second is reached through the claimant's board reference, which carries that
    // column's id.
    board.columns[0].action = ColumnAction{.instruction = u"Summarise"_s, .scope = u"aggregate"_s, .targetDirectory = home};
    boardStore->save(board);
    claimant->setBoardRef(BoardRef{.boardID = board.id, .cardID = board.columns[1].id, .cardTitle = u"Claimed"_s});

    const struct {
        const char *name;
        qsizetype index;
        std::function<bool(AgentViewModel *)> expected;
        qsizetype newSessions;
        // The board's linked folders but the one the session works in.
        QStringList references;
    } cases[] = {
        {"a new session in the action's folder", 0, [&](AgentViewModel *s) { return sameFolder(s->workingDirectory(), home); },
         1, {u"/elsewhere"_s}},
        {"a live session working on the column, adopted", 1, [&](AgentViewModel *s) { return s == claimant; }, 0,
         {home, u"/elsewhere"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Column &column = board.columns[c.index];
        const qsizetype liveBefore = workspace->live().size();
        AgentViewModel *session = runTask(broker->ensureColumnActionSession(board, column)).data();
        ASSERT_TRUE(session);
        EXPECT_TRUE(c.expected(session));
        EXPECT_EQ(workspace->live().size(), liveBefore + c.newSessions);
        const std::optional<PersistedBoard> stored = boardStore->load(board.id);
        ASSERT_TRUE(stored);
        const Column &written = stored->columns[c.index];
        EXPECT_EQ(written.actionSessionID, session->sessionID());
        ASSERT_TRUE(session->boardRef());
        // The reference holds the column's id in place of a card's, and the title is the column's
        // with " action" added, so "Made" becomes "Made action".
        EXPECT_EQ(*session->boardRef(), (BoardRef{board.id, column.id, u"Shop"_s, column.title + u" action"_s,
                                                  board.resolvedColor()}));
        QList<QUrl> references;
        for (const QString &folder : c.references)
            references << QUrl::fromLocalFile(folder);
        // The made session works in `home`, so only /elsewhere is left to refer to. The claimant
        // works in the parent of that folder, so both linked folders stay. Unlike a card's
        // session, neither gets an attachments folder.
        EXPECT_EQ(session->referenceDirectories(), references);
        EXPECT_FALSE(session->boardFraming()().isEmpty());
        // Asked again with the column as its file holds it: the same live session.
        EXPECT_EQ(runTask(broker->ensureColumnActionSession(*stored, written)).data(), session);
        EXPECT_EQ(workspace->live().size(), liveBefore + c.newSessions);
    }
}
