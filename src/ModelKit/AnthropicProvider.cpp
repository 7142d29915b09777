/*
 * Turns a provider-neutral chat request into one streaming call to the messages interface. The
 * conversation is walked once: system texts are set aside, and every other message becomes typed
 * blocks that are merged into a list of alternating roles. Cache marks, the output limit, thinking
 * settings and tools are then added in that order, and the compact JSON goes out with a stream
 * reader that turns the reply into events. Building the body touches no provider state, so it can
 * be called without an instance.
 */
#include "ModelKit/AnthropicProvider.h"

#include "ModelKit/AnthropicStreamReader.h"
#include "ModelKit/ModelCatalog.h"
#include "ModelKit/ProviderHTTP.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pellox {

const QSet<QString> AnthropicProvider::adaptiveThinkingModels{
    u"claude-opus-4-8"_s,
    u"claude-opus-4-7"_s,
    u"claude-opus-4-6"_s,
    u"claude-sonnet-4-6"_s,
};

// The endpoint path starts with a slash, so resolving it replaces any path in `host` and keeps
// only its scheme, address and port.
AnthropicProvider::AnthropicProvider(QString apiKey, QString model, Capabilities capabilities,
                                     std::optional<ReasoningEffort> effort, QUrl host)
    : m_capabilities(capabilities)
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
    , m_effort(effort)
    , m_endpoint(host.resolved(QUrl(QString::fromLatin1(endpointPath))))
{
}

namespace {

const QJsonObject ephemeral{{u"type"_s, u"ephemeral"_s}};

QJsonObject textBlock(const QString &text)
{
    return QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}};
}

// An attached image as a content block: a base64 data URL or a web address;
// anything else is dropped.
std::optional<QJsonObject> imageBlock(const QString &entry)
{
    if (entry.startsWith(u"data:"_s)) {
        const qsizetype semicolon = entry.indexOf(u';');
        const qsizetype comma = entry.indexOf(u',');
        // The media type ends at the first semicolon, which must come before the comma that starts
        // the payload. For "data:image/png;base64,AAAA" the semicolon is at 14, so mid(5, 9) gives
        // "image/png" and the text after the comma is "AAAA". A data URL without such a semicolon
        // is dropped.
        if (semicolon < 0 || comma < 0 || semicolon > comma)
            return std::nullopt;
        return QJsonObject{
            {u"type"_s, u"image"_s},
            {u"source"_s, QJsonObject{{u"type"_s, u"base64"_s},
                                      {u"media_type"_s, entry.mid(5, semicolon - 5)},
                                      {u"data"_s, entry.mid(comma + 1)}}},
        };
    }
    if (entry.startsWith(u"http"_s))
        return QJsonObject{{u"type"_s, u"image"_s}, {u"source"_s, QJsonObject{{u"type"_s, u"url"_s}, {u"url"_s, entry}}}};
    return std::nullopt;
}

// A call's arguments as the "input" value: an object or an array as written,
// anything else (empty, a bare scalar, broken JSON) the empty object.
QJsonValue toolInput(const QString &argumentsJSON)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(argumentsJSON.toUtf8());
    if (parsed.isObject())
        return parsed.object();
    if (parsed.isArray())
        return parsed.array();
    return QJsonObject();
}

QJsonObject toolObject(const ToolSpec &tool)
{
    return QJsonObject{
        {u"name"_s, tool.name}, {u"description"_s, tool.description}, {u"input_schema"_s, tool.parametersValue()}};
}

