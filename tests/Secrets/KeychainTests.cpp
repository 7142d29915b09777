// The keychain against the real Secret Service that scripts/test-env.sh
// starts, and against `secret-tool`, which must see the same items.
#include "Secrets/Keychain.h"

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace Keychain = pellox::Keychain;

namespace {

// Fixture for the cases that touch a keyring. The suites below that do not use it either need no
// keyring or run in a child process that one of this fixture's cases starts.
class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the body of the case from running at all, so without the
        // variable no case here reads or writes the keyring of whoever runs the tests. A variable
        // set to empty text counts as not set.
        if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV"))
            GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";
    }

    // A fresh account per case, so that cases never see each other's items.
    static QString freshAccount(const QString &what)
    {
        return what + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
};

// The defaults stand for a run that never started or did not end in time: -1 with no output, which
// fails a comparison with exit code 0.
struct ToolRun {
    int exitCode = -1;
    QByteArray output{};
};

// Runs `secret-tool` to its end with `input` on its standard input, and gives back its exit code
// and what it wrote to standard output. Secrets go in through `input`, so they never appear among
// the arguments.
ToolRun secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(u"secret-tool"_s, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // QProcess delivers the bytes written above before it closes the channel. `secret-tool store`
    // reads the secret until the input ends, so without the close it would wait until the time
    // limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000))
        return {};
    return {.exitCode = process.exitCode(), .output = process.readAllStandardOutput()};
}

