// A board card's instruction run by an external agent in its session, with
// stand-in `codex` and `claude` programs on the runners' search path: the
// rows and the lane it shows, the save, and what the board and the host hear.
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/SubagentLane.h"
#include "AppModel/Session/ExternalTurnOutcome.h"
#include "AppModel/Turn/ExternalBoardRun.h"
#include "ExternalAgentKit/ExternalAgentID.h"
#include "support/Processes.h"
#include "support/app/SessionStoreFixture.h"
#include "support/app/WorkspaceFixture.h"
#include "support/external/AgentStandIns.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;

namespace {

using Kind = TranscriptItem::Kind;
using Executor = QueuedInstruction::Executor;

// One call of the host's turn-complete callback, kept with its arguments so a test can count the
// calls and check what was passed.
struct Completion {
    bool success = false;
    double cost = -1;
    QString answer;
};

const QByteArray codexSuccess = "cat <<'EVENTS'\n"
                                "{\"type\":\"thread.started\",\"thread_id\":\"t-9\"}\n"
                                "{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"thinking it over\"}}\n"
                                "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"All fixed.\"}}\n"
                                "{\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":10,\"output_tokens\":3}}\n"
                                "EVENTS\n";

class ExternalRunTest : public pellox::test::SessionStoreFixture {
protected:
    // Also called by hand after a test replaces the session, because the environment and the
    // callback belong to the session object.
    void SetUp() override
    {
        session->setExternalAgentEnv(agents.env());
        session->setOnTurnComplete([this](bool success, double cost, QString answer) {
            completions.append({success, cost, std::move(answer)});
        });
    }

    // Starts a run and returns without waiting for it; waitForEnd() does that. `framed` is the
    // text the agent gets in place of the instruction, and `resume` is the agent session to
    // continue.
    void run(Executor executor, const QString &instruction, std::optional<QString> framed = std::nullopt,
             std::optional<QString> resume = std::nullopt)
    {
        session->runExternalBoardInstruction(instruction, executor, std::move(framed), std::move(resume),
                                             [this](ExternalTurnOutcome outcome) {
                                                 outcomes.append(outcome);
                                                 // Taken inside the board's callback, since the order
                                                 // of the two reports can't be recovered later: 0
                                                 // here means the host had not been told yet.
                                                 completionsAtResult = completions.size();
                                                 // Loaded from the store at this moment, because a
                                                 // load after the run would also succeed if the save
                                                 // came after the report.
                                                 savedAtResult = m_files.load(session->sessionID()).has_value();
                                             });
    }

    // The run has ended and told the board and the host.
    void waitForEnd()
    {
        // Waits on the host's callback since it comes after the board's, so one outcome must be
        // there by then. A failed ASSERT leaves this helper but not the calling test, which is why
        // tests check the size of `outcomes` again before indexing it.
        ASSERT_TRUE(test::waitFor([&] { return !completions.isEmpty(); }, std::chrono::seconds(30)));
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(completionsAtResult, 0); // the board hears first
        EXPECT_TRUE(savedAtResult);        // and only once the session is saved
        // What marks a run in progress must be cleared by the time the host hears, whether the run
        // succeeded, failed or was stopped.
        EXPECT_FALSE(session->isRunning());
        EXPECT_FALSE(session->externalRunTask());
        EXPECT_TRUE(session->workingMessage().isEmpty());
        EXPECT_FALSE(session->dispatchCardID());
        EXPECT_FALSE(session->subagentCellID());
    }

