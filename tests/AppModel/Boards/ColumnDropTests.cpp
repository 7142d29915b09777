// Drops on a column of the board canvas: what each dropped text does to the
// board, through the real board model.
#include "AppModel/Boards/ColumnDrop.h"

#include "AppModel/Boards/ColumnPresenter.h"
#include "support/app/BoardsFixture.h"
#include "support/Printers.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

using DropKind = ColumnDrop::Decision::Kind;

// Todo: A, X, B, C (X completed, so hidden where the column hides completed
// cards); Doing: D; Done: empty.
struct DropBoard {
    // Only two card lists are given for three columns, so Done starts empty. The star on "X*"
    // marks the card completed and is not part of its title.
    PersistedBoard board = boardWithCards(u"B"_s, {u"Todo"_s, u"Doing"_s, u"Done"_s},
                                          {{u"A"_s, u"X*"_s, u"B"_s, u"C"_s}, {u"D"_s}});

    // Turns the table's readable names into real drop texts, since the ids differ from run to run.
    // "column:0" becomes the payload of the first stored column and "A" that of card A; text that
    // matches neither passes through as it is, as "hello" and "column:nope" do.
    QString payload(const QString &what) const
    {
        // Exactly eight characters means the prefix and one digit. "column:nope" is longer and so
        // reaches the drop code unaltered. The digit is used as an index without a bounds check,
        // so the table may name only columns 0 to 2.
        if (what.size() == 8 && what.startsWith(u"column:"_s) && what.back().isDigit()) {
            const int column = what.mid(7).toInt();
            return ColumnDrop::columnPayload(board.columns[column].id);
        }
        if (const QUuid id = cardTitled(board, what); !id.isNull())
            return ColumnDrop::cardPayload(id);
        return what;
    }
};

// Lists hidden cards too, because it reads the board and not a presenter. An empty column gives an
// empty string.
QString titlesIn(const PersistedBoard &board, const QUuid &column)
{
    QStringList out;
    for (const Card &card : board.cardsIn(column))
        out << card.title;
    return out.join(u',');
}

// Goes by the columns' order values, so a moved column shows up here even if its place in the
// stored list stays the same.
QString columnTitles(const PersistedBoard &board)
{
    QStringList out;
    for (const Column &column : orderedColumns(board))
        out << column.title;
    return out.join(u',');
}

} // namespace

TEST(ColumnDrop, PayloadsAreUpperCaseIds)
{
    const QUuid id = QUuid::createUuid();
    const QString card = ColumnDrop::cardPayload(id);
    // 36 characters are a UUID with its hyphens and without braces.
    EXPECT_EQ(card.size(), 36);
    EXPECT_EQ(card, card.toUpper());
    EXPECT_EQ(ColumnDrop::columnPayload(id), u"column:"_s + card);
}

TEST(ColumnDrop, FullIndexPastAHiddenCard)
{
    DropBoard b;
    b.board.columns[0].hideCompleted = true;
    const ColumnPresenter todo(b.board, b.board.columns[0], {});
    const QUuid column = b.board.columns[0].id;
    // Shown: A, B, C of A, X, B, C.
    const struct {
        // `visible` counts only shown cards, `full` counts the hidden ones as well. Shown card 1
        // is B, which stands at 2 in A, X, B, C. Values outside the shown cards, here -1, 3 and 7,
        // come back unchanged.
        qsizetype visible;
        qsizetype full;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {-1, -1}, {3, 3}, {7, 7}};
    for (const auto &c : cases)
        EXPECT_EQ(ColumnDrop::fullIndex(b.board, column, todo.cards(), c.visible), c.full) << c.visible;
}

