/*
 * Turns the JSON text of a bundle manifest into a BundleManifest, writes its smaller nested
 * records back to JSON, and picks and checks the command line it describes. decode() parses the
 * bytes and hands the members to readers of two kinds: tolerant ones replace a bad member with
 * none or a default, while strict ones give up their whole record through StrictFailure, which
 * strictRecord() catches. Once the top level is an object, only the server part can stop decoding.
 * A wrong-typed name or command decodes as an empty string, so validate() has to run after
 * decode() to refuse it.
 */
#include "MCPKit/BundleManifest.h"

#include "Support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Tolerant readers: a missing, null or wrong-typed member gives none.
std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A member that is not a JSON boolean counts as false, so the string "true" or the number 1 does
// not switch a flag on.
bool boolAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

// One element that is not a string rejects the whole list: ["a", 1] gives none, not ["a"]. An
// empty array gives an empty list, which callers can tell from none.
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

// Values are not converted, and one that is not a string rejects the whole map: {"PORT": 80} gives
// none.
std::optional<QMap<QString, QString>> stringMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// Strict readers for the small nested records: a member present with the
// wrong type fails the record (none); a null member is absent.
struct StrictFailure {};

// Missing or null gives none, a string gives its text, and the rest throws StrictFailure. Call it
// only under strictRecord(), which is where that exception is caught.
std::optional<QString> strictString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw StrictFailure{};
    return value.toString();
}

// Lifts a reader that reports failure as none into the strict scheme. Absence is settled before
// read runs, so none from read can only mean a malformed value and becomes StrictFailure.
template<typename T, typename Read>
std::optional<T> strictMember(const QJsonObject &object, const QString &key, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (auto result = read(value))
        return result;
    throw StrictFailure{};
}

// Boundary of the strict scheme: a StrictFailure thrown while read builds the record ends here as
// none, so a bad nested record does not fail the whole decode.
template<typename T, typename Read>
std::optional<T> strictRecord(const QJsonValue &value, Read read)
{
    if (!value.isObject())
        return std::nullopt;
    try {
        return read(value.toObject());
    } catch (const StrictFailure &) {
        return std::nullopt;
    }
}

// {"name": "x", "url": 5} gives no author at all, not one with only a name. An author written as a
// plain string is not an object and gives none too.
std::optional<BundleManifest::Author> authorFrom(const QJsonValue &value)
{
    return strictRecord<BundleManifest::Author>(value, [](const QJsonObject &object) {
        return BundleManifest::Author{
            .name = strictString(object, u"name"_s),
            .email = strictString(object, u"email"_s),
            .url = strictString(object, u"url"_s),
        };
    });
}

// Keeps a member left out apart from one given empty: "args": [] gives an empty list, which
// forCurrentPlatform() puts in place of the base arguments, while a missing "args" leaves those
// alone.
std::optional<BundleManifest::PlatformOverride> overrideFrom(const QJsonValue &value)
{
    return strictRecord<BundleManifest::PlatformOverride>(value, [](const QJsonObject &object) {
        return BundleManifest::PlatformOverride{
            .command = strictString(object, u"command"_s),
            .args = strictMember<QStringList>(object, u"args"_s, stringList),
            .env = strictMember<QMap<QString, QString>>(object, u"env"_s, stringMap),
        };
    });
}

// All or nothing: one bad entry drops the whole map.
std::optional<QMap<QString, BundleManifest::PlatformOverride>> overridesFrom(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, BundleManifest::PlatformOverride> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto entry = overrideFrom(it.value());
        if (!entry)
            return std::nullopt;
        map.insert(it.key(), *entry);
    }
    return map;
}

