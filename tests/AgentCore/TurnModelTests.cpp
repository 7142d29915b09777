/*
 * Checks how a turn moves to another model while it is running: after failing steps, during
 * desktop automation, to view a screenshot and after an empty reply. The application's side is
 * played by callbacks that log each question in a shared Desk and return its current answer.
 * TurnModel takes over the provider, model and tier it is offered, so later questions start from
 * the new state. An EscalationMonitor turns the tallies of successive steps into a signal that
 * failures have piled up. Counts and asked-once marks carry over between steps, so the order of
 * calls within a test matters.
 */
#include "AgentCore/TurnModel.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::FakeProvider;
using pellox::test::runTask;

namespace {

// An application's escalator or vision router: what it was asked, and one
// answer it gives every time.
struct Desk {
    // Each entry is the tier passed in the question and whether the model must accept images.
    QList<std::pair<ModelTier, bool>> escalations{};
    QStringList routings{};
    // Left unset, the application has nothing to offer.
    std::optional<Escalation> answer{};
};

// A separate coroutine that takes the answer by value, so the value lives in the coroutine's own
// frame. Were the lambdas below coroutines themselves, their captures would live in the lambda
// object and could be gone by the time the task resumes.
QCoro::Task<std::optional<Escalation>> answered(std::optional<Escalation> answer)
{
    co_return answer;
}

// The lambda shares ownership of the desk and reads the answer when it is called, so a test can
// change the answer between steps. The question is logged at the call itself, before the task is
// awaited.
Escalator escalator(const std::shared_ptr<Desk> &desk)
{
    return [desk](ModelTier tier, bool needsImages) {
        desk->escalations.append({tier, needsImages});
        return answered(desk->answer);
    };
}

VisionRouter visionRouter(const std::shared_ptr<Desk> &desk)
{
    return [desk](QString model) {
        desk->routings.append(model);
        return answered(desk->answer);
    };
}

// Every call makes a new provider, so comparing provider pointers later shows that this very
// escalation was taken over.
Escalation strongModel(ModelTier tier = ModelTier::frontier, const QString &model = u"strong-1"_s)
{
    return {.provider = std::make_shared<FakeProvider>(), .model = model, .tier = tier, .label = u"Strong One"_s};
}

TurnModel turnAt(ModelTier tier, bool images = false)
{
    return TurnModel(std::make_shared<FakeProvider>(), u"start-model"_s, tier, images);
}

ToolCallRequest call(const QString &name, const QString &arguments)
{
    return {.id = u"id"_s, .name = name, .argumentsJSON = arguments};
}

// The first counts as a desktop interaction and the second does not. Mixing them in one step shows
// which calls are counted.
const ToolCallRequest click = call(u"computer"_s, uR"({"action":"click","element":"OK"})"_s);
const ToolCallRequest readCall = call(u"read_file"_s, uR"({"path":"a"})"_s);

StepTallies succeeded(int calls)
{
    return {.toolCount = calls};
}

// The only call of the step fails, and its error is not marked recoverable, so the step counts as
// failed.
StepTallies allFailed(const QString &signature)
{
    return {.toolCount = 1, .toolErrors = 1, .failedCallSignatures = {signature}};
}

} // namespace

