#include "ModelKit/ChatStreamReader.h"

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/GLMContentFilter.h"
#include "ModelKit/GLMToolCallParser.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEDebugLog.h"
#include "ModelKit/SSELineReader.h"
#include "ModelKit/TransportError.h"
#include "ModelKit/ToolCallAssembler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <cmath>
#include <simdjson.h>
#include <string>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Decoding a chunk: each reader gives false when a present value has the
// wrong type (which makes the whole chunk undecodable); missing and null both
// leave the field absent.
element member(const simdjson::dom::object &object, std::string_view key, bool *present)
{
    element value;
    *present = !object.at_key(key).get(value) && !value.is_null();
    return value;
}

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

bool readString(const simdjson::dom::object &object, std::string_view key, std::optional<QString> *out)
{
    bool present = false;
    const element value = member(object, key, &present);
    if (!present)
        return true;
    std::string_view view;
    if (value.get(view))
        return false;
    *out = text(view);
    return true;
}

bool readInteger(const element &value, std::optional<qint64> *out)
{
    switch (value.type()) {
    case element_type::INT64:
        *out = qint64(value.get_int64().value_unsafe());
        return true;
    case element_type::UINT64:
        return false;
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        if (number != std::floor(number) || std::abs(number) > 9.2e18)
            return false;
        *out = qint64(number);
        return true;
    }
    default:
        return false;
    }
}

bool readInteger(const simdjson::dom::object &object, std::string_view key, std::optional<qint64> *out)
{
    bool present = false;
    const element value = member(object, key, &present);
    return !present || readInteger(value, out);
}

bool readObject(const simdjson::dom::object &object, std::string_view key, std::optional<simdjson::dom::object> *out)
{
    bool present = false;
    const element value = member(object, key, &present);
    if (!present)
        return true;
    simdjson::dom::object inner;
    if (value.get(inner))
        return false;
    *out = inner;
    return true;
}

struct Chunk {
    bool hasChoice = false;
    std::optional<QString> content;
    std::optional<QString> refusal;
    std::optional<QString> reasoning;
    std::optional<QList<ToolCallDelta>> toolCalls;
    std::optional<QString> finishReason;
    bool hasUsage = false;
    Usage usage;
    std::optional<QString> provider;
    std::optional<QString> gatewayProvider;
};

bool decodeToolCall(const element &value, ToolCallDelta *out)
{
    simdjson::dom::object object;
    if (value.get(object))
        return false;
    if (!readInteger(object, "index", &out->index) || !readString(object, "id", &out->id))
        return false;
    std::optional<simdjson::dom::object> function;
    if (!readObject(object, "function", &function))
        return false;
    if (!function)
        return true;
    ToolCallDelta::Function parts;
    if (!readString(*function, "name", &parts.name))
        return false;
    bool present = false;
    const element arguments = member(*function, "arguments", &present);
    if (present) {
        std::string_view view;
        if (!arguments.get(view))
            parts.arguments = text(view);
        else if (arguments.is_object() || arguments.is_array())
            parts.arguments = text(simdjson::minify(arguments));
    }
    out->function = std::move(parts);
    return true;
}

bool decodeChoice(const element &value, Chunk *chunk, bool first)
{
    simdjson::dom::object choice;
    if (value.get(choice))
        return false;
    std::optional<simdjson::dom::object> delta;
    if (!readObject(choice, "delta", &delta) || !delta)
        return false;
    std::optional<QString> finishReason;
    if (!readString(choice, "finish_reason", &finishReason))
        return false;
    Chunk ignored;
    Chunk &into = first ? *chunk : ignored;
    into.finishReason = std::move(finishReason);
    if (!readString(*delta, "content", &into.content) || !readString(*delta, "reasoning", &into.reasoning)
        || !readString(*delta, "refusal", &into.refusal))
        return false;
    bool present = false;
    const element calls = member(*delta, "tool_calls", &present);
    if (present) {
        simdjson::dom::array array;
        if (calls.get(array))
            return false;
        QList<ToolCallDelta> pieces;
        for (const element piece : array) {
            ToolCallDelta decoded;
            if (!decodeToolCall(piece, &decoded))
                return false;
            pieces.append(std::move(decoded));
        }
        into.toolCalls = std::move(pieces);
    }
    return true;
}

bool decodeUsage(const simdjson::dom::object &block, Usage *usage)
{
    std::optional<qint64> prompt, completion, cached, reasoning;
    if (!readInteger(block, "prompt_tokens", &prompt) || !readInteger(block, "completion_tokens", &completion))
        return false;
    bool present = false;
    const element cost = member(block, "cost", &present);
    if (present) {
        double number = 0;
        if (cost.get(number))
            return false;
        usage->costUSD = number;
    }
    std::optional<simdjson::dom::object> details;
    if (!readObject(block, "prompt_tokens_details", &details))
        return false;
    if (details && !readInteger(*details, "cached_tokens", &cached))
        return false;
    details.reset();
    if (!readObject(block, "completion_tokens_details", &details))
        return false;
    if (details && !readInteger(*details, "reasoning_tokens", &reasoning))
        return false;
    usage->promptTokens = prompt.value_or(0);
    usage->completionTokens = completion.value_or(0);
    usage->cachedTokens = cached;
    usage->reasoningTokens = reasoning;
    return true;
}

