/*
 * Composes the body of a scripted streaming reply: the small builders each return one JSON
 * payload, and events() frames a list of them in the order given. Nothing checks that order or the
 * block indexes, so the caller pairs each block's start, deltas and stop under one index. Some
 * payloads are spliced from text and others go through json(), which does the escaping.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// Builders of Anthropic messages-stream events, written as the service writes
// them: an "event:" line naming the type, the JSON on a "data: " line, a blank line.
namespace pellox::test::AnthropicWire {

// Compact keeps the object on one line; a line break inside it would end the "data:" line early.
inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray events(const QList<QByteArray> &payloads)
{
    QByteArray body;
    for (const QByteArray &payload : payloads) {
        // The event name is read back from the payload, so the two can't disagree. A payload that
        // doesn't parse, or has no string "type", is still sent as it is, under the name
        // "unknown", which lets a test send broken data.
        const QString type = QJsonDocument::fromJson(payload).object().value(QLatin1String("type")).toString();
        body += "event: " + (type.isEmpty() ? QByteArray("unknown") : type.toUtf8()) + "\ndata: " + payload + "\n\n";
    }
    return body;
}

// The three counts are separate fields and aren't summed: messageStart(10, 5) gives 10 input
// tokens, 5 read from the cache and 0 written to it.
inline QByteArray messageStart(qint64 input, qint64 cacheRead = 0, qint64 cacheCreation = 0)
{
    return R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude-test","usage":{"input_tokens":)"
        + QByteArray::number(input) + R"(,"cache_read_input_tokens":)" + QByteArray::number(cacheRead)
        + R"(,"cache_creation_input_tokens":)" + QByteArray::number(cacheCreation) + R"(,"output_tokens":1}}})";
}

inline QByteArray ping()
{
    return R"({"type":"ping"})";
}

// `block` is inserted as raw JSON, so it has to be a complete object.
inline QByteArray blockStart(int index, const QByteArray &block)
{
    return R"({"type":"content_block_start","index":)" + QByteArray::number(index) + R"(,"content_block":)" + block + "}";
}

inline QByteArray textStart(int index)
{
    return blockStart(index, R"({"type":"text","text":""})");
}

inline QByteArray thinkingStart(int index)
{
    return blockStart(index, R"({"type":"thinking","thinking":"","signature":""})");
}

// The input starts as an empty object; the arguments follow as inputJson() pieces. Id and name
// pass through json(), so quotes in them are escaped.
inline QByteArray toolStart(int index, const QString &id, const QString &name)
{
    return blockStart(index, json(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                                              {QStringLiteral("id"), id},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("input"), QJsonObject()}}));
}

// The field that holds the value changes with the type: text(0, "hi") gives a "delta" of type
// "text_delta" with "hi" under "text".
inline QByteArray delta(int index, const QString &type, const QString &key, const QString &value)
{
    return json(QJsonObject{{QStringLiteral("type"), QStringLiteral("content_block_delta")},
                            {QStringLiteral("index"), index},
                            {QStringLiteral("delta"), QJsonObject{{QStringLiteral("type"), type}, {key, value}}}});
}

inline QByteArray text(int index, const QString &value)
{
    return delta(index, QStringLiteral("text_delta"), QStringLiteral("text"), value);
}

inline QByteArray thinking(int index, const QString &value)
{
    return delta(index, QStringLiteral("thinking_delta"), QStringLiteral("thinking"), value);
}

inline QByteArray signature(int index, const QString &value)
{
    return delta(index, QStringLiteral("signature_delta"), QStringLiteral("signature"), value);
}

// `value` is a piece of JSON text carried as a string, so it may break off anywhere: `{"a":` and
// then `1}` make one input together.
inline QByteArray inputJson(int index, const QString &value)
{
    return delta(index, QStringLiteral("input_json_delta"), QStringLiteral("partial_json"), value);
}

inline QByteArray blockStop(int index)
{
    return R"({"type":"content_block_stop","index":)" + QByteArray::number(index) + "}";
}

// `stopReason` is raw JSON: a string brings its own quotes, as in "\"end_turn\"", and a bare null
// works too.
inline QByteArray messageDelta(const QByteArray &stopReason, qint64 output)
{
    return R"({"type":"message_delta","delta":{"stop_reason":)" + stopReason
        + R"(,"stop_sequence":null},"usage":{"output_tokens":)" + QByteArray::number(output) + "}}";
}

inline QByteArray messageStop()
{
    return R"({"type":"message_stop"})";
}

} // namespace pellox::test::AnthropicWire
