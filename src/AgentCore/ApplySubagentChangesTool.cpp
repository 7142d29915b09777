/*
 * Brings the text files a sub-agent changed in its worktree into the workspace, one path at a
 * time. The tool looks the run up in the shared WorktreeIsolation, narrows the changed files to
 * the requested ones, and for each compares three texts: the worktree's, the workspace's and the
 * one at the base commit. A file the workspace has not touched takes the sub-agent's text, and one
 * changed on both sides goes through a git merge. Each path yields its own outcome, so one failure
 * does not stop the others. The worktree is discarded at the end unless an outcome asks to keep
 * it, so that must come after the last path.
 */
#include "AgentCore/ApplySubagentChangesTool.h"

#include "Sandbox/GitRunner.h"
#include "Support/Text.h"
#include "ToolKit/WorkspaceFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Applies to each git command separately, not to the whole run of the tool.
constexpr std::chrono::seconds gitTimeout{60};

// What became of one selected path.
struct FileOutcome {
    // Set only when the file was written; otherwise `failure` holds the line for the report.
    std::optional<ChangePreview> written{};
    QString failure{};
    bool keepsRun = false; // a conflict or a failed write: the worktree stays for another try
};

// A private temporary file holding `text`; null when it cannot be made.
std::unique_ptr<QTemporaryFile> temporaryText(const QString &text)
{
    // The X's are replaced to make the name unique. The file is deleted together with the returned
    // object, so the caller must hold it for as long as git needs the file.
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/pellox-merge-XXXXXX"_s);
    if (!file->open() || file->write(text.toUtf8()) < 0 || !file->flush())
        return nullptr;
    // Closing leaves the file on disk under its name, where git can open it by path.
    file->close();
    return file;
}

// Neither member set means that the merge could not be carried out at all, which is reported
// differently from a conflict.
struct Merge {
    std::optional<QString> text{}; // the clean merge
    bool conflict = false;
};

// A three-way merge of the two texts against their base with git, on
// temporary files, so nothing of the repository (its index) is touched.
QCoro::Task<Merge> mergeTexts(QString ours, QString base, QString theirs)
{
    // These locals live in the coroutine's frame and so outlast the wait for git below.
    const auto oursFile = temporaryText(ours);
    const auto baseFile = temporaryText(base);
    const auto theirsFile = temporaryText(theirs);
    if (!oursFile || !baseFile || !theirsFile)
        co_return Merge{};
    // With -p the merge goes to standard output instead of overwriting the first file. The order
    // of files is fixed by git: ours, base, theirs. The labels follow the same order and would
    // name the sides in conflict markers.
    const GitRunner::Result result = co_await GitRunner(QDir::tempPath()).capture(
        commandLine(u"merge-file"_s, u"-p"_s, u"-L"_s, u"workspace"_s, u"-L"_s, u"base"_s, u"-L"_s, u"sub-agent"_s,
                    oursFile->fileName(), baseFile->fileName(), theirsFile->fileName()),
        u"git"_s, gitTimeout);
    // Output that was cut short must not count as a merge, or a truncated text would be written to
    // the workspace.
    if (result.timedOut || result.outputTooLarge || result.status < 0)
        co_return Merge{};
    // git merge-file reports the number of conflicts as its status, so 2 means two overlapping
    // places. The output with its conflict markers is dropped.
    if (result.status > 0)
        co_return Merge{.text = std::nullopt, .conflict = true};
    co_return Merge{.text = result.stdout, .conflict = false};
}

// The file's text at the commit, none when the commit lacks it.
QCoro::Task<std::optional<QString>> textAtCommit(QString worktree, QString commit, QString repositoryPath)
{
    // In `commit:path` git reads the path from the repository's top, not from the current folder,
    // so the caller has to put the run's prefix in front.
    const GitRunner::Result result = co_await GitRunner(worktree).capture(
        commandLine(u"show"_s, commit + u':' + repositoryPath), u"git"_s, gitTimeout);
    if (!result.succeeded() || result.outputTooLarge)
        co_return std::nullopt;
    co_return result.stdout;
}

// The two folders differ when the workspace is a subfolder of its repository: `workspace` locates
// the files, while `worktree` and `prefix` serve the git lookup.
struct Sources {
    QString workspace; // the run's folder inside the worktree
    QString worktree;  // the worktree's top
    QString prefix;
    std::optional<QString> base;
};

