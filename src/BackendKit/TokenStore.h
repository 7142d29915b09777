#pragma once

#include <QMutex>
#include <QString>
#include <optional>

namespace pellox {

// Keeps the account-service session token. Implementations never fail.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<QString> token() const = 0;
    // A token replaces the stored one; none clears it.
    virtual void setToken(const std::optional<QString> &token) = 0;
};

// A token that lasts only as long as the process; safe from any thread.
class InMemoryTokenStore final : public TokenStore {
public:
    explicit InMemoryTokenStore(std::optional<QString> token = std::nullopt) : m_value(std::move(token)) {}

    std::optional<QString> token() const override;
    // An empty token is stored like any other.
    void setToken(const std::optional<QString> &token) override;

private:
    mutable QMutex m_lock;
    std::optional<QString> m_value;
};

// The application's store: the keychain item Keychain::backendTokenAccount,
// kept across launches. Blocking (keychain): use it off the GUI thread.
class KeychainTokenStore final : public TokenStore {
public:
    std::optional<QString> token() const override;
    // None or an empty token deletes the item.
    void setToken(const std::optional<QString> &token) override;
};

} // namespace pellox
