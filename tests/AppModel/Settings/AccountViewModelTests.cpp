// The account view model against the account service played on loopback,
// with the test keyring of scripts/test-env.sh and a real settings file.
#include "AppModel/Settings/AccountViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "Secrets/Keychain.h"
#include "support/Deadlines.h"
#include "support/app/FakeAccountService.h"
#include "support/app/RecordingXdgOpen.h"
#include "support/app/WithoutSecretService.h"
#include "support/KeyringLock.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeAccountService;
using pellox::test::ScopedEnv;
namespace SD = pellox::SessionDefaults;

namespace {

// These are the three keyring items the tests write. An account added here also has to go into
// clearItems, or its value would carry over into the next test.
const QString tokenAccount = QString::fromLatin1(Keychain::backendTokenAccount);
const QString routerAccount = QString::fromLatin1(Keychain::openRouterAccount);
const QString gatewayAccount = QString::fromLatin1(Keychain::gatewayAccount);

// Holds the test keyring's items for one test and leaves them as it found none.
class AccountViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PELLOX_TEST_ENV") && !test::runningWithoutSecretService())
            GTEST_SKIP() << "run inside scripts/test-env.sh for a private keyring";
        // The child on a bus without a keyring touches no item (and its
        // parent holds the lock meanwhile).
        if (!test::runningWithoutSecretService())
            m_keyring.emplace();
        // An earlier run that stopped before its TearDown may have left items behind, and a
        // leftover token would make a model that should start signed out send requests.
        clearItems();
    }
    void TearDown() override
    {
        // Token writes run on another thread. One that landed after the clearing would put the
        // item back for the next test, so the writes have to finish first.
        OffThreadTokenStore::waitForWrites();
        clearItems();
    }
    static void clearItems()
    {
        for (const QString &account : {tokenAccount, routerAccount, gatewayAccount})
            Keychain::remove(account);
    }
    // The assertion ends only this helper. After a failed write the calling test is marked as
    // failed but runs on.
    static void storeToken(const QString &token = u"tok-1"_s) { ASSERT_TRUE(Keychain::set(token, tokenAccount)); }

    // Waits until the view model is idle again after its first read.
    static bool settle(const AccountViewModel &model)
    {
        // Being idle is not enough by itself: a new model is also idle before its token has been
        // read, and the wait would then end before the refresh had begun.
        return test::eventually([&] { return model.state().tokenRead && !model.state().isBusy; },
                                std::chrono::seconds(15));
    }

    // Empty until SetUp takes the lock. It is released when the fixture is destroyed, which comes
    // after TearDown, so the clearing there is still covered by it.
    std::optional<test::KeyringLock> m_keyring;
    FakeAccountService service;
};

} // namespace

// Construction starts the token read, and a found token starts the refresh without any call from
// the test. Without a token the model becomes idle and sends no request.
TEST_F(AccountViewModelTest, aStoredTokenRefreshesAtConstructionAndNoTokenSendsNothing)
{
    service.setMe(FakeAccountService::me(true, "\"ada@example.com\"", "null",
                                         R"({"tier": "fifty", "status": "past_due"})"));
    service.setCredits(FakeAccountService::ledger(25));
    storeToken();
    {
        AccountViewModel model;
        // The read's result can arrive only through the event loop, which has not run since
        // construction, so the flag must still be false here.
        EXPECT_FALSE(model.state().tokenRead) << "the keyring is read off the GUI thread";
        ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
        EXPECT_TRUE(model.state().signedIn);
        EXPECT_EQ(model.client().tokenStore->token(), u"tok-1"_s);
        EXPECT_EQ(Keychain::get(tokenAccount), u"tok-1"_s);
        // The refresh starts together with the token's arrival, so nobody sees a signed-in state
        // that is idle and has no figures yet.
        EXPECT_TRUE(model.state().isBusy);
        EXPECT_EQ(model.state().status, u"Refreshing…"_s);
        ASSERT_TRUE(settle(model));
        const AccountViewModel::State &state = model.state();
        EXPECT_EQ(state.status, QString());
        EXPECT_EQ(state.email, u"ada@example.com"_s);
        EXPECT_EQ(state.grantedUSD, 12.5);
        EXPECT_EQ(state.remainingUSD, 3.25);
        EXPECT_EQ(state.keyUsage, 1.25);
        EXPECT_EQ(state.keyLimit, 10);
        EXPECT_TRUE(state.hasOpenRouterKey);
        ASSERT_TRUE(state.subscription.has_value());
        EXPECT_EQ(state.subscription->tier, SubscriptionTier::fifty);
        EXPECT_EQ(state.subscription->status, SubscriptionStatus::pastDue);
        // The size is asserted because the entry at index 1 is read next. That entry is a
        // deduction, and its negative sign must survive the parsing.
        ASSERT_EQ(state.ledger.size(), 25);
        EXPECT_EQ(state.ledger.at(1).deltaUSD, -5);
        // With a key the account needs no provisioning.
        EXPECT_EQ(service.paths(), (QList<QByteArray>{"/v1/me", "/v1/credits"}));
        EXPECT_EQ(service.server.requests().first().headers.value("authorization"), "Bearer tok-1");
    }
    // The first model is already gone with its scope, so the second one starts from a keyring
    // without a token.
    Keychain::remove(tokenAccount);
    AccountViewModel signedOut;
    ASSERT_TRUE(settle(signedOut));
    EXPECT_FALSE(signedOut.state().signedIn);
    EXPECT_EQ(signedOut.state().status, QString());
    // The two requests are those of the first model; the count has not moved.
    EXPECT_EQ(service.paths().size(), 2) << "no request without a token";
}

