// More whole turns from the composer: the router's choice, a command and code
// run in the real kernel streaming into their steps with the stored
// credentials' environment, a moved folder; stops during an approval and
// after the turn completed; a dropped stream retried; another session shown
// while a turn runs; a stored session with one notebook cell that does not
// decode, opened and saved; the sub-agent definitions a turn leaves out, logged.
#include "WholeTurnFixture.h"

#include "AppModel/Notebook/NotebookCellsModel.h"
#include "AgentCore/StoppedTurnReport.h"
#include "AgentCore/SubagentCatalog.h"
#include "CredentialKit/Credential.h"
#include "CredentialKit/CredentialEnv.h"
#include "CredentialKit/CredentialPaths.h"
#include "CredentialKit/CredentialStore.h"
#include "ToolKit/ToolResult.h"
#include "support/CapturedMessages.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/app/WorkspaceFixture.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::RecordedRequest;
using pellox::test::runTask;
using pellox::test::ScriptedReply;
using pellox::test::ScriptedResponse;
using pellox::test::waitFor;
using pellox::test::WholeTurnTest;

namespace {

using Kind = TranscriptItem::Kind;

QList<Kind> kindsOf(const QList<TranscriptItem> &rows)
{
    QList<Kind> kinds;
    for (const TranscriptItem &row : rows)
        kinds.append(row.kind);
    return kinds;
}

qsizetype countOf(const QList<TranscriptItem> &rows, Kind kind)
{
    return std::count_if(rows.begin(), rows.end(), [kind](const TranscriptItem &row) { return row.kind == kind; });
}

QStringList offeredTools(const QJsonObject &body)
{
    QStringList names;
    for (const QJsonValue &tool : body.value(u"tools"_s).toArray())
        names.append(tool.toObject().value(u"function"_s).toObject().value(u"name"_s).toString());
    return names;
}

QList<QJsonObject> messagesOf(const QJsonObject &body)
{
    QList<QJsonObject> messages;
    for (const QJsonValue &message : body.value(u"messages"_s).toArray())
        messages.append(message.toObject());
    return messages;
}

QString lastUserMessage(const QJsonObject &body)
{
    QString last;
    for (const QJsonObject &message : messagesOf(body)) {
        if (message.value(u"role"_s).toString() == u"user"_s)
            last = message.value(u"content"_s).toString();
    }
    return last;
}

// How often `text` is in the contents of the request's messages.
qsizetype occurrences(const QJsonObject &body, const QString &text)
{
    qsizetype count = 0;
    for (const QJsonObject &message : messagesOf(body))
        count += message.value(u"content"_s).toString().count(text);
    return count;
}

// The running or finished step `title` of the last activity row.
std::optional<ActivityStep> stepOf(const AgentViewModel &session, const QString &title)
{
    const QList<TranscriptItem> &rows = session.transcript()->items();
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if (row->kind != Kind::activity)
            continue;
        for (const ActivityStep &step : row->steps) {
            if (step.kind == ActivityStep::Kind::tool && step.title == title)
                return step;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QString roleOf(const Cell &cell)
{
    const QString *role = cell.metadataString(u"role"_s);
    return role ? *role : QString();
}

// Turns in a session that holds a stored credential and whose folder was moved.
class WholeTurnToolsTest : public WholeTurnTest {
protected:
    void SetUp() override
    {
        WholeTurnTest::SetUp();
        CredentialStore().save({credential});
    }
    void TearDown() override
    {
        QFile::remove(CredentialPaths::file());
        WholeTurnTest::TearDown();
    }

    const Credential credential{
        .name = u"github"_s,
        .secretSource = {},
        .description = {},
        .inject = InjectionRule::bearer(u"Authorization"_s),
        .endpoints = {{.id = u"api"_s, .baseURL = u"https://api.github.com"_s, .envVar = u"GITHUB_API_URL"_s}}};
};

TEST_F(WholeTurnToolsTest, AnAutomaticTurnRunsACommandAndCodeStreamingIntoTheirSteps)
{
    // The code says it is ready, waits for the test to let it go on, and shows a table.
    const QString code = u"import os, time\nprint('ready', flush=True)\nwhile not os.path.exists('go'):\n"
                         u"    time.sleep(0.05)\nprint('done')\nclass Table:\n"
                         u"    def _repr_html_(self):\n        return '<b>done</b>'\nTable()"_s;
    const QList<Output> shown{dataOutput(u"text/html"_s, u"<b>done</b>"_s)};
    const QString answer = u"The command and the code both ran."_s;
    scriptTurn({
        {.text = u"First the command."_s, .toolName = u"bash"_s,
         .toolArguments = {{u"command"_s, uR"(printf 'from bash: %s\n' "${GITHUB_API_URL:-unset}")"_s}},
         .promptTokens = 100, .completionTokens = 10, .cost = 0.001},
        {.toolName = u"run_code"_s, .toolArguments = {{u"code"_s, code}}, .promptTokens = 200, .completionTokens = 20,
         .cost = 0.002},
        {.text = answer, .promptTokens = 300, .completionTokens = 30, .cost = 0.003},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    session->setModel(ModelCatalog::autoID.toString());
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::autoApproveAll);
    session->setWorkspaceMovedFrom(QUrl::fromLocalFile(u"/old/place"_s));
    const QString movedNote = u"Note: this project's folder was moved from `/old/place` to `"_s + m_folder.root() + u'`';

    const QString message = u"Fix the bug in my parser."_s;
    session->setInput(message);
    runTask(session->submit());

    // The kernel's output reaches the running step before the code has finished.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<ActivityStep> step = stepOf(*session, u"run_code"_s);
            return completed || (step && step->running && step->result.contains(u"ready"_s));
        },
        std::chrono::seconds(120)));
    ASSERT_FALSE(completed) << "the code finished without the test";
    EXPECT_FALSE(stepOf(*session, u"run_code"_s)->result.contains(u"done"_s));
    m_folder.write(u"go"_s, "");
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed->success);
    EXPECT_EQ(completed->finalAnswer, answer);
    EXPECT_NEAR(completed->costUSD, 0.006, 1e-9);

