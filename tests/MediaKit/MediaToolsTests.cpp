#include "MediaKit/GenerateImageTool.h"
#include "MediaKit/GenerateVideoTool.h"
#include "MediaKit/MediaTools.h"
#include "NotebookKit/MimeBundle.h"
#include "ToolKit/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/RunTask.h"
#include "support/TempWorkspace.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::LoopbackHttpServer;
using pellox::test::RecordedRequest;
using pellox::test::ScriptedResponse;
namespace images = pellox::test::images;

namespace {

const QString geminiKey = u"gm-secret-key-123"_s;
const QString openRouterKey = u"sk-or-secret-456"_s;
const QByteArray imagePath = "/v1beta/models/gemini-2.5-flash-image:generateContent";
const QByteArray chatPath = "/api/v1/chat/completions";
const QByteArray submitPath = "/v1beta/models/veo-3.0-generate-001:predictLongRunning";
const QByteArray operationPath = "/v1beta/models/veo-3.0-generate-001/operations/op-7";

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A reply of the generative-language interface: a text part and an inline image.
QByteArray geminiImageReply(const QByteArray &image)
{
    const QJsonArray parts{
        QJsonObject{{u"text"_s, u"Here is a lighthouse at dusk."_s}},
        QJsonObject{{u"inlineData"_s, QJsonObject{{u"mimeType"_s, u"image/png"_s},
                                                  {u"data"_s, QString::fromLatin1(image.toBase64())}}}},
    };
    return json({{u"candidates"_s, QJsonArray{QJsonObject{
                                        {u"content"_s, QJsonObject{{u"parts"_s, parts}, {u"role"_s, u"model"_s}}},
                                        {u"finishReason"_s, u"STOP"_s}}}},
                 {u"modelVersion"_s, u"gemini-2.5-flash-image"_s}});
}

// An OpenRouter chat completion carrying its images as data URLs in message.images.
QByteArray openRouterImageReply(const QByteArray &image, const QString &mime)
{
    const QJsonObject message{
        {u"role"_s, u"assistant"_s},
        {u"content"_s, u""_s},
        {u"images"_s, QJsonArray{QJsonObject{
                          {u"type"_s, u"image_url"_s},
                          {u"image_url"_s, QJsonObject{{u"url"_s, u"data:"_s + mime + u";base64,"_s
                                                                      + QString::fromLatin1(image.toBase64())}}}}}},
    };
    return json({{u"id"_s, u"gen-1"_s},
                 {u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}, {u"finish_reason"_s, u"stop"_s}}}}});
}

// A few bytes that open like an MP4 file.
QByteArray mp4Bytes()
{
    return QByteArray("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24) + QByteArray(400, 'v');
}

QByteArray pngOf(const ToolResult &result, int index = 0)
{
    const MimeBundle *bundle = result.outputs->at(index).asData();
    return QByteArray::fromBase64(bundle->representation(u"image/png"_s)->asString()->toLatin1());
}

class MediaToolsTest : public ::testing::Test {
protected:
    MediaEndpoints endpoints() const
    {
        MediaEndpoints endpoints;
        endpoints.gemini = server.url(u""_s);
        endpoints.openRouter = server.url(u""_s);
        endpoints.pollInterval = std::chrono::milliseconds(20);
        endpoints.videoDeadline = std::chrono::seconds(30);
        return endpoints;
    }

    ToolResult run(Tool &tool, const QJsonObject &arguments)
    {
        return test::runTask(tool.execute(QString::fromUtf8(json(arguments)), ToolContext(workspace.root())),
                             std::chrono::seconds(60));
    }

    LoopbackHttpServer server;
    test::TempWorkspace workspace;
};

TEST_F(MediaToolsTest, OffersTheToolsOfTheKeysGiven)
{
    const auto names = [](const QList<std::shared_ptr<Tool>> &tools) {
        QStringList list;
        for (const auto &tool : tools)
            list.append(tool->name());
        return list;
    };
    EXPECT_EQ(names(MediaTools::all(u""_s, u""_s)), QStringList());
    EXPECT_EQ(names(MediaTools::all(u""_s, openRouterKey)), QStringList{u"generate_image"_s});
    EXPECT_EQ(names(MediaTools::all(geminiKey, u""_s)), (QStringList{u"generate_image"_s, u"generate_video"_s}));
    for (const auto &tool : MediaTools::all(geminiKey, openRouterKey)) {
        const QJsonObject schema = QJsonDocument::fromJson(tool->parametersJSONSchema().toUtf8()).object();
        EXPECT_EQ(schema.value(u"required"_s).toArray(), QJsonArray{u"prompt"_s}) << tool->name().toStdString();
        EXPECT_EQ(tool->safetyClass(), SafetyClass::gated);
    }
}

TEST_F(MediaToolsTest, GeminiImageBecomesOnePngOutputAndANote)
{
    const QByteArray png = images::png();
    server.route(imagePath, ScriptedResponse::json(200, geminiImageReply(png)));
    GenerateImageTool tool(geminiKey, openRouterKey, endpoints());

    const ToolResult result = run(tool, {{u"prompt"_s, u"a lighthouse at dusk"_s}, {u"aspect_ratio"_s, u"16:9"_s}});

    ASSERT_FALSE(result.isError) << result.modelFacingText.toStdString();
    ASSERT_TRUE(result.outputs);
    ASSERT_EQ(result.outputs->size(), 1);
    EXPECT_EQ(pngOf(result), png);
    EXPECT_TRUE(result.modelFacingText.contains(u"[rendered image/png]"_s));
    EXPECT_TRUE(result.modelFacingText.contains(u"Here is a lighthouse at dusk."_s));
    EXPECT_FALSE(result.modelFacingText.contains(QString::fromLatin1(png.toBase64().left(40))));

    ASSERT_EQ(server.requests().size(), 1); // OpenRouter was not needed
    const RecordedRequest &request = server.requests().first();
    EXPECT_EQ(request.headers.value("x-goog-api-key"), geminiKey.toUtf8());
    EXPECT_FALSE(request.path.contains(geminiKey.toUtf8())); // the key never travels in the address
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body[u"contents"_s][0][u"parts"_s][0][u"text"_s].toString(), u"a lighthouse at dusk"_s);
    EXPECT_TRUE(body[u"generationConfig"_s][u"responseModalities"_s].toArray().contains(u"IMAGE"_s));
    EXPECT_EQ(body[u"generationConfig"_s][u"imageConfig"_s][u"aspectRatio"_s].toString(), u"16:9"_s);
}

