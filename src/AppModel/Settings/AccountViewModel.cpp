/*
 * Runs the account pane's actions against the account service and keeps the fields the pane shows.
 * A public action goes through run, which marks the shared State busy and starts AccountRun::wrap;
 * wrap awaits the operation, turns its exceptions into a status text and ends the busy state.
 * Sign-out and the first token read bypass that wrapper. The token store answers from memory under
 * a mutex and queues its writes on a single worker thread, and the client shares this store with
 * the view model. Tasks hold State by shared pointer and the view model by QPointer, so they can
 * outlive the pane.
 */
#include "AppModel/Settings/AccountViewModel.h"

#include "AppModel/Settings/AppleSignInCoordinator.h"
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "Secrets/Keychain.h"

#include <QCoroFuture>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// One thread for every token write, so a sign-out after a sign-in lands last.
QThreadPool &tokenWrites()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        // With one thread, queued writes run in the order they were started. A second thread could
        // let the write of a sign-in finish after that of a later sign-out and bring the old token
        // back.
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

// Prefers the description of the program's own Error type; other exceptions give their what()
// text, read as UTF-8.
QString describe(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->description();
    return QString::fromUtf8(error.what());
}

} // namespace

OffThreadTokenStore::OffThreadTokenStore(std::shared_ptr<TokenStore> backing)
    : m_backing(backing ? std::move(backing) : std::make_shared<KeychainTokenStore>())
{
}

// Reads on a pool thread and takes the mutex only after the await, so the lock is never held
// across a suspension. Members are used after that await, so the caller must keep the store alive;
// AccountRun::start does so with its shared pointer. Example: the read finds "a" while setToken
// stores "b"; m_loaded is then already true, and the answer is "b".
QCoro::Task<std::optional<QString>> OffThreadTokenStore::load()
{
    std::shared_ptr<TokenStore> backing = m_backing;
    QFuture<std::optional<QString>> reading = QtConcurrent::run([backing] { return backing->token(); });
    co_await reading;
    const std::optional<QString> read = reading.result();
    QMutexLocker locker(&m_lock);
    // A token set meanwhile (sign-in, sign-out) is newer than the read.
    if (!m_loaded) {
        m_token = read;
        m_loaded = true;
    }
    // A copy: the coroutine's return moves from what it is given.
    std::optional<QString> answer = m_token;
    co_return answer;
}

bool OffThreadTokenStore::loaded() const
{
    QMutexLocker locker(&m_lock);
    return m_loaded;
}

std::optional<QString> OffThreadTokenStore::token() const
{
    QMutexLocker locker(&m_lock);
    return m_token;
}

// Memory changes first, so token() gives the new value at once, while the backing store follows on
// the write thread. Setting m_loaded also makes a load still in progress discard what it read.
void OffThreadTokenStore::setToken(const std::optional<QString> &token)
{
    {
        QMutexLocker locker(&m_lock);
        // In memory an empty string counts as no token.
        m_token = token && !token->isEmpty() ? token : std::nullopt;
        m_loaded = true;
    }
    (void)QtConcurrent::run(&tokenWrites(), [backing = m_backing, token] { backing->setToken(token); });
}

void OffThreadTokenStore::waitForWrites()
{
    tokenWrites().waitForDone();
}

// Once the view model is destroyed the QPointer is null, and the task goes on changing State
// without a signal.
void AccountContext::announce() const
{
    if (owner)
        Q_EMIT owner->changed();
}

// The operations: named coroutines taking their inputs by value (a lambda's
// captures do not survive a coroutine's first suspension). Nothing awaits
// the wrapper, so it catches everything.
struct AccountRun {
    // Called from the pane and from wrap after an unauthorized reply. In the second case wrap then
    // replaces the status set here with the error's reason. isBusy is left alone, because it
    // belongs to run and wrap.
    static void signOut(const AccountContext &context)
    {
        context.client.tokenStore->setToken(std::nullopt);
        AccountViewModel::State &state = *context.state;
        state.signedIn = false;
        state.email.reset();
        state.grantedUSD = 0;
        state.remainingUSD.reset();
        state.subscription.reset();
        state.ledger.clear();
        state.hasOpenRouterKey = false;
        state.status = u"Signed out"_s;
        context.announce();
    }

