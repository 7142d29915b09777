// The credentials list of the credentials file, against real files in a
// temporary folder and, for the secrets, the real keyring.
#include "CredentialKit/CredentialStore.h"

#include "CredentialKit/CredentialsFileEnvelope.h"
#include "CredentialKit/IntegrationStore.h"
#include "KeyringTest.h"
#include "Secrets/Keychain.h"
#include "support/Printers.h"
#include "support/JsonText.h"
#include "support/StoredShapes.h"
#include "support/TempWorkspace.h"
#include "support/Unprivileged.h"
#include "Support/JsonFile.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::jsonObject;
using pellox::test::TempWorkspace;

namespace {

Credential credential(const QString &name, const QString &baseURL = u"https://api.example.com"_s)
{
    return {.name = name,
            .secretSource = {},
            .description = {},
            .inject = InjectionRule::bearer(u"Authorization"_s),
            .endpoints = {{.id = u"default"_s, .baseURL = baseURL, .envVar = name.toUpper() + u"_API"_s}}};
}

Credential linked(const QString &name, const QString &account)
{
    Credential result = credential(name);
    result.secretSource = {.source = SecretSource::Linked{.account = account}};
    return result;
}

QStringList namesOf(const QList<Credential> &credentials)
{
    QStringList names;
    for (const Credential &c : credentials)
        names.append(c.name);
    return names;
}

QJsonObject fileObject(const TempWorkspace &workspace, const QString &relative)
{
    return jsonObject(workspace.read(relative));
}

const QByteArray credentialJson = R"({"name": "%1", "inject": {"kind": "header", "name": "Authorization",
    "valueTemplate": "Bearer {secret}"}, "endpoints": []})";

QByteArray credentialEntry(const char *name)
{
    return QByteArray(credentialJson).replace("%1", name);
}

} // namespace

TEST(CredentialStore, WithoutAFileReadsAreEmptyAndTheFirstSaveCreatesIt)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"nested/folder/credentials.json"_s));
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_EQ(store.get(u"github"_s), std::nullopt);

    store.upsert(credential(u"github"_s));

    const QJsonObject file = fileObject(workspace, u"nested/folder/credentials.json"_s);
    EXPECT_EQ(file.keys(), (QStringList{u"credentials"_s, u"integrations"_s, u"version"_s}));
    EXPECT_EQ(file.value(u"version"_s).toInteger(), 1);
    EXPECT_EQ(file.value(u"integrations"_s).toArray().size(), 0);
    EXPECT_EQ(file.value(u"credentials"_s).toArray().size(), 1);
    EXPECT_EQ(store.get(u"github"_s), credential(u"github"_s));
    // Pretty-printed, as every stored file is.
    EXPECT_TRUE(workspace.read(u"nested/folder/credentials.json"_s).contains("\n    "));
}

TEST(CredentialStore, EveryWriteKeepsTheVersionItFound)
{
    const struct {
        const char *what;
        QByteArray file;
        qint64 expected;
    } files[] = {
        {"version 7", R"({"version": 7, "credentials": [], "integrations": []})", 7},
        {"no version", R"({"credentials": []})", 1},
        {"null version", R"({"version": null})", 1},
    };
    const struct {
        const char *what;
        std::function<void(const QString &)> write;
    } writes[] = {
        {"upsert", [](const QString &path) { CredentialStore(path).upsert(credential(u"a"_s)); }},
        {"remove", [](const QString &path) { CredentialStore(path).remove(u"a"_s); }},
        {"save", [](const QString &path) { CredentialStore(path).save({}); }},
        {"integrations", [](const QString &path) {
             IntegrationStore(path).upsert({.typeID = u"postgres"_s, .name = u"db"_s});
         }},
    };
    for (const auto &file : files) {
        for (const auto &write : writes) {
            SCOPED_TRACE(std::string(file.what) + " / " + write.what);
            TempWorkspace workspace;
            const QString path = workspace.write(u"credentials.json"_s, file.file);
            write.write(path);
            EXPECT_EQ(fileObject(workspace, u"credentials.json"_s).value(u"version"_s).toInteger(), file.expected);
        }
    }
}

