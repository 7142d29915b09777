/*
 * Turns one JSON call into one operation on the saved sessions of the shared BrowseEngine. execute
 * decodes the arguments and passes perform's task through BrowseEngine::guarded; perform picks the
 * engine call by the action's text.
 */
#include "BrowserKit/BrowserSessionTool.h"

#include "ToolKit/ToolError.h"

using namespace Qt::StringLiterals;

namespace pellox {

BrowserSessionTool::Args BrowserSessionTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.action = in.required<QString>(u"action");
    args.name = in.optional<QString>(u"name");
    return args;
}

BrowserSessionTool::BrowserSessionTool(std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(ToolDeclarations::browserSession())
    , m_engine(std::move(engine))
{
}

QCoro::Task<ToolResult> BrowserSessionTool::execute(QString argumentsJSON, ToolContext context)
{
    Q_UNUSED(context);
    const Args args = decodeArgs<Args>(argumentsJSON);
    // perform is a coroutine, so a ToolError it throws is kept in its task and comes out where
    // that task is awaited, not on this line.
    auto work = BrowseEngine::guarded(perform(args));
    co_return co_await std::move(work);
}

QCoro::Task<ToolResult> BrowserSessionTool::perform(Args args)
{
    const auto named = [&]() -> QString {
        if (!args.name || args.name->isEmpty())
            throw ToolError::badArguments(u"action=%1 needs a 'name'"_s.arg(args.action));
        return *args.name;
    };
    if (args.action == u"list"_s)
        co_return m_engine->listSessions();
    if (args.action == u"save"_s)
        co_return co_await m_engine->saveSession(named());
    // Unlike save and delete, load hands on an absent or empty name as it is, leaving that case to
    // the engine.
    if (args.action == u"load"_s)
        co_return co_await m_engine->loadSession(args.name);
    if (args.action == u"delete"_s)
        co_return m_engine->deleteSession(named());
    throw ToolError::badArguments(u"unknown action '%1' (list, save, load, delete)"_s.arg(args.action));
}

} // namespace pellox