    // The context is a by-value parameter, so the coroutine frame keeps State alive and the
    // reference below stays valid across suspensions.
    static QCoro::Task<> wrap(AccountContext context, QString label, AccountViewModel::Operation operation)
    {
        AccountViewModel::State &state = *context.state;
        QString failure;
        bool failed = false;
        try {
            co_await operation(context);
        } catch (const BackendError &error) {
            if (error.isUnauthorized())
                signOut(context);
            failed = true;
            failure = error.reason();
        } catch (const CancelledError &) {
            // A cancelled operation leaves the failure text empty, so the status line is cleared.
            failed = true;
        } catch (const std::exception &error) {
            failed = true;
            failure = describe(error);
        } catch (...) {
            failed = true;
            failure = u"unknown error"_s;
        }
        // On success only the progress label is removed. A status the operation wrote itself, such
        // as rotatedStatus() or keyRefusedStatus(), differs from the label and stays.
        if (failed)
            state.status = failure;
        else if (state.status == label)
            state.status.clear();
        // Reached on every path, since the handlers above catch everything; without it run would
        // refuse all later actions.
        state.isBusy = false;
        context.announce();
    }

    // Announces twice, so the account figures show before the slower steps are done. If me()
    // throws, the earlier fields are untouched; if provisioning throws, the ledger keeps its
    // earlier entries.
    static QCoro::Task<> load(AccountContext context)
    {
        AccountViewModel::State &state = *context.state;
        const MeResponse me = co_await context.client.me();
        state.email = me.user.email;
        state.grantedUSD = me.user.grantedCreditUSD;
        state.remainingUSD = me.remainingCreditUSD;
        state.hasOpenRouterKey = me.user.hasOpenRouterKey;
        state.keyProvider = me.user.keyProvider;
        state.subscription = me.user.subscription;
        state.keyUsage = me.key ? me.key->usage : std::nullopt;
        state.keyLimit = me.key ? me.key->limit : std::nullopt;
        context.announce();
        co_await provisionIfNeeded(context);
        const CreditsResponse credits = co_await context.client.credits();
        state.ledger = credits.ledger;
        context.announce();
    }

    // Asks for a managed key only when the account has none. After a 409 the reply stays empty and
    // hasOpenRouterKey stays false, so the next load asks again; other errors go up to wrap.
    static QCoro::Task<> provisionIfNeeded(AccountContext context)
    {
        AccountViewModel::State &state = *context.state;
        if (state.hasOpenRouterKey)
            co_return;
        std::optional<KeyResponse> reply;
        try {
            reply = co_await context.client.provisionKey();
        } catch (const BackendError &error) {
            // The service has no key to give yet: not an error.
            if (error.status() != 409)
                throw;
        }
        if (!reply)
            co_return;
        co_await storeSecret(context, *reply);
        state.hasOpenRouterKey = true;
        state.keyProvider = reply->provider;
        state.keyLimit = reply->limit;
        state.keyUsage = reply->usage;
        context.announce();
    }

    // Writes the managed key off the GUI thread; only a key the keyring took
    // makes its back-end the default. False when the keyring refused it.
    static QCoro::Task<bool> storeSecret(AccountContext context, KeyResponse reply)
    {
        // A reply without a secret leaves nothing to store and counts as success; keyRefused and
        // the default back-end keep their values.
        if (!reply.secret || reply.secret->isEmpty())
            co_return true;
        // The provider picks both the keyring entry and the default back-end below, and the two
        // must match. Every value other than "vercel" means OpenRouter.
        const bool gateway = reply.provider == u"vercel"_s;
        const QString account =
            QString::fromLatin1(gateway ? Keychain::gatewayAccount : Keychain::openRouterAccount);
        const QString secret = *reply.secret;
        QFuture<bool> storing = QtConcurrent::run([secret, account] { return Keychain::set(secret, account); });
        co_await storing;
        const bool stored = storing.result();
        AccountViewModel::State &state = *context.state;
        state.keyRefused = !stored;
        if (!stored) {
            state.status = AccountViewModel::keyRefusedStatus();
            context.announce();
            co_return false;
        }
        SessionDefaults::setDefaultBackend(gateway ? Backend::gateway : Backend::openRouter);
        co_return true;
    }

    // An exception from the coordinator skips the exchange and reaches wrap, which shows its
    // reason. signedIn turns true last, after load has filled the figures, and wrap's closing
    // announcement publishes it.
    static QCoro::Task<> signIn(AccountContext context)
    {
        AppleSignInResult identity;
        {
            AppleSignInCoordinator coordinator;
            identity = co_await coordinator.signIn();
        }
        (void)co_await context.client.authenticateWithApple(identity.identityToken, identity.email);
        co_await load(context);
        context.state->signedIn = true;
    }