// A file a newer version wrote: its members at the top and in the rows an
// edit does not touch survive every edit of either list.
TEST(CredentialStore, ANewerVersionsMembersSurviveEveryEditOfTheOtherRows)
{
    const QByteArray newer = R"({"version": 2, "policies": {"rotateDays": 30},
        "credentials": [{"name": "kept", "endpoints": [],
                         "inject": {"kind": "header", "name": "Authorization", "valueTemplate": "Bearer {secret}"},
                         "rotation": {"every": "30d"}}],
        "integrations": [{"typeID": "postgres", "name": "db", "fields": {"host": "h"}, "tls": "required"}]})";
    const struct {
        const char *what;
        std::function<void(const QString &)> edit;
    } edits[] = {
        {"a credential added", [](const QString &path) { CredentialStore(path).upsert(credential(u"other"_s)); }},
        {"a credential removed",
         [](const QString &path) {
             CredentialStore(path).upsert(credential(u"other"_s));
             CredentialStore(path).remove(u"other"_s);
         }},
        {"an integration added",
         [](const QString &path) { IntegrationStore(path).upsert({.typeID = u"snowflake"_s, .name = u"wh"_s}); }},
        {"an integration removed",
         [](const QString &path) {
             IntegrationStore(path).upsert({.typeID = u"snowflake"_s, .name = u"wh"_s});
             IntegrationStore(path).removeInstance(u"wh"_s);
         }},
    };
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.what);
        TempWorkspace workspace;
        const QString path = workspace.write(u"credentials.json"_s, newer);
        edit.edit(path);
        const QJsonObject file = fileObject(workspace, u"credentials.json"_s);
        EXPECT_EQ(file.value(u"version"_s).toInteger(), 2);
        EXPECT_EQ(file.value(u"policies"_s).toObject(), jsonObject(R"({"rotateDays": 30})"));
        const QJsonObject kept = file.value(u"credentials"_s).toArray().at(0).toObject();
        EXPECT_EQ(kept.value(u"name"_s).toString(), u"kept"_s);
        EXPECT_EQ(kept.value(u"rotation"_s).toObject(), jsonObject(R"({"every": "30d"})"));
        const QJsonObject db = file.value(u"integrations"_s).toArray().at(0).toObject();
        EXPECT_EQ(db.value(u"name"_s).toString(), u"db"_s);
        EXPECT_EQ(db.value(u"tls"_s).toString(), u"required"_s);
    }
}

TEST(CredentialStore, AnEntryThatFailsToReadIsSkippedAndTheOtherListIsCarriedOverAsStored)
{
    TempWorkspace workspace;
    const QString path = workspace.write(u"credentials.json"_s,
                                         "{\"credentials\": [" + credentialEntry("first")
                                             + R"(, {"name": "no-inject", "endpoints": []}, )"
                                             + credentialEntry("third") + R"(],
                                          "integrations": [{"name": "no-type"},
                                                           {"typeID": "postgres", "name": "db", "extra": 1}]})");
    const CredentialStore store(path);
    EXPECT_EQ(namesOf(store.load()), (QStringList{u"first"_s, u"third"_s}));

    // A credentials save writes what it was given, keeps the entry it cannot
    // read where it stood, and carries the integrations over as stored.
    store.upsert(credential(u"fourth"_s));
    const QJsonObject file = fileObject(workspace, u"credentials.json"_s);
    EXPECT_EQ(file.value(u"credentials"_s).toArray().size(), 4);
    EXPECT_EQ(file.value(u"credentials"_s).toArray().at(1).toObject(),
              jsonObject(R"({"name": "no-inject", "endpoints": []})"));
    EXPECT_EQ(file.value(u"integrations"_s).toArray().at(0).toObject(), jsonObject(R"({"name": "no-type"})"));
    EXPECT_EQ(file.value(u"integrations"_s).toArray().at(1).toObject().value(u"extra"_s).toInt(), 1);

    // An integrations save keeps the credentials entries exactly as they were.
    workspace.write(u"credentials.json"_s, "{\"credentials\": [" + credentialEntry("first")
                                                + R"(, {"name": "no-inject", "endpoints": []}]})");
    IntegrationStore(path).upsert({.typeID = u"snowflake"_s, .name = u"wh"_s});
    const QJsonArray carried = fileObject(workspace, u"credentials.json"_s).value(u"credentials"_s).toArray();
    ASSERT_EQ(carried.size(), 2);
    EXPECT_EQ(carried.at(1).toObject(), jsonObject(R"({"name": "no-inject", "endpoints": []})"));
    store.upsert(credential(u"third"_s));
    store.upsert(credential(u"fourth"_s));
    EXPECT_EQ(namesOf(store.load()), (QStringList{u"first"_s, u"third"_s, u"fourth"_s}));
}

