#include "CredentialKit/IntegrationInstance.h"

#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

constexpr const char *instanceRecord = "integration instance";

QStringList idsOf(const QList<IntegrationField> &fields)
{
    QStringList ids;
    for (const IntegrationField &field : fields)
        ids.append(field.id);
    return ids;
}

} // namespace

std::optional<IntegrationType> IntegrationInstance::type() const
{
    return IntegrationCatalog::type(typeID);
}

QStringList IntegrationInstance::secretFieldIDs() const
{
    const auto known = type();
    return known ? idsOf(known->secretFields()) : QStringList();
}

QStringList IntegrationInstance::configFieldIDs() const
{
    const auto known = type();
    return known ? idsOf(known->configFields()) : QStringList();
}

std::optional<QString> IntegrationInstance::field(const QString &id) const
{
    if (!configFieldIDs().contains(id) || !fields.contains(id))
        return std::nullopt;
    return fields.value(id);
}

QJsonObject IntegrationInstance::toJson() const
{
    QJsonObject fieldsJson;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        fieldsJson.insert(it.key(), it.value());
    QJsonObject json{{u"typeID"_s, typeID}, {u"name"_s, name}, {u"fields"_s, fieldsJson}};
    if (description)
        json.insert(u"description"_s, *description);
    return json;
}

IntegrationInstance IntegrationInstance::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, instanceRecord);
    QMap<QString, QString> fields;
    if (const QJsonValue value = object.value(u"fields"_s); !value.isUndefined() && !value.isNull()) {
        if (!value.isObject())
            RecordFields::invalid(instanceRecord, "fields", u"an object"_s);
        const QJsonObject fieldsJson = value.toObject();
        for (auto it = fieldsJson.begin(); it != fieldsJson.end(); ++it) {
            if (!it.value().isString())
                RecordFields::invalid(instanceRecord, "fields", u"an object of strings"_s);
            fields.insert(it.key(), it.value().toString());
        }
    }
    return {
        .typeID = RecordFields::requiredString(object, "typeID", instanceRecord),
        .name = RecordFields::requiredString(object, "name", instanceRecord),
        .description = RecordFields::optionalString(object, "description", instanceRecord),
        .fields = std::move(fields),
    };
}

} // namespace pellox