    const QList<QJsonObject> bodies = turnBodies();
    ASSERT_EQ(bodies.size(), 3);
    const QString routed = bodies[0].value(u"model"_s).toString();

    // The rows in order: the user's, the router's choice of the model the
    // requests went to, the narration as reasoning, one activity row, the
    // code's table, the answer.
    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_EQ(kindsOf(rows), (QList<Kind>{Kind::user, Kind::meta, Kind::reasoning, Kind::activity, Kind::result,
                                          Kind::assistant}));
    EXPECT_EQ(rows[0].body, message);
    EXPECT_EQ(rows[1].title, u"router"_s);
    EXPECT_TRUE(rows[1].body.startsWith(u"→ Using "_s + routed + u" · "_s)) << rows[1].body.toStdString();
    EXPECT_TRUE(rows[1].body.endsWith(u" tier"_s)) << rows[1].body.toStdString();
    EXPECT_EQ(session->lastAnnouncedModel(), routed);
    EXPECT_TRUE(rows[2].body.contains(u"First the command."_s)) << rows[2].body.toStdString();
    QStringList steps;
    for (const ActivityStep &step : rows[3].steps) {
        if (step.kind != ActivityStep::Kind::tool)
            continue;
        steps.append(step.title);
        EXPECT_FALSE(step.running) << step.title.toStdString();
        EXPECT_FALSE(step.isError) << step.title.toStdString() << ": " << step.result.toStdString();
    }
    EXPECT_EQ(steps, (QStringList{u"bash"_s, u"run_code"_s}));
    // The command ran with the turn's environment: the credential's base URL through the proxy.
    const QString bashResult = stepOf(*session, u"bash"_s)->result;
    EXPECT_TRUE(bashResult.contains(u"from bash: http://127.0.0.1:"_s) && bashResult.contains(u"/github/api"_s))
        << bashResult.toStdString();
    const QString codeResult = stepOf(*session, u"run_code"_s)->result;
    EXPECT_TRUE(codeResult.contains(u"ready"_s) && codeResult.contains(u"done"_s)) << codeResult.toStdString();
    EXPECT_EQ(rows[4].title, u"output"_s);
    EXPECT_EQ(rows[4].outputs, shown);
    EXPECT_EQ(rows[5].title, u"pellox"_s);
    EXPECT_EQ(rows[5].body, answer);