// While one operation runs, the calls that would start another are dropped, not queued.
TEST_F(AccountViewModelTest, aSecondStartWhileBusySendsNothing)
{
    storeToken();
    // The profile arrives late, so the refresh is still running below.
    test::ScriptedResponse slow = test::ScriptedResponse::json(200, FakeAccountService::me());
    // The delay has to outlast the five calls below, which come straight after the wait for the
    // busy state. With an immediate reply the refresh might be over, and the calls would be
    // accepted.
    slow.chunks.first().delayMs = 400;
    service.server.route("/v1/me", slow);
    AccountViewModel model;
    ASSERT_TRUE(test::eventually([&] { return model.state().isBusy; }, std::chrono::seconds(10)));
    model.refresh();
    model.rotateKey();
    model.buyCredits(10);
    model.subscribe(SubscriptionTier::ten);
    model.manageSubscription();
    // The status still belongs to the running refresh; a call that got through would have replaced
    // it with its own text.
    EXPECT_EQ(model.state().status, u"Refreshing…"_s);
    ASSERT_TRUE(settle(model));
    // Checked after the model is idle again, so a call merely put off until later would show up
    // here as a third request.
    EXPECT_EQ(service.paths(), (QList<QByteArray>{"/v1/me", "/v1/credits"}));
}

// A 401 ends the session as signing out does, except that the service's reason stays on show as
// the status.
TEST_F(AccountViewModelTest, anUnauthorizedRefreshSignsOutAndShowsTheReason)
{
    storeToken();
    service.setMe(R"({"reason": "session expired"})", 401);
    AccountViewModel model;
    ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(model));
    EXPECT_FALSE(model.state().signedIn);
    EXPECT_EQ(model.state().status, u"session expired"_s) << "the reason replaces \"Signed out\"";
    EXPECT_FALSE(model.state().email.has_value());
    EXPECT_TRUE(model.state().ledger.isEmpty());
    // The state changes at once, but the token is removed on the other thread, so the keyring can
    // be read only after the writes are done.
    OffThreadTokenStore::waitForWrites();
    EXPECT_FALSE(Keychain::get(tokenAccount).has_value());
}

TEST_F(AccountViewModelTest, aConflictToProvisioningStillLoadsTheLedger)
{
    storeToken();
    // A key from before the load, stored to show that a refused provisioning neither overwrites
    // nor removes it.
    ASSERT_TRUE(Keychain::set(u"sk-earlier"_s, routerAccount));
    // False means the account has no key yet, and this is what sends the model to the provisioning
    // request between the profile and the ledger.
    service.setMe(FakeAccountService::me(false));
    service.setProvision(R"({"reason": "key pending"})", 409);
    AccountViewModel model;
    ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(model));
    // A 409 counts as "not ready yet" and not as a failure: no status text, no key, and the load
    // goes on to the three ledger entries.
    EXPECT_EQ(model.state().status, QString());
    EXPECT_FALSE(model.state().hasOpenRouterKey);
    EXPECT_EQ(model.state().ledger.size(), 3);
    EXPECT_EQ(service.paths(), (QList<QByteArray>{"/v1/me", "/v1/openrouter/key", "/v1/credits"}));
    EXPECT_EQ(Keychain::get(routerAccount), u"sk-earlier"_s);
}

