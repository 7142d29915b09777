/*
 * Drives WorktreeManager against real git repositories in temporary folders, then checks both what
 * its calls return and what git and the disk show afterwards. The fixture gives a test a fresh
 * repository, a records folder and a manager over the two, and finish() runs one coroutine to its
 * end so that a test can use its result or catch its error as in plain code. The tests go from
 * creation and refused names through removal that keeps or discards work to listing, changed
 * files, the exclude rule in the repository's info folder, and the records and locks of worktrees.
 * Setup and checks also call git directly, so the manager is not judged by its own answers alone.
 */
#include "Orchestrator/PullRequestService.h"
#include "Orchestrator/WorktreeManager.h"
#include "support/Deadlines.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

using namespace pellox;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using pellox::test::git;
using pellox::test::TempWorkspace;

namespace {

// Real git on a busy machine: the deadline only guards against a hang.
template<typename T>
T finish(QCoro::Task<T> task)
{
    // Errors thrown inside the task come out of this call, which is what the try blocks and
    // EXPECT_THROW below depend on. The task is moved in, so it can be finished once.
    return pellox::test::runTask(std::move(task), std::chrono::minutes(3));
}

// Members are built in the order they are declared and destroyed in reverse, and that order
// matters: the git configuration is isolated before anything else, repo needs ws, and manager
// needs both repo and recordsFolder.
class WorktreeManagerTest : public ::testing::Test {
protected:
    test::IsolatedGitConfig config;
    TempWorkspace ws;
    QString repo = ws.path(u"repo"_s);
    TempWorkspace recordsFolder;
    // The third argument is the folder for this manager's records. Keeping it apart from the
    // repository lets a second manager on the same repository act as another installation.
    WorktreeManager manager{repo, {}, recordsFolder.root()};

    // Runs after the members are built, so the manager is constructed while its repository does
    // not exist yet.
    void SetUp() override { test::initRepository(repo); }

