/*
 * Stands in for platform sign-in on a desktop without one: signing in always fails with a readable
 * reason.
 */
#include "AppModel/Settings/AppleSignInCoordinator.h"

#include "BackendKit/BackendError.h"

namespace pellox {

QString AppleSignInCoordinator::unavailableReason()
{
    return QStringLiteral("Sign in with Apple is not available on Linux.");
}

QCoro::Task<AppleSignInResult> AppleSignInCoordinator::signIn()
{
    throw BackendError(0, unavailableReason());
    // Never reached, but it makes the function a coroutine, so the error surfaces at the caller's
    // co_await.
    co_return {};
}

} // namespace pellox
