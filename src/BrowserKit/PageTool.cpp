/*
 * Serves two tools from one class: the face chosen at construction decides the declaration, the
 * accepted actions and which arguments name the target. execute decodes the call, lets request
 * fill in the target fields, and awaits the engine's perform through BrowseEngine::guarded.
 */
#include "BrowserKit/PageTool.h"

using namespace Qt::StringLiterals;

namespace pellox {

PageTool::Args PageTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.request = BrowseEngine::Request::readShared(in);
    args.url = in.optional<QString>(u"url");
    args.path = in.optional<QString>(u"path");
    args.target = in.optional<QString>(u"target");
    return args;
}

// The base is built first, so declaration() is ready when m_actions is read from it.
PageTool::PageTool(Face face, std::shared_ptr<BrowseEngine> engine)
    : DeclaredTool(face == Face::browse ? ToolDeclarations::browse() : ToolDeclarations::browser())
    , m_face(face)
    , m_actions(BrowseEngine::declaredActions(declaration()))
    , m_engine(std::move(engine))
{
}

BrowseEngine::Request PageTool::request(Args args) const
{
    BrowseEngine::Request request = std::move(args.request);
    if (m_face == Face::browse) {
        // A web address, else a file of the workspace; a download goes to `path`.
        request.target = args.url ? args.url : args.path;
        // Set for every action: with only a path given, target and destination are the same.
        request.destination = args.path;
        request.targetArgument = u"a 'url' or a 'path'"_s;
    } else {
        // For a download the target is where in the workspace the file goes.
        (request.action == u"download"_s ? request.destination : request.target) = args.target;
        request.targetArgument = u"a 'target'"_s;
    }
    return request;
}

QCoro::Task<ToolResult> PageTool::execute(QString argumentsJSON, ToolContext context)
{
    // The request stays in this coroutine's frame until the awaited work is done.
    const BrowseEngine::Request call = request(decodeArgs<Args>(argumentsJSON));
    auto work = BrowseEngine::guarded(m_engine->perform(call, context, m_actions));
    co_return co_await std::move(work);
}

} // namespace pellox
