/*
 * Holds the session token either in a locked field of the process or in the keychain.
 */
#include "BackendKit/TokenStore.h"

#include "Secrets/Keychain.h"

#include <QMutexLocker>

namespace pellox {

std::optional<QString> InMemoryTokenStore::token() const
{
    // Held while the return value is copied, so a concurrent setToken cannot change the string
    // halfway.
    const QMutexLocker locker(&m_lock);
    return m_value;
}

void InMemoryTokenStore::setToken(const std::optional<QString> &token)
{
    const QMutexLocker locker(&m_lock);
    m_value = token;
}

std::optional<QString> KeychainTokenStore::token() const
{
    return Keychain::get(QString::fromLatin1(Keychain::backendTokenAccount));
}

void KeychainTokenStore::setToken(const std::optional<QString> &token)
{
    const QString account = QString::fromLatin1(Keychain::backendTokenAccount);
    // An empty token deletes the item, so signing out needs no separate call.
    if (!token || token->isEmpty()) {
        Keychain::remove(account);
        return;
    }
    (void)Keychain::set(*token, account);
}

} // namespace pellox