TEST_F(MediaToolsTest, OpenRouterImagesInOtherFormatsAreConvertedToPng)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString mime;
        QSize size;
    };
    for (const Case &c : {Case{"jpeg", images::jpeg(), u"image/jpeg"_s, QSize(4, 3)},
                          Case{"webp", images::webp(), u"image/webp"_s, QSize(1, 1)}}) {
        server.route(chatPath, ScriptedResponse::json(200, openRouterImageReply(c.bytes, c.mime)));
        GenerateImageTool tool(u""_s, openRouterKey, endpoints());

        const ToolResult result = run(tool, {{u"prompt"_s, u"a cat"_s}});

        ASSERT_FALSE(result.isError) << c.name << ": " << result.modelFacingText.toStdString();
        ASSERT_EQ(result.outputs->size(), 1);
        const QByteArray png = pngOf(result);
        EXPECT_TRUE(png.startsWith("\x89PNG")) << c.name;
        EXPECT_EQ(QImage::fromData(png).size(), c.size) << c.name;
    }
    const RecordedRequest &request = server.requests().first();
    EXPECT_EQ(request.path, chatPath);
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + openRouterKey.toUtf8());
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body[u"modalities"_s].toArray(), (QJsonArray{u"image"_s, u"text"_s}));
    EXPECT_EQ(body[u"messages"_s][0][u"content"_s].toString(), u"a cat"_s);
    EXPECT_EQ(body[u"model"_s].toString(), QString::fromLatin1(GenerateImageTool::openRouterModel));
}

TEST_F(MediaToolsTest, ServiceErrorsAreClearAndNeverShowTheKey)
{
    // The service echoes the key it refuses; the text that reaches the model must not.
    const QByteArray refusal =
        json({{u"error"_s, QJsonObject{{u"code"_s, 400}, {u"message"_s, u"API key not valid: "_s + geminiKey},
                                       {u"status"_s, u"INVALID_ARGUMENT"_s}}}});
    server.route(imagePath, ScriptedResponse::json(400, refusal));

    GenerateImageTool geminiOnly(geminiKey, u""_s, endpoints());
    const ToolResult failed = run(geminiOnly, {{u"prompt"_s, u"a cat"_s}});
    EXPECT_TRUE(failed.isError);
    EXPECT_TRUE(failed.modelFacingText.contains(u"Gemini: HTTP 400: API key not valid"_s))
        << failed.modelFacingText.toStdString();
    EXPECT_FALSE(failed.modelFacingText.contains(geminiKey));
    EXPECT_FALSE(failed.outputs);

    // With both keys, OpenRouter makes the image when Gemini fails.
    server.route(chatPath, ScriptedResponse::json(200, openRouterImageReply(images::png(), u"image/png"_s)));
    GenerateImageTool both(geminiKey, openRouterKey, endpoints());
    const ToolResult recovered = run(both, {{u"prompt"_s, u"a cat"_s}});
    EXPECT_FALSE(recovered.isError) << recovered.modelFacingText.toStdString();
    EXPECT_EQ(pngOf(recovered), images::png());
    EXPECT_TRUE(recovered.modelFacingText.contains(u"via OpenRouter"_s));
}