// The provider in the key reply decides two things together: which keyring item gets the secret
// and which back-end becomes the default.
TEST_F(AccountViewModelTest, theProvidedKeyGoesToItsProvidersItemAndBackEnd)
{
    struct Case {
        const char *name;
        QByteArray provider;
        QString account;
        Backend backend;
    };
    // Only the exact text "vercel" leads to the gateway. "Vercel" in capitals and a missing
    // provider both end at OpenRouter, so the comparison respects case and OpenRouter is the
    // fallback.
    for (const Case &c : QList<Case>{{"vercel", "\"vercel\"", gatewayAccount, Backend::gateway},
                                     {"Vercel in capitals", "\"Vercel\"", routerAccount, Backend::openRouter},
                                     {"openrouter", "\"openrouter\"", routerAccount, Backend::openRouter},
                                     {"none", "null", routerAccount, Backend::openRouter}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so each row has to clear the previous row's key
        // itself; otherwise the check for an empty other item would fail.
        clearItems();
        storeToken();
        // A back-end that no row expects, so a load that changed nothing cannot pass by chance.
        SD::setDefaultBackend(Backend::anthropic);
        service.setMe(FakeAccountService::me(false));
        service.setProvision(FakeAccountService::key("\"sk-managed\"", c.provider));
        AccountViewModel model;
        ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
        ASSERT_TRUE(settle(model));
        EXPECT_EQ(model.state().status, QString());
        EXPECT_TRUE(model.state().hasOpenRouterKey);
        // These figures come with the provisioned key. An account that already has one gets 10 and
        // 1.25 from its profile in the tests above.
        EXPECT_EQ(model.state().keyLimit, 20);
        EXPECT_EQ(model.state().keyUsage, 0.5);
        EXPECT_EQ(Keychain::get(c.account), u"sk-managed"_s);
        EXPECT_FALSE(Keychain::get(c.account == gatewayAccount ? routerAccount : gatewayAccount).has_value());
        EXPECT_EQ(SD::defaultBackend(), c.backend);
    }
    // A key reply without a secret writes nothing and keeps the back-end.
    clearItems();
    storeToken();
    SD::setDefaultBackend(Backend::anthropic);
    // The provider still names the gateway, so only the missing secret can be the reason that
    // nothing is stored.
    service.setProvision(FakeAccountService::key("null", "\"vercel\""));
    AccountViewModel withoutSecret;
    ASSERT_TRUE(test::eventually([&] { return withoutSecret.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(withoutSecret));
    // The account does have a key according to the service, even though no secret came along to
    // store on this machine.
    EXPECT_TRUE(withoutSecret.state().hasOpenRouterKey);
    EXPECT_FALSE(Keychain::get(gatewayAccount).has_value());
    EXPECT_EQ(SD::defaultBackend(), Backend::anthropic);
}

// A rotation stores the new secret by its provider, as provisioning does, and then loads the
// account again. Signing out afterwards clears the account's figures but leaves the managed key
// usable.
TEST_F(AccountViewModelTest, rotatingReportsTheOpenRouterLineAndSignOutKeepsTheManagedKey)
{
    storeToken();
    service.setMe(FakeAccountService::me(true, "\"ada@example.com\"", "\"vercel\""));
    service.setRotate(FakeAccountService::key("\"sk-rotated\"", "\"vercel\""));
    AccountViewModel model;
    ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(model));
    model.rotateKey();
    // The status is set within the call itself, before any reply can arrive.
    EXPECT_EQ(model.state().status, u"Rotating key…"_s);
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.state().status, u"OpenRouter key rotated"_s) << "also for the gateway";
    EXPECT_EQ(Keychain::get(gatewayAccount), u"sk-rotated"_s);
    EXPECT_EQ(SD::defaultBackend(), Backend::gateway);
    // The figures shown come from the load after the rotation.
    EXPECT_EQ(model.state().keyLimit, 10);
    // The first two requests belong to the load at construction, the rest to the rotation and the
    // reload that follows it.
    EXPECT_EQ(service.paths(), (QList<QByteArray>{"/v1/me", "/v1/credits", "/v1/openrouter/key/rotate", "/v1/me",
                                                  "/v1/credits"}));

    // The state is checked right after the call, with no settling: signing out works locally and
    // waits for no reply. Only the token's removal is left to the other thread.
    model.signOut();
    const AccountViewModel::State &state = model.state();
    EXPECT_FALSE(state.signedIn);
    EXPECT_EQ(state.status, u"Signed out"_s);
    EXPECT_FALSE(state.email.has_value());
    EXPECT_EQ(state.grantedUSD, 0);
    // The remaining amount goes back to unknown, while the granted one goes back to zero.
    EXPECT_FALSE(state.remainingUSD.has_value());
    EXPECT_TRUE(state.ledger.isEmpty());
    EXPECT_FALSE(state.hasOpenRouterKey);
    EXPECT_EQ(state.keyProvider, u"vercel"_s) << "the key's figures stay";
    OffThreadTokenStore::waitForWrites();
    EXPECT_FALSE(Keychain::get(tokenAccount).has_value());
    EXPECT_EQ(Keychain::get(gatewayAccount), u"sk-rotated"_s);
    EXPECT_EQ(SD::defaultBackend(), Backend::gateway);
    EXPECT_EQ(service.paths().size(), 5) << "signing out sends nothing";
}

TEST_F(AccountViewModelTest, aPurchaseOpensTheCheckoutPageInTheBrowser)
{
    // It has to be in place before the first purchase, since it records the addresses handed to
    // the browser.
    test::RecordingXdgOpen browser;
    storeToken();
    service.setCheckout("/v1/billing/checkout/credits", "https://pay.example/session/25");
    service.setCheckout("/v1/billing/checkout/subscription", "https://pay.example/session/sub");
    service.setCheckout("/v1/billing/portal", "https://pay.example/portal");
    AccountViewModel model;
    ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(model));
    model.buyCredits(25);
    EXPECT_EQ(model.state().status, u"Opening checkout…"_s);
    // Each purchase has to settle before the next one starts, because a call made while the model
    // is busy is dropped and its page would be missing from the list.
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.state().status, QString());
    EXPECT_EQ(model.state().grantedUSD, 12.5) << "the figures wait for the next refresh";
    EXPECT_EQ(service.server.requests().last().body, R"({"amountUSD":25})");
    model.subscribe(SubscriptionTier::hundred);
    ASSERT_TRUE(settle(model));
    // The tier travels as its name, while a credit purchase sends the amount as a number.
    EXPECT_EQ(service.server.requests().last().body, R"({"tier":"hundred"})");
    model.manageSubscription();
    EXPECT_EQ(model.state().status, u"Opening portal…"_s);
    ASSERT_TRUE(settle(model));
    // The model may be idle before the launched program has recorded its address, so the list gets
    // its own wait. On a timeout the message shows which pages did arrive.
    ASSERT_TRUE(test::eventually([&] { return browser.opened().size() == 3; },
                                 std::chrono::seconds(10))) << browser.opened().join(u' ').toStdString();
    EXPECT_EQ(browser.opened(), (QStringList{u"https://pay.example/session/25"_s, u"https://pay.example/session/sub"_s,
                                     u"https://pay.example/portal"_s}));
}

