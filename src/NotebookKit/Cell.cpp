/*
 * Turns notebook cells and their kinds into JSON and back, and compares them. Both `fromJson`
 * overloads that take Qt JSON only wrap it in a FieldValue, so there is one decoder for each type.
 * Decoding a cell runs the kind, output and metadata decoders in turn, and a failure in one of
 * them gains the member's name on its way out. Unrecognised members are set aside on reading,
 * merged back by `toJson` and counted in equality.
 */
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

// The case alone, without the members kept.
CellKind decodedKind(const FieldValue &json)
{
    // Custom returns first because it is the one case that carries text; for the others the value
    // need only be an object.
    const auto [kind, caseValue] = StoredForm::unionCase<CellKind::Kind>(json);
    if (kind == CellKind::Kind::custom) {
        return CellKind::custom(StoredForm::caseText(caseValue, "custom"));
    }
    // The cases without data hold an empty object; what is inside is kept, not read.
    RecordFields::object(caseValue, "cell kind");
    // The switch lists every case and has no default, so a compiler can warn when a new one is
    // added. Custom has already returned above and is listed only for completeness.
    switch (kind) {
    case CellKind::Kind::code:
        return CellKind::code();
    case CellKind::Kind::markdown:
        return CellKind::markdown();
    case CellKind::Kind::richDoc:
        return CellKind::richDoc();
    case CellKind::Kind::diff:
        return CellKind::diff();
    case CellKind::Kind::subagents:
        return CellKind::subagents();
    case CellKind::Kind::custom:
        break;
    }
    Q_UNREACHABLE();
    return CellKind::code();
}

// `decode` of a member whose value is a record of its own; its failure names
// the member too, so that a cell kept unread says where it went wrong.
template<typename Decode>
auto inMember(const char *key, Decode decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodeError &error) {
        // The three-argument `arg` fills all places in one pass, so a "%1" inside the description
        // stays as it is. A description "bad value" under "outputs" becomes `cell: "outputs": bad
        // value`. Exceptions other than DecodeError pass through unchanged.
        throw DecodeError(u"%1: \"%2\": %3"_s.arg(QLatin1StringView(cellRecord), QLatin1StringView(key),
                                                   error.description()));
    }
}

} // namespace

bool operator==(const CellKind::Custom &a, const CellKind::Custom &b)
{
    // An "é" stored as one code point equals "e" followed by a combining accent.
    return Text::canonicallyEqual(a.name, b.name);
}

const QString *CellKind::asCustom() const noexcept
{
    // The pointer leads into this object's variant, so it must not outlive the object or a change
    // of `value`.
    const auto *custom = std::get_if<Custom>(&value);
    return custom ? &custom->name : nullptr;
}

QJsonObject CellKind::toJson() const
{
    using RecordFields::withUnknownMembers;
    const QString *customName = asCustom();
    // The test is on the pointer, not the text, so an empty custom name is still written under
    // "_0". A custom kind "plot" with nothing set aside gives {"custom":{"_0":"plot"}}.
    const QJsonObject caseObject =
        withUnknownMembers(customName ? QJsonObject{{u"_0"_s, *customName}} : QJsonObject{}, unknownCaseMembers);
    return withUnknownMembers(QJsonObject{{toString(kind()), caseObject}}, unknownOuterMembers);
}

CellKind CellKind::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

CellKind CellKind::fromJson(const FieldValue &json)
{
    // Runs first so that a malformed kind throws before any members are collected.
    CellKind kind = decodedKind(json);
    const auto [name, caseValue] = StoredForm::unionCase<Kind>(json);
    // Only a custom kind has data under "_0"; in the others it is unknown too.
    kind.unknownCaseMembers = name == Kind::custom ? RecordFields::unknownMembers(caseValue, {"_0"})
                                                   : RecordFields::unknownMembers(caseValue, {});
    // A new case must be added to this list too, or its name would also be kept as an unknown
    // member.
    kind.unknownOuterMembers =
        RecordFields::unknownMembers(json, {"code", "markdown", "richDoc", "diff", "subagents", "custom"});
    return kind;
}

const QString *Cell::metadataString(const QString &key) const
{
    // The result points into the cell's own metadata, so don't hold it across a change there.
    const auto found = metadata.constFind(key);
    return found == metadata.constEnd() ? nullptr : found->asString();
}

QJsonObject Cell::toJson() const
{
    // These five members are written even when empty, because `fromJson` requires them.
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

    // Members are read one after another and the first bad one throws, so no half-read cell is
    // returned.
    Cell cell;
    cell.id = RecordFields::requiredUuid(object, "id", cellRecord);

    const FieldValue kind = RecordFields::requiredValue(object, "kind", cellRecord);
    cell.kind = inMember("kind", [&] { return CellKind::fromJson(kind); });
    cell.source = RecordFields::requiredString(object, "source", cellRecord);

    cell.language = RecordFields::optionalCase<Language>(object, "language", cellRecord);

    const FieldValue outputs = RecordFields::requiredValue(object, "outputs", cellRecord);
    cell.outputs = inMember("outputs", [&] { return Output::listFromJson(outputs); });

    const FieldValue metadata = RecordFields::requiredObject(object, "metadata", cellRecord);
    cell.metadata = inMember("metadata", [&] { return JSONValue::objectFromJson(metadata); });
    cell.createdAt = RecordFields::optionalDate(object, "createdAt", cellRecord);
    // This list must match the members read above; one left out would be both decoded and kept as
    // unknown.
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
