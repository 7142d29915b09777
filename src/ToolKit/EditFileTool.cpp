/*
 * Replaces a snippet in an existing file, or shows what that replacement would look like. Both
 * `execute` and `changePreview` go through `plan`, which reads the file and computes the new text
 * in memory, so they apply the same matching rules. Only `execute` writes. It plans afresh from
 * the file as it is then, so its result can differ from an earlier preview if the file changed in
 * between.
 */
#include "ToolKit/EditFileTool.h"

#include "ToolKit/WorkspaceFiles.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// An edit worked out but not written; the old text is kept because the preview needs both sides.
struct PlannedEdit {
    QString before;
    EditMatcher::Result result;
};

PlannedEdit plan(const EditFileTool::Args &args, const ToolContext &context)
{
    // The return value is not used. The call comes first so that a path it refuses stops the edit
    // before the file is read.
    context.resolveContained(args.path);
    QString before = WorkspaceFiles::readText(context, args.path, u"editing"_s);
    // A missing replace_all counts as false, so a snippet found in several places is an error. The
    // label is empty because a single edit needs no prefix in its error texts.
    EditMatcher::Result result = EditMatcher::apply(args.old_string, args.new_string,
                                                    {.replaceAll = args.replace_all.value_or(false)}, before,
                                                    args.path, QString());
    return PlannedEdit{std::move(before), std::move(result)};
}

} // namespace

EditFileTool::Args EditFileTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.path = in.required<QString>(u"path");
    args.old_string = in.required<QString>(u"old_string");
    args.new_string = in.required<QString>(u"new_string");
    args.replace_all = in.optional<bool>(u"replace_all");
    return args;
}

const ToolDeclaration &EditFileTool::declaration()
{
    static const ToolDeclaration declaration{
        u"edit_file"_s,
        QString::fromUtf8(R"decl(Replace a string in a file. old_string must be unique unless replace_all=true. Copy old_string verbatim from the file (keep it to the smallest unique snippet) — but NEVER include read_file's line-number gutter; matching runs against the raw file. If no exact match is found, whitespace (indentation/blank lines) is matched flexibly as a fallback.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "path":{"type":"string"},
  "old_string":{"type":"string"},
  "new_string":{"type":"string"},
  "replace_all":{"type":"boolean"}
},"required":["path","old_string","new_string"]})decl"),
        true,
    };
    return declaration;
}

EditFileTool::EditFileTool()
    : DeclaredTool(declaration())
{
}

QCoro::Task<ToolResult> EditFileTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // A snippet that is missing or ambiguous throws here, before the write, and leaves the file
    // untouched.
    const PlannedEdit edit = plan(args, context);
    // The whole file is written again from the new text, encoded as UTF-8, not just the changed
    // part.
    WorkspaceFiles::replaceFile(context, args.path, edit.result.content.toUtf8(), {});
    QString text = u"edited "_s + args.path + u" ("_s + QString::number(edit.result.replacements) + u" replacement(s))"_s;
    // Tells the model that its copy differed from the file, although the edit succeeded.
    if (edit.result.ignoredWhitespace)
        text += u" — matched ignoring whitespace"_s;
    ToolResult result = ToolResult::text(text);
    result.preview = ChangePreview(args.path, ChangePreview::Kind::modify, edit.before, edit.result.content);
    co_return result;
}

std::optional<ChangePreview> EditFileTool::changePreview(const QString &argumentsJSON, const ToolContext &context) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        const PlannedEdit edit = plan(args, context);
        return ChangePreview(args.path, ChangePreview::Kind::modify, edit.before, edit.result.content);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace pellox