    // The notebook: the user's message, the code with what it showed (its
    // printed text went to the model and the step), the answer.
    const QList<Cell> &cells = session->notebook().cells;
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells[0].kind, CellKind::markdown());
    EXPECT_EQ(roleOf(cells[0]), u"user"_s);
    EXPECT_EQ(cells[0].source, message);
    EXPECT_EQ(cells[1].kind, CellKind::code());
    EXPECT_EQ(cells[1].language, Language::python);
    EXPECT_EQ(cells[1].source, code);
    EXPECT_EQ(cells[1].outputs, shown);
    EXPECT_EQ(cells[2].kind, CellKind::markdown());
    EXPECT_EQ(roleOf(cells[2]), u"assistant"_s);
    EXPECT_EQ(cells[2].source, answer);

    // Every request offered the command, the code and the credential's tools,
    // with the credential's guidance at the end of the system prompt.
    const std::optional<QString> guidance = CredentialEnv::promptGuidance({credential});
    ASSERT_TRUE(guidance);
    for (const QJsonObject &body : bodies) {
        EXPECT_EQ(body.value(u"model"_s).toString(), routed);
        const QStringList offered = offeredTools(body);
        for (const QString &name : {u"bash"_s, u"run_code"_s, u"http_request"_s, u"list_integrations"_s})
            EXPECT_TRUE(offered.contains(name)) << name.toStdString() << " in " << offered.join(u", "_s).toStdString();
        const QList<QJsonObject> messages = messagesOf(body);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages[0].value(u"role"_s).toString(), u"system"_s);
        EXPECT_TRUE(messages[0].value(u"content"_s).toString().endsWith(u"\n\n"_s + *guidance));
        // The moved-folder note leads the turn's message, once.
        EXPECT_EQ(occurrences(body, movedNote), 1);
        EXPECT_TRUE(lastUserMessage(body).startsWith(movedNote)) << lastUserMessage(body).toStdString();
    }
    EXPECT_FALSE(session->workspaceMovedFrom());

    // The next turn's message has no note; the conversation keeps the first one's.
    completed.reset();
    scriptTurn({{.text = u"Nothing else to do."_s, .promptTokens = 10, .completionTokens = 1, .cost = 0.0001}});
    session->setInput(u"Anything else?"_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed->success);
    const QList<QJsonObject> after = turnBodies();
    ASSERT_EQ(after.size(), 4);
    EXPECT_TRUE(lastUserMessage(after[3]).endsWith(u"Anything else?"_s)) << lastUserMessage(after[3]).toStdString();
    EXPECT_FALSE(lastUserMessage(after[3]).contains(movedNote));
    EXPECT_EQ(occurrences(after[3], movedNote), 1);
}

TEST_F(WholeTurnTest, AStopDuringAnApprovalDeniesTheCallAndEndsTheTurn)
{
    const QString marker = QDir(m_folder.root()).filePath(u"denied.txt"_s);
    scriptTurn({
        {.toolName = u"bash"_s, .toolArguments = {{u"command"_s, u"touch denied.txt"_s}}, .promptTokens = 100,
         .completionTokens = 10, .cost = 0.001},
        {.text = u"never asked for"_s},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);

    session->setInput(u"Make a file."_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor([&] { return session->pendingApproval().has_value() || completed; }, std::chrono::seconds(60)));
    ASSERT_TRUE(session->pendingApproval());
    EXPECT_EQ(session->pendingApproval()->toolName, u"bash"_s);

    session->stop();
    EXPECT_FALSE(session->pendingApproval());
    ASSERT_TRUE(session->pendingStopSnapshot());
    const StoppedTurnReport::Snapshot snapshot = *session->pendingStopSnapshot();
    EXPECT_FALSE(snapshot.activityLine); // it was waiting for the user
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(completed->success);
    EXPECT_FALSE(QFileInfo::exists(marker));

    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().kind, Kind::assistant);
    EXPECT_EQ(rows.last().title, u"pellox"_s);
    EXPECT_EQ(rows.last().body, StoppedTurnReport::render(snapshot));
    EXPECT_EQ(countOf(rows, Kind::assistant), 1);
    EXPECT_EQ(completed->finalAnswer, rows.last().body);
    const std::optional<ActivityStep> step = stepOf(*session, u"bash"_s);
    if (step)
        EXPECT_FALSE(step->running);
    // The model was not asked again.
    EXPECT_EQ(turnBodies().size(), 1);
    EXPECT_FALSE(session->pendingStopSnapshot());
}

