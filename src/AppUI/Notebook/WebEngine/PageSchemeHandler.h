#pragma once

#include "AppModel/Notebook/PageStore.h"

#include <QWebEngineUrlSchemeHandler>

namespace pellox {

// Serves the pages the application builds (rich outputs, rendered markdown)
// from memory at "pellox-page://outputs/<digest>", so that a page of any size
// loads with an origin of its own and its frames may load the bundled scripts.
// Lives on the GUI thread, where WebEngine calls it.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // The one handler, made on first use and kept for the life of the process.
    static PageSchemeHandler &shared();

    PageStore &pages() { return m_pages; }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    PageStore m_pages;
};

} // namespace pellox