    // The transcript cut down to kind and title, so one comparison covers the number, order and
    // type of its rows.
    QList<std::pair<Kind, QString>> rows() const
    {
        QList<std::pair<Kind, QString>> out;
        for (const TranscriptItem &item : session->transcript()->items())
            out.append({item.kind, item.title});
        return out;
    }
    // Needs a transcript with at least one row.
    const TranscriptItem &last() const { return session->transcript()->items().last(); }
    // The first sub-agents row, or null when the run failed before a lane was shown.
    const TranscriptItem *card() const
    {
        for (const TranscriptItem &item : session->transcript()->items()) {
            if (item.kind == Kind::subagents)
                return &item;
        }
        return nullptr;
    }
    // Roles in the notebook's conversation, which differs from the transcript. Cells without a
    // role are skipped: a successful run shows three rows but gives two roles, and a failed one
    // gives just the user's.
    QStringList conversationRoles() const
    {
        QStringList roles;
        for (const Cell &cell : session->notebook().cells) {
            if (const QString *role = cell.metadataString(u"role"_s))
                roles.append(*role);
        }
        return roles;
    }

    test::AgentStandIns agents;
    std::unique_ptr<AgentViewModel> session = make(m_folder.root());
    QList<ExternalTurnOutcome> outcomes;
    QList<Completion> completions;
    // Starts at -1 so that the check for 0 fails if the board's callback never ran.
    qsizetype completionsAtResult = -1;
    bool savedAtResult = false;
};

TEST_F(ExternalRunTest, ASuccessfulRunShowsTheAnswerFollowsItsLaneSavesAndReports)
{
    // Each argument is written with a NUL after it, so arguments holding spaces or newlines can be
    // told apart again. Both files are written before the first event is printed.
    agents.writeSignedIn(ExternalAgentID::codex, "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                                                 "pwd -P > '" + agents.recorded() + "/cwd'\n" + codexSuccess);
    const QString cardTitle = u"A card whose title runs well past the sixty characters a session title keeps"_s;
    session->setBoardRef(BoardRef{.cardTitle = cardTitle});

    // The padding shows that the instruction is trimmed for the user's row and the lane, while the
    // framed text goes to the agent alone.
    run(Executor::codex, u"  fix the bug \n"_s, u"FRAMED: fix the bug on the card"_s);
    // Marked running before it returns.
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(session->externalRunTask());
    EXPECT_EQ(session->workingMessage(), u"delegating to codex…"_s);
    // The title has 76 characters, so the cut falls inside a word and leaves it ending in "a ses".
    EXPECT_EQ(session->sessionTitle(), cardTitle.left(60));
    EXPECT_FALSE(session->lastTurn());
    waitForEnd();

    EXPECT_EQ(rows(), (QList<std::pair<Kind, QString>>{
                          {Kind::user, u"you"_s}, {Kind::subagents, u"sub-agents"_s}, {Kind::assistant, u"codex"_s}}));
    EXPECT_EQ(session->transcript()->items().first().body, u"@codex fix the bug"_s);
    EXPECT_EQ(last().body, u"All fixed."_s);
    EXPECT_EQ(conversationRoles(), (QStringList{u"user"_s, u"assistant"_s}));
    EXPECT_TRUE(session->madeProgress());
    EXPECT_FALSE(session->lastTurnErrored());

    // The lane followed the agent: its activity in order, then completed.
    ASSERT_TRUE(card());
    ASSERT_EQ(card()->subagents.size(), 1);
    const SubagentLane &lane = card()->subagents.first();
    // The id's last six digits are not known beforehand, so its shape is checked instead of a
    // value.
    EXPECT_TRUE(QRegularExpression(u"^codex-[0-9a-f]{6}$"_s).match(lane.id).hasMatch()) << lane.id.toStdString();
    EXPECT_EQ(lane.task, u"fix the bug"_s);
    EXPECT_EQ(lane.model, u"codex (external)"_s);
    EXPECT_EQ(lane.phase, SubagentLane::Phase::completed);
    EXPECT_EQ(lane.summary, u"All fixed."_s);
    // Four events give two trace entries: the thread start and the turn's end add none.
    ASSERT_EQ(lane.trace.size(), 2);
    EXPECT_EQ(lane.trace[0].text, u"reasoning: thinking it over"_s);
    EXPECT_EQ(lane.trace[1].text, u"message: All fixed."_s);
    EXPECT_EQ(card()->body, u"1/1 sub-agent(s) done"_s);

    // The agent got the framed task in the session's folder.
    EXPECT_TRUE(agents.arguments().contains(u"FRAMED: fix the bug on the card"_s)
                || agents.arguments().last().endsWith(u"FRAMED: fix the bug on the card"_s));
    // Both sides have symbolic links resolved, `pwd -P` in the script and canonicalPath() here;
    // otherwise a temporary folder reached through a link would not match.
    EXPECT_EQ(QString::fromUtf8(agents.read(u"cwd"_s)), QDir(m_folder.root()).canonicalPath());

    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].success);
    EXPECT_EQ(outcomes[0].executor, Executor::codex);
    EXPECT_EQ(outcomes[0].finalMessage, u"All fixed."_s);
    EXPECT_EQ(outcomes[0].sessionID, u"t-9"_s);
    EXPECT_FALSE(outcomes[0].pendingQuestion);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_TRUE(completions[0].success);
    // The host gets a zero cost although the events carry token usage, and an empty answer
    // although the agent gave one; the text travels in the board's outcome.
    EXPECT_EQ(completions[0].cost, 0.0);
    EXPECT_TRUE(completions[0].answer.isEmpty());

