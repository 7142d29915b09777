// Approvals and questions of a session: queued requests shown one at a time,
// answers from the bar and from notifications, cancels, and policy changes
// that reach a real agent's running turn (a scripted model, real tools).
#include "AppModel/Session/AgentViewModel.h"

#include "AgentCore/Agent.h"
#include "AgentCore/TurnOutcome.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "SessionStore/AsyncFileStore.h"
#include "support/Printers.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"
#include "support/app/PendingAnswers.h"
#include "support/model/FakeProvider.h"

#include <QMetaObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::answerOf;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using pellox::test::TempWorkspace;
using Reply = FakeProvider::Reply;

namespace {

// What the tools of a test turn note and do while they run.
struct ToolRuns {
    // Names in the order the calls ran, across all tools that share this object; the position of a
    // name is therefore part of what a test checks.
    QStringList ran;
    // Called as a call runs, with the number of calls run so far.
    std::function<void(qsizetype)> during;
};

// A tool whose calls are all of one safety class, noting each run.
class NotingTool : public Tool {
public:
    // The fixture and the three tools of an agent hold the same ToolRuns, so a test reads in `ran`
    // what any of them did.
    NotingTool(QString name, SafetyClass safety, std::shared_ptr<ToolRuns> runs)
        : m_name(std::move(name)), m_safety(safety), m_runs(std::move(runs)) {}
    QString name() const override { return m_name; }
    QString description() const override { return u"Does one thing."_s; }
    SafetyClass safetyClass() const override { return m_safety; }
    QString parametersJSONSchema() const override { return u"{\"type\":\"object\"}"_s; }
    // The arguments and the context are ignored. The body has no co_await, so noting the run and
    // calling `during` both happen before the result exists, and so before the agent can go on to
    // its next call.
    QCoro::Task<ToolResult> execute(QString, ToolContext) override
    {
        // Appended before `during` is called, so the count passed on includes this call: the first
        // run of a test passes 1, not 0.
        m_runs->ran.append(m_name);
        if (m_runs->during)
            m_runs->during(m_runs->ran.size());
        co_return ToolResult::text(u"done"_s);
    }

private:
    QString m_name;
    SafetyClass m_safety;
    std::shared_ptr<ToolRuns> m_runs;
};

// The arguments are an empty JSON object, which fits the schema of NotingTool; only the id and the
// name tell two calls apart.
ToolCallRequest call(const QString &id, const QString &name)
{
    return ToolCallRequest{id, name, u"{}"_s};
}

class AgentViewModelApprovalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every request the bar shows is noted, and answered by `answer` once shown.
        model.setOnNeedsApproval([this](ApprovalRequest request) {
            shown.append(request);
            // The answer is queued rather than given here, so it arrives from the event loop after
            // this callback has returned and the view model has finished showing the request. With
            // `answer` empty, the request stays pending until the test resolves it. Using the
            // model as context drops the queued call if the model is gone.
            if (answer)
                QMetaObject::invokeMethod(&model, [this] { answer(model); }, Qt::QueuedConnection);
        });
    }
    // setApprovalPolicy() writes this key to the shared settings store, so a policy left there
    // would be seen by sessions outside this test.
    void TearDown() override { SettingsStore::standard().remove(u"pellox.approvalPolicy"_s); }

    // The session's agent for a turn that plays `replies`, made as a turn
    // makes it: the session's policy, exemptions and approver.
    std::shared_ptr<Agent> makeAgent(QList<Reply> replies)
    {
        // Each Reply answers one request to the model in order, so a script needs one entry per
        // round of tool calls plus a closing text that ends the turn.
        auto provider = std::make_shared<FakeProvider>(std::move(replies));
        // Policy and exemptions are read from the model at this moment. A test therefore sets them
        // before makeAgent(); later changes can reach the agent only because it is registered
        // below. The two critical tools let a test tell an exemption of one tool from an approval
        // of all of them.
        auto agent = std::make_shared<Agent>(Agent::Setup{
            .provider = provider,
            .model = u"model-a"_s,
            .tools = ToolRegistry({std::make_shared<NotingTool>(u"deploy"_s, SafetyClass::critical, runs),
                                   std::make_shared<NotingTool>(u"wipe"_s, SafetyClass::critical, runs),
                                   std::make_shared<NotingTool>(u"note"_s, SafetyClass::gated, runs)}),
            .context = ToolContext(m_folder.root()),
            .approvalPolicy = model.approvalPolicy(),
            .exemptedTools = model.userExemptedTools(),
            .approver = model.approver(),
        });
        // The model passes later policy changes to its current agent. Without this line,
        // agent->approvalPolicy() would keep the value from the Setup.
        model.setCurrentAgent(agent);
        return agent;
    }

    test::Outcome runTurn(Agent &agent, test::OnEvent onEvent = {})
    {
        // The message text does not matter, since the scripted provider decides what the agent
        // does.
        return runTask(test::drain(agent.run(u"go"_s), std::move(onEvent)), std::chrono::seconds(60));
    }

    // Each request gets a fresh id, so two requests for the same tool are still different:
    // notifications are matched by id, not by tool name.
    ApprovalRequest request(const QString &tool, SafetyClass safety)
    {
        return ApprovalRequest{.id = QUuid::createUuid(), .toolName = tool, .summary = tool, .safety = safety};
    }

    // Asks as a turn's approver does; the returned side tells the answer.
    OneShot<bool> ask(const ApprovalRequest &request)
    {
        // The `false` is the answer the waiting side gets if the decision is dropped unanswered,
        // so a lost request counts as denied. The decision is moved into the approver, which
        // leaves the view model as the only side that can answer.
        auto [shot, decision] = OneShot<bool>::create(false);
        model.approver()(request, std::move(decision));
        return shot;
    }

    TempWorkspace m_folder;
    TempWorkspace m_sessions;
    // Declared after both folders because its initialiser uses their roots, and destroyed before
    // them for the same reason. The store writes into a temporary folder instead of the user's
    // sessions.
    AgentViewModel model{QUrl::fromLocalFile(m_folder.root()), std::nullopt, std::nullopt,
                         std::make_shared<AsyncFileStore>(FileStore(FileStore::Options{m_sessions.root()}))};
    QList<ApprovalRequest> shown;
    std::function<void(AgentViewModel &)> answer;
    // Must stay above `ran`, which is a reference into this object and is bound when the fixture
    // is built. Replacing the pointer in a test would leave `ran` on the old object.
    std::shared_ptr<ToolRuns> runs = std::make_shared<ToolRuns>();
    QStringList &ran = runs->ran;
};

