// The Integrations pane's controller over a credentials file in a temporary
// folder and the real keyring of the test environment.
#include "AppModel/Connections/IntegrationsViewController.h"
#include "CredentialKit/CredentialStore.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/KeyringLock.h"
#include "support/TempWorkspace.h"
#include "support/app/WithoutSecretService.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Pane = IntegrationsViewController;

class IntegrationsPane : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (test::runningWithoutSecretService())
            return;
        for (const auto &[name, field] : m_accounts)
            Keychain::remove(Keychain::integrationAccount(name, field));
    }

    // The keyring item, removed now and again when the test ends.
    QString account(const QString &name, const QString &field)
    {
        m_accounts.append({name, field});
        const QString account = Keychain::integrationAccount(name, field);
        Keychain::remove(account);
        return account;
    }

    QString path() const { return m_folder.root() + u"/credentials/credentials.json"_s; }
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void settle(const Pane &pane)
    {
        ASSERT_TRUE(test::eventually([&] { return pane.loaded() && !pane.busy(); }, std::chrono::seconds(20)));
    }
    // A BigQuery form that may be added.
    static void fillBigQuery(Pane &pane, const QString &name, const QString &key = u"{\"private_key\":\"k\"}"_s)
    {
        pane.setSelectedTypeID(u"bigquery"_s);
        pane.setInstanceName(name);
        pane.setValue(u"serviceKey"_s, key);
        pane.setValue(u"projectId"_s, u"proj-1"_s);
    }

    const std::optional<test::KeyringLock> m_lock =
        test::runningWithoutSecretService() ? std::nullopt : std::optional<test::KeyringLock>(std::in_place);
    test::TempWorkspace m_folder;
    QList<QPair<QString, QString>> m_accounts;
};

TEST_F(IntegrationsPane, AFreshPaneOffersTheCatalogWithBigQuerySelectedAndCannotAdd)
{
    Pane pane{IntegrationStore(path())};
    pane.load();
    EXPECT_TRUE(pane.busy()) << "the reading runs off the GUI thread";
    settle(pane);
    EXPECT_TRUE(pane.instances().isEmpty());
    EXPECT_TRUE(pane.groupedInstances().isEmpty());
    EXPECT_EQ(pane.selectedTypeID(), u"bigquery"_s);
    QStringList types;
    for (const IntegrationType &type : Pane::types())
        types.append(type.displayName);
    EXPECT_EQ(types, (QStringList{u"BigQuery"_s, u"Snowflake"_s, u"PostgreSQL"_s, u"Tableau"_s,
                                  u"Looker (Classic API)"_s}));
    EXPECT_FALSE(pane.isValid());
    EXPECT_FALSE(pane.canAdd());
    EXPECT_FALSE(QFile::exists(path())) << "showing writes nothing";

    // Field rows: the placeholder titles a field, else its label; only the
    // service-account key has a help line, and it names the keyring.
    const IntegrationType bigQuery = *pane.selectedType();
    QStringList titles;
    for (const IntegrationField &field : bigQuery.fields)
        titles.append(Pane::fieldTitle(field));
    EXPECT_EQ(titles, (QStringList{u"Paste the entire JSON key file contents"_s, u"Project ID"_s, u"US (default)"_s}));
    EXPECT_TRUE(Pane::fieldHelp(bigQuery.fields[0]).contains(u"stored in the keyring"_s));
    EXPECT_EQ(Pane::fieldHelp(bigQuery.fields[1]), u""_s);
    EXPECT_TRUE(Pane::autocorrectionDisabled(IntegrationCatalog::postgres().fields[0])) << "host";
    EXPECT_FALSE(Pane::autocorrectionDisabled(IntegrationCatalog::postgres().fields[2])) << "database";
}

