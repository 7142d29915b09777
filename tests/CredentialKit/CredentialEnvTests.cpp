// What child processes receive of the credentials and integrations, what the
// model is told, and the private key files, with the real keyring; and a real
// shell command that reaches a credentialed service through the proxy.
#include "CredentialKit/CredentialEnv.h"

#include "CredentialKit/CredentialProxy.h"
#include "FixedCredentials.h"
#include "KeyringTest.h"
#include "Secrets/Keychain.h"
#include "ToolKit/BashTool.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::KeyringTest;
using pellox::test::LoopbackHttpServer;
using pellox::test::runTask;
using pellox::test::ScriptedResponse;
using pellox::test::TempWorkspace;

namespace {

Credential github()
{
    return {.name = u"github"_s,
            .secretSource = {},
            .description = {},
            .inject = InjectionRule::bearer(u"Authorization"_s),
            .endpoints = {{.id = u"api"_s, .baseURL = u"https://api.github.com"_s, .envVar = u"GITHUB_API_URL"_s},
                          {.id = u"uploads"_s, .baseURL = u"https://uploads.github.com"_s,
                           .envVar = u"GITHUB_UPLOADS_URL"_s}}};
}

IntegrationInstance postgres(const QString &name)
{
    return {.typeID = u"postgres"_s,
            .name = name,
            .description = {},
            .fields = {{u"host"_s, u"db.internal"_s}, {u"port"_s, u""_s}, {u"database"_s, u"sales"_s},
                       {u"user"_s, u"analyst"_s}}};
}

IntegrationInstance bigQuery(const QString &name)
{
    return {.typeID = u"bigquery"_s,
            .name = name,
            .description = {},
            .fields = {{u"projectId"_s, u"p1"_s}, {u"location"_s, u"EU"_s}}};
}

const QString serviceKey = uR"({"type": "service_account", "project_id": "p1",
 "private_key_id": "0123456789abcdef", "private_key": "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B\n-----END PRIVATE KEY-----\n"})"_s;

} // namespace

TEST(CredentialEnv, CredentialsBecomeProxyAddressesAndOneGuidanceSection)
{
    EXPECT_EQ(CredentialEnv::variables({}, u"127.0.0.1"_s, 54321, u"tok"_s),
              (QMap<QString, QString>{{u"PELLOX_PROXY_TOKEN"_s, u"tok"_s}}));
    EXPECT_FALSE(CredentialEnv::promptGuidance({}));

    EXPECT_EQ(CredentialEnv::variables({github()}, u"127.0.0.1"_s, 54321, u"tok"_s),
              (QMap<QString, QString>{{u"PELLOX_PROXY_TOKEN"_s, u"tok"_s},
                                      {u"GITHUB_API_URL"_s, u"http://127.0.0.1:54321/github/api"_s},
                                      {u"GITHUB_UPLOADS_URL"_s, u"http://127.0.0.1:54321/github/uploads"_s}}));
    EXPECT_EQ(*CredentialEnv::promptGuidance({github(), Credential{.name = u"bare"_s}}),
              u"## Stored API credentials\n"
              "To call these external APIs from a script (bash/run_code), use the base URL in the env var and send the "
              "header `X-Pellox-Proxy: $PELLOX_PROXY_TOKEN`. pellox injects the real key — never put an API key/token "
              "in your code or set an Authorization header yourself. For a one-off call, prefer the `http_request` tool "
              "instead.\n"
              "  - github/api: base URL in $GITHUB_API_URL\n"
              "  - github/uploads: base URL in $GITHUB_UPLOADS_URL"_s);
    EXPECT_TRUE(CredentialEnv::promptGuidance({Credential{.name = u"bare"_s}})->endsWith(u"instead.\n"_s));

    Credential takeover = github();
    takeover.endpoints[1].envVar = u"PELLOX_PROXY_TOKEN"_s;
    EXPECT_EQ(CredentialEnv::variables({takeover}, u"127.0.0.1"_s, 1, u"tok"_s).value(u"PELLOX_PROXY_TOKEN"_s),
              u"http://127.0.0.1:1/github/uploads"_s);
}

