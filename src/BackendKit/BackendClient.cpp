/*
 * Speaks JSON over HTTP to the account service on behalf of the app. Each call goes through
 * exchange, which refuses an unprotected base address, adds headers and the stored bearer token,
 * and turns an unsuccessful status into a BackendError. Successful bodies are then parsed into
 * typed records, with payment pages checked once more before they are handed out. Sign-in writes
 * the token store, which later authenticated calls read and signOut clears. Since calls are
 * coroutines, failures surface when the returned task is awaited.
 */
#include "BackendKit/BackendClient.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QByteArray encoded(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The body as JSON, or the decoder's failure.
QJsonValue replyJson(const BackendResponse &response)
{
    // An empty or truncated body fails here too, so callers get a DecodeError instead of a record
    // built from nothing.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(u"The account service's reply is not JSON: "_s + error.errorString());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// The reply of a successful exchange as its record.
template <typename Reply>
QCoro::Task<Reply> decoded(QCoro::Task<BackendResponse> exchanging)
{
    // The task is a by-value parameter and so lives in this coroutine's frame until the reply is
    // in. Nothing here refers to the client.
    const BackendResponse response = co_await std::move(exchanging);
    co_return Reply::fromJson(replyJson(response));
}

// Literal IP addresses are judged by range, without a name lookup. The only name accepted is
// localhost, in any letter case; another name that resolves to this machine still counts as
// remote.
bool isLoopbackHost(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address.isLoopback();
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

BackendClient::BackendClient(QUrl baseURL, std::shared_ptr<BackendTransport> transport,
                             std::shared_ptr<TokenStore> tokenStore)
    : baseURL(std::move(baseURL))
    , transport(std::move(transport))
    , tokenStore(std::move(tokenStore))
{
}

// Returns nothing when the address is acceptable, otherwise the message to show. For example, http
// to LOCALHOST passes, while http to example.com and an address without a scheme are refused.
std::optional<QString> BackendClient::transportRefusal(const QUrl &baseURL)
{
    const QString scheme = baseURL.scheme().toLower();
    if (scheme == u"https" || (scheme == u"http" && isLoopbackHost(baseURL.host())))
        return std::nullopt;
    return u"The account service is reached only over https (plain http only on this machine), not at "_s
        + baseURL.toDisplayString() + u"."_s;
}

QCoro::Task<BackendResponse> BackendClient::exchange(QString method, QString path, std::optional<QByteArray> body,
                                                     bool authenticated)
{
    // The identity token, the session token and the managed key all travel here.
    if (const auto refusal = transportRefusal(baseURL))
        throw BackendError(0, *refusal);
    BackendRequest request{.method = std::move(method), .path = std::move(path), .headers = {}, .body = std::move(body)};
    request.headers.insert(u"Accept"_s, u"application/json"_s);
    // Tests for presence, not length: a GET passes no body and gets no Content-Type, while an
    // empty but present body would get one.
    if (request.body)
        request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    if (authenticated) {
        // Read anew for each request, so a token stored or cleared between calls takes effect on
        // the next one. Without a token the request goes out with no Authorization header.
        if (const auto token = tokenStore->token())
            request.headers.insert(u"Authorization"_s, u"Bearer "_s + *token);
    }
    // Held for the call: the client may be dropped while the exchange runs.
    const std::shared_ptr<BackendTransport> sender = transport;
    QCoro::Task<BackendResponse> sending = sender->send(std::move(request), baseURL);
    BackendResponse response = co_await std::move(sending);
    if (!response.isSuccess())
        throw BackendError::from(response);
    co_return response;
}

QCoro::Task<AuthResponse> BackendClient::authenticateWithApple(QString identityToken, std::optional<QString> email)
{
    QJsonObject body{{u"identityToken"_s, identityToken}};
    if (email)
        body.insert(u"email"_s, *email);
    // Copied before the first suspension, because the client, and its member with it, may be gone
    // when the reply arrives.
    const std::shared_ptr<TokenStore> store = tokenStore;
    QCoro::Task<BackendResponse> exchanging = exchange(u"POST"_s, u"/v1/auth/apple"_s, encoded(body), false);
    const BackendResponse response = co_await std::move(exchanging);
    AuthResponse auth = AuthResponse::fromJson(replyJson(response));
    // Reached only after the reply has parsed, so a failed sign-in leaves the previously stored
    // token in place.
    store->setToken(auth.token);
    co_return auth;
}

QCoro::Task<MeResponse> BackendClient::me()
{
    return decoded<MeResponse>(exchange(u"GET"_s, u"/v1/me"_s, std::nullopt, true));
}

QCoro::Task<CreditsResponse> BackendClient::credits()
{
    return decoded<CreditsResponse>(exchange(u"GET"_s, u"/v1/credits"_s, std::nullopt, true));
}

QCoro::Task<KeyResponse> BackendClient::provisionKey()
{
    return decoded<KeyResponse>(exchange(u"POST"_s, u"/v1/openrouter/key"_s, std::nullopt, true));
}

QCoro::Task<KeyResponse> BackendClient::rotateKey()
{
    return decoded<KeyResponse>(exchange(u"POST"_s, u"/v1/openrouter/key/rotate"_s, std::nullopt, true));
}

QCoro::Task<KeyStatusResponse> BackendClient::keyStatus()
{
    return decoded<KeyStatusResponse>(exchange(u"GET"_s, u"/v1/openrouter/key"_s, std::nullopt, true));
}

// Shared by the three billing calls. After the await it touches only locals, so it does not need
// the client to outlive the request.
QCoro::Task<CheckoutResponse> BackendClient::checkout(QString path, std::optional<QByteArray> body)
{
    QCoro::Task<BackendResponse> exchanging = exchange(u"POST"_s, std::move(path), std::move(body), true);
    const BackendResponse response = co_await std::move(exchanging);
    const CheckoutResponse checkout = CheckoutResponse::fromJson(replyJson(response));
    // The page is opened in the browser, where payment details are typed.
    const QUrl url(checkout.url, QUrl::StrictMode);
    // Strict parsing keeps QUrl from repairing a malformed address. The host test also rejects an
    // https address that names no server. The error carries the status of the reply, although that
    // status was a success.
    if (!url.isValid() || url.scheme().toLower() != u"https" || url.host().isEmpty())
        throw BackendError(response.status, u"The account service sent a payment address that is not https."_s);
    co_return checkout;
}

QCoro::Task<CheckoutResponse> BackendClient::checkoutSubscription(SubscriptionTier tier)
{
    QCoro::Task<CheckoutResponse> asking =
        checkout(u"/v1/billing/checkout/subscription"_s, encoded({{u"tier"_s, toString(tier)}}));
    co_return co_await std::move(asking);
}

// The finite check runs inside the coroutine, so its Error reaches the caller through the task. An
// amount of 12.5 is sent as {"amountUSD":12.5}, a JSON number and not a string.
QCoro::Task<CheckoutResponse> BackendClient::checkoutCredits(double amountUSD)
{
    // JSON has no text for infinity or NaN.
    if (!std::isfinite(amountUSD))
        throw Error(u"The credit amount cannot be encoded: it is not a finite number."_s);
    QCoro::Task<CheckoutResponse> asking =
        checkout(u"/v1/billing/checkout/credits"_s, encoded({{u"amountUSD"_s, amountUSD}}));
    co_return co_await std::move(asking);
}

QCoro::Task<CheckoutResponse> BackendClient::billingPortal()
{
    QCoro::Task<CheckoutResponse> asking = checkout(u"/v1/billing/portal"_s, std::nullopt);
    co_return co_await std::move(asking);
}

// Forgets the token locally and sends nothing to the service.
void BackendClient::signOut()
{
    tokenStore->setToken(std::nullopt);
}

// Tells only that a token is stored; whether the service still accepts it shows on the next
// authenticated call.
bool BackendClient::isSignedIn() const
{
    return tokenStore->token().has_value();
}

} // namespace pellox