TEST_F(IntegrationsPane, ValidityNeedsANameTheRequiredSecretsAsTypedAndTheRequiredPlainFieldsTrimmed)
{
    struct Case {
        const char *what;
        QString name, serviceKey, projectId;
        bool valid;
    };
    const Case cases[] = {
        {"everything", u"prod"_s, u"key"_s, u"p"_s, true},
        {"a name of spaces", u"   "_s, u"key"_s, u"p"_s, false},
        {"a secret of spaces counts", u"prod"_s, u"   "_s, u"p"_s, true},
        {"an empty secret", u"prod"_s, u""_s, u"p"_s, false},
        {"a plain field of spaces", u"prod"_s, u"key"_s, u" \t "_s, false},
        {"a plain field never typed", u"prod"_s, u"key"_s, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pane pane{IntegrationStore(path())};
        pane.setInstanceName(c.name);
        pane.setValue(u"serviceKey"_s, c.serviceKey);
        if (!c.projectId.isNull())
            pane.setValue(u"projectId"_s, c.projectId);
        EXPECT_EQ(pane.isValid(), c.valid);
    }
    Pane unknown{IntegrationStore(path())};
    unknown.setSelectedTypeID(u"no-such-type"_s);
    unknown.setInstanceName(u"prod"_s);
    EXPECT_FALSE(unknown.isValid()) << "an unknown type";
    unknown.add();
    EXPECT_EQ(unknown.status(), u""_s) << "returns without a word";
    EXPECT_FALSE(unknown.busy());
}

TEST_F(IntegrationsPane, ChangingTheTypeClearsEveryValueKeepsNameAndDescriptionAndFocusesTheName)
{
    Pane pane{IntegrationStore(path())};
    QSignalSpy focus(&pane, &Pane::nameFocusRequested);
    fillBigQuery(pane, u"wh"_s);
    pane.setDescription(u"the warehouse"_s);
    EXPECT_EQ(focus.count(), 0) << "choosing the type already selected is no change";
    pane.setSelectedTypeID(u"postgres"_s);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(pane.fieldValues().isEmpty()) << "the pasted key is gone with the rest";
    EXPECT_EQ(pane.value(u"serviceKey"_s), u""_s);
    EXPECT_EQ(pane.instanceName(), u"wh"_s);
    EXPECT_EQ(pane.description(), u"the warehouse"_s);
}

TEST_F(IntegrationsPane, AddStoresTheConfigInTheFileAndTheSecretsInTheKeyringThenClearsTheForm)
{
    const QString keyAccount = account(u"prod"_s, u"serviceKey"_s);
    Pane pane{IntegrationStore(path())};
    pane.load();
    settle(pane);
    // Surrounding spaces are not part of the name; a secret of spaces is a secret.
    fillBigQuery(pane, u"  prod  "_s, u"  spaced key  "_s);
    pane.setDescription(u"  analytics  "_s);
    pane.setValue(u"location"_s, u"EU"_s);
    pane.setValue(u"location"_s, u""_s); // typed, then cleared
    ASSERT_TRUE(pane.canAdd());
    pane.add();
    EXPECT_FALSE(pane.canAdd()) << "Add waits while its add runs";
    settle(pane);
    EXPECT_EQ(pane.status(), u"Added 'prod' (BigQuery). Secrets stored in keyring."_s);
    EXPECT_EQ(pane.instanceName(), u""_s);
    EXPECT_EQ(pane.description(), u""_s);
    EXPECT_TRUE(pane.fieldValues().isEmpty());
    EXPECT_EQ(pane.selectedTypeID(), u"bigquery"_s) << "the type just used stays";

    ASSERT_EQ(pane.instances().size(), 1);
    const IntegrationInstance stored = pane.instances().first();
    EXPECT_EQ(stored.name, u"prod"_s);
    EXPECT_EQ(stored.description, u"analytics"_s);
    // Cleared is kept as empty; never typed has no key.
    EXPECT_EQ(stored.fields, (QMap<QString, QString>{{u"projectId"_s, u"proj-1"_s}, {u"location"_s, u""_s}}));
    EXPECT_EQ(Keychain::get(keyAccount), u"  spaced key  "_s);
    EXPECT_FALSE(fileBytes().contains("spaced key"));
    EXPECT_EQ(pane.secretStatusRow(stored, IntegrationCatalog::bigQuery().fields[0]).text,
              u"Service-account JSON key: ✓ stored"_s);

    // A second of the same name is refused from the list; another case is another name.
    fillBigQuery(pane, u"prod"_s);
    pane.add();
    EXPECT_EQ(pane.status(), u"An integration named 'prod' already exists. Choose a unique name."_s);
    EXPECT_EQ(pane.instanceName(), u"prod"_s) << "the form keeps its contents";
    account(u"Prod"_s, u"serviceKey"_s);
    pane.setInstanceName(u"Prod"_s);
    pane.add();
    settle(pane);
    EXPECT_EQ(pane.status(), u"Added 'Prod' (BigQuery). Secrets stored in keyring."_s);
    EXPECT_EQ(pane.instances().size(), 2);
}

TEST_F(IntegrationsPane, ANameTakenByAnHttpCredentialIsRefusedAndNothingIsWritten)
{
    account(u"stripe"_s, u"password"_s);
    CredentialStore(path()).save({Credential{.name = u"stripe"_s,
                                             .secretSource = {},
                                             .description = {},
                                             .inject = InjectionRule::bearer(u"Authorization"_s),
                                             .endpoints = {}}});
    const QByteArray before = fileBytes();
    Pane pane{IntegrationStore(path())};
    pane.load();
    settle(pane);
    pane.setSelectedTypeID(u"snowflake"_s);
    pane.setInstanceName(u"stripe"_s);
    pane.setValue(u"account"_s, u"org-acct"_s);
    pane.setValue(u"user"_s, u"me"_s);
    pane.setValue(u"password"_s, u"pw"_s);
    ASSERT_TRUE(pane.canAdd());
    pane.add();
    settle(pane);
    EXPECT_EQ(pane.status(),
              u"A credential named 'stripe' already exists in Settings → Credentials. Choose a unique name."_s);
    EXPECT_EQ(pane.value(u"password"_s), u"pw"_s) << "the form keeps its contents";
    EXPECT_EQ(fileBytes(), before);
    EXPECT_FALSE(Keychain::exists(Keychain::integrationAccount(u"stripe"_s, u"password"_s)));
}

TEST_F(IntegrationsPane, RowsAreGroupedInCatalogOrderSortedByNameWithHintsSecretStatusesAndRemove)
{
    const QString betaPassword = account(u"beta"_s, u"password"_s);
    account(u"Alpha"_s, u"password"_s);
    account(u"alpha"_s, u"password"_s);
    const QString keyAccount = account(u"wh"_s, u"serviceKey"_s);
    account(u"legacy"_s, u"secret"_s);
    const IntegrationStore store(path());
    const auto postgres = [](const QString &name, const QString &host) {
        return IntegrationInstance{.typeID = u"postgres"_s, .name = name, .description = std::nullopt,
                                   .fields = {{u"host"_s, host}, {u"port"_s, u""_s}, {u"database"_s, u"db"_s}}};
    };
    // File order: postgres first, a retired http_api instance in between.
    store.saveInstances({postgres(u"beta"_s, u"db.beta"_s),
                         IntegrationInstance{.typeID = u"http_api"_s, .name = u"legacy"_s, .description = {},
                                             .fields = {{u"baseURL"_s, u"https://legacy.test"_s}}},
                         postgres(u"Alpha"_s, u"db.Alpha"_s), postgres(u"alpha"_s, u""_s),
                         IntegrationInstance{.typeID = u"bigquery"_s, .name = u"wh"_s, .description = u""_s,
                                             .fields = {{u"projectId"_s, u"proj"_s}}}});
    ASSERT_TRUE(Keychain::set(u"pw-beta"_s, betaPassword));
    ASSERT_TRUE(Keychain::set(u"{}"_s, keyAccount));
    // A credential of an instance's name is another thing, left alone by a remove.
    CredentialStore(path()).save({Credential{.name = u"beta"_s, .secretSource = {}, .description = {},
                                             .inject = InjectionRule::bearer(u"Authorization"_s), .endpoints = {}}});

    Pane pane{IntegrationStore(path())};
    pane.load();
    settle(pane);
    EXPECT_EQ(pane.instances().size(), 5) << "the retired instance is loaded";
    const QList<Pane::Group> groups = pane.groupedInstances();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].type.id, u"bigquery"_s) << "catalog order, not file order";
    EXPECT_EQ(groups[1].type.id, u"postgres"_s);
    QStringList names;
    for (const IntegrationInstance &instance : groups[1].instances)
        names.append(instance.name);
    EXPECT_EQ(names, (QStringList{u"Alpha"_s, u"alpha"_s, u"beta"_s}));

    EXPECT_EQ(Pane::hintLines(groups[1].instances[2], groups[1].type),
              (QStringList{u"Host: db.beta"_s, u"Database: db"_s})) << "an empty port gives no line";
    EXPECT_EQ(Pane::hintLines(groups[1].instances[1], groups[1].type), (QStringList{u"Database: db"_s}));
    const IntegrationField password = IntegrationCatalog::postgres().secretFields().first();
    const Pane::SecretStatusLine stored = pane.secretStatusRow(groups[1].instances[2], password);
    EXPECT_EQ(stored.text, u"Password: ✓ stored"_s);
    EXPECT_EQ(stored.role, ColorRole::secondary);
    const Pane::SecretStatusLine missing = pane.secretStatusRow(groups[1].instances[0], password);
    EXPECT_EQ(missing.text, u"Password: ⚠️ missing"_s);
    EXPECT_EQ(missing.role, ColorRole::orange);

    // The retired instance is not listed, yet its name stays taken.
    fillBigQuery(pane, u"legacy"_s);
    pane.add();
    EXPECT_EQ(pane.status(), u"An integration named 'legacy' already exists. Choose a unique name."_s);

    pane.removeInstance(u"beta"_s);
    settle(pane);
    EXPECT_EQ(pane.instances().size(), 4);
    EXPECT_EQ(pane.groupedInstances()[1].instances.size(), 2);
    EXPECT_FALSE(Keychain::exists(betaPassword));
    EXPECT_TRUE(Keychain::exists(keyAccount)) << "other instances keep their secrets";
    ASSERT_TRUE(CredentialStore(path()).get(u"beta"_s)) << "the credential of that name stays";
    // A secret written by another program shows at the next load.
    ASSERT_TRUE(Keychain::set(u"pw-a"_s, Keychain::integrationAccount(u"Alpha"_s, u"password"_s)));
    pane.load();
    settle(pane);
    EXPECT_TRUE(pane.secretStatusRow(pane.groupedInstances()[1].instances[0], password).stored);
}

