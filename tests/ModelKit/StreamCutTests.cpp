// Replies that the connection ends early: every recorded and hand-made stream
// of each format, ended at every event boundary and at three points inside
// each event, must read through its reader as the whole answer or as a lost
// connection (which the turn retries), never as a decoding error.

#include "ModelKit/AnthropicStreamReader.h"
#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAIResponses.h"
#include "ModelKit/TransportError.h"
#include "support/Printers.h"
#include "support/model/StreamCollect.h"
#include "support/model/StreamRecordings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using namespace pellox::test;

namespace {

enum class Format { chat, responses, anthropic };

struct Stream {
    std::string name;
    Format format;
    QByteArray body;
    QSet<QString> tools;  // offered to the chat reader, as the replay tests offer them
};

QSet<QString> recordedToolNames(const QJsonObject &expected)
{
    QSet<QString> names;
    for (const QJsonValue call : expected["choices"_L1][0]["tool_calls"_L1].toArray())
        names.insert(call["name"_L1].toString());
    return names;
}

QList<Stream> allStreams()
{
    const QList<std::pair<QString, Format>> recorded{{u"streams/openai-chat"_s, Format::chat},
                                                     {u"streams/openrouter"_s, Format::chat},
                                                     {u"streams/responses"_s, Format::responses},
                                                     {u"streams/anthropic"_s, Format::anthropic}};
    QList<Stream> all;
    for (const auto &[folder, format] : recorded) {
        for (const Recording &recording : loadRecordings({folder})) {
            all.append({recording.name.toStdString(), format, recording.body,
                        format == Format::chat ? recordedToolNames(recording.expected) : QSet<QString>()});
        }
    }
    const QList<std::pair<QString, Format>> shapes{
        {u"chat"_s, Format::chat}, {u"responses"_s, Format::responses}, {u"anthropic"_s, Format::anthropic}};
    for (const auto &[folder, format] : shapes) {
        const QDir dir(testData(u"ModelKit/stream-classes/"_s + folder));
        for (const QString &file : dir.entryList({u"*.sse"_s}, QDir::Files, QDir::Name)) {
            QFile body(dir.filePath(file));
            EXPECT_TRUE(body.open(QIODevice::ReadOnly)) << file.toStdString();
            all.append({(folder + u'/' + file).toStdString(), format, body.readAll(), {}});
        }
    }
    return all;
}

StreamOutcome read(const Stream &stream, const QByteArray &body)
{
    switch (stream.format) {
    case Format::chat:
        return readInPieces(ChatStreamReader(stream.tools, false), body, {});
    case Format::responses:
        return readInPieces(OpenAIResponses::StreamReader(), body, {});
    case Format::anthropic:
        return readInPieces(AnthropicStreamReader(), body, {});
    }
    return {};
}

// `cut` is the reading of the reply ended early, `whole` that of all of it.
void expectWholeOrLost(const StreamOutcome &cut, const StreamOutcome &whole, const std::string &where)
{
    SCOPED_TRACE(where);
    if (cut.error) {
        EXPECT_EQ(cut.errorAs<DecodeError>(), nullptr) << describeError(cut.error).toStdString();
        if (const TransportError *lost = cut.errorAs<TransportError>()) {
            EXPECT_EQ(lost->kind(), TransportError::Kind::connectionLost);
            return;
        }
        // The failure the whole reply reports, which came before the cut.
        ASSERT_TRUE(whole.error) << describeError(cut.error).toStdString();
        EXPECT_EQ(describeError(cut.error), describeError(whole.error));
        return;
    }
    ASSERT_TRUE(cut.done);
    EXPECT_EQ(cut.text, whole.text);
    EXPECT_EQ(cut.reasoning, whole.reasoning);
    EXPECT_EQ(cut.reasoningSignatures, whole.reasoningSignatures);
    EXPECT_EQ(cut.calls, whole.calls);
    // Usage the service sends after the finish may go with the cut.
    EXPECT_TRUE(cut.usages == whole.usages || cut.usages.isEmpty());
    if (whole.done)
        EXPECT_EQ(cut.stopReason, whole.stopReason);
    else
        // The whole reply failed after its finish: the cut lost the failure.
        EXPECT_TRUE(cut.stopReason) << describeError(whole.error).toStdString();
}

} // namespace

TEST(StreamCuts, EveryStreamEndedBetweenOrInsideEventsReadsWholeOrAsALostConnection)
{
    const QList<Stream> all = allStreams();
    ASSERT_FALSE(all.isEmpty());
    for (const Stream &stream : all) {
        const StreamOutcome whole = read(stream, stream.body);
        for (const qsizetype point : eventCutPoints(stream.body))
            expectWholeOrLost(read(stream, stream.body.first(point)), whole,
                              stream.name + " ended at " + std::to_string(point));
    }
}

TEST(StreamCuts, CutPointsAreTheEventBoundariesAndThreePointsInsideEachEvent)
{
    // An event with a name and a data value of 8 bytes, then one of data
    // alone: after "event:", mid-value, before the blank line, after it.
    const QByteArray body = "event: a\ndata: 12345678\n\ndata: abcd\n\n";
    EXPECT_EQ(eventCutPoints(body), (QList<qsizetype>{6, 19, 24, 25, 30, 33, 36}));
    // The same with CRLF line ends and no blank line at the end.
    const QByteArray crlf = "data: ab\r\n\r\ndata: cd\r\n";
    EXPECT_EQ(eventCutPoints(crlf), (QList<qsizetype>{5, 7, 10, 12, 17, 19}));
}