TEST(EscalationMonitorTests, TripsOnFailedRunsAndRepeatedSignatures)
{
    struct Case {
        const char *name;
        QList<StepTallies> steps;
        QList<bool> trips;
    };
    const QString s = u"read_file|{\"path\":\"x\"}"_s;
    const QString t = u"glob|{}"_s;
    // Two rules trip the monitor: two failed steps in a row, or one signature failing three times.
    // A step is failed when all its calls fail and at least one error is not recoverable. In the
    // second case each signature has only two failures, so the run of failed steps must be what
    // trips it.
    const Case cases[] = {
        {"two all-failed steps", {allFailed(s), allFailed(t)}, {false, true}},
        {"recoverable and not in one step still counts",
         {{2, 2, {s, t}, 1}, {2, 2, {t, s}, 1}}, {false, true}},
        {"an all-recoverable step breaks the run",
         {{1, 1, {}, 0}, {1, 1, {}, 1}, {1, 1, {}, 0}}, {false, false, false}},
        {"denials count towards a failed step without a signature", {{1, 1, {}, 0}, {1, 1, {}, 0}}, {false, true}},
        {"one signature in three steps among successes",
         {{3, 1, {s}, 0}, {3, 1, {s}, 0}, {3, 1, {s}, 0}}, {false, false, true}},
        {"twice in one step, once in the next", {{3, 2, {s, s}, 0}, {2, 1, {s}, 0}}, {false, true}},
        {"no calls reset the run", {allFailed(s), succeeded(0), allFailed(t)}, {false, false, false}},
    };
    for (const Case &c : cases) {
        // A fresh monitor for each case, since signature counts and the failed run last from step
        // to step. The whole list is compared, so tripping too early fails as well.
        EscalationMonitor monitor;
        QList<bool> trips;
        for (const StepTallies &step : c.steps)
            trips.append(monitor.record(step));
        EXPECT_EQ(trips, c.trips) << c.name;
    }
}

