/*
 * Converts execution errors to and from JSON and compares them, with texts that are canonically
 * equivalent counting as equal.
 */
#include "NotebookKit/ExecError.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>

namespace pellox {

using namespace Qt::StringLiterals;

QJsonObject ExecError::toJson() const
{
    return QJsonObject{
        {u"name"_s, name},
        {u"message"_s, message},
        {u"traceback"_s, QJsonArray::fromStringList(traceback)},
    };
}

ExecError ExecError::fromJson(const QJsonValue &json)
{
    return fromJson(FieldValue(json));
}

ExecError ExecError::fromJson(const FieldValue &json)
{
    const auto object = RecordFields::object(json, "ExecError");
    // The initializers are positional, so they must stay in the order of the struct's fields: name
    // and message are both strings, and swapping them would still compile.
    return ExecError{
        RecordFields::requiredString(object, "name", "ExecError"),
        RecordFields::requiredString(object, "message", "ExecError"),
        RecordFields::requiredStringList(object, "traceback", "ExecError"),
    };
}

bool operator==(const ExecError &a, const ExecError &b)
{
    return Text::canonicallyEqual(a.name, b.name) && Text::canonicallyEqual(a.message, b.message)
        && RecordFields::sameTexts(a.traceback, b.traceback);
}

} // namespace pellox