// Parameters are taken by value because the coroutine suspends at git calls and must not depend on
// the caller's objects. Up to the final write every exit leaves the workspace file unchanged.
QCoro::Task<FileOutcome> applyOne(QString path, Sources sources, ToolContext context)
{
    FileOutcome outcome;
    QString destination;
    try {
        destination = context.resolveContained(path);
    } catch (const std::exception &) {
        outcome.failure = path + u": "_s + describeError(std::current_exception());
        co_return outcome;
    }
    const QString unreadable = u"could not read "_s + path + u" from the sub-agent's worktree"_s;
    // Worktree files are read as they lie: a link is never followed, so no
    // file from elsewhere can reach the workspace through one.
    const QString source = QDir::cleanPath(sources.workspace + u'/' + path);
    const QFileInfo entry(source);
    // The link test comes first and stands alone because exists() follows links: a dangling one
    // would otherwise be reported as deleted.
    if (entry.isSymLink() || (entry.exists() && !entry.isFile())) {
        outcome.failure = unreadable + u" (not a regular file)"_s;
        co_return outcome;
    }
    // Deletions are not carried over, and this outcome does not ask to keep the run.
    if (!entry.exists()) {
        outcome.failure = unreadable + u" (deleted there; the workspace file is left as it is)"_s;
        co_return outcome;
    }
    std::optional<QString> theirs;
    try {
        const ToolContext worktree(sources.worktree);
        theirs = WorkspaceFiles::readTextIfAny(worktree, source);
    } catch (const std::exception &) {
        outcome.failure = unreadable + u" ("_s + describeError(std::current_exception()) + u')';
        co_return outcome;
    }
    if (!theirs) {
        outcome.failure = unreadable + u" (not UTF-8 text; binary files are not applied)"_s;
        co_return outcome;
    }

    // exists() is false for a dangling link, so links are tested separately. Otherwise such an
    // entry would count as absent and be treated as a free place for a new file.
    const bool present = QFileInfo::exists(destination) || QFileInfo(destination).isSymLink();
    std::optional<QString> current;
    try {
        current = WorkspaceFiles::readTextIfAny(context, path);
    } catch (const std::exception &) {
        outcome.failure = path + u": "_s + describeError(std::current_exception());
        co_return outcome;
    }
    // Something is there but gave no text, so there is nothing to compare or merge and the entry
    // is left alone.
    if (present && !current) {
        outcome.failure = path + u": conflict — the workspace file is binary or unreadable and was left as it is"_s;
        outcome.keepsRun = true;
        co_return outcome;
    }
    const QString previous = current.value_or(QString());
    std::optional<QString> base;
    if (sources.base)
        base = co_await textAtCommit(sources.worktree, *sources.base, sources.prefix + path);

    QString text = *theirs;
    // Untouched means that the file is in neither the workspace nor the base, or that the
    // workspace still has the base text. With base "a", workspace "a" and sub-agent "b", "b" is
    // taken without a merge. If the workspace already has "b", the merge is skipped too.
    const bool untouched = (!present && !base) || (current && base && *current == *base);
    if (!untouched && !(current && *current == *theirs)) {
        if (!present) {
            // Deleted in the workspace since, changed by the sub-agent.
            outcome.failure = path + u": conflict — deleted in the workspace since the sub-agent started; left as it is"_s;
            outcome.keepsRun = true;
            co_return outcome;
        }
        // Without a base text both sides count as additions to an empty file.
        const Merge merged = co_await mergeTexts(previous, base.value_or(QString()), *theirs);
        if (!merged.text) {
            outcome.failure = path + (merged.conflict
                                          ? u": conflict — the workspace file changed in the same places since the "
                                            "sub-agent started; left as it is"_s
                                          : u": could not merge with the workspace file; left as it is"_s);
            outcome.keepsRun = true;
            co_return outcome;
        }
        text = *merged.text;
    }
    try {
        // Folders are created because the sub-agent may have added a file in a folder the
        // workspace lacks. A failed write keeps the run, so the same path can be tried again.
        WorkspaceFiles::replaceFile(context, path, text.toUtf8(), {.createFolders = true});
    } catch (const std::exception &) {
        outcome.failure = path + u": "_s + describeError(std::current_exception());
        outcome.keepsRun = true;
        co_return outcome;
    }
    outcome.written = ChangePreview(path, previous.isEmpty() ? ChangePreview::Kind::create : ChangePreview::Kind::modify,
                                    previous, text);
    co_return outcome;
}

} // namespace

ApplySubagentChangesTool::Args ApplySubagentChangesTool::Args::decode(const ArgReader &in)
{
    Args args;
    args.run_id = in.required<QString>(u"run_id");
    // Stays unset when the argument is absent, which execute() takes as all changed files.
    args.paths = in.optional<QStringList>(u"paths");
    return args;
}

ApplySubagentChangesTool::ApplySubagentChangesTool(std::shared_ptr<WorktreeIsolation> isolation)
    : m_isolation(std::move(isolation))
{
}

QString ApplySubagentChangesTool::name() const
{
    return toolName.toString();
}