TEST_F(MediaToolsTest, RepliesWithoutAnImageSayWhy)
{
    struct Case {
        const char *name;
        QByteArray reply;
        QString expected;
    };
    const QList<Case> cases{
        {"blocked prompt", json({{u"promptFeedback"_s, QJsonObject{{u"blockReason"_s, u"SAFETY"_s}}}}),
         u"the prompt was blocked (SAFETY)"_s},
        {"text only",
         json({{u"candidates"_s,
                QJsonArray{QJsonObject{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{QJsonObject{
                                                                      {u"text"_s, u"I can't draw that."_s}}}}}},
                                       {u"finishReason"_s, u"STOP"_s}}}}}),
         u"the model answered without an image: I can't draw that."_s},
        {"not JSON", "<html>busy</html>", u"reply is not a JSON object"_s},
    };
    for (const Case &c : cases) {
        server.route(imagePath, ScriptedResponse::json(200, c.reply));
        GenerateImageTool tool(geminiKey, u""_s, endpoints());
        const ToolResult result = run(tool, {{u"prompt"_s, u"x"_s}});
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_TRUE(result.modelFacingText.contains(c.expected)) << c.name << ": " << result.modelFacingText.toStdString();
    }
}

TEST_F(MediaToolsTest, MissingKeysAndBadArgumentsAreRefusedBeforeAnyRequest)
{
    GenerateImageTool noImageKey(u""_s, u""_s, endpoints());
    const ToolResult image = run(noImageKey, {{u"prompt"_s, u"a cat"_s}});
    EXPECT_TRUE(image.isError);
    EXPECT_TRUE(image.modelFacingText.contains(u"needs a Gemini or OpenRouter API key"_s));

    GenerateVideoTool noVideoKey(u""_s, endpoints());
    const ToolResult video = run(noVideoKey, {{u"prompt"_s, u"waves"_s}});
    EXPECT_TRUE(video.isError);
    EXPECT_TRUE(video.modelFacingText.contains(u"needs a Gemini API key"_s));

    GenerateImageTool tool(geminiKey, u""_s, endpoints());
    EXPECT_TRUE(run(tool, {{u"prompt"_s, u"  "_s}}).isError);
    EXPECT_TRUE(run(tool, {{u"prompt"_s, u"a cat"_s}, {u"aspect_ratio"_s, u"2:1"_s}}).isError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MediaToolsTest, VideoIsSubmittedPolledAndDownloadedWithoutSendingTheKeyElsewhere)
{
    // The download address answers with a redirect to storage on another origin.
    LoopbackHttpServer storage;
    storage.route("/bucket/video.mp4", ScriptedResponse::text(200, mp4Bytes(), "video/mp4"));
    const QByteArray download = "/v1beta/files/vid-1:download";

    const QString operationName = QString::fromLatin1(operationPath.mid(QByteArray("/v1beta/").size()));
    int polls = 0;
    server.setHandler([&](const RecordedRequest &request) {
        const QByteArray path = request.path.split('?').value(0);
        if (path == submitPath)
            return ScriptedResponse::json(200, json({{u"name"_s, operationName}}));
        // One busy answer among the polls does not end the wait.
        if (path == operationPath && ++polls == 1)
            return ScriptedResponse::json(503, json({{u"error"_s, QJsonObject{{u"message"_s, u"busy"_s}}}}));
        if (path == operationPath && polls < 3)
            return ScriptedResponse::json(200, json({{u"name"_s, operationName}, {u"done"_s, false}}));
        if (path == operationPath) {
            const QJsonObject sample{{u"video"_s, QJsonObject{{u"uri"_s, server.url(QString::fromLatin1(download) + u"?alt=media"_s).toString()}}}};
            return ScriptedResponse::json(
                200, json({{u"name"_s, operationName},
                           {u"done"_s, true},
                           {u"response"_s, QJsonObject{{u"@type"_s, u"type.googleapis.com/GenerateVideoResponse"_s},
                                                       {u"generateVideoResponse"_s,
                                                        QJsonObject{{u"generatedSamples"_s, QJsonArray{sample}}}}}}}));
        }
        if (path == download)
            return ScriptedResponse::text(302, "").header("Location", storage.url(u"/bucket/video.mp4"_s).toEncoded());
        return ScriptedResponse::text(404, "unexpected " + request.path);
    });
    GenerateVideoTool tool(geminiKey, endpoints());

    const ToolResult result =
        run(tool, {{u"prompt"_s, u"waves on a beach"_s}, {u"negative_prompt"_s, u"people"_s}, {u"aspect_ratio"_s, u"9:16"_s}});

    ASSERT_FALSE(result.isError) << result.modelFacingText.toStdString();
    ASSERT_EQ(result.outputs->size(), 1);
    const QString html = *result.outputs->first().asData()->representation(u"text/html"_s)->asString();
    EXPECT_TRUE(html.startsWith(u"<video"_s));
    EXPECT_TRUE(html.contains(u"src=\"data:video/mp4;base64,"_s + QString::fromLatin1(mp4Bytes().toBase64()) + u"\""_s));
    EXPECT_TRUE(result.modelFacingText.contains(u"[rendered text/html]"_s));
    EXPECT_LT(result.modelFacingText.size(), 400);

    EXPECT_EQ(polls, 3);
    const QList<RecordedRequest> &requests = server.requests();
    ASSERT_EQ(requests.size(), 5); // submit, three polls, download
    const QJsonObject submitted = bodyOf(requests.first());
    EXPECT_EQ(submitted[u"instances"_s][0][u"prompt"_s].toString(), u"waves on a beach"_s);
    EXPECT_EQ(submitted[u"parameters"_s][u"aspectRatio"_s].toString(), u"9:16"_s);
    EXPECT_EQ(submitted[u"parameters"_s][u"negativePrompt"_s].toString(), u"people"_s);
    for (const RecordedRequest &request : requests)
        EXPECT_EQ(request.headers.value("x-goog-api-key"), geminiKey.toUtf8()) << request.path.toStdString();
    EXPECT_EQ(requests.at(1).method, "GET");
    ASSERT_EQ(storage.requests().size(), 1);
    EXPECT_FALSE(storage.requests().first().headers.contains("x-goog-api-key"));
}

TEST_F(MediaToolsTest, VideoOperationFailuresAreReported)
{
    struct Case {
        const char *name;
        QByteArray operation;
        QString expected;
        int status = 200;
    };
    const QList<Case> cases{
        {"operation gone", json({{u"error"_s, QJsonObject{{u"message"_s, u"operation not found"_s}}}}),
         u"video generation failed (Gemini): HTTP 404: operation not found"_s, 404},
        {"failed operation",
         json({{u"done"_s, true}, {u"error"_s, QJsonObject{{u"code"_s, 3}, {u"message"_s, u"prompt rejected"_s}}}}),
         u"video generation failed: prompt rejected"_s},
        {"filtered",
         json({{u"done"_s, true},
               {u"response"_s, QJsonObject{{u"generateVideoResponse"_s,
                                            QJsonObject{{u"raiMediaFilteredReasons"_s,
                                                         QJsonArray{u"The video was blocked."_s}}}}}}}),
         u"safety filter: The video was blocked."_s},
        {"never done", json({{u"done"_s, false}}), u"the video was not ready after"_s},
    };
    for (const Case &c : cases) {
        server.route(submitPath, ScriptedResponse::json(200, json({{u"name"_s, u"models/veo/operations/x"_s}})));
        server.route("/v1beta/models/veo/operations/x", ScriptedResponse::json(c.status, c.operation));
        MediaEndpoints quick = endpoints();
        quick.videoDeadline = std::chrono::milliseconds(200);
        GenerateVideoTool tool(geminiKey, quick);
        const ToolResult result = run(tool, {{u"prompt"_s, u"waves"_s}});
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_TRUE(result.modelFacingText.contains(c.expected)) << c.name << ": " << result.modelFacingText.toStdString();
    }

    // An operation name that would climb out of the interface's path is refused.
    server.route(submitPath, ScriptedResponse::json(200, json({{u"name"_s, u"../../evil"_s}})));
    GenerateVideoTool tool(geminiKey, endpoints());
    const ToolResult result = run(tool, {{u"prompt"_s, u"waves"_s}});
    EXPECT_TRUE(result.modelFacingText.contains(u"did not name its operation"_s)) << result.modelFacingText.toStdString();
}

TEST_F(MediaToolsTest, StoppingTheTurnEndsTheWaitForAVideo)
{
    // The turn is stopped while the video is still being made; the long
    // pause before the next poll must not hold the turn.
    CancelToken stop;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path == submitPath)
            return ScriptedResponse::json(200, json({{u"name"_s, u"models/veo/operations/slow"_s}}));
        stop.cancel();
        return ScriptedResponse::json(200, json({{u"done"_s, false}}));
    });
    MediaEndpoints slow = endpoints();
    slow.pollInterval = std::chrono::minutes(5);
    GenerateVideoTool tool(geminiKey, slow);

    EXPECT_THROW(test::runTask(tool.execute(QString::fromUtf8(json({{u"prompt"_s, u"waves"_s}})),
                                            ToolContext(workspace.root(), {.cancel = stop})),
                               std::chrono::seconds(60)),
                 CancelledError);
    EXPECT_EQ(server.requests().size(), 2); // submit and one poll
}

} // namespace
