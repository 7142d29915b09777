/*
 * Turns the stored credentials and integrations into a turn's environment variables, prompt text
 * and redactor. Control enters at prepareTurn, which loads both stores, writes the guidance,
 * starts the proxy and then merges the maps the other functions build. How an integration is
 * treated depends on which alternative its type's surfacing variant holds; an instance whose type
 * the catalog does not know adds no variable. Key files have to be written before the turn's
 * redactor is built, because the redactor reads their contents back from the CredentialKeyFiles
 * object. environmentRedactor stands apart: it starts from a finished environment and needs
 * neither store.
 */
#include "CredentialKit/CredentialEnv.h"

#include "CredentialKit/CredentialProxy.h"
#include "Secrets/Keychain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox::CredentialEnv {

namespace {

// Ends without a slash, since the callers append "/<name>/<endpoint>" themselves.
QString baseAddress(const QString &host, quint16 port)
{
    return u"http://"_s + host + u':' + QString::number(port);
}

// The result points into `type.fields`, so it is valid only while `type` lives; null when no field
// has the id, which callers must check before use.
const IntegrationField *fieldOf(const IntegrationType &type, const QString &id)
{
    const auto found = std::find_if(type.fields.cbegin(), type.fields.cend(),
                                    [&](const IntegrationField &field) { return field.id == id; });
    return found == type.fields.cend() ? nullptr : &*found;
}

// An empty keychain value counts as no secret, so callers neither set an empty variable nor write
// an empty key file.
std::optional<QString> storedSecret(const QString &instance, const QString &field)
{
    auto value = Keychain::get(Keychain::integrationAccount(instance, field));
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

QString requirement(const std::optional<QString> &pipPackage)
{
    if (!pipPackage)
        return {};
    return u" (requires "_s + *pipPackage + u"; run pip install if missing)"_s;
}

// One line of the prompt for one instance. It goes to the model, so it may show names, labels and
// non-secret values, but never the value of a secret field.
QString integrationLine(const IntegrationInstance &instance)
{
    const QString head = u"  - "_s + instance.name;
    const auto type = IntegrationCatalog::type(instance.typeID);
    if (!type)
        return head + u": unknown type"_s;
    const QString named = head + u" ["_s + type->displayName + u"]: "_s;
    const auto &surfacing = type->surfacing.surfacing;
    if (std::holds_alternative<IntegrationSurfacing::HttpAPI>(surfacing))
        return named + u"HTTP API — use `http_request`"_s;
    if (std::holds_alternative<IntegrationSurfacing::OAuth>(surfacing))
        return named + u"OAuth resource — use `run_code`"_s;
    if (const auto *env = std::get_if<IntegrationSurfacing::EnvVars>(&surfacing)) {
        QStringList variables;
        for (auto it = env->envVarMap.cbegin(); it != env->envVarMap.cend(); ++it) {
            const IntegrationField *field = fieldOf(*type, it.key());
            // Secret variables are not listed, and neither are fields the instance has no entry
            // for.
            if (field && !field->isSecret() && instance.fields.contains(it.key()))
                variables.append(u"$"_s + it.value());
        }
        QString line = named + u"database"_s + requirement(env->pipPackage);
        if (!variables.isEmpty())
            line += u" — env vars: "_s + variables.join(u", "_s);
        return line;
    }
    // The last branch takes the alternative for granted: std::get throws if the variant holds
    // anything else, so a new kind of surfacing needs its own test above.
    const auto &file = std::get<IntegrationSurfacing::CredentialFile>(surfacing);
    QStringList hints;
    for (const IntegrationField &field : type->connectionHintFields()) {
        if (instance.fields.contains(field.id))
            hints.append(field.label + u": "_s + instance.fields.value(field.id));
    }
    QString line = named + u"service-account key at $"_s + file.envVar + requirement(file.pipPackage);
    if (!hints.isEmpty())
        line += u" ["_s + hints.join(u", "_s) + u"]"_s;
    return line;
}

// Matches anywhere in the name and in any letter case, so "private_key_id" counts as well as
// "private_key". A match too many only hides more text.
bool namesASecret(const QString &key)
{
    const QString lowered = key.toLower();
    return lowered.contains(u"key"_s) || lowered.contains(u"secret"_s) || lowered.contains(u"token"_s);
}

} // namespace

QMap<QString, QString> variables(const QList<Credential> &credentials, const QString &host, quint16 port,
                                 const QString &token)
{
    QMap<QString, QString> result{{QString::fromLatin1(tokenEnvVar), token}};
    const QString base = baseAddress(host, port);
    for (const Credential &credential : credentials) {
        for (const CredentialEndpoint &endpoint : credential.endpoints)
            result.insert(endpoint.envVar, base + u'/' + credential.name + u'/' + endpoint.id);
    }
    return result;
}

// Instances are taken in list order and insert overwrites, so when two of them set the same
// variable the later one wins within this map.
QMap<QString, QString> integrationVariables(const QList<IntegrationInstance> &instances, const QString &host,
                                            quint16 port, const QString &)
{
    QMap<QString, QString> result;
    const QString base = baseAddress(host, port);
    for (const IntegrationInstance &instance : instances) {
        const auto type = IntegrationCatalog::type(instance.typeID);
        if (!type)
            continue;
        const auto &surfacing = type->surfacing.surfacing;
        if (std::holds_alternative<IntegrationSurfacing::HttpAPI>(surfacing)) {
            // Only the variable's name is changed; the address keeps the instance name as stored,
            // because the proxy compares it with the registered names. "crm-eu" gives CRM_EU_API,
            // with an address ending in "/crm-eu/default".
            QString name = instance.name.toUpper();
            name.replace(u'-', u'_');
            result.insert(name + u"_API"_s, base + u'/' + instance.name + u"/default"_s);
        } else if (const auto *env = std::get_if<IntegrationSurfacing::EnvVars>(&surfacing)) {
            for (auto it = env->envVarMap.cbegin(); it != env->envVarMap.cend(); ++it) {
                const IntegrationField *field = fieldOf(*type, it.key());
                const QString value = instance.fields.value(it.key());
                // Only text fields with a value pass here; secrets take their own way through
                // integrationSecretEnvVars, so that the redactor can be told about them.
                if (field && field->kind == IntegrationField::Kind::text && !value.isEmpty())
                    result.insert(it.value(), value);
            }
        } else if (std::holds_alternative<IntegrationSurfacing::CredentialFile>(surfacing)) {
            for (const IntegrationField &field : type->configFields()) {
                const QString value = instance.fields.value(field.id);
                if (!value.isEmpty())
                    result.insert(u"BIGQUERY_"_s + field.id.toUpper(), value);
            }
        }
    }
    return result;
}

QMap<QString, QString> integrationSecretEnvVars(const QList<IntegrationInstance> &instances,
                                                const IntegrationStore &)
{
    QMap<QString, QString> result;
    for (const IntegrationInstance &instance : instances) {
        const auto type = IntegrationCatalog::type(instance.typeID);
        // Null both for an unknown type and for one surfaced in another way, so a single test
        // skips either. The pointer refers into `type`, which must stay in scope during the loop.
        const auto *env = type ? std::get_if<IntegrationSurfacing::EnvVars>(&type->surfacing.surfacing) : nullptr;
        if (!env)
            continue;
        for (auto it = env->envVarMap.cbegin(); it != env->envVarMap.cend(); ++it) {
            const IntegrationField *field = fieldOf(*type, it.key());
            if (!field || !field->isSecret())
                continue;
            if (const auto secret = storedSecret(instance.name, it.key()))
                result.insert(it.value(), *secret);
        }
    }
    return result;
}

// The child gets only the file's path in its environment. The key itself stays recorded in
// `files`, where turnRedactor finds it.
QMap<QString, QString> writeCredentialFiles(const QList<IntegrationInstance> &instances,
                                            const IntegrationStore &, CredentialKeyFiles &files)
{
    QMap<QString, QString> result;
    for (const IntegrationInstance &instance : instances) {
        const auto type = IntegrationCatalog::type(instance.typeID);
        const auto *file =
            type ? std::get_if<IntegrationSurfacing::CredentialFile>(&type->surfacing.surfacing) : nullptr;
        if (!file)
            continue;
        const auto secret = storedSecret(instance.name, file->fieldID);
        if (!secret)
            continue;
        if (const auto path = files.write(instance.name, *secret))
            result.insert(file->envVar, *path);
    }
    return result;
}

namespace {

// A key file's whole text, and the values inside it that name a key, secret
// or token: a program may print one value of the file rather than the whole.
void appendKeyFileSecrets(QList<std::pair<QString, QString>> &secrets, const QString &name, const QString &contents)
{
    secrets.append({name, contents});
    // Contents that are not a JSON object give an empty object here, so the loop does nothing and
    // just the whole text is hidden.
    const QJsonObject object = QJsonDocument::fromJson(contents.toUtf8()).object();
    for (auto field = object.constBegin(); field != object.constEnd(); ++field) {
        if (!field->isString() || !namesASecret(field.key()))
            continue;
        const QString value = field->toString();
        // A key with line breaks looks different inside the file, where each break is written as a
        // backslash and an "n". To get that form, the value is serialised as a one-element array
        // and the two characters at each end, the bracket and the quote, are cut off: a"b becomes
        // ["a\"b"], 8 characters, of which the middle 4 are a\"b.
        QString escaped = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
        escaped = escaped.mid(2, escaped.size() - 4);
        secrets.append({name, value});
        // The second form is added only when escaping changed something, which avoids a duplicate
        // pair.
        if (escaped != value)
            secrets.append({name, escaped});
    }
}

} // namespace

// Builds on what the earlier steps left behind: the map from integrationSecretEnvVars and the
// contents `files` recorded on each successful write.
SecretRedactor turnRedactor(const QMap<QString, QString> &secretEnvVars, const CredentialKeyFiles &files)
{
    QList<std::pair<QString, QString>> secrets;
    for (auto it = secretEnvVars.cbegin(); it != secretEnvVars.cend(); ++it)
        secrets.append({it.key(), it.value()});
    const QMap<QString, QString> &keys = files.secrets();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        appendKeyFileSecrets(secrets, it.key(), it.value());
    return SecretRedactor::fromPairs(secrets);
}

SecretRedactor environmentRedactor(const QMap<QString, QString> &environment)
{
    QList<std::pair<QString, QString>> secrets;
    // No instances are at hand, so the whole catalog is searched for variables that could hold a
    // secret, and those present in the environment are taken.
    for (const IntegrationType &type : IntegrationCatalog::all()) {
        const auto &surfacing = type.surfacing.surfacing;
        if (const auto *env = std::get_if<IntegrationSurfacing::EnvVars>(&surfacing)) {
            for (auto it = env->envVarMap.cbegin(); it != env->envVarMap.cend(); ++it) {
                const IntegrationField *field = fieldOf(type, it.key());
                if (field && field->isSecret() && environment.contains(it.value()))
                    secrets.append({it.value(), environment.value(it.value())});
            }
        } else if (const auto *file = std::get_if<IntegrationSurfacing::CredentialFile>(&surfacing)) {
            if (!environment.contains(file->envVar))
                continue;
            QFile keyFile(environment.value(file->envVar));
            // Key files are small; anything larger is not one of ours.
            if (keyFile.size() <= 1024 * 1024 && keyFile.open(QIODevice::ReadOnly))
                appendKeyFileSecrets(secrets, file->envVar, QString::fromUtf8(keyFile.readAll()));
        }
    }
    return SecretRedactor::fromPairs(secrets);
}

std::optional<QString> promptGuidance(const QList<Credential> &credentials)
{
    if (credentials.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const Credential &credential : credentials) {
        // The model sees the variable's name, not the address, and for the token likewise just the
        // name of its variable.
        for (const CredentialEndpoint &endpoint : credential.endpoints)
            lines.append(u"  - "_s + credential.name + u'/' + endpoint.id + u": base URL in $"_s + endpoint.envVar);
    }
    return u"## Stored API credentials\n"_s
        + u"To call these external APIs from a script (bash/run_code), use the base URL in the env var and send the "
          u"header `X-Pellox-Proxy: $"_s
        + QString::fromLatin1(tokenEnvVar)
        + u"`. pellox injects the real key — never put an API key/token in your code or set an Authorization header "
          u"yourself. For a one-off call, prefer the `http_request` tool instead.\n"_s
        + lines.join(u'\n');
}

std::optional<QString> integrationPromptGuidance(const QList<IntegrationInstance> &instances)
{
    if (instances.isEmpty())
        return std::nullopt;
    // Sorts a copy by name, so the order of the lines does not follow the order in the store;
    // instances of equal name keep their stored order.
    QList<IntegrationInstance> sorted = instances;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const IntegrationInstance &a, const IntegrationInstance &b) { return a.name < b.name; });
    QStringList lines;
    for (const IntegrationInstance &instance : sorted)
        lines.append(integrationLine(instance));
    return u"## Configured integrations\n"_s
        + u"Databases and SDK integrations the user has set up. Connect from `run_code` using the env vars below; "
          u"secret values (passwords, tokens, keys) are injected automatically — never hard-code them. Run "
          u"`list_integrations` for the full list with connection hints.\n"_s
        + lines.join(u'\n');
}

