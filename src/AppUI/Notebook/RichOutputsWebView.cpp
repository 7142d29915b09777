#include "AppUI/Notebook/RichOutputsWebView.h"

#include "AppModel/Notebook/NotebookRenderer.h"
#include "AppUI/Shell/WebEngineStart.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace pellox {

RichOutputsWebView::RichOutputsWebView(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"RichOutputsWebView"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void RichOutputsWebView::setOutputs(const QList<Output> &outputs)
{
    QString text = NotebookRenderer::document(outputs);
    if (m_page && text == m_pageText)
        return;
    m_pageText = std::move(text);
    WebEngine *engine = WebEngineStart::ensureReady();
    if (!engine)
        return;
    if (!m_page) {
        m_page = engine->createPageView(m_pageText, this);
        layout()->addWidget(m_page);
        return;
    }
    engine->showPage(m_page, m_pageText);
}

} // namespace pellox
