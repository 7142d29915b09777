/*
 * Implements the board's ordering operations and its JSON form. Cards of all columns share one
 * flat list, so columnPlaces() first picks out a column's cards as indices sorted by `order`;
 * reading, sorting and moving all start from that sequence. sortCards() and reorderCard() then
 * hand the wanted sequence of ids to renumber(), which writes new `order` values and leaves the
 * cards where they are in the list. A column's standing sort key is only stored by
 * setColumnSortKey(); applyColumnSort() has to be called for the cards to follow it.
 */
#include "BoardKit/PersistedBoard.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

#include <QJsonArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr const char *record = "board";

// Positions in `cards` of the column's cards, in column order.
QList<qsizetype> columnPlaces(const QList<Card> &cards, const QUuid &columnID)
{
    // Holds indices into `cards`, so the result is valid only until a card is inserted, removed or
    // moved in that list. Changing `order` values does not invalidate it.
    QList<qsizetype> places;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (cards.at(i).columnID == columnID)
            places.append(i);
    }
    // Has to be stable: `order` values may repeat, and cards with equal ones must come out in list
    // order on each call.
    std::stable_sort(places.begin(), places.end(),
                     [&](qsizetype a, qsizetype b) { return cards.at(a).order < cards.at(b).order; });
    return places;
}

Card *firstCard(QList<Card> &cards, const QUuid &id)
{
    // The first match wins when an id occurs twice. The pointer refers into the list and must not
    // be kept across a change to the list's size.
    for (Card &card : cards) {
        if (card.id == id)
            return &card;
    }
    return nullptr;
}

Column *firstColumn(QList<Column> &columns, const QUuid &id)
{
    // Same lookup as firstCard(), but it returns a column that can be changed; the member column()
    // gives read-only access.
    for (Column &column : columns) {
        if (column.id == id)
            return &column;
    }
    return nullptr;
}

// Numbers the cards 0, 1, 2 … in the given order, on the first card of each id.
void renumber(QList<Card> &cards, const QList<QUuid> &ids)
{
    // An id without a card is skipped, yet its number is used up. Cards whose ids are not listed
    // keep their `order`, so other columns stay as they were.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (Card *card = firstCard(cards, ids.at(i)))
            card->order = i;
    }
}

} // namespace

QString PersistedBoard::defaultColor()
{
    return u"#7C5CFF"_s;
}

const Column *PersistedBoard::column(const QUuid &columnID) const
{
    for (const Column &candidate : columns)
        if (candidate.id == columnID)
            return &candidate;
    return nullptr;
}

QString PersistedBoard::columnTitle(const QUuid &columnID) const
{
    const Column *found = column(columnID);
    return found ? found->title : QStringLiteral("?");
}

QList<Card> PersistedBoard::cardsIn(const QUuid &columnID) const
{
    const QList<qsizetype> places = columnPlaces(cards, columnID);
    QList<Card> list;
    list.reserve(places.size());
    for (qsizetype place : places)
        list.append(cards.at(place));
    return list;
}

bool PersistedBoard::sortCards(const QUuid &columnID, CardSortKey key)
{
    const QList<qsizetype> current = columnPlaces(cards, columnID);
    // With no card or a single one there is nothing to rearrange.
    if (current.size() < 2)
        return false;
    QList<qsizetype> sorted = current;
    // A stable sort over the present column order: equal cards keep their places.
    std::stable_sort(sorted.begin(), sorted.end(), [&](qsizetype a, qsizetype b) {
        // "Less than zero" is the strict order std::stable_sort requires; accepting zero as well
        // would break its contract.
        return CardSorting::compare(key, cards.at(a), cards.at(b)) < 0;
    });
    // Compares sequences, not numbers: cards with orders 5, 5, 9 that are already sorted give
    // false and keep 5, 5, 9, while a real change renumbers them 0, 1, 2.
    QList<QUuid> before, after;
    for (qsizetype i = 0; i < current.size(); ++i) {
        before.append(cards.at(current.at(i)).id);
        after.append(cards.at(sorted.at(i)).id);
    }
    if (before == after)
        return false;
    renumber(cards, after);
    return true;
}

bool PersistedBoard::applyColumnSort(const QUuid &columnID)
{
    Column *column = firstColumn(columns, columnID);
    if (!column)
        return false;
    // No usable key means manual order, so the cards are left alone.
    const auto key = column->resolvedSortKey();
    if (!key)
        return false;
    return sortCards(columnID, *key);
}

