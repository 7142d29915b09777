/*
 * Converts a server's configuration to and from its JSON row. Variant values are stored as tagged
 * objects, whose single member names the case, so that reading restores the same alternative.
 * Reading is strict: a missing required member, a wrong type or an unknown case throws, and the
 * config store then keeps that row as it was read. Members this code does not know are carried
 * along in the configuration and written out again.
 */
#include "MCPKit/MCPServerConfig.h"

#include "Support/RecordFields.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// These names go into the decode errors, to tell which part of a row was wrong.
constexpr auto record = "MCP server";
constexpr auto sourceRecord = "MCP server source";
constexpr auto valueRecord = "MCP setting value";

// A tagged union's case: its one member name and the object under it.
std::pair<QString, QJsonObject> singleCase(const QJsonValue &json, const char *what)
{
    const QJsonObject object = RecordFields::object(json, what);
    // The size is tested first, so begin() is not read on an empty object. {"manual": {}} passes;
    // {}, two members, or {"manual": 1} throw.
    if (object.size() != 1 || !object.begin()->isObject())
        throw DecodeError(QStringLiteral("%1: expected one case, an object with a single object member")
                              .arg(QLatin1String(what)));
    return {object.begin().key(), object.begin()->toObject()};
}

// The form of a case with one unlabelled value: "scalar" with "x" becomes {"scalar": {"_0": "x"}}.
QJsonObject unnamedCase(const QString &name, const QJsonValue &value)
{
    return QJsonObject{{name, QJsonObject{{u"_0"_s, value}}}};
}

// Manual is what remains after the two tests, so an alternative added to Source needs its own
// branch here or it would be stored as manual.
QJsonValue sourceToJson(const MCPServerConfig::Source &source)
{
    if (const auto *bundle = std::get_if<MCPServerConfig::Bundle>(&source))
        return QJsonObject{{u"bundle"_s, QJsonObject{{u"installDir"_s, bundle->installDir},
                                                     {u"manifestVersion"_s, bundle->manifestVersion}}}};
    if (std::holds_alternative<MCPServerConfig::Imported>(source))
        return QJsonObject{{u"imported"_s, QJsonObject{}}};
    return QJsonObject{{u"manual"_s, QJsonObject{}}};
}

// Must accept each case name that sourceToJson writes. An unknown name throws instead of falling
// back to manual, which would lose the stored source at the next save.
MCPServerConfig::Source sourceFromJson(const QJsonValue &json)
{
    const auto [name, data] = singleCase(json, sourceRecord);
    if (name == u"bundle")
        return MCPServerConfig::Bundle{
            .installDir = RecordFields::requiredString(data, "installDir", sourceRecord),
            .manifestVersion = RecordFields::requiredString(data, "manifestVersion", sourceRecord)};
    if (name == u"imported")
        return MCPServerConfig::Imported{};
    if (name == u"manual")
        return MCPServerConfig::Manual{};
    throw DecodeError(QStringLiteral("%1: unknown case \"%2\"").arg(QLatin1String(sourceRecord), name));
}

// A missing member and a null both read as none, while {} reads as an empty map. One value that is
// not a string, as in {"A": 1}, rejects the whole map.
std::optional<QMap<QString, QString>> optionalStringMap(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        RecordFields::invalid(record, key, u"an object of strings"_s);
    QMap<QString, QString> map;
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (!it->isString())
            RecordFields::invalid(record, key, u"an object of strings"_s);
        map.insert(it.key(), it->toString());
    }
    return map;
}

