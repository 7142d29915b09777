#include "CredentialKit/IntegrationCatalogTool.h"

#include <QCoroFuture>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QString packageSuffix(const std::optional<QString> &pipPackage)
{
    return pipPackage ? u"; requires "_s + *pipPackage : QString();
}

QString renderInstance(const IntegrationInstance &instance)
{
    const auto type = IntegrationCatalog::type(instance.typeID);
    if (!type)
        return u"- "_s + instance.name + u" — unknown type '"_s + instance.typeID
            + u"' (type removed from catalog)"_s;
    QString line = u"- "_s + instance.name + u" — "_s + type->displayName + u" ("_s
        + IntegrationCatalogTool::capabilityHint(*type);
    if (instance.description && !instance.description->isEmpty())
        line += u"; "_s + *instance.description;
    line += u')';
    QStringList hints;
    for (const IntegrationField &field : type->connectionHintFields()) {
        if (instance.fields.contains(field.id))
            hints.append(field.label + u": "_s + instance.fields.value(field.id));
    }
    if (!hints.isEmpty())
        line += u"  ["_s + hints.join(u", "_s) + u']';
    return line;
}

struct Listing {
    QList<IntegrationInstance> instances{};
    QList<Credential> credentials{};
};

QCoro::Task<ToolResult> listing(IntegrationStore integrations, CredentialStore credentials)
{
    // Two file reads: off the event loop.
    QFuture<Listing> reading = QtConcurrent::run([integrations, credentials] {
        return Listing{.instances = integrations.loadInstances(), .credentials = credentials.load()};
    });
    const Listing found = co_await reading;
    co_return ToolResult::text(IntegrationCatalogTool::render(found.instances, found.credentials));
}

} // namespace

QString IntegrationCatalogTool::name() const
{
    return u"list_integrations"_s;
}

QString IntegrationCatalogTool::description() const
{
    return u"List the external integrations and API credentials the user has configured (e.g. BigQuery, Snowflake, "
           "PostgreSQL, Tableau, Looker, Google Drive, and HTTP API keys). Returns each one's name, type, what it "
           "connects to, and non-secret connection hints (host, project, account) — never secret values. Use this "
           "to discover what's available so you can act on requests like \"query my Tableau\" or \"pull data from "
           "BigQuery\". For HTTP APIs, call them with the `http_request` tool using the listed name; for databases "
           "(BigQuery, Snowflake, PostgreSQL), connect via `run_code` using the connection env vars listed in the "
           "system prompt (secrets are injected automatically — never hard-code them)."_s;
}

QString IntegrationCatalogTool::parametersJSONSchema() const
{
    return uR"({"type":"object","properties":{}})"_s;
}

QCoro::Task<ToolResult> IntegrationCatalogTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(argumentsJSON);
    Q_UNUSED(context);
    return listing(m_integrationStore, m_credentialStore);
}

QString IntegrationCatalogTool::capabilityHint(const IntegrationType &type)
{
    const auto &surfacing = type.surfacing.surfacing;
    if (std::holds_alternative<IntegrationSurfacing::HttpAPI>(surfacing))
        return u"HTTP API — call with `http_request`"_s;
    if (const auto *env = std::get_if<IntegrationSurfacing::EnvVars>(&surfacing))
        return u"database — connect via run_code env vars"_s + packageSuffix(env->pipPackage);
    if (const auto *oauth = std::get_if<IntegrationSurfacing::OAuth>(&surfacing))
        return u"OAuth resource — connect via run_code"_s + packageSuffix(oauth->pipPackage);
    return u"service-account key — connect via run_code"_s
        + packageSuffix(std::get<IntegrationSurfacing::CredentialFile>(surfacing).pipPackage);
}

QString IntegrationCatalogTool::render(const QList<IntegrationInstance> &instances,
                                       const QList<Credential> &credentials)
{
    if (instances.isEmpty() && credentials.isEmpty())
        return u"No integrations or credentials configured. The user can add them in Settings → Integrations."_s;
    QStringList lines;
    if (!instances.isEmpty()) {
        lines.append(u"## Configured integrations"_s);
        QList<IntegrationInstance> sorted = instances;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const IntegrationInstance &a, const IntegrationInstance &b) { return a.name < b.name; });
        for (const IntegrationInstance &instance : sorted)
            lines.append(renderInstance(instance));
    }
    if (!credentials.isEmpty()) {
        lines.append(QString());
        lines.append(u"## HTTP API credentials"_s);
        QList<Credential> sorted = credentials;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Credential &a, const Credential &b) { return a.name < b.name; });
        for (const Credential &credential : sorted) {
            QStringList endpoints;
            for (const CredentialEndpoint &endpoint : credential.endpoints)
                endpoints.append(endpoint.id + u": "_s + endpoint.baseURL);
            lines.append(u"- "_s + credential.name + u" — HTTP API ("_s + endpoints.join(u"; "_s) + u')');
        }
    }
    return lines.join(u'\n');
}

} // namespace pellox