// The message list under construction: consecutive messages of one role
// share one message object, as the service requires alternating roles.
class MessageList {
public:
    // Adds blocks under `role`, extending the last message when it has the same role. Two tool
    // results in a row therefore become one user message with two blocks.
    void append(const QString &role, const QJsonArray &blocks)
    {
        // A message with no blocks leaves no trace, so the user messages on either side of an
        // empty assistant message merge into one.
        if (blocks.isEmpty())
            return;
        if (!m_messages.isEmpty()) {
            QJsonObject last = m_messages.last().toObject();
            if (last.value("role"_L1).toString() == role) {
                QJsonArray content = last.value("content"_L1).toArray();
                for (const QJsonValue block : blocks)
                    content.append(block);
                // Qt's JSON containers hand out copies, so the grown content must be put back into
                // the message and the message back into the list.
                last.insert(u"content"_s, content);
                m_messages.replace(m_messages.size() - 1, last);
                return;
            }
        }
        m_messages.append(QJsonObject{{u"role"_s, role}, {u"content"_s, blocks}});
    }

    // A cache breakpoint on the last block of message `index`.
    void markCache(qsizetype index)
    {
        // Lets the caller pass size() - 1 for an empty list, which is -1.
        if (index < 0 || index >= m_messages.size())
            return;
        QJsonObject message = m_messages.at(index).toObject();
        QJsonArray content = message.value("content"_L1).toArray();
        if (content.isEmpty())
            return;
        for (const QJsonValue block : content) {
            if (!block.isObject())
                return;
        }
        QJsonObject last = content.last().toObject();
        last.insert(u"cache_control"_s, ephemeral);
        content.replace(content.size() - 1, last);
        message.insert(u"content"_s, content);
        m_messages.replace(index, message);
    }

    qsizetype size() const { return m_messages.size(); }
    const QJsonArray &array() const { return m_messages; }

private:
    QJsonArray m_messages;
};

} // namespace

std::optional<AnthropicProvider::Thinking> AnthropicProvider::thinkingBody(const QString &model,
                                                                           ReasoningEffort effort, qint64 maxTokens)
{
    // Listed models receive the effort as a word and pick their own depth, so `maxTokens` plays no
    // part for them; minimal effort means no thinking settings at all.
    if (adaptiveThinkingModels.contains(model)) {
        if (effort == ReasoningEffort::minimal)
            return std::nullopt;
        return Thinking{QJsonObject{{u"type"_s, u"adaptive"_s}}, QJsonObject{{u"effort"_s, toString(effort)}}};
    }
    if (effort < ReasoningEffort::high)
        return std::nullopt;
    // The service wants a budget of at least 1024 tokens and below the output
    // limit; an output limit that leaves no room for one gets no thinking.
    constexpr qint64 smallestBudget = 1024;
    if (maxTokens <= smallestBudget)
        return std::nullopt;
    // Reached only from high effort up, so the last value covers every effort above high other
    // than xhigh.
    const qint64 cap = effort == ReasoningEffort::high ? 8192 : effort == ReasoningEffort::xhigh ? 12288 : 16000;
    const qint64 room = maxTokens - smallestBudget;
    // The budget leaves 1024 tokens for the answer where it can. At high effort a limit of 32000
    // gives the cap of 8192, and 4096 gives 3072. A limit of 1500 leaves room for only 476, so the
    // budget is raised to 1024 and the answer keeps 476.
    const qint64 budget = room >= smallestBudget ? std::min(room, cap) : smallestBudget;
    return Thinking{QJsonObject{{u"type"_s, u"enabled"_s}, {u"budget_tokens"_s, budget}}};
}

