#pragma once

#include "CredentialKit/CredentialClient.h"

#include <QList>
#include <QString>

namespace pellox::test {

// A credentialed client over the given credentials, each holding `secret`,
// that sends for real; no file, no keychain.
inline CredentialClient clientOver(const QList<Credential> &credentials, const QString &secret)
{
    return CredentialClient(
        [credentials, secret](const QString &name) {
            QList<CredentialCandidate> found;
            for (const Credential &credential : credentials) {
                if (credential.name == name)
                    found.append({.credential = credential, .readSecret = [secret] { return std::optional(secret); }});
            }
            return found;
        },
        CredentialClient::urlSession());
}

} // namespace pellox::test