TEST(CredentialStore, UpsertReplacesInPlaceOrAppendsAndNamesCompareExactly)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    store.upsert(credential(u"github"_s));
    store.upsert(credential(u"hubspot"_s));
    store.upsert(credential(u"GitHub"_s));
    store.upsert(credential(u"github"_s, u"https://api.github.com"_s));

    EXPECT_EQ(namesOf(store.load()), (QStringList{u"github"_s, u"hubspot"_s, u"GitHub"_s}));
    EXPECT_EQ(store.get(u"github"_s)->endpoints.first().baseURL, u"https://api.github.com"_s);
    EXPECT_EQ(store.get(u"GitHub"_s)->endpoints.first().baseURL, u"https://api.example.com"_s);
}

TEST(CredentialStore, DuplicatesReadAsTheFirstAndAreRemovedTogether)
{
    TempWorkspace workspace;
    const QString path = workspace.write(
        u"credentials.json"_s,
        "{\"credentials\": [" + credentialEntry("dup") + ", " + credentialEntry("other") + ", "
            + QByteArray(credentialEntry("dup")).replace("\"endpoints\": []",
                                                        R"("endpoints": [{"id": "x", "baseURL": "https://x.test", "envVar": "X"}])")
            + "]}");
    const CredentialStore store(path);
    EXPECT_TRUE(store.get(u"dup"_s)->endpoints.isEmpty());
    store.remove(u"dup"_s);
    EXPECT_EQ(namesOf(store.load()), QStringList{u"other"_s});
}

TEST(CredentialStore, ASaveOverAFileThatCannotBeDecodedIsRefusedAndTheFileKept)
{
    const struct {
        const char *what;
        QByteArray file;
    } files[] = {
        {"malformed JSON", R"({"credentials": [)"},
        {"not an object", R"([1, 2])"},
        {"version not an integer", R"({"version": "7", "credentials": []})"},
        {"credentials not an array", R"({"credentials": {"name": "a"}})"},
        {"integrations not an array", R"({"integrations": "none"})"},
        {"empty file", ""},
    };
    const struct {
        const char *what;
        std::function<void(const QString &)> write;
    } writes[] = {
        {"credential upsert", [](const QString &path) { CredentialStore(path).upsert(credential(u"a"_s)); }},
        {"credential save", [](const QString &path) { CredentialStore(path).save({credential(u"a"_s)}); }},
        {"credential remove", [](const QString &path) { CredentialStore(path).remove(u"a"_s); }},
        {"integration upsert", [](const QString &path) {
             IntegrationStore(path).upsert({.typeID = u"postgres"_s, .name = u"db"_s});
         }},
        {"integration remove", [](const QString &path) { IntegrationStore(path).removeInstance(u"db"_s); }},
    };
    for (const auto &file : files) {
        for (const auto &write : writes) {
            SCOPED_TRACE(std::string(file.what) + " / " + write.what);
            TempWorkspace workspace;
            const QString path = workspace.write(u"credentials.json"_s, file.file);
            EXPECT_TRUE(CredentialStore(path).load().isEmpty());
            // Both panes say the file cannot be read, and why.
            EXPECT_TRUE(CredentialStore(path).list().unreadable.has_value());
            EXPECT_TRUE(IntegrationStore(path).listInstances().unreadable.has_value());
            try {
                write.write(path);
                ADD_FAILURE() << "the save went ahead";
            } catch (const CredentialsFileError &error) {
                EXPECT_TRUE(error.description().startsWith(path + u" cannot be read ("_s)) << error.what();
                EXPECT_TRUE(error.description().endsWith(u"). It was left as it is and nothing was saved"_s))
                    << error.what();
            }
            EXPECT_EQ(workspace.read(u"credentials.json"_s), file.file);
        }
    }
}

// Whatever stands at the file's name, both lists read at once as unreadable
// with the reason, no save replaces it, and no read holds more than the cap.
namespace {

const QByteArray kWholeCredentials =
    R"({"credentials":[{"name":"api","inject":{"kind":"bearer","name":"Authorization"},)"
    R"("endpoints":[{"id":"default","baseURL":"https://api.example.com","envVar":"API_API"}]}],)"
    R"("integrations":[],"version":1})";

void checkDamagedCredentialsFile(const QString &folder, pellox::test::StoredShape shape)
{
    using namespace pellox::test;
    SCOPED_TRACE(nameOf(shape));
    const QString path = folder + u"/credentials.json"_s;
    placeShape(path, shape, JsonFile::kDefaultReadCap, kWholeCredentials);
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    const qint64 peakBefore = peakResidentBytes();
    expectReturnsWithoutBlocking(
        path,
        [&] {
            const CredentialStore::Listing listing = CredentialStore(path).list();
            EXPECT_TRUE(listing.credentials.isEmpty());
            ASSERT_TRUE(listing.unreadable.has_value());
            EXPECT_FALSE(listing.unreadable->isEmpty());
            EXPECT_TRUE(IntegrationStore(path).listInstances().unreadable.has_value());
            EXPECT_THROW(CredentialStore(path).upsert(credential(u"other"_s)), CredentialsFileError);
            EXPECT_THROW(IntegrationStore(path).upsert({.typeID = u"postgres"_s, .name = u"db"_s}),
                         CredentialsFileError);
        },
        std::string("credentials in ") + nameOf(shape));
    EXPECT_LT(peakResidentBytes() - peakBefore, JsonFile::kDefaultReadCap / 2) << "held whole";
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_size, before.st_size) << "written";
}

} // namespace

