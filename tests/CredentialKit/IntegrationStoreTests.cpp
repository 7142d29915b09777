// The integrations list of the credentials file and the instances' secrets,
// against real files and the real keyring.
#include "CredentialKit/IntegrationStore.h"

#include "CredentialKit/CredentialsFileEnvelope.h"
#include "KeyringTest.h"
#include "Secrets/Keychain.h"
#include "support/Printers.h"
#include "support/JsonText.h"
#include "support/TempWorkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::jsonObject;
using pellox::test::TempWorkspace;

namespace {

QJsonObject storedInstance(const TempWorkspace &workspace, qsizetype index)
{
    return jsonObject(workspace.read(u"credentials.json"_s)).value(u"integrations"_s).toArray().at(index).toObject();
}

QStringList namesOf(const QList<IntegrationInstance> &instances)
{
    QStringList names;
    for (const IntegrationInstance &instance : instances)
        names.append(instance.name);
    return names;
}

} // namespace

TEST(IntegrationStore, SecretFieldValuesNeverReachTheFile)
{
    const struct {
        IntegrationInstance instance;
        QStringList written;
    } cases[] = {
        {{.typeID = u"snowflake"_s,
          .name = u"wh"_s,
          .fields = {{u"account"_s, u"org-acct"_s}, {u"user"_s, u"me"_s}, {u"password"_s, u"hunter22"_s}}},
         {u"account"_s, u"user"_s}},
        {{.typeID = u"bigquery"_s,
          .name = u"bq"_s,
          .fields = {{u"serviceKey"_s, u"{\"private_key\": \"x\"}"_s}, {u"projectId"_s, u"p"_s}, {u"location"_s, u"EU"_s}}},
         {u"location"_s, u"projectId"_s}},
        // A retired type is still stripped; keys that are no field of the type stay.
        {{.typeID = u"http_api"_s,
          .name = u"api"_s,
          .fields = {{u"baseURL"_s, u"https://api.test"_s}, {u"secret"_s, u"tok-123456"_s}, {u"note"_s, u"n"_s}}},
         {u"baseURL"_s, u"note"_s}},
        // An unknown type keeps everything: nothing says which fields are secret.
        {{.typeID = u"old_crm"_s, .name = u"legacy"_s, .fields = {{u"token"_s, u"t"_s}, {u"host"_s, u"h"_s}}},
         {u"host"_s, u"token"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instance.typeID.toStdString());
        TempWorkspace workspace;
        const IntegrationStore store(workspace.path(u"credentials.json"_s));
        store.upsert(c.instance);
        EXPECT_EQ(storedInstance(workspace, 0).value(u"fields"_s).toObject().keys(), c.written);
        EXPECT_EQ(store.getInstance(c.instance.name)->fields.keys(), c.written);
    }
}

TEST(IntegrationStore, EntriesReadTolerantlyAndUpsertKeepsPositions)
{
    TempWorkspace workspace;
    const QString path = workspace.write(u"credentials.json"_s, R"({"version": 3, "integrations": [
        {"typeID": "postgres", "name": "orders"},
        {"name": "no-type", "fields": {}},
        {"typeID": "postgres", "name": "bad-fields", "fields": {"port": 5432}},
        {"typeID": "snowflake", "name": "wh", "description": "warehouse", "fields": {"account": "a"}},
        {"typeID": "postgres", "name": "orders", "description": "second of that name"}]})");
    const IntegrationStore store(path);
    EXPECT_EQ(namesOf(store.loadInstances()), (QStringList{u"orders"_s, u"wh"_s, u"orders"_s}));
    EXPECT_TRUE(store.getInstance(u"orders"_s)->fields.isEmpty());
    EXPECT_EQ(store.getInstance(u"orders"_s)->description, std::nullopt);

    store.upsert({.typeID = u"snowflake"_s, .name = u"wh"_s, .fields = {{u"account"_s, u"b"_s}}});
    store.upsert({.typeID = u"postgres"_s, .name = u"new"_s});
    EXPECT_EQ(namesOf(store.loadInstances()), (QStringList{u"orders"_s, u"wh"_s, u"orders"_s, u"new"_s}));
    EXPECT_EQ(store.getInstance(u"wh"_s)->description, std::nullopt);
    EXPECT_EQ(store.getInstance(u"wh"_s)->fields.value(u"account"_s), u"b"_s);
    // Written back with "fields" even when it was absent, and the version as read.
    EXPECT_EQ(storedInstance(workspace, 0), jsonObject(R"({"typeID": "postgres", "name": "orders", "fields": {}})"));
    EXPECT_EQ(jsonObject(workspace.read(u"credentials.json"_s)).value(u"version"_s).toInteger(), 3);

    store.removeInstance(u"orders"_s);
    EXPECT_EQ(namesOf(store.loadInstances()), (QStringList{u"wh"_s, u"new"_s}));
    // Removing a name nobody has still rewrites the file with the same instances.
    store.removeInstance(u"nobody"_s);
    EXPECT_EQ(namesOf(store.loadInstances()), (QStringList{u"wh"_s, u"new"_s}));
}

