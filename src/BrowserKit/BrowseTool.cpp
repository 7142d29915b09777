/*
 * Turns one JSON tool call into one call on the shared browse engine. `execute` decodes the
 * arguments and awaits `perform` through `BrowseEngine::guarded`; `perform` checks that the chosen
 * action has what it needs and picks the engine method by the action's name. The tool itself adds
 * only a pointer to the engine, so whatever carries over from one action to the next lives there
 * or behind it. A new action needs both a branch in `perform` and a place in the list of its
 * closing error.
 */
#include "BrowserKit/BrowseTool.h"

#include "ToolKit/ToolError.h"

using namespace Qt::StringLiterals;

namespace pellox {

// Only `action` is read as required. The rest stay empty optionals when absent, because which of
// them an action needs is decided later, in `perform`.
BrowseTool::Args BrowseTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.action = in.required<QString>(u"action");
    args.name = in.optional<QString>(u"name");
    args.url = in.optional<QString>(u"url");
    args.path = in.optional<QString>(u"path");
    args.query = in.optional<QString>(u"query");
    args.script = in.optional<QString>(u"script");
    args.save = in.optional<QString>(u"save");
    args.selector = in.optional<QString>(u"selector");
    args.text = in.optional<QString>(u"text");
    args.to = in.optional<QString>(u"to");
    args.dy = in.optional<qint64>(u"dy");
    args.fullPage = in.optional<bool>(u"fullPage");
    args.submit = in.optional<bool>(u"submit");
    args.clear = in.optional<bool>(u"clear");
    return args;
}

BrowseTool::BrowseTool(std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(ToolDeclarations::browse())
    , m_engine(std::move(engine))
{
}

QCoro::Task<ToolResult> BrowseTool::execute(QString argumentsJSON, ToolContext context)
{
    // Decoding happens before the guarded part, so arguments that do not decode throw out of this
    // task directly instead of passing through `guarded`.
    const Args args = decodeArgs<Args>(argumentsJSON);
    auto work = BrowseEngine::guarded(perform(args, context));
    co_return co_await std::move(work);
}

QCoro::Task<ToolResult> BrowseTool::perform(Args args, ToolContext context)
{
    const QString &action = args.action;
    // The page to load: a web address, else a file of the workspace.
    const std::optional<QString> target = args.url ? args.url : args.path;
    // An empty string counts as missing: `save_session` with the name "" throws
    // "action=save_session needs a 'name'" before the engine is called.
    const auto needs = [&](const std::optional<QString> &value, const QString &what) -> QString {
        if (!value || value->isEmpty())
            throw ToolError::badArguments(u"action=%1 needs %2"_s.arg(action, what));
        return *value;
    };
    BrowseEngine &engine = *m_engine;
    if (action == u"open"_s)
        co_return co_await engine.open(context, needs(target, u"a 'url' or a 'path'"_s));
    if (action == u"fetch"_s)
        co_return co_await engine.fetchText(context, needs(target, u"a 'url' or a 'path'"_s));
    if (action == u"html"_s)
        co_return co_await engine.html(context, target, args.selector, args.save);
    if (action == u"evaluate"_s)
        co_return co_await engine.evaluate(context, needs(args.script, u"a 'script'"_s), target);
    if (action == u"search"_s)
        co_return co_await engine.search(needs(args.query, u"a 'query'"_s));
    if (action == u"diagnose"_s)
        co_return co_await engine.diagnose(context, needs(target, u"a 'url' or a 'path'"_s));
    if (action == u"screenshot"_s)
        co_return co_await engine.screenshot(context, target, args.fullPage.value_or(false), args.selector);
    if (action == u"click"_s)
        co_return co_await engine.click(args.selector, args.text);
    if (action == u"scroll"_s)
        co_return co_await engine.scroll(args.to, args.dy, args.selector);
    // Only the selector is demanded. With the selector "#q" and nothing else, the engine gets an
    // empty text and false for both `submit` and `clear`.
    if (action == u"type"_s)
        co_return co_await engine.type(needs(args.selector, u"a 'selector'"_s), args.text.value_or(QString()),
                                       args.submit.value_or(false), args.clear.value_or(false));
    // Here `path` says where the download goes, not which page to load, so it is passed by itself
    // and `target` plays no part.
    if (action == u"download"_s)
        co_return co_await engine.download(context, args.path);
    if (action == u"open_browser"_s)
        co_return co_await engine.openBrowser(args.query);
    if (action == u"close_browser"_s)
        co_return co_await engine.closeBrowser();
    if (action == u"save_session"_s)
        co_return co_await engine.saveSession(needs(args.name, u"a 'name'"_s));
    if (action == u"load_session"_s)
        co_return co_await engine.loadSession(args.name);
    if (action == u"list_sessions"_s)
        co_return engine.listSessions();
    if (action == u"delete_session"_s)
        co_return engine.deleteSession(needs(args.name, u"a 'name'"_s));
    throw ToolError::badArguments(
        u"unknown action '%1' (open, fetch, html, evaluate, search, diagnose, screenshot, click, scroll, type, "
        "download, open_browser, close_browser, save_session, load_session, list_sessions, delete_session)"_s.arg(action));
}

} // namespace pellox
