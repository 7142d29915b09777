#include "CredentialKit/Credential.h"

#include "Secrets/Keychain.h"
#include "Support/RecordFields.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {
constexpr const char *ruleRecord = "injection rule";
constexpr const char *sourceRecord = "secret source";
constexpr const char *endpointRecord = "credential endpoint";
constexpr const char *credentialRecord = "credential";
} // namespace

InjectionRule InjectionRule::bearer(const QString &header)
{
    return {.kind = Kind::header, .name = header, .valueTemplate = u"Bearer {secret}"_s};
}

std::pair<QString, QString> InjectionRule::rendered(const QString &secret) const
{
    const QStringView placeholder(secretPlaceholder);
    QString value;
    qsizetype from = 0;
    for (qsizetype at = valueTemplate.indexOf(placeholder); at >= 0; at = valueTemplate.indexOf(placeholder, from)) {
        value += QStringView(valueTemplate).mid(from, at - from);
        value += secret;
        from = at + placeholder.size();
    }
    value += QStringView(valueTemplate).mid(from);
    return {name, value};
}

QJsonObject InjectionRule::toJson() const
{
    return {{u"kind"_s, toString(kind)}, {u"name"_s, name}, {u"valueTemplate"_s, valueTemplate}};
}

InjectionRule InjectionRule::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, ruleRecord);
    return {
        .kind = RecordFields::requiredCase<Kind>(object, "kind", ruleRecord),
        .name = RecordFields::requiredString(object, "name", ruleRecord),
        .valueTemplate = RecordFields::requiredString(object, "valueTemplate", ruleRecord),
    };
}

std::optional<QString> SecretSource::keychainAccount(const QString &credentialName) const
{
    if (const auto *linked = std::get_if<Linked>(&source)) {
        static const QStringList lendable{
            QString::fromLatin1(Keychain::openRouterAccount), QString::fromLatin1(Keychain::openAIAccount),
            QString::fromLatin1(Keychain::anthropicAccount), QString::fromLatin1(Keychain::geminiAccount),
            QString::fromLatin1(Keychain::gatewayAccount)};
        if (!lendable.contains(linked->account))
            return std::nullopt;
        return linked->account;
    }
    return Keychain::credentialAccount(credentialName);
}

QJsonObject SecretSource::toJson() const
{
    if (const auto *linked = std::get_if<Linked>(&source))
        return {{u"linked"_s, QJsonObject{{u"account"_s, linked->account}}}};
    return {{u"standalone"_s, QJsonObject()}};
}

SecretSource SecretSource::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, sourceRecord);
    const bool linked = object.contains(u"linked"_s);
    const bool standalone = object.contains(u"standalone"_s);
    if (linked == standalone)
        throw DecodeError(u"Invalid number of keys found, expected one."_s);
    if (standalone) {
        (void)RecordFields::requiredObject(object, "standalone", sourceRecord);
        return {.source = Standalone{}};
    }
    const QJsonObject data = RecordFields::requiredObject(object, "linked", sourceRecord);
    return {.source = Linked{.account = RecordFields::requiredString(data, "account", sourceRecord)}};
}

std::optional<QString> CredentialEndpoint::host() const
{
    const QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

QJsonObject CredentialEndpoint::toJson() const
{
    QJsonObject json{{u"id"_s, id}, {u"baseURL"_s, baseURL}, {u"envVar"_s, envVar}};
    if (injectOverride)
        json.insert(u"injectOverride"_s, injectOverride->toJson());
    return json;
}

CredentialEndpoint CredentialEndpoint::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, endpointRecord);
    std::optional<InjectionRule> injectOverride;
    if (const QJsonValue value = object.value(u"injectOverride"_s); !value.isUndefined() && !value.isNull())
        injectOverride = InjectionRule::fromJson(value);
    return {
        .id = RecordFields::requiredString(object, "id", endpointRecord),
        .baseURL = RecordFields::requiredString(object, "baseURL", endpointRecord),
        .envVar = RecordFields::requiredString(object, "envVar", endpointRecord),
        .injectOverride = std::move(injectOverride),
    };
}

QStringList Credential::allowedHosts() const
{
    QStringList hosts;
    for (const CredentialEndpoint &endpoint : endpoints) {
        if (const auto host = endpoint.host(); host && !hosts.contains(*host))
            hosts.append(*host);
    }
    return hosts;
}

bool Credential::allows(const QString &host) const
{
    const QString wanted = host.toLower();
    const QStringList hosts = allowedHosts();
    return std::any_of(hosts.begin(), hosts.end(), [&](const QString &allowed) { return allowed.toLower() == wanted; });
}

const InjectionRule &Credential::injection(const CredentialEndpoint &endpoint) const
{
    return endpoint.injectOverride ? *endpoint.injectOverride : inject;
}

QJsonObject Credential::toJson() const
{
    QJsonArray endpointsJson;
    for (const CredentialEndpoint &endpoint : endpoints)
        endpointsJson.append(endpoint.toJson());
    QJsonObject json{{u"name"_s, name}, {u"secretSource"_s, secretSource.toJson()}, {u"inject"_s, inject.toJson()},
                     {u"endpoints"_s, endpointsJson}};
    if (description)
        json.insert(u"description"_s, *description);
    return json;
}

Credential Credential::fromJson(const QJsonValue &json)
{
    const QJsonObject object = RecordFields::object(json, credentialRecord);
    SecretSource secretSource;
    if (const QJsonValue value = object.value(u"secretSource"_s); !value.isUndefined() && !value.isNull())
        secretSource = SecretSource::fromJson(value);
    QList<CredentialEndpoint> endpoints;
    const QJsonArray endpointsJson = RecordFields::requiredArray(object, "endpoints", credentialRecord);
    for (qsizetype index = 0; index < endpointsJson.size(); ++index)
        endpoints.append(CredentialEndpoint::fromJson(
            RecordFields::objectElement(endpointsJson.at(index), "endpoints", index, credentialRecord)));
    return {
        .name = RecordFields::requiredString(object, "name", credentialRecord),
        .secretSource = std::move(secretSource),
        .description = RecordFields::optionalString(object, "description", credentialRecord),
        .inject = InjectionRule::fromJson(RecordFields::requiredValue(object, "inject", credentialRecord)),
        .endpoints = std::move(endpoints),
    };
}

} // namespace pellox
