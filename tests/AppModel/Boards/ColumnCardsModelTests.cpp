// The shown-card rows of a column: a new list arrives as row moves,
// insertions, removals and changed rows, never as a reset.
#include "AppModel/Boards/ColumnCardsModel.h"

#include "support/app/BoardsFixture.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

// Each character of `titles` names one card, so "BACD" gives four cards in that order. A title
// missing from the pool yields a default-constructed Card instead of failing.
QList<Card> cardsNamed(const QHash<QString, Card> &pool, const QString &titles)
{
    QList<Card> out;
    for (const QChar c : titles)
        out << pool.value(QString(c));
    return out;
}

// Joins the display text of the rows from top to bottom. That is the one-letter-per-card form of
// the table, so the model's order compares directly with `to`.
QString rows(const ColumnCardsModel &model)
{
    QString out;
    for (int i = 0; i < model.rowCount(); ++i)
        out += model.index(i).data().toString();
    return out;
}

} // namespace

TEST(ColumnCardsModel, NewListsArriveAsRowEditsTable)
{
    QHash<QString, Card> pool;
    const QUuid column = QUuid::createUuid();
    for (const QString &t : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s})
        pool.insert(t, boardCard(column, t));
    // The counts are signals, one per row: filling an empty model with ABC takes three insertions,
    // not one range of three. From ABCD to EDCB, A goes, E comes, and two moves are enough to
    // reverse B, C and D.
    const struct {
        QString from, to;
        int moves, inserts, removes;
    } cases[] = {
        {u"ABCD"_s, u"BACD"_s, 1, 0, 0},
        {u"ABCD"_s, u"DABC"_s, 1, 0, 0},
        {u"ABCD"_s, u"ABD"_s, 0, 0, 1},
        {u"ABD"_s, u"ABCD"_s, 0, 1, 0},
        {u"ABCD"_s, u"EDCB"_s, 2, 1, 1},
        {u""_s, u"ABC"_s, 0, 3, 0},
        {u"ABC"_s, u""_s, 0, 0, 3},
    };
    for (const auto &c : cases) {
        ColumnCardsModel model;
        // In Warning mode the tester logs a breach of the item-model contract and does not itself
        // fail the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.setCards(cardsNamed(pool, c.from));
        // The spies attach after the starting list is set, so its own insertions are not counted.
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setCards(cardsNamed(pool, c.to));
        EXPECT_EQ(rows(model), c.to) << c.from.toStdString() << " > " << c.to.toStdString();
        EXPECT_EQ(moved.size(), c.moves) << c.to.toStdString();
        EXPECT_EQ(inserted.size(), c.inserts) << c.to.toStdString();
        EXPECT_EQ(removed.size(), c.removes) << c.to.toStdString();
        EXPECT_EQ(reset.size(), 0);
        // Both lists draw on the same pool, so a card present in both is unchanged and its row has
        // nothing to announce.
        EXPECT_EQ(changed.size(), 0) << "unchanged cards repaint nothing";
    }
}

TEST(ColumnCardsModel, AnEditedCardChangesOnlyItsRowAndDragsItsId)
{
    const QUuid column = QUuid::createUuid();
    QList<Card> cards{boardCard(column, u"A"_s), boardCard(column, u"B"_s), boardCard(column, u"C"_s)};
    ColumnCardsModel model;
    model.setCards(cards);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    cards[1].title = u"B2"_s;
    cards[2].order = 9; // not shown on a chip
    model.setCards(cards);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    // The new order is stored even though no signal announced it.
    EXPECT_EQ(model.cardAt(2).order, 9);
    EXPECT_EQ(model.rowOf(cards[2].id), 2);
    EXPECT_EQ(model.rowOf(QUuid::createUuid()), -1);

    // The caller owns the object mimeData returns, so the pointer frees it.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1)}));
    ASSERT_TRUE(mime);
    // This is the form ColumnDrop::cardPayload gives: 36 upper-case characters without braces.
    EXPECT_EQ(mime->text(), cards[1].id.toString(QUuid::WithoutBraces).toUpper());
}