TEST_F(WholeTurnTest, AStopAfterTheTurnCompletedAddsNoRow)
{
    const QString answer = u"All done."_s;
    scriptTurn({{.text = answer, .promptTokens = 10, .completionTokens = 2, .cost = 0.0002}});
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    // The end takes the history back while the turn still runs: the user stops then.
    bool stopped = false;
    QObject::connect(session.get(), &AgentViewModel::historyChanged, session.get(), [&] {
        if (stopped || !session->isRunning() || !session->sawTurnComplete())
            return;
        stopped = true;
        session->stop();
        EXPECT_TRUE(session->pendingStopSnapshot());
    });

    session->setInput(u"Finish up."_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(completed->success);
    EXPECT_EQ(completed->finalAnswer, answer);
    EXPECT_FALSE(session->pendingStopSnapshot());
    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_EQ(kindsOf(rows), (QList<Kind>{Kind::user, Kind::assistant}));
    EXPECT_EQ(rows.last().body, answer);
}

TEST_F(WholeTurnTest, ADroppedStreamIsRetriedAndItsAnswerShownOnce)
{
    const QString answer = u"The answer is forty-two, as always."_s;
    const ScriptedReply reply{.text = answer, .promptTokens = 50, .completionTokens = 5, .cost = 0.0005};
    const auto turnCalls = std::make_shared<int>(0);
    // The first call's stream breaks off a while after the first half of the answer.
    server.setHandler([reply, turnCalls](const RecordedRequest &request) {
        if (!test::isTurnRequest(request))
            return ScriptedResponse::json(400, R"({"error":{"code":400,"message":"not scripted"}})");
        ++*turnCalls;
        return *turnCalls == 1 ? reply.response(u"call_0"_s, 2, 1000) : reply.response(u"call_0"_s);
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    // What was shown of the broken reply is taken back.
    QStringList removedAnswers;
    QObject::connect(session->transcript(), &QAbstractItemModel::rowsAboutToBeRemoved, session.get(),
                     [&](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row) {
                             if (session->transcript()->at(row).kind == Kind::assistant)
                                 removedAnswers.append(session->transcript()->at(row).body);
                         }
                     });

    session->setInput(u"What is the answer?"_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed->success);
    EXPECT_EQ(completed->finalAnswer, answer);
    EXPECT_EQ(*turnCalls, 2);

    ASSERT_EQ(removedAnswers.size(), 1);
    EXPECT_EQ(removedAnswers[0], answer.left(answer.size() / 2));
    const QList<TranscriptItem> rows = session->transcript()->items();
    ASSERT_EQ(kindsOf(rows), (QList<Kind>{Kind::user, Kind::system, Kind::assistant}));
    EXPECT_EQ(rows[1].title, u"retrying"_s);
    EXPECT_TRUE(rows[1].body.startsWith(u"🌐 "_s)) << rows[1].body.toStdString();
    EXPECT_TRUE(rows[1].body.contains(u" — retrying in "_s)) << rows[1].body.toStdString();
    EXPECT_FALSE(rows[1].isError);
    EXPECT_EQ(rows[2].title, u"pellox"_s);
    EXPECT_EQ(rows[2].body, answer);

    // One answer in the notebook and in the conversation.
    const QList<Cell> &cells = session->notebook().cells;
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[1].source, answer);
    const QList<ChatMessage> &history = session->history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[1].content, answer);
}

