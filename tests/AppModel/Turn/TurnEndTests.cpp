// The end of a turn, stop and cancel on a real session over a real store: a
// real agent over a scripted provider, real git worktrees for the writers'
// runs, a real Python kernel for the restart.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/SubagentLane.h"
#include "AgentCore/WorktreeIsolation.h"
#include "AppModel/Session/TurnSupport.h"
#include "KernelKit/PythonKernel.h"
#include "ModelKit/TextSanitizer.h"
#include "Orchestrator/WorktreeManager.h"
#include "support/GitRepo.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/app/PendingAnswers.h"
#include "support/app/SessionStoreFixture.h"
#include "support/model/FakeProvider.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;

namespace {

using Kind = TranscriptItem::Kind;

// The defaults are a failure with a cost of -1, which no turn in these tests reports, so a value
// that was not filled in stands out.
struct Completion {
    bool success = false;
    double cost = -1;
    QString answer;
};

// The turn as the session runs it: its events into the view model, then its end.
QCoro::Task<> drive(AgentViewModel *model, std::shared_ptr<Agent> agent, TurnTicket turn,
                    std::shared_ptr<WorktreeIsolation> isolation)
{
    model->beginTurnEvents(u"fake-model"_s);
    std::exception_ptr failure;
    // C++ allows no co_await inside a catch handler, so the exception is stored here and the end
    // of the turn is awaited after the block. This way endTurn runs on both paths, with a null
    // failure when the stream ended normally.
    try {
        EventStream<SessionEvent> events = agent->run(u"go"_s);
        while (std::optional<SessionEvent> event = co_await events.next())
            model->applySessionEvent(*event);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await model->endTurn(turn, agent, isolation, failure);
}

// Drives the session through launch, events and endTurn, and records in completions what the host
// is told. Tests either run a scripted agent through drive() or feed events by hand and pass
// endTurn a null agent.
class TurnEndTest : public pellox::test::SessionStoreFixture {
protected:
    void SetUp() override
    {
        // The callback belongs to the session object, so a test that replaces the session has to
        // call SetUp again.
        session->setOnTurnComplete([this](bool success, double cost, QString answer) {
            completions.append({success, cost, std::move(answer)});
        });
    }

    // What a launch leaves: the user's row and the running state.
    TurnTicket launch()
    {
        // The ticket is read last, when the turn is already running. It names the session the turn
        // belongs to, which is how endTurn can tell that another one has been loaded since.
        TranscriptItem row;
        row.kind = Kind::user;
        row.title = u"you"_s;
        row.body = u"go"_s;
        session->append(row);
        session->setIsRunning(true);
        return session->currentTurn();
    }

    std::shared_ptr<Agent> agent(QList<FakeProvider::Reply> replies, QList<ChatMessage> history = {})
    {
        // The replies are used up in order, one for each request to the model; the history stands
        // before the "go" that drive() sends.
        return std::make_shared<Agent>(Agent::Setup{.provider = std::make_shared<FakeProvider>(std::move(replies)),
                                                    .model = u"fake-model"_s,
                                                    .context = ToolContext(m_folder.root()),
                                                    .history = std::move(history)});
    }

    // Leaves the bodies out, so a test can check the sequence of rows and look at the one body it
    // cares about separately.
    QList<std::pair<Kind, QString>> rows() const
    {
        QList<std::pair<Kind, QString>> out;
        for (const TranscriptItem &item : session->transcript()->items())
            out.append({item.kind, item.title});
        return out;
    }

    // Uses the store and the folder of the base fixture, which are constructed before the members
    // of this class.
    std::unique_ptr<AgentViewModel> session = make(m_folder.root());
    QList<Completion> completions;
};

TEST_F(TurnEndTest, AFinishedTurnTakesBackItsHistoryGoesIdleSavesAndTellsTheHost)
{
    // Image data reaches a history in two ways, inside the text as a data URL and in
    // imageDataURLs. One earlier message carries each, so both ways of removing it are checked.
    const QString inlineImage = u"see ![chart](data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==) here"_s;
    ChatMessage earlierUser{.role = ChatMessage::Role::user, .content = u"look"_s};
    earlierUser.imageDataURLs = QStringList{u"data:image/png;base64,AAAA"_s};
    const ChatMessage earlierAnswer{.role = ChatMessage::Role::assistant, .content = inlineImage};
    const TurnTicket turn = launch();
    const auto turnAgent = agent({FakeProvider::Reply::text({u"all "_s, u"done"_s}, Usage{.promptTokens = 10,
                                                                                          .completionTokens = 2,
                                                                                          .costUSD = 0.25})},
                                 {earlierUser, earlierAnswer});
    // The agent, the card and the working message are set so that the checks below can see the end
    // clear them; left unset, those checks would pass without any clearing.
    session->setCurrentAgent(turnAgent);
    session->setDispatchCardID(QUuid::createUuid());
    session->setWorkingMessage(u"Thinking…"_s);
    runTask(drive(session.get(), turnAgent, turn, nullptr));

    EXPECT_EQ(rows(), (QList<std::pair<Kind, QString>>{{Kind::user, u"you"_s}, {Kind::assistant, u"pellox"_s}}));
    EXPECT_EQ(session->transcript()->items().last().body, u"all done"_s);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->runStartedAt());
    EXPECT_TRUE(session->workingMessage().isEmpty());
    EXPECT_FALSE(session->currentAgent());
    EXPECT_FALSE(session->dispatchCardID());
    EXPECT_FALSE(session->lastTurnErrored());

    // The history the next turn continues holds no image data.
    const QList<ChatMessage> &history = session->history();
    // Two earlier messages, the "go" of this turn and its answer. Index 3 is therefore the new
    // answer, joined from its two tokens.
    ASSERT_EQ(history.size(), 4);
    EXPECT_FALSE(history[0].imageDataURLs);
    EXPECT_FALSE(TextSanitizer::containsInlineImageData(history[1].content));
    EXPECT_EQ(history[3].content, u"all done"_s);

    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(completions[0].success);
    EXPECT_DOUBLE_EQ(completions[0].cost, 0.25);
    EXPECT_EQ(completions[0].answer, u"all done"_s);

    // Read back from the store and not from the session, to show that the save was finished by the
    // time endTurn returned. The transcript has two rows against four messages, because the
    // earlier two were given to the agent alone.
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->history.size(), 4);
    EXPECT_EQ(saved->transcript.size(), 2);
}