TEST(CredentialEnv, IntegrationsGiveSettingsButNoSecretsAndTheirGuidance)
{
    const QList<IntegrationInstance> instances = {
        {.typeID = u"http_api"_s, .name = u"my-crm"_s, .fields = {{u"baseURL"_s, u"https://crm.example"_s}}},
        postgres(u"b"_s),
        bigQuery(u"A"_s),
        {.typeID = u"gone_type"_s, .name = u"a"_s, .fields = {{u"host"_s, u"h"_s}}},
    };
    EXPECT_EQ(CredentialEnv::integrationVariables(instances, u"127.0.0.1"_s, 4000, u"tok"_s),
              (QMap<QString, QString>{{u"MY_CRM_API"_s, u"http://127.0.0.1:4000/my-crm/default"_s},
                                      {u"POSTGRES_HOST"_s, u"db.internal"_s},
                                      {u"POSTGRES_DB"_s, u"sales"_s},
                                      {u"POSTGRES_USER"_s, u"analyst"_s},
                                      {u"BIGQUERY_PROJECTID"_s, u"p1"_s},
                                      {u"BIGQUERY_LOCATION"_s, u"EU"_s}}));
    EXPECT_FALSE(CredentialEnv::integrationPromptGuidance({}));
    EXPECT_EQ(*CredentialEnv::integrationPromptGuidance(instances),
              u"## Configured integrations\n"
              "Databases and SDK integrations the user has set up. Connect from `run_code` using the env vars below; "
              "secret values (passwords, tokens, keys) are injected automatically — never hard-code them. Run "
              "`list_integrations` for the full list with connection hints.\n"
              "  - A [BigQuery]: service-account key at $GOOGLE_APPLICATION_CREDENTIALS (requires google-cloud-bigquery; "
              "run pip install if missing) [Project ID: p1, Location: EU]\n"
              "  - a: unknown type\n"
              "  - b [PostgreSQL]: database (requires psycopg2-binary; run pip install if missing) — env vars: "
              "$POSTGRES_DB, $POSTGRES_HOST, $POSTGRES_PORT, $POSTGRES_USER\n"
              "  - my-crm [HTTP API]: HTTP API — use `http_request`"_s);
}

TEST(CredentialKeyFiles, KeyFilesArePrivateNewAndGoneWithTheSession)
{
    TempWorkspace workspace;
    const QString folder = workspace.path(u"keys"_s);
    QString written;
    {
        CredentialKeyFiles files(folder);
        const auto path = files.write(u"../evil name/x"_s, serviceKey);
        ASSERT_TRUE(path);
        written = *path;
        EXPECT_EQ(QFileInfo(written).absolutePath(), folder);
        EXPECT_TRUE(QFileInfo(written).fileName().startsWith(u"pellox-cred-.._evil_name_x-"_s)) << written.toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), serviceKey);
        EXPECT_NE(*files.write(u"x"_s, u"k"_s), *files.write(u"x"_s, u"k"_s));
    }
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_TRUE(QDir(folder).isEmpty());

    // A folder that is a link to somewhere else is not written into.
    const QString elsewhere = workspace.mkdir(u"elsewhere"_s);
    ASSERT_TRUE(QFile::link(elsewhere, workspace.path(u"linked"_s)));
    CredentialKeyFiles linked(workspace.path(u"linked"_s));
    EXPECT_FALSE(linked.write(u"x"_s, serviceKey));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    EXPECT_EQ(CredentialKeyFiles::safeName(u".."_s), u"___"_s);
    EXPECT_EQ(CredentialKeyFiles::safeName(u""_s), u"_"_s);
    EXPECT_TRUE(CredentialKeyFiles::defaultFolder().endsWith(u"pellox-keys"_s)
                || CredentialKeyFiles::defaultFolder().contains(u"pellox-keys-"_s));
}

class CredentialEnvKeyring : public KeyringTest {};