TEST_F(AgentViewModelApprovalsTest, AllowAllOnACriticalToolExemptsItBeforeItRunsAgain)
{
    // Set before makeAgent(), so the agent starts in manual and the first deploy has to ask.
    model.setApprovalPolicy(ApprovalPolicy::manual);
    std::shared_ptr<Agent> agent = makeAgent({Reply::toolCalls({call(u"c1"_s, u"deploy"_s)}),
                                              Reply::toolCalls({call(u"c2"_s, u"deploy"_s), call(u"c3"_s, u"wipe"_s)}),
                                              Reply::text(u"shipped"_s)});
    // The second argument is allow-all. While deploy is shown, wipe has been prompted 0 times, so
    // the answer is allow-all; when wipe is shown its count is already 1, so that answer allows
    // the one call only. This keeps wipe out of the exemptions checked below.
    answer = [](AgentViewModel &m) { m.resolveApproval(true, m.criticalPromptCounts().value(u"wipe"_s) == 0); };
    const test::Outcome outcome = runTurn(*agent);
    ASSERT_TRUE(outcome.completed());
    // The second deploy ran unasked; another critical tool still asked.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].toolName, u"deploy"_s);
    EXPECT_EQ(shown[1].toolName, u"wipe"_s);
    EXPECT_EQ(ran, (QStringList{u"deploy"_s, u"deploy"_s, u"wipe"_s}));
    // Allow-all on a critical tool does two things: it switches the session to autoApproveAll and
    // exempts that tool. The policy alone is not enough for critical tools, which is why wipe
    // still asked while this policy was in force.
    EXPECT_EQ(model.approvalPolicy(), ApprovalPolicy::autoApproveAll);
    EXPECT_EQ(SettingsStore::standard().stringValue(u"pellox.approvalPolicy"_s), u"all"_s);
    EXPECT_EQ(model.userExemptedTools(), QSet<QString>{u"deploy"_s});
    EXPECT_EQ(agent->approvalPolicy(), ApprovalPolicy::autoApproveAll);
    // Counts prompts shown, not calls run: deploy ran twice but was shown once.
    EXPECT_EQ(model.criticalPromptCounts(), (QMap<QString, qint64>{{u"deploy"_s, 1}, {u"wipe"_s, 1}}));
    EXPECT_EQ(model.pendingApproval(), std::nullopt);
}

