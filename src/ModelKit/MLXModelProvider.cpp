/*
 * Answers a model request by running one chat session on the on-device model and replaying its
 * reply as events. stream() flattens the request into instructions and a prompt, starts generate()
 * and returns the event stream at once. generate() collects the pieces, has the tool calls parsed
 * out of the whole text, then emits and finishes. Errors travel through the stream's continuation,
 * not to the caller of stream().
 */
#include "ModelKit/MLXModelProvider.h"

#include "MLXKit/ChatSession.h"
#include "MLXKit/MLXRuntime.h"
#include "ModelKit/LocalPrompt.h"
#include "ModelKit/LocalToolParser.h"

#include <QSet>

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

using Continuation = EventStream<ModelEvent>::Continuation;

// The parameters are taken by value because the coroutine outlives the stream() call that starts
// it and drops its task. References to that call's temporaries would dangle.
QCoro::Task<> generate(QString directory, QString instructions, QString prompt, QSet<QString> offered,
                       ChatSession::Options options, Continuation out)
{
    const CancelToken consumerGone = out.cancelToken();
    QString reply;
    try {
        auto container = co_await MLXRuntime::shared().container(directory);
        options.instructions = instructions;
        const ChatSession session(std::move(container), options);
        EventStream<QString> pieces = session.streamResponse(prompt);
        const StreamWait untilConsumerLeaves{consumerGone, std::nullopt};
        while (auto piece = co_await pieces.next(untilConsumerLeaves)) {
            // A piece can still arrive after the consumer has left. Throwing here takes the same
            // exit as other errors and drops the partial reply.
            if (consumerGone.isCancelled())
                throw CancelledError();
            reply += *piece;
        }
    } catch (...) {
        // Nothing has been yielded yet at this point, so a failed request delivers no partial
        // text.
        out.fail(std::current_exception());
        co_return;
    }
    // Tool calls can only be read from the whole reply, so everything goes out at the end.
    const auto parsed = LocalToolParser::parse(reply, offered);
    // Empty when the reply was nothing but call syntax.
    if (!parsed.text.isEmpty())
        out.yield(ModelEvent::textDelta(parsed.text));
    for (const ToolCallRequest &call : parsed.toolCalls)
        out.yield(ModelEvent::toolCall(call));
    out.yield(ModelEvent::done(parsed.toolCalls.isEmpty() ? u"stop"_s : u"tool_calls"_s));
    out.finish();
}

} // namespace

MLXModelProvider::MLXModelProvider(QString directory, QString displayName, int maxTokens)
    : m_id(ProviderID::mlx())
    , m_capabilities{.toolCalling = true, .vision = false, .contextWindow = 32768}
    , m_displayName(std::move(displayName))
    , m_directory(std::move(directory))
    , m_maxTokens(maxTokens)
{
}

GenerateParameters MLXModelProvider::generateParameters(const ModelRequest &request) const
{
    return GenerateParameters{.maxTokens = m_maxTokens, .temperature = request.temperature.value_or(0.6)};
}

EventStream<ModelEvent> MLXModelProvider::stream(const ModelRequest &request) const
{
    QString system;
    // Only the first system message is used.
    for (const ChatMessage &message : request.messages) {
        if (message.role == ChatMessage::Role::system) {
            system = message.content;
            break;
        }
    }
    QSet<QString> offered;
    for (const ToolSpec &tool : request.tools)
        offered.insert(tool.name);
    auto [stream, out] = EventStream<ModelEvent>::create();
    // The offered names go along so that the parser can check the calls against them.
    generate(m_directory, LocalPrompt::instructions(system, request.tools), LocalPrompt::transcript(request.messages),
             offered, {.parameters = generateParameters(request), .contextWindow = m_capabilities.contextWindow}, out);
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

} // namespace pellox