// The reverse of optionalStringMap; an empty map gives {}, so it stays distinct from none.
QJsonObject stringMapToJson(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

// The tag keeps apart values that look alike: the text "5" is stored under "scalar" and the number
// 5 under "number".
QJsonValue MCPServerConfig::toJson(const ConfigStoredValue &value)
{
    if (const auto *scalar = std::get_if<QString>(&value))
        return unnamedCase(u"scalar"_s, *scalar);
    if (const auto *list = std::get_if<QStringList>(&value))
        return unnamedCase(u"list"_s, QJsonArray::fromStringList(*list));
    if (const auto *flag = std::get_if<bool>(&value))
        return unnamedCase(u"bool"_s, *flag);
    // Only double is left at this point; std::get would throw for an alternative added without a
    // branch above.
    return unnamedCase(u"number"_s, std::get<double>(value));
}

// The tag picks the type and the value has to match it: {"bool": {"_0": "true"}} is refused, not
// converted.
MCPServerConfig::ConfigStoredValue MCPServerConfig::storedValueFromJson(const QJsonValue &json)
{
    const auto [name, data] = singleCase(json, valueRecord);
    if (name == u"scalar")
        return RecordFields::requiredString(data, "_0", valueRecord);
    if (name == u"list")
        return RecordFields::requiredStringList(data, "_0", valueRecord);
    if (name == u"bool")
        return RecordFields::requiredBool(data, "_0", valueRecord);
    if (name == u"number")
        return RecordFields::requiredDouble(data, "_0", valueRecord);
    throw DecodeError(QStringLiteral("%1: unknown case \"%2\"").arg(QLatin1String(valueRecord), name));
}

// The first five members are written in every row; the others only when set. An empty list is
// still written, so unset and empty stay different after a round trip.
QJsonObject MCPServerConfig::toJson() const
{
    QJsonObject object{
        {u"id"_s, id},
        {u"name"_s, name},
        {u"source"_s, sourceToJson(source)},
        {u"enabled"_s, enabled},
        {u"trusted"_s, trusted},
    };
    if (command)
        object.insert(u"command"_s, *command);
    if (args)
        object.insert(u"args"_s, QJsonArray::fromStringList(*args));
    if (env)
        object.insert(u"env"_s, stringMapToJson(*env));
    if (userConfigValues) {
        QJsonObject values;
        // Each value goes through the overload for stored values, which adds its tag.
        for (auto it = userConfigValues->begin(); it != userConfigValues->end(); ++it)
            values.insert(it.key(), toJson(it.value()));
        object.insert(u"userConfigValues"_s, values);
    }
    if (secretKeys)
        object.insert(u"secretKeys"_s, QJsonArray::fromStringList(*secretKeys));
    // Puts back what fromJson set aside, so saving a row does not drop members written by another
    // version.
    return RecordFields::withUnknownMembers(object, unknownMembers);
}

// Decodes all or nothing: the first bad member throws and no partly filled configuration comes
// back.
MCPServerConfig MCPServerConfig::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, record);
    std::optional<QMap<QString, ConfigStoredValue>> userConfigValues;
    // Null counts as absent here, as it does in optionalStringMap.
    if (const QJsonValue values = object.value(u"userConfigValues"_s); !values.isUndefined() && !values.isNull()) {
        if (!values.isObject())
            RecordFields::invalid(record, "userConfigValues", u"an object"_s);
        // Set before the loop, so that {} reads as an empty map and not as none.
        userConfigValues.emplace();
        const QJsonObject members = values.toObject();
        // One undecodable value throws out of the loop and fails the whole row.
        for (auto it = members.begin(); it != members.end(); ++it)
            userConfigValues->insert(it.key(), storedValueFromJson(it.value()));
    }
    // A new field has to be read here, written in toJson, and named in the list given to
    // unknownMembers; left out of that list, it would also be kept as an unknown member.
    return MCPServerConfig{
        .id = RecordFields::requiredString(object, "id", record),
        .name = RecordFields::requiredString(object, "name", record),
        .source = sourceFromJson(RecordFields::requiredValue(object, "source", record)),
        .enabled = RecordFields::requiredBool(object, "enabled", record),
        .trusted = RecordFields::requiredBool(object, "trusted", record),
        .command = RecordFields::optionalString(object, "command", record),
        .args = RecordFields::optionalStringList(object, "args", record),
        .env = optionalStringMap(object, "env"),
        .userConfigValues = std::move(userConfigValues),
        .secretKeys = RecordFields::optionalStringList(object, "secretKeys", record),
        .unknownMembers = RecordFields::unknownMembers(FieldValue(object),
                                                       {"id", "name", "source", "enabled", "trusted", "command", "args",
                                                        "env", "userConfigValues", "secretKeys"}),
    };
}

} // namespace pellox