    // Three saved rows mean the answer was already in the transcript when the session was written.
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->transcript.size(), 3);
    EXPECT_EQ(saved->title, cardTitle.left(60));
}

TEST_F(ExternalRunTest, RunsThatFailOrCannotStartShowWhyAndReportIt)
{
    // `body` is the full text of the failure row. `laneShown` tells failures of a started agent
    // from those found before it starts.
    struct Case {
        const char *name;
        Executor executor;
        QByteArray codexScript;  // none: codex is not installed
        QByteArray claudeScript; // a whole program; none: claude is not installed
        QString body;
        bool laneShown;
    };
    // In the first case the event's message is reported, not the exit code. The last script
    // answers `auth status` itself, so it is written with write() instead of writeSignedIn(); its
    // output ends up in the parentheses.
    const QList<Case> cases{
        {"codex turn failed", Executor::codex,
         "cat <<'EVENTS'\n{\"type\":\"thread.started\",\"thread_id\":\"t-2\"}\n"
         "{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota exceeded\"}}\nEVENTS\nexit 1\n",
         {}, u"codex turn failed: quota exceeded"_s, true},
        {"claude not installed", Executor::claude, {}, {},
         u"claude turn failed: claude is not installed — "_s + installHint(ExternalAgentID::claude)
             + u". Install it, then connect it in Settings (or use @pellox instead)."_s,
         false},
        {"claude not signed in", Executor::claude, {},
         "if [ \"$1 $2\" = 'auth status' ]; then echo 'token expired'; exit 1; fi\nexit 3\n",
         u"claude turn failed: claude isn't logged in (token expired) — connect it in Settings or run "
         u"`claude auth login` in a terminal."_s,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so that rows and cells of the previous one don't count.
        session = make(m_folder.root());
        outcomes.clear();
        // waitForEnd() returns as soon as this list has an entry, so a leftover one would end the
        // wait before the run does.
        completions.clear();
        SetUp();
        // `agents` lasts through the loop, so programs of an earlier case must go for an empty
        // script to mean "not installed".
        QFile::remove(agents.env().searchPaths.first() + u"/codex"_s);
        QFile::remove(agents.env().searchPaths.first() + u"/claude"_s);
        if (!c.codexScript.isEmpty())
            agents.writeSignedIn(ExternalAgentID::codex, c.codexScript);
        if (!c.claudeScript.isEmpty())
            agents.write(u"claude"_s, c.claudeScript);

        run(c.executor, u"do it"_s);
        waitForEnd();
        EXPECT_EQ(last().kind, Kind::system);
        EXPECT_EQ(last().title, toString(*ExternalBoardRun::agent(c.executor)));
        EXPECT_EQ(last().body, c.body);
        EXPECT_EQ(card() != nullptr, c.laneShown);
        if (card())
            EXPECT_EQ(card()->subagents.first().phase, SubagentLane::Phase::failed);
        EXPECT_TRUE(session->lastTurnErrored());
        EXPECT_EQ(conversationRoles(), QStringList{u"user"_s});
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_FALSE(outcomes[0].success);
        // The row and the board must give the same reason: "codex turn failed: " plus the detail
        // "quota exceeded" is the whole body. A missing detail becomes an empty string and fails
        // the comparison.
        EXPECT_EQ(u"%1 turn failed: "_s.arg(last().title) + outcomes[0].failureDetail.value_or(QString()), c.body);
        ASSERT_EQ(completions.size(), 1);
        EXPECT_FALSE(completions[0].success);
    }
}

// Calls finishExternalTurn() directly, with no agent process, to reach combinations of message and
// detail that are awkward to script.
TEST_F(ExternalRunTest, TheFailureRowNamesTheDetailOrAnUnknownError)
{
    struct Case {
        QString finalMessage;
        std::optional<QString> detail;
        QString body;
    };
    // A final message is kept above the failure, with a blank line between; an empty one leaves no
    // blank line behind.
    const QList<Case> cases{
        {u"Half done."_s, std::nullopt, u"Half done.\n\nclaude turn failed: unknown error"_s},
        {QString(), u"exit 2"_s, u"claude turn failed: exit 2"_s},
        {u"M"_s, u"D"_s, u"M\n\nclaude turn failed: D"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        std::optional<ExternalTurnOutcome> reported;
        runTask(session->finishExternalTurn(ExternalTurnOutcome{.success = false,
                                                                .executor = Executor::claude,
                                                                .finalMessage = c.finalMessage,
                                                                .failureDetail = c.detail},
                                            [&](ExternalTurnOutcome outcome) { reported = outcome; }));
        EXPECT_EQ(last().kind, Kind::system);
        EXPECT_EQ(last().body, c.body);
        ASSERT_TRUE(reported);
        // "unknown error" is wording for the row alone: the board still gets an empty detail.
        EXPECT_EQ(reported->failureDetail, c.detail);
    }
    // Success with nothing said adds no row; the board still hears of it.
    const qsizetype before = session->transcript()->size();
    std::optional<ExternalTurnOutcome> reported;
    runTask(session->finishExternalTurn(ExternalTurnOutcome{.success = true, .executor = Executor::codex},
                                        [&](ExternalTurnOutcome outcome) { reported = outcome; }));
    EXPECT_EQ(session->transcript()->size(), before);
    ASSERT_TRUE(reported);
    EXPECT_TRUE(reported->success);
}

TEST_F(ExternalRunTest, APendingQuestionAndTheAgentsSessionReachTheBoard)
{
    // The agent is resumed as c-6 but reports c-7, so the test can tell which id reaches the
    // board. The `\\n` is a JSON newline that puts NEEDS_INPUT at the start of its own line.
    agents.writeSignedIn(ExternalAgentID::claude,
                         "printf '%s\\0' \"$@\" > '" + agents.recorded() + "/args'\n"
                         "cat <<'EVENTS'\n"
                         "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-7\"}\n"
                         "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Looking.\"}]}}\n"
                         "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"session_id\":\"c-7\","
                         "\"result\":\"I need one thing.\\nNEEDS_INPUT: Which database should I use?\"}\n"
                         "EVENTS\n");
    run(Executor::claude, u"set up storage"_s, std::nullopt, u"c-6"_s);
    waitForEnd();
    const QStringList arguments = agents.arguments();
    const qsizetype resume = arguments.indexOf(u"--resume"_s);
    // Must stop the test when the flag is absent: indexOf() gives -1 then, and the next line would
    // read argument 0.
    ASSERT_GE(resume, 0);
    EXPECT_EQ(arguments.value(resume + 1), u"c-6"_s);
    // Without a framed task the agent gets the instruction.
    EXPECT_TRUE(arguments.last().endsWith(u"set up storage"_s));

    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].success);
    EXPECT_EQ(outcomes[0].executor, Executor::claude);
    EXPECT_EQ(outcomes[0].sessionID, u"c-7"_s);
    // The question arrives without its marker, and a run that ends by asking still counts as a
    // success.
    EXPECT_EQ(outcomes[0].pendingQuestion, u"Which database should I use?"_s);
    EXPECT_EQ(last().title, u"claude"_s);
    EXPECT_EQ(session->transcript()->items().first().body, u"@claude set up storage"_s);
}

