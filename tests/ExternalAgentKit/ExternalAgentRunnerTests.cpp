/*
 * Checks the shared run of ExternalAgentRunner, which drains the stream a concrete runner
 * supplies, hands events to a callback and reduces them to one result. ReplayRunner plays back a
 * list set by the test, so no agent program is started. The later tests cover the value types
 * around it: errors, agent names with their shell commands, and status values.
 */
#include "ExternalAgentKit/ExternalAgentError.h"
#include "ExternalAgentKit/ExternalAgentRunner.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

using Event = ExternalAgentEvent;
using Kind = ExternalAgentActivityKind;

// A runner whose stream replays a fixed list of events, then ends, or fails
// with `error`: the shared `run` is what is under test here.
class ReplayRunner : public ExternalAgentRunner {
public:
    QList<Event> events;
    // Set to make the stream fail after its events; left empty, the stream finishes normally.
    std::optional<ExternalAgentError> error;

    ExternalAgentID id() const override { return ExternalAgentID::codex; }
    std::optional<QString> installedBinary() const override { return std::nullopt; }
    QCoro::Task<ExternalAgentStatus> status() override { co_return ExternalAgentStatus::notInstalled(); }
    // Queues the whole list and closes the stream before the caller reads any of it, so the stream
    // has to hold events until they are consumed. The request is ignored.
    EventStream<Event> stream(ExternalAgentRequest) override
    {
        auto [stream, out] = EventStream<Event>::create();
        for (const Event &event : std::as_const(events))
            out.yield(event);
        if (error)
            out.fail(*error);
        else
            out.finish();
        // A structured binding is not moved implicitly on return, so the move has to be spelled
        // out.
        return std::move(stream);
    }
    QCoro::Task<bool> deviceLogin(std::function<void(QString)>, CancelToken) override { co_return false; }
};

ExternalAgentResult result(const QString &message)
{
    // Carries a usage entry as well as the message, so a passed-on result is easy to tell from one
    // that run makes itself.
    return {.success = true, .finalMessage = message, .usage = {{u"input_tokens"_s, 12}}};
}

struct RunCase {
    const char *name;
    QList<Event> events;
    ExternalAgentResult expected;
};

