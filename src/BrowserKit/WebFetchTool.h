#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// "web_fetch": a page's full readable text, or its rendered HTML (scoped, or saved to the workspace).
class WebFetchTool : public DeclaredTool {
public:
    struct Args {
        QString target;
        std::optional<QString> mode, selector, save;
        static Args decode(const ArgReader &in);
    };

    explicit WebFetchTool(std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
