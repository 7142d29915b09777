/*
 * Converts a tool description to and from its stored JSON record, where the schema stays a string,
 * and parses that string when a request needs the schema as a value.
 */
#include "ModelKit/ToolSpec.h"

#include "Support/RecordFields.h"
#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pellox {

namespace {
constexpr const char *record = "ToolSpec";
}

QJsonValue ToolSpec::parametersValue() const
{
    const QJsonDocument schema = QJsonDocument::fromJson(parametersJSONSchema.toUtf8());
    if (schema.isObject())
        return schema.object();
    if (schema.isArray())
        return schema.array();
    // Empty text, broken JSON and a bare scalar such as 42 all end here, since none of them gives
    // a document that is an object or an array.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), QJsonObject()}};
}

QJsonObject ToolSpec::toJson() const
{
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("parametersJSONSchema"), parametersJSONSchema},
    };
}

ToolSpec ToolSpec::fromJson(const QJsonObject &object)
{
    using namespace RecordFields;
    return ToolSpec{
        .name = requiredString(object, "name", record),
        .description = requiredString(object, "description", record),
        .parametersJSONSchema = requiredString(object, "parametersJSONSchema", record),
    };
}

bool operator==(const ToolSpec &a, const ToolSpec &b)
{
    // The schemas are compared as text, so two that differ only in the order of their keys count
    // as different.
    return Text::canonicallyEqual(a.name, b.name) && Text::canonicallyEqual(a.description, b.description)
        && Text::canonicallyEqual(a.parametersJSONSchema, b.parametersJSONSchema);
}

} // namespace pellox
