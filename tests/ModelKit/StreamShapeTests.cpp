// Reply shapes that the three stream readers must read as the formats define
// them (tests/data/ModelKit/stream-classes): each replayed through its reader
// in process whole, one byte at a time and split at every event boundary and
// three points inside each event, and through its client against the loopback
// server.

#include "ModelKit/AnthropicProvider.h"
#include "ModelKit/AnthropicStreamReader.h"
#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/OpenAIResponses.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/TransportError.h"
#include "support/model/StreamCollect.h"
#include "support/model/StreamRecordings.h"
#include "support/LoopbackHttpServer.h"
#include "support/Printers.h"
#include "support/ScopedEnv.h"
#include "support/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <functional>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

struct Shape {
    QString name;  // "chat/multiline_data_fields.sse"
    QByteArray body;
    QJsonObject expected;

    QString api() const { return name.section(u'/', 0, 0); }
    bool wholeJson() const { return expected["content_type"_L1].toString() == u"application/json"_s; }
};

QList<Shape> shapes()
{
    const QDir dir(testData(u"ModelKit/stream-classes"_s));
    QFile expectedFile(dir.filePath(u"expected.json"_s));
    EXPECT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(expectedFile.readAll()).object();
    QList<Shape> found;
    for (auto it = all.begin(); it != all.end(); ++it) {
        QFile body(dir.filePath(it.key()));
        EXPECT_TRUE(body.open(QIODevice::ReadOnly)) << it.key().toStdString();
        found.append({it.key(), body.readAll(), it.value().toObject()});
    }
    return found;
}

QSet<QString> toolsOf(const QJsonObject &expected)
{
    QSet<QString> names;
    for (const QJsonValue call : expected["calls"_L1].toArray())
        names.insert(call["name"_L1].toString());
    return names;
}

void expectAsDocumented(const StreamOutcome &got, const QJsonObject &expected, const std::string &where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(got.text, expected["text"_L1].toString());
    EXPECT_EQ(got.reasoning, expected["reasoning"_L1].toString());

    const QJsonArray calls = expected["calls"_L1].toArray();
    ASSERT_EQ(got.calls.size(), calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i]["id"_L1].isString())
            EXPECT_EQ(got.calls[i].id, calls[i]["id"_L1].toString());
        else
            EXPECT_EQ(got.calls[i].id.size(), 36) << "a made-up id";
        EXPECT_EQ(got.calls[i].name, calls[i]["name"_L1].toString());
        EXPECT_EQ(got.calls[i].argumentsJSON, calls[i]["arguments"_L1].toString());
    }

    const QJsonArray usages = expected["usage"_L1].toArray();
    ASSERT_EQ(got.usages.size(), usages.size());
    for (qsizetype i = 0; i < usages.size(); ++i) {
        EXPECT_EQ(got.usages[i].promptTokens, usages[i]["prompt"_L1].toInteger());
        EXPECT_EQ(got.usages[i].completionTokens, usages[i]["completion"_L1].toInteger());
        const QJsonValue cached = usages[i]["cached"_L1];
        EXPECT_EQ(got.usages[i].cachedTokens, cached.isDouble() ? std::optional(cached.toInteger()) : std::nullopt);
    }

    const QJsonObject error = expected["error"_L1].toObject();
    if (error.isEmpty()) {
        EXPECT_FALSE(got.error) << describeError(got.error).toStdString();
        EXPECT_TRUE(got.done);
        EXPECT_EQ(got.stopReason, expected["stop_reason"_L1].toString());
        return;
    }
    EXPECT_FALSE(got.done);
    if (error["kind"_L1] == u"connection_lost"_s) {
        const TransportError *lost = got.errorAs<TransportError>();
        ASSERT_NE(lost, nullptr) << describeError(got.error).toStdString();
        EXPECT_EQ(lost->kind(), TransportError::Kind::connectionLost);
        return;
    }
    const ProviderError *failure = got.errorAs<ProviderError>();
    ASSERT_NE(failure, nullptr) << describeError(got.error).toStdString();
    EXPECT_EQ(failure->status(), error["status"_L1].toInt());
    EXPECT_EQ(ProviderError::concise(failure->body()), error["message"_L1].toString());
    // The finish reason seen before the failure stays in its body.
    EXPECT_EQ(QJsonDocument::fromJson(failure->body().toUtf8()).object()["finish_reason"_L1],
              error["finish_reason"_L1]);
}