// The host hears the cost and the answer of the turn that ended, also when
// the next turn is launched while the end's save runs (a board's queue
// starts it as soon as the session is idle).
TEST_F(TurnEndTest, TheHostHearsTheEndedTurnsCostAndAnswerThoughTheNextStartsDuringTheSave)
{
    const TurnTicket turn = launch();
    const auto turnAgent = agent({FakeProvider::Reply::text({u"first "_s, u"answer"_s}, Usage{.promptTokens = 10,
                                                                                             .completionTokens = 2,
                                                                                             .costUSD = 0.25})});
    session->setCurrentAgent(turnAgent);
    bool relaunched = false;
    // Connected after launch(), so the first change it sees is the end of this turn going idle.
    QObject::connect(session.get(), &AgentViewModel::isRunningChanged, session.get(), [&] {
        // Launching the next turn changes the running state again. That change arrives with
        // isRunning() true and is ignored, and the flag prevents a second launch.
        if (session->isRunning() || relaunched)
            return;
        relaunched = true;
        // Queued now, so it runs while the save (on the store's thread) is awaited.
        QMetaObject::invokeMethod(
            session.get(),
            [&] {
                // Overwrites what a late read would pick up: the cost becomes 0 and the last
                // assistant row holds other words. The host still hears 0.25 and "first answer"
                // only if endTurn took both before it awaited the save.
                session->setTurnCostUSD(0.0);
                launch();
                TranscriptItem streaming;
                streaming.kind = Kind::assistant;
                streaming.title = u"pellox"_s;
                streaming.body = u"the next turn's words"_s;
                session->append(streaming);
            },
            Qt::QueuedConnection);
    });
    runTask(drive(session.get(), turnAgent, turn, nullptr));

    // Without this check the test would also pass if the next turn had never started, and so would
    // prove nothing about the overlap.
    ASSERT_TRUE(relaunched);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(completions[0].success);
    EXPECT_DOUBLE_EQ(completions[0].cost, 0.25);
    EXPECT_EQ(completions[0].answer, u"first answer"_s);
    EXPECT_TRUE(session->isRunning()) << "the next turn runs";
}

