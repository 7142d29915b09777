#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace pellox {

PageSchemeHandler &PageSchemeHandler::shared()
{
    static auto *handler = new PageSchemeHandler;
    return *handler;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto text = m_pages.page(job->requestUrl());
    if (!text) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads the body after this returns and deletes it with itself.
    auto *body = new QBuffer(job);
    body->setData(*text);
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html; charset=utf-8"), body);
}

} // namespace pellox
