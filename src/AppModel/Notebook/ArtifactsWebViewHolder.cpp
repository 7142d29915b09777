#include "AppModel/Notebook/ArtifactsWebViewHolder.h"

namespace pellox {

ArtifactsWebViewHolder::~ArtifactsWebViewHolder()
{
    // Whoever shows the view lets go of it before it goes; a view still shown
    // leaves its parent as it is deleted.
    delete m_view.data();
}

QObject *ArtifactsWebViewHolder::webView(const QString &page, const MakeView &make, const LoadPage &load)
{
    if (m_view) {
        update(page, load);
        return m_view;
    }
    m_view = make(coordinator({}));
    m_lastHTML = page;
    load(m_view, page);
    return m_view;
}

bool ArtifactsWebViewHolder::update(const QString &page, const LoadPage &load)
{
    if (!m_view || page == m_lastHTML)
        return false;
    m_lastHTML = page;
    load(m_view, page);
    return true;
}

QObject *ArtifactsWebViewHolder::coordinator(const MakeCoordinator &make)
{
    if (!m_coordinator && make)
        m_coordinator = make();
    return m_coordinator.get();
}

} // namespace pellox
