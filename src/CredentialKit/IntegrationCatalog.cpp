/*
 * Describes the external services a user can connect: which fields to fill in, and by which route
 * their values reach a program (HTTP header, environment variables, OAuth token or credential
 * file). The built-in descriptions are constants created on first use, grouped into a current and
 * a retired list that the lookup by id searches in turn. The same types convert to and from JSON,
 * each level calling the one nested in it. A surfacing refers to fields by their id strings, and
 * nothing here checks that such a field exists, so the two must be changed together.
 */
#include "CredentialKit/IntegrationCatalog.h"

#include "Support/RecordFields.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// These names go with every RecordFields call to say which kind of record is being read.
constexpr const char *fieldRecord = "integration field";
constexpr const char *surfacingRecord = "integration surfacing";
constexpr const char *typeRecord = "integration type";

// Without a package the key is left out, not written as null; the readers take it as an optional
// string.
void insertPackage(QJsonObject &json, const std::optional<QString> &pipPackage)
{
    if (pipPackage)
        json.insert(u"pipPackage"_s, *pipPackage);
}

QMap<QString, QString> stringMap(const QJsonObject &object, const char *key, const char *record)
{
    QMap<QString, QString> map;
    const QJsonObject json = RecordFields::requiredObject(object, key, record);
    for (auto it = json.begin(); it != json.end(); ++it) {
        // One bad entry spoils the whole map, and it is reported under the key of the map:
        // {"host": 5} in envVarMap is an error about envVarMap.
        if (!it.value().isString())
            RecordFields::invalid(record, key, u"an object of strings"_s);
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

// A placeholder is written only when there is one; the other keys are always present, as fromJson
// demands.
QJsonObject IntegrationField::toJson() const
{
    QJsonObject json{{u"id"_s, id},
                     {u"label"_s, label},
                     {u"kind"_s, toString(kind)},
                     {u"required"_s, required},
                     {u"isConnectionHint"_s, isConnectionHint}};
    if (placeholder)
        json.insert(u"placeholder"_s, *placeholder);
    return json;
}

IntegrationField IntegrationField::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, fieldRecord);
    return {
        .id = RecordFields::requiredString(object, "id", fieldRecord),
        .label = RecordFields::requiredString(object, "label", fieldRecord),
        .kind = RecordFields::requiredCase<Kind>(object, "kind", fieldRecord),
        .placeholder = RecordFields::optionalString(object, "placeholder", fieldRecord),
        .required = RecordFields::requiredBool(object, "required", fieldRecord),
        .isConnectionHint = RecordFields::requiredBool(object, "isConnectionHint", fieldRecord),
    };
}

// Writes an object with a single key that names the case and holds its payload, such as {"oauth":
// {"tokenField": ..., "baseURLField": ...}}. The key is what fromJson uses to choose the
// alternative, so renaming one makes stored records unreadable.
QJsonObject IntegrationSurfacing::toJson() const
{
    if (const auto *http = std::get_if<HttpAPI>(&surfacing))
        return {{u"httpAPI"_s,
                 QJsonObject{{u"injection"_s, http->injection.toJson()}, {u"baseURLField"_s, http->baseURLField}}}};
    if (const auto *env = std::get_if<EnvVars>(&surfacing)) {
        QJsonObject map;
        for (auto it = env->envVarMap.cbegin(); it != env->envVarMap.cend(); ++it)
            map.insert(it.key(), it.value());
        QJsonObject payload{{u"envVarMap"_s, map}};
        insertPackage(payload, env->pipPackage);
        return {{u"envVars"_s, payload}};
    }
    if (const auto *oauth = std::get_if<OAuth>(&surfacing)) {
        QJsonObject payload{{u"tokenField"_s, oauth->tokenField}, {u"baseURLField"_s, oauth->baseURLField}};
        insertPackage(payload, oauth->pipPackage);
        return {{u"oauth"_s, payload}};
    }
    // Reached when the three tests above fail. A new alternative needs its own branch before this
    // line, or std::get throws for it.
    const auto &file = std::get<CredentialFile>(surfacing);
    QJsonObject payload{{u"fieldID"_s, file.fieldID}, {u"envVar"_s, file.envVar}};
    insertPackage(payload, file.pipPackage);
    return {{u"credentialFile"_s, payload}};
}