TEST(CredentialStore, EveryStoredShapeReadsAtOnceAsUnreadableAndIsNeverSavedOver)
{
    using namespace pellox::test;
    // A row of the wrong types is one bad entry, skipped and kept (above).
    QList<StoredShape> shapes = kAllShapes;
    shapes << StoredShape::empty;
    for (const StoredShape shape : shapes) {
        TempWorkspace workspace;
        checkDamagedCredentialsFile(workspace.root(), shape);
    }
}

// Root reads every file, so as root the test runs itself again as "nobody"
// in a folder given to that user; the child run is the probe.
TEST(CredentialStore, AFileItsUserMayNotReadIsNeverSavedOver)
{
    const QByteArray probeFolder = qgetenv("PELLOX_TEST_UNREADABLE_CREDENTIALS");
    if (!probeFolder.isEmpty()) {
        checkDamagedCredentialsFile(QString::fromUtf8(probeFolder), pellox::test::StoredShape::noPermission);
        return;
    }
    TempWorkspace workspace;
    if (::geteuid() != 0) {
        checkDamagedCredentialsFile(workspace.root(), pellox::test::StoredShape::noPermission);
        return;
    }
    ASSERT_EQ(::chown(QFile::encodeName(workspace.root()).constData(), 65534, 65534), 0);
    if (const auto skip = pellox::test::rerunAsNobody("PELLOX_TEST_UNREADABLE_CREDENTIALS", workspace.root()))
        GTEST_SKIP() << *skip;
    EXPECT_EQ(workspace.read(u"credentials.json"_s), kWholeCredentials);
}

TEST(CredentialStore, ALinkMayNameOnlyABackEndKey)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    store.upsert(linked(u"shared-openai"_s, QString::fromLatin1(Keychain::openAIAccount)));

    for (const QString &account : {QString::fromLatin1(Keychain::backendTokenAccount), u"cred_other"_s,
                                   Keychain::integrationAccount(u"db"_s, u"password"_s)}) {
        SCOPED_TRACE(account.toStdString());
        EXPECT_THROW(store.upsert(linked(u"borrower"_s, account)), CredentialsFileError);
        EXPECT_THROW(store.save({linked(u"borrower"_s, account)}), CredentialsFileError);
    }
    EXPECT_EQ(namesOf(store.load()), QStringList{u"shared-openai"_s});
}

