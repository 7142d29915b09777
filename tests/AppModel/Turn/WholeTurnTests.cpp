// A whole turn from the composer: submit() runs the model choice, the
// assembly with its tools, the agent against a loopback server replaying a
// recorded OpenRouter stream, the events into the transcript, and the end
// that saves the session and tells the host.
#include "WholeTurnFixture.h"

#include "AgentCore/StoppedTurnReport.h"
#include "Support/OneShot.h"
#include "AppModel/Session/TaskHandle.h"
#include "support/Printers.h"
#include "support/Processes.h"
#include "support/RunTask.h"
#include "support/app/WorkspaceFixture.h"
#include "support/model/OpenRouterScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::runTask;
using pellox::test::ScriptedReply;
using pellox::test::WholeTurnTest;

namespace {

using Kind = TranscriptItem::Kind;

TEST_F(WholeTurnTest, ASentMessageRunsATurnStreamsItsAnswerAndSavesTheSession)
{
    std::unique_ptr<AgentViewModel> session = openRouterSession();

    session->setInput(u"What is the capital of France?"_s);
    runTask(session->submit());
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->isRunning());

    // The user's row, then the answer streamed into one "pellox" row.
    QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().kind, TranscriptItem::Kind::user);
    EXPECT_EQ(rows.first().body, u"What is the capital of France?"_s);
    const auto answer = std::find_if(rows.begin(), rows.end(),
                                     [](const TranscriptItem &row) { return row.kind == TranscriptItem::Kind::assistant; });
    ASSERT_NE(answer, rows.end());
    EXPECT_EQ(answer->title, u"pellox"_s);
    EXPECT_EQ(answer->body, u"The capital of France is **Paris**."_s);
    EXPECT_TRUE(completed->success);
    EXPECT_EQ(completed->finalAnswer, u"The capital of France is **Paris**."_s);
    EXPECT_GT(session->turnCostUSD(), 0.0);

    // The turn's request offered the wired tools, with the stored key.
    const auto turnRequest = std::find_if(server.requests().begin(), server.requests().end(),
                                          [](const test::RecordedRequest &request) {
                                              return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                                          });
    ASSERT_NE(turnRequest, server.requests().end());
    EXPECT_EQ(turnRequest->headers.value("authorization"), "Bearer or-key");
    QStringList offered;
    for (const QJsonValue &tool : QJsonDocument::fromJson(turnRequest->body).object().value(u"tools"_s).toArray())
        offered.append(tool.toObject().value(u"function"_s).toObject().value(u"name"_s).toString());
    for (const QString &name : {u"read_file"_s, u"edit_file"_s, u"bash"_s, u"run_code"_s, u"query_sql"_s,
                                u"todo_write"_s, u"ask_user"_s})
        EXPECT_TRUE(offered.contains(name)) << name.toStdString() << " in " << offered.join(u", "_s).toStdString();

    // The session was saved with the conversation.
    ASSERT_TRUE(test::waitFor([&] { return m_files.load(session->sessionID()).has_value(); }));
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved);
    ASSERT_GE(saved->history.size(), 2);
    EXPECT_EQ(saved->history.last().content, u"The capital of France is **Paris**."_s);
}