TEST_F(TurnEndTest, StreamFailuresShowOneErrorRow)
{
    // The stream can break with or without an error event before it. Either way one failure must
    // show one row, not one for the event and another for the exception.
    for (const bool errorEventFirst : {false, true}) {
        SCOPED_TRACE(errorEventFirst);
        // Each pass gets a new session, and SetUp puts the completion callback on it; the callback
        // of the first pass went with the old object.
        session = make(m_folder.root());
        SetUp();
        completions.clear();
        const TurnTicket turn = launch();
        session->beginTurnEvents(u"fake-model"_s);
        if (errorEventFirst)
            session->applySessionEvent(SessionEvent::error(u"The provider refused the request."_s));
        const std::exception_ptr failure = std::make_exception_ptr(Error(u"connection reset"_s));
        runTask(session->endTurn(turn, nullptr, nullptr, failure));

        // The event's text wins when there was one, as it says more than the broken connection
        // that followed. Otherwise the row shows the exception in its user-facing form.
        const QString expected =
            errorEventFirst ? u"The provider refused the request."_s : Agent::userFacingError(failure);
        qsizetype errorRows = 0;
        for (const TranscriptItem &item : session->transcript()->items()) {
            if (item.isError) {
                ++errorRows;
                EXPECT_EQ(item.body, expected);
            }
        }
        EXPECT_EQ(errorRows, 1);
        EXPECT_TRUE(session->lastTurnErrored());
        EXPECT_EQ(session->lastErrorMessage(), expected);
        // This turn was launched by hand, so the check ties canRetry to there being a last turn,
        // without assuming that there is one.
        EXPECT_TRUE(session->canRetry() == session->lastTurn().has_value());
        ASSERT_EQ(completions.size(), 1);
        EXPECT_FALSE(completions[0].success);
    }
}

