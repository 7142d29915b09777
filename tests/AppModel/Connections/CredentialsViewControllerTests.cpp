// The Credentials pane's controller over a credentials file in a temporary
// folder and the real keyring of the test environment.
#include "AppModel/Connections/CredentialsViewController.h"
#include "CredentialKit/CredentialClient.h"
#include "CredentialKit/HTTPRequestTool.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/KeyringLock.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/WithoutSecretService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace pellox;

namespace {

using Pane = CredentialsViewController;

// Looks a back-end up by its credential name. The result refers into the list, so this relies on
// shareableBackends() handing out one lasting list and not a copy; an unknown name throws and
// fails the test at once.
const Pane::BackendKeyInfo &backendNamed(const QString &credentialName)
{
    for (const Pane::BackendKeyInfo &backend : Pane::shareableBackends()) {
        if (backend.credentialName == credentialName)
            return backend;
    }
    throw std::logic_error("no such back-end");
}

// Runs in two settings: normally with the real keyring under a lock, and in a child process on a
// bus without a Secret Service, where set-up and tear-down must leave the keyring alone.
class CredentialsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::runningWithoutSecretService())
            return;
        // Clears keys left by an interrupted run; a leftover would make keyExists true in the test
        // of a fresh pane.
        for (const Pane::BackendKeyInfo &backend : Pane::shareableBackends())
            Keychain::remove(backend.keychainAccount);
    }
    void TearDown() override
    {
        if (test::runningWithoutSecretService())
            return;
        for (const Pane::BackendKeyInfo &backend : Pane::shareableBackends())
            Keychain::remove(backend.keychainAccount);
        // Credentials made by the tests have accounts of their own, which the loop over the
        // back-ends does not reach.
        for (const QString &name : m_names)
            Keychain::remove(Keychain::credentialAccount(name));
    }

    // Removed again when the test ends.
    QString used(const QString &name)
    {
        // Noted before anything is stored, so TearDown also cleans up when the test stops halfway.
        // The removal on the next line clears what an earlier run left under the same name.
        m_names.append(name);
        Keychain::remove(Keychain::credentialAccount(name));
        return name;
    }

    // The "credentials" folder does not exist at the start of a test, so a first save has to
    // create it, and a test that writes the file itself must make the folder first.
    QString path() const { return m_folder.root() + u"/credentials/credentials.json"_s; }
    QByteArray fileBytes() const
    {
        // A file that is missing or cannot be opened reads as empty bytes.
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void settle(const Pane &pane)
    {
        // Both conditions are needed: before load() the pane is not busy but has loaded nothing,
        // and during a later action it has loaded but is busy. On a timeout the ASSERT leaves only
        // this helper, and the test goes on with its next line.
        ASSERT_TRUE(test::eventually([&] { return pane.loaded() && !pane.busy(); }, std::chrono::seconds(20)));
    }
    // Sets the three text fields and leaves the authentication style and its field name alone, so
    // those keep their earlier values.
    static void fill(Pane &pane, const QString &name, const QString &base, const QString &secret)
    {
        pane.setNewName(name);
        pane.setNewBase(base);
        pane.setNewSecret(secret);
    }

    // The child on a bus without a keyring touches no shared item, and its
    // parent holds the lock while it waits for it.
    const std::optional<test::KeyringLock> m_lock =
        test::runningWithoutSecretService() ? std::nullopt : std::optional<test::KeyringLock>(std::in_place);
    test::TempWorkspace m_folder;
    QStringList m_names;
};

