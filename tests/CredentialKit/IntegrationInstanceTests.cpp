#include "CredentialKit/IntegrationInstance.h"

#include "Support/Error.h"
#include "support/Printers.h"
#include "support/JsonText.h"
#include "support/RoundTrip.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::expectRoundTrip;
using pellox::test::jsonValue;

TEST(IntegrationInstance, ReadsAndWritesItsStoredForm)
{
    expectRoundTrip(R"({"typeID": "postgres", "name": "orders", "description": "replica", "fields": {"host": "h"}})",
                    IntegrationInstance{.typeID = u"postgres"_s,
                                        .name = u"orders"_s,
                                        .description = u"replica"_s,
                                        .fields = {{u"host"_s, u"h"_s}}});
    EXPECT_TRUE(IntegrationInstance::fromJson(jsonValue(R"({"typeID": "x", "name": "n", "fields": null})")).fields.isEmpty());
    for (const char *json : {R"({"name": "n"})", R"({"typeID": "x"})", R"({"typeID": "x", "name": "n", "fields": []})",
                             R"({"typeID": "x", "name": "n", "fields": {"port": 5432}})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(IntegrationInstance::fromJson(jsonValue(json)), DecodeError);
    }
}

TEST(IntegrationInstance, FieldsAreReadThroughTheirType)
{
    const IntegrationInstance instance{.typeID = u"snowflake"_s,
                                       .name = u"wh"_s,
                                       .fields = {{u"account"_s, u"a"_s}, {u"password"_s, u"p"_s}, {u"extra"_s, u"e"_s}}};
    EXPECT_EQ(instance.secretFieldIDs(), QStringList{u"password"_s});
    EXPECT_EQ(instance.configFieldIDs(),
              (QStringList{u"account"_s, u"user"_s, u"warehouse"_s, u"database"_s, u"schema"_s}));
    EXPECT_EQ(instance.field(u"account"_s), u"a"_s);
    EXPECT_EQ(instance.field(u"user"_s), std::nullopt);
    EXPECT_EQ(instance.field(u"password"_s), std::nullopt);
    EXPECT_EQ(instance.field(u"extra"_s), std::nullopt);

    const IntegrationInstance unknown{.typeID = u"old_crm"_s, .name = u"legacy"_s, .fields = {{u"host"_s, u"h"_s}}};
    EXPECT_EQ(unknown.type(), std::nullopt);
    EXPECT_TRUE(unknown.secretFieldIDs().isEmpty());
    EXPECT_EQ(unknown.field(u"host"_s), std::nullopt);
}