std::optional<BundleManifest::Compatibility> compatibilityFrom(const QJsonValue &value)
{
    return strictRecord<BundleManifest::Compatibility>(value, [](const QJsonObject &object) {
        return BundleManifest::Compatibility{
            .platforms = strictMember<QStringList>(object, u"platforms"_s, stringList),
            .runtimes = strictMember<BundleManifest::Compatibility::Runtimes>(
                object, u"runtimes"_s, [](const QJsonValue &runtimes) {
                    // The inner strictRecord() turns a bad member into none, strictMember() turns
                    // that none back into StrictFailure, and the outer record is dropped. So
                    // {"platforms": ["linux"], "runtimes": {"node": 18}} loses its platforms as
                    // well, because 18 is not a string.
                    return strictRecord<BundleManifest::Compatibility::Runtimes>(
                        runtimes, [](const QJsonObject &o) {
                            return BundleManifest::Compatibility::Runtimes{
                                .node = strictString(o, u"node"_s),
                                .python = strictString(o, u"python"_s),
                            };
                        });
                }),
        };
    });
}

// A missing "mcp_config" arrives as an undefined value, which is not an object, and so throws as
// well. Members inside the object never throw.
BundleManifest::MCPConfig mcpConfigFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError(u"bundle manifest: \"server.mcp_config\" must be an object"_s);
    const QJsonObject object = value.toObject();
    // Real bundles name the per-platform map "platform_overrides"; both
    // spellings are read, "platforms" winning for a platform given in both.
    auto platforms = overridesFrom(object.value(u"platform_overrides"_s));
    if (const auto direct = overridesFrom(object.value(u"platforms"_s))) {
        // The inserts below need a map to write to, and there is none when "platform_overrides"
        // was missing or malformed.
        if (!platforms)
            platforms.emplace();
        // insert() replaces a platform's override whole. If "platform_overrides" gives linux a
        // command and "platforms" gives linux only args, the result for linux has the args and no
        // command.
        for (auto it = direct->begin(); it != direct->end(); ++it)
            platforms->insert(it.key(), it.value());
    }
    return {
        .command = stringAt(object, u"command"_s).value_or(QString()),
        .args = stringList(object.value(u"args"_s)).value_or(QStringList()),
        .env = stringMap(object.value(u"env"_s)).value_or(QMap<QString, QString>()),
        .platforms = platforms,
    };
}

// An absent or unknown type falls back to node instead of failing.
BundleManifest::Server serverFrom(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError(u"bundle manifest: \"server\" must be an object"_s);
    const QJsonObject object = value.toObject();
    const auto kind = stringAt(object, u"type"_s);
    return {
        .type = kind ? RawValue::find<BundleManifest::Server::Kind>(*kind).value_or(BundleManifest::Server::Kind::node)
                     : BundleManifest::Server::Kind::node,
        .entryPoint = stringAt(object, u"entry_point"_s),
        .mcpConfig = mcpConfigFrom(object.value(u"mcp_config"_s)),
    };
}

