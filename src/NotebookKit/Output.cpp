/*
 * Converts outputs to and from a JSON form of three nested objects: the case's name, "_0", and the
 * record itself. Reading finds the case, decodes its record, then collects the leftover members of
 * each layer into a field of their own; writing puts each set back at the layer it came from. The
 * record types know nothing of these leftovers, so a new case or record member has to be added to
 * the name lists here too.
 */
#include "NotebookKit/Output.h"

#include "NotebookKit/StoredForm.h"
#include "Support/Error.h"
#include "Support/RecordFields.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The members of the case's record that this version does not write.
QJsonObject keptMembersOf(Output::Kind kind, const FieldValue &data)
{
    // Data that is not an object has no members to keep.
    if (!data.isObject())
        return {};
    // Each list names the members its record type reads. A name missing from it would be kept as
    // unknown and also held by the record.
    switch (kind) {
    case Output::Kind::stream:
        return RecordFields::unknownMembers(data, {"channel", "text"});
    case Output::Kind::error:
        return RecordFields::unknownMembers(data, {"name", "message", "traceback"});
    case Output::Kind::data:
        return RecordFields::unknownMembers(data, {"representations"});
    case Output::Kind::interactive:
        break;
    }
    return RecordFields::unknownMembers(data, {"rendererID", "content", "heightHint"});
}

Output decodedCase(Output::Kind kind, const FieldValue &data)
{
    switch (kind) {
    case Output::Kind::stream:
        return Stream::fromJson(data);
    case Output::Kind::error:
        return ExecError::fromJson(data);
    case Output::Kind::data:
        return MimeBundle::fromJson(data);
    case Output::Kind::interactive:
        break;
    }
    return InteractivePayload::fromJson(data);
}

} // namespace

QJsonObject Output::toJson() const
{
    using RecordFields::withUnknownMembers;
    // Built from the inside out: record, then case object, then outer object. The case's name
    // comes from kind(), which is the variant's index cast to Kind, so the enum and the variant
    // must list the cases in the same order.
    const QJsonObject record =
        withUnknownMembers(std::visit([](const auto &record) { return record.toJson(); }, value), unknownMembers);
    const QJsonObject caseObject = withUnknownMembers(QJsonObject{{u"_0"_s, record}}, unknownCaseMembers);
    return withUnknownMembers(QJsonObject{{toString(kind()), caseObject}}, unknownOuterMembers);
}

Output Output::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

Output Output::fromJson(const FieldValue &json)
{
    // Only known case names are counted: {"data": ..., "x": 1} is a data output with "x" kept,
    // while {"data": ..., "error": ...} fails.
    const auto [kind, caseValue] = StoredForm::unionCase<Kind>(json);
    const auto data = StoredForm::caseData(caseValue);
    Output output = decodedCase(kind, data);
    output.unknownMembers = keptMembersOf(kind, data);
    output.unknownCaseMembers = RecordFields::unknownMembers(caseValue, {"_0"});
    // All four case names are excluded, though only the one found can be present at this point.
    output.unknownOuterMembers = RecordFields::unknownMembers(json, {"stream", "error", "data", "interactive"});
    return output;
}

QJsonArray Output::toJson(const QList<Output> &outputs)
{
    QJsonArray array;
    for (const auto &output : outputs)
        array.append(output.toJson());
    return array;
}

QList<Output> Output::listFromJson(const QJsonValue &json)
{
    return listFromJson(FieldValue(json));
}

QList<Output> Output::listFromJson(const FieldValue &json)
{
    if (!json.isArray())
        throw DecodeError(u"outputs: expected an array"_s);
    const QList<FieldValue> array = json.elements();
    QList<Output> outputs;
    outputs.reserve(array.size());
    // An exception from one element passes through, so no partial list is returned.
    for (const FieldValue &element : array)
        outputs.append(fromJson(element));
    return outputs;
}

} // namespace pellox
