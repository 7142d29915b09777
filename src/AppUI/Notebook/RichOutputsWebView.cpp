/*
 * Turns a list of notebook outputs into one HTML page and shows it in a web view. setOutputs()
 * keeps the page text, and make() or update() brings it to the view, so nothing loads until the
 * widget is visible. The view is either a child made here or the one a holder keeps, which adopt()
 * takes into the layout. In the other direction, messages from the page reach the coordinator,
 * which turns a chart's PNG into a save dialog.
 */
#include "AppUI/Notebook/RichOutputsWebView.h"

#include "AppModel/Notebook/ArtifactsWebViewHolder.h"
#include "AppModel/Notebook/ChartPNG.h"
#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Shell/WebEngineStart.h"

#include <QFileDialog>
#include <QThread>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Where to save a chart: a free-standing dialog (not a sheet on the window),
// PNG only; choosing a name writes the image, cancelling does nothing.
void offerToSave(const QByteArray &png)
{
    auto *dialog = new QFileDialog(nullptr, u"Save Chart"_s);
    dialog->setObjectName(u"chartSaveDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(u"PNG image (*.png)"_s);
    dialog->setDefaultSuffix(u"png"_s);
    dialog->selectFile(ChartPNG::defaultFileName());
    // The image is copied into the lambda: open() returns before the user has chosen, and by then
    // the caller's bytes are gone.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, png](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            ChartPNG::save(files.first(), png, [workspace = QPointer(&WorkspaceViewModel::shared())](QString notice) {
                // The weak pointer drops a notice that comes after the workspace model is gone.
                if (workspace)
                    workspace->notify(notice);
            });
    });
    dialog->open();
}

WebEngine *engine()
{
    return WebEngineStart::ensureReady();
}

void loadPage(QObject *view, const QString &page)
{
    if (WebEngine *web = engine())
        web->showPage(qobject_cast<QWidget *>(view), page);
}

} // namespace

void RichOutputsWebViewCoordinator::userContentController(const QString &name, const QJsonValue &body)
{
    // Messages are forwarded with a direct connection, so this runs on the sender's thread. It
    // must be this object's own, since a dialog is made here.
    Q_ASSERT(thread() == QThread::currentThread());
    // Only the main frame's isolated listener can reach this receiver.
    if (const std::optional<QByteArray> png = ChartPNG::bytes(name, true, body))
        offerToSave(*png);
}

RichOutputsWebView::RichOutputsWebView(QWidget *parent)
    : QWidget(parent), m_page(NotebookRenderer::document({}))
{
    setObjectName(u"RichOutputsWebView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

RichOutputsWebView::RichOutputsWebView(ArtifactsWebViewHolder &holder, QWidget *parent) : RichOutputsWebView(parent)
{
    // A plain pointer: the holder must stay alive for as long as make() or update() can run.
    m_holder = &holder;
}

RichOutputsWebView::~RichOutputsWebView()
{
    // The holder's view outlives this wrapper: take it out before the children go.
    if (m_holder && m_view && m_view->parentWidget() == this) {
        // A view that another wrapper has adopted in the meantime has a different parent and is
        // left there.
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

QWidget *RichOutputsWebView::makeWebView(Coordinator *coordinator, QWidget *parent)
{
    WebEngine *web = engine();
    return web ? web->createRichOutputView(coordinator, parent) : nullptr;
}

void RichOutputsWebView::setOutputs(const QList<Output> &outputs)
{
    // While the widget is hidden and has no view, only the text is kept; showEvent() makes the
    // view from it later.
    m_page = NotebookRenderer::document(outputs);
    if (m_view)
        update();
    else if (isVisible())
        make();
}

void RichOutputsWebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_view)
        make();
}

void RichOutputsWebView::make()
{
    if (m_holder) {
        // The static_cast below relies on this factory: the holder's coordinator has to be of the
        // type made here.
        m_holder->coordinator([] { return std::make_unique<Coordinator>(); });
        QObject *kept = m_holder->webView(
            m_page,
            [](QObject *coordinator) -> QObject * {
                return makeWebView(static_cast<Coordinator *>(coordinator));
            },
            loadPage);
        adopt(qobject_cast<QWidget *>(kept));
        return;
    }
    QWidget *view = makeWebView(&m_coordinator, this);
    // Without an engine m_view stays null, so the next show tries again.
    if (!view)
        return;
    m_coordinator.lastHTML = m_page;
    loadPage(view, m_coordinator.lastHTML);
    adopt(view);
}

void RichOutputsWebView::update()
{
    const QString page = m_page;
    if (m_holder) {
        m_holder->update(page, loadPage);
        return;
    }
    if (page == m_coordinator.lastHTML)
        return;
    m_coordinator.lastHTML = page;
    loadPage(m_view, page);
}

void RichOutputsWebView::adopt(QWidget *view)
{
    if (!view)
        return;
    m_view = view;
    if (WebEngine *web = engine())
        web->prepareWindow(this);
    // Changing the parent hides a widget, so a view taken from the holder needs the show() below.
    view->setParent(this);
    layout()->addWidget(view);
    view->show();
}

} // namespace pellox
