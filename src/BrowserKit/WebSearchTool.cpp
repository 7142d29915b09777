#include "BrowserKit/WebSearchTool.h"

using namespace Qt::StringLiterals;

namespace pellox {

WebSearchTool::Args WebSearchTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QString>(u"query")};
}

WebSearchTool::WebSearchTool(std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(ToolDeclarations::webSearch())
    , m_engine(std::move(engine))
{
}

QCoro::Task<ToolResult> WebSearchTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const Args args = decodeArgs<Args>(argumentsJSON);
    auto work = BrowseEngine::guarded(m_engine->search(args.query));
    co_return co_await std::move(work);
}

} // namespace pellox