TEST_F(WholeTurnTest, ATurnReadsEditsWithApprovalPlansAndAnswers)
{
    const QString notes = QDir(m_folder.root()).filePath(u"notes.txt"_s);
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("greeting = hello world\n");
    }
    const QString answer = u"Done: `notes.txt` now greets **Pellox**."_s;
    scriptTurn({
        {.text = u"Let me look at the notes first."_s, .toolName = u"read_file"_s,
         .toolArguments = {{u"path"_s, u"notes.txt"_s}}, .promptTokens = 100, .completionTokens = 10, .cost = 0.001},
        {.toolName = u"edit_file"_s,
         .toolArguments = {{u"path"_s, u"notes.txt"_s}, {u"old_string"_s, u"hello world"_s}, {u"new_string"_s, u"hello Pellox"_s}},
         .promptTokens = 200, .completionTokens = 20, .cost = 0.002},
        {.toolName = u"todo_write"_s,
         .toolArguments = {{u"todos"_s, QJsonArray{QJsonObject{{u"content"_s, u"Greet Pellox"_s}, {u"status"_s, u"completed"_s}},
                                                   QJsonObject{{u"content"_s, u"Tell the user"_s}, {u"status"_s, u"in_progress"_s}}}}},
         .promptTokens = 300, .completionTokens = 30, .cost = 0.003},
        {.text = answer, .promptTokens = 400, .completionTokens = 40, .cost = 0.004},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    // Reads run on their own; the edit asks.
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::autoApproveReads);

    session->setInput(u"Make the notes greet Pellox."_s);
    runTask(session->submit());
    ASSERT_TRUE(test::waitFor([&] { return session->pendingApproval().has_value() || completed; },
                              std::chrono::seconds(60)));
    ASSERT_TRUE(session->pendingApproval());
    EXPECT_EQ(session->pendingApproval()->toolName, u"edit_file"_s);
    // Nothing is written before the user says yes.
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "greeting = hello world\n");
    }
    session->resolveApproval(true, false);
    EXPECT_FALSE(session->pendingApproval());
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->isRunning());

    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "greeting = hello Pellox\n");
    }

    // The rows in order: the user's, the narration folded into reasoning, one
    // activity row with the three steps, the diff, the plan, one answer.
    const QList<TranscriptItem> rows = session->transcript()->items();
    QList<Kind> kinds;
    for (const TranscriptItem &row : rows)
        kinds.append(row.kind);
    ASSERT_EQ(kinds, (QList<Kind>{Kind::user, Kind::reasoning, Kind::activity, Kind::diff, Kind::todos, Kind::assistant}));
    EXPECT_EQ(rows[0].body, u"Make the notes greet Pellox."_s);
    EXPECT_TRUE(rows[1].body.contains(u"Let me look at the notes first."_s)) << rows[1].body.toStdString();
    QStringList steps;
    for (const ActivityStep &step : rows[2].steps) {
        if (step.kind == ActivityStep::Kind::tool) {
            steps.append(step.title);
            EXPECT_FALSE(step.running) << step.title.toStdString();
            EXPECT_FALSE(step.isError) << step.title.toStdString() << ": " << step.result.toStdString();
        }
    }
    EXPECT_EQ(steps, (QStringList{u"read_file"_s, u"edit_file"_s, u"todo_write"_s}));
    ASSERT_TRUE(rows[3].preview);
    EXPECT_EQ(rows[3].preview->before, u"greeting = hello world\n"_s);
    EXPECT_EQ(rows[3].preview->after, u"greeting = hello Pellox\n"_s);
    ASSERT_EQ(rows[4].todos.size(), 2);
    EXPECT_EQ(rows[4].todos[0].content, u"Greet Pellox"_s);
    EXPECT_EQ(rows[4].todos[0].status, TodoItem::Status::completed);
    EXPECT_EQ(rows[4].todos[1].status, TodoItem::Status::inProgress);
    EXPECT_EQ(rows[5].title, u"pellox"_s);
    EXPECT_EQ(rows[5].body, answer);

    // The edit log holds the agent's one change to the file.
    ASSERT_EQ(session->editLog().size(), 1);
    const EditLogEntry &edit = session->editLog().first();
    EXPECT_EQ(edit.file, u"notes.txt"_s);
    EXPECT_EQ(edit.kind, EditLogEntry::Kind::modify);
    EXPECT_EQ(edit.author, EditLogEntry::Author::agent);

    // Four model calls, their tokens and costs summed.
    EXPECT_EQ(session->turnSteps(), 4);
    EXPECT_EQ(session->turnPromptTokens(), 1000);
    EXPECT_EQ(session->turnCompletionTokens(), 100);
    EXPECT_NEAR(session->turnCostUSD(), 0.01, 1e-9);

    ASSERT_TRUE(completed);
    EXPECT_TRUE(completed->success);
    EXPECT_NEAR(completed->costUSD, 0.01, 1e-9);
    EXPECT_EQ(completed->finalAnswer, answer);

    // Each step sent the model the results so far: the file as read, the edit done.
    QList<QJsonArray> turnMessages;
    for (const test::RecordedRequest &request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.contains(u"tools"_s))
            turnMessages.append(body.value(u"messages"_s).toArray());
    }
    ASSERT_EQ(turnMessages.size(), 4);
    const auto lastToolResult = [](const QJsonArray &messages) {
        for (auto it = messages.end(); it != messages.begin();) {
            const QJsonObject message = (--it)->toObject();
            if (message.value(u"role"_s).toString() == u"tool"_s)
                return message.value(u"content"_s).toString();
        }
        return QString();
    };
    EXPECT_TRUE(lastToolResult(turnMessages[1]).contains(u"greeting = hello world"_s))
        << lastToolResult(turnMessages[1]).toStdString();
    EXPECT_TRUE(lastToolResult(turnMessages[2]).contains(u"notes.txt"_s)) << lastToolResult(turnMessages[2]).toStdString();

    // The record read back: the conversation with its tool calls and results,
    // the rows, and the edit.
    const std::optional<PersistedSession> saved = m_files.load(session->sessionID());
    ASSERT_TRUE(saved);
    QList<ChatMessage::Role> roles;
    for (const ChatMessage &message : saved->history)
        roles.append(message.role);
    using Role = ChatMessage::Role;
    EXPECT_EQ(roles, (QList<Role>{Role::user, Role::assistant, Role::tool, Role::assistant, Role::tool, Role::assistant,
                                  Role::tool, Role::assistant}));
    ASSERT_FALSE(saved->history.isEmpty());
    EXPECT_EQ(saved->history.last().content, answer);
    ASSERT_EQ(saved->transcript.size(), rows.size());
    EXPECT_EQ(saved->transcript.last().body, answer);
    ASSERT_TRUE(saved->edits);
    ASSERT_EQ(saved->edits->size(), 1);
    EXPECT_EQ(saved->edits->first().file, u"notes.txt"_s);
}

