#include "AppUI/Notebook/WebEngine/PageView.h"

#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"
#include "AppUI/Notebook/WebEngine/RichOutputProfile.h"

#include <QWebEnginePage>

namespace pellox {

PageView::PageView(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new QWebEnginePage(richOutputProfile(), this));
}

PageView::~PageView()
{
    if (!m_url.isEmpty())
        PageSchemeHandler::shared().pages().release(m_url);
}

void PageView::showHTML(const QString &html)
{
    PageStore &pages = PageSchemeHandler::shared().pages();
    const QUrl url = PageStore::address(html);
    if (url == m_url)
        return;
    pages.hold(html);
    const QUrl previous = std::exchange(m_url, url);
    page()->setUrl(url);
    if (!previous.isEmpty())
        pages.release(previous);
}

} // namespace pellox