// Items as another program writes them: no schema name, any service, any bytes.
const SecretSchema *foreignSchema()
{
    // Static, because callers get a pointer to it. The flag keeps the schema name out of the
    // match, so a search with this schema goes by the service and account attributes alone. The
    // entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        "org.example.other", SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Stores through libsecret directly, which lets a case choose a service and bytes that do not come
// from Keychain::set. Only the return value tells of a failure; the error's text is dropped.
bool storeForeign(const char *service, const QString &account, const QByteArray &bytes)
{
    const QByteArray accountBytes = account.toUtf8();
    // The explicit length bounds the secret, so the bytes need be neither text nor free of zeros.
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    GHashTable *attributes = secret_attributes_build(foreignSchema(), "service", service, "account",
                                                     accountBytes.constData(), nullptr);
    GError *error = nullptr;
    // The null service stands for the default connection of this process, which libsecret shares
    // between calls.
    const gboolean stored = secret_service_store_sync(nullptr, foreignSchema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                      "foreign item", value, nullptr, &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    return stored;
}

// Counts the items with this service and account by asking the service itself, so that a duplicate
// shows which Keychain::get could hide. A search that fails gives a null list and so counts as 0.
int itemCount(const char *service, const QString &account)
{
    const QByteArray accountBytes = account.toUtf8();
    GHashTable *attributes = secret_attributes_build(foreignSchema(), "service", service, "account",
                                                     accountBytes.constData(), nullptr);
    GError *error = nullptr;
    // SECRET_SEARCH_ALL is needed because a search without it stops at one match. No unlock flag
    // is given, so locked items are counted as they are, without a prompt; the locked collection
    // case below relies on that.
    GList *items = secret_service_search_sync(nullptr, foreignSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    const int count = int(g_list_length(items));
    // The list owns a reference to each item, so the items are released together with the list.
    g_list_free_full(items, g_object_unref);
    return count;
}

} // namespace

TEST_F(KeychainTest, StoredTextComesBackExactlyAndRemovingLeavesNothing)
{
    // Each value strains something different: the key emoji lies outside the basic plane, so it is
    // two UTF-16 units in the QString and four bytes in UTF-8, and the quoted value begins and
    // ends with a space that trimming would lose.
    const struct {
        const char *what;
        QString value;
    } cases[] = {
        {"ascii", u"sk-test-0123456789abcdef"_s},
        {"non-ascii", u"clé-Ünïcødé-鍵-🔑"_s},
        {"spaces and quotes", u" a \"quoted\" value\twith tab "_s},
        {"long", QString(4096, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString account = freshAccount(u"roundtrip"_s);
        ASSERT_TRUE(Keychain::set(c.value, account));
        EXPECT_EQ(Keychain::get(account), c.value);
        EXPECT_TRUE(Keychain::exists(account));

        Keychain::remove(account);
        // After the removal the answer has to be no value at all, which differs from a value that
        // is empty text.
        EXPECT_EQ(Keychain::get(account), std::nullopt);
        EXPECT_FALSE(Keychain::exists(account));
    }
}

// A Qt worker thread has a main context of its own that nothing iterates;
// what a read leaves to run there would never run. LeakSanitizer, at the end
// of this process, is the check.
TEST_F(KeychainTest, ReadsOnAQtWorkerThreadLeaveNothingBehind)
{
    const QString account = freshAccount(u"worker"_s);
    ASSERT_TRUE(Keychain::set(u"worker-value"_s, account));
    std::optional<QString> read;
    // `read` is written on the worker and looked at only after wait() has returned, so it needs no
    // lock. The removal runs on the worker too, which puts that path under the leak check as well.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        read = Keychain::get(account);
        Keychain::remove(account);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(60'000)));
    // Comparing the optional with a plain string also fails when nothing was read, so no separate
    // check for a value is needed.
    EXPECT_EQ(read, u"worker-value"_s);
    EXPECT_FALSE(Keychain::exists(account));
}

TEST_F(KeychainTest, AnAccountNeverSetIsNothingAndRemovingItIsHarmless)
{
    const QString account = freshAccount(u"never-set"_s);
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_FALSE(Keychain::exists(account));
    // Removing an account that has no item must not create one either, which the last check
    // confirms.
    Keychain::remove(account);
    EXPECT_FALSE(Keychain::exists(account));
}

TEST_F(KeychainTest, SettingEmptyTextRemovesTheItem)
{
    const QString account = freshAccount(u"emptied"_s);
    ASSERT_TRUE(Keychain::set(u"first-value"_s, account));
    // Setting empty text reports success although nothing is stored afterwards: the removal is
    // what was asked for.
    EXPECT_TRUE(Keychain::set(QString(), account));
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_FALSE(Keychain::exists(account));
    // An item holding empty text might also read as nothing, so the keyring itself is asked
    // whether an item is left.
    EXPECT_EQ(itemCount(Keychain::service, account), 0);
}

TEST_F(KeychainTest, ASecondSetReplacesTheFirstAndLeavesOneItem)
{
    const QString account = freshAccount(u"replaced"_s);
    ASSERT_TRUE(Keychain::set(u"first-value"_s, account));
    ASSERT_TRUE(Keychain::set(u"second-value"_s, account));
    EXPECT_EQ(Keychain::get(account), u"second-value"_s);
    // Reading back the second value does not show that the first is gone, since an older item
    // could lie beside the new one; the count does.
    EXPECT_EQ(itemCount(Keychain::service, account), 1);
    Keychain::remove(account);
}

TEST_F(KeychainTest, DataThatIsNotUtf8ExistsButReadsAsNothing)
{
    const QString account = freshAccount(u"binary"_s);
    // The length 12 is three bytes that cannot begin valid UTF-8 text plus the nine characters of
    // " not text". The service is the keychain's own, so its lookups do find this item.
    ASSERT_TRUE(storeForeign(Keychain::service, account, QByteArray("\xff\xfe\x80 not text", 12)));
    // Existence does not depend on decoding. A caller that sees exists() true and get() empty has
    // an item that is not text, and remove() still has to be able to clear it.
    EXPECT_TRUE(Keychain::exists(account));
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    Keychain::remove(account);
    EXPECT_FALSE(Keychain::exists(account));
}

TEST_F(KeychainTest, ItemsOfAnotherServiceAreNeitherReadNorRemoved)
{
    const QString account = freshAccount(u"shared-name"_s);
    // The account name is the same for both services, so only the service attribute can keep the
    // two items apart.
    ASSERT_TRUE(storeForeign("org.example.other", account, "other-service-value"));
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_FALSE(Keychain::exists(account));

    ASSERT_TRUE(Keychain::set(u"own-value"_s, account));
    Keychain::remove(account);
    // Removing the keychain's own item must take exactly that one: the foreign item under the same
    // account still counts 1 and the keychain's service counts 0.
    EXPECT_EQ(itemCount("org.example.other", account), 1);
    EXPECT_EQ(itemCount(Keychain::service, account), 0);
}

TEST_F(KeychainTest, ReadsWhatSecretToolStores)
{
    const QString account = freshAccount(u"from-tool"_s);
    const QString value = u"tool-written-ü-value"_s;
    // These two attributes are all the tool is given, so the read below works only if the keychain
    // finds an item by service and account without asking for a schema name of its own. The value
    // holds a non-ASCII letter to show that both sides use UTF-8.
    const ToolRun stored = secretTool({u"store"_s, u"--label=written by secret-tool"_s, u"service"_s,
                                       QString::fromLatin1(Keychain::service), u"account"_s, account},
                                      value.toUtf8());
    ASSERT_EQ(stored.exitCode, 0);
    EXPECT_EQ(Keychain::get(account), value);
    EXPECT_TRUE(Keychain::exists(account));

    // A set replaces the tool's item rather than adding a second one.
    ASSERT_TRUE(Keychain::set(u"replacing-value"_s, account));
    EXPECT_EQ(itemCount(Keychain::service, account), 1);
    Keychain::remove(account);
    EXPECT_EQ(itemCount(Keychain::service, account), 0);
}

TEST_F(KeychainTest, SecretToolReadsAndClearsWhatTheKeychainStores)
{
    const QString account = freshAccount(u"to-tool"_s);
    const QString value = u"keychain-written-ß-value"_s;
    ASSERT_TRUE(Keychain::set(value, account));

    // Names and values alternate, as the tool expects them, and the same list serves the lookup
    // and the clear, so both address the same item.
    const QStringList attributes{u"service"_s, QString::fromLatin1(Keychain::service), u"account"_s, account};
    const ToolRun lookedUp = secretTool(QStringList{u"lookup"_s} + attributes);
    ASSERT_EQ(lookedUp.exitCode, 0);
    // The output is compared untrimmed, so a newline or any other byte added to the stored secret
    // would fail here.
    EXPECT_EQ(QString::fromUtf8(lookedUp.output), value);

    ASSERT_EQ(secretTool(QStringList{u"clear"_s} + attributes).exitCode, 0);
    EXPECT_FALSE(Keychain::exists(account));
    EXPECT_EQ(Keychain::get(account), std::nullopt);
}

TEST(KeychainAccounts, DerivedNamesOfDifferentPartsNeverCollide)
{
    // The part before the last separator is escaped, "_" as "%5F" and "%" as "%25"; the final part
    // stays as it is. Unescaped, ("a_b", "c") and ("a", "b_c") would both give "mcp_a_b_c";
    // escaped, the first gives "mcp_a%5Fb_c". Escaping "%" keeps a server really named "a%5Fb"
    // apart from "a_b". The literals also pin the names, because an item stored under one name is
    // not found under another.
    const struct {
        QString derived;
        QString expected;
    } cases[] = {
        {Keychain::mcpAccount(u"github"_s, u"GITHUB_TOKEN"_s), u"mcp_github_GITHUB_TOKEN"_s},
        {Keychain::mcpAccount(u"a_b"_s, u"c"_s), u"mcp_a%5Fb_c"_s},
        {Keychain::mcpAccount(u"a"_s, u"b_c"_s), u"mcp_a_b_c"_s},
        {Keychain::mcpAccount(u"a%5Fb"_s, u"c"_s), u"mcp_a%255Fb_c"_s},
        {Keychain::integrationAccount(u"warehouse"_s, u"password"_s), u"intg_warehouse_password"_s},
        {Keychain::integrationAccount(u"my_db"_s, u"password"_s), u"intg_my%5Fdb_password"_s},
        {Keychain::integrationAccount(u"my"_s, u"db_password"_s), u"intg_my_db_password"_s},
        {Keychain::credentialAccount(u"stripe_live"_s), u"cred_stripe_live"_s},
        {Keychain::credentialAccount(QString()), u"cred_"_s},
    };
    // Gathers the names across all three kinds of account, so a clash between two prefixes would
    // show as well as one within a kind.
    QSet<QString> seen;
    for (const auto &c : cases) {
        EXPECT_EQ(c.derived, c.expected);
        EXPECT_FALSE(seen.contains(c.derived)) << c.derived.toStdString();
        seen.insert(c.derived);
    }
}

namespace {

// A session bus of its own with no service to start: nothing answers for the
// Secret Service there.
const char *const emptyBusConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Set only in the environment of the child process. In an ordinary run of all tests the case below
// finds it empty and skips itself, because there the bus may well have a Secret Service.
const char *const withoutServiceChild = "PELLOX_KEYCHAIN_WITHOUT_SERVICE_CHILD";

} // namespace

// Runs in a child process on a bus without a Secret Service (libsecret keeps
// its connection for the life of a process, so the bus is chosen at start).
TEST(KeychainWithoutService, EveryCallReadsAsNothing)
{
    if (qEnvironmentVariableIsEmpty(withoutServiceChild))
        GTEST_SKIP() << "started by KeychainTest.WithoutASecretServiceEveryCallFailsQuietly";
    // A fixed name is enough here, since no item can be stored on this bus.
    const QString account = u"openai_api_key"_s;
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_FALSE(Keychain::exists(account));
    // A failed set has to be reported, unlike the reads and the removal, which simply find
    // nothing.
    EXPECT_FALSE(Keychain::set(u"some-value"_s, account));
    Keychain::remove(account);
}

// Starts a private bus, then runs this same test program against it with a filter for the one case
// above, and judges that case by its exit code and its report.
TEST_F(KeychainTest, WithoutASecretServiceEveryCallFailsQuietly)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QFile config(scratch.filePath(u"bus.conf"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(emptyBusConfig);
    config.close();

    QProcess bus;
    // With --nofork the daemon stays the process that QProcess started, so terminate() below
    // reaches it. Its address comes on standard output, file descriptor 1.
    bus.start(u"dbus-daemon"_s, {u"--nofork"_s, u"--print-address=1"_s, u"--config-file="_s + config.fileName()});
    ASSERT_TRUE(bus.waitForStarted());
    QByteArray address;
    // The address may arrive in pieces, so reading goes on until its newline. If the daemon ends
    // or stays silent for 30 seconds the loop stops, and an address that is still empty fails the
    // check below.
    while (!address.contains('\n') && bus.waitForReadyRead(30'000))
        address += bus.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited address, so the child's first connection already goes to the empty
    // bus.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(address));
    environment.insert(QString::fromLatin1(withoutServiceChild), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=KeychainWithoutService.EveryCallReadsAsNothing"_s});
    const bool finished = child.waitForFinished(120'000);
    if (!finished)
        child.kill();
    // The bus is stopped before the result is asserted, since a failing ASSERT leaves the function
    // at once.
    bus.terminate();
    bus.waitForFinished();
    ASSERT_TRUE(finished) << "the keychain calls did not return";
    const QByteArray report = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << report.toStdString();
    // The exit code alone is not enough: a run whose only case was skipped also ends with 0. The
    // OK line shows that the case really ran.
    EXPECT_TRUE(report.contains("[       OK ] KeychainWithoutService.EveryCallReadsAsNothing")) << report.toStdString();
}

namespace {

// Gates the case below in the same way; without it that case would lock the default collection of
// the keyring the other cases are using.
const char *const lockedChild = "PELLOX_KEYCHAIN_LOCKED_CHILD";

// A keyring of its own, as scripts/test-env.sh starts one, so that locking it
// cannot disturb cases running beside this one.
const char *const ownKeyring = R"sh(set -euo pipefail
eval "$(printf 'pellox-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
exec "$@")sh";

} // namespace

// Runs in a child process with a keyring of its own (see below).
TEST(KeychainLockedCollection, EveryCallReadsAsNothingWithoutAskingToUnlock)
{
    if (qEnvironmentVariableIsEmpty(lockedChild))
        GTEST_SKIP() << "started by KeychainTest.ALockedCollectionGivesNothingWithoutPrompting";
    const QString account = u"locked-account"_s;
    // The item has to be there before the collection is locked, or finding nothing afterwards
    // would prove nothing.
    ASSERT_TRUE(Keychain::set(u"value-before-locking"_s, account));

    GError *error = nullptr;
    SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(secretService, nullptr) << error->message;
    SecretCollection *collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    // A missing default collection gives null without an error, hence the message chosen by
    // whether `error` is set.
    ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
    // The list takes no reference of its own to the collection, so it is freed alone and the
    // collection is released separately.
    GList *objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(secretService, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(secretService);
    g_clear_error(&error);
    // The lock call returns how many objects it locked, and there was one. The references and the
    // error are released first because a failing ASSERT returns from here.
    ASSERT_EQ(locked, 1);

    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_FALSE(Keychain::exists(account));
    EXPECT_FALSE(Keychain::set(u"value-after-locking"_s, account));
    Keychain::remove(account);
    // The count still works because attributes can be searched while the collection is locked. It
    // shows that the refused set added nothing and that remove() left the locked item in place.
    EXPECT_EQ(itemCount(Keychain::service, account), 1);
}

TEST_F(KeychainTest, ALockedCollectionGivesNothingWithoutPrompting)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, data, configuration and runtime folders all lie in the scratch folder, so the child's
    // keyring daemon neither finds nor changes the files of the outer one.
    environment.insert(u"HOME"_s, scratch.path());
    environment.insert(u"XDG_DATA_HOME"_s, scratch.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, scratch.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, scratch.filePath(u"runtime"_s));
    ASSERT_TRUE(QDir(scratch.path()).mkpath(u"runtime"_s));
    // A runtime directory has to be accessible to its owner alone, so the mode is set to 0700
    // whatever the umask left.
    QFile::setPermissions(scratch.filePath(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With these two left in place the child could reach the outer bus or keyring.
    // dbus-run-session gives it a new bus address.
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    environment.remove(u"GNOME_KEYRING_CONTROL"_s);
    environment.insert(QString::fromLatin1(lockedChild), u"1"_s);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // After `bash -c` and the script, the next argument becomes $0, here "own-keyring", and the
    // rest become "$@". The script's exec therefore turns into this test program with its filter.
    child.start(u"dbus-run-session"_s,
                {u"--"_s, u"bash"_s, u"-c"_s, QString::fromLatin1(ownKeyring), u"own-keyring"_s,
                 QCoreApplication::applicationFilePath(),
                 u"--gtest_filter=KeychainLockedCollection.EveryCallReadsAsNothingWithoutAskingToUnlock"_s});
    // A call that waited for someone to answer an unlock prompt would show here as a child that
    // does not finish.
    const bool finished = child.waitForFinished(120'000);
    if (!finished)
        child.kill();
    ASSERT_TRUE(finished) << "the keychain calls did not return";
    const QByteArray report = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains("[       OK ] KeychainLockedCollection.EveryCallReadsAsNothingWithoutAskingToUnlock"))
        << report.toStdString();
}

TEST_F(KeychainTest, StoredSecretsAreEveryValueOfTheServiceAndNoOther)
{
    const QString mcp = Keychain::mcpAccount(freshAccount(u"server"_s), u"API_TOKEN"_s);
    const QString credential = Keychain::credentialAccount(freshAccount(u"crm"_s));
    const QString integration = Keychain::integrationAccount(freshAccount(u"pg"_s), u"password"_s);
    const QString foreign = freshAccount(u"foreign"_s);
    ASSERT_TRUE(Keychain::set(u"mcp-secret-value"_s, mcp));
    ASSERT_TRUE(Keychain::set(u"credential-secret-value"_s, credential));
    ASSERT_TRUE(Keychain::set(u"integration-secret-value"_s, integration));
    ASSERT_TRUE(storeForeign("org.example.other", foreign, "other-service-value"));
    // As secret-tool writes one: the service's attributes, no schema name.
    const QString written = freshAccount(u"written"_s);
    ASSERT_EQ(secretTool({u"store"_s, u"--label=x"_s, u"service"_s, QString::fromLatin1(Keychain::service), u"account"_s,
                          written},
                         "tool-secret-value")
                  .exitCode,
              0);

    // The call covers the whole service, and other cases may have items there at the same moment,
    // so only the presence and absence of particular values is checked, never the number.
    const QStringList stored = Keychain::storedSecrets();
    for (const QString &value : {u"mcp-secret-value"_s, u"credential-secret-value"_s, u"integration-secret-value"_s,
                                 u"tool-secret-value"_s})
        EXPECT_TRUE(stored.contains(value)) << value.toStdString();
    EXPECT_FALSE(stored.contains(u"other-service-value"_s));
    for (const QString &account : {mcp, credential, integration, written})
        Keychain::remove(account);
    EXPECT_FALSE(Keychain::storedSecrets().contains(u"mcp-secret-value"_s));
}