TEST(IntegrationStore, RemovingFromNoFileCreatesAnEmptyOne)
{
    TempWorkspace workspace;
    IntegrationStore(workspace.path(u"credentials.json"_s)).removeInstance(u"x"_s);
    EXPECT_EQ(jsonObject(workspace.read(u"credentials.json"_s)),
              jsonObject(R"({"version": 1, "credentials": [], "integrations": []})"));
}

class IntegrationStoreSecrets : public pellox::test::KeyringTest {};

TEST_F(IntegrationStoreSecrets, SecretsLiveUnderTheInstanceAccounts)
{
    TempWorkspace workspace;
    const IntegrationStore store(workspace.path(u"credentials.json"_s));
    const QString name = freshName(u"warehouse-prod"_s);
    store.upsert({.typeID = u"snowflake"_s, .name = name, .fields = {{u"account"_s, u"a"_s}}});
    EXPECT_TRUE(store.allSecrets(name).isEmpty());
    EXPECT_TRUE(store.allSecrets(freshName(u"unknown"_s)).isEmpty());

    ASSERT_TRUE(store.setSecret(u"pa55word!"_s, u"password"_s, name));
    EXPECT_EQ(Keychain::get(Keychain::integrationAccount(name, u"password"_s)), u"pa55word!"_s);
    EXPECT_EQ(store.secret(u"password"_s, name), u"pa55word!"_s);
    EXPECT_TRUE(store.hasSecret(u"password"_s, name));
    EXPECT_EQ(store.allSecrets(name), (QMap<QString, QString>{{u"password"_s, u"pa55word!"_s}}));

    store.deleteSecret(u"password"_s, name);
    EXPECT_FALSE(store.hasSecret(u"password"_s, name));
}

TEST_F(IntegrationStoreSecrets, RemovingWritesTheFileFirstAndDeletesTheSecretsAfter)
{
    TempWorkspace workspace;
    const IntegrationStore store(workspace.path(u"credentials.json"_s));
    const QString known = freshName(u"db"_s);
    const QString unknownType = freshName(u"legacy"_s);
    store.upsert({.typeID = u"postgres"_s, .name = known, .fields = {{u"host"_s, u"h"_s}}});
    store.upsert({.typeID = u"old_crm"_s, .name = unknownType, .fields = {{u"token"_s, u"t"_s}, {u"key"_s, u"k"_s}}});
    ASSERT_TRUE(store.setSecret(u"pg-password"_s, u"password"_s, known));
    ASSERT_TRUE(store.setSecret(u"crm-token-1"_s, u"token"_s, unknownType));
    ASSERT_TRUE(store.setSecret(u"crm-key-123"_s, u"key"_s, unknownType));

    // When the file cannot be written, the instance and its secrets both stay.
    const QByteArray good = workspace.read(u"credentials.json"_s);
    workspace.write(u"credentials.json"_s, "{" + good);
    EXPECT_THROW(store.removeInstance(known), CredentialsFileError);
    EXPECT_TRUE(store.hasSecret(u"password"_s, known));
    workspace.write(u"credentials.json"_s, good);

    store.removeInstance(known);
    EXPECT_EQ(store.getInstance(known), std::nullopt);
    EXPECT_FALSE(store.hasSecret(u"password"_s, known));

    // An unknown type: every field's account goes.
    store.removeInstance(unknownType);
    EXPECT_FALSE(store.hasSecret(u"token"_s, unknownType));
    EXPECT_FALSE(store.hasSecret(u"key"_s, unknownType));
}

