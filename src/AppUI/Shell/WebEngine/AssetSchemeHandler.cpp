/*
 * Answers WebEngine's requests for bundled scripts by passing the URL through AssetLookup and the
 * result to replyFromMemory.
 */
#include "AppUI/Shell/WebEngine/AssetSchemeHandler.h"

#include "AppUI/Shell/WebEngine/MemoryReply.h"

namespace pellox {

AssetSchemeHandler &AssetSchemeHandler::shared()
{
    static auto *handler = new AssetSchemeHandler;
    return *handler;
}

AssetSchemeHandler::AssetSchemeHandler(QString folder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_lookup(std::move(folder))
{
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.isEmpty() || !url.isValid()) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // An empty lookup result makes replyFromMemory fail the job as UrlNotFound, distinct from the
    // UrlInvalid above.
    replyFromMemory(job, QByteArrayLiteral("text/javascript"), m_lookup.assetData(url));
}

} // namespace pellox
