/*
 * Runs Orchestrator::runParallel on a real git repository with small coroutine tasks that wait for
 * or signal one another. The tasks share a list of finished names or a flag through shared_ptr,
 * and what they leave there shows in which order they ran and whether they overlapped. Around that
 * the tests look at the worktrees under .pellox/worktrees and at the pellox/ branches after the
 * run, both kept and removed. A last test covers the JSON form of SessionID.
 */
#include "Orchestrator/Orchestrator.h"
#include "Orchestrator/SessionID.h"
#include "support/GitRepo.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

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
    return pellox::test::runTask(std::move(task), std::chrono::minutes(3));
}

// Hands control back to the event loop while it waits, which is what lets the other tasks move on.
// The timer lives in the coroutine's frame and so outlasts the suspension.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

// Finishes once `after` has finished (at once when empty), recording its name
// in `order`; commits a file in its worktree so that removal has unmerged
// work to discard.
QCoro::Task<ParallelOutcome> orderedWork(QString name, QString after, bool ok, std::shared_ptr<QStringList> order,
                                         QString worktree)
{
    // Polls the shared list and does not signal, so a name in `after` that no task ever records
    // keeps this looping until the deadline in finish ends the test.
    while (!after.isEmpty() && !order->contains(after))
        co_await sleepFor(10ms);
    QFile file(worktree + u"/"_s + name + u".txt"_s);
    file.open(QIODevice::WriteOnly);
    file.write("done\n");
    file.close();
    test::git(worktree, {u"add"_s, u"-A"_s});
    test::git(worktree, {u"commit"_s, u"-q"_s, u"-m"_s, name});
    // Recorded only after the commit, so a task that waits for this name starts its own git
    // commands when these are done.
    order->append(name);
    // The value of ok is only reported: a task told to fail has still committed its file like the
    // others.
    co_return ParallelOutcome{.ok = ok, .summary = name + u" in "_s + worktree};
}

ParallelTask task(const QString &name, const QString &after, std::shared_ptr<QStringList> order, bool ok = true)
{
    // The lambda captures by value and orderedWork takes its parameters by value, so the coroutine
    // frame owns copies of them. References would dangle once the first suspension outlives this
    // call.
    return ParallelTask{.name = name,
                        .run = [=](QString worktree) { return orderedWork(name, after, ok, order, worktree); }};
}

// Waits until `flag` is set by another task: only tasks that run at the same
// time can both finish.
QCoro::Task<ParallelOutcome> waitFor(std::shared_ptr<bool> flag)
{
    while (!*flag)
        co_await sleepFor(10ms);
    co_return ParallelOutcome{.ok = true, .summary = u"saw it"_s};
}

QCoro::Task<ParallelOutcome> setFlag(std::shared_ptr<bool> flag)
{
    // Suspends before setting the flag, so the waiter and this task both have to be in flight. If
    // tasks ran one after another with the waiter first, the flag would never be set and the run
    // would hit the deadline.
    co_await sleepFor(10ms);
    *flag = true;
    co_return ParallelOutcome{.ok = true, .summary = u"set it"_s};
}

// Fails after a suspension, while the other tasks are still running, and not at the moment it is
// started.
QCoro::Task<ParallelOutcome> throwing(QString)
{
    co_await sleepFor(1ms);
    throw Error(u"task broke"_s);
}

// Members are initialised in the order they are declared, and each one builds on those before it:
// the path comes from ws and the orchestrator from the path. The repository itself is created only
// in SetUp, after the Orchestrator has been constructed, so the constructor runs on a path that
// holds no repository yet.
class OrchestratorTest : public ::testing::Test {
protected:
    test::IsolatedGitConfig config;
    TempWorkspace ws;
    QString repo = ws.path(u"repo"_s);
    Orchestrator orchestrator{repo};

    void SetUp() override { test::initRepository(repo); }

    bool branchExists(const QString &branch) const
    {
        // The full refs/heads/ name keeps a tag or a remote branch of the same name from counting.
        // The answer is the exit status, since an absent branch is an expected result here.
        return test::runGit(repo, {u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, u"refs/heads/"_s + branch}).status == 0;
    }
};

TEST_F(OrchestratorTest, ResultsSortedByNameAndWorktreesRemovedWithTheirCommits)
{
    auto order = std::make_shared<QStringList>();
    // Three different orders are in play. The tasks are passed as b, a, C; their waits make them
    // finish as a, C, b; and the results come back as C, a, b. "C" sorts before "a" because
    // upper-case letters have lower code values, so a case-insensitive sort would fail here.
    const QList<ParallelTask> tasks{task(u"b"_s, u"C"_s, order), task(u"a"_s, QString(), order),
                                    task(u"C"_s, u"a"_s, order, false)};
    const QList<SessionResult> results = finish(orchestrator.runParallel(tasks, Orchestrator::Worktrees::remove));
    EXPECT_EQ(*order, (QStringList{u"a"_s, u"C"_s, u"b"_s}));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].name, u"C"_s);
    EXPECT_EQ(results[1].name, u"a"_s);
    EXPECT_EQ(results[2].name, u"b"_s);
    EXPECT_FALSE(results[0].outcome.ok); // a failed task neither stops the others nor the removal
    EXPECT_TRUE(results[1].outcome.ok);
    for (const SessionResult &result : results) {
        EXPECT_EQ(result.worktree, repo + u"/.pellox/worktrees/"_s + result.name);
        // The summary was built from the path handed to the task, so this ties each result to the
        // worktree its own task ran in.
        EXPECT_EQ(result.outcome.summary, result.name + u" in "_s + result.worktree);
        EXPECT_FALSE(QFileInfo::exists(result.worktree));
        EXPECT_FALSE(branchExists(u"pellox/"_s + result.name));
    }
}

