#pragma once

#include <QByteArray>

// Builders of OpenAI responses-stream events, written as the service frames
// them: an "event:" line naming the event, the JSON on a "data:" line, a blank line.
namespace pellox::test::ResponsesWire {

inline QByteArray event(const QByteArray &name, const QByteArray &data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

// The closing event around `response` (the response object).
inline QByteArray completed(const QByteArray &response = R"({"status":"completed"})")
{
    return event("response.completed", R"({"type":"response.completed","response":)" + response + "}");
}

// A completed response that used `input` prompt and `output` completion tokens.
inline QByteArray completed(qint64 input, qint64 output)
{
    return completed(R"({"status":"completed","usage":{"input_tokens":)" + QByteArray::number(input)
                     + R"(,"output_tokens":)" + QByteArray::number(output) + "}}");
}

} // namespace pellox::test::ResponsesWire
