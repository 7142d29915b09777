#include "AppUI/Shell/WebEngine/AssetSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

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
    const auto bytes = m_lookup.assetData(url);
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads the body after this returns and deletes it with itself.
    // Qt's job sets no headers of ours, so no cache lifetime goes with it.
    auto *body = new QBuffer(job);
    body->setData(*bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/javascript"), body);
}

} // namespace pellox