TEST_F(TurnEndTest, StopWithQueuedRequestsReportsWhatWasRunning)
{
    // Defined as "Writer" while the lane below says "writer": the snapshot must match names
    // without regard to case to mark that lane as working in a worktree.
    session->setAvailableSubagents({SubagentDefinition{.name = u"Writer"_s,
                                                       .isolation = SubagentDefinition::Isolation::worktree},
                                    SubagentDefinition{.name = u"scout"_s}});
    const TurnTicket turn = launch();
    TranscriptItem card;
    card.kind = Kind::subagents;
    // Two lanes are still running and the third is completed, so the snapshot lists the first two
    // and leaves "old" out.
    card.subagents = {SubagentLane{.id = u"1"_s, .name = u"writer"_s, .task = u"edit"_s, .lastActivity = u"→ edit_file"_s},
                      SubagentLane{.id = u"2"_s, .name = u"scout"_s, .task = u"look"_s},
                      SubagentLane{.id = u"3"_s, .name = u"old"_s, .task = u"done"_s,
                                   .phase = SubagentLane::Phase::completed}};
    session->append(card);
    using S = TodoItem::Status;
    // Five items, of which a and b are done and c is in progress, give 2 of 5 with "c" as the
    // current one. The pending items count in the total alone.
    TranscriptItem plan;
    plan.kind = Kind::todos;
    plan.todos = {{u"a"_s, S::completed}, {u"b"_s, S::completed}, {u"c"_s, S::inProgress}, {u"d"_s, S::pending},
                  {u"e"_s, S::pending}};
    session->append(plan);
    // An empty plan after the real one must not hide it: taking simply the last plan row would
    // report 0 of 0.
    TranscriptItem emptyPlan;
    emptyPlan.kind = Kind::todos;
    session->append(emptyPlan);

    // Parked requests stand for tools that wait on the user. A stop has to answer them, or the
    // coroutines behind them would stay suspended.
    const auto approval = pellox::test::parkApproval(
        *session, ApprovalRequest{.id = QUuid::createUuid(), .toolName = u"bash"_s, .summary = u"rm -rf build"_s});
    const auto questions = pellox::test::parkQuestions(*session, {UserQuestion{.id = QUuid::createUuid(), .prompt = u"Which?"_s}});
    // The turn began ten minutes ago: the snapshot counts from its start.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-600);
    // Set after launch(), so that this start is the one the stop reads.
    session->setRunStartedAt(started);
    // Taken before and after the stop, the two readings enclose the right value, about 600
    // seconds, without a guessed tolerance. Counting from the stop itself would give nearly 0 and
    // fall outside.
    const double sinceStartBefore = double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    session->stop();
    const double sinceStartAfter = double(started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;

    // The waiting approval is answered with a no, so the command does not run after the stop.
    EXPECT_FALSE(pellox::test::answerOf(approval));
    pellox::test::answerOf(questions); // answered, so the tool goes on
    EXPECT_FALSE(session->pendingApproval());
    EXPECT_TRUE(session->pendingQuestions().isEmpty());
    EXPECT_TRUE(session->isRunning()); // only the end clears it
    ASSERT_TRUE(session->pendingStopSnapshot());
    // Copied, because endTurn clears the pending snapshot and the copy is needed below to render
    // the expected report.
    const StoppedTurnReport::Snapshot snapshot = *session->pendingStopSnapshot();
    EXPECT_EQ(snapshot.subagents,
              (QList<StoppedTurnReport::RunningSubagent>{{u"writer"_s, u"edit"_s, u"→ edit_file"_s, true},
                                                         {u"scout"_s, u"look"_s, QString(), false}}));
    EXPECT_EQ(snapshot.todosDone, 2);
    EXPECT_EQ(snapshot.todosTotal, 5);
    EXPECT_EQ(snapshot.inProgressTodos, QStringList{u"c"_s});
    EXPECT_FALSE(snapshot.activityLine); // planning
    // The time since the recorded start as the stop saw it, not since the stop's own call.
    EXPECT_TRUE(snapshot.elapsed >= sinceStartBefore && snapshot.elapsed <= sinceStartAfter)
        << snapshot.elapsed << " outside " << sinceStartBefore << "–" << sinceStartAfter;

    // The events begin only after the stop here, as when the user stops right after the launch;
    // the snapshot has to survive that.
    session->beginTurnEvents(u"fake-model"_s);
    runTask(session->endTurn(turn, nullptr, nullptr));
    const TranscriptItem &last = session->transcript()->items().last();
    EXPECT_EQ(last.kind, Kind::assistant);
    EXPECT_EQ(last.title, u"pellox"_s);
    // The report is the turn's last row and also the answer the host gets, along with success
    // false. A stop is not an error, though, so lastTurnErrored stays false.
    EXPECT_EQ(last.body, StoppedTurnReport::render(snapshot));
    EXPECT_FALSE(session->pendingStopSnapshot());
    EXPECT_FALSE(session->lastTurnErrored());
    ASSERT_EQ(completions.size(), 1);
    EXPECT_FALSE(completions[0].success);
    EXPECT_EQ(completions[0].answer, last.body);
}

TEST_F(TurnEndTest, ActivityLinesAndLateStops)
{
    launch();
    // captureStopSnapshot only reads the state, so it can be called repeatedly within one turn
    // while the activity changes between the calls.
    session->setCurrentToolActivity(Activity::reading);
    EXPECT_EQ(session->captureStopSnapshot().activityLine, u"Was reading."_s);
    session->setCurrentToolActivity(Activity::runningCode);
    EXPECT_EQ(session->captureStopSnapshot().activityLine, u"Was running code."_s);
    // Running code is still the recorded activity, but a pending approval takes precedence and
    // leaves the line empty.
    pellox::test::parkApproval(*session, ApprovalRequest{.id = QUuid::createUuid(), .toolName = u"bash"_s});
    EXPECT_FALSE(session->captureStopSnapshot().activityLine); // waiting for the user
    session->cancelPendingApproval();

    // A stop after the turn completed shows no report; idle, stop does nothing.
    const TurnTicket turn = session->currentTurn();
    session->beginTurnEvents(u"fake-model"_s);
    session->applySessionEvent(SessionEvent::token(u"done"_s));
    // The turn is complete but endTurn has not run, so the session still counts as running and the
    // stop does reach it. The finished answer must then stand with no report after it.
    session->applySessionEvent(SessionEvent::turnComplete());
    session->stop();
    runTask(session->endTurn(turn, nullptr, nullptr));
    EXPECT_EQ(rows(), (QList<std::pair<Kind, QString>>{{Kind::user, u"you"_s}, {Kind::assistant, u"pellox"_s}}));
    EXPECT_EQ(session->transcript()->items().last().body, u"done"_s);
    EXPECT_FALSE(session->pendingStopSnapshot());
    session->stop();
    EXPECT_FALSE(session->pendingStopSnapshot());
}

TEST_F(TurnEndTest, TheFinalAnswerIsNoLiveStatusAside)
{
    const TurnTicket turn = launch();
    session->beginTurnEvents(u"fake-model"_s);
    session->applySessionEvent(SessionEvent::token(u"the result"_s));
    session->applySessionEvent(SessionEvent::turnComplete());
    // Closes the answer's row first, so that the aside comes after it as a row of its own, the way
    // a late status line would.
    session->finalizeAssistant();
    TranscriptItem aside;
    aside.kind = Kind::assistant;
    aside.title = u"pellox"_s;
    aside.body = u"Still running the tests."_s;
    // Kind and title equal those of the answer, so this flag alone tells the two apart. Taking the
    // last assistant row would hand the host "Still running the tests."
    aside.isAside = true;
    session->append(aside);
    runTask(session->endTurn(turn, nullptr, nullptr));
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(completions[0].success);
    EXPECT_EQ(completions[0].answer, u"the result"_s);
}

TEST_F(TurnEndTest, KernelRestartWithAndWithoutAKernel)
{
    // Compares the whole text of the row and adds up the matches, so that a second restart shows
    // as a count of 2.
    const auto kernelRows = [this] {
        qsizetype count = 0;
        for (const TranscriptItem &item : session->transcript()->items())
            count += item.kind == Kind::system && item.title == u"kernel"_s
                && item.body == u"Kernel restarted — state cleared."_s;
        return count;
    };
    // No kernel has been set yet: the row appears at once, and it is the only one in the
    // transcript.
    session->restartKernel();
    EXPECT_EQ(kernelRows(), 1);
    EXPECT_EQ(session->transcript()->items().size(), 1);

    const auto kernel = std::make_shared<PythonKernel>(m_folder.root());
    session->setKernel(kernel);
    ASSERT_FALSE(runTask(kernel->execute(u"kept = 41"_s), std::chrono::seconds(60)).isError);
    session->restartKernel();
    // With a kernel the restart goes on after the call has returned, so the row is polled for. It
    // also marks when the kernel can be used again below.
    ASSERT_TRUE(pellox::test::eventually([&] { return kernelRows() == 2; }, std::chrono::seconds(60)));
    // The restart keeps the same kernel object, so others who hold the pointer stay connected;
    // just its Python state is gone, which the next call shows.
    EXPECT_EQ(session->kernel(), kernel);
    const ExecResult after = runTask(kernel->execute(u"print('kept' in globals())"_s), std::chrono::seconds(60));
    EXPECT_EQ(after.stdoutText.trimmed(), u"False"_s);
    // Ends the Python process within the test and does not leave that to the destructor.
    runTask(kernel->shutdown(), std::chrono::seconds(30));
}

TEST_F(TurnEndTest, TearDownBrowserWithoutOneChangesNothing)
{
    // The result tells whether there was a browser to take down: false here, true once
    // ensureBrowser has made one.
    EXPECT_FALSE(runTask(session->tearDownBrowser()));
    session->ensureBrowser(true);
    // The override is set by hand to show that the teardown resets it as well; otherwise the next
    // browser would inherit the visibility chosen for this one.
    session->setBrowserVisibleOverride(true);
    EXPECT_TRUE(runTask(session->tearDownBrowser()));
    EXPECT_FALSE(session->browser());
    EXPECT_FALSE(session->browserVisible());
    EXPECT_FALSE(session->browserVisibleOverride());
}

// Writers' worktrees in a real repository, made and removed as the turn's
// isolation does: removing one takes its branch.
class WriterWorktreesTest : public TurnEndTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, as it registers the completion callback these tests also
        // rely on.
        TurnEndTest::SetUp();
        pellox::test::initRepository(m_folder.root());
        const WorktreeManager manager(m_folder.root());
        isolation = std::make_shared<WorktreeIsolation>(
            [manager](QString name) -> QCoro::Task<QString> {
                // The inner lambda captures nothing and takes both values as parameters, which are
                // copied into the coroutine's frame. A capturing coroutine would read them from
                // its closure after a suspension, when that closure may be gone.
                return [](WorktreeManager manager, QString name) -> QCoro::Task<QString> {
                    const Worktree made = co_await manager.create(name);
                    co_return made.path;
                }(manager, std::move(name));
            },
            [manager](QString folder) -> QCoro::Task<> {
                // The isolation knows a run by its folder, the manager by a worktree's name, so
                // the last part of the path is turned back into a worktree.
                return manager.remove(manager.worktreeNamed(QDir(folder).dirName()),
                                      WorktreeManager::BranchOnRemoval::remove);
            },
            WorktreeIsolation::ProfileBuilder{}, m_folder.root());
    }

    QStringList branches() const
    {
        // Lists just the branches under pellox/, so the repository's own branch does not count.
        // Skipping empty parts matters when there are none: splitting an empty output would
        // otherwise give one empty name.
        return pellox::test::git(m_folder.root(), {u"branch"_s, u"--list"_s, u"pellox/*"_s, u"--format=%(refname:short)"_s})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Three runs: one with unapplied work, one without changes, one applied (discarded).
    QString makeRuns()
    {
        // The run whose work is never applied; its folder is returned so that a test can check
        // that it goes away at the end of the turn.
        const QString unapplied = runTask(isolation->makeWorkspace(u"run-a"_s));
        QFile file(unapplied + u"/feature.txt"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("new work\n");
        file.close();
        // Tells the isolation that this run changed a file. No such call is made for run-b, which
        // stands for a writer that changed nothing.
        runTask(isolation->recordChanges(u"run-a"_s, {u"feature.txt"_s}));
        runTask(isolation->makeWorkspace(u"run-b"_s));
        runTask(isolation->makeWorkspace(u"run-c"_s));
        EXPECT_TRUE(runTask(isolation->discard(u"run-c"_s)));
        // Three runs were made and discarding run-c took its branch, so run-a and run-b are left
        // when the turn ends.
        EXPECT_EQ(branches().size(), 2);
        return unapplied;
    }

    std::shared_ptr<WorktreeIsolation> isolation;
};

TEST_F(WriterWorktreesTest, UnappliedWorkSurvivesOnAKeptBranch)
{
    const QString unapplied = makeRuns();
    const TurnTicket turn = launch();
    session->beginTurnEvents(u"fake-model"_s);
    runTask(session->endTurn(turn, nullptr, isolation), std::chrono::seconds(60));

    // The end removes every worktree folder, and the work lives on in a branch alone. The
    // unchanged run-b leaves no branch, so one of the two remains.
    EXPECT_FALSE(QFileInfo::exists(unapplied));
    EXPECT_TRUE(isolation->retainedRunIDs().isEmpty());
    const QStringList kept = branches();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].startsWith(u"pellox/sa-run-a-"_s));
    // Reads the file out of the branch and not from a folder, so the new file must have been
    // committed before its worktree was removed.
    EXPECT_EQ(pellox::test::git(m_folder.root(), {u"show"_s, kept[0] + u":feature.txt"_s}), u"new work"_s);
    // An ordinary end tells of the kept branch in a system row, which is a notice and not an
    // error.
    const TranscriptItem &last = session->transcript()->items().last();
    EXPECT_EQ(last.kind, Kind::system);
    EXPECT_EQ(last.title, u"sub-agents"_s);
    EXPECT_TRUE(last.body.contains(kept[0]));
    EXPECT_FALSE(last.isError);
}