QString ApplySubagentChangesTool::description() const
{
    return u"Apply the file changes a writer sub-agent made in its isolated worktree to the real workspace. Pass the "
           "`run_id` from the sub-agent's report (for example \"sub1-engineer\"); optionally limit the files with "
           "`paths` (default: all changed files). This is the only way a writer sub-agent's edits reach the "
           "workspace, so review the diff in its report first and apply only what you want to keep. Edits made to "
           "the workspace meanwhile are merged, never overwritten: overlapping changes are reported as conflicts "
           "and those files are left as they are."_s;
}

SafetyClass ApplySubagentChangesTool::safetyClass() const
{
    return SafetyClass::gated;
}

QString ApplySubagentChangesTool::parametersJSONSchema() const
{
    return u"{\"type\":\"object\",\"properties\":{"
           "\"run_id\":{\"type\":\"string\",\"description\":\"The writer sub-agent's run id from its report.\"},"
           "\"paths\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},"
           "\"description\":\"Optional subset of changed files to apply; omit to apply all.\"}"
           "},\"required\":[\"run_id\"]}"_s;
}

std::optional<QString> ApplySubagentChangesTool::approvalSummary(const QString &argumentsJSON) const
{
    const auto args = parse(argumentsJSON);
    if (!args)
        return std::nullopt;
    return u"Apply sub-agent changes from "_s + args->run_id + u" into the workspace"_s;
}

std::optional<ApplySubagentChangesTool::Args> ApplySubagentChangesTool::parse(const QString &argumentsJSON)
{
    // Every decoding failure becomes none, so approvalSummary() and execute() can each answer bad
    // arguments in their own way without an exception.
    try {
        return decodeArgs<Args>(argumentsJSON);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<ToolResult> ApplySubagentChangesTool::execute(QString argumentsJSON, ToolContext context)
{
    const auto args = parse(argumentsJSON);
    if (!args)
        co_return ToolResult::text(u"apply_subagent_changes: expected {\"run_id\":\"…\"}."_s, {.isError = true});
    // The coroutine holds its own reference and does not touch the member again, so the isolation
    // stays alive across the waits below.
    const std::shared_ptr<WorktreeIsolation> isolation = m_isolation;
    const QString runID = args->run_id;
    const auto workspace = isolation->workspace(runID);
    if (!workspace)
        co_return ToolResult::text(u"No retained changes for run_id "_s + runID + u". It may have been applied "_s
                                       + u"already, discarded, or that run had no isolated worktree."_s,
                                   {.isError = true});
    const QStringList changed = isolation->changes(runID);
    QStringList selection;
    // An empty list means the same as no list: all changed files.
    if (args->paths && !args->paths->isEmpty()) {
        for (const QString &path : *args->paths) {
            // Names are compared exactly, so "./a.txt" does not select "a.txt". Names that do not
            // match are dropped without a message unless nothing remains.
            if (changed.contains(path))
                selection.append(path);
        }
    } else {
        selection = changed;
    }
    if (selection.isEmpty())
        co_return ToolResult::text(u"No matching changed files to apply for "_s + runID + u". Changed files: "_s
                                       + (changed.isEmpty() ? u"(none)"_s : changed.join(u", "_s)) + u'.',
                                   {.isError = true});

    // Without a known worktree top the run's folder stands in for it, and a missing prefix becomes
    // empty. `base` may be none, in which case no base text is looked up.
    const Sources sources{.workspace = *workspace,
                          .worktree = isolation->worktree(runID).value_or(*workspace),
                          .prefix = isolation->repositoryPrefix(runID).value_or(QString()),
                          .base = isolation->baseCommit(runID)};
    QList<ChangePreview> previews;
    QStringList written;
    QStringList failures;
    bool keepRun = false;
    for (const QString &path : selection) {
        const FileOutcome outcome = co_await applyOne(path, sources, context);
        if (outcome.written) {
            previews.append(*outcome.written);
            written.append(path);
        } else {
            failures.append(outcome.failure);
        }
        // Once one path asks to keep the run, later successes do not undo it.
        keepRun = keepRun || outcome.keepsRun;
    }
    // A conflict or a failed write keeps the worktree for the rest of the turn.
    if (!keepRun)
        co_await isolation->discard(runID);

    QString text = u"Applied "_s + QString::number(written.size()) + u" file(s) from sub-agent run "_s + runID + u": "_s
        + written.join(u", "_s);
    if (!failures.isEmpty())
        text += u"\nErrors: "_s + failures.join(u"; "_s);
    if (keepRun)
        text += u"\nThe run stays retained: resolve the conflicts in the workspace, then apply its remaining files "
                "again or leave them."_s;
    // Only a call that wrote nothing is an error. With two of three files written the result is a
    // success, and the third appears under "Errors" in the text.
    ToolResult result = ToolResult::text(text, {.isError = written.isEmpty()});
    // `preview` carries the first change. The full list is added only from two changes on, so a
    // single one is not given twice.
    if (!previews.isEmpty())
        result.preview = previews.first();
    if (previews.size() > 1)
        result.previews = previews;
    co_return result;
}

} // namespace pellox
