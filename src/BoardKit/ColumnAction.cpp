/*
 * Holds the instruction a column runs, with its scope and trigger, and converts it to and from
 * JSON. make stores the enum cases as text, and the resolved accessors map that text back, falling
 * to a default for anything they do not recognise. toJson writes the stored text, not the resolved
 * case.
 */
#include "BoardKit/ColumnAction.h"

#include "BoardKit/BoardJson.h"
#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *record = "column action";
}

ColumnAction ColumnAction::make(QString instruction, Scope scope, std::optional<QString> targetDirectory, Trigger trigger)
{
    return {
        .instruction = std::move(instruction),
        .scope = toString(scope),
        .targetDirectory = std::move(targetDirectory),
        .trigger = toString(trigger),
    };
}

ColumnAction::Scope ColumnAction::resolvedScope() const
{
    // Any other text, such as "Aggregate", resolves to perCard.
    return columnActionScopeFromRawValue(scope) == Scope::aggregate ? Scope::aggregate : Scope::perCard;
}

ColumnAction::Trigger ColumnAction::resolvedTrigger() const
{
    // The presence test comes first because trigger may be absent; an absent or unrecognised
    // trigger falls through to onEntry.
    if (trigger && columnActionTriggerFromRawValue(*trigger) == Trigger::manual)
        return Trigger::manual;
    return Trigger::onEntry;
}

QJsonObject ColumnAction::toJson() const
{
    QJsonObject json{{u"instruction"_s, instruction}, {u"scope"_s, scope}};
    if (targetDirectory)
        json.insert(u"targetDirectory"_s, *targetDirectory);
    // An absent trigger stays absent in the output; the onEntry default is not written into the
    // record.
    if (trigger)
        json.insert(u"trigger"_s, *trigger);
    return BoardJson::withUnknownMembers(json, unknownMembers);
}

ColumnAction ColumnAction::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    return {
        .instruction = RecordFields::requiredString(object, "instruction", record),
        .scope = RecordFields::requiredString(object, "scope", record),
        .targetDirectory = RecordFields::optionalString(object, "targetDirectory", record),
        .trigger = RecordFields::optionalString(object, "trigger", record),
        .unknownMembers = BoardJson::unknownMembers(object, {"instruction", "scope", "targetDirectory", "trigger"}),
    };
}

bool operator==(const ColumnAction &a, const ColumnAction &b)
{
    // Compares stored texts, not resolved cases: an absent trigger and "onEntry" differ although
    // both resolve to onEntry. Unknown members are not compared.
    return a.instruction == b.instruction && a.scope == b.scope && a.targetDirectory == b.targetDirectory
        && a.trigger == b.trigger;
}

} // namespace pellox
