#include "AppUI/Notebook/WebEngine/PageView.h"

#include "AppUI/Notebook/WebEngine/PageSchemeFollower.h"
#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"
#include "AppUI/Notebook/WebEngine/RichOutputProfile.h"

#include <QEvent>
#include <QWebEnginePage>

namespace pellox {

PageView::PageView(QWidget *parent) : QWebEngineView(parent)
{
    setPage(new QWebEnginePage(richOutputProfile(), this));
    // The engine's scheme is the one it started with: each page takes the window's.
    followWindowScheme(*this);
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

void PageView::changeEvent(QEvent *event)
{
    QWebEngineView::changeEvent(event);
    // The window's scheme switched, or a kept view moved to another window.
    if (event->type() == QEvent::PaletteChange)
        followWindowScheme(*this);
}

} // namespace pellox
