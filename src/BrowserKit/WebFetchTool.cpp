#include "BrowserKit/WebFetchTool.h"

#include "ToolKit/ToolError.h"

using namespace Qt::StringLiterals;

namespace pellox {

WebFetchTool::Args WebFetchTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.target = in.required<QString>(u"target");
    args.mode = in.optional<QString>(u"mode");
    args.selector = in.optional<QString>(u"selector");
    args.save = in.optional<QString>(u"save");
    return args;
}

WebFetchTool::WebFetchTool(std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(ToolDeclarations::webFetch())
    , m_engine(std::move(engine))
{
}

QCoro::Task<ToolResult> WebFetchTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    const QString mode = args.mode.value_or(u"text"_s);
    if (mode == u"html"_s) {
        auto work = BrowseEngine::guarded(m_engine->html(context, args.target, args.selector, args.save));
        co_return co_await std::move(work);
    }
    if (mode != u"text"_s)
        throw ToolError::badArguments(u"mode must be \"text\" or \"html\", not \"%1\""_s.arg(mode));
    auto work = BrowseEngine::guarded(m_engine->fetchText(context, args.target));
    co_return co_await std::move(work);
}

} // namespace pellox
