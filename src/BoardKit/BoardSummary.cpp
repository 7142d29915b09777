/*
 * Builds the short list entry of a board from the whole board and carries it to JSON and back.
 * toJson() and fromJson() have to agree on the member names, and the list of known names at the
 * end of fromJson() has to match them, or a known member would also be kept as an unknown one.
 */
#include "BoardKit/BoardSummary.h"

#include "BoardKit/BoardJson.h"
#include "BoardKit/PersistedBoard.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "board summary";
}

// skillCount is set even for a board without skills, where it is 0; it is absent only in an entry
// read from JSON that lacked it. unknownMembers starts empty, so members kept from an earlier
// entry are not carried over.
BoardSummary BoardSummary::of(const PersistedBoard &board)
{
    return {
        .id = board.id,
        .title = board.title,
        .updatedAt = board.updatedAt,
        .color = board.color,
        .cardCount = board.cards.size(),
        .archived = board.resolvedArchived(),
        .order = board.order,
        .skillCount = board.resolvedSkills().size(),
    };
}

QString BoardSummary::resolvedColor() const
{
    return color.value_or(PersistedBoard::defaultColor());
}

QJsonObject BoardSummary::toJson() const
{
    QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"title"_s, title},
        {u"updatedAt"_s, BoardJson::dateText(updatedAt)},
        {u"cardCount"_s, cardCount},
        {u"archived"_s, archived},
    };
    // Absent values are left out, not written as null or as their defaults, so they are still
    // absent when read back.
    if (color)
        json.insert(u"color"_s, *color);
    if (order)
        json.insert(u"order"_s, *order);
    if (skillCount)
        json.insert(u"skillCount"_s, *skillCount);
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

BoardSummary BoardSummary::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    return {
        .id = BoardJson::requiredUuid(object, "id", record),
        .title = RecordFields::requiredString(object, "title", record),
        .updatedAt = BoardJson::requiredDate(object, "updatedAt", record),
        .color = RecordFields::optionalString(object, "color", record),
        .cardCount = RecordFields::requiredInteger(object, "cardCount", record),
        .archived = RecordFields::requiredBool(object, "archived", record),
        .order = RecordFields::optionalInteger(object, "order", record),
        .skillCount = RecordFields::optionalInteger(object, "skillCount", record),
        .unknownMembers = BoardJson::unknownMembers(
            object, {"id", "title", "updatedAt", "color", "cardCount", "archived", "order", "skillCount"}),
    };
}

} // namespace pellox