TEST_F(WholeTurnTest, AStopDuringACommandEndsTheTurnAndItsProcess)
{
    scriptTurn({
        {.toolName = u"bash"_s, .toolArguments = {{u"command"_s, u"sleep 30"_s}}, .promptTokens = 100,
         .completionTokens = 10, .cost = 0.001},
        {.text = u"never asked for"_s},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::autoApproveAll);

    session->setInput(u"Wait a while."_s);
    runTask(session->submit());
    // The agent starts the command as it hands the call's event on: the stop
    // comes once both the process and the running step are there.
    QList<qint64> sleepers;
    ASSERT_TRUE(test::waitFor(
        [&] {
            sleepers.clear();
            for (const qint64 pid : test::descendantsOf(QCoreApplication::applicationPid())) {
                if (test::commandLine(pid).contains("sleep 30"))
                    sleepers.append(pid);
            }
            // The tool runs as soon as the agent announces it: the announcement
            // may reach the session after the process has started.
            return (!sleepers.isEmpty() && session->currentToolActivity()) || completed;
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(sleepers.isEmpty()) << "the command never started";

    session->stop();
    ASSERT_TRUE(session->pendingStopSnapshot());
    const StoppedTurnReport::Snapshot snapshot = *session->pendingStopSnapshot();
    EXPECT_TRUE(snapshot.activityLine);
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(completed->success);
    EXPECT_TRUE(test::waitUntilGone(sleepers));

    // The turn ends with the report of the snapshot taken at the stop.
    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().kind, Kind::assistant);
    EXPECT_EQ(rows.last().title, u"pellox"_s);
    EXPECT_EQ(rows.last().body, StoppedTurnReport::render(snapshot));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TranscriptItem &row) { return row.kind == Kind::assistant; }),
              1);
    // The model was never asked again after the stop.
    EXPECT_EQ(std::count_if(server.requests().begin(), server.requests().end(),
                            [](const test::RecordedRequest &request) {
                                return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                            }),
              1);
}

QCoro::Task<> heldUntil(OneShot<bool> gate)
{
    co_await gate;
}

// A stop that comes while the turn is still being set up (here, waiting for
// its worktree) ends it there: the model is never asked.
TEST_F(WholeTurnTest, AStopWhileTheTurnIsSetUpEndsItBeforeAnyModelCall)
{
    scriptTurn({{.text = u"never asked for"_s}});
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    auto [gate, open] = OneShot<bool>::create(false);
    session->setIsolationTask(TaskHandle::start(heldUntil(std::move(gate))));

    session->setInput(u"Start, then never mind."_s);
    runTask(session->submit());
    ASSERT_TRUE(session->isRunning());
    session->stop();
    open.resume(true);
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(completed->success);
    EXPECT_EQ(std::count_if(server.requests().begin(), server.requests().end(),
                            [](const test::RecordedRequest &request) {
                                return QJsonDocument::fromJson(request.body).object().contains(u"tools"_s);
                            }),
              0);

    // The next turn runs as usual.
    completed.reset();
    session->setIsolationTask(nullptr);
    session->setInput(u"Now go ahead."_s);
    runTask(session->submit());
    ASSERT_TRUE(test::waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed->success);
}

} // namespace