    // The full refs/heads/ prefix keeps a tag or remote branch of the same name from counting. A
    // missing branch is an ordinary answer here, so the exit status is read instead of the output.
    bool branchExists(const QString &branch) const
    {
        return test::runGit(repo, {u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"refs/heads/"_s + branch}).status == 0;
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on without the
    // commit.
    void commitIn(const QString &folder, const QString &file) const
    {
        QFile out(folder + u'/' + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("work\n");
        // Closing flushes the buffered text to disk; git add would otherwise stage an empty file.
        out.close();
        git(folder, {u"add"_s, file});
        git(folder, {u"commit"_s, u"-q"_s, u"-m"_s, u"work on "_s + file});
    }
};

TEST_F(WorktreeManagerTest, CreatesTheWorktreeOnItsOwnBranchFromTheCurrentCommit)
{
    finish(manager.ensureRepo());
    const Worktree worktree = finish(manager.create(u"card-1a2b3c"_s));
    EXPECT_EQ(worktree.name, u"card-1a2b3c"_s);
    EXPECT_EQ(worktree.path, repo + u"/.pellox/worktrees/card-1a2b3c"_s);
    EXPECT_EQ(worktree.branch, u"pellox/card-1a2b3c"_s);
    // The base is the name of the branch checked out at creation, not a commit id.
    EXPECT_EQ(worktree.base, u"main"_s);
    // A detached worktree would answer "HEAD" here, so this proves that the new branch is really
    // checked out.
    EXPECT_EQ(git(worktree.path, {u"rev-parse"_s, u"--abbrev-ref"_s, u"HEAD"_s}), worktree.branch);
    EXPECT_EQ(git(worktree.path, {u"rev-parse"_s, u"HEAD"_s}), git(repo, {u"rev-parse"_s, u"HEAD"_s}));

    // A second worktree of the same name is git's to refuse.
    try {
        finish(manager.create(u"card-1a2b3c"_s));
        ADD_FAILURE() << "created twice";
    } catch (const WorktreeManager::WorktreeError &e) {
        EXPECT_EQ(e.kind(), WorktreeManager::WorktreeError::Kind::git);
        EXPECT_TRUE(e.description().startsWith(u"git: "_s)) << e.description().toStdString();
        // The prefix "git: " is 5 characters long, so a longer text means that something follows
        // it.
        EXPECT_GT(e.description().size(), 5);
    }

    // The checkout itself comes first in the list, and the refused second creation has added no
    // entry.
    EXPECT_EQ(finish(manager.list()), (QStringList{repo, worktree.path}));
}

// Sub-agents that write each get a worktree, all at once: git's adds in one
// repository must not see each other half made.
TEST_F(WorktreeManagerTest, WorktreesAskedForAtOnceAreAllMade)
{
    finish(manager.ensureRepo());
    // A QCoro task starts when its function is called, not when it is awaited, so all 24 creations
    // have been started before the first result is asked for.
    std::vector<QCoro::Task<Worktree>> asked;
    for (int i = 0; i < 24; ++i)
        asked.push_back(manager.create(u"writer-"_s + QString::number(i)));
    QStringList made{repo};
    for (auto &task : asked) {
        // Caught per task, so one failed creation is reported and the remaining tasks are still
        // run to their end.
        try {
            made << finish(std::move(task)).path;
        } catch (const Error &error) {
            ADD_FAILURE() << error.description().toStdString();
        }
    }
    // The order in which the creations finish is not fixed, so both lists are sorted first. With
    // no failure each holds 25 paths: the checkout and 24 worktrees.
    QStringList listed = finish(manager.list());
    listed.sort();
    made.sort();
    EXPECT_EQ(listed.join(u'\n').toStdString(), made.join(u'\n').toStdString());
}

TEST_F(WorktreeManagerTest, DetachedCheckoutGivesAnEmptyBase)
{
    // With HEAD detached there is no branch name to report as base, yet creation must still
    // succeed.
    git(repo, {u"checkout"_s, u"-q"_s, u"--detach"_s});
    const Worktree worktree = finish(manager.create(u"loose"_s));
    EXPECT_TRUE(worktree.base.isEmpty());
    EXPECT_TRUE(QFileInfo(worktree.path).isDir());
}

TEST_F(WorktreeManagerTest, NamesThatWouldLeaveTheWorktreeFolderAreRefused)
{
    // A name becomes both a folder under .pellox/worktrees and the last part of a branch name, so
    // it must suit both. "a/b" would nest folders, "-x" reads like an option, and git itself
    // forbids "..", a leading dot, a ".lock" ending, spaces and control characters in branch
    // names.
    const QString names[] = {u""_s,       u"../escape"_s, u"a/b"_s,  u".."_s,     u".hidden"_s,
                             u"-x"_s,     u"a..b"_s,      u"x.lock"_s, u"a b"_s, u"--upload-pack=x"_s,
                             u"tab\there"_s};
    for (const QString &name : names) {
        try {
            finish(manager.create(name));
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const WorktreeManager::WorktreeError &e) {
            // Kind::invalidName rather than Kind::git shows that the manager turned the name down
            // itself instead of passing on a failure of git.
            EXPECT_EQ(e.kind(), WorktreeManager::WorktreeError::Kind::invalidName) << name.toStdString();
        }
    }
    EXPECT_EQ(finish(manager.list()), QStringList{repo});
    EXPECT_FALSE(QFileInfo::exists(ws.path(u"escape"_s)));
    EXPECT_EQ(git(repo, {u"branch"_s, u"--list"_s, u"pellox/*"_s}), QString());
}

TEST_F(WorktreeManagerTest, PlantedLinkInPlaceOfTheWorktreeFolderIsRefused)
{
    const QString outside = ws.mkdir(u"outside"_s);
    // .pellox is a real folder and the link sits one level below it, so looking at .pellox alone
    // would not reveal it.
    QDir().mkpath(repo + u"/.pellox"_s);
    ASSERT_TRUE(QFile::link(outside, repo + u"/.pellox/worktrees"_s));
    EXPECT_THROW(finish(manager.create(u"card"_s)), Error);
    EXPECT_TRUE(QDir(outside).isEmpty());
    // The refusal has to come before git makes the branch, or a failed creation would leave one
    // behind.
    EXPECT_FALSE(branchExists(u"pellox/card"_s));
}

TEST_F(WorktreeManagerTest, RemovalPreservesUnfinishedWork)
{
    // Clean, nothing of its own: folder and branch go.
    const Worktree clean = finish(manager.create(u"clean"_s));
    // The outcome is a variant, so the comparison covers which alternative it holds as well as the
    // value inside, such as the branch name in KeptBranch.
    EXPECT_EQ(finish(manager.removePreservingWork(clean)), WorktreeManager::RemovalOutcome(WorktreeManager::RemovedClean{}));
    EXPECT_FALSE(QFileInfo::exists(clean.path));
    EXPECT_FALSE(branchExists(clean.branch));

    // A commit of its own: the branch stays.
    const Worktree committed = finish(manager.create(u"committed"_s));
    commitIn(committed.path, u"done.txt"_s);
    EXPECT_TRUE(finish(manager.hasUnmergedWork(committed)));
    EXPECT_EQ(finish(manager.removePreservingWork(committed)),
              WorktreeManager::RemovalOutcome(WorktreeManager::KeptBranch{u"pellox/committed"_s}));
    EXPECT_FALSE(QFileInfo::exists(committed.path));
    EXPECT_TRUE(branchExists(committed.branch));

    // Uncommitted work becomes a WIP commit on the kept branch.
    const Worktree dirty = finish(manager.create(u"dirty"_s));
    QFile file(dirty.path + u"/notes.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("unfinished\n");
    file.close();
    // notes.txt was never added to git; an untracked file alone already counts as unmerged work.
    EXPECT_TRUE(finish(manager.hasUnmergedWork(dirty)));
    EXPECT_EQ(finish(manager.removePreservingWork(dirty)),
              WorktreeManager::RemovalOutcome(WorktreeManager::KeptBranch{u"pellox/dirty"_s}));
    EXPECT_FALSE(QFileInfo::exists(dirty.path));
    EXPECT_EQ(git(repo, {u"log"_s, u"-1"_s, u"--format=%s"_s, u"pellox/dirty"_s}), u"pellox: WIP (session closed)"_s);
    // The file is read out of the branch's commit, which works although the worktree folder is
    // gone.
    EXPECT_EQ(git(repo, {u"show"_s, u"pellox/dirty:notes.txt"_s}), u"unfinished"_s);
}

// A repository a sandboxed command has set up to run its code or to work in
// another folder: hooks in .git/hooks, a core.worktree naming a folder
// outside. Creating a worktree and removing it with a WIP commit runs no hook
// and works in the worktree and the repository alone.
TEST_F(WorktreeManagerTest, NoPlantedHookRunsAndNoPlantedWorkTreeIsUsed)
{
    const QString marks = ws.mkdir(u"marks"_s);
    // Each script touches a file named after its own hook, so the entries in marks tell which hook
    // ran. They are planted after SetUp, and the test's own later git calls, config and ls-tree,
    // neither move a branch nor write the index, so they set off none of these hooks.
    for (const QString &hook : {u"pre-commit"_s, u"commit-msg"_s, u"post-commit"_s, u"post-checkout"_s,
                                u"reference-transaction"_s, u"post-index-change"_s})
        test::writeScript(ws, u"repo/.git/hooks/"_s + hook,
                          "touch '" + QFile::encodeName(marks) + "/" + hook.toUtf8() + "'\n");
    const QString outside = ws.mkdir(u"outside"_s);
    ws.write(u"outside/secret.txt"_s, "secret\n");
    // Git would now take the outside folder for the repository's work tree unless told otherwise.
    // The checks below would then find README missing from the worktree, or secret.txt in the WIP
    // commit.
    git(repo, {u"config"_s, u"core.worktree"_s, outside});

    finish(manager.ensureRepo());
    const Worktree dirty = finish(manager.create(u"dirty"_s));
    EXPECT_TRUE(QFileInfo::exists(dirty.path + u"/README"_s));
    // ws.write takes paths relative to the workspace root, hence the conversion of the absolute
    // worktree path.
    ws.write(QDir(ws.root()).relativeFilePath(dirty.path) + u"/notes.txt"_s, "unfinished\n");
    EXPECT_EQ(finish(manager.removePreservingWork(dirty)),
              WorktreeManager::RemovalOutcome(WorktreeManager::KeptBranch{u"pellox/dirty"_s}));
    EXPECT_EQ(git(repo, {u"ls-tree"_s, u"-r"_s, u"--name-only"_s, u"pellox/dirty"_s}), u"README\nnotes.txt"_s);
    EXPECT_EQ(QDir(marks).entryList(QDir::Files), QStringList()) << "a planted hook ran";
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"secret.txt"_s});
}

TEST_F(WorktreeManagerTest, FailedWipCommitRemovesNothing)
{
    git(repo, {u"config"_s, u"--unset"_s, u"user.name"_s});
    git(repo, {u"config"_s, u"--unset"_s, u"user.email"_s});
    // Without this setting git may make up an identity from the user and host name, and the WIP
    // commit could succeed. Creating the worktree needs no identity, so only the removal is
    // affected.
    git(repo, {u"config"_s, u"user.useConfigOnly"_s, u"true"_s});
    const Worktree dirty = finish(manager.create(u"anonymous"_s));
    ws.write(u"repo/.pellox/worktrees/anonymous/x.txt"_s, "x\n");
    // When the work cannot be committed, the outcome is KeptWorktree with the folder's path, not
    // an exception, and folder, file and branch all stay.
    EXPECT_EQ(finish(manager.removePreservingWork(dirty)),
              WorktreeManager::RemovalOutcome(WorktreeManager::KeptWorktree{dirty.path}));
    EXPECT_TRUE(QFileInfo::exists(dirty.path + u"/x.txt"_s));
    EXPECT_TRUE(branchExists(dirty.branch));
}

TEST_F(WorktreeManagerTest, RemoveDiscardsWorkAndOptionallyTheBranch)
{
    const Worktree kept = finish(manager.create(u"keep-branch"_s));
    commitIn(kept.path, u"k.txt"_s);
    // Unlike removePreservingWork, the caller decides here whether the branch survives; with keep,
    // the commit stays reachable through it.
    finish(manager.remove(kept, WorktreeManager::BranchOnRemoval::keep));
    EXPECT_FALSE(QFileInfo::exists(kept.path));
    EXPECT_TRUE(branchExists(kept.branch));

    const Worktree gone = finish(manager.create(u"gone"_s));
    commitIn(gone.path, u"g.txt"_s);
    finish(manager.remove(gone, WorktreeManager::BranchOnRemoval::remove));
    EXPECT_FALSE(QFileInfo::exists(gone.path));
    EXPECT_FALSE(branchExists(gone.branch));
    // Its branch deleted and its folder gone, a worktree holds nothing unmerged.
    EXPECT_FALSE(finish(manager.hasUnmergedWork(gone)));
}

TEST_F(WorktreeManagerTest, WorktreeValuesThatAreNotTheManagersAreLeftAlone)
{
    const Worktree real = finish(manager.create(u"victim"_s));
    // Rebuilt from stored data that names another branch, or a folder outside.
    Worktree otherBranch = real;
    // The name "victim" belongs with the branch pellox/victim, so this value contradicts itself.
    // The removal then does nothing at all: it does not throw, main survives, and the real
    // worktree folder stays as well.
    otherBranch.branch = u"main"_s;
    finish(manager.remove(otherBranch, WorktreeManager::BranchOnRemoval::remove));
    EXPECT_TRUE(branchExists(u"main"_s));
    EXPECT_TRUE(QFileInfo::exists(real.path));

    Worktree outside = real;
    outside.name = u"../../.."_s;
    outside.path = repo;
    // A value that does not match the manager's own layout is reported as kept, with the path it
    // came with, so a caller can tell that nothing was removed.
    EXPECT_EQ(finish(manager.removePreservingWork(outside)),
              WorktreeManager::RemovalOutcome(WorktreeManager::KeptWorktree{repo}));
    EXPECT_TRUE(QFileInfo::exists(repo + u"/README"_s));

    // The same worktree rebuilt from its name alone is the manager's.
    const Worktree rebuilt = manager.worktreeNamed(u"victim"_s);
    // RemovedClean also shows that the two refused calls above left the real worktree intact and
    // without changes.
    EXPECT_EQ(finish(manager.removePreservingWork(rebuilt)), WorktreeManager::RemovalOutcome(WorktreeManager::RemovedClean{}));
}

TEST_F(WorktreeManagerTest, EnsureRepoTellsWorkTreesFromOtherFolders)
{
    finish(manager.ensureRepo());
    try {
        // The temporary manager lives until the end of the full expression, and finish() completes
        // the task within it. Storing the task and finishing it in a later statement would leave
        // it with a destroyed manager. The same holds for the other temporaries in these tests.
        finish(WorktreeManager(repo + u"/.git"_s).ensureRepo());
        ADD_FAILURE() << "a .git folder passed";
    } catch (const WorktreeManager::WorktreeError &e) {
        // Inside .git, git does run but has no work tree to offer, which gives notARepo. In a
        // plain folder git itself fails, so the kind below is git and its message is passed on.
        EXPECT_EQ(e.kind(), WorktreeManager::WorktreeError::Kind::notARepo);
        EXPECT_EQ(e.description(), u"not a git repo: "_s + repo + u"/.git"_s);
    }
    try {
        finish(WorktreeManager(ws.mkdir(u"plain"_s)).ensureRepo());
        ADD_FAILURE() << "a plain folder passed";
    } catch (const WorktreeManager::WorktreeError &e) {
        EXPECT_EQ(e.kind(), WorktreeManager::WorktreeError::Kind::git);
        EXPECT_TRUE(e.description().contains(u"not a git repository"_s)) << e.description().toStdString();
    }
}

TEST_F(WorktreeManagerTest, PruneForgetsWorktreesDeletedBehindGitsBack)
{
    const Worktree worktree = finish(manager.create(u"vanished"_s));
    // Deleting the folder leaves git's own entry for the worktree in place, and git keeps listing
    // it until it is pruned.
    ASSERT_TRUE(QDir(worktree.path).removeRecursively());
    finish(manager.prune());
    EXPECT_EQ(finish(manager.list()), QStringList{repo});
}

// The start lists the worktrees of every session's folder, repository or not.
TEST_F(WorktreeManagerTest, ListingWithoutThrowingGivesTheSameFoldersOrNone)
{
    const Worktree worktree = finish(manager.create(u"listed"_s));
    EXPECT_EQ(finish(manager.listIfRepository()), std::optional(finish(manager.list())));
    EXPECT_EQ(finish(manager.listIfRepository()), std::optional(QStringList{repo, worktree.path}));
    // A folder without a repository and a path that does not exist both give nullopt, where list()
    // on a repository gives at least the checkout itself.
    EXPECT_EQ(finish(WorktreeManager(ws.mkdir(u"plain"_s)).listIfRepository()), std::nullopt);
    EXPECT_EQ(finish(WorktreeManager(ws.path(u"gone"_s)).listIfRepository()), std::nullopt);
}

TEST(WorktreeManagerPorcelain, PathsOfShortStatusLines)
{
    struct Case {
        const char *label;
        QString porcelain;
        QStringList paths;
    };
    // Two status characters and a space come before the path, so " M a.txt" gives "a.txt" and "ab
    // " has no path left and is dropped. Renames give the new name, and an arrow inside quotes
    // does not split: "a -> b" renamed to "c d" gives "c d". Octal escapes are bytes, not
    // characters: \303\244 together are the UTF-8 form of one "ä".
    const Case cases[] = {
        {"modified, renamed, quoted, too short",
         u" M a.txt\nR  old.txt -> new.txt\n?? \"with space.txt\"\nab \n"_s,
         {u"a.txt"_s, u"new.txt"_s, u"with space.txt"_s}},
        {"quoted rename whose name holds an arrow", u"R  \"a -> b\" -> \"c d\"\n"_s, {u"c d"_s}},
        {"escapes and octal UTF-8", u"?? \"q\\\"x\"\nR  \"\\303\\244.txt\" -> plain.txt\n?? \"\\303\\244.txt\"\n"_s,
         {u"q\"x"_s, u"plain.txt"_s, u"ä.txt"_s}},
        {"duplicates stay, empty lines go", u"\n M a\n\n M a\n"_s, {u"a"_s, u"a"_s}},
        {"an unterminated quote is kept as written", u"?? \"open\n"_s, {u"\"open"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WorktreeManager::changedPaths(c.porcelain), c.paths) << c.label;
}

TEST_F(WorktreeManagerTest, ChangedFilesAreTheRealNames)
{
    ws.write(u"repo/a b.txt"_s, "x\n");
    ws.write(u"repo/ä.txt"_s, "x\n");
    ws.write(u"repo/README"_s, "changed\n");
    QStringList changed = finish(manager.changedFiles(repo));
    changed.sort();
    EXPECT_EQ(changed, (QStringList{u"README"_s, u"a b.txt"_s, u"ä.txt"_s}));

    // Committing everything first leaves the rename as the one change the next call can report.
    git(repo, {u"add"_s, u"-A"_s});
    git(repo, {u"commit"_s, u"-q"_s, u"-m"_s, u"more"_s});
    // The new name holds an arrow itself, so splitting the status line at the wrong arrow would
    // give "d.txt" or part of the old name.
    git(repo, {u"mv"_s, u"a b.txt"_s, u"c -> d.txt"_s});
    EXPECT_EQ(finish(manager.changedFiles(repo)), QStringList{u"c -> d.txt"_s});
    // A folder that is no repository gives an empty list and not an error, so an empty result does
    // not prove a clean work tree.
    EXPECT_EQ(finish(manager.changedFiles(ws.mkdir(u"not-a-repo"_s))), QStringList());
}

TEST_F(WorktreeManagerTest, ChangedFilesAgainstABaseTakeInCommitsAndEveryNewFile)
{
    // Taken as a commit id before the next commit; a moving name such as HEAD would follow that
    // commit and hide committed.txt.
    const QString base = git(repo, {u"rev-parse"_s, u"HEAD"_s});
    ws.write(u"repo/committed.txt"_s, "c\n");
    git(repo, {u"add"_s, u"committed.txt"_s});
    git(repo, {u"commit"_s, u"-qm"_s, u"later"_s});
    // Everything under new/ is untracked, and git's short status would by default fold it into the
    // single entry "new/". The expected lists name each file instead.
    ws.write(u"repo/new/deep/a.txt"_s, "a\n");
    ws.write(u"repo/new/b.txt"_s, "b\n");
    ws.write(u"repo/README"_s, "changed\n");
    QStringList since = finish(manager.changedFiles(repo, base));
    since.sort();
    EXPECT_EQ(since, (QStringList{u"README"_s, u"committed.txt"_s, u"new/b.txt"_s, u"new/deep/a.txt"_s}));
    // Without a base, only what the work tree holds apart from its own commit.
    QStringList status = finish(manager.changedFiles(repo));
    status.sort();
    EXPECT_EQ(status, (QStringList{u"README"_s, u"new/b.txt"_s, u"new/deep/a.txt"_s}));
    // An unknown base gives an empty list; it does not fall back to the plain status, which would
    // still name three files.
    EXPECT_EQ(finish(manager.changedFiles(repo, u"no-such-commit"_s)), QStringList());
}

// ------------------------------------------------------------ the local exclude file

// The short status of the work tree at `folder`; empty when clean.
QString porcelain(const QString &folder)
{
    // Git leaves ignored files out of this output, so a worktree folder covered by the exclude
    // rule does not show up.
    return git(folder, {u"status"_s, u"--porcelain"_s});
}

TEST_F(WorktreeManagerTest, WorktreesAreNeverUntrackedChangesOfTheCheckout)
{
    struct Case {
        const char *label;
        std::optional<QByteArray> before; // none: no info folder at all
        QByteArray after;
    };
    // The leading slash ties the rule to the top of the work tree and the trailing slash limits it
    // to folders, so a folder of the same name deeper down is not hidden.
    const QByteArray line = "/.pellox/worktrees/\n";
    // Lines already in the file must survive unchanged. Where the last one lacks a line break, one
    // is added first, or "build" and the new rule would merge into a single wrong pattern. A rule
    // that is already there is not added again.
    const Case cases[] = {
        {"no info folder", std::nullopt, line},
        {"the user's lines, the last without a line break", "# mine\n*.log\nbuild", "# mine\n*.log\nbuild\n" + line},
        {"already named, among other lines", "*.tmp\n/.pellox/worktrees/\nout/\n", "*.tmp\n/.pellox/worktrees/\nout/\n"},
        {"empty file", "", line},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString repository = ws.path(u"cases/"_s + QString::fromLatin1(c.label));
        test::initRepository(repository);
        const QString info = repository + u"/.git/info"_s;
        // git init may put an exclude file here from its template, so the folder is removed to
        // give each case a known start. An unset before then means no folder, while an empty text
        // means an empty file.
        ASSERT_TRUE(QDir(info).removeRecursively());
        if (c.before)
            ws.write(QDir(ws.root()).relativeFilePath(info + u"/exclude"_s), *c.before);

        const WorktreeManager here(repository);
        const Worktree first = finish(here.create(u"s-0A1B2C"_s));
        ws.write(QDir(ws.root()).relativeFilePath(first.path + u"/scratch.txt"_s), "work\n");
        // The second creation finds the rule written by the first; the exact comparison below
        // fails if it is appended twice.
        finish(here.create(u"card-3D4E5F"_s));
        EXPECT_EQ(porcelain(repository), QString());
        QFile exclude(info + u"/exclude"_s);
        ASSERT_TRUE(exclude.open(QIODevice::ReadOnly));
        EXPECT_EQ(exclude.readAll(), c.after);
        // The worktree itself sees its own changes, not its neighbours.
        EXPECT_EQ(porcelain(first.path), u"?? scratch.txt"_s);
    }
}

TEST_F(WorktreeManagerTest, PullRequestReadinessOfTheCheckoutBesideAWorktreeIsClean)
{
    git(repo, {u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
    const Worktree other = finish(manager.create(u"s-ABCDEF"_s));
    ws.write(u"repo/.pellox/worktrees/s-ABCDEF/notes.txt"_s, "another session's work\n");
    const auto state = finish(PullRequestService(repo).readiness(repo, std::nullopt, std::nullopt,
                                                                  PullRequestService::RemoteLookup::skip));
    ASSERT_TRUE(state);
    // Fields not named here keep their default values, so the equality also fails if the
    // neighbouring worktree's notes.txt shows up as a change of this checkout.
    EXPECT_EQ(*state, (PRState{.branch = u"feature"_s, .base = u"main"_s}));
    // What the pull-request commit stages leaves the worktree out.
    git(repo, {u"add"_s, u"-A"_s});
    EXPECT_EQ(git(repo, {u"diff"_s, u"--cached"_s, u"--name-only"_s}), QString());
    EXPECT_TRUE(QFileInfo::exists(other.path + u"/notes.txt"_s));
}

TEST_F(WorktreeManagerTest, AWorktreeOfALinkedWorktreeWritesTheCommonExcludeFile)
{
    const QString linked = ws.path(u"linked"_s);
    git(repo, {u"worktree"_s, u"add"_s, u"-q"_s, u"-b"_s, u"topic"_s, linked});
    // The manager works from the linked worktree, so the new one goes below that folder and not
    // below the main checkout.
    const Worktree inner = finish(WorktreeManager(linked).create(u"inner"_s));
    EXPECT_EQ(inner.path, linked + u"/.pellox/worktrees/inner"_s);
    // Git reads info/exclude from the common .git folder even for a linked worktree; a rule in the
    // linked worktree's own git folder, checked next, would have no effect.
    EXPECT_EQ(ws.read(u"repo/.git/info/exclude"_s).split('\n').count("/.pellox/worktrees/"), 1);
    EXPECT_FALSE(QFileInfo::exists(repo + u"/.git/worktrees/linked/info/exclude"_s));
    EXPECT_EQ(porcelain(linked), QString());
    EXPECT_EQ(porcelain(repo), QString());
}

TEST_F(WorktreeManagerTest, AManagerOnASubfolderExcludesThatFoldersWorktrees)
{
    ws.write(u"repo/sub [x]/keep.txt"_s, "k\n");
    git(repo, {u"add"_s, u"-A"_s});
    git(repo, {u"commit"_s, u"-qm"_s, u"sub"_s});
    const Worktree worktree = finish(WorktreeManager(repo + u"/sub [x]"_s).create(u"deep"_s));
    EXPECT_TRUE(QFileInfo(worktree.path).isDir());
    EXPECT_EQ(porcelain(repo), QString());
    // The rule is written from the top of the repository, not from the subfolder. An unescaped
    // "[x]" would be a character class matching the single letter x, so the opening bracket gets a
    // backslash; the closing one needs none after that.
    EXPECT_TRUE(ws.read(u"repo/.git/info/exclude"_s).contains("\n/sub \\[x]/.pellox/worktrees/\n"));
}

} // namespace

namespace {

// The worktrees made here are recorded as this installation's, and forgotten
// once removed; a worktree made by another installation (another records
// folder) is not recorded here.
TEST_F(WorktreeManagerTest, WorktreesMadeHereAreRecordedUntilRemoved)
{
    // A reference, not a copy, so the checks below see the manager's records as they stand after
    // each creation and removal.
    const WorktreeRecords &records = manager.records();
    EXPECT_EQ(records.directory(), recordsFolder.root());
    const Worktree kept = finish(manager.create(u"s-AAAAAA"_s));
    const Worktree removed = finish(manager.create(u"s-BBBBBB"_s));
    TempWorkspace otherFolder;
    const WorktreeManager other(repo, {}, otherFolder.root());
    // Same repository, different records folder: what counts as made here follows from the records
    // folder, not from where the worktree lies.
    const Worktree foreign = finish(other.create(u"s-CCCCCC"_s));

    EXPECT_TRUE(records.isRecorded(kept.path));
    EXPECT_TRUE(records.isRecorded(QDir(repo).filePath(u"./.pellox/worktrees/s-AAAAAA"_s))) << "any spelling of the path";
    EXPECT_FALSE(records.isRecorded(foreign.path));
    EXPECT_TRUE(other.records().isRecorded(foreign.path));

    EXPECT_TRUE(std::holds_alternative<WorktreeManager::RemovedClean>(finish(manager.removePreservingWork(removed))));
    EXPECT_FALSE(records.isRecorded(removed.path));
    // Both ways of removing, this one and removePreservingWork above, have to drop the record.
    finish(manager.remove(kept, WorktreeManager::BranchOnRemoval::remove));
    EXPECT_FALSE(records.isRecorded(kept.path));
}

// A hold is a lock another process sees: held while a holder lives (this
// process or another), free once every holder has gone, even one killed.
TEST_F(WorktreeManagerTest, AWorktreeIsHeldWhileAnyProcessHoldsItsLock)
{
    const Worktree worktree = finish(manager.create(u"s-DDDDDD"_s));
    const WorktreeRecords &records = manager.records();
    EXPECT_FALSE(records.isHeld(worktree.path));

    {
        // Each hold lasts as long as the returned object. The inner scope ends both before the
        // next check, and neither shuts the other out.
        const auto first = records.hold(worktree.path);
        const auto second = records.hold(worktree.path);
        ASSERT_TRUE(first && second) << "one instance may hold a worktree twice";
        EXPECT_TRUE(records.isHeld(worktree.path));
    }
    EXPECT_FALSE(records.isHeld(worktree.path));

    // Another process holds it the way a running instance does.
    QProcess holder;
    // flock takes a shared lock on the file and runs cat under it. Nothing is written to cat's
    // input, so it waits and the lock stays taken until the process is killed.
    holder.start(u"flock"_s, {u"--shared"_s, records.lockPath(worktree.path), u"cat"_s});
    ASSERT_TRUE(holder.waitForStarted());
    // waitForStarted tells that flock is running, not that it has the lock yet, so the state is
    // polled.
    EXPECT_TRUE(test::eventually([&] { return records.isHeld(worktree.path); }));
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    // cat inherits the locked file from flock and can outlive it briefly, until its input closes,
    // so the release is polled too.
    EXPECT_TRUE(test::eventually([&] { return !records.isHeld(worktree.path); }));
    // The lock and the record are separate: losing the last holder does not make the worktree
    // forgotten.
    EXPECT_TRUE(records.isRecorded(worktree.path));
}

} // namespace