TEST(ExternalAgentRunner, RunPassesEveryEventAndReturnsTheLastFinishedResult)
{
    // What run returns when the stream ends normally with no finished event: a failed result, not
    // an exception.
    const ExternalAgentResult noTerminal{.success = false,
                                         .finalMessage = {},
                                         .failureDetail = u"stream ended without a terminal event"_s};
    // With two finished events the second result replaces the first, and an event after the last
    // finished one reaches the callback without changing the result.
    const QList<RunCase> cases{
        {"whole run",
         {Event::started(u"s-1"_s), Event::activity(Kind::message, u"Reading"_s),
          Event::activity(Kind::command, u"ls"_s), Event::finished(result(u"done"_s))},
         result(u"done"_s)},
        {"two finished events", {Event::finished(result(u"first"_s)), Event::finished(result(u"second"_s))},
         result(u"second"_s)},
        {"events after finished still delivered",
         {Event::finished(result(u"done"_s)), Event::activity(Kind::other, u"late"_s)}, result(u"done"_s)},
        {"no terminal event", {Event::started(), Event::activity(Kind::reasoning, u"hm"_s)}, noTerminal},
        {"empty stream", {}, noTerminal},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReplayRunner runner;
        runner.events = c.events;
        // The callback fills seen by reference; runTask gives back the result once the run is
        // over, so the list is complete when it is compared.
        QList<Event> seen;
        const auto got = test::runTask(runner.run({.task = u"t"_s, .workingDirectory = u"/tmp"_s},
                                                  [&seen](const Event &e) { seen.append(e); }));
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ExternalAgentRunner, RunFailsWithTheStreamErrorEvenAfterAFinishedEvent)
{
    ReplayRunner runner;
    runner.events = {Event::finished(result(u"done"_s))};
    // The error comes after a finished event, so run already has a result in hand and must still
    // throw.
    runner.error = ExternalAgentError::spawnFailed(u"Permission denied"_s);
    int seen = 0;
    try {
        test::runTask(runner.run({.task = u"t"_s, .workingDirectory = u"/tmp"_s}, [&seen](const Event &) { ++seen; }));
        // Reached when nothing was thrown; FAIL also returns from the test, so seen is not checked
        // then.
        FAIL() << "run succeeded";
    } catch (const ExternalAgentError &e) {
        EXPECT_EQ(e.kind(), ExternalAgentError::Kind::spawnFailed);
        EXPECT_EQ(e.reason(), u"Permission denied"_s);
        EXPECT_TRUE(e.description().contains(u"Permission denied"_s));
    }
    // The event before the failure was still delivered.
    EXPECT_EQ(seen, 1);
}

TEST(ExternalAgentRunner, ErrorsNameTheirCaseAndData)
{
    const auto missing = ExternalAgentError::notInstalled(ExternalAgentID::claude);
    EXPECT_EQ(missing.kind(), ExternalAgentError::Kind::notInstalled);
    EXPECT_EQ(missing.agent(), ExternalAgentID::claude);
    EXPECT_TRUE(missing.description().contains(u"notInstalled"_s));
    EXPECT_TRUE(missing.description().contains(u"claude"_s));
    EXPECT_TRUE(ExternalAgentError::spawnFailed(u"No such file"_s).description().contains(u"spawnFailed"_s));
}

TEST(ExternalAgentID, RawValuesHintsAndCommands)
{
    EXPECT_EQ(RawValue::all<ExternalAgentID>(), (QList{ExternalAgentID::codex, ExternalAgentID::claude}));
    EXPECT_EQ(externalAgentIDFromRawValue(u"codex"), ExternalAgentID::codex);
    EXPECT_EQ(externalAgentIDFromRawValue(u"claude"), ExternalAgentID::claude);
    // Raw values are matched with case, and an unknown one gives nullopt rather than a default.
    EXPECT_EQ(externalAgentIDFromRawValue(u"Codex"), std::nullopt);
    EXPECT_EQ(toJson(ExternalAgentID::claude), QJsonValue(u"claude"_s));
    // Under the user's prefix: a plain global install would need root on Debian.
    EXPECT_EQ(installCommand(ExternalAgentID::codex), u"npm install -g --prefix ~/.local @openai/codex"_s);
    EXPECT_EQ(installCommand(ExternalAgentID::claude), u"npm install -g --prefix ~/.local @anthropic-ai/claude-code"_s);
    EXPECT_EQ(installHint(ExternalAgentID::codex), installCommand(ExternalAgentID::codex));
    // Claude's hint is the install command plus a separator and more text, while the codex hint is
    // the bare command.
    EXPECT_TRUE(installHint(ExternalAgentID::claude)
                    .startsWith(u"npm install -g --prefix ~/.local @anthropic-ai/claude-code  \u00B7  "_s));
    EXPECT_FALSE(installHint(ExternalAgentID::claude).contains(u"://"_s));
    EXPECT_EQ(loginCommand(ExternalAgentID::codex), u"codex login"_s);
    EXPECT_EQ(loginCommand(ExternalAgentID::claude), u"claude auth login"_s);

    EXPECT_EQ(externalAgentActivityKindFromRawValue(u"fileChange"), ExternalAgentActivityKind::fileChange);
    EXPECT_EQ(externalAgentActivityKindFromRawValue(u"file_change"), std::nullopt);
    EXPECT_EQ(toString(ExternalAgentActivityKind::reasoning), u"reasoning"_s);
}

TEST(ExternalAgentStatus, ReadinessAndEquality)
{
    EXPECT_TRUE(ExternalAgentStatus::ready(u"/usr/bin/codex"_s).isReady());
    EXPECT_FALSE(ExternalAgentStatus::installedNotAuthed(u"/usr/bin/codex"_s, u"not signed in"_s).isReady());
    EXPECT_FALSE(ExternalAgentStatus::notInstalled().isReady());
    EXPECT_EQ(ExternalAgentStatus::ready(u"/a"_s, u"me"_s), ExternalAgentStatus::ready(u"/a"_s, u"me"_s));
    // Equality covers the second argument as well as the path, and two different states with the
    // same path still differ.
    EXPECT_NE(ExternalAgentStatus::ready(u"/a"_s, u"me"_s), ExternalAgentStatus::ready(u"/a"_s));
    EXPECT_NE(ExternalAgentStatus::ready(u"/a"_s), ExternalAgentStatus::installedNotAuthed(u"/a"_s, {}));
}

} // namespace
} // namespace pellox
