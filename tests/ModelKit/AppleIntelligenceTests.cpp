/*
 * Checks how a chat is rendered into instructions and a prompt, how the reply limit is clamped,
 * and in which order a request is refused. The rendering and limit tests call plain functions; the
 * refusal test takes a stream from the provider and drives it to its end with runTask. Between the
 * two, failureOf turns the exception that ends a stream into a value, so that a table row can be
 * compared with it. The readiness and refusal expectations are those of Linux, where no provider
 * is ready.
 */
#include "ModelKit/AppleIntelligence.h"
#include "ModelKit/FoundationModelsProvider.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;
using AppleIntelligence::RequestError;

namespace {

ChatMessage message(ChatMessage::Role role, QString content)
{
    return ChatMessage{.role = role, .content = std::move(content)};
}

// The error the stream ends with; nullopt when it ended without one.
QCoro::Task<std::optional<RequestError>> failureOf(EventStream<ModelEvent> stream)
{
    // A failure shows up as an exception out of co_await, not as an event. Only RequestError is
    // caught; another exception type travels on to whoever runs the task.
    try {
        while (co_await stream.next()) {}
    } catch (const RequestError &error) {
        co_return error;
    }
    co_return std::nullopt;
}

} // namespace

TEST(AppleIntelligence, RendersSystemMessagesAsInstructionsAndTheRestAsThePrompt)
{
    using Role = ChatMessage::Role;
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<QString> instructions;
        QString prompt;
    };
    // A single remaining message goes in bare, as "hello" and the tool's "42" do, while several
    // turns each get their role as a label and a blank line between them. An empty system message
    // leaves the instructions absent rather than empty.
    const QList<Case> cases{
        {"one user message", {message(Role::user, u"hello"_s)}, std::nullopt, u"hello"_s},
        {"labelled turns",
         {message(Role::system, u"Be brief"_s), message(Role::user, u"a"_s), message(Role::assistant, u"b"_s),
          message(Role::user, u"c"_s)},
         u"Be brief"_s, u"user: a\n\nassistant: b\n\nuser: c"_s},
        {"two system messages", {message(Role::system, u"x"_s), message(Role::system, u"y"_s)}, u"x\n\ny"_s, u""_s},
        {"one empty system message", {message(Role::system, u""_s), message(Role::tool, u"42"_s)}, std::nullopt, u"42"_s},
        {"nothing", {}, std::nullopt, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto rendered = AppleIntelligence::renderPrompt(c.messages);
        EXPECT_EQ(rendered.instructions, c.instructions);
        EXPECT_EQ(rendered.prompt, c.prompt);
    }
}

TEST(AppleIntelligence, LimitsTheReply)
{
    // No wish gives the default of 1024, a wish of 500 stands, and 4096 is cut to the cap of 2048.
    EXPECT_EQ(AppleIntelligence::maximumResponseTokens(std::nullopt), 1024);
    EXPECT_EQ(AppleIntelligence::maximumResponseTokens(500), 500);
    EXPECT_EQ(AppleIntelligence::maximumResponseTokens(4096), 2048);
}

TEST(AppleIntelligence, IsNeverReadyOnLinux)
{
    EXPECT_EQ(AppleIntelligence::readyProvider(), nullptr);
    const FoundationModelsProvider provider;
    EXPECT_EQ(provider.id(), ProviderID::appleIntelligence());
    EXPECT_EQ(provider.capabilities(), (Capabilities{.toolCalling = false, .vision = false, .contextWindow = 4096}));
}

// Tools are refused first, then size, then availability, which on Linux ends
// every request that passes the first two.
TEST(AppleIntelligence, RefusesInItsOwnOrder)
{
    using Role = ChatMessage::Role;
    const FoundationModelsProvider provider;
    struct Case {
        const char *name;
        ModelRequest request;
        RequestError expected;
        QString description;
    };
    const ToolSpec tool{u"read_file"_s, u"reads"_s, u"{}"_s};
    // The first row breaks two rules at once, so only the order of the checks decides its error.
    // System and user text are counted together: 1 + 9000 = 9001 is refused, and 1000 + 8000 =
    // 9000 still fits, which lets that request reach the availability check.
    const QList<Case> cases{
        {"tools on a too large prompt",
         {.model = u"apple-intelligence"_s, .messages = {message(Role::user, QString(20000, u'x'))}, .tools = {tool}},
         RequestError::toolsUnsupported(), u"Apple Intelligence helper does not support tool calling"_s},
        {"9001 characters",
         {.model = u"apple-intelligence"_s,
          .messages = {message(Role::system, QString(1, u's')), message(Role::user, QString(9000, u'x'))}},
         RequestError::promptTooLarge(9001), u"prompt of 9001 chars exceeds the on-device window (max 9000)"_s},
        {"exactly 9000 characters",
         {.model = u"apple-intelligence"_s,
          .messages = {message(Role::system, QString(1000, u's')), message(Role::user, QString(8000, u'x'))}},
         RequestError::modelUnavailable(), u"the on-device model became unavailable"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = runTask(failureOf(provider.stream(c.request)));
        // Stops here on a stream that ended without an error, since the lines below dereference
        // the result.
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.expected);
        EXPECT_EQ(failure->description(), c.description);
    }
}
