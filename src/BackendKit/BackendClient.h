#pragma once

#include "BackendKit/BackendError.h"
#include "BackendKit/DTOs.h"
#include "BackendKit/TokenStore.h"
#include "BackendKit/Transport.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace pellox {

// The client of the product's account service: sign-in, the profile and
// credits, the managed model key, and the billing pages. Each call is one
// exchange through the transport, with "Accept: application/json", the
// stored token as a bearer (except sign-in), and the reply judged by status
// (BackendError outside 2xx) and decoded strictly (DecodeError). It keeps no
// token of its own: the token store does. The token travels only over https,
// or plain http to this machine; a checkout address that is not https is
// refused. Calls may run concurrently; the client never retries or refreshes.
class BackendClient {
public:
    BackendClient(QUrl baseURL, std::shared_ptr<BackendTransport> transport, std::shared_ptr<TokenStore> tokenStore);

    QUrl baseURL;
    std::shared_ptr<BackendTransport> transport;
    std::shared_ptr<TokenStore> tokenStore;

    // Stores the reply's token, and only once the reply has decoded.
    QCoro::Task<AuthResponse> authenticateWithApple(QString identityToken, std::optional<QString> email = std::nullopt);
    QCoro::Task<MeResponse> me();
    QCoro::Task<CreditsResponse> credits();
    QCoro::Task<KeyResponse> provisionKey();
    QCoro::Task<KeyResponse> rotateKey();
    QCoro::Task<KeyStatusResponse> keyStatus();
    QCoro::Task<CheckoutResponse> checkoutSubscription(SubscriptionTier tier);
    // Fails (Error), before any request, for an amount that is not finite.
    QCoro::Task<CheckoutResponse> checkoutCredits(double amountUSD);
    QCoro::Task<CheckoutResponse> billingPortal();

    // Clears the stored token; nothing is sent.
    void signOut();
    bool isSignedIn() const;

    // Why the base address may not carry the token: only https, or plain http
    // to a loopback host. None when it may.
    static std::optional<QString> transportRefusal(const QUrl &baseURL);

private:
    QCoro::Task<BackendResponse> exchange(QString method, QString path, std::optional<QByteArray> body,
                                          bool authenticated);
    QCoro::Task<CheckoutResponse> checkout(QString path, std::optional<QByteArray> body);
};

} // namespace pellox