TEST_F(OrchestratorTest, KeptWorktreesStayOnTheirBranches)
{
    auto order = std::make_shared<QStringList>();
    const auto results = finish(orchestrator.runParallel({task(u"x"_s, QString(), order)}, Orchestrator::Worktrees::keep));
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(results[0].worktree + u"/x.txt"_s));
    EXPECT_EQ(git(results[0].worktree, {u"rev-parse"_s, u"--abbrev-ref"_s, u"HEAD"_s}), u"pellox/x"_s);

    // The name is taken now: the next run fails before any task runs.
    auto again = std::make_shared<QStringList>();
    EXPECT_THROW(finish(orchestrator.runParallel({task(u"x"_s, QString(), again)}, Orchestrator::Worktrees::remove)),
                 WorktreeManager::WorktreeError);
    // A fresh list is used for the second run, because the first one already holds "x" and could
    // not show that nothing ran.
    EXPECT_TRUE(again->isEmpty());
}

TEST_F(OrchestratorTest, TasksRunAtTheSameTime)
{
    auto flag = std::make_shared<bool>(false);
    // Passed as waiter, setter, thrower, but sorted by name in the results: setter at 0, thrower
    // at 1, waiter at 2.
    const QList<ParallelTask> tasks{
        {.name = u"waiter"_s, .run = [flag](QString) { return waitFor(flag); }},
        {.name = u"setter"_s, .run = [flag](QString) { return setFlag(flag); }},
        {.name = u"thrower"_s, .run = throwing},
    };
    const auto results = finish(orchestrator.runParallel(tasks, Orchestrator::Worktrees::remove));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].outcome.summary, u"set it"_s);
    EXPECT_EQ(results[1].outcome.ok, false);
    // An exception from a task becomes a failed outcome that carries the error's text; it neither
    // leaves runParallel nor stops the other two.
    EXPECT_EQ(results[1].outcome.summary, u"task broke"_s);
    EXPECT_EQ(results[2].outcome.summary, u"saw it"_s);
}

TEST_F(OrchestratorTest, DuplicateNamesFailBeforeAnyTaskRuns)
{
    auto order = std::make_shared<QStringList>();
    EXPECT_THROW(finish(orchestrator.runParallel({task(u"same"_s, QString(), order), task(u"same"_s, QString(), order)},
                                                  Orchestrator::Worktrees::remove)),
                 WorktreeManager::WorktreeError);
    EXPECT_TRUE(order->isEmpty());
    // The first "same" got its worktree and branch before the second one clashed with it, and both
    // stay behind although removal was asked for. The name remains taken afterwards.
    EXPECT_TRUE(QFileInfo::exists(repo + u"/.pellox/worktrees/same"_s));
    EXPECT_TRUE(branchExists(u"pellox/same"_s));
}

TEST_F(OrchestratorTest, EmptyBatchNeedsARepositoryAndTouchesNothing)
{
    EXPECT_TRUE(finish(orchestrator.runParallel({}, Orchestrator::Worktrees::remove)).isEmpty());
    // An empty batch does not even create the .pellox folder.
    EXPECT_FALSE(QFileInfo::exists(repo + u"/.pellox"_s));
    // The folder exists but is no repository, which shows that the check is made even when there
    // is no task to run.
    const Orchestrator elsewhere(ws.mkdir(u"plain"_s));
    EXPECT_THROW(finish(elsewhere.runParallel({}, Orchestrator::Worktrees::remove)), WorktreeManager::WorktreeError);
}

TEST(SessionID, JsonIsTheUpperCaseUuidUnderRaw)
{
    const SessionID id{QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_s)};
    // QUuid prints in lower case, so the upper-case form has to be made when writing, while
    // reading accepts either case.
    EXPECT_EQ(QJsonDocument(id.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"raw":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"})"));
    EXPECT_EQ(SessionID::fromJson(id.toJson()), id);
    const QJsonObject extra{{u"raw"_s, u"6f9619ff-8b86-d011-b42d-00cf4fc964ff"_s}, {u"other"_s, 1}};
    EXPECT_EQ(SessionID::fromJson(extra), id);
    EXPECT_THROW(SessionID::fromJson(QJsonObject{}), DecodeError);
    // QUuid::fromString reports bad text by returning a null UUID and does not throw, so the
    // reader has to turn that into a DecodeError itself.
    EXPECT_THROW(SessionID::fromJson(QJsonObject{{u"raw"_s, u"not-a-uuid"_s}}), DecodeError);
    // Equal ids must hash alike, or an id rebuilt from its raw value would not be found in a QHash
    // or QSet.
    EXPECT_EQ(qHash(id), qHash(SessionID{id.raw}));
}

} // namespace
