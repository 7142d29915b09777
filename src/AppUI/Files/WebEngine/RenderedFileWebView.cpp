#include "AppUI/Files/WebEngine/RenderedFileWebView.h"

#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

using namespace Qt::StringLiterals;

namespace pellox {

QWebEngineProfile *renderedFileProfile()
{
    static QWebEngineProfile *profile = [] {
        // No storage name: off the record.
        auto *made = new QWebEngineProfile(QCoreApplication::instance());
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = made->settings();
        // Script on a local page reads no file, as browsers treat file pages;
        // the page's own images, styles and scripts still load.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        made->installUrlSchemeHandler(QByteArrayLiteral("pellox-page"), &PageSchemeHandler::shared());
        return made;
    }();
    return profile;
}

FolderRule::FolderRule(QString folder, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_folder(std::move(folder))
{
}

void FolderRule::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QUrl url = info.requestUrl();
    if (url.scheme() != u"file")
        return;
    ++m_fileRequests;
    if (m_folder.isEmpty() || !RenderedFile::mayLoad(url.toLocalFile(), m_folder)) {
        ++m_refused;
        info.block(true);
    }
}

ExternalLinkOpener::ExternalLinkOpener(QString folder, QObject *parent)
    : QWebEnginePage(renderedFileProfile(), parent), m_folder(std::move(folder))
{
}

bool ExternalLinkOpener::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(isMainFrame)
    const bool clicked = type == NavigationTypeLinkClicked;
    switch (RenderedFile::linkAction(url, clicked, this->url(), m_folder)) {
    case RenderedFile::LinkAction::allow:
        return true;
    case RenderedFile::LinkAction::openExternally:
        QDesktopServices::openUrl(url);
        return false;
    case RenderedFile::LinkAction::refuse:
        return false;
    }
    return false;
}

RenderedFileWebView::RenderedFileWebView(const QUrl &file, const QString &markdownPage, QWidget *parent)
    : QWebEngineView(parent)
{
    setObjectName(u"RenderedFileWebView"_s);
    const bool markdown = !markdownPage.isEmpty();
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    auto *page = new ExternalLinkOpener(folder, this);
    // The markdown page has no business with any file: its rule has no folder.
    m_rule = new FolderRule(markdown ? QString() : folder, page);
    page->setUrlRequestInterceptor(m_rule);
    setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        m_loaded = true;
        Q_EMIT pageLoaded();
    });
    if (markdown) {
        m_page = PageSchemeHandler::shared().pages().hold(markdownPage, u"files"_s);
        page->setUrl(m_page);
    } else {
        page->setUrl(file);
    }
}

RenderedFileWebView::~RenderedFileWebView()
{
    if (!m_page.isEmpty())
        PageSchemeHandler::shared().pages().release(m_page);
}

int RenderedFileWebView::fileRequests() const
{
    return m_rule->fileRequests();
}

int RenderedFileWebView::refusedRequests() const
{
    return m_rule->refused();
}

void RenderedFileWebView::evaluate(const QString &script)
{
    QPointer<RenderedFileWebView> self(this);
    page()->runJavaScript(script, [self](const QVariant &result) {
        if (self)
            Q_EMIT self->evaluated(result);
    });
}

} // namespace pellox
