/*
 * Exercises the request that an image question turns into and how the streamed answer is cleaned
 * or refused. The prompt test fixes the wording, the request test compares the sent message with
 * that same prompt function, and the failure test runs analyze on empty, failing and stalled
 * streams. Answers come back as trimmed text; trouble comes back as exceptions, with a different
 * type for an empty answer, a provider error and a time-out.
 */
#include "ModelKit/ImageAnalyzer.h"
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

const QString pixel = u"data:image/png;base64,iVBORw0KGgo="_s;

} // namespace

TEST(ImageAnalyzer, PromptNamesTheImageCountAndEndsWithTheQuestions)
{
    // Of the counts tried, only 1 is spelled out, with a singular noun; 0 and 3 are written as
    // digits with the plural.
    const QString one = ImageAnalyzer::prompt(u"What is the title?"_s, 1);
    EXPECT_TRUE(one.startsWith(u"You are the visual-analysis engine — the EYES — for another AI agent that cannot "
                               u"see images itself. The agent supplied one image and needs your description"_s));
    EXPECT_TRUE(one.endsWith(u"The agent's question(s):\nWhat is the title?"_s));
    // The fixed head (119 characters) and tail (1350) around "one image" and the question.
    EXPECT_EQ(one.size(), 119 + 9 + 1350 + 18);
    EXPECT_TRUE(one.contains(u"`## Full description`"_s));
    EXPECT_TRUE(ImageAnalyzer::prompt(u"q"_s, 3).contains(u"The agent supplied 3 images and needs"_s));
    EXPECT_TRUE(ImageAnalyzer::prompt(u"q"_s, 0).contains(u"The agent supplied 0 images and needs"_s));
}

TEST(ImageAnalyzer, SendsTheImagesWithTheModelsOutputLimit)
{
    struct Case {
        QString model;
        int maxTokens;
    };
    const Case cases[] = {
        {u"mlx-community/some-model"_s, 4096},  // the on-device entry's limit
        {u"nobody/knows-this"_s, 16384},        // not in the catalog
        {u"qwen/qwen3.7-plus"_s, 32768},        // 65536 in the catalog, capped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.toStdString());
        // The two deltas are joined first and trimmed after, so the space between "Title:" and
        // "Sales" survives while the outer blanks go.
        FakeProvider provider({Reply::text(QStringList{u"  Title: "_s, u"Sales  \n"_s})});
        const QStringList images{pixel, u"data:image/jpeg;base64,/9j/"_s};
        EXPECT_EQ(runTask(ImageAnalyzer::analyze(images, u"What is the title?"_s,
                                                 std::make_shared<FakeProvider>(provider), c.model)),
                  u"Title: Sales"_s);
        // value(0) gives a default request when none was sent, so the checks below fail instead of
        // reading outside the list.
        const ModelRequest request = provider.requests().value(0);
        EXPECT_EQ(request.model, c.model);
        EXPECT_EQ(request.maxTokens, c.maxTokens);
        EXPECT_FALSE(request.temperature.has_value());
        EXPECT_TRUE(request.tools.isEmpty());
        ASSERT_EQ(request.messages.size(), 1);
        const ChatMessage &message = request.messages[0];
        EXPECT_EQ(message.role, ChatMessage::Role::user);
        EXPECT_EQ(message.content, ImageAnalyzer::prompt(u"What is the title?"_s, 2));
        EXPECT_EQ(message.imageDataURLs, images);
        EXPECT_FALSE(message.toolCalls.has_value());
        EXPECT_FALSE(message.toolCallID.has_value());
    }
}

TEST(ImageAnalyzer, FailsOnEmptyAnswersProviderErrorsAndTimeOuts)
{
    // Lets exceptions through to the caller. The time-out is an argument so that cases which end
    // by themselves get 5 s and only the stall has to run out its 50 ms.
    const auto analyze = [](const FakeProvider &provider, std::chrono::milliseconds timeout) {
        return runTask(ImageAnalyzer::analyze({pixel}, u"q"_s, std::make_shared<FakeProvider>(provider), u"m"_s,
                                              timeout));
    };
    // A try block instead of EXPECT_THROW gives access to the caught object's description.
    // ADD_FAILURE covers the case that nothing is thrown; an exception of another type leaves the
    // test and is reported by gtest as a failure.
    try {
        analyze(FakeProvider({Reply::text(u" \n\n "_s)}), 5s);
        ADD_FAILURE() << "an empty answer was accepted";
    } catch (const ImageAnalyzer::AnalyzerError &error) {
        EXPECT_EQ(error.description(), u"the vision model returned no analysis"_s);
    }
    // An answer that is only an inline image is not empty: it has its placeholder.
    EXPECT_EQ(analyze(FakeProvider({Reply::text(pixel)}), 5s), u"(image omitted)"_s);
    // Partial text before a failure is dropped; the error passes unchanged.
    try {
        analyze(FakeProvider({Reply::failure(ProviderError::http(429, u"slow"_s), {ModelEvent::textDelta(u"Ti"_s)})}),
                5s);
        ADD_FAILURE() << "a failed stream gave an answer";
    } catch (const ProviderError &error) {
        EXPECT_EQ(error.status(), 429);
    }
    // A vision model that stalls fails the call once its time is up.
    FakeProvider stalled({Reply::hanging({ModelEvent::textDelta(u"The image"_s)})});
    try {
        analyze(stalled, 50ms);
        ADD_FAILURE() << "a stalled model gave an answer";
    } catch (const TimedOutError &error) {
        EXPECT_EQ(error.description(), u"the model did not answer within 50 ms"_s);
    }
    EXPECT_EQ(stalled.cancelledStreams(), 1);
    EXPECT_EQ(ImageAnalyzer::answerTimeout, 120s);
}
