/*
 * Shows one rendered file in a web view on a shared off-the-record profile. Generated markdown is
 * held in memory by PageSchemeHandler, HTML files go through a token that FolderSchemeHandler maps
 * to their folder, and other files load from their own URL. ExternalLinkOpener rules on each
 * navigation. The view gives back its held page or token when it is destroyed.
 */
#include "AppUI/Files/WebEngine/RenderedFileWebView.h"

#include "AppUI/Notebook/WebEngine/PageSchemeFollower.h"
#include "AppUI/Notebook/WebEngine/PageSchemeHandler.h"
#include "AppUI/Shell/WebEngine/MemoryReply.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QUuid>
#include <QWebEngineUrlRequestJob>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

QWebEngineProfile *renderedFileProfile()
{
    // Made on first use and shared by all rendered files. The application object owns it, so it
    // outlives the single views.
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
        // The built-in PDF viewer needs plugins enabled as well as its own attribute below.
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        made->installUrlSchemeHandler(QByteArrayLiteral("pellox-page"), &PageSchemeHandler::shared());
        made->installUrlSchemeHandler(QByteArrayLiteral("pellox-file"), &FolderSchemeHandler::shared());
        return made;
    }();
    return profile;
}

FolderSchemeHandler &FolderSchemeHandler::shared()
{
    // Never deleted, so the pointer installed in the profile stays valid.
    static auto *handler = new FolderSchemeHandler;
    return *handler;
}

QUrl FolderSchemeHandler::open(const QString &file)
{
    // Id128 gives 32 lowercase hex digits without braces or dashes. That is a valid URL host, and
    // lowercasing of hosts cannot change the key. For /w/site/a.html the token maps to /w/site and
    // the URL's path is /a.html.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    const QFileInfo info(file);
    m_folders.insert(token, info.absolutePath());
    QUrl url;
    url.setScheme(u"pellox-file"_s);
    url.setHost(token);
    url.setPath(u'/' + info.fileName());
    return url;
}

// From here on a request under this token fails as not found, and its counts read as zero.
void FolderSchemeHandler::close(const QUrl &page)
{
    m_folders.remove(page.host());
    m_counts.remove(page.host());
}

void FolderSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const auto folder = m_folders.constFind(url.host());
    // Tested before the counts are touched, so unknown hosts leave no entry behind.
    if (folder == m_folders.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    Counts &counts = m_counts[url.host()];
    ++counts.requests;
    // Decoded first, so that the check sees the same name that is opened later. With the folder
    // /w/site, a request for /img/../a.png becomes /w/site/a.png.
    const QString path = *folder + QDir::cleanPath(u'/' + url.path(QUrl::FullyDecoded));
    if (!RenderedFile::mayLoad(path, *folder)) {
        ++counts.refused;
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The engine may drop the job while the file is being read. The watcher is the job's child and
    // the job is the connection's context, so the result is then simply discarded.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(job);
    QPointer<QWebEngineUrlRequestJob> pending(job);
    connect(watcher, &QFutureWatcher<std::optional<QByteArray>>::finished, job, [pending, watcher, path] {
        if (!pending)
            return;
        const QByteArray type = QMimeDatabase().mimeTypeForFile(path).name().toUtf8();
        replyFromMemory(pending, type, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }));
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
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    // A markdown page gets no folder; a local file passes its own for the link rule.
    auto *page = new ExternalLinkOpener(markdownPage.isEmpty() ? folder : QString(), this);
    setPage(page);
    // Also fires when a load fails, so m_loaded means that loading has ended, not that it
    // succeeded.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        m_loaded = true;
        Q_EMIT pageLoaded();
    });
    if (!markdownPage.isEmpty()) {
        // Must be paired with the release() in the destructor.
        m_page = PageSchemeHandler::shared().pages().hold(markdownPage, u"files"_s);
        // The engine's scheme is the one it started with: the page takes the window's.
        followScheme();
        page->setUrl(m_page);
        return;
    }
    // Lowercased, so that A.HTML is treated like a.html.
    const QString ext = QFileInfo(file.path()).suffix().toLower();
    if (ext == u"html" || ext == u"htm" || ext == u"xhtml") {
        m_folderPage = FolderSchemeHandler::shared().open(file.toLocalFile());
        page->setUrl(m_folderPage);
    } else {
        page->setUrl(file);
    }
}

RenderedFileWebView::~RenderedFileWebView()
{
    if (!m_page.isEmpty())
        PageSchemeHandler::shared().pages().release(m_page);
    if (!m_folderPage.isEmpty())
        FolderSchemeHandler::shared().close(m_folderPage);
}

int RenderedFileWebView::fileRequests() const
{
    // Without a folder page, as for markdown, SVG or PDF, the host is empty, no counts match and
    // the result is 0.
    return FolderSchemeHandler::shared().counts(m_folderPage).requests;
}

int RenderedFileWebView::refusedRequests() const
{
    return FolderSchemeHandler::shared().counts(m_folderPage).refused;
}

void RenderedFileWebView::followScheme()
{
    // Only our markdown page has the rules; a workspace page keeps its own.
    if (m_page.isEmpty())
        return;
    followWindowScheme(*this);
}

void RenderedFileWebView::changeEvent(QEvent *event)
{
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followScheme();
}

void RenderedFileWebView::evaluate(const QString &script)
{
    // The script's result arrives later, when the view may already be gone.
    QPointer<RenderedFileWebView> self(this);
    page()->runJavaScript(script, [self](const QVariant &result) {
        if (self)
            Q_EMIT self->evaluated(result);
    });
}

} // namespace pellox