void mergeEnvironmentMap(QMap<QString, QString> &into, const QMap<QString, QString> &incoming)
{
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        if (!into.contains(it.key()))
            into.insert(it.key(), it.value());
    }
}

TurnSetup prepareTurn(const CredentialStore &credentialStore, const IntegrationStore &integrationStore,
                      CredentialProxy &proxy, const QString &sessionToken, CredentialKeyFiles &files)
{
    TurnSetup setup;
    const QList<Credential> credentials = credentialStore.load();
    const QList<IntegrationInstance> instances = integrationStore.loadInstances();
    // Returns before the proxy is touched, so a user with nothing stored starts no listener.
    if (credentials.isEmpty() && instances.isEmpty())
        return setup;
    // The guidance is added before the proxy starts, so it is kept when the start fails.
    if (const auto guidance = promptGuidance(credentials))
        setup.promptSections.append(*guidance);
    if (const auto guidance = integrationPromptGuidance(instances))
        setup.promptSections.append(*guidance);

    std::optional<quint16> port;
    try {
        port = proxy.start();
    } catch (const Error &) {
        // The environment is still empty and no key file has been written at this point, so there
        // is nothing to undo.
        return setup;
    }
    // The proxy answers 403 for a credential name outside this set, so both kinds of name must be
    // in it.
    QSet<QString> names;
    for (const Credential &credential : credentials)
        names.insert(credential.name);
    for (const IntegrationInstance &instance : instances)
        names.insert(instance.name);
    // Until this call the proxy answers the token with 401, so it comes before the environment
    // that carries the token is handed out.
    proxy.registerToken(sessionToken, names);

    // The proxy listens on the IPv4 loopback address only.
    const QString host = u"127.0.0.1"_s;
    setup.proxied = true;
    setup.environment = variables(credentials, host, *port, sessionToken);
    // The order of the merges decides clashes: proxy addresses of credentials first, then
    // integration settings, secrets and key file paths.
    mergeEnvironmentMap(setup.environment, integrationVariables(instances, host, *port, sessionToken));
    // Kept as a map of its own because the redactor needs it unmerged: a secret that loses a name
    // clash is then still hidden.
    const QMap<QString, QString> secrets = integrationSecretEnvVars(instances, integrationStore);
    mergeEnvironmentMap(setup.environment, secrets);
    mergeEnvironmentMap(setup.environment, writeCredentialFiles(instances, integrationStore, files));
    // Must follow writeCredentialFiles, which fills `files`; built earlier, the redactor would
    // miss the keys written this turn.
    setup.redactor = turnRedactor(secrets, files);
    return setup;
}

} // namespace pellox::CredentialEnv