TEST_F(WriterWorktreesTest, AStoppedTurnNamesTheKeptBranch)
{
    makeRuns();
    // The definition marks "writer" as working in a worktree, and the lane below has the id of
    // run-a. The report can thus say what became of its changes.
    session->setAvailableSubagents(
        {SubagentDefinition{.name = u"writer"_s, .isolation = SubagentDefinition::Isolation::worktree}});
    const TurnTicket turn = launch();
    TranscriptItem card;
    card.kind = Kind::subagents;
    card.subagents = {SubagentLane{.id = u"run-a"_s, .name = u"writer"_s, .task = u"add the feature"_s}};
    session->append(card);
    session->stop();
    session->beginTurnEvents(u"fake-model"_s);
    runTask(session->endTurn(turn, nullptr, isolation), std::chrono::seconds(60));

    const QStringList kept = branches();
    ASSERT_EQ(kept.size(), 1);
    const TranscriptItem &last = session->transcript()->items().last();
    // After a stop the branch is named inside the report itself, which remains the last row. It
    // must not claim that the changes were discarded while the branch still holds them.
    EXPECT_EQ(last.kind, Kind::assistant);
    EXPECT_TRUE(last.body.contains(u"`"_s + kept[0] + u'`')) << last.body.toStdString();
    EXPECT_FALSE(last.body.contains(u"were discarded"_s));
}

