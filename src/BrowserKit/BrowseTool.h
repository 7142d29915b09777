#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// "browse": every web and browser action in one tool, targets given as `url` or `path`.
class BrowseTool : public DeclaredTool {
public:
    struct Args {
        QString action;
        std::optional<QString> name, url, path, query, script, save, selector, text, to;
        std::optional<qint64> dy;
        std::optional<bool> fullPage, submit, clear;
        static Args decode(const ArgReader &in);
    };

    explicit BrowseTool(std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    QCoro::Task<ToolResult> perform(Args args, ToolContext context);

    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
