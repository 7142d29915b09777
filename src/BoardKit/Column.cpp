/*
 * Reads and writes a board column as JSON, including its optional settings and the nested
 * automation. The id, title and order are required; the rest may be missing and stays empty,
 * leaving the resolved accessors to supply defaults. The sort key is held as text and interpreted
 * by resolvedSortKey on request.
 */
#include "BoardKit/Column.h"

#include "BoardKit/BoardJson.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "column";
}

std::optional<CardSortKey> Column::resolvedSortKey() const
{
    if (!sortKey)
        return std::nullopt;
    return cardSortKeyFromRawValue(*sortKey);
}

QJsonObject Column::toJson() const
{
    QJsonObject json{{u"id"_s, Ids::uuidText(id)}, {u"title"_s, title}, {u"order"_s, order}};
    // Each optional member is written only when set, so a column read without hideCompleted is
    // saved without it, while an explicit false is kept as false.
    if (color)
        json.insert(u"color"_s, *color);
    if (action)
        json.insert(u"action"_s, action->toJson());
    if (agentMayAdvanceInto)
        json.insert(u"agentMayAdvanceInto"_s, *agentMayAdvanceInto);
    if (actionSessionID)
        json.insert(u"actionSessionID"_s, Ids::uuidText(*actionSessionID));
    if (hideCompleted)
        json.insert(u"hideCompleted"_s, *hideCompleted);
    if (sortKey)
        json.insert(u"sortKey"_s, *sortKey);
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

Column Column::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    Column column{
        .id = BoardJson::requiredUuid(object, "id", record),
        .title = RecordFields::requiredString(object, "title", record),
        .order = RecordFields::requiredInteger(object, "order", record),
        .color = RecordFields::optionalString(object, "color", record),
    };
    const QJsonValue action = object.value(u"action"_s);
    // Both a missing action and a null one mean a column without automation; any other value is
    // handed to ColumnAction::fromJson.
    if (!action.isUndefined() && !action.isNull())
        column.action = ColumnAction::fromJson(action);
    column.agentMayAdvanceInto = RecordFields::optionalBool(object, "agentMayAdvanceInto", record);
    column.actionSessionID = BoardJson::optionalUuid(object, "actionSessionID", record);
    column.hideCompleted = RecordFields::optionalBool(object, "hideCompleted", record);
    column.sortKey = RecordFields::optionalString(object, "sortKey", record);
    // Lists every member handled above, including those toJson may omit; a new member belongs here
    // too.
    column.unknownMembers = BoardJson::unknownMembers(
        object, {"id", "title", "order", "color", "action", "agentMayAdvanceInto", "actionSessionID", "hideCompleted",
                 "sortKey"});
    return column;
}

} // namespace pellox