TEST_F(CredentialsPane, AFreshPaneListsNothingFiveBackendsAndCannotAdd)
{
    Pane pane{CredentialStore(path())};
    // Constructing the pane reads nothing; the file is first read by load().
    EXPECT_FALSE(pane.loaded());
    pane.load();
    EXPECT_TRUE(pane.busy()) << "the reading runs off the GUI thread";
    EXPECT_FALSE(pane.canAdd());
    settle(pane);
    EXPECT_TRUE(pane.credentials().isEmpty());
    EXPECT_EQ(pane.authStyle(), Pane::AuthStyle::bearer);
    EXPECT_EQ(Pane::authFieldPlaceholder(pane.authStyle()), u""_s) << "no name field for a bearer token";
    // The field name has a value even for the bearer style, where the form shows no field for it.
    EXPECT_EQ(pane.authFieldName(), u"Authorization"_s);
    EXPECT_FALSE(pane.canAdd());
    QStringList styles;
    for (Pane::AuthStyle style : Pane::authStyles())
        styles.append(Pane::rawValue(style));
    EXPECT_EQ(styles, (QStringList{u"Bearer token"_s, u"Custom header"_s, u"Query parameter"_s}));

    struct Row {
        QString label, account, variable;
        InjectionRule inject;
    };
    // "{secret}" marks the place where the key is put at use. Anthropic's rule differs from this
    // one in both parts: another header name, and the bare key without "Bearer".
    const InjectionRule bearer{InjectionRule::Kind::header, u"Authorization"_s, u"Bearer {secret}"_s};
    const QList<Row> expected = {
        {u"OpenAI"_s, u"openai_api_key"_s, u"OPENAI_API"_s, bearer},
        {u"Anthropic"_s, u"anthropic_api_key"_s, u"ANTHROPIC_API"_s,
         {InjectionRule::Kind::header, u"x-api-key"_s, u"{secret}"_s}},
        {u"OpenRouter"_s, u"openrouter_api_key"_s, u"OPENROUTER_API"_s, bearer},
        {u"Gemini"_s, u"gemini_api_key"_s, u"GEMINI_API"_s, bearer},
        {u"Vercel AI Gateway"_s, u"gateway_api_key"_s, u"GATEWAY_API"_s, bearer},
    };
    // An ASSERT and not an EXPECT, because the loop below uses one index for both lists.
    ASSERT_EQ(Pane::shareableBackends().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Pane::BackendKeyInfo &backend = Pane::shareableBackends()[i];
        SCOPED_TRACE(backend.label.toStdString());
        EXPECT_EQ(backend.label, expected[i].label);
        EXPECT_EQ(backend.keychainAccount, expected[i].account);
        EXPECT_EQ(backend.envVar(), expected[i].variable);
        EXPECT_EQ(backend.inject, expected[i].inject);
        EXPECT_TRUE(backend.baseURL.startsWith(u"https://"_s));
        EXPECT_FALSE(backend.baseURL.mid(8).contains(u'/')) << "an origin, no path";
        const Pane::BackendKeyRow row = pane.backendKeyRow(backend);
        EXPECT_FALSE(row.keyExists);
        EXPECT_FALSE(row.shared);
        EXPECT_FALSE(row.switchEnabled);
        EXPECT_EQ(row.symbol, u"key.slash.fill"_s);
        EXPECT_EQ(row.missingLine, u"No key stored — add it in Settings → Models first."_s);
        EXPECT_EQ(row.switchHelp, u"Enter the key in Settings → Models first"_s);
        EXPECT_EQ(row.endpointLine, backend.baseURL + u"  →  $"_s + expected[i].variable);
    }
    EXPECT_FALSE(QFile::exists(path())) << "showing writes nothing";
}

TEST_F(CredentialsPane, AddIsEnabledByTrimmedNameAndBaseAndAnUntrimmedSecret)
{
    struct Case {
        const char *name, *base, *secret;
        bool enabled;
    };
    // The last two rows make the difference: an empty secret blocks adding, while one of three
    // blanks allows it, since the secret is not trimmed. Name and base are trimmed and must have
    // something left.
    const Case cases[] = {
        {"stripe", "https://api.stripe.com", "sk", true},
        {"  ", "https://api.stripe.com", "sk", false},
        {"stripe", " \n\t", "sk", false},
        {"stripe", "https://api.stripe.com", "", false},
        {"stripe", "https://api.stripe.com", "   ", true},
    };
    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string("|") + c.base + "|" + c.secret);
        fill(pane, QString::fromUtf8(c.name), QString::fromUtf8(c.base), QString::fromUtf8(c.secret));
        EXPECT_EQ(pane.canAdd(), c.enabled);
    }
}

