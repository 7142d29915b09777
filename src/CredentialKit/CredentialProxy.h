#pragma once

#include "CredentialKit/CredentialClient.h"
#include "CredentialKit/HTTPWire.h"

#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace pellox {

// What one client may make the proxy hold, and for how long.
struct CredentialProxyLimits {
    HTTPWire::Limits wire{};
    // Between two reads of a request (and for the last reply to leave).
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // For the whole head, however it trickles in: each byte restarts the idle
    // time, never this one.
    std::chrono::milliseconds headTimeout = std::chrono::seconds(30);
    // Further connections are answered 503 and closed at once.
    int maxConnections = 256;
};

// Lets the programs the agent starts call the user's credentialed services
// without ever holding a secret: a small HTTP/1.1 server on 127.0.0.1 that
// takes "/<credential>/<endpoint>/<path>" with a session token in the header
// "x-pellox-proxy", checks the token may use that credential, and performs the
// real request through its CredentialClient, which puts the secret in and
// redacts it from the reply. One request per connection; every reply is JSON-typed.
//
// The listener, the connections and the forwarded requests run on a thread of
// the proxy's own with its own event loop and network stack: the client's
// resolver reads the credentials file and the keychain, which must never hold
// up the GUI thread. The public calls may come from any thread.
class CredentialProxy {
public:
    using Limits = CredentialProxyLimits;

    static constexpr auto tokenHeader = "x-pellox-proxy";
    // How long `start` waits for the listener.
    static constexpr std::chrono::seconds startTimeout{5};

    explicit CredentialProxy(CredentialClient client, Limits limits = {});
    // Stops listening and ends the thread; requests still in flight are dropped.
    ~CredentialProxy();
    CredentialProxy(const CredentialProxy &) = delete;
    CredentialProxy &operator=(const CredentialProxy &) = delete;

    // The process's proxy, over the stored credentials and HTTP-API integrations.
    static CredentialProxy &shared();
    // A proxy of its own over the credentials of `store` alone.
    static std::unique_ptr<CredentialProxy> live(CredentialStore store);

    // The listening port; the same one while already listening. Throws
    // CredentialError "Proxy failed to start." when no listener is ready in time.
    quint16 start();
    // Stops listening and forgets every registered token.
    void stop();
    std::optional<quint16> port() const;

    // The credential and integration names a session's token may use
    // (replacing an earlier registration of the token).
    void registerToken(const QString &token, const QSet<QString> &names);
    void unregisterToken(const QString &token);

    struct State;

private:
    struct Runtime;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Runtime> m_runtime;
};

} // namespace pellox
