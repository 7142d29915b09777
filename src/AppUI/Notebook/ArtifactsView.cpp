/*
 * Switches between two stacked pages, an empty state and a web page of outputs, by what the panel
 * logic finds in the notebook. The constructor ends in the same call that later updates make, so
 * one of the two is chosen from the start.
 */
#include "AppUI/Notebook/ArtifactsView.h"

#include "AppModel/Notebook/ArtifactsPanel.h"
#include "AppUI/Notebook/RichOutputsWebView.h"
#include "AppUI/Sidebar/GradientEmptyState.h"

#include <QStackedLayout>

using namespace Qt::StringLiterals;

namespace pellox {

ArtifactsView::ArtifactsView(const Notebook &notebook, ArtifactsWebViewHolder *holder, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"ArtifactsView"_s);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_empty = new GradientEmptyState(u"cube"_s, u"No artifacts yet"_s,
                                     u"Charts, tables, and images from run_code show up here."_s,
                                     {ColorRole::purple, ColorRole::pink}, false, this);
    m_outputs = holder ? new RichOutputsWebView(*holder, this) : new RichOutputsWebView(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_outputs);
    setNotebook(notebook);
}

void ArtifactsView::setNotebook(const Notebook &notebook)
{
    const QList<Output> outputs = ArtifactsPanel::outputs(notebook);
    // Returns before the web view is touched: it keeps the outputs it was last given, merely
    // behind the empty state.
    if (outputs.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_outputs->setOutputs(outputs);
    m_stack->setCurrentWidget(m_outputs);
}

bool ArtifactsView::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

} // namespace pellox
