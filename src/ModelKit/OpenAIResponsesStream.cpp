// The streamed reply of the OpenAI responses interface.
#include "ModelKit/OpenAIResponses.h"

#include "ModelKit/ChatStreamReader.h"
#include "ModelKit/OpenAICompatible.h"
#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEEventReader.h"
#include "ModelKit/TransportError.h"
#include "Support/FieldDocument.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <limits>

using namespace Qt::StringLiterals;

namespace pellox::OpenAIResponses {

namespace {

namespace Fields = RecordFields;

// What one reply has gathered so far. Function calls are kept by output
// position and handed out only at the end of the reply.
struct StreamState {
    struct PartialCall {
        QString callID;
        QString name;
        QString arguments;
        // Its output item was reported done and not cut off.
        bool whole = false;
    };

    QMap<qint64, PartialCall> callsByIndex;
    QHash<QString, qint64> callsByItemID;
    // The completed response's status; for one that stopped short, why
    // ("length" for the output limit).
    std::optional<QString> stopReason;
    // "response.completed" or "response.incomplete" arrived.
    bool ended = false;
    // The response stopped short ("response.incomplete").
    bool incomplete = false;
    // Text, reasoning or a function call came: the reply is not empty.
    bool sawContent = false;
    // The reasoning summary part the last summary text belonged to (item and
    // part index): the next part starts after a blank line.
    std::optional<QString> summaryPart;

    // One event's data: the events to yield now (none or one). Throws
    // DecodeError when the data of a known event does not decode, and
    // ProviderError::http when the service reports a failure.
    QList<ModelEvent> ingest(QStringView event, QByteArrayView data);

    // The reply's function calls in output order: nameless ones dropped, a
    // missing id made up, missing arguments "{}". After an incomplete reply
    // only calls whose item finished whole: a call cut by the output limit
    // would run with half its arguments.
    QList<ToolCallRequest> finalizeCalls() const;

    // The failure that an "error" or "response.failed" event stands for: its
    // message kept in a service error body, its code read as the status the
    // turn's retry rules know (a rate limit 429, a server error 500, other
    // codes 400).
    static ProviderError failure(const FieldValue &error);

private:
    void ingestItem(const FieldValue &item, std::optional<qint64> outputIndex, bool itemDone);
    qint64 index(std::optional<qint64> outputIndex, const std::optional<QString> &itemID);
};

Usage decodeUsage(const FieldValue &block)
{
    constexpr const char *record = "UsageBlock";
    Usage usage;
    usage.promptTokens = Fields::optionalInteger(block, "input_tokens", record).value_or(0);
    usage.completionTokens = Fields::optionalInteger(block, "output_tokens", record).value_or(0);
    if (const auto details = Fields::optionalObject(block, "input_tokens_details", record))
        usage.cachedTokens = Fields::optionalInteger(*details, "cached_tokens", "UsageBlock.InputDetails");
    if (const auto details = Fields::optionalObject(block, "output_tokens_details", record))
        usage.reasoningTokens = Fields::optionalInteger(*details, "reasoning_tokens", "UsageBlock.OutputDetails");
    return usage;
}

// The stop reason of a response that stopped short: the output limit reads as
// "length", as the chat-completions services say it.
QString incompleteReason(const FieldValue &response)
{
    const auto details = Fields::optionalObject(response, "incomplete_details", "IncompleteEvent.Response");
    const std::optional<QString> reason =
        details ? Fields::optionalString(*details, "reason", "IncompleteEvent.Response.IncompleteDetails") : std::nullopt;
    if (!reason || reason->isEmpty())
        return u"incomplete"_s;
    if (*reason == u"max_output_tokens"_s)
        return u"length"_s;
    return *reason;
}

std::optional<QString> nonEmptyMessage(const QJsonObject &error)
{
    const QJsonValue message = error.value("message"_L1);
    if (message.isString() && !message.toString().isEmpty())
        return message.toString();
    return std::nullopt;
}

} // namespace

ProviderError StreamState::failure(const FieldValue &event)
{
    // The event's own "error", else the failed response's; the first with a
    // message wins.
    QList<QJsonObject> candidates;
    const FieldValue top = event.member("error"_L1);
    if (top.isObject())
        candidates.append(top.toJson().toObject());
    const FieldValue nested = event.member("response"_L1).member("error"_L1);
    if (nested.isObject())
        candidates.append(nested.toJson().toObject());
    QJsonObject error = candidates.value(0);
    for (const QJsonObject &candidate : candidates) {
        if (nonEmptyMessage(candidate)) {
            error = candidate;
            break;
        }
    }
    if (!nonEmptyMessage(error))
        error.insert(u"message"_s, u"OpenAI response failed"_s);

    QJsonValue code = error.value("code"_L1);
    if (!code.isString() && !code.isDouble())
        code = error.value("type"_L1);
    const int status = code.isString() && code.toString().contains(u"rate_limit"_s, Qt::CaseInsensitive)
        ? 429
        : ChatStreamReader::statusForStreamError(code);
    const QByteArray body = QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact);
    return ProviderError::http(status, QString::fromUtf8(body));
}

