#pragma once

#include "AppModel/Boards/BoardsViewModel.h"
#include "BoardKit/BoardStore.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace pellox::test {

// Boards and cards made for a test, with every required member filled in.
inline Column boardColumn(const QString &title, qint64 order)
{
    return Column{.id = QUuid::createUuid(), .title = title, .order = order};
}

inline Card boardCard(const QUuid &columnID, const QString &title, qint64 order = 0)
{
    Card card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.columnID = columnID;
    card.order = order;
    return card;
}

inline PersistedBoard boardWithColumns(const QString &title, const QStringList &columns)
{
    PersistedBoard board;
    board.id = QUuid::createUuid();
    board.title = title;
    board.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    board.updatedAt = board.createdAt;
    for (qsizetype i = 0; i < columns.size(); ++i)
        board.columns.append(boardColumn(columns.at(i), i));
    return board;
}

// A board whose columns, named by `columns`, hold the cards titled in
// `cards` (one list per column, in order); a title ending in "*" is a
// completed card, the star left off.
inline PersistedBoard boardWithCards(const QString &title, const QStringList &columns, const QList<QStringList> &cards)
{
    PersistedBoard board = boardWithColumns(title, columns);
    for (qsizetype c = 0; c < cards.size() && c < board.columns.size(); ++c) {
        for (qsizetype i = 0; i < cards.at(c).size(); ++i) {
            QString name = cards.at(c).at(i);
            const bool done = name.endsWith(u'*');
            if (done)
                name.chop(1);
            Card card = boardCard(board.columns[c].id, name, i);
            if (done)
                card.completed = true;
            board.cards << card;
        }
    }
    return board;
}

// The id of the board's first card with that title.
inline QUuid cardTitled(const PersistedBoard &board, const QString &title)
{
    for (const Card &card : board.cards) {
        if (card.title == title)
            return card.id;
    }
    return {};
}

// A board model over a real board store in a temporary folder. Boards the
// test writes with `stored` are in the cache once `start` has loaded them.
class BoardsFixture {
public:
    BoardsFixture() = default;
    ~BoardsFixture()
    {
        if (boards)
            runTask(boards->flush());
        boards.reset();
    }

    PersistedBoard stored(const PersistedBoard &board)
    {
        store->save(board);
        return board;
    }
    BoardsViewModel &start()
    {
        boards = std::make_unique<BoardsViewModel>(store);
        runTask(boards->load());
        return *boards;
    }
    // The board as a fresh store reads it from disk.
    std::optional<PersistedBoard> onDisk(const QUuid &id) const
    {
        BoardStore fresh(BoardStore::Options{.directory = folder.root()});
        return fresh.load(id);
    }
    // Every write asked for so far has run.
    void settle() { runTask(boards->flush()); }
    // The cached board, which a test expects to exist.
    PersistedBoard cached(const QUuid &id) const
    {
        const PersistedBoard *board = boards->board(id);
        EXPECT_NE(board, nullptr);
        return board ? *board : PersistedBoard{};
    }
    Card cachedCard(const QUuid &id) const
    {
        const auto place = boards->card(id);
        EXPECT_TRUE(place.has_value());
        return place ? place->card : Card{};
    }

    TempWorkspace folder;
    std::shared_ptr<BoardStore> store = std::make_shared<BoardStore>(BoardStore::Options{.directory = folder.root()});
    std::unique_ptr<BoardsViewModel> boards;
};

} // namespace pellox::test
