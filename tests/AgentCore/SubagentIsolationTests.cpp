/*
 * Runs writing sub-agents against real git repositories and checks how their work is kept apart
 * and brought back. A dispatch gives each writer a worktree, WorktreeIsolation keeps the run's
 * folder and changed paths under its run ID, and a later apply copies or merges those files into
 * the workspace and lets the run go. The isolation object is the shared state, so the dispatch and
 * the apply of one test must use the same one. Most tests end by checking that git has no worktree
 * or branch left over. The last test replaces git with two small functions to check the run table
 * alone.
 */
#include "SubagentHarness.h"
#include "ExternalAgentKit/CodexRunner.h"
#include "ExternalAgentKit/DispatchExternalTool.h"
#include "support/LinkTrees.h"
#include "support/Processes.h"
#include "support/external/AgentStandIns.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using Reply = FakeProvider::Reply;
using S = SubagentScripts;

namespace {

QJsonObject edit(const QString &path, const QString &from, const QString &to)
{
    return {{u"path"_s, path}, {u"old_string"_s, from}, {u"new_string"_s, to}};
}

QJsonObject write(const QString &path, const QString &content)
{
    return {{u"path"_s, path}, {u"content"_s, content}};
}

// Members are built in the order they are declared: gitConfig is in place before the first git
// command runs, and repo is a path inside ws and so has to follow it.
class SubagentIsolation : public ::testing::Test {
protected:
    IsolatedGitConfig gitConfig;
    TempWorkspace ws;
    QString repo = ws.path(u"repo"_s);
    SubagentScripts scripts;
    LaneBoard board;
    Approvals approvals;
    QList<SubagentDefinition> catalog = {reader(u"explore"_s), writer(u"engineer"_s)};

