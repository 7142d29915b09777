/*
 * Chooses the child view that displays a file by its render kind. Images and tables get theirs in
 * the constructor, while markdown and web pages go through showWeb(), for markdown only after the
 * page was built on a worker thread.
 */
#include "AppUI/Files/RenderedFileView.h"

#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppUI/Files/CSVTableView.h"
#include "AppUI/Files/ImageFileView.h"
#include "AppUI/Kit/ContentUnavailableView.h"
#include "AppUI/Shell/WebEngineStart.h"

#include <QCoroFuture>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace pellox {

RenderedFileView::RenderedFileView(const QUrl &url, RenderKind kind, QWidget *parent)
    : QWidget(parent), m_url(url), m_kind(kind)
{
    setObjectName(u"RenderedFileView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    switch (kind) {
    case RenderKind::markdown:
        // Read, cut and built off the GUI thread; the web view comes with the page.
        buildMarkdown(this, url.toLocalFile());
        return;
    // The empty string tells the web view that there is no generated page and that it should load
    // the file itself.
    case RenderKind::webPage:
        showWeb(QString());
        return;
    case RenderKind::image:
        m_content = new ImageFileView(url, this);
        break;
    case RenderKind::table:
        m_content = new CSVTableView(url, this);
        break;
    }
    // Reached by images and tables only; showWeb() adds its own widget.
    column->addWidget(m_content);
}

QCoro::Task<> RenderedFileView::buildMarkdown(QPointer<RenderedFileView> self, QString path)
{
    QString page = co_await QtConcurrent::run(
        [path] { return NotebookRenderer::markdownPage(RenderedFile::markdownSource(path)); });
    // The view may have been deleted while the page was being built.
    if (self)
        self->showWeb(page);
}

void RenderedFileView::showWeb(const QString &markdownPage)
{
    if (WebEngine *engine = WebEngineStart::ensureReady())
        m_content = engine->createRenderedFileView(m_url, markdownPage, this);
    else
        m_content = new Kit::ContentUnavailableView(u"Can't render this file"_s, u"doc.questionmark"_s,
                                                    u"Use Show in File Manager, or the Source view, for this file."_s,
                                                    this);
    layout()->addWidget(m_content);
    // For a web page this runs inside the constructor, before a caller can connect, so such a
    // caller should look at content() instead.
    Q_EMIT contentShown();
}

} // namespace pellox
