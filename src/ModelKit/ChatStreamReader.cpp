#include "ModelKit/ChatStreamReader.h"

#include "ModelKit/DSMLContentFilter.h"
#include "ModelKit/DSMLToolCallParser.h"
#include "ModelKit/GLMContentFilter.h"
#include "ModelKit/GLMToolCallParser.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEDebugLog.h"
#include "ModelKit/SSEEventReader.h"
#include "ModelKit/TransportError.h"
#include "ModelKit/ToolCallAssembler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <array>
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

// The members named `keys` of an object, found in one pass over it: a chunk
// has few members, and a lookup by name would scan them once per name.
template<size_t N>
struct Members {
    std::array<element, N> values{};
    std::array<bool, N> present{};

    Members(const simdjson::dom::object &object, const std::array<std::string_view, N> &keys)
    {
        std::array<bool, N> seen{};
        for (const simdjson::dom::key_value_pair field : object) {
            for (size_t i = 0; i < N; ++i) {
                const std::string_view key = field.key;
                // Length and first letter first: most members are told apart
                // without a call to compare them.
                if (seen[i] || key.size() != keys[i].size() || (!key.empty() && key.front() != keys[i].front())
                    || key != keys[i])
                    continue;
                seen[i] = true;
                values[i] = field.value;
                present[i] = !field.value.is_null();
                break;
            }
        }
    }
};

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