// A null default counts as no default. DecodeError is caught here because it would otherwise leave
// decode() and fail the manifest over one default value.
std::optional<JSONValue> jsonValueFrom(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    try {
        return JSONValue::fromJson(value);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// A field that is not an object empties the whole map, while a bad member inside a field only
// takes its default. {"a": {}, "b": 1} gives an empty map; {"a": {"type": 7}} gives one field "a"
// of kind string.
QMap<QString, BundleManifest::UserConfigField> userConfigFrom(const QJsonValue &value)
{
    using Field = BundleManifest::UserConfigField;
    if (!value.isObject())
        return {};
    QMap<QString, Field> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return {};
        const QJsonObject field = it.value().toObject();
        const auto kind = stringAt(field, u"type"_s);
        map.insert(it.key(), Field{
            .type = kind ? RawValue::find<Field::Kind>(*kind).value_or(Field::Kind::string) : Field::Kind::string,
            .title = stringAt(field, u"title"_s),
            .description = stringAt(field, u"description"_s),
            .required = boolAt(field, u"required"_s),
            .defaultValue = jsonValueFrom(field.value(u"default"_s)),
            .sensitive = boolAt(field, u"sensitive"_s),
            .multiple = boolAt(field, u"multiple"_s),
        });
    }
    return map;
}

// None leaves the key out instead of writing null; an empty string is still written.
template<typename T>
void putOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

QJsonObject BundleManifest::Author::toJson() const
{
    QJsonObject object;
    putOptional(object, u"name"_s, name);
    putOptional(object, u"email"_s, email);
    putOptional(object, u"url"_s, url);
    return object;
}

// Present but empty args and env are written as [] and {}, so overrideFrom() reads them back as
// present.
QJsonObject BundleManifest::PlatformOverride::toJson() const
{
    QJsonObject object;
    putOptional(object, u"command"_s, command);
    if (args)
        object.insert(u"args"_s, QJsonArray::fromStringList(*args));
    if (env) {
        QJsonObject map;
        for (auto it = env->begin(); it != env->end(); ++it)
            map.insert(it.key(), it.value());
        object.insert(u"env"_s, map);
    }
    return object;
}

QJsonObject BundleManifest::Compatibility::Runtimes::toJson() const
{
    QJsonObject object;
    putOptional(object, u"node"_s, node);
    putOptional(object, u"python"_s, python);
    return object;
}

QJsonObject BundleManifest::Compatibility::toJson() const
{
    QJsonObject object;
    if (platforms)
        object.insert(u"platforms"_s, QJsonArray::fromStringList(*platforms));
    if (runtimes)
        object.insert(u"runtimes"_s, runtimes->toJson());
    return object;
}

// Works on a copy, so the decoded manifest keeps its base values. Nothing is merged inside a
// member: a base env of A=1, B=2 with an override env of B=3 gives just B=3. The copy keeps its
// platforms map, and applying the override again changes nothing.
BundleManifest::MCPConfig BundleManifest::MCPConfig::forCurrentPlatform() const
{
    MCPConfig result = *this;
    if (!platforms)
        return result;
    const auto found = platforms->constFind(currentPlatform.toString());
    if (found == platforms->constEnd())
        return result;
    if (found->command)
        result.command = *found->command;
    if (found->args)
        result.args = *found->args;
    if (found->env)
        result.env = *found->env;
    return result;
}

// The message comes from the rawValues() table for Case, so a new case needs a row there. The
// argument to rawValues() only selects the overload by its type.
BundleManifest::ValidationError::ValidationError(Case which)
    : Error(RawValue::textOf(rawValues(which), which).toString())
    , m_case(which)
{
}

BundleManifest BundleManifest::decode(QByteArrayView bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodeError(u"bundle manifest: "_s + parseError.errorString());
    if (!document.isObject())
        throw DecodeError(u"bundle manifest: expected an object"_s);
    const QJsonObject object = document.object();

    // A null "server" passes this test and is refused in serverFrom() instead, as not an object.
    if (!object.contains(u"server"_s))
        throw DecodeError(u"bundle manifest: missing \"server\""_s);

    // The version is read only from strings: with "manifest_version": 1 and "dxt_version": "0.1"
    // the number is ignored and the result is "0.1"; with neither usable it is "0".
    return {
        .manifestVersion = stringAt(object, u"manifest_version"_s)
                               .value_or(stringAt(object, u"dxt_version"_s).value_or(u"0"_s)),
        .name = stringAt(object, u"name"_s).value_or(QString()),
        .displayName = stringAt(object, u"display_name"_s),
        .version = stringAt(object, u"version"_s),
        .description = stringAt(object, u"description"_s),
        .author = authorFrom(object.value(u"author"_s)),
        .homepage = stringAt(object, u"homepage"_s),
        .icon = stringAt(object, u"icon"_s),
        .server = serverFrom(object.value(u"server"_s)),
        .userConfig = userConfigFrom(object.value(u"user_config"_s)),
        .compatibility = compatibilityFrom(object.value(u"compatibility"_s)),
    };
}

QString BundleManifest::label() const
{
    if (displayName && !displayName->isEmpty())
        return *displayName;
    return name;
}

// The checks read the base command, not the one forCurrentPlatform() gives, so a command found
// only in a platform override does not satisfy them. Blanks alone count as empty.
void BundleManifest::validate() const
{
    if (Text::trimBlanks(name).isEmpty())
        throw ValidationError(ValidationError::Case::emptyName);
    const QString &command = server.mcpConfig.command;
    if (Text::trimBlanks(command).isEmpty())
        throw ValidationError(ValidationError::Case::emptyCommand);
    if (server.type == Server::Kind::binary && !command.contains(u"${__dirname}"_s))
        throw ValidationError(ValidationError::Case::binaryWithoutDirname);
}

} // namespace pellox