TEST_F(ExternalRunTest, AStopEndsTheRunItsProcessesAndReportsTheFailure)
{
    // The script starts a child, records both process ids, prints its events and then waits, so it
    // stays alive until stopped. The ids come before the events: once a trace entry shows, both
    // files can be read.
    agents.writeSignedIn(ExternalAgentID::codex,
                         "sleep 1000 &\necho $! > '" + agents.recorded() + "/helper'\n"
                         "echo $$ > '" + agents.recorded() + "/agent'\n"
                         "echo '{\"type\":\"thread.started\",\"thread_id\":\"t-5\"}'\n"
                         "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"working\"}}'\n"
                         "wait\n");
    run(Executor::codex, u"long job"_s);
    // Waits for the reasoning entry, so the stop hits an agent that is already at work.
    ASSERT_TRUE(test::waitFor([&] { return card() && !card()->subagents.isEmpty()
                                           && !card()->subagents.first().trace.isEmpty(); }));
    const QList<qint64> pids{agents.read(u"agent"_s).toLongLong(), agents.read(u"helper"_s).toLongLong()};
    session->stop();
    waitForEnd();
    // Ending the shell alone is not enough; the `sleep` it started must be gone too.
    EXPECT_TRUE(test::waitUntilGone(pids));

    EXPECT_FALSE(session->pendingStopSnapshot());
    EXPECT_EQ(card()->subagents.first().phase, SubagentLane::Phase::failed);
    EXPECT_EQ(last().kind, Kind::system);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].success);
    // The stream had announced t-5, yet a stopped run passes no session id to the board.
    EXPECT_EQ(outcomes[0].sessionID, std::nullopt);
    EXPECT_EQ(outcomes[0].failureDetail, u"stream ended without a terminal event"_s);
}