QList<ModelEvent> StreamState::ingest(QStringView event, QByteArrayView data)
{
    const auto decode = [&](const char *record) {
        FieldDocument document = FieldDocument::parse(data);
        (void)Fields::object(document.root(), record);
        return document;
    };
    const auto delta = [&](const char *record) {
        const FieldDocument document = decode(record);
        return Fields::requiredString(document.root(), "delta", record);
    };

    if (event == u"response.output_text.delta"_s || event == u"response.refusal.delta"_s) {
        // A refusal is the model's answer in other words: shown as text.
        QString text = delta(event == u"response.output_text.delta"_s ? "TextDeltaEvent" : "RefusalDeltaEvent");
        if (text.isEmpty())
            return {};
        sawContent = true;
        return {ModelEvent::textDelta(std::move(text))};
    }
    if (event == u"response.reasoning_summary_text.delta"_s) {
        constexpr const char *record = "ReasoningSummaryTextDeltaEvent";
        const FieldDocument document = decode(record);
        const FieldValue root = document.root();
        QString text = Fields::requiredString(root, "delta", record);
        if (text.isEmpty())
            return {};
        // Summary parts are paragraphs of their own, never run together.
        const QString part = Fields::optionalString(root, "item_id", record).value_or(QString()) + u'#'
            + QString::number(Fields::optionalInteger(root, "summary_index", record).value_or(0));
        if (summaryPart && *summaryPart != part)
            text.prepend(u"\n\n"_s);
        summaryPart = part;
        sawContent = true;
        return {ModelEvent::reasoningDelta(std::move(text))};
    }
    if (event == u"response.reasoning_text.delta"_s) {
        QString text = delta("TextDeltaEvent");
        if (text.isEmpty())
            return {};
        sawContent = true;
        return {ModelEvent::reasoningDelta(std::move(text))};
    }
    if (event == u"response.output_item.added"_s || event == u"response.output_item.done"_s) {
        constexpr const char *record = "OutputItemEvent";
        const FieldDocument document = decode(record);
        const std::optional<qint64> outputIndex = Fields::optionalInteger(document.root(), "output_index", record);
        const FieldValue item = Fields::requiredObject(document.root(), "item", record);
        ingestItem(item, outputIndex, event == u"response.output_item.done"_s);
        return {};
    }
    if (event == u"response.function_call_arguments.delta"_s || event == u"response.function_call_arguments.done"_s) {
        const bool whole = event == u"response.function_call_arguments.done"_s;
        const char *record = whole ? "FunctionArgumentsDoneEvent" : "FunctionArgumentsDeltaEvent";
        const FieldDocument document = decode(record);
        const FieldValue root = document.root();
        const std::optional<QString> itemID = Fields::optionalString(root, "item_id", record);
        const std::optional<qint64> outputIndex = Fields::optionalInteger(root, "output_index", record);
        const QString text = Fields::requiredString(root, whole ? "arguments" : "delta", record);
        PartialCall &call = callsByIndex[index(outputIndex, itemID)];
        sawContent = true;
        if (whole)
            call.arguments = text;
        else
            call.arguments += text;
        return {};
    }
    if (event == u"response.completed"_s || event == u"response.incomplete"_s) {
        const bool completed = event == u"response.completed"_s;
        const char *record = completed ? "CompletedEvent" : "IncompleteEvent";
        const FieldDocument document = decode(record);
        const FieldValue response = Fields::requiredObject(document.root(), "response", record);
        const char *responseRecord = completed ? "CompletedEvent.Response" : "IncompleteEvent.Response";
        ended = true;
        if (completed) {
            stopReason = Fields::optionalString(response, "status", responseRecord);
        } else {
            incomplete = true;
            stopReason = incompleteReason(response);
        }
        if (const auto usage = Fields::optionalObject(response, "usage", responseRecord))
            return {ModelEvent::usage(decodeUsage(*usage))};
        return {};
    }
    if (event == u"response.failed"_s || event == u"error"_s) {
        const FieldDocument document = decode("ErrorEvent");
        throw failure(document.root());
    }
    return {};
}

