// The entry of the web engine module, which WebEngineStart loads when the first
// web view is asked for.
#include "AppUI/Files/WebEngine/RenderedFileWebView.h"
#include "AppUI/Notebook/WebEngine/PageView.h"
#include "AppUI/Notebook/WebEngine/RichOutputChannel.h"
#include "AppUI/Shell/WebEngine/AssetSchemeHandler.h"
#include "AppUI/Shell/WebEngine/UrlSchemes.h"
#include "AppUI/Shell/WebEngine/WindowComposition.h"
#include "AppUI/Shell/WebEngineStart.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace pellox {

namespace {

class LoadedWebEngine final : public WebEngine
{
public:
    QWebEngineUrlSchemeHandler *assetSchemeHandler() override { return &AssetSchemeHandler::shared(); }

    QWidget *createView(const QUrl &url, QWidget *parent) override
    {
        QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
        if (!profile->urlSchemeHandler(QByteArrayLiteral("pellox-asset")))
            profile->installUrlSchemeHandler(QByteArrayLiteral("pellox-asset"), assetSchemeHandler());
        composeInPlace(parent);
        auto *view = new QWebEngineView(parent);
        view->setUrl(url);
        return view;
    }

    QWidget *createPageView(const QString &html, QWidget *parent) override
    {
        composeInPlace(parent);
        auto *view = new PageView(parent);
        view->showHTML(html);
        return view;
    }

    void showPage(QWidget *pageView, const QString &html) override
    {
        if (auto *view = qobject_cast<PageView *>(pageView))
            view->showHTML(html);
    }

    QWidget *createRenderedFileView(const QUrl &file, const QString &markdownPage, QWidget *parent) override
    {
        composeInPlace(parent);
        if (markdownPage.isEmpty())
            return new LocalFileWebView(file, parent);
        return new MarkdownFileWebView(file, markdownPage, parent);
    }

    QWidget *createRichOutputView(QObject *receiver, QWidget *parent) override
    {
        composeInPlace(parent);
        auto *view = new PageView(parent);
        attachPNGChannel(view->page(), receiver);
        return view;
    }

    void prepareWindow(QWidget *widget) override { composeInPlace(widget); }

    bool canScrollVertically(QWidget *view, int angleDeltaY) override
    {
        auto *web = qobject_cast<QWebEngineView *>(view);
        if (!web || angleDeltaY == 0)
            return false;
        // Both in the page's own pixels; the view's height in the widget's.
        const QWebEnginePage *page = web->page();
        const qreal top = page->scrollPosition().y();
        const qreal bottom = page->contentsSize().height() - qreal(web->height()) / page->zoomFactor();
        // Half a pixel of slack: a page resting at its end reports a fraction short of it.
        return angleDeltaY > 0 ? top > 0.5 : top < bottom - 0.5;
    }
};

} // namespace

} // namespace pellox

extern "C" Q_DECL_EXPORT pellox::WebEngine *pellox_webengine_start()
{
    // Before any profile or page exists: WebEngine ignores later registrations.
    pellox::registerUrlSchemes();
    static pellox::LoadedWebEngine engine;
    return &engine;
}