TEST_F(CredentialsPane, AddMakesAStandaloneCredentialAndStoresTheSecretAsTyped)
{
    // The form's input next to the environment variable and injection rule that must come out of
    // it.
    struct Case {
        QString name;
        Pane::AuthStyle style;
        QString fieldName;
        QString secret;
        QString variable;
        InjectionRule rule;
    };
    // The variable is the name in capitals with "-" turned into "_" and "_API" added, so "my-api"
    // gives MY_API_API. Other characters stay: "a b.c=d" gives "A B.C=D_API". The header style
    // sends the bare secret, with no "Bearer" in front. The query field name "  api_key \n" is
    // trimmed in the rule.
    const QList<Case> cases = {
        {u"my-api"_s, Pane::AuthStyle::bearer, u"Authorization"_s, u"tok-1"_s, u"MY_API_API"_s,
         {InjectionRule::Kind::header, u"Authorization"_s, u"Bearer {secret}"_s}},
        {u"stripe"_s, Pane::AuthStyle::header, u"Authorization"_s, u"  sk spaced  "_s, u"STRIPE_API"_s,
         {InjectionRule::Kind::header, u"Authorization"_s, u"{secret}"_s}},
        {u"a b.c=d"_s, Pane::AuthStyle::query, u"  api_key \n"_s, u"q-secret"_s, u"A B.C=D_API"_s,
         {InjectionRule::Kind::query, u"api_key"_s, u"{secret}"_s}},
    };
    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        used(c.name);
        pane.setAuthStyle(c.style);
        pane.setAuthFieldName(c.fieldName);
        // White space around the name and base must be gone from the stored credential, while the
        // secret is passed on exactly as it is.
        fill(pane, u"  "_s + c.name + u"\n"_s, u" https://api.example.test/v1 "_s, c.secret);
        ASSERT_TRUE(pane.canAdd());
        pane.add();
        EXPECT_FALSE(pane.canAdd()) << "disabled while its add runs";
        settle(pane);
        EXPECT_EQ(pane.status(), u"Added '%1'. Secret stored in keyring."_s.arg(c.name));
        EXPECT_EQ(pane.newName(), u""_s);
        EXPECT_EQ(pane.newBase(), u""_s);
        EXPECT_EQ(pane.newSecret(), u""_s);
        // Only name, base and secret are cleared after a success. The field name even keeps its
        // untrimmed form, as trimming happens on the way into the rule.
        EXPECT_EQ(pane.authStyle(), c.style) << "the style and its field name stay";
        EXPECT_EQ(pane.authFieldName(), c.fieldName);

        // A new store over the same path, so the check reads the file and not the pane's memory.
        const auto stored = CredentialStore(path()).get(c.name);
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->secretSource.isLinked());
        EXPECT_FALSE(stored->description);
        EXPECT_EQ(stored->inject, c.rule);
        ASSERT_EQ(stored->endpoints.size(), 1);
        EXPECT_EQ(stored->endpoints[0],
                  (CredentialEndpoint{u"default"_s, u"https://api.example.test/v1"_s, c.variable, std::nullopt}));
        // For "stripe" this includes the two blanks on either side, which shows that the secret is
        // not trimmed on its way to the keyring.
        EXPECT_EQ(Keychain::get(Keychain::credentialAccount(c.name)), c.secret);
        EXPECT_FALSE(fileBytes().contains(c.secret.toUtf8())) << "the secret never reaches the file";
        const auto rows = pane.rows();
        ASSERT_FALSE(rows.isEmpty());
        // Each new credential goes to the end of the list, which is what keeps the list in file
        // order.
        EXPECT_EQ(rows.last().cred.name, c.name);
        EXPECT_TRUE(rows.last().hasSecret);
    }
    EXPECT_EQ(pane.credentials().size(), 3) << "in file order";
    EXPECT_EQ(pane.credentials().first().name, u"my-api"_s);

    // Deleting a standalone credential takes its secret too.
    pane.remove(u"stripe"_s);
    settle(pane);
    EXPECT_EQ(pane.credentials().size(), 2);
    EXPECT_FALSE(Keychain::exists(u"cred_stripe"_s));
}

