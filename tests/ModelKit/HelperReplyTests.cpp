/*
 * Tests how a helper model's stream is gathered into one reply and when reading ends early. Each
 * test scripts a stream in a FakeProvider, reads it through the shared wrapper and then looks at
 * the text, the error and the count of cancelled streams. Text received before a failure or
 * time-out stays in the reply beside the error.
 */
#include "ModelKit/HelperReply.h"
#include "ModelKit/ProviderError.h"
#include "support/RunTask.h"
#include "support/model/FakeProvider.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace std::chrono_literals;
using pellox::test::FakeProvider;
using pellox::test::runTask;
using Reply = FakeProvider::Reply;

namespace {

// The provider is copied into a shared pointer, yet callers check cancelledStreams on their own
// object, so the tests need copies to report to the same record.
HelperReply read(const FakeProvider &provider, std::chrono::milliseconds timeout,
                 std::optional<qsizetype> stopAfter = std::nullopt)
{
    return runTask(HelperReply::read(std::make_shared<FakeProvider>(provider), ModelRequest{u"m"_s}, timeout, stopAfter));
}

QString errorText(const HelperReply &reply)
{
    return reply.failed() ? describeError(reply.error) : QString();
}

} // namespace

TEST(HelperReply, ReadsTextUntilTheEndTheFailureOrTheTimeOut)
{
    // cancelled is 1 where the reader gave up on an open stream; a stream that ended or failed by
    // itself leaves it 0.
    struct Case {
        const char *name;
        Reply reply;
        QString text;
        QString error;
        int cancelled;
    };
    const Case cases[] = {
        {"whole reply, other events ignored",
         Reply{{ModelEvent::reasoningDelta(u"r"_s), ModelEvent::textDelta(u"a"_s), ModelEvent::usage(Usage{1, 1}),
                ModelEvent::textDelta(u"b"_s), ModelEvent::done()},
               nullptr, false},
         u"ab"_s, u""_s, 0},
        {"failure keeps the text so far", Reply::failure(ProviderError::badResponse(), {ModelEvent::textDelta(u"a"_s)}),
         u"a"_s, ProviderError::badResponse().description(), 0},
        {"stalled", Reply::hanging({ModelEvent::textDelta(u"a"_s)}), u"a"_s,
         u"the model did not answer within 40 ms"_s, 1},
        {"too late", Reply::delayed(400ms, Reply::text(u"late"_s)), u""_s, u"the model did not answer within 40 ms"_s,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProvider provider({c.reply});
        const HelperReply reply = read(provider, 40ms);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(errorText(reply), c.error);
        EXPECT_EQ(provider.cancelledStreams(), c.cancelled);
    }
    EXPECT_EQ(HelperReply::timeoutDescription(20s), u"the model did not answer within 20 s"_s);
    EXPECT_EQ(HelperReply::timeoutDescription(1500ms), u"the model did not answer within 1500 ms"_s);
}

TEST(HelperReply, StopsOnceTheTextHoldsMoreCharactersThanAsked)
{
    // Characters are grapheme clusters: each flag is two code points and four
    // UTF-16 units, yet one character.
    const QString flags = u"🇩🇪"_s.repeated(3);
    // With a limit of 3, the flags alone are exactly 3 and reading goes on; x makes 4 and ends it,
    // so y is not in the text. Counting UTF-16 units would give 12 and stop before x.
    FakeProvider provider({Reply::hanging({ModelEvent::textDelta(flags), ModelEvent::textDelta(u"x"_s),
                                           ModelEvent::textDelta(u"y"_s)})});
    const HelperReply reply = read(provider, 5s, 3);
    EXPECT_EQ(reply.text, flags + u"x"_s);
    EXPECT_FALSE(reply.failed());
    EXPECT_EQ(provider.cancelledStreams(), 1);
}
