#include "ModelKit/AnthropicStreamReader.h"

#include "ModelKit/ProviderError.h"
#include "ModelKit/SSEEventReader.h"
#include "ModelKit/TransportError.h"
#include "Support/Error.h"
#include "Support/FieldDocument.h"
#include "Support/Ids.h"
#include "Support/RecordFields.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMap>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

namespace Fields = RecordFields;

// The name undecodable lines' failures carry; they are skipped, never shown.
constexpr const char *record = "AnthropicStreamEvent";

struct UsageCounts {
    std::optional<qint64> input, output, cacheRead, cacheCreation;
};

std::optional<UsageCounts> usageMember(const FieldValue &object)
{
    const std::optional<FieldValue> usage = Fields::optionalObject(object, "usage", record);
    if (!usage)
        return std::nullopt;
    return UsageCounts{.input = Fields::optionalInteger(*usage, "input_tokens", record),
                       .output = Fields::optionalInteger(*usage, "output_tokens", record),
                       .cacheRead = Fields::optionalInteger(*usage, "cache_read_input_tokens", record),
                       .cacheCreation = Fields::optionalInteger(*usage, "cache_creation_input_tokens", record)};
}

struct ContentBlock {
    QString type;
    std::optional<QString> id, name;
};

struct Delta {
    std::optional<QString> type, text, partialJson, thinking, signature, stopReason;
};

struct Event {
    QString type;
    std::optional<qint64> index;
    std::optional<UsageCounts> messageUsage;
    std::optional<ContentBlock> contentBlock;
    std::optional<Delta> delta;
    std::optional<UsageCounts> usage;
};

// One event's data. A member of the wrong type makes the whole line
// undecodable (DecodeError); absent and null both leave the field absent.
Event decodeEvent(const FieldValue &data)
{
    const FieldValue root = Fields::object(data, record);
    Event event{.type = Fields::requiredString(root, "type", record),
                .index = Fields::optionalInteger(root, "index", record)};
    if (const auto message = Fields::optionalObject(root, "message", record))
        event.messageUsage = usageMember(*message);
    if (const auto block = Fields::optionalObject(root, "content_block", record)) {
        event.contentBlock = ContentBlock{.type = Fields::requiredString(*block, "type", record),
                                          .id = Fields::optionalString(*block, "id", record),
                                          .name = Fields::optionalString(*block, "name", record)};
    }
    if (const auto delta = Fields::optionalObject(root, "delta", record)) {
        event.delta = Delta{.type = Fields::optionalString(*delta, "type", record),
                            .text = Fields::optionalString(*delta, "text", record),
                            .partialJson = Fields::optionalString(*delta, "partial_json", record),
                            .thinking = Fields::optionalString(*delta, "thinking", record),
                            .signature = Fields::optionalString(*delta, "signature", record),
                            .stopReason = Fields::optionalString(*delta, "stop_reason", record)};
    }
    event.usage = usageMember(root);
    return event;
}

// The status that an "error" event of the stream stands for, so that the
// turn retries what the service says is passing: overloaded 529, rate
// limited 429, its own failure 500, anything else 400.
int statusForStreamError(const QString &errorType)
{
    if (errorType == u"overloaded_error"_s)
        return 529;
    if (errorType == u"rate_limit_error"_s)
        return 429;
    if (errorType == u"api_error"_s)
        return 500;
    return 400;
}

