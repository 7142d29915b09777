/*
 * Declares a tool that keeps no state between calls beyond its shared engine.
 */
#pragma once

#include "BrowserKit/BrowseEngine.h"
#include "ToolKit/DecodeArgs.h"
#include "ToolKit/DeclaredTool.h"

#include <memory>

namespace pellox {

// "browser_session": lists, saves, loads and deletes saved browser logins.
class BrowserSessionTool : public DeclaredTool {
public:
    struct Args {
        QString action;
        std::optional<QString> name;
        static Args decode(const ArgReader &in);
    };

    explicit BrowserSessionTool(std::shared_ptr<BrowseEngine> engine);
    QCoro::Task<ToolResult> execute(QString argumentsJSON, ToolContext context) override;

private:
    // Takes the arguments by value so that the coroutine's frame owns them while it is suspended.
    QCoro::Task<ToolResult> perform(Args args);

    std::shared_ptr<BrowseEngine> m_engine;
};

} // namespace pellox
