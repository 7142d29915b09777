#pragma once

#include "Support/Error.h"
#include "Support/RawValue.h"
#include "Support/RecordFields.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <utility>

// Reading and writing the stored form of tagged unions: an object with
// exactly one member named after the case, holding the case's data under
// "_0" (or an empty object for a case without data). Records' own members
// are read with RecordFields, and failures are worded as RecordFields words
// them, but for the one text fixed for every tagged union ("Invalid number of
// keys found, expected one.").
namespace pellox::StoredForm {

// Reads a tagged union whose case names are the raw values of E: the case of
// the one member that names a case, and that member's value. Unless exactly
// one member names a case, fails with "Invalid number of keys found, expected one.".
template<StoredAsText E>
std::pair<E, FieldValue> unionCase(const FieldValue &json)
{
    const FieldValue members = RecordFields::object(json, "tagged value");
    std::optional<E> found;
    FieldValue caseValue;
    int count = 0;
    for (const CaseText<E> &row : RawValue::table<E>()) {
        FieldValue member = members.member(row.text);
        if (!member.isMissing()) {
            found = row.value;
            caseValue = std::move(member);
            ++count;
        }
    }
    if (count != 1)
        throw DecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    return {*found, caseValue};
}
template<StoredAsText E>
std::pair<E, QJsonValue> unionCase(const QJsonValue &json)
{
    const auto [kind, caseValue] = unionCase<E>(FieldValue(json));
    return {kind, caseValue.toJson()};
}
// The case's data: the member "_0" of the case's object. Missing fails; a
// null is returned as it is (a JSON value case may hold null).
FieldValue caseData(const FieldValue &caseValue);
QJsonValue caseData(const QJsonValue &caseValue);
// The case's data as text; anything else fails naming `caseName`.
QString caseText(const FieldValue &caseValue, const char *caseName);
QString caseText(const QJsonValue &caseValue, const char *caseName);

// {"<name>": {"_0": data}}
QJsonObject writeCase(const QString &name, const QJsonValue &data);
// {"<name>": {}}
QJsonObject writeCase(const QString &name);

} // namespace pellox::StoredForm