TEST(CredentialStore, WritersFromManyThreadsAndBothStoresLoseNothing)
{
    TempWorkspace workspace;
    const QString path = workspace.path(u"credentials.json"_s);
    constexpr int writers = 4;
    constexpr int each = 12;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([path, w] {
            for (int i = 0; i < each; ++i)
                CredentialStore(path).upsert(credential(u"c%1-%2"_s.arg(w).arg(i)));
        });
        threads.emplace_back([path, w] {
            for (int i = 0; i < each; ++i)
                IntegrationStore(path).upsert({.typeID = u"postgres"_s, .name = u"i%1-%2"_s.arg(w).arg(i)});
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(CredentialStore(path).load().size(), writers * each);
    EXPECT_EQ(IntegrationStore(path).loadInstances().size(), writers * each);
    EXPECT_FALSE(QFileInfo::exists(path + u".lock"_s));
}

class CredentialStoreSecrets : public pellox::test::KeyringTest {};

TEST_F(CredentialStoreSecrets, ASecretIsSetOnlyForAStoredStandaloneCredential)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    const QString name = freshName(u"standalone"_s);
    const QString unknown = freshName(u"unknown"_s);
    const QString borrower = freshName(u"borrower"_s);
    store.upsert(credential(name));
    store.upsert(linked(borrower, QString::fromLatin1(Keychain::geminiAccount)));

    EXPECT_FALSE(store.setSecret(u"sk-unknown-123"_s, unknown));
    EXPECT_FALSE(Keychain::exists(Keychain::credentialAccount(unknown)));
    EXPECT_FALSE(store.setSecret(u"sk-linked-123"_s, borrower));
    EXPECT_FALSE(Keychain::exists(Keychain::credentialAccount(borrower)));

    ASSERT_TRUE(store.setSecret(u"sk-standalone-123"_s, name));
    EXPECT_EQ(Keychain::get(u"cred_"_s + name), u"sk-standalone-123"_s);
    EXPECT_EQ(store.secret(name), u"sk-standalone-123"_s);
    EXPECT_TRUE(store.hasSecret(name));

    // Not in the file: the account "cred_" + name is still where a secret is looked for.
    ASSERT_TRUE(Keychain::set(u"sk-orphan-123"_s, Keychain::credentialAccount(unknown)));
    EXPECT_EQ(store.secret(unknown), u"sk-orphan-123"_s);
    Keychain::remove(Keychain::credentialAccount(unknown));

    store.deleteSecret(name);
    EXPECT_FALSE(store.hasSecret(name));
}

TEST_F(CredentialStoreSecrets, ALinkedCredentialReadsTheBackEndKeyAndNeverDeletesIt)
{
    TempWorkspace workspace;
    const CredentialStore store(workspace.path(u"credentials.json"_s));
    const QString account = QString::fromLatin1(Keychain::anthropicAccount);
    ASSERT_TRUE(Keychain::set(u"sk-ant-backend-key"_s, account));
    store.upsert(linked(u"claude"_s, account));

    EXPECT_EQ(store.secret(u"claude"_s), u"sk-ant-backend-key"_s);
    store.deleteSecret(u"claude"_s);
    store.remove(u"claude"_s);
    EXPECT_EQ(store.get(u"claude"_s), std::nullopt);
    EXPECT_EQ(Keychain::get(account), u"sk-ant-backend-key"_s);
    Keychain::remove(account);
}

TEST_F(CredentialStoreSecrets, RemovingDeletesTheOwnedSecretOnlyOnceTheFileIsWritten)
{
    TempWorkspace workspace;
    const QString path = workspace.path(u"credentials.json"_s);
    const CredentialStore store(path);
    const QString name = freshName(u"owned"_s);
    store.upsert(credential(name));
    ASSERT_TRUE(store.setSecret(u"sk-owned-secret"_s, name));

    // A file that cannot be written back: the removal fails and keeps the secret.
    const QByteArray good = workspace.read(u"credentials.json"_s);
    workspace.write(u"credentials.json"_s, good + "garbage");
    EXPECT_THROW(store.remove(name), CredentialsFileError);
    EXPECT_TRUE(Keychain::exists(Keychain::credentialAccount(name)));

    workspace.write(u"credentials.json"_s, good);
    store.remove(name);
    EXPECT_EQ(store.get(name), std::nullopt);
    EXPECT_FALSE(Keychain::exists(Keychain::credentialAccount(name)));
}