TEST_F(AgentViewModelApprovalsTest, APolicyChangeWhileATurnRunsReachesItsNextApproval)
{
    struct Case {
        const char *name;
        ApprovalPolicy policy;
        QSet<QString> exempted;
        // What the user does after the first call has run.
        std::function<void(AgentViewModel &)> change;
        QList<Reply> script;
        // How many requests the user should see for the two calls in the script. It is 1 in both
        // cases, but for opposite calls: the first asks in "menu to all", the second in "cycled to
        // manual".
        qsizetype asked;
        ApprovalPolicy agentPolicy;
    };
    const QList<Case> cases = {
        // Chosen in the policy menu: the second gated call goes through unasked.
        {"menu to all", ApprovalPolicy::manual, {},
         [](AgentViewModel &m) { m.setApprovalPolicy(ApprovalPolicy::autoApproveAll); },
         {Reply::toolCalls({call(u"c1"_s, u"note"_s)}), Reply::toolCalls({call(u"c2"_s, u"note"_s)}),
          Reply::text(u"ok"_s)},
         1, ApprovalPolicy::autoApproveAll},
        // Cycled from all: manual, and the exemption of deploy is gone too.
        {"cycled to manual", ApprovalPolicy::autoApproveAll, {u"deploy"_s},
         [](AgentViewModel &m) { m.cycleApprovalPolicy(); },
         {Reply::toolCalls({call(u"c1"_s, u"deploy"_s)}), Reply::toolCalls({call(u"c2"_s, u"deploy"_s)}),
          Reply::text(u"ok"_s)},
         1, ApprovalPolicy::manual},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // Also resets the count that `during` gets, so that `count == 1` means the first call of
        // this case and not of the whole test.
        ran.clear();
        model.setApprovalPolicy(c.policy);
        // The exemption matters only for the critical tool: autoApproveAll lets a gated call
        // through, but deploy would still ask without being listed here.
        model.setUserExemptedTools(c.exempted);
        std::shared_ptr<Agent> agent = makeAgent(c.script);
        // Allows the one call without allow-all, so that the answer itself does not change the
        // policy and any change comes from `change`.
        answer = [](AgentViewModel &m) { m.resolveApproval(true, false); };
        // Runs inside the first tool call, so the change lands while the turn is under way and
        // before the second call needs an approval. It captures the loop's `c` by reference and is
        // cleared right after the turn.
        runs->during = [&](qsizetype count) {
            if (count == 1)
                c.change(model);
        };
        const test::Outcome outcome = runTurn(*agent);
        runs->during = nullptr;
        ASSERT_TRUE(outcome.completed());
        EXPECT_EQ(shown.size(), c.asked);
        EXPECT_EQ(ran.size(), 2);
        EXPECT_EQ(agent->approvalPolicy(), c.agentPolicy);
        // Detaches the finished agent, so that the settings of the next case are not passed on to
        // it.
        model.setCurrentAgent(nullptr);
    }
    // The last case started with deploy exempted, so an empty set shows that cycling away from
    // autoApproveAll removed it.
    EXPECT_TRUE(model.userExemptedTools().isEmpty());
}