TEST_F(CredentialEnvKeyring, SecretsComeFromTheKeychainIntoTheEnvironmentOrAKeyFile)
{
    const QString db = freshName(u"pg"_s);
    const QString bq = freshName(u"bq"_s);
    const QString keyless = freshName(u"bq"_s);
    ASSERT_TRUE(Keychain::set(u"pg-password-123"_s, Keychain::integrationAccount(db, u"password"_s)));
    ASSERT_TRUE(Keychain::set(serviceKey, Keychain::integrationAccount(bq, u"serviceKey"_s)));
    const IntegrationStore store;
    const QList<IntegrationInstance> instances = {postgres(db), bigQuery(bq), bigQuery(keyless)};

    EXPECT_EQ(CredentialEnv::integrationSecretEnvVars(instances, store),
              (QMap<QString, QString>{{u"POSTGRES_PASSWORD"_s, u"pg-password-123"_s}}));
    EXPECT_FALSE(CredentialEnv::integrationVariables(instances, u"127.0.0.1"_s, 1, u"t"_s)
                     .contains(u"POSTGRES_PASSWORD"_s));

    TempWorkspace workspace;
    CredentialKeyFiles files(workspace.path(u"keys"_s));
    const QMap<QString, QString> written = CredentialEnv::writeCredentialFiles(instances, store, files);
    ASSERT_EQ(written.keys(), QStringList{u"GOOGLE_APPLICATION_CREDENTIALS"_s});
    EXPECT_EQ(files.paths(), QStringList{written.first()});
    EXPECT_TRUE(QFileInfo(written.first()).fileName().startsWith(u"pellox-cred-"_s + bq + u'-'));

    Keychain::remove(Keychain::integrationAccount(db, u"password"_s));
    Keychain::remove(Keychain::integrationAccount(bq, u"serviceKey"_s));
}

TEST_F(CredentialEnvKeyring, AShellCommandReachesTheServiceThroughTheProxyAndNeverSeesASecret)
{
    const QString db = freshName(u"pg"_s);
    const QString bq = freshName(u"bq"_s);
    ASSERT_TRUE(Keychain::set(u"pg-password-123"_s, Keychain::integrationAccount(db, u"password"_s)));
    ASSERT_TRUE(Keychain::set(serviceKey, Keychain::integrationAccount(bq, u"serviceKey"_s)));
    const QList<IntegrationInstance> instances = {postgres(db), bigQuery(bq)};

    // The service echoes the key it was given.
    LoopbackHttpServer upstream;
    upstream.setHandler([](const pellox::test::RecordedRequest &request) {
        return ScriptedResponse::json(200, "{\"seen\": \"" + request.headers.value("authorization") + "\"}");
    });
    Credential service = github();
    service.endpoints = {{.id = u"api"_s, .baseURL = upstream.url().toString(), .envVar = u"GITHUB_API_URL"_s}};
    const QString apiSecret = u"ghp_live_secret_0123456789"_s;
    CredentialProxy proxy(pellox::test::clientOver({service}, apiSecret));
    const quint16 port = proxy.start();
    const QString token = u"session-token-1"_s;
    proxy.registerToken(token, {service.name});

    // The turn's environment, merged in its order, and its redactor.
    const IntegrationStore store;
    TempWorkspace workspace;
    CredentialKeyFiles files(workspace.path(u"keys"_s));
    QMap<QString, QString> environment = CredentialEnv::variables({service}, u"127.0.0.1"_s, port, token);
    environment.insert(CredentialEnv::integrationVariables(instances, u"127.0.0.1"_s, port, token));
    const QMap<QString, QString> secretVars = CredentialEnv::integrationSecretEnvVars(instances, store);
    environment.insert(secretVars);
    environment.insert(CredentialEnv::writeCredentialFiles(instances, store, files));
    const SecretRedactor redactor = CredentialEnv::turnRedactor(secretVars, files);
    const ToolContext context(workspace.root(),
                              {.extraEnv = environment,
                               .redactOutput = [redactor](const QString &text) { return redactor.redact(text); }});

    const QString command = u"touch ran; env | grep -E '^(PELLOX_PROXY_TOKEN|GITHUB_API_URL|POSTGRES_)' | sort; "
                            "cat \"$GOOGLE_APPLICATION_CREDENTIALS\"; grep private_key_id \"$GOOGLE_APPLICATION_CREDENTIALS\"; "
                            "curl -sS -H \"X-Pellox-Proxy: $PELLOX_PROXY_TOKEN\" \"$GITHUB_API_URL/user\""_s;
    BashTool bash;
    QJsonObject arguments{{u"command"_s, command}};
    const ToolResult result = runTask(
        bash.execute(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)), context),
        std::chrono::seconds(90));
    const QString &text = result.modelFacingText;
    EXPECT_TRUE(text.contains(u"PELLOX_PROXY_TOKEN=session-token-1"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"GITHUB_API_URL=http://127.0.0.1:"_s + QString::number(port) + u"/github/api"_s));
    EXPECT_TRUE(text.contains(u"POSTGRES_HOST=db.internal"_s));
    EXPECT_TRUE(text.contains(u"POSTGRES_PASSWORD=‹POSTGRES_PASSWORD:redacted›"_s));
    EXPECT_TRUE(text.contains(u"‹"_s + bq + u":redacted›"_s));
    // The service got the key; the command, and so the model, saw neither it nor the others.
    ASSERT_EQ(upstream.requests().size(), 1);
    EXPECT_EQ(upstream.requests().first().headers.value("authorization"), ("Bearer " + apiSecret).toUtf8());
    EXPECT_TRUE(text.contains(u"{\"seen\": \"Bearer ‹github:redacted›\"}"_s));
    for (const QString &secret : {apiSecret, u"pg-password-123"_s, u"0123456789abcdef"_s, u"MIIEvQIBADANBgkqhkiG9w0B"_s})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();

    Keychain::remove(Keychain::integrationAccount(db, u"password"_s));
    Keychain::remove(Keychain::integrationAccount(bq, u"serviceKey"_s));
}