TEST_F(WholeTurnTest, AnotherSessionShownWhileATurnRunsGetsNothingOfIt)
{
    // The command waits for the test, so the switch comes while the turn runs.
    scriptTurn({
        {.text = u"Waiting on the flag."_s, .toolName = u"bash"_s,
         .toolArguments = {{u"command"_s, u"touch started; while [ ! -f go ]; do sleep 0.05; done; echo finished"_s}},
         .promptTokens = 100, .completionTokens = 10, .cost = 0.001},
        {.text = u"The flag came."_s, .promptTokens = 200, .completionTokens = 20, .cost = 0.002},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::autoApproveAll);
    const QUuid first = session->sessionID();

    session->setInput(u"Wait for the flag."_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<ActivityStep> step = stepOf(*session, u"bash"_s);
            return completed || (step && step->running && QFileInfo::exists(m_folder.path(u"started"_s)));
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(completed);

    // A new, empty session takes the view model's place.
    PersistedSession fresh;
    fresh.id = QUuid::createUuid();
    fresh.createdAt = QDateTime::currentDateTimeUtc();
    fresh.model = ModelCatalog::defaultCloud.toString();
    fresh.workingDirectory = m_folder.root();
    runTask(session->hydrate(fresh), std::chrono::seconds(60));
    ASSERT_EQ(session->sessionID(), fresh.id);
    // The switch stops the command: its turn may have ended already.
    m_folder.write(u"go"_s, "");

    // The switch stopped the turn; its end reaches nothing.
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(completed->success);
    EXPECT_TRUE(completed->finalAnswer.isEmpty());
    EXPECT_EQ(turnBodies().size(), 1); // the switch stopped the old session's turn: no second call
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(session->currentAgent());
    EXPECT_TRUE(session->transcript()->items().isEmpty());
    EXPECT_TRUE(session->notebook().cells.isEmpty());
    EXPECT_TRUE(session->history().isEmpty());
    // Let the store finish anything it was given, then look: no save under either id.
    runTask(session->refreshSessions());
    EXPECT_FALSE(m_files.load(fresh.id));
    EXPECT_FALSE(m_files.load(first));
}

// A stored session one of whose notebook cells does not decode, of the wrong
// types or of invalid content: it opens with its conversation and its other
// cells, the bad one in its place as a row that can't be read. A new message
// runs and saves, and the file still holds that cell as the same JSON.
TEST_F(WholeTurnTest, ASessionWithOneBadNotebookCellOpensAndItsSavesKeepTheCell)
{
    struct Case {
        const char *name;
        const char *cell;
        const char *named; // what the reason names
    };
    const Case cases[] = {
        {"wrong types", R"({"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "kind": {"code": {}}, "source": 42,
            "language": "python", "outputs": {}, "metadata": [], "future": [1.5, null, {"x": true}]})",
         R"("source")"},
        {"invalid content", R"j({"id": "cell-7", "kind": {"spreadsheet": {}}, "source": "=SUM(A1:A9)",
            "language": "cobol", "outputs": [], "metadata": {}, "createdAt": "yesterday"})j",
         R"("id")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        completed.reset();
        PersistedSession record;
        record.id = QUuid::createUuid();
        record.title = u"Sales"_s;
        record.createdAt = QDateTime(QDate(2026, 11, 2), QTime(9, 0), Qt::UTC);
        record.updatedAt = record.createdAt;
        record.model = ModelCatalog::defaultCloud.toString();
        record.backend = toString(Backend::openRouter);
        record.workingDirectory = m_folder.root();
        record.history = {ChatMessage{.role = ChatMessage::Role::user, .content = u"Plot the sales"_s},
                          ChatMessage{.role = ChatMessage::Role::assistant, .content = u"Here it is."_s}};
        record.transcript = {TranscriptLine{.role = u"user"_s, .title = QString(), .body = u"Plot the sales"_s},
                             TranscriptLine{.role = u"assistant"_s, .title = QString(), .body = u"Here it is."_s}};
        Cell prompt;
        prompt.id = QUuid::createUuid();
        prompt.kind = CellKind::markdown();
        prompt.source = u"Plot the sales"_s;
        Cell code;
        code.id = QUuid::createUuid();
        code.kind = CellKind::code();
        code.language = Language::python;
        code.source = u"print(sum(range(10)))"_s;
        record.notebook = Notebook{.id = QUuid::createUuid(), .metadata = {}, .cells = {prompt, code}};
        m_files.save(record);

        // The bad cell goes between the two, in the file as another version left it.
        const QString path = m_files.sessionPath(record.id);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        const QJsonValue bad = QJsonDocument::fromJson(c.cell).object();
        ASSERT_TRUE(bad.isObject());
        QJsonObject notebook = json.value(u"notebook"_s).toObject();
        QJsonArray cells = notebook.value(u"cells"_s).toArray();
        cells.insert(1, bad);
        notebook.insert(u"cells"_s, cells);
        json.insert(u"notebook"_s, notebook);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson());
        file.close();

        std::unique_ptr<AgentViewModel> session = openRouterSession();
        runTask(session->load(record.id));
        EXPECT_FALSE(session->loadFailure());
        ASSERT_EQ(session->sessionID(), record.id);
        EXPECT_EQ(session->history().size(), 2);
        ASSERT_EQ(session->notebook().cells.size(), 2);
        const NotebookCellsModel rows(*session);
        ASSERT_EQ(rows.rowCount(), 3);
        ASSERT_TRUE(rows.cell(0));
        EXPECT_EQ(rows.cell(0)->id, prompt.id);
        EXPECT_FALSE(rows.cell(1));
        ASSERT_TRUE(rows.unreadable(1));
        EXPECT_TRUE(rows.unreadable(1)->reason.contains(QString::fromUtf8(c.named)))
            << rows.unreadable(1)->reason.toStdString();
        ASSERT_TRUE(rows.cell(2));
        EXPECT_EQ(rows.cell(2)->id, code.id);

        session->setInput(u"What is the capital of France?"_s);
        runTask(session->submit());
        ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(completed->success);
        const auto stored = [&] {
            QFile saved(path);
            return saved.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(saved.readAll()).object() : QJsonObject();
        };
        ASSERT_TRUE(waitFor([&] { return stored().value(u"history"_s).toArray().size() > 2; }));
        const QJsonArray savedCells = stored().value(u"notebook"_s).toObject().value(u"cells"_s).toArray();
        ASSERT_GE(savedCells.size(), 3);
        EXPECT_EQ(savedCells.at(0).toObject().value(u"id"_s), cells.at(0).toObject().value(u"id"_s));
        EXPECT_EQ(savedCells.at(1), bad);
        EXPECT_EQ(savedCells.at(2).toObject().value(u"id"_s), cells.at(2).toObject().value(u"id"_s));
        // Loaded again, the session still opens with it.
        std::unique_ptr<AgentViewModel> again = make(m_folder.root());
        runTask(again->load(record.id));
        EXPECT_FALSE(again->loadFailure());
        EXPECT_EQ(again->notebook().unreadableCells.size(), 1);
    }
}

