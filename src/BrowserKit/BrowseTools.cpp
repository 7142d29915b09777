/*
 * Builds one browse engine from the given callbacks, policy, store and options, and returns the
 * five tools that work through it. All of them are handed the same shared pointer, so what one
 * tool changes in the engine holds for the others.
 */
#include "BrowserKit/BrowseTools.h"

#include "BrowserKit/BrowserSessionTool.h"
#include "BrowserKit/PageTool.h"
#include "BrowserKit/WebFetchTool.h"
#include "BrowserKit/WebSearchTool.h"

namespace pellox::BrowseTools {

QList<std::shared_ptr<Tool>> all(BrowseEngine::Resolver resolve, BrowseEngine::Escalator escalate,
                                 BrowseEngine::Closer closeBrowser, URLPolicy policy, BrowserStateStore store,
                                 BrowseEngine::Options options)
{
    auto engine = std::make_shared<BrowseEngine>(std::move(resolve), std::move(escalate), std::move(closeBrowser),
                                                 std::move(policy), std::move(store), std::move(options));
    // One class, `PageTool`, stands behind two of the entries; its `Face` tells them apart.
    return {
        std::make_shared<PageTool>(PageTool::Face::browse, engine), std::make_shared<WebFetchTool>(engine),
        std::make_shared<WebSearchTool>(engine), std::make_shared<PageTool>(PageTool::Face::browser, engine),
        std::make_shared<BrowserSessionTool>(engine),
    };
}

} // namespace pellox::BrowseTools