StreamOutcome readInProcess(const Shape &shape, const QList<qsizetype> &cuts)
{
    if (shape.api() == u"anthropic"_s)
        return readInPieces(AnthropicStreamReader(), shape.body, cuts);
    if (shape.api() == u"responses"_s)
        return readInPieces(OpenAIResponses::StreamReader(), shape.body, cuts);
    ChatStreamReader reader(toolsOf(shape.expected), false);
    if (shape.wholeJson())
        reader.expectWholeBody();
    return readInPieces(std::move(reader), shape.body, cuts);
}

StreamOutcome readOverHttp(const Shape &shape, ScriptedResponse response)
{
    if (shape.wholeJson()) {
        for (auto &header : response.headers) {
            if (header.first == "Content-Type")
                header.second = "application/json; charset=utf-8";
        }
    }
    LoopbackHttpServer server;
    server.enqueue(response);
    if (shape.api() == u"anthropic"_s) {
        const AnthropicProvider provider(u"sk-ant-test"_s, u"claude-test"_s, Capabilities{}, std::nullopt, server.url());
        return collectStream(provider.stream(ModelRequest{}));
    }
    if (shape.api() == u"responses"_s)
        return collectStream(OpenAIResponses::stream(server.url(u"/v1/responses"_s), u"sk-test"_s, {}, "{}"));
    return collectStream(OpenAICompatible::stream(server.url(u"/v1/chat/completions"_s), u"sk-test"_s, {}, "{}",
                                                  toolsOf(shape.expected)));
}

class StreamShapes : public ::testing::Test {
protected:
    // Captures of replies that went wrong stay inside the test's own folder.
    TempWorkspace captures;
    ScopedEnv captureDir{"PELLOX_DEBUG_SSE", captures.root().toUtf8() + "/sse"};
};

} // namespace

TEST_F(StreamShapes, EachShapeReadsAsDocumentedWholeByteByByteAndSplitBetweenAndInsideEvents)
{
    const QList<Shape> all = shapes();
    ASSERT_FALSE(all.isEmpty());
    for (const Shape &shape : all) {
        const std::string name = shape.name.toStdString();
        expectAsDocumented(readInProcess(shape, {}), shape.expected, name + " whole");
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < shape.body.size(); ++cut)
            everyByte.append(cut);
        expectAsDocumented(readInProcess(shape, everyByte), shape.expected, name + " one byte at a time");
        for (const qsizetype cut : eventCutPoints(shape.body))
            expectAsDocumented(readInProcess(shape, {cut}), shape.expected, name + " cut at " + std::to_string(cut));
    }
}

TEST_F(StreamShapes, EachShapeReadsAsDocumentedOverHttp)
{
    for (const Shape &shape : shapes()) {
        for (const auto &[how, response] : httpServings(shape.body))
            expectAsDocumented(readOverHttp(shape, response), shape.expected, shape.name.toStdString() + how);
    }
}

TEST_F(StreamShapes, AnEventStreamLabelledJsonIsStillReadAsEvents)
{
    for (const Shape &shape : shapes()) {
        if (shape.api() != u"chat"_s || shape.wholeJson())
            continue;
        Shape labelled = shape;
        labelled.expected["content_type"_L1] = u"application/json"_s;
        const std::string name = shape.name.toStdString();
        expectAsDocumented(readInProcess(labelled, {}), shape.expected, name + " in process");
        expectAsDocumented(readOverHttp(labelled, ScriptedResponse::eventStream(shape.body, 5)), shape.expected,
                           name + " over HTTP");
    }
}
