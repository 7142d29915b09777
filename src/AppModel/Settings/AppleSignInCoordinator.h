#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace pellox {

// What a platform-account sign-in gives the account service.
struct AppleSignInResult {
    QString identityToken;
    std::optional<QString> email;
};

// The platform-account sign-in, one call per coordinator. This desktop has
// no platform account service to supply an identity token, so the call fails
// at once with a BackendError (status 0) and nothing is sent anywhere.
class AppleSignInCoordinator
{
public:
    AppleSignInCoordinator() = default;

    // Whether this platform can sign in at all.
    static bool isAvailable() { return false; }
    static QString unavailableReason();

    QCoro::Task<AppleSignInResult> signIn();
};

} // namespace pellox