TEST_F(AgentViewModelApprovalsTest, AnInstallSessionsAllowAllAllowsOneCallOnly)
{
    struct Case {
        const char *name;
        std::function<void(AgentViewModel &)> allowAll;
    };
    const QList<Case> cases = {
        {"from the bar", [](AgentViewModel &m) { m.resolveApproval(true, true); }},
        {"from a notification",
         [](AgentViewModel &m) { m.resolveApprovalFromNotification(m.pendingApproval()->id, true, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        ran.clear();
        // Removed for each case, so that finding the key at the end could only mean that this case
        // wrote it.
        SettingsStore::standard().remove(u"pellox.approvalPolicy"_s);
        // Sets the policy without storing it, unlike setApprovalPolicy(); the check that the key
        // is absent covers this call as well as the answers.
        model.setSessionOnlyApprovalPolicy(ApprovalPolicy::manual);
        model.setAllowAllAllowsOneCall(true);
        // A critical call followed by a gated one. Had the first allow-all changed the policy to
        // autoApproveAll, note would have run unasked and only one request would have been shown.
        std::shared_ptr<Agent> agent = makeAgent({Reply::toolCalls({call(u"c1"_s, u"deploy"_s)}),
                                                  Reply::toolCalls({call(u"c2"_s, u"note"_s)}), Reply::text(u"ok"_s)});
        answer = c.allowAll;
        ASSERT_TRUE(runTurn(*agent).completed());
        // Each call asked and ran; nothing changed for later calls.
        EXPECT_EQ(shown.size(), 2);
        EXPECT_EQ(ran, (QStringList{u"deploy"_s, u"note"_s}));
        EXPECT_EQ(model.approvalPolicy(), ApprovalPolicy::manual);
        EXPECT_EQ(agent->approvalPolicy(), ApprovalPolicy::manual);
        EXPECT_TRUE(model.userExemptedTools().isEmpty());
        EXPECT_FALSE(SettingsStore::standard().contains(u"pellox.approvalPolicy"_s));
        model.setCurrentAgent(nullptr);
    }
}

TEST_F(AgentViewModelApprovalsTest, TwoSubagentsAskingAtOnceAreShownOneAfterTheOther)
{
    const ApprovalRequest first = request(u"bash"_s, SafetyClass::critical);
    const ApprovalRequest second = request(u"bash"_s, SafetyClass::critical);
    // `answer` is empty in this test, so the first request stays on the bar and the second has to
    // queue behind it.
    const OneShot<bool> firstShot = ask(first);
    const OneShot<bool> secondShot = ask(second);
    EXPECT_EQ(model.pendingApproval(), first);
    EXPECT_EQ(shown, QList<ApprovalRequest>{first});
    // A request is counted when it is shown, not when it is queued: two are waiting here, yet the
    // count is 1.
    EXPECT_EQ(model.criticalPromptCounts().value(u"bash"_s), 1);

    // A late notification for the waiting one answers nothing.
    model.resolveApprovalFromNotification(second.id, true, false);
    EXPECT_FALSE(secondShot.isAnswered());

    // Answers the shown request and brings up the next one in the same call, with no event loop
    // run in between.
    model.resolveApproval(true, false);
    EXPECT_TRUE(answerOf(firstShot));
    EXPECT_EQ(model.pendingApproval(), second);
    EXPECT_EQ(shown, (QList<ApprovalRequest>{first, second}));
    // The second critical prompt of one tool: the bar defaults to allow-all.
    EXPECT_EQ(model.criticalPromptCounts().value(u"bash"_s), 2);
    EXPECT_FALSE(secondShot.isAnswered());

    // The same id that was ignored while the request waited is accepted now that the request is
    // the shown one.
    model.resolveApprovalFromNotification(second.id, false, false);
    EXPECT_FALSE(answerOf(secondShot));
    EXPECT_EQ(model.pendingApproval(), std::nullopt);
    EXPECT_FALSE(model.approvalContinuation());
}

TEST_F(AgentViewModelApprovalsTest, CancellingAnswersEveryWaiter)
{
    // Braced initialisers are evaluated from left to right, so bash is asked first and takes the
    // bar while note and wipe wait in the queue.
    const std::vector<OneShot<bool>> approvals = {ask(request(u"bash"_s, SafetyClass::critical)),
                                            ask(request(u"note"_s, SafetyClass::gated)),
                                            ask(request(u"wipe"_s, SafetyClass::critical))};
    const QList<UserQuestion> two = {UserQuestion{.prompt = u"Which branch?"_s}, UserQuestion{.prompt = u"Push?"_s}};
    const QList<UserQuestion> one = {UserQuestion{.prompt = u"Tag it?"_s}};
    std::function<QCoro::Task<QList<UserAnswer>>(QList<UserQuestion>)> askUser = model.askUser();
    // QCoro tasks start running when called, so both groups of questions are already registered
    // before anything awaits them. The first is shown and the second waits behind it.
    QCoro::Task<QList<UserAnswer>> firstAsk = askUser(two);
    QCoro::Task<QList<UserAnswer>> secondAsk = askUser(one);
    EXPECT_EQ(model.pendingQuestions(), two);

    model.setIsRunning(true);
    // Taken just before the cancel, so the comparison at the end shows that cancelling adds no
    // row, neither an echoed answer nor anything else.
    const qsizetype rows = model.transcript()->size();
    model.cancelTurn();
    for (const OneShot<bool> &shot : approvals)
        EXPECT_FALSE(answerOf(shot));
    // A cancelled group gets one cancelled answer per question, so the asking tool can still match
    // answers to questions by position: two here, one for the second group.
    EXPECT_EQ(runTask(std::move(firstAsk)), QList<UserAnswer>(2, UserAnswer::cancelledAnswer()));
    EXPECT_EQ(runTask(std::move(secondAsk)), QList<UserAnswer>(1, UserAnswer::cancelledAnswer()));
    // The waiting requests were denied straight from the queue; none of them came up on the bar on
    // the way.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(model.pendingApproval(), std::nullopt);
    EXPECT_TRUE(model.pendingQuestions().isEmpty());
    EXPECT_EQ(model.transcript()->size(), rows);
}

TEST_F(AgentViewModelApprovalsTest, QuestionsAnsweredSkippedOrCancelled)
{
    const UserQuestion which{.prompt = u"Which files?"_s, .kind = UserQuestion::Kind::multiselect,
                             .options = {u"a"_s, u"b"_s, u"c"_s}};
    const UserQuestion push{.prompt = u"Push?"_s};
    struct Case {
        const char *name;
        QList<UserQuestion> questions;
        QList<UserAnswer> answers; // none: cancelled
        // The body of the row added to the transcript, or nothing if no row is expected. Values
        // are trimmed and joined with a comma, so "  a " and "b" become "a, b". With several
        // questions each line starts with its prompt, even if only one was answered; a lone
        // question shows just the answer. Skipped questions give no line.
        std::optional<QString> echoed;
        // The text for the needs-input callback: options follow their prompt in brackets,
        // separated by slashes, and questions are joined by an arrow. A prompt without options
        // stands alone.
        QString digest;
    };
    const QList<Case> cases = {
        {"first answered, second skipped", {which, push},
         {UserAnswer{{u"  a "_s, u"b"_s}}, UserAnswer::cancelledAnswer()},
         u"💬 Which files? → a, b"_s, u"Which files? (a / b / c) ⏵ Push?"_s},
        {"both answered", {which, push}, {UserAnswer{{u"c"_s}}, UserAnswer{{u"yes\n"_s}}},
         u"💬 Which files? → c\nPush? → yes"_s, u"Which files? (a / b / c) ⏵ Push?"_s},
        {"one question", {push}, {UserAnswer{{u"no"_s}}}, u"💬 no"_s, u"Push?"_s},
        {"blank values only", {push}, {UserAnswer{{u"  "_s, u"\n"_s}}}, std::nullopt, u"Push?"_s},
        {"cancelled", {which, push}, {}, std::nullopt, u"Which files? (a / b / c) ⏵ Push?"_s},
    };
    QStringList digests;
    model.setOnNeedsInput([&](QString digest) { digests.append(digest); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the row at index 0 is the one this case added.
        model.transcript()->reset();
        digests.clear();
        // Starts at once and then waits for the answers, so the pending questions and the digest
        // can be checked before anyone resolves them.
        QCoro::Task<QList<UserAnswer>> asked = model.askUser()(c.questions);
        EXPECT_EQ(model.pendingQuestions(), c.questions);
        EXPECT_EQ(digests, QStringList{c.digest});
        const bool cancelled = c.answers.isEmpty();
        if (cancelled)
            model.cancelPendingQuestion();
        else
            model.resolveQuestions(c.answers);
        // The tool gets the answers as given, not the echoed lines.
        EXPECT_EQ(runTask(std::move(asked)),
                  cancelled ? QList<UserAnswer>(c.questions.size(), UserAnswer::cancelledAnswer()) : c.answers);
        EXPECT_TRUE(model.pendingQuestions().isEmpty());
        EXPECT_FALSE(model.questionContinuation());
        ASSERT_EQ(model.transcript()->size(), c.echoed ? 1 : 0);
        if (c.echoed) {
            const TranscriptItem &item = model.transcript()->at(0);
            EXPECT_EQ(item.kind, TranscriptItem::Kind::user);
            EXPECT_EQ(item.title, u"answer"_s);
            EXPECT_EQ(item.body, *c.echoed);
        }
    }
}

TEST_F(AgentViewModelApprovalsTest, AGoneSessionAnswersByItself)
{
    Agent::Approver approver;
    std::function<QCoro::Task<QList<UserAnswer>>(QList<UserQuestion>)> askUser;
    // These locals hide the fixture's `shown` and `answer`. They are the two ends of one request:
    // `shown` waits and `answer` is handed to the approver. The second pair belongs to the request
    // that queues behind it.
    auto [shown, answer] = OneShot<bool>::create(false);
    auto [queued, queuedAnswer] = OneShot<bool>::create(false);
    {
        // Lives only in this block. The approver and askUser copied out of it outlive it, as those
        // held by a running turn would.
        AgentViewModel gone(QUrl::fromLocalFile(m_folder.root()));
        approver = gone.approver();
        askUser = gone.askUser();
        approver(request(u"bash"_s, SafetyClass::critical), std::move(answer));
        approver(request(u"note"_s, SafetyClass::gated), std::move(queuedAnswer));
        EXPECT_FALSE(shown.isAnswered());
    }
    // Shown or waiting, a request of a closed session is denied (the turn's own
    // fallback): the turn never hangs.
    EXPECT_FALSE(answerOf(shown));
    EXPECT_FALSE(answerOf(queued));
    // Asked only after the session is gone: the callback itself still works and returns a
    // cancelled answer instead of waiting for a user.
    EXPECT_EQ(runTask(askUser({UserQuestion{.prompt = u"Push?"_s}})), QList<UserAnswer>{UserAnswer::cancelledAnswer()});
}

} // namespace