bool readString(const element &value, bool present, std::optional<QString> *out)
{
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

bool readInteger(const element &value, bool present, std::optional<qint64> *out)
{
    return !present || readInteger(value, out);
}

bool readObject(const element &value, bool present, std::optional<simdjson::dom::object> *out)
{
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
    const Members<3> m(object, {"index", "id", "function"});
    if (!readInteger(m.values[0], m.present[0], &out->index) || !readString(m.values[1], m.present[1], &out->id))
        return false;
    std::optional<simdjson::dom::object> function;
    if (!readObject(m.values[2], m.present[2], &function))
        return false;
    if (!function)
        return true;
    const Members<2> f(*function, {"name", "arguments"});
    ToolCallDelta::Function parts;
    if (!readString(f.values[0], f.present[0], &parts.name))
        return false;
    if (f.present[1]) {
        const element &arguments = f.values[1];
        std::string_view view;
        if (!arguments.get(view))
            parts.arguments = text(view);
        else if (arguments.is_object() || arguments.is_array())
            parts.arguments = text(simdjson::minify(arguments));
    }
    out->function = std::move(parts);
    return true;
}

// One entry of "choices". Only choice 0 is read: services that return
// several choices send each with its own index, in any order, and another
// choice's text or calls must not run into the first one's. `deltaKey` is
// "delta" in a streamed chunk and "message" in a whole reply, whose tool
// calls carry no index and are numbered by position instead.
bool decodeChoice(const element &value, Chunk *chunk, std::string_view deltaKey)
{
    simdjson::dom::object choice;
    if (value.get(choice))
        return false;
    const Members<3> c(choice, {"index", deltaKey, "finish_reason"});
    std::optional<qint64> index;
    if (!readInteger(c.values[0], c.present[0], &index))
        return false;
    if (index.value_or(0) != 0)
        return true;
    std::optional<simdjson::dom::object> delta;
    if (!readObject(c.values[1], c.present[1], &delta) || !delta)
        return false;
    if (!readString(c.values[2], c.present[2], &chunk->finishReason))
        return false;
    const Members<4> d(*delta, {"content", "reasoning", "refusal", "tool_calls"});
    if (!readString(d.values[0], d.present[0], &chunk->content) || !readString(d.values[1], d.present[1], &chunk->reasoning)
        || !readString(d.values[2], d.present[2], &chunk->refusal))
        return false;
    if (d.present[3]) {
        simdjson::dom::array array;
        if (d.values[3].get(array))
            return false;
        QList<ToolCallDelta> pieces;
        for (const element piece : array) {
            ToolCallDelta decoded;
            if (!decodeToolCall(piece, &decoded))
                return false;
            if (!decoded.index && deltaKey == "message")
                decoded.index = pieces.size();
            pieces.append(std::move(decoded));
        }
        chunk->toolCalls = std::move(pieces);
    }
    chunk->hasChoice = true;
    return true;
}

bool decodeUsage(const simdjson::dom::object &block, Usage *usage)
{
    const Members<5> u(block, {"prompt_tokens", "completion_tokens", "cost", "prompt_tokens_details",
                               "completion_tokens_details"});
    std::optional<qint64> prompt, completion, cached, reasoning;
    if (!readInteger(u.values[0], u.present[0], &prompt) || !readInteger(u.values[1], u.present[1], &completion))
        return false;
    if (u.present[2]) {
        double number = 0;
        if (u.values[2].get(number))
            return false;
        usage->costUSD = number;
    }
    std::optional<simdjson::dom::object> details;
    if (!readObject(u.values[3], u.present[3], &details))
        return false;
    bool present = false;
    if (details && !readInteger(member(*details, "cached_tokens", &present), present, &cached))
        return false;
    details.reset();
    if (!readObject(u.values[4], u.present[4], &details))
        return false;
    if (details && !readInteger(member(*details, "reasoning_tokens", &present), present, &reasoning))
        return false;
    usage->promptTokens = prompt.value_or(0);
    usage->completionTokens = completion.value_or(0);
    usage->cachedTokens = cached;
    usage->reasoningTokens = reasoning;
    return true;
}

// Gateway routing metadata, read leniently: any other shape is no metadata.
// The outer none: absent or undecodable; the inner: the provider it names, if any.
std::optional<std::optional<QString>> gatewayMetadata(const element &metadata, bool present)
{
    if (!present)
        return std::nullopt;
    simdjson::dom::object object, gateway, routing;
    if (metadata.get(object))
        return std::nullopt;
    bool has = false;
    const element g = member(object, "gateway", &has);
    if (!has)
        return std::optional<QString>();
    if (g.get(gateway))
        return std::nullopt;
    const element r = member(gateway, "routing", &has);
    if (!has)
        return std::optional<QString>();
    if (r.get(routing))
        return std::nullopt;
    const Members<2> names(routing, {"finalProvider", "resolvedProvider"});
    std::optional<QString> finalProvider, resolvedProvider;
    const bool finalOk = readString(names.values[0], names.present[0], &finalProvider);
    const bool resolvedOk = readString(names.values[1], names.present[1], &resolvedProvider);
    if (!finalOk || !resolvedOk)
        return std::nullopt;
    return finalProvider ? finalProvider : resolvedProvider;
}

// The members of a chunk (or whole reply) the reader looks at.
using RootMembers = Members<6>;
enum RootMember { choicesMember, usageMember, providerMember, metadataMember, snakeMetadataMember, errorMember };

RootMembers rootMembers(const simdjson::dom::object &root)
{
    return RootMembers(root, {"choices", "usage", "provider", "providerMetadata", "provider_metadata", "error"});
}

bool decodeChunk(const RootMembers &root, Chunk *chunk, std::string_view deltaKey)
{
    if (root.present[choicesMember]) {
        simdjson::dom::array array;
        if (root.values[choicesMember].get(array))
            return false;
        for (const element choice : array) {
            if (!decodeChoice(choice, chunk, deltaKey))
                return false;
        }
    }
    std::optional<simdjson::dom::object> usage;
    if (!readObject(root.values[usageMember], root.present[usageMember], &usage))
        return false;
    if (usage) {
        chunk->hasUsage = true;
        if (!decodeUsage(*usage, &chunk->usage))
            return false;
    }
    if (!readString(root.values[providerMember], root.present[providerMember], &chunk->provider))
        return false;
    // The snake-case spelling counts only when the other is absent or does not decode.
    std::optional<std::optional<QString>> metadata =
        gatewayMetadata(root.values[metadataMember], root.present[metadataMember]);
    if (!metadata)
        metadata = gatewayMetadata(root.values[snakeMetadataMember], root.present[snakeMetadataMember]);
    chunk->gatewayProvider = metadata.value_or(std::nullopt);
    return true;
}

// The raw payloads of the reply, kept for a capture: a reply has thousands,
// so they are copied into blocks of `captureTrim` payloads each rather than
// one allocation each, and the oldest block goes whole (its memory reused)
// when the cap is passed.
static_assert(ChatStreamReader::captureCap % ChatStreamReader::captureTrim == 0, "the capture drops whole blocks");

class PayloadCapture {
public:
    void add(QByteArrayView payload)
    {
        if (m_blocks.isEmpty() || m_blocks.last().ends.size() == ChatStreamReader::captureTrim) {
            Block next;
            if (m_count + 1 > ChatStreamReader::captureCap) {
                next = m_blocks.takeFirst();
                next.bytes.truncate(0);
                next.ends.resize(0);
                m_count -= ChatStreamReader::captureTrim;
                m_dropped += ChatStreamReader::captureTrim;
            } else if (!m_blocks.isEmpty()) {
                // Blocks of one reply come out alike: sized once, not grown.
                next.bytes.reserve(m_blocks.last().bytes.size());
                next.ends.reserve(ChatStreamReader::captureTrim);
            }
            m_blocks.append(std::move(next));
        }
        Block &block = m_blocks.last();
        block.bytes.append(payload.data(), payload.size());
        block.ends.append(block.bytes.size());
        ++m_count;
    }
    qsizetype count() const { return m_count; }
    qint64 dropped() const { return m_dropped; }
    QList<QByteArray> payloads() const
    {
        QList<QByteArray> all;
        all.reserve(m_count);
        for (const Block &block : m_blocks) {
            qsizetype from = 0;
            for (const qsizetype end : block.ends) {
                all.append(block.bytes.mid(from, end - from));
                from = end;
            }
        }
        return all;
    }

private:
    struct Block {
        QByteArray bytes;
        QList<qsizetype> ends;
    };
    QList<Block> m_blocks;
    qsizetype m_count = 0;
    qint64 m_dropped = 0;
};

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
    SSEEventReader events;
    DSMLContentFilter dsml;
    GLMContentFilter glm;
    // "[DONE]" came, or an error that only restated the output limit: the
    // reply has ended and nothing after it is read.
    bool done = false;
    // Text, reasoning or a tool-call piece came: the reply is not empty.
    bool sawContent = false;
    qint64 payloads = 0;
    // The reply came as one JSON body instead of an event stream.
    bool wholeBody = false;
    QByteArray body;

    PayloadCapture captured;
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

    // Parses one JSON text into `root`: in place when the padding simdjson
    // reads past the end is there (`readableAfter`), else from a copy.
    bool parse(QByteArrayView json, simdjson::dom::object *root, qsizetype readableAfter = 0)
    {
        const size_t length = size_t(json.size());
        if (readableAfter >= qsizetype(simdjson::SIMDJSON_PADDING))
            return !parser.parse(json.data(), length, false).get(*root);
        if (scratch.size() < length + simdjson::SIMDJSON_PADDING)
            scratch.resize(length + simdjson::SIMDJSON_PADDING);
        std::memcpy(scratch.data(), json.data(), length);
        return !parser.parse(scratch.data(), length, false).get(*root);
    }

    // One chunk (or whole reply) object: its events into `sink`. An error
    // object inside it throws, after the usage it reports.
    void ingest(const simdjson::dom::object &root, std::string_view deltaKey, const Sink &sink);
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
qsizetype ChatStreamReader::capturedCount() const { return m_state->captured.count(); }
qint64 ChatStreamReader::droppedCount() const { return m_state->captured.dropped(); }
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

void ChatStreamReader::expectWholeBody()
{
    m_state->wholeBody = true;
}

bool ChatStreamReader::feed(QByteArrayView piece, const Sink &sink)
{
    State &s = *m_state;
    if (s.done)
        return false;
    if (s.wholeBody) {
        s.body.append(piece.data(), piece.size());
        return true;
    }
    return s.events.feed(piece, [&](const SSEEventReader::Event &event) { return handleEvent(event, sink); });
}

void ChatStreamReader::end(const Sink &sink, const QUrl &endpoint)
{
    State &s = *m_state;
    if (s.wholeBody) {
        simdjson::dom::object root;
        if (s.parse(s.body, &root)) {
            if (s.capture)
                s.captured.add(s.body);
            s.ingest(root, "message", sink);
            s.done = true;
        } else {
            // Not one JSON object after all: an event stream under the wrong
            // content type is read as the event stream it is.
            s.wholeBody = false;
            s.events.feed(s.body, [&](const SSEEventReader::Event &event) { return handleEvent(event, sink); });
        }
    }
    if (!s.done)
        s.events.finish([&](const SSEEventReader::Event &event) { return handleEvent(event, sink); });
    // A reply cut off before its closing marker and before any finish reason
    // is a lost connection, not a finished answer: the turn then retries or
    // reports it. After a finish reason the answer is whole without the marker.
    if (!s.done && !s.finishReason)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    // A reply with nothing in it is a failure for the turn's retry rules,
    // never a finished answer with nothing to show.
    if (!s.sawContent && !s.finishReason)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    finish(sink);
}

bool ChatStreamReader::handleData(QByteArrayView payload, const Sink &sink)
{
    return handleEvent(SSEEventReader::Event{{}, payload, 0}, sink);
}

bool ChatStreamReader::handleEvent(const SSEEventReader::Event &event, const Sink &sink)
{
    State &s = *m_state;
    const QByteArrayView payload = event.data;
    ++s.payloads;
    if (s.capture)
        s.captured.add(payload);
    if (payload == "[DONE]") {
        s.done = true;
        return false;
    }
    simdjson::dom::object root;
    if (!s.parse(payload, &root, event.readableAfter)) {
        ++s.undecodable;
        return true;
    }
    s.ingest(root, "delta", sink);
    return !s.done;
}

void ChatStreamReader::State::ingest(const simdjson::dom::object &root, std::string_view deltaKey, const Sink &sink)
{
    const RootMembers members = rootMembers(root);
    const bool hasError = members.present[errorMember];
    const element &error = members.values[errorMember];

    Chunk chunk;
    if (!decodeChunk(members, &chunk, deltaKey)) {
        ++undecodable;
        // An error object still fails the reply, whatever else is wrong.
        if (!hasError)
            return;
        chunk = Chunk();
    }

    std::optional<QString> serving = chunk.provider ? chunk.provider : chunk.gatewayProvider;
    if (!serving)
        serving = lastServingProvider;
    lastServingProvider = serving;

    // Usage first, even beside an error: those tokens were billed.
    if (chunk.hasUsage) {
        chunk.usage.servingProvider = serving;
        sink(ModelEvent::usage(std::move(chunk.usage)));
    }
    if (chunk.finishReason)
        finishReason = chunk.finishReason;

    // A failure the service reports inside a 200 stream ends the reply as
    // failed, so the turn retries or reports it like any other failure. The
    // finish reason seen by then stays in the failure's body.
    if (hasError) {
        const QByteArray errorJson = QByteArray::fromStdString(simdjson::minify(error));
        const QJsonValue parsed = QJsonDocument::fromJson("{\"error\":" + errorJson + '}').object().value("error"_L1);
        const QJsonValue code = parsed.isObject() ? parsed.toObject().value("code"_L1) : QJsonValue();
        const int status = statusForStreamError(code);
        // After the output-limit finish, a request error only restates that
        // limit (a router says "Token limit reached"): the reply is done,
        // cut by the limit, so the turn handles it as a truncated reply. A
        // failure of the service after the finish still fails it.
        if (finishReason == QLatin1String(lengthFinish) && status == 400) {
            done = true;
            return;
        }
        QJsonObject failure{{u"error"_s, parsed}};
        if (finishReason)
            failure.insert(u"finish_reason"_s, *finishReason);
        throw ProviderError::http(status, QString::fromUtf8(QJsonDocument(failure).toJson(QJsonDocument::Compact)));
    }

    if (!chunk.hasChoice)
        return;
    if (chunk.reasoning && !chunk.reasoning->isEmpty()) {
        sawContent = true;
        sink(ModelEvent::reasoningDelta(std::move(*chunk.reasoning)));
    }
    // A refusal is the model's answer in another field: shown as text, not lost.
    QString content = chunk.content.value_or(QString());
    if (chunk.refusal)
        content += *chunk.refusal;
    if (!content.isEmpty()) {
        sawContent = true;
        QString shown = filtered(content);
        if (!shown.isEmpty())
            sink(ModelEvent::textDelta(std::move(shown)));
    }
    if (chunk.toolCalls && !chunk.toolCalls->isEmpty()) {
        sawContent = true;
        assembler.ingest(*chunk.toolCalls);
    }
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
            s.capturePath = SSEDebugLog::record(reason, tools, s.finishReason, s.undecodable, s.captured.payloads(),
                                                s.captured.dropped());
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
