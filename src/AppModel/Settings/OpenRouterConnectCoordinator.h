#pragma once

#include "ModelKit/OpenRouterOAuth.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace pellox {

// One browser sign-in with the router, start to end: a loopback listener for
// the callback, the authorisation page opened in the browser, the code raced
// against a time-out, then traded for a key. Stores nothing.
class OpenRouterConnectCoordinator
{
public:
    struct Endpoints {
        QUrl authorize;
        QUrl keys;
    };
    // The router's pages; tests point them at a loopback server.
    static Endpoints &endpoints();
    // Opens a page in the user's browser (xdg-open through QDesktopServices).
    using Opener = std::function<void(const QUrl &)>;
    // The default opener: the desktop's services, else xdg-open (a platform
    // without desktop services, such as offscreen, opens nothing itself).
    static void openInBrowser(const QUrl &url);

    explicit OpenRouterConnectCoordinator(Opener opener = {});

    // The issued key; throws OAuthError (time-out, callback error, exchange
    // failures) or the listener's Error. The listener is closed on every outcome.
    QCoro::Task<QString> connect(std::chrono::milliseconds timeout);

private:
    OpenRouterOAuth m_oauth;
    Opener m_opener;
};

} // namespace pellox