void StreamState::ingestItem(const FieldValue &item, std::optional<qint64> outputIndex, bool itemDone)
{
    constexpr const char *record = "ResponseItem";
    const QString id = Fields::requiredString(item, "id", record);
    const QString type = Fields::requiredString(item, "type", record);
    const std::optional<QString> callID = Fields::optionalString(item, "call_id", record);
    const std::optional<QString> name = Fields::optionalString(item, "name", record);
    const std::optional<QString> arguments = Fields::optionalString(item, "arguments", record);
    const std::optional<QString> status = Fields::optionalString(item, "status", record);
    if (type != u"function_call"_s)
        return;
    sawContent = true;
    const qint64 slot = index(outputIndex, id);
    callsByItemID.insert(id, slot);
    PartialCall &call = callsByIndex[slot];
    if (callID && !callID->isEmpty())
        call.callID = *callID;
    if (name && !name->isEmpty())
        call.name = *name;
    if (arguments && !arguments->isEmpty())
        call.arguments = *arguments;
    if (itemDone)
        call.whole = status != u"incomplete"_s;
}

qint64 StreamState::index(std::optional<qint64> outputIndex, const std::optional<QString> &itemID)
{
    if (outputIndex)
        return *outputIndex;
    if (itemID) {
        const auto known = callsByItemID.constFind(*itemID);
        if (known != callsByItemID.cend())
            return *known;
    }
    qint64 slot = 0;
    if (!callsByIndex.isEmpty()) {
        const qint64 last = callsByIndex.lastKey();
        slot = last < std::numeric_limits<qint64>::max() ? last + 1 : last;
    }
    if (itemID)
        callsByItemID.insert(*itemID, slot);
    return slot;
}

QList<ToolCallRequest> StreamState::finalizeCalls() const
{
    QList<ToolCallRequest> calls;
    for (auto it = callsByIndex.cbegin(); it != callsByIndex.cend(); ++it) {
        const PartialCall &call = it.value();
        if (call.name.isEmpty() || (incomplete && !call.whole))
            continue;
        calls.append(ToolCallRequest{
            .id = call.callID.isEmpty() ? Ids::newUuidText() : call.callID,
            .name = call.name,
            .argumentsJSON = call.arguments.isEmpty() ? u"{}"_s : call.arguments,
        });
    }
    return calls;
}

struct StreamReader::Parts {
    SSEEventReader events;
    StreamState state;
    bool sawDone = false;

    // One event; false once "[DONE]" was read.
    bool handleEvent(const SSEEventReader::Event &event, const Sink &sink);
};

StreamReader::StreamReader() : m_parts(std::make_unique<Parts>()) {}
StreamReader::StreamReader(StreamReader &&) noexcept = default;
StreamReader &StreamReader::operator=(StreamReader &&) noexcept = default;
StreamReader::~StreamReader() = default;

bool StreamReader::feed(QByteArrayView piece, const Sink &sink)
{
    if (m_parts->sawDone)
        return false;
    return m_parts->events.feed(piece,
                                [&](const SSEEventReader::Event &event) { return m_parts->handleEvent(event, sink); });
}

bool StreamReader::Parts::handleEvent(const SSEEventReader::Event &event, const Sink &sink)
{
    if (event.data == "[DONE]") {
        sawDone = true;
        return false;
    }
    // Some services (a router's responses endpoint among them) send no
    // "event" field: the type inside the data names the event then.
    QString name = QString::fromUtf8(event.type);
    if (name.isEmpty()) {
        try {
            const FieldDocument document = FieldDocument::parse(event.data);
            name = Fields::optionalString(document.root(), "type", "ResponseStreamEvent").value_or(QString());
        } catch (const DecodeError &) {
            return true;
        }
    }
    for (ModelEvent &out : state.ingest(name, event.data))
        sink(std::move(out));
    return true;
}

void StreamReader::end(const Sink &sink, const QUrl &endpoint)
{
    Parts &p = *m_parts;
    if (!p.sawDone)
        p.events.finish([&](const SSEEventReader::Event &event) { return p.handleEvent(event, sink); });
    // Without its closing event the reply was cut off on the way: its calls may
    // be missing arguments, so the turn retries instead of running them.
    if (!p.sawDone && !p.state.ended)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    // A reply with nothing in it is a failure for the turn's retry rules,
    // never a finished answer with nothing to show.
    if (!p.state.sawContent && !p.state.stopReason)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    for (const ToolCallRequest &call : p.state.finalizeCalls())
        sink(ModelEvent::toolCall(call));
    sink(ModelEvent::done(p.state.stopReason));
}


EventStream<ModelEvent> stream(QUrl endpoint, QString apiKey, ProviderHTTP::Headers extraHeaders, QByteArray body)
{
    auto [events, out] = EventStream<ModelEvent>::create();
    ProviderHTTP::pumpSSEStream(out, std::move(endpoint), OpenAICompatible::bearerHeaders(extraHeaders, apiKey),
                                std::move(body), StreamReader());
    return std::move(events);
}

} // namespace pellox::OpenAIResponses