// The argument text of a finished tool block: whole JSON, as far as the
// reader can tell without the tool's schema.
bool isWholeJson(const QString &arguments)
{
    if (arguments.isEmpty())
        return true;
    QJsonParseError error;
    QJsonDocument::fromJson(arguments.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

struct AnthropicStreamReader::State {
    struct ToolBlock {
        QString id;
        QString name;
        QString arguments;
        // Closed by its block-stop event, but its arguments did not parse: it
        // waits for the stop reason, which says whether the limit cut it.
        bool closed = false;
    };

    SSEEventReader events;
    QMap<qint64, ToolBlock> toolBlocks;
    // Open thinking blocks and the signature text each has received.
    QMap<qint64, QString> thinkingBlocks;
    // The latest figure of each usage field: the message's start gives them
    // first, its deltas may update any of them (server-side tools do).
    UsageCounts usage;
    std::optional<QString> stopReason;
    bool stopped = false;
    // Text, thinking or a tool call came: the reply is not empty.
    bool sawContent = false;

    void updateUsage(const UsageCounts &latest)
    {
        for (auto field : {&UsageCounts::input, &UsageCounts::output, &UsageCounts::cacheRead,
                           &UsageCounts::cacheCreation}) {
            if (latest.*field)
                usage.*field = latest.*field;
        }
    }

    static ToolCallRequest call(const ToolBlock &block)
    {
        return ToolCallRequest{block.id, block.name, block.arguments.isEmpty() ? u"{}"_s : block.arguments};
    }
};

AnthropicStreamReader::AnthropicStreamReader() : m_state(std::make_unique<State>()) {}
AnthropicStreamReader::AnthropicStreamReader(AnthropicStreamReader &&) noexcept = default;
AnthropicStreamReader &AnthropicStreamReader::operator=(AnthropicStreamReader &&) noexcept = default;
AnthropicStreamReader::~AnthropicStreamReader() = default;

bool AnthropicStreamReader::feed(QByteArrayView piece, const Sink &sink)
{
    if (m_state->stopped)
        return false;
    return m_state->events.feed(piece, [&](const SSEEventReader::Event &event) {
        handleData(event.data, sink);
        return !m_state->stopped;
    });
}

void AnthropicStreamReader::handleData(QByteArrayView payload, const Sink &sink)
{
    State &s = *m_state;
    std::optional<FieldDocument> document;
    Event event;
    try {
        document.emplace(FieldDocument::parse(payload));
        event = decodeEvent(document->root());
    } catch (const DecodeError &) {
        return;
    }

    if (event.type == u"error"_s) {
        // The service failed the reply after it began: the turn's retry rules
        // read the status, the user reads the service's own message.
        const FieldValue errorType = document->root().member("error"_L1).member("type"_L1);
        throw ProviderError::http(statusForStreamError(errorType.isString() ? errorType.toString() : QString()),
                                  QString::fromUtf8(payload.toByteArray()));
    }
    if (event.type == u"message_start"_s) {
        if (event.messageUsage)
            s.updateUsage(*event.messageUsage);
        return;
    }
    if (event.type == u"content_block_start"_s) {
        if (!event.contentBlock)
            return;
        const qint64 index = event.index.value_or(0);
        if (event.contentBlock->type == u"tool_use"_s) {
            s.sawContent = true;
            const std::optional<QString> &id = event.contentBlock->id;
            s.toolBlocks.insert(index, State::ToolBlock{.id = id ? *id : Ids::newUuidText(),
                                                        .name = event.contentBlock->name.value_or(QString())});
        } else if (event.contentBlock->type == u"thinking"_s) {
            s.thinkingBlocks.insert(index, QString());
        }
        return;
    }
    if (event.type == u"content_block_delta"_s) {
        if (!event.delta || !event.delta->type)
            return;
        const Delta &d = *event.delta;
        if (*d.type == u"text_delta"_s) {
            if (d.text && !d.text->isEmpty()) {
                s.sawContent = true;
                sink(ModelEvent::textDelta(*d.text));
            }
        } else if (*d.type == u"thinking_delta"_s) {
            if (d.thinking && !d.thinking->isEmpty()) {
                s.sawContent = true;
                sink(ModelEvent::reasoningDelta(*d.thinking));
            }
        } else if (*d.type == u"input_json_delta"_s) {
            if (d.partialJson && event.index) {
                const auto block = s.toolBlocks.find(*event.index);
                if (block != s.toolBlocks.end() && !block->closed)
                    block->arguments += *d.partialJson;
            }
        } else if (*d.type == u"signature_delta"_s) {
            if (d.signature && event.index) {
                const auto block = s.thinkingBlocks.find(*event.index);
                if (block != s.thinkingBlocks.end())
                    *block += *d.signature;
            }
        }
        return;
    }
    if (event.type == u"content_block_stop"_s) {
        if (!event.index)
            return;
        if (const auto thinking = s.thinkingBlocks.find(*event.index); thinking != s.thinkingBlocks.end()) {
            const QString signature = *thinking;
            s.thinkingBlocks.erase(thinking);
            if (!signature.isEmpty())
                sink(ModelEvent::reasoningSignature(signature));
            return;
        }
        const auto block = s.toolBlocks.find(*event.index);
        if (block == s.toolBlocks.end() || block->closed)
            return;
        // Arguments that do not parse may have been cut by the output limit,
        // which only the closing message delta tells: the call waits for it.
        if (!isWholeJson(block->arguments)) {
            block->closed = true;
            return;
        }
        const ToolCallRequest call = State::call(*block);
        s.toolBlocks.erase(block);
        sink(ModelEvent::toolCall(call));
        return;
    }
    if (event.type == u"message_delta"_s) {
        if (event.delta && event.delta->stopReason)
            s.stopReason = event.delta->stopReason;
        if (event.usage)
            s.updateUsage(*event.usage);
        return;
    }
    if (event.type == u"message_stop"_s)
        s.stopped = true;
}

void AnthropicStreamReader::end(const Sink &sink, const QUrl &endpoint)
{
    State &s = *m_state;
    if (!s.stopped) {
        s.events.finish([&](const SSEEventReader::Event &event) {
            handleData(event.data, sink);
            return true;
        });
    }
    // A reply cut off before its stop reason is a lost connection, not a
    // finished answer: the turn then retries or reports it. Once the stop
    // reason came the message is whole; only its closing event went missing.
    if (!s.stopped && !s.stopReason)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);
    // A reply with nothing in it is a failure for the turn's retry rules,
    // never a finished answer with nothing to show.
    if (!s.sawContent && !s.stopReason)
        throw TransportError(TransportError::Kind::connectionLost, endpoint);

    const bool cutByLimit = s.stopReason == QString::fromLatin1(maxTokensStop);
    // A call the output limit cut short is not a call: its arguments are a
    // fragment, and running it would act on half an instruction.
    if (!cutByLimit) {
        for (const State::ToolBlock &block : std::as_const(s.toolBlocks))
            sink(ModelEvent::toolCall(State::call(block)));
    }
    s.toolBlocks.clear();

    const UsageCounts &counts = s.usage;
    Usage usage;
    usage.promptTokens = counts.input.value_or(0) + counts.cacheRead.value_or(0) + counts.cacheCreation.value_or(0);
    usage.completionTokens = counts.output.value_or(0);
    if (counts.cacheRead.value_or(0) > 0)
        usage.cachedTokens = counts.cacheRead;
    sink(ModelEvent::usage(usage));
    sink(ModelEvent::done(cutByLimit ? std::optional<QString>(QString::fromLatin1(lengthStop)) : s.stopReason));
}

} // namespace pellox