TEST_F(ExternalRunTest, ABlankInstructionOrOneDuringATurnIsRefusedSilently)
{
    // This agent would succeed, so an instruction that slipped through would leave rows and
    // reports to catch.
    agents.writeSignedIn(ExternalAgentID::codex, codexSuccess);
    struct Case {
        const char *name;
        QString instruction;
        bool running;
        Executor executor;
    };
    // One reason for refusal per case: nothing left after trimming, a turn already running, and an
    // executor that is not an external agent.
    for (const Case &c : {Case{"blank", u" \n\t"_s, false, Executor::codex},
                          Case{"while running", u"fix it"_s, true, Executor::codex},
                          Case{"the built-in agent", u"fix it"_s, false, Executor::pellox}}) {
        SCOPED_TRACE(c.name);
        // Sets the flag directly to stand for a turn in progress, with no real one started.
        session->setIsRunning(c.running);
        run(c.executor, c.instruction);
        EXPECT_TRUE(session->transcript()->isEmpty());
        EXPECT_FALSE(session->externalRunTask());
        // A refusal must leave the flag as it was, so the turn already running is still marked as
        // running.
        EXPECT_EQ(session->isRunning(), c.running);
        session->setIsRunning(false);
    }
    // Lets calls already posted to the event loop arrive before the lists are checked; a refused
    // instruction calls neither the board nor the host.
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_TRUE(completions.isEmpty());
}

} // namespace