// Gateway routing metadata, read leniently: any other shape is no metadata.
std::optional<QString> gatewayProvider(const simdjson::dom::object &chunk, std::string_view key)
{
    bool present = false;
    const element metadata = member(chunk, key, &present);
    if (!present)
        return std::nullopt;
    simdjson::dom::object object, gateway, routing;
    if (metadata.get(object))
        return std::nullopt;
    bool has = false;
    const element g = member(object, "gateway", &has);
    if (!has)
        return std::nullopt;
    if (g.get(gateway))
        return std::nullopt;
    const element r = member(gateway, "routing", &has);
    if (!has)
        return std::nullopt;
    if (r.get(routing))
        return std::nullopt;
    std::optional<QString> finalProvider, resolvedProvider;
    const bool finalOk = readString(routing, "finalProvider", &finalProvider);
    const bool resolvedOk = readString(routing, "resolvedProvider", &resolvedProvider);
    if (!finalOk || !resolvedOk)
        return std::nullopt;
    return finalProvider ? finalProvider : resolvedProvider;
}

bool decodeChunk(const simdjson::dom::object &root, Chunk *chunk)
{
    bool present = false;
    const element choices = member(root, "choices", &present);
    if (present) {
        simdjson::dom::array array;
        if (choices.get(array))
            return false;
        bool first = true;
        for (const element choice : array) {
            if (!decodeChoice(choice, chunk, first))
                return false;
            chunk->hasChoice = chunk->hasChoice || first;
            first = false;
        }
    }
    std::optional<simdjson::dom::object> usage;
    if (!readObject(root, "usage", &usage))
        return false;
    if (usage) {
        chunk->hasUsage = true;
        if (!decodeUsage(*usage, &chunk->usage))
            return false;
    }
    if (!readString(root, "provider", &chunk->provider))
        return false;
    chunk->gatewayProvider = gatewayProvider(root, "providerMetadata");
    if (!chunk->gatewayProvider)
        chunk->gatewayProvider = gatewayProvider(root, "provider_metadata");
    return true;
}

} // namespace

struct ChatStreamReader::State {
    QSet<QString> toolNames;
    bool capture = false;

    simdjson::dom::parser parser;
    // The payload copied with the padding the parser reads past its end.
    std::string scratch;

    ToolCallAssembler assembler;
    std::optional<QString> finishReason;
    std::optional<QString> lastServingProvider;
    SSELineReader lines;
    DSMLContentFilter dsml;
    GLMContentFilter glm;
    bool done = false;
    qint64 payloads = 0;

    QList<QByteArray> captured;
    qint64 dropped = 0;
    int undecodable = 0;
    std::optional<QString> capturePath;

    State(QSet<QString> names, bool captureOn) : toolNames(std::move(names)), capture(captureOn), glm(toolNames) {}

    // Visible text through the DSML stage, then the GLM stage (which keeps
    // whatever follows a captured call to itself).
    QString filtered(const QString &content)
    {
        if (toolNames.isEmpty())
            return content;
        return glm.feed(dsml.feed(content));
    }
};

ChatStreamReader::ChatStreamReader(QSet<QString> toolNames, bool capture)
    : m_state(std::make_unique<State>(std::move(toolNames), capture))
{
}
ChatStreamReader::ChatStreamReader(ChatStreamReader &&) noexcept = default;
ChatStreamReader &ChatStreamReader::operator=(ChatStreamReader &&) noexcept = default;
ChatStreamReader::~ChatStreamReader() = default;

bool ChatStreamReader::sawDone() const { return m_state->done; }
qint64 ChatStreamReader::payloadCount() const { return m_state->payloads; }
int ChatStreamReader::undecodableCount() const { return m_state->undecodable; }
qsizetype ChatStreamReader::capturedCount() const { return m_state->captured.size(); }
qint64 ChatStreamReader::droppedCount() const { return m_state->dropped; }
const std::optional<QString> &ChatStreamReader::capturePath() const { return m_state->capturePath; }

int ChatStreamReader::statusForStreamError(const QJsonValue &code)
{
    if (code.isDouble()) {
        const double number = code.toDouble();
        return number >= 400 && number <= 599 && number == std::floor(number) ? int(number) : 500;
    }
    if (code.isString()) {
        const QString name = code.toString().toLower();
        return name.contains(u"server"_s) || name.contains(u"internal"_s) ? 500 : 400;
    }
    return 500;
}

bool ChatStreamReader::feed(QByteArrayView piece, const Sink &sink)
{
    if (m_state->done)
        return false;
    return m_state->lines.feed(piece, [&](QByteArrayView line) { return handleLine(line, sink); });
}

void ChatStreamReader::end(const Sink &sink, const QUrl &endpoint)
{
    if (!m_state->done)
        m_state->lines.finish([&](QByteArrayView line) { return handleLine(line, sink); });
    // A reply cut off before its closing marker is a lost connection, not a
    // finished answer: the turn then retries or reports it.
    if (!m_state->done)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    finish(sink);
}