    static QCoro::Task<> rotate(AccountContext context)
    {
        const KeyResponse reply = co_await context.client.rotateKey();
        // The new key is stored before the reload, so a failing load cannot lose it.
        const bool stored = co_await storeSecret(context, reply);
        co_await load(context);
        if (stored)
            context.state->status = AccountViewModel::rotatedStatus();
    }

    // An address that fails strict parsing or has no scheme, such as "pay/session", opens nothing.
    static void open(const QString &address)
    {
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            OpenRouterConnectCoordinator::openInBrowser(url);
    }

    // The amount travels in the context because Operation is a plain function pointer with one
    // signature for all actions.
    static QCoro::Task<> buyCredits(AccountContext context)
    {
        open((co_await context.client.checkoutCredits(context.amountUSD)).url);
    }

    static QCoro::Task<> subscribe(AccountContext context)
    {
        open((co_await context.client.checkoutSubscription(context.tier)).url);
    }

    static QCoro::Task<> manageSubscription(AccountContext context)
    {
        open((co_await context.client.billingPortal()).url);
    }

    // Runs outside run, so isBusy is still false and the refresh at the end is not turned away.
    static QCoro::Task<> start(AccountContext context, std::shared_ptr<OffThreadTokenStore> tokens)
    {
        const std::optional<QString> token = co_await tokens->load();
        context.state->tokenRead = true;
        context.state->signedIn = token.has_value();
        context.announce();
        // The pane may be gone already: then nobody needs the figures.
        if (context.state->signedIn && context.owner)
            context.owner->refresh();
    }
};

namespace {

// Requires a scheme and a host. "localhost:8080", for example, parses as scheme "localhost"
// without a host, so the fallback is used.
QUrl baseAddress()
{
    const QUrl url(SessionDefaults::backendBaseURL(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        return url;
    return QUrl(AccountViewModel::fallbackURL());
}

} // namespace

// m_client is built from m_tokens, not from the parameter, which has been moved from by then;
// m_tokens must therefore stay declared before m_client.
AccountViewModel::AccountViewModel(QObject *parent, std::shared_ptr<OffThreadTokenStore> tokens)
    : QObject(parent),
      m_state(std::make_shared<State>()),
      m_tokens(tokens ? std::move(tokens) : std::make_shared<OffThreadTokenStore>()),
      m_client(baseAddress(), std::make_shared<URLSessionTransport>(), m_tokens)
{
    // Until the stored token is read, neither state shows and nothing is sent.
    AccountRun::start(AccountContext{this, m_state, m_client}, m_tokens);
}

AccountViewModel::~AccountViewModel() = default;

QString AccountViewModel::keyRefusedStatus()
{
    return u"The keyring refused the managed key."_s;
}

QString AccountViewModel::rotatedStatus()
{
    return u"OpenRouter key rotated"_s;
}

QString AccountViewModel::fallbackURL()
{
    return QString::fromLatin1(SessionDefaults::defaultBackendBaseURL);
}

// A request made while another runs is dropped, not queued. The busy state and label are announced
// before the task starts, so they show even if it fails at once.
void AccountViewModel::run(const QString &label, Operation operation, double amountUSD, SubscriptionTier tier)
{
    if (m_state->isBusy)
        return;
    m_state->isBusy = true;
    m_state->status = label;
    Q_EMIT changed();
    AccountRun::wrap(AccountContext{this, m_state, m_client, amountUSD, tier}, label, operation);
}

void AccountViewModel::signIn()
{
    run(u"Signing in…"_s, &AccountRun::signIn);
}

void AccountViewModel::refresh()
{
    run(u"Refreshing…"_s, &AccountRun::load);
}

void AccountViewModel::rotateKey()
{
    run(u"Rotating key…"_s, &AccountRun::rotate);
}

void AccountViewModel::buyCredits(double amountUSD)
{
    run(u"Opening checkout…"_s, &AccountRun::buyCredits, amountUSD);
}

void AccountViewModel::subscribe(SubscriptionTier tier)
{
    // The 0 only fills the amount, which a subscription does not use.
    run(u"Opening checkout…"_s, &AccountRun::subscribe, 0, tier);
}

void AccountViewModel::manageSubscription()
{
    run(u"Opening portal…"_s, &AccountRun::manageSubscription);
}

void AccountViewModel::signOut()
{
    AccountRun::signOut(AccountContext{this, m_state, m_client});
}

} // namespace pellox