TEST_F(CredentialsPane, ShareAndUnshareLinkTheBackendKeyWithoutCopyingIt)
{
    const Pane::BackendKeyInfo &openRouter = backendNamed(u"openrouter"_s);
    const Pane::BackendKeyInfo &gemini = backendNamed(u"gemini"_s);
    used(u"openrouter"_s);
    // Three secrets take part in this test: the back-end's key "sk-or-backend", the credential's
    // own "own-secret", and later "sk-or-own". Their different values show which account a lookup
    // really used.
    ASSERT_TRUE(Keychain::set(u"sk-or-backend"_s, openRouter.keychainAccount));
    // A standalone credential of the back-end's name, with a secret of its own.
    ASSERT_TRUE(Keychain::set(u"own-secret"_s, Keychain::credentialAccount(u"openrouter"_s)));
    Credential standalone{.name = u"openrouter"_s,
                          .secretSource = {},
                          .description = {},
                          .inject = InjectionRule::bearer(u"Authorization"_s),
                          .endpoints = {{u"default"_s, u"https://example.test"_s, u"OPENROUTER_API"_s, {}}}};
    // Saved before the pane loads, so the pane meets an existing credential with the name that
    // sharing will need.
    CredentialStore(path()).save({standalone});

    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    Pane::BackendKeyRow row = pane.backendKeyRow(openRouter);
    EXPECT_TRUE(row.keyExists);
    // Sharing is decided by the link to the back-end's keyring account, not by the name alone.
    EXPECT_FALSE(row.shared) << "a standalone credential of the same name is no share";
    EXPECT_TRUE(row.switchEnabled);
    EXPECT_EQ(row.symbol, u"key.fill"_s);
    EXPECT_EQ(row.missingLine, u""_s);
    EXPECT_EQ(row.switchHelp, u"Share this key with scripts"_s);
    EXPECT_FALSE(pane.backendKeyRow(gemini).switchEnabled) << "no key stored";

    pane.share(openRouter);
    // Checked before settle, while the share is still running.
    EXPECT_FALSE(pane.backendKeyRow(openRouter).switchEnabled) << "one action at a time";
    settle(pane);
    ASSERT_EQ(pane.credentials().size(), 1) << "the standalone one is replaced in place";
    // This reference is used only until the next action changes the pane's list.
    const Credential &linked = pane.credentials().first();
    // The credential stores the name of the back-end's keyring account and no copy of the key, so
    // a key changed later is picked up at the next use.
    EXPECT_EQ(linked.secretSource, (SecretSource{SecretSource::Linked{u"openrouter_api_key"_s}}));
    EXPECT_EQ(linked.description, u"Shared backend key for OpenRouter"_s);
    EXPECT_EQ(linked.endpoints[0].envVar, u"OPENROUTER_API"_s);
    EXPECT_EQ(linked.endpoints[0].baseURL, openRouter.baseURL);
    row = pane.backendKeyRow(openRouter);
    EXPECT_TRUE(row.shared);
    EXPECT_EQ(row.switchHelp, u"Stop sharing this key with scripts"_s);
    EXPECT_TRUE(pane.rows().first().hasSecret) << "listed with the key icon";
    EXPECT_EQ(Keychain::get(u"cred_openrouter"_s), u"own-secret"_s) << "the old item is left where it is";
    EXPECT_FALSE(fileBytes().contains("sk-or-backend"));
    // The lookup follows the link and returns the back-end's key, although "own-secret" still lies
    // under the credential's own account.
    EXPECT_EQ(CredentialStore(path()).secret(u"openrouter"_s), u"sk-or-backend"_s) << "resolved at use";

    pane.unshare(openRouter);
    settle(pane);
    // Unsharing removes the credential entirely; the standalone one that the share replaced does
    // not come back.
    EXPECT_TRUE(pane.credentials().isEmpty());
    EXPECT_FALSE(pane.isShared(openRouter));
    EXPECT_EQ(Keychain::get(openRouter.keychainAccount), u"sk-or-backend"_s) << "the back-end key is untouched";

    // Adding under the back-end's name while it is shared makes it standalone.
    pane.share(openRouter);
    settle(pane);
    ASSERT_TRUE(pane.isShared(openRouter));
    // The same name as the shared credential, but typed into the form with a secret of its own.
    fill(pane, u"openrouter"_s, u"https://openrouter.ai"_s, u"sk-or-own"_s);
    pane.add();
    settle(pane);
    EXPECT_FALSE(pane.isShared(openRouter));
    // The new secret overwrites "own-secret" in the credential's own account; writing through the
    // link would have changed the back-end's key, which the next line rules out.
    EXPECT_EQ(Keychain::get(u"cred_openrouter"_s), u"sk-or-own"_s);
    EXPECT_EQ(Keychain::get(openRouter.keychainAccount), u"sk-or-backend"_s);

    // Deleting a shared credential leaves the back-end key.
    pane.share(openRouter);
    settle(pane);
    ASSERT_TRUE(pane.isShared(openRouter));
    // The same call that deleted the secret of the standalone "stripe" must not follow the link
    // here, or the Models settings would lose their key.
    pane.remove(u"openrouter"_s);
    settle(pane);
    EXPECT_TRUE(pane.credentials().isEmpty());
    EXPECT_FALSE(pane.isShared(openRouter));
    EXPECT_TRUE(pane.backendKeyRow(openRouter).keyExists);
    EXPECT_EQ(Keychain::get(openRouter.keychainAccount), u"sk-or-backend"_s);
}