// Runs only inside the child that the next test starts on a bus without a
// Secret Service.
TEST_F(IntegrationsPane, RefusedSecretInChild)
{
    if (!test::runningWithoutSecretService())
        GTEST_SKIP() << "run by AKeyringRefusalKeepsTheConfigAndClearsTheForm";
    Pane pane{IntegrationStore(path())};
    pane.load();
    settle(pane);
    fillBigQuery(pane, u"refused"_s, u"the-key"_s);
    pane.add();
    settle(pane);
    EXPECT_EQ(pane.status(), u"Saved config but a keyring write failed."_s);
    ASSERT_EQ(pane.instances().size(), 1);
    EXPECT_TRUE(pane.fieldValues().isEmpty());
    EXPECT_EQ(pane.secretStatusRow(pane.instances().first(), IntegrationCatalog::bigQuery().fields[0]).text,
              u"Service-account JSON key: ⚠️ missing"_s);
    EXPECT_FALSE(fileBytes().contains("the-key"));
}

TEST_F(IntegrationsPane, AKeyringRefusalKeepsTheConfigAndClearsTheForm)
{
    if (test::runningWithoutSecretService())
        GTEST_SKIP();
    EXPECT_EQ(test::runWithoutSecretService(u"IntegrationsPane.RefusedSecretInChild"_s), std::optional<int>(0));
}

} // namespace
