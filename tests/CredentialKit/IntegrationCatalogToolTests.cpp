// list_integrations over the stores, reading real credentials files.
#include "CredentialKit/IntegrationCatalogTool.h"

#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::TempWorkspace;

namespace {

Credential credential(const QString &name, const QList<CredentialEndpoint> &endpoints)
{
    return {.name = name, .secretSource = {}, .description = {}, .inject = InjectionRule::bearer(u"Authorization"_s),
            .endpoints = endpoints};
}

CredentialEndpoint endpoint(const QString &id, const QString &baseURL)
{
    return {.id = id, .baseURL = baseURL, .envVar = u"SECRET_VARIABLE_NAME"_s};
}

} // namespace

TEST(IntegrationCatalogTool, DescribesItselfToTheModel)
{
    TempWorkspace workspace;
    const QString path = workspace.path(u"credentials.json"_s);
    const IntegrationCatalogTool tool{IntegrationStore(path), CredentialStore(path)};
    EXPECT_EQ(tool.name(), u"list_integrations"_s);
    EXPECT_EQ(tool.safetyClass(), SafetyClass::auto_);
    EXPECT_EQ(tool.parametersJSONSchema(), uR"({"type":"object","properties":{}})"_s);
    EXPECT_EQ(tool.description().toUtf8().size(), 687);
    EXPECT_EQ(tool.approvalSummary(u"{}"_s), std::nullopt);
}

TEST(IntegrationCatalogTool, ListsInstancesAndCredentialsWithoutSecrets)
{
    const QList<IntegrationInstance> instances{
        {.typeID = u"postgres"_s,
         .name = u"orders"_s,
         .description = u"Orders replica"_s,
         .fields = {{u"host"_s, u"127.0.0.1"_s}, {u"port"_s, u"5432"_s}, {u"database"_s, u"orders"_s},
                    {u"user"_s, u"reader"_s}, {u"password"_s, u"never-shown"_s}}},
        {.typeID = u"snowflake"_s,
         .name = u"analytics"_s,
         .fields = {{u"account"_s, u"myorg-analytics"_s}, {u"user"_s, u"analyst"_s}, {u"warehouse"_s, u"COMPUTE_WH"_s}}},
        {.typeID = u"old_crm"_s, .name = u"legacy"_s, .fields = {{u"token"_s, u"never-shown"_s}}},
    };
    const QList<Credential> credentials{credential(u"internal"_s, {endpoint(u"default"_s, u"http://127.0.0.1:8080"_s)})};
    EXPECT_EQ(IntegrationCatalogTool::render(instances, credentials),
              u"## Configured integrations\n"
              "- analytics — Snowflake (database — connect via run_code env vars; requires snowflake-connector-python)"
              "  [Account identifier: myorg-analytics, User: analyst, Warehouse: COMPUTE_WH]\n"
              "- legacy — unknown type 'old_crm' (type removed from catalog)\n"
              "- orders — PostgreSQL (database — connect via run_code env vars; requires psycopg2-binary; Orders replica)"
              "  [Host: 127.0.0.1, Port: 5432, Database: orders, User: reader]\n"
              "\n"
              "## HTTP API credentials\n"
              "- internal — HTTP API (default: http://127.0.0.1:8080)"_s);
}

TEST(IntegrationCatalogTool, EachKindOfEntryRendersItsOwnWay)
{
    const struct {
        const char *what;
        QList<IntegrationInstance> instances;
        QList<Credential> credentials;
        QString expected;
    } cases[] = {
        {"nothing", {}, {},
         u"No integrations or credentials configured. The user can add them in Settings → Integrations."_s},
        {"credentials only", {},
         {credential(u"b"_s, {}), credential(u"a"_s, {endpoint(u"v1"_s, u"https://x.test/v1"_s),
                                                     endpoint(u"v2"_s, u"https://x.test/v2"_s)})},
         u"\n## HTTP API credentials\n- a — HTTP API (v1: https://x.test/v1; v2: https://x.test/v2)\n- b — HTTP API ()"_s},
        {"sorted by name, capitals first, stable",
         {{.typeID = u"http_api"_s, .name = u"beta"_s, .fields = {{u"baseURL"_s, u"https://hidden.test"_s}}},
          {.typeID = u"tableau"_s, .name = u"alpha"_s, .description = u""_s},
          {.typeID = u"google_drive"_s, .name = u"Alpha"_s, .fields = {{u"baseURL"_s, u"https://hidden.test"_s}}},
          {.typeID = u"looker"_s, .name = u"alpha"_s, .description = u"second"_s}},
         {},
         u"## Configured integrations\n"
         "- Alpha — Google Drive (OAuth resource — connect via run_code; requires google-api-python-client)\n"
         "- alpha — Tableau (HTTP API — call with `http_request`)\n"
         "- alpha — Looker (Classic API) (HTTP API — call with `http_request`; second)\n"
         "- beta — HTTP API (HTTP API — call with `http_request`)"_s},
        {"hints present only where stored",
         {{.typeID = u"bigquery"_s, .name = u"bq"_s, .fields = {{u"projectId"_s, u"p-1"_s}}},
          {.typeID = u"bigquery"_s, .name = u"bq2"_s},
          {.typeID = u"postgres"_s, .name = u"pg"_s, .fields = {{u"host"_s, u""_s}}}},
         {},
         u"## Configured integrations\n"
         "- bq — BigQuery (service-account key — connect via run_code; requires google-cloud-bigquery)  [Project ID: p-1]\n"
         "- bq2 — BigQuery (service-account key — connect via run_code; requires google-cloud-bigquery)\n"
         "- pg — PostgreSQL (database — connect via run_code env vars; requires psycopg2-binary)  [Host: ]"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IntegrationCatalogTool::render(c.instances, c.credentials), c.expected);
    }
}

TEST(IntegrationCatalogTool, ExecuteReadsTheStoresWhateverTheArguments)
{
    TempWorkspace workspace;
    const QString path = workspace.path(u"credentials.json"_s);
    IntegrationCatalogTool tool{IntegrationStore(path), CredentialStore(path)};
    const ToolResult empty = runTask(tool.execute(u"not json"_s, ToolContext(u"/"_s)));
    EXPECT_EQ(empty, ToolResult::text(
                         u"No integrations or credentials configured. The user can add them in Settings → Integrations."_s));

    IntegrationStore(path).upsert({.typeID = u"postgres"_s, .name = u"db"_s, .fields = {{u"host"_s, u"h"_s}}});
    CredentialStore(path).upsert(credential(u"crm"_s, {endpoint(u"default"_s, u"https://crm.test"_s)}));
    for (const QString &arguments : {QString(), u"{}"_s, uR"({"x": 1})"_s}) {
        const ToolResult listed = runTask(tool.execute(arguments, ToolContext(u"/"_s)));
        EXPECT_FALSE(listed.isError);
        EXPECT_EQ(listed.modelFacingText,
                  u"## Configured integrations\n"
                  "- db — PostgreSQL (database — connect via run_code env vars; requires psycopg2-binary)  [Host: h]\n"
                  "\n## HTTP API credentials\n- crm — HTTP API (default: https://crm.test)"_s);
    }
}