// signIn leaves a status that gives the reason, and it contacts the service for nothing, not even
// to ask whether signing in is possible.
TEST_F(AccountViewModelTest, signingInSendsNothingAndSaysWhy)
{
    AccountViewModel model;
    ASSERT_TRUE(settle(model));
    ASSERT_FALSE(model.state().signedIn);
    model.signIn();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.state().status, u"Sign in with Apple is not available on Linux."_s);
    EXPECT_FALSE(model.state().signedIn);
    EXPECT_TRUE(service.server.requests().isEmpty());
}

// The test has two roles. In the normal run it starts itself again by name in a child process on a
// bus without a keyring and only checks the exit code; the child finds itself without a secret
// service and runs the rest. Renaming the test means changing the name passed below as well.
TEST_F(AccountViewModelTest, aManagedKeyTheKeyringRefusesIsReportedAndChangesNoBackEnd)
{
    if (!test::runningWithoutSecretService()) {
        const std::optional<int> code = test::runWithoutSecretService(
            u"AccountViewModelTest.aManagedKeyTheKeyringRefusesIsReportedAndChangesNoBackEnd"_s);
        ASSERT_TRUE(code.has_value()) << "the child could not run on a private bus";
        EXPECT_EQ(*code, 0);
        return;
    }
    // No keyring answers here: the session token comes from memory.
    SD::setDefaultBackend(Backend::anthropic);
    service.setMe(FakeAccountService::me(false));
    service.setProvision(FakeAccountService::key("\"sk-managed\"", "\"openrouter\""));
    // The in-memory store takes the keyring's place for the token alone, and the off-thread
    // wrapper keeps the reading path as in the other tests. The managed key still goes to the
    // keyring, which is the write that must fail.
    auto tokens = std::make_shared<OffThreadTokenStore>(std::make_shared<InMemoryTokenStore>(u"tok-1"_s));
    AccountViewModel model(nullptr, tokens);
    ASSERT_TRUE(test::eventually([&] { return model.state().tokenRead; }, std::chrono::seconds(10)));
    ASSERT_TRUE(settle(model));
    // The ledger was loaded after the failed write, and the message is still there: finishing the
    // load must not clear it.
    EXPECT_EQ(model.state().status, u"The keyring refused the managed key."_s);
    EXPECT_TRUE(model.state().keyRefused);
    EXPECT_EQ(model.state().ledger.size(), 3) << "the load goes on";
    // The default back-end may change only once its key is stored; otherwise new sessions would be
    // pointed at a back-end without a key.
    EXPECT_EQ(SD::defaultBackend(), Backend::anthropic);
}

