#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// "web_search": titles, addresses and snippets of a search engine's results page.
class WebSearchTool : public DeclaredTool {
public:
    struct Args {
        QString query;
        static Args decode(const ArgReader &in);
    };

    explicit WebSearchTool(std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
