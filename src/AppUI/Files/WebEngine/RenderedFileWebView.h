#pragma once

#include "AppModel/Files/RenderKind.h"

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

class QWebEngineProfile;

namespace pellox {

// The one profile of the rendered workspace files, apart from the rich-output
// one: off the record, script on a page cannot read files, PDF shown by the
// built-in viewer, the generated markdown pages served from memory.
QWebEngineProfile *renderedFileProfile();

// Lets a page opened on a file read only files in that file's folder or
// below it, links resolved; the markdown page (folder empty) reads no file.
class FolderRule final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    FolderRule(QString folder, QObject *parent);
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // File requests seen and refused (for the view's probes).
    int fileRequests() const { return m_fileRequests; }
    int refused() const { return m_refused; }

private:
    QString m_folder;
    int m_fileRequests = 0;
    int m_refused = 0;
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

// The web view of one rendered file. Markdown: the page built from the file,
// loaded from "pellox-page://files/<digest>" (a page near 2,000,000 bytes is
// past what setHtml takes). Other pages: the file itself. It loads once; a
// new version of the file is a new view.
class RenderedFileWebView final : public QWebEngineView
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

private:
    FolderRule *m_rule = nullptr;
    QUrl m_page;
    bool m_loaded = false;
};

} // namespace pellox