TEST_F(CredentialEnvKeyring, ATurnGetsTheProxyTheSettingsAndTheGuidanceOfWhatIsStored)
{
    TempWorkspace workspace;
    const QString file = workspace.path(u"credentials.json"_s);
    const CredentialStore credentials(file);
    const IntegrationStore integrations(file);
    CredentialProxy proxy(CredentialClient::combined(credentials, integrations));
    CredentialKeyFiles files(workspace.path(u"keys"_s));

    const CredentialEnv::TurnSetup nothing = CredentialEnv::prepareTurn(credentials, integrations, proxy, u"t"_s, files);
    EXPECT_TRUE(nothing.environment.isEmpty());
    EXPECT_TRUE(nothing.promptSections.isEmpty());
    EXPECT_FALSE(nothing.proxied);
    EXPECT_FALSE(proxy.port());

    const QString db = freshName(u"pg"_s);
    ASSERT_TRUE(Keychain::set(u"pg-password-123"_s, Keychain::integrationAccount(db, u"password"_s)));
    credentials.save({github()});
    integrations.saveInstances({postgres(db)});
    const CredentialEnv::TurnSetup setup = CredentialEnv::prepareTurn(credentials, integrations, proxy, u"t"_s, files);
    ASSERT_TRUE(proxy.port());
    EXPECT_TRUE(setup.proxied);
    EXPECT_EQ(setup.environment.value(u"PELLOX_PROXY_TOKEN"_s), u"t"_s);
    EXPECT_EQ(setup.environment.value(u"GITHUB_API_URL"_s),
              u"http://127.0.0.1:"_s + QString::number(*proxy.port()) + u"/github/api"_s);
    EXPECT_EQ(setup.environment.value(u"POSTGRES_HOST"_s), u"db.internal"_s);
    EXPECT_EQ(setup.environment.value(u"POSTGRES_PASSWORD"_s), u"pg-password-123"_s);
    EXPECT_EQ(setup.redactor.redact(u"pw=pg-password-123"_s), u"pw=‹POSTGRES_PASSWORD:redacted›"_s);
    ASSERT_EQ(setup.promptSections.size(), 2);
    EXPECT_TRUE(setup.promptSections[0].startsWith(u"## Stored API credentials\n"_s));
    EXPECT_TRUE(setup.promptSections[1].contains(u"[PostgreSQL]: database"_s));
    Keychain::remove(Keychain::integrationAccount(db, u"password"_s));
}