    void SetUp() override
    {
        // Worktrees start from a commit, so the files a writer should find have to be committed
        // here. The ten short lines of story.txt leave enough unchanged text between the first and
        // the last line for edits at both ends to merge.
        initRepository(repo);
        ws.write(u"repo/doomed.txt"_s, "doomed\n");
        ws.write(u"repo/story.txt"_s, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
        git(repo, {u"add"_s, u"-A"_s});
        git(repo, {u"commit"_s, u"-qm"_s, u"fixtures"_s});
    }

    DispatchSubagentTool tool(std::shared_ptr<WorktreeIsolation> isolation,
                              ApprovalPolicy policy = ApprovalPolicy::autoApproveAll)
    {
        return DispatchSubagentTool([this] { return catalog; }, ToolRegistry(DefaultTools::all()),
                                    scripts.makeProvider(), approvals.answering(true), policy, {}, std::nullopt,
                                    std::move(isolation), 6, board.onProgress());
    }

    ToolResult dispatch(DispatchSubagentTool &dispatchTool, const QString &arguments, const QString &workspace,
                        CancelToken cancel = {})
    {
        // The limit is generous because these runs start real git and shell processes. The cancel
        // token is passed by value, and a call without one gets a fresh token that nobody cancels.
        return runTask(dispatchTool.execute(arguments, ToolContext(workspace, {.cancel = cancel})), 120s);
    }

    ToolResult apply(const std::shared_ptr<WorktreeIsolation> &isolation, const QString &runID,
                     const QString &workspace, const std::optional<QStringList> &paths = std::nullopt)
    {
        // A new tool for each call is enough, since what is left to apply is kept in the isolation
        // and not in the tool.
        ApplySubagentChangesTool applyTool(isolation);
        return runTask(applyTool.execute(applyArguments(runID, paths), ToolContext(workspace)), 60s);
    }

    // A committed subfolder "app" holding main.txt; its path.
    QString commitApp()
    {
        // Has to run before the dispatch: a worktree made earlier would not contain the folder.
        ws.write(u"repo/app/main.txt"_s, "main\n");
        git(repo, {u"add"_s, u"-A"_s});
        git(repo, {u"commit"_s, u"-qm"_s, u"app"_s});
        return ws.path(u"repo/app"_s);
    }

    QString readText(const QString &relative) const { return QString::fromUtf8(ws.read(relative)); }

    // What the session hands the external-agent tool: the isolation's own.
    static DispatchExternalTool::Callbacks externalCallbacks(const std::shared_ptr<WorktreeIsolation> &isolation)
    {
        // Each callback holds the isolation by shared pointer, so it stays alive as long as the
        // external tool does. Progress is left empty, as these tests do not look at it.
        return {
            .makeWorkspace = [isolation](QString runID) { return isolation->makeWorkspace(runID); },
            .recordChanges = [isolation](QString runID, QStringList paths) { return isolation->recordChanges(runID, paths); },
            .scanChanges = [isolation](QString folder) { return isolation->scanChanges(folder); },
            .onProgress = {},
        };
    }

    // No worktree folders of ours and no branches of ours are left.
    void expectNoWorktrees() const
    {
        // The porcelain listing has one "worktree " line for each worktree, the main checkout
        // included, so a count of 1 means that no others are left.
        EXPECT_EQ(git(repo, {u"worktree"_s, u"list"_s, u"--porcelain"_s}).count(u"worktree "_s), 1);
        EXPECT_EQ(git(repo, {u"branch"_s, u"--list"_s, u"pellox/*"_s}), u""_s);
    }
};

// Each of the six tasks leaves its worktree in a different state: an edit, a new file, a commit, a
// deletion, a binary file and no change. The runs are then applied one at a time, and only changes
// that can be read as text from the worktree reach the workspace.
TEST_F(SubagentIsolation, SixWritersWorkSideBySideAndTheirTextFilesComeBack)
{
    const auto isolation = makeIsolation(repo, false);
    scripts.script(u"engineer"_s, u"edit"_s,
                   {S::call(u"edit_file"_s, edit(u"README"_s, u"hello"_s, u"hello world"_s)), S::report(u"edited"_s)});
    scripts.script(u"engineer"_s, u"make"_s, {S::bash(u"printf 'made\\n' > made.txt"_s), S::report(u"made"_s)});
    // The file is committed inside the worktree, so a plain git status there would show nothing.
    // It must still be listed, which takes a comparison with the commit the worktree started from.
    scripts.script(u"engineer"_s, u"commit"_s,
                   {S::call(u"write_file"_s, write(u"committed.txt"_s, u"c\n"_s)),
                    S::bash(u"git add committed.txt && git commit -qm add"_s), S::report(u"committed"_s)});
    scripts.script(u"engineer"_s, u"delete"_s, {S::bash(u"rm doomed.txt"_s), S::report(u"deleted"_s)});
    // The doubled backslashes leave the octal escapes for the shell's printf. The byte 377 is
    // never valid in UTF-8, so the file cannot be read as text.
    scripts.script(u"engineer"_s, u"binary"_s, {S::bash(u"printf '\\000\\001\\377' > blob.bin"_s), S::report(u"binary"_s)});
    scripts.script(u"engineer"_s, u"nothing"_s, {S::report(u"nothing to do"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation);
    const ToolResult result = dispatch(dispatchTool,
                                       dispatches({{u"engineer"_s, u"edit"_s}, {u"engineer"_s, u"make"_s},
                                                   {u"engineer"_s, u"commit"_s}, {u"engineer"_s, u"delete"_s},
                                                   {u"engineer"_s, u"binary"_s}, {u"engineer"_s, u"nothing"_s}}),
                                       repo);
    EXPECT_TRUE(result.modelFacingText.startsWith(u"Dispatched 6 sub-agent(s): 6 completed.\n"_s))
        << result.modelFacingText.toStdString();
    // A command's writes are listed as the tools' edits are.
    EXPECT_TRUE(result.modelFacingText.contains(
        u"Changed files (in an isolated worktree — apply with `apply_subagent_changes` run_id=sub2-engineer):\n"
        "  ✎ made.txt\n"_s));
    // The replace call runs on the expected string, not on the result: what is searched for is the
    // README line followed by "- hello" and "+ hello world".
    EXPECT_TRUE(result.modelFacingText.contains(u"run_id=sub1-engineer):\n  ✎ README\n      hello\n"_s.replace(
                    u"      hello\n"_s, u"    - hello\n    + hello world\n"_s)))
        << result.modelFacingText.toStdString();
    // The run that changed nothing is retained as well, since its worktree exists all the same.
    EXPECT_EQ(isolation->retainedRunIDs().size(), 6);
    EXPECT_EQ(isolation->changes(u"sub3-engineer"_s), QStringList{u"committed.txt"_s});
    EXPECT_EQ(isolation->changes(u"sub4-engineer"_s), QStringList{u"doomed.txt"_s});
    // Nothing reached the workspace yet.
    EXPECT_EQ(readText(u"repo/README"_s), u"hello\n"_s);
    EXPECT_FALSE(QFile::exists(ws.path(u"repo/made.txt"_s)));

    const ToolResult edited = apply(isolation, u"sub1-engineer"_s, repo);
    EXPECT_EQ(edited.modelFacingText, u"Applied 1 file(s) from sub-agent run sub1-engineer: README"_s);
    EXPECT_EQ(edited.preview, ChangePreview(u"README"_s, ChangePreview::Kind::modify, u"hello\n"_s, u"hello world\n"_s));
    EXPECT_EQ(readText(u"repo/README"_s), u"hello world\n"_s);
    const ToolResult made = apply(isolation, u"sub2-engineer"_s, repo);
    // A file the workspace does not have yet is previewed as created, with an empty text before
    // it.
    EXPECT_EQ(made.preview, ChangePreview(u"made.txt"_s, ChangePreview::Kind::create, u""_s, u"made\n"_s));
    EXPECT_EQ(readText(u"repo/made.txt"_s), u"made\n"_s);
    EXPECT_EQ(apply(isolation, u"sub3-engineer"_s, repo).modelFacingText,
              u"Applied 1 file(s) from sub-agent run sub3-engineer: committed.txt"_s);
    EXPECT_EQ(readText(u"repo/committed.txt"_s), u"c\n"_s);

    // A deletion is listed as a change but cannot be applied: there is no file left in the
    // worktree to read. The workspace keeps its copy and the result is an error with nothing
    // applied.
    const ToolResult deleted = apply(isolation, u"sub4-engineer"_s, repo);
    EXPECT_TRUE(deleted.isError);
    EXPECT_TRUE(deleted.modelFacingText.startsWith(
        u"Applied 0 file(s) from sub-agent run sub4-engineer: \nErrors: could not read doomed.txt from the "
        "sub-agent's worktree"_s))
        << deleted.modelFacingText.toStdString();
    EXPECT_EQ(readText(u"repo/doomed.txt"_s), u"doomed\n"_s);
    const ToolResult binary = apply(isolation, u"sub5-engineer"_s, repo);
    EXPECT_TRUE(binary.isError);
    EXPECT_TRUE(binary.modelFacingText.contains(u"could not read blob.bin from the sub-agent's worktree"_s));
    EXPECT_FALSE(QFile::exists(ws.path(u"repo/blob.bin"_s)));
    EXPECT_EQ(apply(isolation, u"sub6-engineer"_s, repo).modelFacingText,
              u"No matching changed files to apply for sub6-engineer. Changed files: (none)."_s);
    // Files that could not be read do not hold a run back, so sub4 and sub5 are gone along with
    // the applied ones. Only sub6 is left, because its call found nothing to apply.
    EXPECT_EQ(isolation->retainedRunIDs(), QStringList{u"sub6-engineer"_s});
    EXPECT_EQ(apply(isolation, u"sub1-engineer"_s, repo).modelFacingText,
              u"No retained changes for run_id sub1-engineer. It may have been applied already, discarded, or that "
              "run had no isolated worktree."_s);

    runTask(isolation->discardAll());
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
    expectNoWorktrees();
}

// Both runs start from the same committed story.txt, and the user's edit comes after them. One run
// touches a line far from that edit and merges; the other touches the very same line and must not
// win over it.
TEST_F(SubagentIsolation, WorkspaceEditsMadeMeanwhileAreMergedNeverOverwritten)
{
    const auto isolation = makeIsolation(repo, false);
    scripts.script(u"engineer"_s, u"tail"_s, {S::call(u"edit_file"_s, edit(u"story.txt"_s, u"j\n"_s, u"J\n"_s)),
                                              S::report(u"tail"_s)});
    scripts.script(u"engineer"_s, u"head"_s, {S::call(u"edit_file"_s, edit(u"story.txt"_s, u"a\n"_s, u"a2\n"_s)),
                                              S::report(u"head"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation);
    dispatch(dispatchTool, dispatches({{u"engineer"_s, u"tail"_s}, {u"engineer"_s, u"head"_s}}), repo);

    // The user edits the first line meanwhile, without committing.
    ws.write(u"repo/story.txt"_s, "A\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
    // Three versions meet here: the committed text, the workspace with A in the first line and the
    // worktree with J in the last. Each side changed a different line, so the result has both.
    const ToolResult merged = apply(isolation, u"sub1-engineer"_s, repo);
    EXPECT_FALSE(merged.isError) << merged.modelFacingText.toStdString();
    EXPECT_EQ(readText(u"repo/story.txt"_s), u"A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n"_s);
    // Overlapping changes: a conflict, the file as it was, the run kept.
    const ToolResult conflict = apply(isolation, u"sub2-engineer"_s, repo);
    // The first line was "a" in the commit, is "A" in the workspace and "a2" in the run, so
    // neither can be taken without losing the other.
    EXPECT_TRUE(conflict.isError);
    EXPECT_TRUE(conflict.modelFacingText.contains(u"story.txt: conflict"_s)) << conflict.modelFacingText.toStdString();
    EXPECT_EQ(readText(u"repo/story.txt"_s), u"A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n"_s);
    EXPECT_EQ(isolation->retainedRunIDs(), QStringList{u"sub2-engineer"_s});
    // The worktree is still on disk after a conflict, so the run can be looked at or applied again
    // later.
    EXPECT_TRUE(QDir(*isolation->worktree(u"sub2-engineer"_s)).exists());
    // The user's index was never touched.
    EXPECT_EQ(git(repo, {u"diff"_s, u"--cached"_s, u"--name-only"_s}), u""_s);
    runTask(isolation->discardAll());
    expectNoWorktrees();
}

// The workspace is a folder inside the repository, while a worktree always covers the whole
// repository. Commands, recorded paths and applied files must all be relative to the matching
// folder in the worktree.
TEST_F(SubagentIsolation, AWorkspaceInASubfolderWorksInTheSameSubfolder)
{
    const QString app = commitApp();
    const auto isolation = makeIsolation(app, false);
    // where.txt takes down the folder the command ran in, which is how the test sees that the run
    // began in app and not at the top of the worktree. The ../outside.txt file lies in the
    // worktree but beyond the workspace folder.
    scripts.script(u"engineer"_s, u"sub"_s,
                   {S::call(u"edit_file"_s, edit(u"main.txt"_s, u"main"_s, u"main 2"_s)),
                    S::bash(u"printf 'new\\n' > new.txt && printf 'up\\n' > ../outside.txt && pwd > where.txt"_s),
                    S::report(u"done"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation);
    dispatch(dispatchTool, u"{\"agent\":\"engineer\",\"task\":\"sub\"}"_s, app);
    // A change outside the subfolder is still recorded, under a path that climbs out of it; it is
    // refused only on apply.
    EXPECT_EQ(isolation->changes(u"sub1-engineer"_s),
              (QStringList{u"../outside.txt"_s, u"main.txt"_s, u"new.txt"_s, u"where.txt"_s}));
    EXPECT_TRUE(isolation->workspace(u"sub1-engineer"_s)->endsWith(u"/app"_s));

    const ToolResult applied = apply(isolation, u"sub1-engineer"_s, app);
    // One refused path does not stop the others: three files are applied and the fourth is named
    // as an error. The run is let go all the same.
    EXPECT_TRUE(applied.modelFacingText.startsWith(
        u"Applied 3 file(s) from sub-agent run sub1-engineer: main.txt, new.txt, where.txt\nErrors: ../outside.txt: "_s))
        << applied.modelFacingText.toStdString();
    EXPECT_EQ(readText(u"repo/app/main.txt"_s), u"main 2\n"_s);
    EXPECT_EQ(readText(u"repo/app/new.txt"_s), u"new\n"_s);
    EXPECT_TRUE(readText(u"repo/app/where.txt"_s).trimmed().endsWith(u"/app"_s));
    EXPECT_FALSE(QFile::exists(ws.path(u"repo/outside.txt"_s)));
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
}

// A worktree can hold links that point out of it. Applying through them would copy files from
// elsewhere into the workspace, so a link itself and a path that passes through a linked folder
// are both named as errors.
TEST_F(SubagentIsolation, LinksInAWorktreeAreNamedNeverFollowed)
{
    const QString secret = ws.write(u"outside/secret.txt"_s, "private\n");
    const auto isolation = makeIsolation(repo, false);
    // Three cases in one run: a link to a file, a link to a folder one level down, and a plain
    // file that shows the rest still gets applied.
    scripts.script(u"engineer"_s, u"link"_s,
                   {S::bash(u"ln -s "_s + secret + u" link.txt && mkdir d && ln -s "_s + ws.path(u"outside"_s)
                            + u" d/far && printf 'ok\\n' > plain.txt"_s),
                    S::report(u"linked"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation);
    dispatch(dispatchTool, u"{\"agent\":\"engineer\",\"task\":\"link\"}"_s, repo);
    // The checks on link.txt below mean something only if the scan recorded it in the first place.
    ASSERT_TRUE(isolation->changes(u"sub1-engineer"_s).contains(u"link.txt"_s));
    // Whatever git reports, a path through a linked folder is refused too.
    runTask(isolation->recordChanges(u"sub1-engineer"_s, {u"d/far/secret.txt"_s}));
    const ToolResult applied = apply(isolation, u"sub1-engineer"_s, repo);
    // Paths recorded by hand were added to what the scan had found, as plain.txt is still applied
    // and link.txt is still answered for.
    EXPECT_TRUE(applied.modelFacingText.startsWith(u"Applied 1 file(s) from sub-agent run sub1-engineer: plain.txt\n"_s))
        << applied.modelFacingText.toStdString();
    EXPECT_TRUE(applied.modelFacingText.contains(u"could not read link.txt from the sub-agent's worktree"_s));
    EXPECT_TRUE(applied.modelFacingText.contains(u"could not read d/far/secret.txt from the sub-agent's worktree"_s));
    // QFileInfo::exists follows links, and the target is there, so this would notice a copied link
    // as well as a copied file.
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"repo/link.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"repo/d/far/secret.txt"_s)));
}

// A fresh repository has no commit to start a worktree from, so the writers work in the workspace
// itself. They then have to run one after the other, and since nothing separates their work from
// the user's files, the parent's approval policy applies.
TEST_F(SubagentIsolation, WithoutARepositoryCommitWritersTakeTurnsUnderTheParentsPolicy)
{
    const QString bare = ws.mkdir(u"fresh"_s);
    git(bare, {u"init"_s, u"-q"_s});
    const auto isolation = makeIsolation(bare, false);
    for (const QString &n : {u"1"_s, u"2"_s}) {
        // The pause between the two log lines leaves room for a second writer to step in. If both
        // ran at once, the log would begin with two start lines of different numbers.
        scripts.script(u"engineer"_s, u"w"_s + n,
                       {S::bash(u"echo start "_s + n + u" >> log.txt; sleep 0.3; echo end "_s + n + u" >> log.txt"_s),
                        S::call(u"write_file"_s, write(u"file"_s + n + u".txt"_s, n)), S::report(u"wrote "_s + n)});
    }
    DispatchSubagentTool dispatchTool = tool(isolation, ApprovalPolicy::manual);
    const ToolResult result =
        dispatch(dispatchTool, dispatches({{u"engineer"_s, u"w1"_s}, {u"engineer"_s, u"w2"_s}}), bare);
    const QStringList log = readText(u"fresh/log.txt"_s).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(log.size(), 4);
    // Cutting at the first space leaves the number: "start 1" and "end 1" both give 1. Equal
    // numbers in the first two lines mean that one writer ended before the other began, whichever
    // came first.
    EXPECT_EQ(log[0].section(u' ', 1), log[1].section(u' ', 1)) << log.join(u" | "_s).toStdString();
    EXPECT_EQ(readText(u"fresh/file1.txt"_s), u"1"_s);
    EXPECT_EQ(readText(u"fresh/file2.txt"_s), u"2"_s);
    EXPECT_TRUE(result.modelFacingText.contains(u"Changed files (made directly in the workspace):\n  ＋ file1.txt"_s))
        << result.modelFacingText.toStdString();
    EXPECT_FALSE(result.modelFacingText.contains(u"isolated worktree"_s));
    // Every command and write was put to the user.
    QStringList asked;
    for (const ApprovalRequest &request : *approvals.asked)
        asked.append(request.toolName);
    // One command and one file write for each of the two writers.
    EXPECT_EQ(asked.count(u"bash"_s), 2);
    EXPECT_EQ(asked.count(u"write_file"_s), 2);
    // There is no worktree to bring changes back from, so there is nothing to retain or apply.
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
}

// A worktree alone does not stop a command from reaching other folders. Only with a sandbox
// profile does a writer run without asking; without one the parent's manual policy still holds.
TEST_F(SubagentIsolation, AWriterWithoutASandboxAsksUnderTheParentsPolicy)
{
    const auto isolation = makeIsolation(repo, false);
    scripts.script(u"engineer"_s, u"ask"_s, {S::bash(u"printf 'x\\n' > x.txt"_s), S::report(u"asked"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation, ApprovalPolicy::manual);
    dispatch(dispatchTool, u"{\"agent\":\"engineer\",\"task\":\"ask\"}"_s, repo);
    // The approver answers yes, so the command goes ahead and the file it makes is recorded below.
    ASSERT_EQ(approvals.asked->size(), 1);
    EXPECT_EQ(approvals.asked->first().toolName, u"bash"_s);
    EXPECT_EQ(isolation->changes(u"sub1-engineer"_s), QStringList{u"x.txt"_s});

    // Confined by a sandbox profile, a writer asks no one.
    approvals.asked->clear();
    const auto sandboxed = makeIsolation(repo, true);
    scripts.script(u"engineer"_s, u"quiet"_s, {S::bash(u"printf 'y\\n' > y.txt"_s), S::report(u"quiet"_s)});
    // A new dispatcher starts its numbering again, so this run is sub1 as well. The two do not
    // clash because each isolation keeps its own table.
    DispatchSubagentTool quietTool = tool(sandboxed, ApprovalPolicy::manual);
    const ToolResult quiet = dispatch(quietTool, u"{\"agent\":\"engineer\",\"task\":\"quiet\"}"_s, repo);
    EXPECT_TRUE(approvals.asked->isEmpty());
    EXPECT_EQ(sandboxed->changes(u"sub1-engineer"_s), QStringList{u"y.txt"_s}) << quiet.modelFacingText.toStdString();
    // Both isolations made worktrees in the same repository, so both have to be emptied before the
    // check for leftovers.
    runTask(isolation->discardAll());
    runTask(sandboxed->discardAll());
    expectNoWorktrees();
}

// One cancel must end a run in the workspace as well as one in a worktree, together with the shell
// commands they started, and the dispatch must still return a section for each of them.
TEST_F(SubagentIsolation, StopEndsEveryRunAndItsCommands)
{
    // A plain reader has no bash, so the explorer is given it here to have a command that can be
    // stopped.
    catalog[0].allowedTools = QStringList{u"bash"_s};
    const auto isolation = makeIsolation(repo, false);
    scripts.script(u"explore"_s, u"wait"_s, {S::bash(u"sleep 30"_s), S::report(u"never"_s)});
    scripts.script(u"engineer"_s, u"wait"_s, {S::bash(u"sleep 30"_s), S::report(u"never"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation);
    // The context gets a copy of the token, and cancelling through this one reaches the runs, so
    // the copies share their state.
    const CancelToken stop;
    QCoro::Task<ToolResult> call = dispatchTool.execute(
        dispatches({{u"explore"_s, u"wait"_s}, {u"engineer"_s, u"wait"_s}}), ToolContext(repo, {.cancel = stop}));
    // Looks only at processes descended from this one, so a sleep started by something else on the
    // machine does not count.
    const auto sleeping = [] {
        int count = 0;
        for (const qint64 pid : descendantsOf(::getpid()))
            count += commandLine(pid).contains("sleep 30");
        return count;
    };
    // Both commands must be running before the stop. Cancelled any earlier, the test could pass
    // without a process ever having been ended.
    ASSERT_TRUE(eventually([&] { return sleeping() == 2; }));
    stop.cancel();
    const ToolResult result = runTask(std::move(call));
    EXPECT_TRUE(result.modelFacingText.startsWith(u"Dispatched 2 sub-agent(s): 0 completed"_s))
        << result.modelFacingText.toStdString();
    EXPECT_EQ(result.modelFacingText.count(u"### Sub-agent"_s), 2);
    ASSERT_EQ(board.lanes->size(), 2);
    // The lanes are finalized first, since a stopped run need not have sent an event that closes
    // its lane.
    for (const SubagentLane &lane : SubagentLaneReducer::finalize(*board.lanes))
        EXPECT_NE(lane.phase, SubagentLane::Phase::running);
    // Polled, because a process may take a moment to disappear after the call has returned.
    EXPECT_TRUE(eventually([&] { return sleeping() == 0; }));
    runTask(isolation->discardAll());
    expectNoWorktrees();
}

// The whole path in one go: an explorer and two confined writers under a manual policy, then
// applying the writers' runs one by one. Nobody is asked during the dispatch, and no worktree is
// left once both runs are applied.
TEST_F(SubagentIsolation, AnExplorerAndTwoWritersEndWithTheirChangesApplied)
{
    const auto isolation = makeIsolation(repo, true);
    scripts.script(u"explore"_s, u"find the story"_s,
                   {S::call(u"search"_s, {{u"query"_s, u"e"_s}}), S::report(u"story.txt holds the letters"_s)});
    scripts.script(u"engineer"_s, u"upper first"_s,
                   {S::call(u"edit_file"_s, edit(u"story.txt"_s, u"a\n"_s, u"A\n"_s)), S::report(u"first done"_s)});
    scripts.script(u"engineer"_s, u"add notes"_s,
                   {S::call(u"write_file"_s, write(u"notes/todo.md"_s, u"- more\n"_s)), S::report(u"notes done"_s)});
    DispatchSubagentTool dispatchTool = tool(isolation, ApprovalPolicy::manual);
    const ToolResult result = dispatch(dispatchTool,
                                       dispatches({{u"explore"_s, u"find the story"_s},
                                                   {u"engineer"_s, u"upper first"_s},
                                                   {u"engineer"_s, u"add notes"_s}}),
                                       repo);
    // Sections come in request order, so the explorer's is first, whichever run ended first.
    EXPECT_TRUE(result.modelFacingText.startsWith(u"Dispatched 3 sub-agent(s): 3 completed.\n\n### Sub-agent `explore`"_s));
    EXPECT_FALSE(result.modelFacingText.contains(u"Recoverable tool errors"_s)) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.endsWith(u"run_id=sub3-engineer):\n  ＋ notes/todo.md\n    + - more"_s))
        << result.modelFacingText.toStdString();
    QStringList phases;
    // Lane and phase are joined into one string, so a mismatch shows both the order and the state
    // in a single comparison.
    for (const SubagentLane &lane : *board.lanes)
        phases.append(lane.id + u':' + toString(lane.phase));
    EXPECT_EQ(phases, (QStringList{u"sub1-explore:completed"_s, u"sub2-engineer:completed"_s,
                                   u"sub3-engineer:completed"_s}));
    EXPECT_TRUE(approvals.asked->isEmpty());

    ApplySubagentChangesTool applyTool(isolation);
    EXPECT_EQ(applyTool.approvalSummary(applyArguments(u"sub2-engineer"_s)),
              u"Apply sub-agent changes from sub2-engineer into the workspace"_s);
    // Arguments without a run ID give no summary at all, where the dispatch tool falls back to a
    // general line.
    EXPECT_EQ(applyTool.approvalSummary(u"{}"_s), std::nullopt);
    EXPECT_EQ(runTask(applyTool.execute(u"nope"_s, ToolContext(repo))).modelFacingText,
              u"apply_subagent_changes: expected {\"run_id\":\"…\"}."_s);
    // README is asked for but was not changed by this run. It is passed over without an error, and
    // story.txt is applied.
    EXPECT_FALSE(apply(isolation, u"sub2-engineer"_s, repo, QStringList{u"story.txt"_s, u"README"_s}).isError);
    // An empty list of paths means no restriction, the same as leaving it out: the new note is
    // applied.
    EXPECT_FALSE(apply(isolation, u"sub3-engineer"_s, repo, QStringList{}).isError);
    EXPECT_EQ(readText(u"repo/story.txt"_s), u"A\nb\nc\nd\ne\nf\ng\nh\ni\nj\n"_s);
    EXPECT_EQ(readText(u"repo/notes/todo.md"_s), u"- more\n"_s);
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
    // No discardAll is needed here, because applying a run fully also removes its worktree and its
    // branch.
    expectNoWorktrees();
}

// Uses the isolation the way the external-agent tool does, through its callbacks: make a
// workspace, let files change in it, scan the folder and record what was found. From then on the
// run is applied like that of a sub-agent.
TEST_F(SubagentIsolation, ExternalRunsAreRecordedAndAppliedThroughTheIsolation)
{
    const QString app = commitApp();
    const auto isolation = makeIsolation(app, false);
    const DispatchExternalTool::Callbacks callbacks = externalCallbacks(isolation);
    const QString runID = DispatchExternalTool::makeRunID(ExternalAgentID::codex);
    const QString folder = runTask(callbacks.makeWorkspace(runID));
    // The folder handed out is the workspace's own subfolder inside the worktree, not the top of
    // the worktree.
    EXPECT_EQ(QFileInfo(folder).fileName(), u"app"_s);
    // What an external agent leaves behind: an edit, a new folder of files, a commit.
    QFile::remove(folder + u"/main.txt"_s);
    QDir().mkpath(folder + u"/gen/deep"_s);
    // The three files end up in states git reports differently: main.txt is tracked and modified,
    // gen/deep/a.txt is untracked in a new folder, and gen/b.txt is committed below.
    for (const auto &[path, text] : QList<std::pair<QString, QByteArray>>{
             {u"main.txt"_s, "main edited\n"}, {u"gen/deep/a.txt"_s, "a\n"}, {u"gen/b.txt"_s, "b\n"}}) {
        QFile file(folder + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    git(folder, {u"add"_s, u"gen/b.txt"_s});
    git(folder, {u"commit"_s, u"-qm"_s, u"external"_s});
    // The scan runs first and its paths are then recorded under the run ID; without the second
    // step the isolation would have nothing to apply for this run.
    runTask(callbacks.recordChanges(runID, runTask(callbacks.scanChanges(folder))));
    // Files are listed one by one, also those in an untracked folder, which git's short status
    // would give as the folder alone.
    EXPECT_EQ(isolation->changes(runID), (QStringList{u"gen/b.txt"_s, u"gen/deep/a.txt"_s, u"main.txt"_s}));

    const ToolResult applied = apply(isolation, runID, app);
    EXPECT_EQ(applied.modelFacingText, u"Applied 3 file(s) from sub-agent run "_s + runID
                                           + u": gen/b.txt, gen/deep/a.txt, main.txt"_s);
    // Several applied files are shown in previews, where the single-file applies in the first test
    // fill preview. The ASSERT guards the access through the optional that follows.
    ASSERT_TRUE(applied.previews);
    EXPECT_EQ(applied.previews->size(), 3);
    EXPECT_EQ(readText(u"repo/app/gen/deep/a.txt"_s), u"a\n"_s);
    EXPECT_EQ(readText(u"repo/app/main.txt"_s), u"main edited\n"_s);
    expectNoWorktrees();
}

// Takes a run through the real DispatchExternalTool and CodexRunner, with a small shell script
// acting as the agent, and applies it by the ID found in the isolation. The user's edit in between
// shows that external runs are merged just as sub-agent runs are.
TEST_F(SubagentIsolation, AnExternalAgentWorksInItsWorktreeAndItsRunIsAppliedByID)
{
    const auto isolation = makeIsolation(repo, false);
    // A codex that edits a file and makes one in a new folder where it is run.
    AgentStandIns agents;
    // The script notes the folder it runs in, changes the last line of story.txt, makes a file in
    // a new folder and prints its events as one JSON object a line. The quoted EVENTS marker keeps
    // the shell from expanding anything in them.
    agents.writeSignedIn(ExternalAgentID::codex,
                         "pwd -P > '" + agents.recorded() + "/cwd'\n"
                         "sed -i 's/^j$/J/' story.txt\nmkdir notes && printf 'new\\n' > notes/new.md\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}\n"
                         "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Done.\"}}\n"
                         "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}\n"
                         "EVENTS\n");
    DispatchExternalTool dispatchTool({std::make_shared<CodexRunner>(agents.env())}, externalCallbacks(isolation));
    const ToolResult result =
        runTask(dispatchTool.execute(uR"({"agent":"codex","task":"Capitalise j and start notes"})"_s, ToolContext(repo)),
                120s);

    // Exactly one run has to be there, because the ID is taken from the list next and first() on
    // an empty list has nothing to return.
    ASSERT_EQ(isolation->retainedRunIDs().size(), 1) << result.modelFacingText.toStdString();
    const QString runID = isolation->retainedRunIDs().first();
    EXPECT_TRUE(runID.startsWith(u"ext-codex-"_s)) << runID.toStdString();
    // The isolation gives its paths sorted, while the message to the model below lists story.txt
    // first; the two orders differ and are checked separately.
    EXPECT_EQ(isolation->changes(runID), (QStringList{u"notes/new.md"_s, u"story.txt"_s}));
    const QString worktree = isolation->worktree(runID).value_or(QString());
    // pwd -P prints the folder with links resolved, so the expected path has to be made canonical
    // too, or a linked temporary folder would make them differ.
    EXPECT_EQ(QString::fromUtf8(agents.read(u"cwd"_s)), QDir(worktree).canonicalPath());
    EXPECT_FALSE(result.isError) << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"Files changed (2) in its isolated worktree: story.txt, notes/new.md\n"_s))
        << result.modelFacingText.toStdString();
    EXPECT_TRUE(result.modelFacingText.contains(u"apply_subagent_changes {\"run_id\":\""_s + runID + u"\"}"_s));
    // Nothing reached the workspace; the user edits another line of the file meanwhile.
    EXPECT_FALSE(QFile::exists(ws.path(u"repo/notes/new.md"_s)));
    EXPECT_EQ(readText(u"repo/story.txt"_s), u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n"_s);
    // Only the first line changes here, and the agent changed only the last, so the apply has to
    // keep both.
    ws.write(u"repo/story.txt"_s, "A\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");

    const ToolResult applied = apply(isolation, runID, repo);
    EXPECT_EQ(applied.modelFacingText,
              u"Applied 2 file(s) from sub-agent run "_s + runID + u": notes/new.md, story.txt"_s);
    EXPECT_EQ(readText(u"repo/story.txt"_s), u"A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n"_s);
    EXPECT_EQ(readText(u"repo/notes/new.md"_s), u"new\n"_s);
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
    // The path was read with an empty string to fall back on, and an empty path does not exist
    // either. Without this line the next check could pass for the wrong reason.
    EXPECT_FALSE(worktree.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(worktree));
    expectNoWorktrees();
}

// Only the table of runs is under test, so creating a worktree is a plain mkdir and removing one
// just notes its name. No profile builder and no workspace are given.
TEST(WorktreeIsolation, TableOfRunsWithoutGit)
{
    TempWorkspace ws;
    auto removed = std::make_shared<QStringList>();
    WorktreeIsolation isolation(
        [&ws](QString name) -> QCoro::Task<QString> {
            // The isolation passes a worktree name and not the run ID, so the run "bad" arrives
            // here with the sa- prefix and a suffix. The failure must reach the caller and leave
            // no entry in the table.
            if (name.startsWith(u"sa-bad-"_s))
                throw Error(u"cannot"_s);
            co_return ws.mkdir(name);
        },
        [removed](QString folder) -> QCoro::Task<> {
            removed->append(QFileInfo(folder).fileName());
            co_return;
        });
    // Characters that do not suit a folder or branch name become dashes, here the space and the
    // slash, and six hex digits are added.
    const QString name = WorktreeIsolation::worktreeName(u"sub2-my agent/x"_s);
    EXPECT_TRUE(QRegularExpression(u"^sa-sub2-my-agent-x-[0-9A-F]{6}$"_s).match(name).hasMatch()) << name.toStdString();
    // The suffix differs from call to call, so the same run ID can be used again without meeting
    // an older worktree.
    EXPECT_NE(WorktreeIsolation::worktreeName(u"a"_s), WorktreeIsolation::worktreeName(u"a"_s));
    EXPECT_THROW(runTask(isolation.makeWorkspace(u"bad"_s)), Error);
    EXPECT_TRUE(isolation.retainedRunIDs().isEmpty());
    const QString folder = runTask(isolation.makeWorkspace(u"sub1-w"_s));
    EXPECT_EQ(isolation.workspace(u"sub1-w"_s), folder);
    EXPECT_EQ(isolation.sandboxProfile(u"sub1-w"_s), std::nullopt);
    // The empty path is dropped and the rest are sorted by character code, which puts the capital
    // B before a.
    runTask(isolation.recordChanges(u"sub1-w"_s, {u"c.txt"_s, u""_s, u"b/x.txt"_s, u"B.txt"_s, u"a.txt"_s}));
    // Changes for an ID that has no entry are ignored and do not create one.
    runTask(isolation.recordChanges(u"unknown"_s, {u"z"_s}));
    EXPECT_EQ(isolation.changes(u"sub1-w"_s), (QStringList{u"B.txt"_s, u"a.txt"_s, u"b/x.txt"_s, u"c.txt"_s}));
    EXPECT_TRUE(isolation.changes(u"unknown"_s).isEmpty());
    // The return value tells whether there was a run to discard; for an unknown ID the remove
    // function is not called.
    EXPECT_FALSE(runTask(isolation.discard(u"unknown"_s)));
    EXPECT_TRUE(runTask(isolation.discard(u"sub1-w"_s)));
    EXPECT_EQ(removed->size(), 1);
    runTask(isolation.makeWorkspace(u"sub2-w"_s));
    runTask(isolation.makeWorkspace(u"sub3-w"_s));
    auto kept = std::make_shared<QStringList>();
    // A function passed to discardAll takes the place of the isolation's own remove: both folders
    // go to kept, and removed stays at the one from before. The table is emptied either way.
    runTask(isolation.discardAll([kept](QString folder) -> QCoro::Task<> {
        kept->append(folder);
        co_return;
    }));
    EXPECT_EQ(kept->size(), 2);
    EXPECT_EQ(removed->size(), 1);
    EXPECT_TRUE(isolation.retainedRunIDs().isEmpty());
}

} // namespace