// Each entry of the wrong types is listed with its place, its name and why,
// and every edit of the other entries keeps it exactly as stored, in its place.
TEST(IntegrationStore, AnEntryOfTheWrongTypesIsListedWithWhyAndEveryEditKeepsItAsStored)
{
    const struct {
        const char *shape;
        QByteArray entry;
        QString name;
        QString says;
    } cases[] = {
        {"no type", R"({"fields":{},"name":"no-type"})", u"no-type"_s, u"\"typeID\""_s},
        {"a field that is no text", R"({"fields":{"port":5432},"name":"bad-fields","typeID":"postgres"})",
         u"bad-fields"_s, u"\"fields\""_s},
        {"a name that is no text", R"({"fields":{},"name":7,"typeID":"postgres"})", QString(), u"\"name\""_s},
        {"not an object", R"("postgres://db")", QString(), u"expected an object"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        TempWorkspace workspace;
        const QString path = workspace.write(u"credentials.json"_s, R"({"version": 1, "credentials": [],
            "integrations": [{"typeID": "postgres", "name": "orders", "fields": {"host": "h"}}, )" + c.entry
                                                                        + R"(, {"typeID": "snowflake", "name": "wh"}]})");
        const IntegrationStore store(path);
        const IntegrationStore::Listing listing = store.listInstances();
        EXPECT_EQ(namesOf(listing.instances), (QStringList{u"orders"_s, u"wh"_s}));
        ASSERT_EQ(listing.unreadableEntries.size(), 1);
        const CredentialsFileUnreadableEntry &entry = listing.unreadableEntries.first();
        EXPECT_EQ(entry.number, 2);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_TRUE(entry.reason.contains(c.says)) << entry.reason.toStdString();
        EXPECT_EQ(entry.title(), c.name.isEmpty() ? u"Entry 2"_s : c.name);

        // The entry as the file holds it, in its place among the others.
        const auto keptAt = [&](qsizetype index) {
            const QJsonArray rows = jsonObject(workspace.read(u"credentials.json"_s)).value(u"integrations"_s).toArray();
            return index < rows.size() ? QJsonDocument(QJsonArray{rows.at(index)}).toJson(QJsonDocument::Compact)
                                       : QByteArray();
        };
        const QByteArray stored = "[" + c.entry + "]";
        const std::pair<const char *, std::function<void()>> edits[] = {
            {"replacing another", [&] { store.upsert({.typeID = u"postgres"_s, .name = u"orders"_s}); }},
            {"adding one", [&] { store.upsert({.typeID = u"postgres"_s, .name = u"new"_s}); }},
            {"removing another", [&] { store.removeInstance(u"wh"_s); }},
            {"saving the list", [&] { store.saveInstances(store.loadInstances()); }},
        };
        for (const auto &[edit, apply] : edits) {
            SCOPED_TRACE(edit);
            apply();
            EXPECT_EQ(keptAt(1), stored);
            EXPECT_EQ(store.listInstances().unreadableEntries, listing.unreadableEntries);
        }
        EXPECT_EQ(namesOf(store.loadInstances()), (QStringList{u"orders"_s, u"new"_s}));
    }
}