TEST(ColumnDrop, DropsOnCardsAndColumnsTable)
{
    // Todo, Doing and the columns afterwards, as "A,X,B,C".
    const QString todo = u"A,X,B,C"_s;
    const QString doing = u"D"_s;
    const QString columns = u"Todo,Doing,Done"_s;
    // A card dropped on a card of its own column lands in front of it. A onto B gives X,A,B,C, and
    // A onto X leaves the order alone although the decision is still a reorder. Dropped on the
    // column itself, the card goes to the end. A card from another column goes to the end in both
    // cases, so D dropped on the second card gives A,X,B,C,D.
    const struct {
        const char *what;
        bool hideCompleted;
        int column;                // the column dropped on
        // An index among the shown cards. With X hidden, 2 means C, so A lands between B and C and
        // X keeps its place: X,B,A,C.
        std::optional<int> onCard; // the shown card dropped on; none: the column itself
        std::optional<QString> dragged;
        DropKind kind;
        QString todo;
        QString doing;
        QString columns;
    } cases[] = {
        {"first onto second: no change", false, 0, 1, u"A"_s, DropKind::reorder, todo, doing, columns},
        {"first onto third: between second and third", false, 0, 2, u"A"_s, DropKind::reorder, u"X,A,B,C"_s, doing,
         columns},
        {"last onto second", false, 0, 1, u"C"_s, DropKind::reorder, u"A,C,X,B"_s, doing, columns},
        {"past a hidden card: A onto C", true, 0, 2, u"A"_s, DropKind::reorder, u"X,B,A,C"_s, doing, columns},
        {"onto itself", false, 0, 0, u"A"_s, DropKind::refuse, todo, doing, columns},
        {"a hidden card of the column onto a card", true, 0, 0, u"X"_s, DropKind::refuse, todo, doing, columns},
        {"an unknown id onto a card", false, 0, 0, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
         DropKind::refuse, todo, doing, columns},
        {"a column onto a card", false, 0, 0, u"column:1"_s, DropKind::refuse, todo, doing, columns},
        {"foreign text onto a card", false, 0, 0, u"hello"_s, DropKind::refuse, todo, doing, columns},
        {"nothing onto a card", false, 0, 0, std::nullopt, DropKind::refuse, todo, doing, columns},
        {"another column's card onto a card", false, 0, 1, u"D"_s, DropKind::move, u"A,X,B,C,D"_s, u""_s, columns},
        {"a card of the column onto the column", false, 0, {}, u"A"_s, DropKind::reorder, u"X,B,C,A"_s, doing, columns},
        {"the last card onto the column", false, 0, {}, u"C"_s, DropKind::reorder, todo, doing, columns},
        {"another column's card onto the column", false, 1, {}, u"B"_s, DropKind::move, u"A,X,C"_s, u"D,B"_s, columns},
        {"foreign text onto the column", false, 0, {}, u"hello"_s, DropKind::refuse, todo, doing, columns},
        {"nothing onto the column", false, 0, {}, std::nullopt, DropKind::refuse, todo, doing, columns},
        {"a column onto another", false, 2, {}, u"column:0"_s, DropKind::moveColumn, todo, doing,
         u"Doing,Done,Todo"_s},
        {"a column onto itself", false, 1, {}, u"column:1"_s, DropKind::moveColumn, todo, doing, columns},
        {"a column payload without an id", false, 1, {}, u"column:nope"_s, DropKind::refuse, todo, doing, columns},
    };
    for (const auto &c : cases) {
        DropBoard b;
        b.board.columns[0].hideCompleted = c.hideCompleted;
        const QUuid todoID = b.board.columns[0].id;
        const QUuid doingID = b.board.columns[1].id;
        BoardsFixture f;
        // The board is stored before the view model starts, so it is there from the first load.
        f.stored(b.board);
        BoardsViewModel &boards = f.start();
        // The decision is made on this copy. `column` refers into it, so it has to stay alive
        // until the drop has been applied.
        const PersistedBoard before = f.cached(b.board.id);
        const Column &column = before.columns[c.column];
        const ColumnPresenter shown(before, column, {});
        // No text at all is a different input from text that names nothing; both end in a refusal.
        const std::optional<QString> text = c.dragged ? std::optional(b.payload(*c.dragged)) : std::nullopt;
        const ColumnDrop::Decision decision =
            c.onCard ? ColumnDrop::onCard(before, column.id, shown.cards(), *c.onCard, text)
                     : ColumnDrop::onColumn(before, column.id, shown.columnIndex(), text);
        EXPECT_EQ(decision.kind, c.kind) << c.what;
        // Refused decisions are applied as well, which shows that they leave the board as it was.
        ColumnDrop::apply(boards, before.id, column.id, decision);
        // A move to another column completes after the drop.
        EXPECT_TRUE(eventually([&] { return titlesIn(f.cached(b.board.id), doingID) == c.doing; })) << c.what;
        // Read only after the wait above, so a card that moved has also left its old column.
        const PersistedBoard after = f.cached(b.board.id);
        EXPECT_EQ(titlesIn(after, todoID), c.todo) << c.what;
        EXPECT_EQ(columnTitles(after), c.columns) << c.what;
        // The stored board is compared only after settling, since the checks above look at the
        // cached one.
        f.settle();
        EXPECT_EQ(titlesIn(*f.onDisk(b.board.id), todoID), c.todo) << c.what;
    }
}
