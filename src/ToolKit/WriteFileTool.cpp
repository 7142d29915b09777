/*
 * Writes a whole file from the model's arguments and returns the byte count with a preview of the
 * change. changePreview builds such a preview without writing, while execute reads the old text
 * afresh before it writes, so its preview reflects the file at that moment. Both share previewOf,
 * and replaceFile does the writing.
 */
#include "ToolKit/WriteFileTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/WorkspaceFiles.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// The presence of previous text decides the kind, not its length: an empty but present text still
// gives a modify.
ChangePreview previewOf(const WriteFileTool::Args &args, const std::optional<QString> &previous)
{
    return ChangePreview(args.path, previous ? ChangePreview::Kind::modify : ChangePreview::Kind::create,
                         previous.value_or(QString()), args.content);
}

} // namespace

WriteFileTool::Args WriteFileTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.path = in.required<QString>(u"path");
    args.content = in.required<QString>(u"content");
    return args;
}

const ToolDeclaration &WriteFileTool::declaration()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const ToolDeclaration declaration{
        u"write_file"_s,
        u"Create or overwrite a file with the given content."_s,
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "path":{"type":"string"},
  "content":{"type":"string"}
},"required":["path","content"]})decl"),
        true,
    };
    return declaration;
}

WriteFileTool::WriteFileTool()
    : DeclaredTool(declaration())
{
}

QCoro::Task<ToolResult> WriteFileTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    context.resolveContained(args.path);
    // Must be read before the replacement, after which the old text is gone.
    const std::optional<QString> previous = WorkspaceFiles::readTextIfAny(context, args.path);
    const QByteArray bytes = args.content.toUtf8();
    try {
        WorkspaceFiles::replaceFile(context, args.path, bytes, {.createFolders = true});
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), args.path, u"writing"_s);
    }
    // Counts UTF-8 bytes rather than characters, so the content "é" is reported as 2 bytes.
    ToolResult result = ToolResult::text(u"wrote "_s + QString::number(bytes.size()) + u" bytes to "_s + args.path);
    result.preview = previewOf(args, previous);
    co_return result;
}

std::optional<ChangePreview> WriteFileTool::changePreview(const QString &argumentsJSON, const ToolContext &context) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        context.resolveContained(args.path);
        return previewOf(args, WorkspaceFiles::readTextIfAny(context, args.path));
    } catch (const std::exception &) {
        // A failure here only means no preview; execute repeats the decoding and the path check,
        // and lets their errors reach its caller.
        return std::nullopt;
    }
}

} // namespace pellox
