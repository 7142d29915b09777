/*
 * Maps the action named in a JSON call to one method of the shared BrowseEngine. execute decodes
 * the arguments and awaits perform through BrowseEngine::guarded. perform compares the action with
 * each known name in turn, checks the arguments that action cannot do without, and returns the
 * engine's result.
 */
#include "BrowserKit/BrowserTool.h"

#include "ToolKit/ToolError.h"

using namespace Qt::StringLiterals;

namespace pellox {

// Only the action is required here, because what else is needed depends on it; perform checks
// that.
BrowserTool::Args BrowserTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.action = in.required<QString>(u"action");
    args.target = in.optional<QString>(u"target");
    args.selector = in.optional<QString>(u"selector");
    args.text = in.optional<QString>(u"text");
    args.to = in.optional<QString>(u"to");
    args.dy = in.optional<qint64>(u"dy");
    args.fullPage = in.optional<bool>(u"fullPage");
    args.script = in.optional<QString>(u"script");
    args.submit = in.optional<bool>(u"submit");
    args.clear = in.optional<bool>(u"clear");
    args.query = in.optional<QString>(u"query");
    return args;
}

BrowserTool::BrowserTool(std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(ToolDeclarations::browser())
    , m_engine(std::move(engine))
{
}

QCoro::Task<ToolResult> BrowserTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    auto work = BrowseEngine::guarded(perform(args, context));
    co_return co_await std::move(work);
}

QCoro::Task<ToolResult> BrowserTool::perform(Args args, ToolContext context)
{
    const QString &action = args.action;
    // Treats an empty string like a missing one. It runs while the engine call's arguments are
    // built, so a bad request throws before the engine is called.
    const auto needs = [&](const std::optional<QString> &value, const QString &what) -> QString {
        if (!value || value->isEmpty())
            throw ToolError::badArguments(u"action=%1 needs %2"_s.arg(action, what));
        return *value;
    };
    // The engine is kept alive by m_engine, and the coroutine holds only a pointer to this tool,
    // so the tool must outlive the task.
    BrowseEngine &engine = *m_engine;
    if (action == u"open"_s)
        co_return co_await engine.open(context, needs(args.target, u"a 'target'"_s));
    if (action == u"screenshot"_s)
        co_return co_await engine.screenshot(context, args.target, args.fullPage.value_or(false), args.selector);
    // Either argument may be absent; both go on unjudged, and the engine settles which one counts.
    if (action == u"click"_s)
        co_return co_await engine.click(args.selector, args.text);
    if (action == u"scroll"_s)
        co_return co_await engine.scroll(args.to, args.dy, args.selector);
    // Only the selector is compulsory: a call with a selector and submit=true but no text passes
    // an empty string on.
    if (action == u"type"_s)
        co_return co_await engine.type(needs(args.selector, u"a 'selector'"_s), args.text.value_or(QString()),
                                       args.submit.value_or(false), args.clear.value_or(false));
    if (action == u"evaluate"_s)
        co_return co_await engine.evaluate(context, needs(args.script, u"a 'script'"_s), args.target);
    if (action == u"diagnose"_s)
        co_return co_await engine.diagnose(context, needs(args.target, u"a 'target'"_s));
    // For a download the target is where in the workspace the file goes.
    if (action == u"download"_s)
        co_return co_await engine.download(context, args.target);
    if (action == u"open_browser"_s)
        co_return co_await engine.openBrowser(args.query);
    if (action == u"close_browser"_s)
        co_return co_await engine.closeBrowser();
    // Matching is exact and case-sensitive, so "Open" ends up here too.
    throw ToolError::badArguments(u"unknown action '%1' (open, screenshot, click, scroll, type, evaluate, diagnose, "
                                  "download, open_browser, close_browser)"_s.arg(action));
}

} // namespace pellox
