// The test environment must offer a real Secret Service: later modules keep
// every key there. This proves the keyring started by scripts/test-env.sh
// answers stores and look-ups over D-Bus.
#include <libsecret/secret.h>

#include <QUuid>
#include <gtest/gtest.h>

namespace {

const SecretSchema *testSchema()
{
    // Static, so the pointer handed out stays valid for every libsecret call. The entry with a
    // null name ends the attribute table.
    static const SecretSchema schema = {
        "co.brennwick.pellox.test", SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

} // namespace

TEST(Keyring, StoresAndFindsASecretInTheTestEnvironment)
{
    // Unset and empty count alike, and the skip returns before anything is written to the user's
    // own default keyring.
    if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
        GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";

    // A fresh account for each run keeps the look-ups from matching an item left by another one.
    // The array must outlive the calls below, which take its raw pointer.
    const QByteArray account = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    GError *error = nullptr;
    // Attributes follow as name and value pairs matching the schema, and the last nullptr ends
    // that variadic list.
    const gboolean stored = secret_password_store_sync(testSchema(), SECRET_COLLECTION_DEFAULT, "pellox test item",
                                                       "s3cret-value", nullptr, &error,
                                                       "service", "co.brennwick.pellox", "account", account.constData(), nullptr);
    ASSERT_TRUE(stored) << (error ? error->message : "unknown error");

    gchar *found = secret_password_lookup_sync(testSchema(), nullptr, &error,
                                               "service", "co.brennwick.pellox", "account", account.constData(), nullptr);
    ASSERT_NE(found, nullptr) << (error ? error->message : "not found");
    EXPECT_STREQ(found, "s3cret-value");
    // The look-up hands over ownership of the string, so it is freed here, after the comparison.
    secret_password_free(found);

    EXPECT_TRUE(secret_password_clear_sync(testSchema(), nullptr, &error,
                                           "service", "co.brennwick.pellox", "account", account.constData(), nullptr));
    // The same attributes must now match nothing, which shows that the clear removed the item.
    gchar *gone = secret_password_lookup_sync(testSchema(), nullptr, &error,
                                              "service", "co.brennwick.pellox", "account", account.constData(), nullptr);
    EXPECT_EQ(gone, nullptr);
}