TEST(TurnModelTests, RecognisesDesktopInteractions)
{
    struct Case {
        QString name;
        QString arguments;
        bool interaction;
    };
    // The tool must be "computer" and "action" one of the input actions, matched with case. A
    // screenshot only looks, so it does not count. Arguments that are truncated, not an object, or
    // whose action is missing or not a string simply give false.
    const Case cases[] = {
        {u"computer"_s, uR"({"action":"click"})"_s, true},
        {u"computer"_s, uR"({"action":"double_click","x":1})"_s, true},
        {u"computer"_s, uR"({"action":"scroll"})"_s, true},
        {u"computer"_s, uR"({"action":"key_combo"})"_s, true},
        {u"computer"_s, uR"({"action":"type_text"})"_s, true},
        {u"computer"_s, uR"({"action":"menu_click"})"_s, true},
        {u"computer"_s, uR"({"action":"screenshot"})"_s, false},
        {u"computer"_s, uR"({"action":"Click"})"_s, false},
        {u"computer"_s, uR"({"action":1})"_s, false},
        {u"computer"_s, uR"({"x":1})"_s, false},
        {u"computer"_s, uR"(["click"])"_s, false},
        {u"computer"_s, uR"({"action":"click")"_s, false},
        {u"browser"_s, uR"({"action":"click"})"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TurnModel::isDesktopInteraction(c.name, c.arguments), c.interaction) << c.arguments.toStdString();
}

TEST(TurnModelTests, DesktopNeedsVisionAsksOnceAtStandardOrBelow)
{
    auto desk = std::make_shared<Desk>();
    TurnModel turn = turnAt(ModelTier::basic);
    // The desk has no answer yet. Asking alone uses up the single chance, so the second step logs
    // no further question.
    EXPECT_TRUE(runTask(turn.checkAfterStep({click}, succeeded(1), escalator(desk))).isEmpty());
    // Asked once, and not again even though it had nothing.
    EXPECT_TRUE(runTask(turn.checkAfterStep({click}, succeeded(1), escalator(desk))).isEmpty());
    // The question names standard although the turn is at basic: the desktop check asks for a
    // model that can see, not just for the next one up.
    EXPECT_EQ(desk->escalations, (QList<std::pair<ModelTier, bool>>{{ModelTier::standard, true}}));

    desk->escalations.clear();
    desk->answer = strongModel(ModelTier::advanced);
    TurnModel other = turnAt(ModelTier::standard);
    // One click among other calls is enough to start the check.
    const auto switches = runTask(other.checkAfterStep({readCall, click}, succeeded(2), escalator(desk)));
    ASSERT_EQ(switches.size(), 1);
    EXPECT_EQ(switches[0].reason, u"desktop automation needs a vision model"_s);
    EXPECT_EQ(switches[0].logKind, u"escalated"_s);
    // The log carries a short key for the reason, while the switch itself carries the readable
    // sentence.
    EXPECT_EQ(switches[0].logDetail,
              (QMap<QString, QString>{{u"model"_s, u"strong-1"_s}, {u"reason"_s, u"desktop-automation"_s}}));
    EXPECT_EQ(other.model(), u"strong-1"_s);
    EXPECT_EQ(other.tier(), ModelTier::advanced);
    EXPECT_EQ(other.provider(), desk->answer->provider);
}

TEST(TurnModelTests, DesktopStruggleAsksOnceAtTheSixthInteraction)
{
    auto desk = std::make_shared<Desk>();
    desk->answer = strongModel(ModelTier::frontier);
    TurnModel turn = turnAt(ModelTier::advanced);
    // Two clicks a step give four interactions after this loop, and the read_file calls add none.
    // The next step brings the total to six, which is when the question is asked.
    for (int step = 0; step < 2; ++step)
        EXPECT_TRUE(runTask(turn.checkAfterStep({click, click, readCall}, succeeded(3), escalator(desk))).isEmpty());
    EXPECT_TRUE(desk->escalations.isEmpty()); // the needs-vision check is skipped above standard
    const auto switches = runTask(turn.checkAfterStep({click, click}, succeeded(2), escalator(desk)));
    ASSERT_EQ(switches.size(), 1);
    EXPECT_EQ(desk->escalations, (QList<std::pair<ModelTier, bool>>{{ModelTier::advanced, true}}));
    EXPECT_EQ(switches[0].reason, u"desktop automation is struggling — stronger vision model"_s);
    EXPECT_EQ(switches[0].logDetail,
              (QMap<QString, QString>{
                  {u"model"_s, u"strong-1"_s}, {u"reason"_s, u"desktop-struggle"_s}, {u"actions"_s, u"6"_s}}));
    EXPECT_EQ(turn.desktopActionCount(), 6);

    // At frontier neither check asks anything.
    desk->escalations.clear();
    TurnModel top = turnAt(ModelTier::frontier);
    // Eight interactions pass the threshold of six, yet nothing is asked, because the turn is
    // already at frontier.
    for (int step = 0; step < 4; ++step)
        runTask(top.checkAfterStep({click, click}, succeeded(2), escalator(desk)));
    EXPECT_TRUE(desk->escalations.isEmpty());
}

TEST(TurnModelTests, BothDesktopChecksCanSwitchInOneStep)
{
    auto desk = std::make_shared<Desk>();
    desk->answer = strongModel(ModelTier::standard);
    TurnModel turn = turnAt(ModelTier::minimal);
    const QList<ToolCallRequest> six(6, click);
    const auto switches = runTask(turn.checkAfterStep(six, succeeded(6), escalator(desk)));
    // The first check runs and switches before the second. The first switch leaves the turn at
    // standard, but the struggle check still asks for advanced.
    EXPECT_EQ(desk->escalations,
              (QList<std::pair<ModelTier, bool>>{{ModelTier::standard, true}, {ModelTier::advanced, true}}));
    ASSERT_EQ(switches.size(), 2);
    EXPECT_EQ(switches[1].logDetail.value(u"reason"_s), u"desktop-struggle"_s);
}

TEST(TurnModelTests, TrippedMonitorAsksUntilItGetsAModelThenStartsAfresh)
{
    auto desk = std::make_shared<Desk>();
    // The turn needs images from the start, which is why each question below carries true although
    // no desktop call is made.
    TurnModel turn = turnAt(ModelTier::standard, /*images*/ true);
    const QString sig = u"read_file|{\"path\":\"a\"}"_s;
    EXPECT_TRUE(runTask(turn.checkAfterStep({readCall}, allFailed(sig), escalator(desk))).isEmpty());
    EXPECT_TRUE(desk->escalations.isEmpty());
    // Tripped with nothing to offer: no switch, and asked again next step.
    EXPECT_TRUE(runTask(turn.checkAfterStep({readCall}, allFailed(sig), escalator(desk))).isEmpty());
    EXPECT_TRUE(runTask(turn.checkAfterStep({readCall}, allFailed(sig), escalator(desk))).isEmpty());
    // The first failed step did not trip the monitor; the second and third did, and each asked.
    // Unlike the desktop checks, this one has no asked-once limit.
    EXPECT_EQ(desk->escalations.size(), 2);
    EXPECT_EQ(desk->escalations[0], std::make_pair(ModelTier::standard, true));

    desk->answer = strongModel(ModelTier::advanced);
    const auto switches = runTask(turn.checkAfterStep({readCall}, allFailed(sig), escalator(desk)));
    ASSERT_EQ(switches.size(), 1);
    // By now the same signature has failed four times as well, so both rules hold. The failed run
    // is the reason that gets reported.
    EXPECT_EQ(switches[0].reason, u"repeated tool failures"_s);
    EXPECT_EQ(switches[0].logDetail.value(u"reason"_s), u"repeated tool failures"_s);
    // Both counters must be cleared by the switch. Otherwise the new model would inherit the old
    // failures and be replaced after its first bad step.
    EXPECT_EQ(turn.monitor().consecutiveErrorSteps, 0);
    EXPECT_TRUE(turn.monitor().callCounts.isEmpty());
    EXPECT_EQ(turn.tier(), ModelTier::advanced);

    // Two more failed steps are needed to trip it again; the second asks at the new tier.
    desk->escalations.clear();
    // Different signatures are used so that only the run of failed steps can trip the monitor, not
    // a repeated call.
    EXPECT_TRUE(runTask(turn.checkAfterStep({readCall}, allFailed(u"a"_s), escalator(desk))).isEmpty());
    EXPECT_TRUE(desk->escalations.isEmpty());
    runTask(turn.checkAfterStep({readCall}, allFailed(u"b"_s), escalator(desk)));
    EXPECT_EQ(desk->escalations, (QList<std::pair<ModelTier, bool>>{{ModelTier::advanced, true}}));
}

TEST(TurnModelTests, LoopOfOneCallAmongSuccessesIsStuckNotFailing)
{
    auto desk = std::make_shared<Desk>();
    desk->answer = strongModel();
    TurnModel turn = turnAt(ModelTier::standard);
    // One failure in two calls keeps the step from counting as failed, so only the third
    // occurrence of the signature can trip the monitor.
    const StepTallies oneOfTwo{.toolCount = 2, .toolErrors = 1, .failedCallSignatures = {u"x|{}"_s}};
    QList<ModelSwitch> switches;
    // Each pass overwrites the result, so only the third step's switches are kept. The single
    // logged question below shows that the first two steps asked nothing.
    for (int step = 0; step < 3; ++step)
        switches = runTask(turn.checkAfterStep({readCall, readCall}, oneOfTwo, escalator(desk)));
    ASSERT_EQ(switches.size(), 1);
    EXPECT_EQ(switches[0].reason, u"stuck repeating the same call"_s);
    EXPECT_EQ(desk->escalations, (QList<std::pair<ModelTier, bool>>{{ModelTier::standard, false}}));

    // Without an escalator the monitor is never fed.
    TurnModel alone = turnAt(ModelTier::standard);
    for (int step = 0; step < 3; ++step)
        EXPECT_TRUE(runTask(alone.checkAfterStep({readCall}, allFailed(u"x|{}"_s), {})).isEmpty());
    // Three failed steps with one signature would have left a count here had they been recorded.
    EXPECT_TRUE(alone.monitor().callCounts.isEmpty());
}

TEST(TurnModelTests, RoutesScreenshotsToAModelThatCanSeeThem)
{
    const QStringList images{u"data:image/png;base64,AAAA"_s, u"data:image/png;base64,BBBB"_s};
    struct Case {
        const char *name;
        bool router;
        std::optional<Escalation> answer;
        QStringList images;
        bool message;
        bool switched;
    };
    // Message and switch are separate results. A router that names the current model confirms it
    // can see the images, so the message is sent and no switch happens. Without a router or an
    // answer there is no message, and the images go no further.
    const Case cases[] = {
        {"no router", false, strongModel(), images, false, false},
        {"router has nothing", true, std::nullopt, images, false, false},
        {"current model sees", true, strongModel(ModelTier::standard, u"start-model"_s), images, true, false},
        {"another model", true, strongModel(), images, true, true},
        {"no images", true, strongModel(), {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto desk = std::make_shared<Desk>();
        desk->answer = c.answer;
        TurnModel turn = turnAt(ModelTier::standard);
        const auto routing = runTask(turn.routeScreenshots(c.images, c.router ? visionRouter(desk) : VisionRouter{}));
        EXPECT_EQ(routing.message.has_value(), c.message);
        EXPECT_EQ(routing.modelSwitch.has_value(), c.switched);
        // Once a screenshot goes into the conversation, the turn needs vision for later questions
        // too.
        EXPECT_EQ(turn.needsVision(), c.message);
        EXPECT_EQ(turn.model(), c.switched ? u"strong-1"_s : u"start-model"_s);
        if (c.router && !c.images.isEmpty()) {
            // The router is given the model in use before the switch, even in the case that ends
            // on "strong-1". With no images it need not be asked, hence the condition.
            EXPECT_EQ(desk->routings, QStringList{u"start-model"_s});
        }
        if (routing.message) {
            EXPECT_EQ(routing.message->role, ChatMessage::Role::user);
            EXPECT_EQ(routing.message->content, TurnModel::screenshotMessage());
            EXPECT_EQ(routing.message->imageDataURLs, images);
            // The images travel in an ordinary user message, not a tool result, so it must not
            // refer to any tool call.
            EXPECT_FALSE(routing.message->toolCallID);
            EXPECT_FALSE(routing.message->toolCalls);
        }
        if (routing.modelSwitch) {
            EXPECT_EQ(routing.modelSwitch->reason, u"to view a screenshot"_s);
            EXPECT_EQ(routing.modelSwitch->logKind, u"vision"_s);
            EXPECT_EQ(routing.modelSwitch->logDetail,
                      (QMap<QString, QString>{{u"model"_s, u"strong-1"_s}, {u"reason"_s, u"screenshot"_s}}));
        }
    }
    // Counts UTF-8 bytes, not characters, so an edit that alters the encoded length shows up here.
    EXPECT_EQ(TurnModel::screenshotMessage().toUtf8().size(), 182);
}

TEST(TurnModelTests, EmptyReplyAsksWithTheTurnsVisionNeed)
{
    auto desk = std::make_shared<Desk>();
    TurnModel turn = turnAt(ModelTier::basic, /*images*/ true);
    // Without an offer the turn stays as it was, so the next attempt asks again from basic. Both
    // logged questions below therefore match.
    EXPECT_FALSE(runTask(turn.escalateForEmptyReply(escalator(desk))));
    desk->answer = strongModel();
    const auto change = runTask(turn.escalateForEmptyReply(escalator(desk)));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->reason, u"empty reply — confirming with a stronger model"_s);
    EXPECT_EQ(change->logDetail.value(u"reason"_s), u"blank-response"_s);
    EXPECT_EQ(desk->escalations,
              (QList<std::pair<ModelTier, bool>>{{ModelTier::basic, true}, {ModelTier::basic, true}}));
    EXPECT_EQ(turn.tier(), ModelTier::frontier);
    // An empty escalator gives no switch and must not be called, as calling an empty std::function
    // throws.
    EXPECT_FALSE(runTask(turn.escalateForEmptyReply({})));
}
