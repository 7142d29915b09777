/*
 * Signs in through the browser and returns a key. connect() starts a loopback listener, builds a
 * session around its port, opens the authorisation page and waits for the code, then closes the
 * listener and exchanges the code together with the session's verifier.
 */
#include "AppModel/Settings/OpenRouterConnectCoordinator.h"

#include "AppModel/Settings/LoopbackCapture.h"

#include <QDesktopServices>
#include <QProcess>
#include <memory>

namespace pellox {

OpenRouterConnectCoordinator::Endpoints &OpenRouterConnectCoordinator::endpoints()
{
    static Endpoints fixed{QUrl(QStringLiteral("https://openrouter.ai/auth")),
                           QUrl(QStringLiteral("https://openrouter.ai/api/v1/auth/keys"))};
    return fixed;
}

OpenRouterConnectCoordinator::OpenRouterConnectCoordinator(Opener opener)
    : m_oauth(endpoints().authorize, endpoints().keys),
      m_opener(opener ? std::move(opener) : Opener(&OpenRouterConnectCoordinator::openInBrowser))
{
}

void OpenRouterConnectCoordinator::openInBrowser(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

QCoro::Task<QString> OpenRouterConnectCoordinator::connect(std::chrono::milliseconds timeout)
{
    // Held here for the whole attempt, so the awaited capture outlives the await.
    const auto capture = std::make_shared<LoopbackCapture>();
    const quint16 port = capture->start();
    const OpenRouterOAuth::Session session =
        m_oauth.makeSession(QStringLiteral("http://127.0.0.1:%1/callback").arg(port));
    m_opener(session.authorizationURL);
    // The time limit covers the wait for the code only, as the capture is finished before the
    // exchange begins.
    capture->finishAfter(static_cast<int>(timeout.count()));
    QString code;
    try {
        code = co_await capture->waitForCode();
    } catch (...) {
        capture->finish(OpenRouterOAuth::OAuthError::cancelled());
        throw;
    }
    // The code is already held in a local, so the cancelled error does not alter the result.
    capture->finish(OpenRouterOAuth::OAuthError::cancelled());
    const QString key = co_await m_oauth.exchange(code, session.codeVerifier);
    co_return key;
}

} // namespace pellox