bool ChatStreamReader::handleLine(QByteArrayView line, const Sink &sink)
{
    State &s = *m_state;
    if (!line.startsWith("data: "))
        return true;
    const QByteArrayView payload = line.sliced(6);
    ++s.payloads;
    if (s.capture) {
        s.captured.append(payload.toByteArray());
        if (s.captured.size() > captureCap) {
            s.captured.remove(0, captureTrim);
            s.dropped += captureTrim;
        }
    }
    if (payload == "[DONE]") {
        s.done = true;
        return false;
    }

    const size_t length = size_t(payload.size());
    if (s.scratch.size() < length + simdjson::SIMDJSON_PADDING)
        s.scratch.resize(length + simdjson::SIMDJSON_PADDING);
    std::memcpy(s.scratch.data(), payload.data(), length);
    simdjson::dom::object root;
    if (s.parser.parse(s.scratch.data(), length, false).get(root)) {
        ++s.undecodable;
        return true;
    }

    // A failure the service reports inside a 200 stream ends the reply as
    // failed, so the turn retries or reports it like any other failure.
    bool hasError = false;
    const element error = member(root, "error", &hasError);
    if (hasError) {
        const QByteArray errorJson = QByteArray::fromStdString(simdjson::minify(error));
        const QJsonValue parsed = QJsonDocument::fromJson("{\"error\":" + errorJson + '}').object().value("error"_L1);
        const QJsonValue code = parsed.isObject() ? parsed.toObject().value("code"_L1) : QJsonValue();
        throw ProviderError::http(statusForStreamError(code), QString::fromUtf8("{\"error\":" + errorJson + '}'));
    }

    Chunk chunk;
    if (!decodeChunk(root, &chunk)) {
        ++s.undecodable;
        return true;
    }

    std::optional<QString> serving = chunk.provider ? chunk.provider : chunk.gatewayProvider;
    if (!serving)
        serving = s.lastServingProvider;
    s.lastServingProvider = serving;

    if (chunk.hasUsage) {
        chunk.usage.servingProvider = serving;
        sink(ModelEvent::usage(std::move(chunk.usage)));
    }
    if (!chunk.hasChoice)
        return true;
    if (chunk.reasoning && !chunk.reasoning->isEmpty())
        sink(ModelEvent::reasoningDelta(std::move(*chunk.reasoning)));
    // A refusal is the model's answer in another field: shown as text, not lost.
    QString content = chunk.content.value_or(QString());
    if (chunk.refusal)
        content += *chunk.refusal;
    if (!content.isEmpty()) {
        QString shown = s.filtered(content);
        if (!shown.isEmpty())
            sink(ModelEvent::textDelta(std::move(shown)));
    }
    if (chunk.toolCalls)
        s.assembler.ingest(*chunk.toolCalls);
    if (chunk.finishReason)
        s.finishReason = std::move(chunk.finishReason);
    return true;
}

void ChatStreamReader::finish(const Sink &sink)
{
    State &s = *m_state;
    if (!s.toolNames.isEmpty()) {
        const QString tail = s.dsml.finish();
        QString flushed = s.glm.feed(tail);
        if (!s.glm.inCall())
            flushed += s.glm.finish();
        if (!flushed.isEmpty())
            sink(ModelEvent::textDelta(std::move(flushed)));
    }

    const QList<ToolCallRequest> structured = s.assembler.finalize();
    QString markup;
    QList<ToolCallRequest> extracted;
    if (structured.isEmpty() && !s.toolNames.isEmpty()) {
        if (s.dsml.inBlock()) {
            markup = s.dsml.held();
            extracted = DSMLToolCallParser::parse(markup, s.toolNames);
        } else if (s.glm.inCall()) {
            markup = s.glm.held();
            extracted = GLMToolCallParser::parse(markup, s.toolNames);
        }
    }

    if (s.capture) {
        QString reason;
        QStringList tools;
        for (const ToolCallRequest &call : structured) {
            if (call.argumentsJSON == u"{}"_s)
                tools.append(call.name);
        }
        if (!tools.isEmpty()) {
            reason = u"tool call(s) finalized with empty {} arguments"_s;
        } else if (!markup.isEmpty()) {
            reason = u"tool call(s) leaked as inline content markup (%1 recovered)"_s.arg(extracted.size());
            for (const ToolCallRequest &call : extracted)
                tools.append(call.name);
        } else if (s.undecodable > 0) {
            reason = u"undecodable SSE chunk(s)"_s;
        }
        if (!reason.isEmpty())
            s.capturePath = SSEDebugLog::record(reason, tools, s.finishReason, s.undecodable, s.captured, s.dropped);
    }

    for (const ToolCallRequest &call : structured)
        sink(ModelEvent::toolCall(call));
    if (!markup.isEmpty()) {
        if (extracted.isEmpty())
            sink(ModelEvent::textDelta(markup));
        for (const ToolCallRequest &call : extracted)
            sink(ModelEvent::toolCall(call));
    }
    sink(ModelEvent::done(s.finishReason));
}

} // namespace pellox