// The stopped turn's end may come while the switch still makes the new
// session's rows (a long session takes a while): it writes nothing then
// either, into the old session or the new.
TEST_F(WholeTurnTest, ATurnEndingBeforeTheSwitchToAnotherSessionIsDoneSavesNothing)
{
    scriptTurn({
        {.text = u"Waiting."_s, .toolName = u"bash"_s,
         .toolArguments = {{u"command"_s, u"touch started; while :; do sleep 0.05; done"_s}}, .cost = 0.001},
        {.text = u"Never asked for."_s, .cost = 0.002},
    });
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    session->setSessionOnlyApprovalPolicy(ApprovalPolicy::autoApproveAll);
    const QUuid first = session->sessionID();
    session->setInput(u"Wait."_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<ActivityStep> step = stepOf(*session, u"bash"_s);
            return completed || (step && step->running && QFileInfo::exists(m_folder.path(u"started"_s)));
        },
        std::chrono::seconds(60)));
    ASSERT_FALSE(completed);

    PersistedSession fresh;
    fresh.id = QUuid::createUuid();
    fresh.createdAt = QDateTime::currentDateTimeUtc();
    fresh.model = ModelCatalog::defaultCloud.toString();
    fresh.workingDirectory = m_folder.root();
    // Rows enough that making them outlasts the stopped turn's end.
    for (int i = 0; i < 200'000; ++i)
        fresh.transcript.append(TranscriptLine{.role = u"assistant"_s, .title = u"pellox"_s, .body = u"Row"_s});
    runTask(session->hydrate(fresh), std::chrono::seconds(120));
    ASSERT_EQ(session->sessionID(), fresh.id);
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(completed->success);
    EXPECT_EQ(session->transcript()->items().size(), fresh.transcript.size());
    EXPECT_TRUE(session->history().isEmpty());
    runTask(session->refreshSessions());
    EXPECT_FALSE(m_files.load(first));
    EXPECT_FALSE(m_files.load(fresh.id));
}

} // namespace

// The definitions a turn's own scan leaves out are logged with why, as the
// catalog's refresh logs them: files that appeared after the session's
// refresh are read by the turn alone.
TEST_F(WholeTurnTest, ATurnLogsEachSubagentDefinitionItLeavesOutWithWhy)
{
    std::unique_ptr<AgentViewModel> session = openRouterSession();
    ASSERT_TRUE(waitFor([&] { return !session->isRefreshingCatalogs(); }));
    const QString folder = SubagentCatalog::projectAgentsDirectory(m_folder.root());
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *file;
        QByteArray text;
        QString says;
    } cases[] = {
        {"empty.md", "", u"holds no sub-agent definition"_s},
        {"encoding.md", "---\nname: enc\n---\nBad \xff\xfe bytes.\n", u"not valid UTF-8"_s},
    };
    for (const auto &c : cases) {
        QFile file(folder + u'/' + QString::fromLatin1(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
    }

    test::CapturedMessages log;
    session->setInput(u"What is the capital of France?"_s);
    runTask(session->submit());
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(completed->success);
    const QStringList messages = log.messages();
    for (const auto &c : cases) {
        const QString path = folder + u'/' + QString::fromLatin1(c.file);
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QString &message) {
            return message.contains(u"a sub-agent definition is left out"_s) && message.contains(path)
                && message.contains(c.says);
        })) << "left out unsaid: " << path.toStdString() << "\n" << messages.join(u'\n').toStdString();
    }
}