IntegrationSurfacing IntegrationSurfacing::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, surfacingRecord);
    // Has to list the same names as toJson and the branches below. A name added here without a
    // branch would be read as a credential file.
    static const QStringList cases{u"httpAPI"_s, u"envVars"_s, u"oauth"_s, u"credentialFile"_s};
    QStringList present;
    for (const QString &name : cases) {
        if (object.contains(name))
            present.append(name);
    }
    // Exactly one known case must be present: both "oauth" and "envVars" is an error, and so is
    // neither. Keys that are not in the list are not counted, so they do no harm beside a known
    // one.
    if (present.size() != 1)
        throw DecodeError(u"Invalid number of keys found, expected one."_s);
    const QString &name = present.first();
    // The temporary byte array lives until the end of this statement, so the pointer is valid for
    // the length of the call but must not be kept.
    const QJsonObject payload = RecordFields::requiredObject(object, name.toLatin1().constData(), surfacingRecord);
    if (name == u"httpAPI") {
        return {.surfacing = HttpAPI{
                    .injection = InjectionRule::fromJson(
                        RecordFields::requiredValue(payload, "injection", surfacingRecord)),
                    .baseURLField = RecordFields::requiredString(payload, "baseURLField", surfacingRecord),
                }};
    }
    if (name == u"envVars") {
        return {.surfacing = EnvVars{
                    .envVarMap = stringMap(payload, "envVarMap", surfacingRecord),
                    .pipPackage = RecordFields::optionalString(payload, "pipPackage", surfacingRecord),
                }};
    }
    if (name == u"oauth") {
        return {.surfacing = OAuth{
                    .tokenField = RecordFields::requiredString(payload, "tokenField", surfacingRecord),
                    .baseURLField = RecordFields::requiredString(payload, "baseURLField", surfacingRecord),
                    .pipPackage = RecordFields::optionalString(payload, "pipPackage", surfacingRecord),
                }};
    }
    // The count above leaves credentialFile as the only name possible here.
    return {.surfacing = CredentialFile{
                .fieldID = RecordFields::requiredString(payload, "fieldID", surfacingRecord),
                .envVar = RecordFields::requiredString(payload, "envVar", surfacingRecord),
                .pipPackage = RecordFields::optionalString(payload, "pipPackage", surfacingRecord),
            }};
}

// Returns copies in the order of the fields list. Together with configFields it splits that list
// in two: each field is in exactly one of them.
QList<IntegrationField> IntegrationType::secretFields() const
{
    QList<IntegrationField> result;
    for (const IntegrationField &field : fields) {
        if (field.isSecret())
            result.append(field);
    }
    return result;
}

QList<IntegrationField> IntegrationType::configFields() const
{
    QList<IntegrationField> result;
    for (const IntegrationField &field : fields) {
        if (!field.isSecret())
            result.append(field);
    }
    return result;
}

// Tests for a secret as well as for the flag, because a record read from JSON may mark a secret
// field as a hint; it is left out even then.
QList<IntegrationField> IntegrationType::connectionHintFields() const
{
    QList<IntegrationField> result;
    for (const IntegrationField &field : fields) {
        if (!field.isSecret() && field.isConnectionHint)
            result.append(field);
    }
    return result;
}

QJsonObject IntegrationType::toJson() const
{
    // An array keeps the order of the fields, which the filters above pass on in turn.
    QJsonArray fieldsJson;
    for (const IntegrationField &field : fields)
        fieldsJson.append(field.toJson());
    return {{u"id"_s, id},           {u"displayName"_s, displayName}, {u"icon"_s, icon},
            {u"fields"_s, fieldsJson}, {u"surfacing"_s, surfacing.toJson()}, {u"summary"_s, summary}};
}

IntegrationType IntegrationType::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, typeRecord);
    QList<IntegrationField> fields;
    // The fields are decoded before the other keys, so a bad field is reported ahead of a missing
    // id. The index goes along to tell which element was wrong.
    const QJsonArray fieldsJson = RecordFields::requiredArray(object, "fields", typeRecord);
    for (qsizetype index = 0; index < fieldsJson.size(); ++index)
        fields.append(
            IntegrationField::fromJson(RecordFields::objectElement(fieldsJson.at(index), "fields", index, typeRecord)));
    return {
        .id = RecordFields::requiredString(object, "id", typeRecord),
        .displayName = RecordFields::requiredString(object, "displayName", typeRecord),
        .icon = RecordFields::requiredString(object, "icon", typeRecord),
        .fields = std::move(fields),
        .surfacing = IntegrationSurfacing::fromJson(RecordFields::requiredValue(object, "surfacing", typeRecord)),
        .summary = RecordFields::requiredString(object, "summary", typeRecord),
    };
}

