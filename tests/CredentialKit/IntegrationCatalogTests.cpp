#include "CredentialKit/IntegrationCatalog.h"

#include "Support/Error.h"
#include "support/Printers.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;
using pellox::test::jsonValue;

namespace {

QStringList idsOf(const QList<IntegrationField> &fields)
{
    QStringList ids;
    for (const IntegrationField &field : fields)
        ids.append(field.id);
    return ids;
}

QStringList idsOf(const QList<IntegrationType> &types)
{
    QStringList ids;
    for (const IntegrationType &type : types)
        ids.append(type.id);
    return ids;
}

} // namespace

TEST(IntegrationCatalog, TypesAreFoundByTheirExactIdOfferedOrRetired)
{
    EXPECT_EQ(idsOf(IntegrationCatalog::all()),
              (QStringList{u"bigquery"_s, u"snowflake"_s, u"postgres"_s, u"tableau"_s, u"looker"_s}));
    EXPECT_EQ(idsOf(IntegrationCatalog::retired()), (QStringList{u"google_drive"_s, u"http_api"_s}));
    EXPECT_EQ(IntegrationCatalog::type(u"http_api"_s), IntegrationCatalog::httpAPI());
    EXPECT_EQ(IntegrationCatalog::type(u"google_drive"_s), IntegrationCatalog::googleDrive());
    EXPECT_EQ(IntegrationCatalog::type(u"looker"_s)->displayName, u"Looker (Classic API)"_s);
    EXPECT_EQ(IntegrationCatalog::type(u"BigQuery"_s), std::nullopt);
    EXPECT_EQ(IntegrationCatalog::type(QString()), std::nullopt);
}

TEST(IntegrationCatalog, EachTypeSaysWhichFieldsAreSecretAndWhichMayBeShown)
{
    const struct {
        const char *id;
        QStringList secret;
        QStringList hints;
    } cases[] = {
        {"bigquery", {u"serviceKey"_s}, {u"projectId"_s, u"location"_s}},
        {"snowflake", {u"password"_s}, {u"account"_s, u"user"_s, u"warehouse"_s, u"database"_s, u"schema"_s}},
        {"postgres", {u"password"_s}, {u"host"_s, u"port"_s, u"database"_s, u"user"_s}},
        {"tableau", {u"tokenSecret"_s}, {u"serverURL"_s, u"tokenName"_s, u"site"_s}},
        {"looker", {u"clientSecret"_s}, {u"baseURL"_s, u"clientId"_s}},
        {"google_drive", {u"refreshToken"_s}, {u"clientId"_s}},
        {"http_api", {u"secret"_s}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const auto type = IntegrationCatalog::type(QString::fromLatin1(c.id));
        ASSERT_TRUE(type);
        EXPECT_EQ(idsOf(type->secretFields()), c.secret);
        EXPECT_EQ(idsOf(type->connectionHintFields()), c.hints);
        EXPECT_EQ(type->configFields().size() + type->secretFields().size(), type->fields.size());
    }

    // A secret field flagged as a hint is still no hint.
    IntegrationType type = IntegrationCatalog::snowflake();
    type.fields[2].isConnectionHint = true;
    EXPECT_FALSE(idsOf(type.connectionHintFields()).contains(u"password"_s));
}

TEST(IntegrationCatalog, RecordsReadAndWriteTheirStoredForm)
{
    expectRoundTrip(R"({"envVars": {"envVarMap": {"account": "SNOWFLAKE_ACCOUNT"}, "pipPackage": "snowflake-connector-python"}})",
                    IntegrationSurfacing{.surfacing = IntegrationSurfacing::EnvVars{
                                             .envVarMap = {{u"account"_s, u"SNOWFLAKE_ACCOUNT"_s}},
                                             .pipPackage = u"snowflake-connector-python"_s}});
    expectRoundTrip(R"({"credentialFile": {"fieldID": "serviceKey", "envVar": "GOOGLE_APPLICATION_CREDENTIALS"}})",
                    IntegrationSurfacing{.surfacing = IntegrationSurfacing::CredentialFile{
                                             .fieldID = u"serviceKey"_s,
                                             .envVar = u"GOOGLE_APPLICATION_CREDENTIALS"_s,
                                             .pipPackage = std::nullopt}});
    expectRoundTrip(R"({"id": "port", "label": "Port", "kind": "text", "placeholder": "5432", "required": false,
                        "isConnectionHint": true})",
                    IntegrationCatalog::postgres().fields.at(1));
    for (const IntegrationType &type : IntegrationCatalog::all() + IntegrationCatalog::retired()) {
        SCOPED_TRACE(type.id.toStdString());
        EXPECT_EQ(IntegrationType::fromJson(type.toJson()), type);
    }
}

TEST(IntegrationCatalog, MalformedRecordsFailToRead)
{
    const char *surfacings[] = {
        R"({})",
        R"({"httpAPI": {"injection": {"kind": "header", "name": "A", "valueTemplate": "{secret}"},
            "baseURLField": "u"}, "oauth": {"tokenField": "t", "baseURLField": "u"}})",
    };
    for (const char *json : surfacings) {
        try {
            IntegrationSurfacing::fromJson(jsonValue(json));
            ADD_FAILURE() << json;
        } catch (const DecodeError &error) {
            EXPECT_EQ(error.description(), u"Invalid number of keys found, expected one."_s);
        }
    }
    EXPECT_THROW(IntegrationSurfacing::fromJson(jsonValue(R"({"oauth": {"tokenField": "t"}})")), DecodeError);
    EXPECT_THROW(IntegrationSurfacing::fromJson(jsonValue(R"({"envVars": {"envVarMap": {"a": 1}}})")), DecodeError);
    EXPECT_THROW(IntegrationField::fromJson(jsonValue(
                     R"({"id": "a", "label": "A", "kind": "password", "required": true, "isConnectionHint": false})")),
                 DecodeError);
    EXPECT_THROW(IntegrationField::fromJson(jsonValue(R"({"id": "a", "label": "A", "kind": "text", "required": true})")),
                 DecodeError);
}
