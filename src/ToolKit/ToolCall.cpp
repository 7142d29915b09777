/*
 * Writes a tool call as a JSON object of three strings, reads it back and compares calls. Both
 * directions must use the same key names.
 */
#include "ToolKit/ToolCall.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

namespace pellox {

namespace {
constexpr const char *record = "ToolCall";
}

QJsonObject ToolCall::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("argumentsJSON"), argumentsJSON},
    };
}

ToolCall ToolCall::fromJson(const QJsonObject &object)
{
    using namespace RecordFields;
    return ToolCall{
        .id = requiredString(object, "id", record),
        .name = requiredString(object, "name", record),
        .argumentsJSON = requiredString(object, "argumentsJSON", record),
    };
}

bool operator==(const ToolCall &a, const ToolCall &b)
{
    // The arguments are compared as text, not parsed, so a different key order makes two calls
    // unequal.
    return Text::canonicallyEqual(a.id, b.id) && Text::canonicallyEqual(a.name, b.name)
        && Text::canonicallyEqual(a.argumentsJSON, b.argumentsJSON);
}

} // namespace pellox
