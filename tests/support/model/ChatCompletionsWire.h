#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Builders of chat-completions streams (OpenRouter's and the other
// OpenAI-compatible services'), written as the services frame them: one
// "data:" line of JSON per chunk, a blank line, and "data: [DONE]" last.
namespace pellox::test::ChatCompletionsWire {

inline QByteArray chunk(const QJsonObject &delta, const QJsonValue &finishReason = QJsonValue::Null)
{
    const QJsonObject body{
        {QStringLiteral("id"), QStringLiteral("gen-scripted")},
        {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                {QStringLiteral("delta"), delta},
                                {QStringLiteral("finish_reason"), finishReason}}}},
    };
    return "data: " + QJsonDocument(body).toJson(QJsonDocument::Compact) + "\n\n";
}

// A whole reply of `text`, streamed in two pieces, finished with "stop".
inline QByteArray textReply(const QString &text)
{
    const qsizetype half = text.size() / 2;
    return chunk({{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text.left(half)}})
        + chunk({{QStringLiteral("content"), text.mid(half)}})
        + chunk({{QStringLiteral("content"), QString()}}, QStringLiteral("stop")) + "data: [DONE]\n\n";
}

} // namespace pellox::test::ChatCompletionsWire