TEST_F(CredentialsPane, AFileThatCannotBeReadBackIsReportedAndKeepsTheForm)
{
    used(u"hubspot"_s);
    QDir().mkpath(m_folder.root() + u"/credentials"_s);
    {
        // The inner block closes the file, which flushes its contents before the pane reads them.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    // Gives the back-end a key, so that the later share fails because of the file and not for want
    // of a key.
    ASSERT_TRUE(Keychain::set(u"sk-ant"_s, backendNamed(u"anthropic"_s).keychainAccount));
    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    EXPECT_TRUE(pane.credentials().isEmpty()) << "an unreadable file lists as empty";
    // An empty list alone would look like a fresh start; this message is what tells a damaged file
    // from a missing one.
    ASSERT_TRUE(pane.unreadable().has_value()) << "and the pane says it cannot be read";
    EXPECT_TRUE(pane.unreadable()->contains(path())) << pane.unreadable()->toStdString();
    fill(pane, u"hubspot"_s, u"https://api.hubapi.com"_s, u"pat-1"_s);
    pane.add();
    settle(pane);
    // The message names the path and the reason. The reason's wording is left open, so only the
    // beginning and the end are compared.
    EXPECT_TRUE(pane.status().startsWith(u"Couldn't save: "_s + path() + u" cannot be read ("_s))
        << pane.status().toStdString();
    EXPECT_TRUE(pane.status().endsWith(u"). It was left as it is and nothing was saved"_s)) << pane.status().toStdString();
    EXPECT_TRUE(pane.unreadable().has_value()) << "still unreadable after the refused save";
    EXPECT_EQ(pane.newSecret(), u"pat-1"_s) << "the form keeps its contents";
    EXPECT_EQ(pane.newName(), u"hubspot"_s);
    // The file is dealt with before the keyring, so a refused save leaves no secret behind without
    // a credential to go with it.
    EXPECT_FALSE(Keychain::exists(u"cred_hubspot"_s)) << "nothing goes to the keyring";
    pane.share(backendNamed(u"anthropic"_s));
    settle(pane);
    EXPECT_TRUE(pane.status().startsWith(u"Couldn't share: "_s)) << pane.status().toStdString();
    // Byte for byte the same after both a refused add and a refused share, so the user can still
    // repair the file by hand.
    EXPECT_EQ(fileBytes(), QByteArray("{ not json"));
}

TEST_F(CredentialsPane, ACredentialAddedHereReachesALoopbackServiceThroughHttpRequest)
{
    used(u"loopback"_s);
    test::LoopbackHttpServer server;
    server.route("/v1/ping", test::ScriptedResponse::json(200, R"({"ok":true})"));
    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    // The base ends in "/v1" and the tool is given "/ping", so the request must arrive at
    // "/v1/ping", the one route the server knows.
    fill(pane, u"loopback"_s, server.url(u"/v1"_s).toString(), u"tok-loop-77"_s);
    pane.add();
    settle(pane);
    ASSERT_EQ(pane.status(), u"Added 'loopback'. Secret stored in keyring."_s);

    // The tool gets its own store over the same path: it finds the credential through the file and
    // the keyring, with nothing handed over from the pane.
    HTTPRequestTool tool(CredentialClient::live(CredentialStore(path())));
    const ToolResult result =
        test::runTask(tool.execute(uR"({"credential":"loopback","path":"/ping"})"_s, ToolContext(u"/"_s)));
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    // The pane's default style is bearer, so the secret is sent with "Bearer " in front.
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), QByteArray("Bearer tok-loop-77"));
    // The text given to the model must not repeat the token that the tool added to the request.
    EXPECT_FALSE(result.modelFacingText.contains(u"tok-loop-77"_s));
}

// Runs only inside the child that the next test starts on a bus without a
// Secret Service.
TEST_F(CredentialsPane, RefusedSecretInChild)
{
    if (!test::runningWithoutSecretService())
        GTEST_SKIP() << "run by AKeyringRefusalSavesTheConfigWithoutItsSecret";
    Pane pane{CredentialStore(path())};
    pane.load();
    settle(pane);
    fill(pane, u"refused"_s, u"https://api.example.test"_s, u"sk-refused"_s);
    pane.add();
    settle(pane);
    // The credential is already in the file when the keyring refuses, so the status reports a half
    // success and the row is listed without a secret.
    EXPECT_EQ(pane.status(), u"Saved config but the keyring write failed."_s);
    ASSERT_EQ(pane.rows().size(), 1);
    EXPECT_FALSE(pane.rows().first().hasSecret);
    // Unlike after a failed file save, the form is cleared: the credential exists now, and the
    // secret has to be entered again.
    EXPECT_EQ(pane.newSecret(), u""_s);
    EXPECT_FALSE(fileBytes().contains("sk-refused"));
}

TEST_F(CredentialsPane, AKeyringRefusalSavesTheConfigWithoutItsSecret)
{
    // Inside the child this test would start yet another child, so it steps aside there.
    if (test::runningWithoutSecretService())
        GTEST_SKIP();
    // The string is the full name of the test above and has to change with it. The child's exit
    // code is the result: 0 means that its checks passed.
    EXPECT_EQ(test::runWithoutSecretService(u"CredentialsPane.RefusedSecretInChild"_s), std::optional<int>(0));
}

} // namespace