bool PersistedBoard::setColumnSortKey(std::optional<CardSortKey> key, const QUuid &columnID)
{
    Column *column = firstColumn(columns, columnID);
    if (!column)
        return false;
    // Compared in the text form the column stores. Passing no key therefore clears whatever text
    // is there and counts as a change.
    const std::optional<QString> stored = key ? std::optional(toString(*key)) : std::nullopt;
    if (stored == column->sortKey)
        return false;
    column->sortKey = stored;
    return true;
}

bool PersistedBoard::reorderCard(const QUuid &cardID, qsizetype index)
{
    const Card *card = firstCard(cards, cardID);
    if (!card)
        return false;
    QList<QUuid> ids;
    for (qsizetype place : columnPlaces(cards, card->columnID))
        ids.append(cards.at(place).id);
    const qsizetype from = ids.indexOf(cardID);
    if (from < 0)
        return false;
    // The card itself is in `ids`, so the upper bound is at least 0, as std::clamp needs. `index`
    // is the final position: in A, B, C, D, moving A to 9 gives target 3 and the sequence B, C, D,
    // A, numbered 0 to 3.
    const qsizetype target = std::clamp<qsizetype>(index, 0, ids.size() - 1);
    if (target == from)
        return false;
    ids.move(from, target);
    renumber(cards, ids);
    return true;
}

Column PersistedBoard::addColumn(const QString &columnTitle)
{
    // The first column gets 0. Later ones go one past the highest order, not the count: orders 0,
    // 4, 2 give 5.
    qint64 next = 0;
    if (!columns.isEmpty()) {
        const auto rightmost = std::max_element(columns.begin(), columns.end(),
                                                [](const Column &a, const Column &b) { return a.order < b.order; });
        next = rightmost->order + 1;
    }
    columns.append(Column{.id = QUuid::createUuid(), .title = columnTitle, .order = next});
    // The caller receives a copy; changes to it do not reach the board.
    return columns.last();
}

QJsonObject PersistedBoard::toJson() const
{
    QJsonArray columnArray;
    for (const Column &column : columns)
        columnArray.append(column.toJson());
    QJsonArray cardArray;
    for (const Card &card : cards)
        cardArray.append(card.toJson());
    QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"title"_s, title},
        {u"createdAt"_s, BoardJson::dateText(createdAt)},
        {u"updatedAt"_s, BoardJson::dateText(updatedAt)},
        {u"linkedDirectories"_s, QJsonArray::fromStringList(linkedDirectories)},
        {u"columns"_s, columnArray},
        {u"cards"_s, cardArray},
    };
    // Optional members are written only when set, so an unset one stays absent instead of turning
    // into its resolved default, such as false or 0.
    if (color)
        json.insert(u"color"_s, *color);
    if (archived)
        json.insert(u"archived"_s, *archived);
    if (templateID)
        json.insert(u"templateID"_s, *templateID);
    if (order)
        json.insert(u"order"_s, *order);
    if (skills)
        json.insert(u"skills"_s, QJsonArray::fromStringList(*skills));
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

PersistedBoard PersistedBoard::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    PersistedBoard board{
        .id = BoardJson::requiredUuid(object, "id", record),
        .title = RecordFields::requiredString(object, "title", record),
        .createdAt = BoardJson::requiredDate(object, "createdAt", record),
        .updatedAt = BoardJson::requiredDate(object, "updatedAt", record),
        .color = RecordFields::optionalString(object, "color", record),
        .linkedDirectories = RecordFields::requiredStringList(object, "linkedDirectories", record),
    };
    const QJsonArray columnArray = RecordFields::requiredArray(object, "columns", record);
    board.columns.reserve(columnArray.size());
    for (const QJsonValue &column : columnArray)
        board.columns.append(Column::fromJson(column));
    const QJsonArray cardArray = RecordFields::requiredArray(object, "cards", record);
    board.cards.reserve(cardArray.size());
    for (const QJsonValue &card : cardArray)
        board.cards.append(Card::fromJson(card));
    board.archived = RecordFields::optionalBool(object, "archived", record);
    board.templateID = RecordFields::optionalString(object, "templateID", record);
    board.order = RecordFields::optionalInteger(object, "order", record);
    board.skills = RecordFields::optionalStringList(object, "skills", record);
    // The list has to name each member read above. One left out would also be kept as unknown and
    // be carried along beside its own field.
    board.unknownMembers = BoardJson::unknownMembers(
        object, {"id", "title", "createdAt", "updatedAt", "color", "linkedDirectories", "columns", "cards", "archived",
                 "templateID", "order", "skills"});
    return board;
}

} // namespace pellox