TEST_F(WriterWorktreesTest, AnotherSessionLoadedBeforeTheEndGetsNothingOfTheTurn)
{
    const QString unapplied = makeRuns();
    const TurnTicket turn = launch();
    // The agent's history holds a message, so an end that took it back without checking the
    // session would show up as a history that is not empty.
    const auto turnAgent = agent({}, {ChatMessage{.role = ChatMessage::Role::user, .content = u"old"_s}});
    session->setCurrentAgent(turnAgent);
    session->stop();
    // The view model now shows another session.
    const QUuid other = QUuid::createUuid();
    // From here on the ticket and the view model name different sessions, which is the condition
    // endTurn has to notice.
    session->setSessionID(other);
    session->transcript()->reset({});
    const qsizetype cellsBefore = session->notebook().cells.size();

    // The spine applies no event of a turn whose session is gone; its end runs.
    runTask(session->endTurn(turn, turnAgent, isolation), std::chrono::seconds(60));

    EXPECT_TRUE(session->transcript()->items().isEmpty());
    EXPECT_TRUE(session->history().isEmpty());
    EXPECT_EQ(session->notebook().cells.size(), cellsBefore);
    // Neither session is written: the other one did not run this turn, and the old one's state is
    // no longer in the view model to be saved.
    EXPECT_FALSE(m_files.load(other));
    EXPECT_FALSE(m_files.load(turn.sessionID));
    // The running state, the agent and the snapshot belong to the view model and not to a session,
    // so they are cleared all the same; otherwise the other session would look busy.
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->currentAgent());
    EXPECT_FALSE(session->pendingStopSnapshot());
    EXPECT_FALSE(QFileInfo::exists(unapplied));
    EXPECT_EQ(branches().size(), 1); // the unapplied work is still kept
    // The host is still told once that the turn ended, so it need not wait for it, but gets no
    // answer, since the rows shown are not this turn's.
    ASSERT_EQ(completions.size(), 1);
    EXPECT_FALSE(completions[0].success);
    EXPECT_TRUE(completions[0].answer.isEmpty());
}

} // namespace
