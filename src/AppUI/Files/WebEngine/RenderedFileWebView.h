#pragma once

#include "AppModel/Files/RenderKind.h"

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QHash>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

class QWebEngineProfile;

namespace pellox {

// The one profile of the rendered workspace files, apart from the rich-output
// one: off the record, script on a page cannot read files, PDF shown by the
// built-in viewer, the generated markdown pages served from memory.
QWebEngineProfile *renderedFileProfile();

// Serves the folder of each local page as "pellox-file://<token>/<path>":
// Qt 6.4 does not hand a file page's own subresource requests to a request
// interceptor, and gives no read grant for a folder, so a page shown from a
// file URL could read any file (or, with file access off, none). Through this
// scheme a page reads only files in its folder or below it, links resolved;
// nothing above its folder has an address at all. Files are read off the GUI
// thread. Lives on the GUI thread, where WebEngine calls it.
class FolderSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    static FolderSchemeHandler &shared();

    // The address of `file` under a new token for its folder.
    QUrl open(const QString &file);
    void close(const QUrl &page);

    struct Counts {
        int requests = 0;
        int refused = 0;
    };
    Counts counts(const QUrl &page) const { return m_counts.value(page.host()); }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QHash<QString, QString> m_folders; // token → folder
    QHash<QString, Counts> m_counts;
};

// The link policy of a rendered view: clicked http and https links go to the
// user's browser and the page stays; a clicked file link or in-page anchor
// navigates (file links under the folder rule); any other clicked scheme is
// refused, so a workspace page cannot start a desktop URL handler.
class ExternalLinkOpener final : public QWebEnginePage
{
    Q_OBJECT

public:
    ExternalLinkOpener(QString folder, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    QString m_folder;
};

// The web view of one rendered file, on the rendered-file profile with the
// link policy. Markdown: the page built from the file, loaded from
// "pellox-page://files/<digest>" (a page near 2,000,000 bytes is past what
// setHtml takes). An HTML page: through its folder's scheme. An SVG or PDF:
// from its file URL (file access is off on the profile, so it reads nothing
// else). It loads once; a new version of the file is a new view.
class RenderedFileWebView : public QWebEngineView
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY pageLoaded)
    Q_PROPERTY(int fileRequests READ fileRequests)
    Q_PROPERTY(int refusedRequests READ refusedRequests)

public:
    RenderedFileWebView(const QUrl &file, const QString &markdownPage, QWidget *parent = nullptr);
    ~RenderedFileWebView() override;

    bool isLoaded() const { return m_loaded; }
    int fileRequests() const;
    int refusedRequests() const;
    // Runs a script in the page; its result comes back through `evaluated`.
    Q_INVOKABLE void evaluate(const QString &script);

Q_SIGNALS:
    void pageLoaded();
    void evaluated(const QVariant &result);

protected:
    // The window's scheme switched: the markdown page follows it at once.
    void changeEvent(QEvent *event) override;
    void followScheme();

    QUrl m_page;      // the generated markdown page
    QUrl m_folderPage; // the local page through its folder's scheme
    bool m_loaded = false;
};

// A markdown file rendered as a page from memory.
class MarkdownFileWebView final : public RenderedFileWebView
{
    Q_OBJECT

public:
    MarkdownFileWebView(const QUrl &file, const QString &markdownPage, QWidget *parent = nullptr)
        : RenderedFileWebView(file, markdownPage, parent)
    {
    }
};

// A web page, SVG or PDF of the workspace shown from its folder.
class LocalFileWebView final : public RenderedFileWebView
{
    Q_OBJECT

public:
    explicit LocalFileWebView(const QUrl &file, QWidget *parent = nullptr) : RenderedFileWebView(file, QString(), parent) {}
};

} // namespace pellox
