/*
 * Deletes one file or empty folder of the workspace and reports the outcome as a tool result. The
 * work runs as a chain of checks before anything is removed: decode the arguments, place the path
 * inside the workspace, refuse git folder paths, look the entry up, and count a folder's entries.
 * Refusals come back as error results, while paths leading outside and failed removals are thrown.
 */
#include "ToolKit/DeleteFileTool.h"

#include "ToolKit/ToolContainmentError.h"
#include "ToolKit/WorkspaceFiles.h"

#include "Support/BeneathRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

// Entries of the open folder, hidden ones included; an unreadable folder has none.
qsizetype entryCount(FileDescriptor folder)
{
    // On success the stream owns the descriptor and closedir closes it, so `folder` has to let go
    // of it. On failure `folder` is still the owner.
    DIR *stream = ::fdopendir(folder.get());
    if (!stream)
        return 0;
    folder.release();
    qsizetype count = 0;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        // readdir also lists the folder itself and its parent; counting them would make an empty
        // folder look like it had 2 entries.
        if (name != "." && name != "..")
            ++count;
    }
    ::closedir(stream);
    return count;
}

} // namespace

DeleteFileTool::Args DeleteFileTool::Args::decode(const ArgReader &in)
{
    return Args{in.required<QString>(u"path")};
}

const ToolDeclaration &DeleteFileTool::declaration()
{
    static const ToolDeclaration declaration{
        u"delete_file"_s,
        QString::fromUtf8(R"decl(Delete a file (or an empty directory) inside the workspace. Use this instead of bash `rm`. Refuses a non-empty directory — delete its contents first.)decl"),
        SafetyClass::gated,
        QString::fromUtf8(R"decl({"type":"object","properties":{
  "path":{"type":"string","description":"File or empty directory to delete (in the workspace)"}
},"required":["path"]})decl"),
        true,
    };
    return declaration;
}

DeleteFileTool::DeleteFileTool()
    : DeclaredTool(declaration())
{
}

QCoro::Task<ToolResult> DeleteFileTool::execute(QString argumentsJSON, ToolContext context)
{
    const Args args = decodeArgs<Args>(argumentsJSON);
    const ToolContext::Placement placement = context.placeContained(args.path);
    const ToolResult::Flags failed{.isError = true};
    if (const auto refusal = WorkspaceFiles::gitFolderRefusal(context, args.path))
        co_return ToolResult::text(*refusal, failed);

    std::optional<struct stat> status;
    try {
        status = placement.folder.status(placement.relative);
    } catch (const OutsideRootError &) {
        // Handled apart from the clause below, which swallows its error, so a path that leads
        // outside is not reported as a missing file.
        throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
    } catch (const std::system_error &) {
    }
    if (!status)
        co_return ToolResult::text(u"no such file: "_s + args.path, failed);

    QString previous;
    if (S_ISDIR(status->st_mode)) {
        qsizetype entries = 0;
        try {
            // Counted before the removal so the refusal can give the number: a folder holding
            // a.txt and .hidden is refused with "2 entries".
            entries = entryCount(placement.folder.open(placement.relative, O_RDONLY | O_DIRECTORY));
        } catch (const OutsideRootError &) {
            throw ToolContainmentError::outsideWorkspace(placement.location, placement.folder.folder());
        } catch (const std::system_error &) {
        }
        if (entries > 0) {
            co_return ToolResult::text(u"refused: "_s + args.path + u" is a non-empty directory ("_s
                                           + QString::number(entries) + u" entries). Delete its contents first."_s,
                                       failed);
        }
    } else {
        // Has to be read before the removal, since the preview needs the old text afterwards.
        // Without readable text, `previous` is empty.
        previous = WorkspaceFiles::readTextIfAny(context, args.path).value_or(QString());
    }

    try {
        context.remove(args.path);
    } catch (const ToolContainmentError &) {
        // Passed on unchanged; other system errors are turned into a message about deleting this
        // path.
        throw;
    } catch (const std::system_error &error) {
        throw mapFileError(error.code(), args.path, u"deleting"_s);
    }
    ToolResult result = ToolResult::text(u"deleted "_s + args.path);
    // An empty new side shows the whole old text as removed. For a folder both sides are empty.
    result.preview = ChangePreview(args.path, ChangePreview::Kind::modify, previous, QString());
    co_return result;
}

std::optional<QString> DeleteFileTool::approvalSummary(const QString &argumentsJSON) const
{
    // Arguments that do not decode give no summary here; execute decodes them again and lets the
    // error out.
    try {
        return u"Delete "_s + decodeArgs<Args>(argumentsJSON).path;
    } catch (const ToolError &) {
        return std::nullopt;
    }
}

} // namespace pellox
