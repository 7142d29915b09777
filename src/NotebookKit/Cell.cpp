#include "NotebookKit/Cell.h"

#include "Support/RecordFields.h"
#include "NotebookKit/StoredForm.h"
#include "Support/Dates.h"
#include "Support/Error.h"
#include "Support/Ids.h"
#include "Support/Text.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

constexpr const char *cellRecord = "cell";

} // namespace

bool operator==(const CellKind::Custom &a, const CellKind::Custom &b)
{
    return Text::canonicallyEqual(a.name, b.name);
}

const QString *CellKind::asCustom() const noexcept
{
    const auto *custom = std::get_if<Custom>(&value);
    return custom ? &custom->name : nullptr;
}

QJsonObject CellKind::toJson() const
{
    const QString name = toString(kind());
    if (const QString *customName = asCustom())
        return StoredForm::writeCase(name, *customName);
    return StoredForm::writeCase(name);
}

CellKind CellKind::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

CellKind CellKind::fromJson(const FieldValue &json)
{
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(json);
    if (kind == Kind::custom) {
        return custom(StoredForm::caseText(caseValue, "custom"));
    }
    // The cases without data hold an empty object; what is inside is not read.
    RecordFields::object(caseValue, "cell kind");
    switch (kind) {
    case Kind::code:
        return code();
    case Kind::markdown:
        return markdown();
    case Kind::richDoc:
        return richDoc();
    case Kind::diff:
        return diff();
    case Kind::subagents:
        return subagents();
    case Kind::custom:
        break;
    }
    Q_UNREACHABLE();
    return code();
}

const QString *Cell::metadataString(const QString &key) const
{
    const auto found = metadata.constFind(key);
    return found == metadata.constEnd() ? nullptr : found->asString();
}

QJsonObject Cell::toJson() const
{
    QJsonObject json{
        {u"id"_s, Ids::uuidText(id)},
        {u"kind"_s, kind.toJson()},
        {u"source"_s, source},
        {u"outputs"_s, Output::toJson(outputs)},
        {u"metadata"_s, JSONValue::toJson(metadata)},
    };
    if (language)
        json.insert(u"language"_s, toString(*language));
    if (createdAt)
        json.insert(u"createdAt"_s, Dates::toIso8601(*createdAt));
    return RecordFields::withUnknownMembers(json, unknownMembers);
}

Cell Cell::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

Cell Cell::fromJson(const FieldValue &json)
{
    const FieldValue object = RecordFields::object(json, cellRecord);

    Cell cell;
    cell.id = RecordFields::requiredUuid(object, "id", cellRecord);

    cell.kind = CellKind::fromJson(RecordFields::requiredValue(object, "kind", cellRecord));
    cell.source = RecordFields::requiredString(object, "source", cellRecord);

    cell.language = RecordFields::optionalCase<Language>(object, "language", cellRecord);

    cell.outputs = Output::listFromJson(RecordFields::requiredValue(object, "outputs", cellRecord));

    cell.metadata = JSONValue::objectFromJson(RecordFields::requiredObject(object, "metadata", cellRecord));
    cell.createdAt = RecordFields::optionalDate(object, "createdAt", cellRecord);
    cell.unknownMembers =
        RecordFields::unknownMembers(object, {"id", "kind", "source", "language", "outputs", "metadata", "createdAt"});
    return cell;
}

bool operator==(const Cell &a, const Cell &b)
{
    // Metadata compares as a JSON object, so its keys compare as Unicode text.
    return a.id == b.id && a.kind == b.kind && Text::canonicallyEqual(a.source, b.source)
        && a.language == b.language && a.outputs == b.outputs
        && JSONValue::object(a.metadata) == JSONValue::object(b.metadata) && a.createdAt == b.createdAt
        && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