QByteArray AnthropicProvider::makeBody(const ModelRequest &request, const QString &model,
                                       std::optional<ReasoningEffort> effort, bool enableCaching)
{
    QStringList systemParts;
    MessageList messages;
    for (const ChatMessage &message : request.messages) {
        QJsonArray blocks;
        switch (message.role) {
        // System messages are collected from any position in the conversation and never enter the
        // message list.
        case ChatMessage::Role::system:
            if (!message.content.isEmpty())
                systemParts.append(message.content);
            break;
        case ChatMessage::Role::user:
            if (!message.content.isEmpty())
                blocks.append(textBlock(message.content));
            for (const QString &entry : message.imageDataURLs.value_or(QStringList())) {
                if (const auto image = imageBlock(entry))
                    blocks.append(*image);
            }
            // Appended even when no block was made, since the list ignores empty ones.
            messages.append(u"user"_s, blocks);
            break;
        case ChatMessage::Role::assistant:
            // Sealed thinking first, as the service wrote it: in a tool loop
            // with thinking on, it refuses an assistant turn without it.
            for (const ChatMessage::SignedThinking &thinking : message.signedThinking.value_or(QList<ChatMessage::SignedThinking>())) {
                blocks.append(QJsonObject{{u"type"_s, u"thinking"_s},
                                          {u"thinking"_s, thinking.text},
                                          {u"signature"_s, thinking.signature}});
            }
            if (!message.content.isEmpty())
                blocks.append(textBlock(message.content));
            for (const ToolCallRequest &call : message.toolCalls.value_or(QList<ToolCallRequest>())) {
                blocks.append(QJsonObject{{u"type"_s, u"tool_use"_s},
                                          {u"id"_s, call.id},
                                          {u"name"_s, call.name},
                                          {u"input"_s, toolInput(call.argumentsJSON)}});
            }
            messages.append(u"assistant"_s, blocks);
            break;
        case ChatMessage::Role::tool:
            // The id pairs this result with the "tool_use" block of the same id in the assistant
            // turn before it.
            blocks.append(QJsonObject{{u"type"_s, u"tool_result"_s},
                                      {u"tool_use_id"_s, message.toolCallID.value_or(QString())},
                                      {u"content"_s, message.content}});
            messages.append(u"user"_s, blocks);
            break;
        }
    }
    // Marks wait until the list is complete: a later append could extend the last message and
    // leave the mark on a block that is no longer its final one. With the system block below, a
    // request carries at most three marks.
    if (enableCaching) {
        messages.markCache(messages.size() - 1);
        if (messages.size() >= 2)
            messages.markCache(messages.size() - 2);
    }

    // Settled before the thinking settings, whose budget has to stay below this limit.
    const qint64 maxTokens = request.maxTokens ? qint64(*request.maxTokens) : ModelCatalog::defaultRequestMaxTokens(model);
    QJsonObject body{
        {u"model"_s, model},
        {u"stream"_s, true},
        {u"max_tokens"_s, maxTokens},
        {u"messages"_s, messages.array()},
    };
    const QString system = systemParts.join(u"\n\n"_s);
    if (!system.isEmpty()) {
        // A cache mark can only sit on a block, so the system text becomes a one-block array here
        // and stays a plain string without caching.
        if (enableCaching) {
            QJsonObject block = textBlock(system);
            block.insert(u"cache_control"_s, ephemeral);
            body.insert(u"system"_s, QJsonArray{block});
        } else {
            body.insert(u"system"_s, system);
        }
    }
    if (effort) {
        if (const auto thinking = thinkingBody(model, *effort, maxTokens)) {
            body.insert(u"thinking"_s, thinking->thinking);
            // Set only for the models that take an effort word; a fixed budget needs no output
            // configuration.
            if (thinking->outputConfig)
                body.insert(u"output_config"_s, *thinking->outputConfig);
        }
    }
    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const ToolSpec &tool : request.tools)
            tools.append(toolObject(tool));
        body.insert(u"tools"_s, tools);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

EventStream<ModelEvent> AnthropicProvider::stream(const ModelRequest &request) const
{
    auto [events, out] = EventStream<ModelEvent>::create();
    const ProviderHTTP::Headers headers{
        {u"x-api-key"_s, m_apiKey},
        {u"anthropic-version"_s, QString::fromLatin1(apiVersion)},
    };
    // The reader holds the state of a single reply, such as open tool blocks and usage, so each
    // request gets a new one.
    ProviderHTTP::pumpSSEStream(out, m_endpoint, headers, makeBody(request, m_model, m_effort, true),
                                AnthropicStreamReader());
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(events);
}

} // namespace pellox
