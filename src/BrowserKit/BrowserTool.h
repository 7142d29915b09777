#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// "browser": drives the live page (open, screenshot, click, scroll, type,
// evaluate, diagnose, download) and opens or closes the visible window.
class BrowserTool : public DeclaredTool {
public:
    struct Args {
        QString action;
        std::optional<QString> target, selector, text, to, script, query;
        std::optional<qint64> dy;
        std::optional<bool> fullPage, submit, clear;
        static Args decode(const ArgReader &in);
    };

    explicit BrowserTool(std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    QCoro::Task<ToolResult> perform(Args args, ToolContext context);

    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
