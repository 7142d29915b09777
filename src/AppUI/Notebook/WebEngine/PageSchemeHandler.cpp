/*
 * Answers each page request with what the page store has for the requested URL, sent as UTF-8
 * HTML.
 */
#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"

#include "AppUI/Shell/WebEngine/MemoryReply.h"

namespace pellox {

PageSchemeHandler &PageSchemeHandler::shared()
{
    static auto *handler = new PageSchemeHandler;
    return *handler;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    replyFromMemory(job, QByteArrayLiteral("text/html; charset=utf-8"), m_pages.page(job->requestUrl()));
}

} // namespace pellox
