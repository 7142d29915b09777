/*
 * Builds entries of a card's activity log and moves them to and from JSON. Actor and kind go in as
 * enum cases through make, are stored as text, and turn back into cases only when a resolved
 * accessor is called.
 */
#include "BoardKit/CardEvent.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "card event";
}

CardEvent CardEvent::make(QUuid id, QDateTime at, Actor actor, Kind kind, QString detail)
{
    return {.id = id, .at = std::move(at), .actor = toString(actor), .kind = toString(kind), .detail = std::move(detail)};
}

std::optional<CardEvent::Kind> CardEvent::resolvedKind() const
{
    return cardEventKindFromRawValue(kind);
}

CardEvent::Actor CardEvent::resolvedActor() const
{
    // A text that names no case gives an empty optional, which is unequal to Actor::pellox, so
    // "Pellox" resolves to user.
    return cardEventActorFromRawValue(actor) == Actor::pellox ? Actor::pellox : Actor::user;
}

QJsonObject CardEvent::toJson() const
{
    const QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"at"_s, BoardJson::dateText(at)},
        {u"actor"_s, actor},
        {u"kind"_s, kind},
        {u"detail"_s, detail},
    };
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

CardEvent CardEvent::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    // Actor and kind are not checked against the enums here, so an event of an unfamiliar kind
    // still loads and keeps its text.
    return {
        .id = BoardJson::requiredUuid(object, "id", record),
        .at = BoardJson::requiredDate(object, "at", record),
        .actor = RecordFields::requiredString(object, "actor", record),
        .kind = RecordFields::requiredString(object, "kind", record),
        .detail = RecordFields::requiredString(object, "detail", record),
        .unknownMembers = BoardJson::unknownMembers(object, {"id", "at", "actor", "kind", "detail"}),
    };
}

} // namespace pellox