// Work that has begun outlives the view model: the key already issued by the service must still
// reach the keyring.
TEST_F(AccountViewModelTest, aPaneLeftWhileProvisioningStillStoresTheKeyAndItsBackEnd)
{
    storeToken();
    SD::setDefaultBackend(Backend::anthropic);
    service.setMe(FakeAccountService::me(false));
    test::ScriptedResponse late = test::ScriptedResponse::json(200, FakeAccountService::key("\"sk-late\"", "\"vercel\""));
    // The delay leaves time for the model to be destroyed after the request has arrived and before
    // its reply is sent.
    late.chunks.first().delayMs = 300;
    service.server.route("/v1/openrouter/key", late);
    {
        AccountViewModel model;
        ASSERT_TRUE(test::eventually([&] { return service.paths().contains("/v1/openrouter/key"); },
                                     std::chrono::seconds(10)));
        // The pane goes away here, with its view model.
    }
    // The ledger is requested after the key has been dealt with, so seeing this request means the
    // write is over and the keyring can be read without a further wait.
    ASSERT_TRUE(test::eventually([&] { return service.paths().contains("/v1/credits"); }, std::chrono::seconds(10)))
        << "the load runs to its end";
    EXPECT_EQ(Keychain::get(gatewayAccount), u"sk-late"_s);
    EXPECT_EQ(SD::defaultBackend(), Backend::gateway);
}

TEST_F(AccountViewModelTest, theServiceAddressFallsBackToTheBuiltInOne)
{
    struct Case {
        const char *name;
        QByteArray environment;
        QString setting;
        QString used;
    };
    const QString builtIn = AccountViewModel::fallbackURL();
    for (const Case &c : QList<Case>{{"environment", "https://accounts.example/", u"https://setting.example"_s,
                                      u"https://accounts.example/"_s},
                                     {"empty environment: the setting", "", u"https://setting.example"_s,
                                      u"https://setting.example"_s},
                                     {"not an address", "not an address", {}, builtIn},
                                     {"no host", "https://", {}, builtIn},
                                     {"nothing set", "", {}, builtIn}}) {
        SCOPED_TRACE(c.name);
        // It has to be set before the model is built, as the address is already checked right
        // after construction.
        const ScopedEnv address("PELLOX_BACKEND_URL", c.environment);
        if (c.setting.isEmpty())
            SettingsStore::standard().remove(QString::fromLatin1(SD::backendBaseURLKey));
        else
            SD::setBackendBaseURL(c.setting);
        AccountViewModel model;
        EXPECT_EQ(model.client().baseURL, QUrl(c.used));
        // No token is stored, so nothing is sent to these addresses; the wait only lets the token
        // read finish before the model goes.
        ASSERT_TRUE(settle(model));
    }
    // TearDown clears the keyring items only, so the test has to take back its own setting.
    SettingsStore::standard().remove(QString::fromLatin1(SD::backendBaseURLKey));
}
