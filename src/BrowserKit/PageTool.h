#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// The two faces of the browse engine's page actions: "browse" (every web and
// browser action; targets as `url` or `path`) and "browser" (the live page and
// the visible window; targets as `target`). Each answers the actions its
// declaration lists.
class PageTool : public DeclaredTool {
public:
    enum class Face { browse, browser };

    struct Args {
        BrowseEngine::Request request;
        std::optional<QString> url{}, path{}, target{};
        static Args decode(const ArgReader &in);
    };

    PageTool(Face face, std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

    // The request with the face's target arguments in place.
    BrowseEngine::Request request(Args args) const;

private:
    Face m_face;
    QStringList m_actions;
    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