namespace IntegrationCatalog {

namespace {

using Kind = IntegrationField::Kind;

// Two enums instead of two bools: a call then reads "required, hint", and swapping the two
// arguments does not compile.
enum class Need { required, optional };
enum class Shown { hint, noHint };

IntegrationField text(const QString &id, const QString &label, Need need, Shown shown,
                      std::optional<QString> placeholder = std::nullopt)
{
    return {.id = id, .label = label, .kind = Kind::text, .placeholder = std::move(placeholder),
            .required = need == Need::required, .isConnectionHint = shown == Shown::hint};
}

// Every secret made here is required and never a connection hint; neither can be chosen by the
// caller. The kind can, for a secret that is a whole block of text.
IntegrationField secret(const QString &id, const QString &label, Kind kind = Kind::secret,
                        std::optional<QString> placeholder = std::nullopt)
{
    return {.id = id, .label = label, .kind = kind, .placeholder = std::move(placeholder), .required = true,
            .isConnectionHint = false};
}

// Short names for the tables below. The plain "optional" is a Need here, which is why the standard
// type is written with its std prefix.
constexpr Need required = Need::required;
constexpr Need optional = Need::optional;
constexpr Shown hint = Shown::hint;
constexpr Shown noHint = Shown::noHint;

} // namespace

// The static is built on the first call and lives until the program ends, so the reference stays
// valid; the same holds for the other built-in types.
const IntegrationType &bigQuery()
{
    static const IntegrationType type{
        .id = u"bigquery"_s,
        .displayName = u"BigQuery"_s,
        .icon = u"cylinder.split.1x2"_s,
        .fields = {secret(u"serviceKey"_s, u"Service-account JSON key"_s, Kind::secretBlob,
                          u"Paste the entire JSON key file contents"_s),
                   text(u"projectId"_s, u"Project ID"_s, required, hint),
                   text(u"location"_s, u"Location"_s, optional, hint, u"US (default)"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::CredentialFile{
                          .fieldID = u"serviceKey"_s,
                          .envVar = u"GOOGLE_APPLICATION_CREDENTIALS"_s,
                          .pipPackage = u"google-cloud-bigquery"_s}},
        .summary = u"Google BigQuery via a service-account JSON key."_s,
    };
    return type;
}

// Each of the six fields has its entry in the variable map; a field added without one would be
// asked for but not surfaced. Warehouse, database and schema are optional, so a script cannot
// count on their variables having a value.
const IntegrationType &snowflake()
{
    static const IntegrationType type{
        .id = u"snowflake"_s,
        .displayName = u"Snowflake"_s,
        .icon = u"snowflake"_s,
        .fields = {text(u"account"_s, u"Account identifier"_s, required, hint, u"orgname-accountname"_s),
                   text(u"user"_s, u"User"_s, required, hint),
                   secret(u"password"_s, u"Password"_s),
                   text(u"warehouse"_s, u"Warehouse"_s, optional, hint),
                   text(u"database"_s, u"Database"_s, optional, hint),
                   text(u"schema"_s, u"Schema"_s, optional, hint)},
        .surfacing = {.surfacing = IntegrationSurfacing::EnvVars{
                          .envVarMap = {{u"account"_s, u"SNOWFLAKE_ACCOUNT"_s},
                                        {u"user"_s, u"SNOWFLAKE_USER"_s},
                                        {u"password"_s, u"SNOWFLAKE_PASSWORD"_s},
                                        {u"warehouse"_s, u"SNOWFLAKE_WAREHOUSE"_s},
                                        {u"database"_s, u"SNOWFLAKE_DATABASE"_s},
                                        {u"schema"_s, u"SNOWFLAKE_SCHEMA"_s}},
                          .pipPackage = u"snowflake-connector-python"_s}},
        .summary = u"Snowflake data warehouse (account/user/password)."_s,
    };
    return type;
}

// The variable names are spelled out because they do not follow from the ids: "database" becomes
// POSTGRES_DB.
const IntegrationType &postgres()
{
    static const IntegrationType type{
        .id = u"postgres"_s,
        .displayName = u"PostgreSQL"_s,
        .icon = u"server.rack"_s,
        .fields = {text(u"host"_s, u"Host"_s, required, hint),
                   text(u"port"_s, u"Port"_s, optional, hint, u"5432"_s),
                   text(u"database"_s, u"Database"_s, required, hint),
                   text(u"user"_s, u"User"_s, required, hint),
                   secret(u"password"_s, u"Password"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::EnvVars{
                          .envVarMap = {{u"host"_s, u"POSTGRES_HOST"_s},
                                        {u"port"_s, u"POSTGRES_PORT"_s},
                                        {u"database"_s, u"POSTGRES_DB"_s},
                                        {u"user"_s, u"POSTGRES_USER"_s},
                                        {u"password"_s, u"POSTGRES_PASSWORD"_s}},
                          .pipPackage = u"psycopg2-binary"_s}},
        .summary = u"PostgreSQL database (host/port/database/user/password)."_s,
    };
    return type;
}

// The base URL comes from the field "serverURL", not "baseURL" as in the other HTTP types, so the
// name in the surfacing differs to match. Token name and site are collected but not named by the
// surfacing.
const IntegrationType &tableau()
{
    static const IntegrationType type{
        .id = u"tableau"_s,
        .displayName = u"Tableau"_s,
        .icon = u"chart.bar.doc.horizontal"_s,
        .fields = {text(u"serverURL"_s, u"Server URL"_s, required, hint, u"https://prod-useast-a.online.tableau.com"_s),
                   text(u"tokenName"_s, u"Personal Access Token name"_s, required, hint),
                   secret(u"tokenSecret"_s, u"Personal Access Token secret"_s),
                   text(u"site"_s, u"Site content URL"_s, optional, hint, u"site-name (empty for default)"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::HttpAPI{
                          .injection = InjectionRule::bearer(u"Authorization"_s), .baseURLField = u"serverURL"_s}},
        .summary = u"Tableau Server via Personal Access Token."_s,
    };
    return type;
}

// The injection rule is written out in full because the word before the secret is "token", so the
// bearer helper does not fit. The secret field is the client secret, and the client ID is not
// named by the surfacing.
const IntegrationType &looker()
{
    static const IntegrationType type{
        .id = u"looker"_s,
        .displayName = u"Looker (Classic API)"_s,
        .icon = u"eye"_s,
        .fields = {text(u"baseURL"_s, u"Looker API base URL"_s, required, hint,
                        u"https://yourcompany.looker.com:19999/api/4.0"_s),
                   text(u"clientId"_s, u"Client ID"_s, required, hint),
                   secret(u"clientSecret"_s, u"Client secret"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::HttpAPI{
                          .injection = {.kind = InjectionRule::Kind::header,
                                        .name = u"Authorization"_s,
                                        .valueTemplate = u"token {secret}"_s},
                          .baseURLField = u"baseURL"_s}},
        .summary = u"Looker Classic API (base URL + client ID/secret)."_s,
    };
    return type;
}

// Listed as retired, so it is found by id but absent from all(). The token field points at the
// refresh token, the one secret stored for this type.
const IntegrationType &googleDrive()
{
    static const IntegrationType type{
        .id = u"google_drive"_s,
        .displayName = u"Google Drive"_s,
        .icon = u"externaldrive.connected.to.line.below"_s,
        .fields = {text(u"clientId"_s, u"OAuth Client ID"_s, required, hint),
                   secret(u"refreshToken"_s, u"Refresh token"_s, Kind::secret,
                          u"Paste a refresh token from the OAuth playground"_s),
                   text(u"baseURL"_s, u"Drive API base URL"_s, required, noHint,
                        u"https://www.googleapis.com/drive/v3"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::OAuth{.tokenField = u"refreshToken"_s,
                                                               .baseURLField = u"baseURL"_s,
                                                               .pipPackage = u"google-api-python-client"_s}},
        .summary = u"Google Drive files via OAuth (stores a refresh token)."_s,
    };
    return type;
}

// The general case for a service without a type of its own, also retired. Its id "http_api" names
// the type, while "httpAPI" in JSON names the surfacing case, which other types share; the two are
// not interchangeable.
const IntegrationType &httpAPI()
{
    static const IntegrationType type{
        .id = u"http_api"_s,
        .displayName = u"HTTP API"_s,
        .icon = u"network"_s,
        .fields = {text(u"baseURL"_s, u"Base URL"_s, required, noHint, u"https://api.example.com/v1"_s),
                   secret(u"secret"_s, u"API key / token"_s)},
        .surfacing = {.surfacing = IntegrationSurfacing::HttpAPI{
                          .injection = InjectionRule::bearer(u"Authorization"_s), .baseURLField = u"baseURL"_s}},
        .summary = u"REST API with an API key or token."_s,
    };
    return type;
}

// Holds copies made on the first call, in the order written. A new type has to be added here or to
// the retired list, or the lookup by id will not find it.
const QList<IntegrationType> &all()
{
    static const QList<IntegrationType> types{bigQuery(), snowflake(), postgres(), tableau(), looker()};
    return types;
}

// Kept apart so that these types are missing from all() while their ids still resolve, for
// instance for records that name them.
const QList<IntegrationType> &retired()
{
    static const QList<IntegrationType> types{googleDrive(), httpAPI()};
    return types;
}

// Matches the id exactly, case included: "bigquery" is found, "BigQuery" is not. An unknown id
// gives none, and a match is returned as a copy that the caller may change without touching the
// catalog.
std::optional<IntegrationType> type(const QString &id)
{
    // The current list comes first, so it would win if an id stood in both. For "google_drive" the
    // first list has no match and the second one answers. Pointers avoid copying the lists, and
    // are valid because both lists are static.
    for (const QList<IntegrationType> *list : {&all(), &retired()}) {
        for (const IntegrationType &candidate : *list) {
            if (candidate.id == id)
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace IntegrationCatalog

} // namespace pellox