TEST(CredentialEnv, EnvironmentMapMergeKeepsTheFirstValue)
{
    QMap<QString, QString> env{{u"A"_s, u"1"_s}, {u"B"_s, u""_s}};
    CredentialEnv::mergeEnvironmentMap(env, {{u"A"_s, u"2"_s}, {u"B"_s, u"x"_s}, {u"C"_s, u"3"_s}});
    CredentialEnv::mergeEnvironmentMap(env, {{u"C"_s, u"4"_s}, {u"D"_s, u"5"_s}});
    CredentialEnv::mergeEnvironmentMap(env, {});
    const QMap<QString, QString> expected{{u"A"_s, u"1"_s}, {u"B"_s, u""_s}, {u"C"_s, u"3"_s}, {u"D"_s, u"5"_s}};
    EXPECT_EQ(env, expected);
}

// A credential's proxied address keeps its name whatever an integration
// brings under the same one: its raw secret, a setting, or a key file's path.
TEST_F(CredentialEnvKeyring, AnIntegrationCannotReplaceAProxiedVariable)
{
    const QString rawKey = uR"({"type":"service_account","private_key":"MIIEvQIBADANBgkqhkiG9w0B"})"_s;
    const char *clashes[] = {"POSTGRES_PASSWORD", "POSTGRES_HOST", "GOOGLE_APPLICATION_CREDENTIALS"};
    for (const char *clash : clashes) {
        SCOPED_TRACE(clash);
        TempWorkspace workspace;
        const QString file = workspace.path(u"credentials.json"_s);
        const CredentialStore credentials(file);
        const IntegrationStore integrations(file);
        CredentialProxy proxy(CredentialClient::combined(credentials, integrations));
        CredentialKeyFiles files(workspace.path(u"keys"_s));
        const QString db = freshName(u"pg"_s);
        const QString bq = freshName(u"bq"_s);
        ASSERT_TRUE(Keychain::set(u"pg-password-123"_s, Keychain::integrationAccount(db, u"password"_s)));
        ASSERT_TRUE(Keychain::set(rawKey, Keychain::integrationAccount(bq, u"serviceKey"_s)));
        Credential credential = github();
        credential.endpoints[0].envVar = QString::fromLatin1(clash);
        credentials.save({credential});
        integrations.saveInstances({postgres(db), bigQuery(bq)});

        const CredentialEnv::TurnSetup setup = CredentialEnv::prepareTurn(credentials, integrations, proxy, u"t"_s, files);
        ASSERT_TRUE(proxy.port());
        EXPECT_EQ(setup.environment.value(QString::fromLatin1(clash)),
                  u"http://127.0.0.1:"_s + QString::number(*proxy.port()) + u"/github/api"_s);
        // The integration's other variables are still there.
        EXPECT_TRUE(setup.environment.contains(u"POSTGRES_USER"_s));
        Keychain::remove(Keychain::integrationAccount(db, u"password"_s));
        Keychain::remove(Keychain::integrationAccount(bq, u"serviceKey"_s));
    }
}

// A long-lived child keeps only its environment: which of its values are
// secret follows from the catalog, and key files are read where they point.
TEST(CredentialEnv, TheRedactorOfAnEnvironmentHidesItsSecretsAndKeyFiles)
{
    TempWorkspace workspace;
    const QString keyFile = workspace.write(
        u"key.json"_s, R"({"type":"service_account","private_key_id":"0123456789abcdef","client_email":"a@b.c"})");
    const QMap<QString, QString> environment{
        {u"POSTGRES_HOST"_s, u"db.internal"_s},
        {u"POSTGRES_PASSWORD"_s, u"pg-password-123"_s},
        {u"SNOWFLAKE_PASSWORD"_s, u"snow-password-456"_s},
        {u"GOOGLE_APPLICATION_CREDENTIALS"_s, keyFile},
        {u"PELLOX_PROXY_TOKEN"_s, u"session-token-1"_s},
    };
    const SecretRedactor redactor = CredentialEnv::environmentRedactor(environment);
    const QString text = redactor.redact(
        u"host db.internal password pg-password-123 snow-password-456 key 0123456789abcdef token session-token-1"_s);
    EXPECT_EQ(text, u"host db.internal password ‹POSTGRES_PASSWORD:redacted› ‹SNOWFLAKE_PASSWORD:redacted› "
                    u"key ‹GOOGLE_APPLICATION_CREDENTIALS:redacted› token session-token-1"_s);
    // Nothing secret in an environment without integrations.
    EXPECT_TRUE(CredentialEnv::environmentRedactor({{u"PATH"_s, u"/usr/bin"_s}}).isEmpty());
}
