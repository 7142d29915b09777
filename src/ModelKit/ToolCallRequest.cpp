/*
 * Converts a tool call to and from JSON and compares two calls; both directions use the same three
 * keys and carry other members along in unknownMembers.
 */
#include "ModelKit/ToolCallRequest.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

namespace pellox {

namespace {
constexpr const char *record = "ToolCallRequest";
}

QJsonObject ToolCallRequest::toJson() const
{
    return RecordFields::withUnknownMembers(
        QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("argumentsJSON"), argumentsJSON},
        },
        unknownMembers);
}

ToolCallRequest ToolCallRequest::fromJson(const QJsonObject &object)
{
    return fromJson(FieldValue(object));
}

ToolCallRequest ToolCallRequest::fromJson(const FieldValue &object)
{
    using namespace RecordFields;
    // The list given to unknownMembers must name each key read as a field, so that a key is not
    // held twice.
    return ToolCallRequest{
        .id = requiredString(object, "id", record),
        .name = requiredString(object, "name", record),
        .argumentsJSON = requiredString(object, "argumentsJSON", record),
        .unknownMembers = RecordFields::unknownMembers(object, {"id", "name", "argumentsJSON"}),
    };
}

// The arguments are compared as text without being parsed here, whereas unknownMembers compares as
// a JSON object, where the order of members does not matter.
bool operator==(const ToolCallRequest &a, const ToolCallRequest &b)
{
    return Text::canonicallyEqual(a.id, b.id) && Text::canonicallyEqual(a.name, b.name)
        && Text::canonicallyEqual(a.argumentsJSON, b.argumentsJSON) && a.unknownMembers == b.unknownMembers;
}

} // namespace pellox
