#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/Tool.h"

#include <QList>
#include <memory>

namespace pellox {

// The web and browser tool family over one shared browse engine.
namespace BrowseTools {

// "browse", "web_fetch", "web_search", "browser" and "browser_session".
// `resolve` gives the session's browser and whether it is visible, `escalate`
// switches to a visible one (none: the user declined), `closeBrowser` closes
// it. Options left empty take the default search engines.
QList<std::shared_ptr<Tool>> all(BrowseEngine::Resolver resolve, BrowseEngine::Escalator escalate,
                                 BrowseEngine::Closer closeBrowser, URLPolicy policy, BrowserStateStore store,
                                 BrowseEngine::Options options = {});

} // namespace BrowseTools

} // namespace pellox
