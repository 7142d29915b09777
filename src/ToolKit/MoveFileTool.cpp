/*
 * Moves one path to another after a chain of checks that ends at the first failure. execute puts
 * both paths through containment and the git folder check, then requires the source to exist and
 * the destination to be free, and only then calls the context's move. Refusals the caller can act
 * on come back as results flagged as errors, while containment and file system failures are
 * thrown. approvalSummary reads the same arguments but touches no files.
 */
#include "ToolKit/MoveFileTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/WorkspaceFiles.h"

#include "Support/BeneathRoot.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Whether anything is at the path, links followed; a path that leads out of
// the root at this moment is the containment refusal.
bool existsAt(const ToolContext &context, const QString &path)
{
    const ToolContext::Placement placement = context.placeContained(path);
    try {
        placement.folder.status(placement.relative);
        return true;
    } catch (const OutsideRootError &) {
        // Handled apart from other errors, so that a path leading out is refused and not reported
        // as missing.
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    } catch (const std::system_error &) {
        // Every other system error counts as nothing there, a folder that may not be searched as
        // much as a missing name.
        return false;
    }
}

} // namespace

MoveFileTool::Args MoveFileTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.from = in.required<QString>(u"from");
    args.to = in.required<QString>(u"to");
    return args;
}

const ToolDeclaration &MoveFileTool::declaration()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Being static, declaration() can also be called to initialise the base class.
    static const ToolDeclaration declaration{
        u"move_file"_s,
        QString::fromUtf8(R"decl(Move or rename a file or directory within the workspace. Use this instead of bash `mv`. Creates the destination's parent directories; refuses to overwrite an existing destination.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "from":{"type":"string","description":"Existing path (in the workspace)"},
  "to":{"type":"string","description":"New path (in the workspace)"}
},"required":["from","to"]})decl"),
        true,
    };
    return declaration;
}

MoveFileTool::MoveFileTool()
    : DeclaredTool(declaration())
{
}

QCoro::Task<ToolResult> MoveFileTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // Both paths are resolved before the checks below, so a bad destination is caught even when
    // the source does not exist.
    context.resolveContained(args.from);
    context.resolveContained(args.to);
    const ToolResult::Flags failed{.isError = true};
    for (const QString &path : {args.from, args.to}) {
        if (const auto refusal = WorkspaceFiles::gitFolderRefusal(context, path))
            co_return ToolResult::text(*refusal, failed);
    }
    if (!existsAt(context, args.from))
        co_return ToolResult::text(u"no such file: "_s + args.from, failed);
    if (existsAt(context, args.to))
        co_return ToolResult::text(u"refused: "_s + args.to + u" already exists (won't overwrite)"_s, failed);
    try {
        context.move(args.from, args.to);
    } catch (const ToolContainmentError &) {
        // Passed on as it is; the handler below would otherwise be free to turn a containment
        // refusal into an ordinary file error.
        throw;
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), args.to, u"moving"_s);
    }
    co_return ToolResult::text(u"moved "_s + args.from + u" → "_s + args.to);
}

std::optional<QString> MoveFileTool::approvalSummary(const QString &argumentsJSON) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        return u"Move "_s + args.from + u" → "_s + args.to;
    } catch (const ToolError &) {
        // Unreadable arguments give no summary here; execute lets the same error out to its
        // caller.
        return std::nullopt;
    }
}

} // namespace pellox
