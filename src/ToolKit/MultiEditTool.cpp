/*
 * Applies a list of snippet replacements to one file's text in memory and writes the result once.
 * execute and changePreview follow the same path: decode the arguments, resolve the path, read the
 * text and run it through apply. execute then replaces the file and attaches the before and after
 * texts to its result, whereas changePreview only returns them. Because apply throws at the first
 * edit that fails, the write is reached only when all edits went through.
 */
#include "ToolKit/MultiEditTool.h"

#include "ToolKit/EditMatcher.h"
#include "ToolKit/WorkspaceFiles.h"

namespace pellox {

using namespace Qt::StringLiterals;

MultiEditTool::Edit MultiEditTool::Edit::decode(const ArgReader &in)
{
    Edit edit;
    edit.old_string = in.required<QString>(u"old_string");
    edit.new_string = in.required<QString>(u"new_string");
    edit.replace_all = in.optional<bool>(u"replace_all");
    return edit;
}

MultiEditTool::Args MultiEditTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.path = in.required<QString>(u"path");
    args.edits = in.required<QList<Edit>>(u"edits");
    return args;
}

const ToolDeclaration &MultiEditTool::declaration()
{
    static const ToolDeclaration declaration{
        u"multi_edit"_s,
        QString::fromUtf8(R"decl(Apply MULTIPLE string edits to one file in a single call, in order, atomically (all-or-nothing — if any edit doesn't match, nothing is written). Each edit's old_string must occur once unless replace_all=true; copy it verbatim (smallest unique snippet, never read_file's line-number gutter), and whitespace is matched flexibly if no exact match is found. Prefer this over several edit_file calls when changing several places in the same file.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "path":{"type":"string"},
  "edits":{"type":"array","description":"Edits applied in order","items":{"type":"object","properties":{
    "old_string":{"type":"string"},
    "new_string":{"type":"string"},
    "replace_all":{"type":"boolean"}
  },"required":["old_string","new_string"]}}
},"required":["path","edits"]})decl"),
        true,
    };
    return declaration;
}

MultiEditTool::MultiEditTool()
    : DeclaredTool(declaration())
{
}

// Order matters: on the text "a", the edits a→b then b→c give "c", but with b→c first that edit
// finds nothing and the whole call fails. An empty list returns the text unchanged.
QString MultiEditTool::apply(const QList<Edit> &edits, const QString &text, const QString &path)
{
    QString running = text;
    for (qsizetype i = 0; i < edits.size(); ++i) {
        const Edit &edit = edits.at(i);
        // A missing replace_all means false. The label counts from 1, so a failure at index 1
        // starts with "edit 2: ".
        running = EditMatcher::apply(edit.old_string, edit.new_string, {.replaceAll = edit.replace_all.value_or(false)},
                                     running, path, u"edit "_s + QString::number(i + 1) + u": "_s)
                      .content;
    }
    return running;
}

QCoro::Task<ToolResult> MultiEditTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    // Without this an empty list would rewrite the file with its own text and report success.
    if (args.edits.isEmpty())
        co_return ToolResult::text(u"no edits provided"_s, {.isError = true});
    context.resolveContained(args.path);
    const QString before = WorkspaceFiles::readText(context, args.path, u"editing"_s);
    // Must finish before replaceFile below: an exception here leaves the file as it was.
    const QString after = apply(args.edits, before, args.path);
    WorkspaceFiles::replaceFile(context, args.path, after.toUtf8(), {});
    ToolResult result = ToolResult::text(u"applied "_s + QString::number(args.edits.size()) + u" edit(s) to "_s + args.path);
    result.preview = ChangePreview(args.path, ChangePreview::Kind::modify, before, after);
    co_return result;
}

// Shows what execute would write, provided the file does not change in between, as both use the
// same apply on the same read.
std::optional<ChangePreview> MultiEditTool::changePreview(const QString &argumentsJSON, const ToolContext &context) const
{
    try {
        const Args args = decodeArgs<Args>(argumentsJSON);
        if (args.edits.isEmpty())
            return std::nullopt;
        context.resolveContained(args.path);
        const QString before = WorkspaceFiles::readText(context, args.path, u"editing"_s);
        return ChangePreview(args.path, ChangePreview::Kind::modify, before, apply(args.edits, before, args.path));
    } catch (const std::exception &) {
        // Any failure, be it bad arguments, an unreadable file or an edit without a match, means
        // no preview; the error itself surfaces when execute runs.
        return std::nullopt;
    }
}

} // namespace pellox
