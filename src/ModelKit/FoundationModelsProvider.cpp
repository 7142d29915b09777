/*
 * Answers a request with a single reply from the on-device model, wrapped as an event stream.
 * stream() creates the stream and starts respond(), which checks the request, awaits the full text
 * and then yields it followed by a done event. Refusals, cancellation and errors raised while
 * waiting reach the consumer through fail().
 */
#include "ModelKit/FoundationModelsProvider.h"

#include "ModelKit/AppleIntelligence.h"
#include "ModelKit/SystemLanguageModel.h"

namespace pellox {

using namespace Qt::StringLiterals;

namespace {

using Continuation = EventStream<ModelEvent>::Continuation;

QCoro::Task<> respond(ModelRequest request, Continuation out)
{
    using AppleIntelligence::RequestError;
    // Tools first, then size, then availability: a request with tools fails
    // the same way whether or not the machine has the model.
    if (!request.tools.isEmpty()) {
        out.fail(RequestError::toolsUnsupported());
        co_return;
    }
    const auto rendered = AppleIntelligence::renderPrompt(request.messages);
    // Instructions and prompt share one limit, counted in UTF-16 units; a total exactly at the
    // limit passes.
    const qsizetype chars = rendered.prompt.size() + (rendered.instructions ? rendered.instructions->size() : 0);
    if (chars > AppleIntelligence::maxPromptChars) {
        out.fail(RequestError::promptTooLarge(int(chars)));
        co_return;
    }
    const auto model = SystemLanguageModel::defaultModel();
    if (model.availability() != SystemLanguageModel::Availability::available) {
        out.fail(RequestError::modelUnavailable());
        co_return;
    }
    try {
        const QString reply = co_await model.respond(rendered.instructions, rendered.prompt,
                                                     {.temperature = request.temperature,
                                                      .maximumResponseTokens = AppleIntelligence::maximumResponseTokens(request.maxTokens)});
        // The consumer may cancel while the model is working, so a reply that still arrives is
        // dropped here.
        if (out.isCancelled()) {
            out.fail(CancelledError());
            co_return;
        }
        out.yield(ModelEvent::textDelta(reply));
        out.yield(ModelEvent::done(u"stop"_s));
        out.finish();
    } catch (...) {
        // Cancellation takes precedence over whatever was thrown, so the consumer sees the same
        // error whether the wait threw or returned.
        out.fail(out.isCancelled() ? std::make_exception_ptr(CancelledError()) : std::current_exception());
    }
}

} // namespace

FoundationModelsProvider::FoundationModelsProvider()
    : m_id(ProviderID::appleIntelligence())
    , m_capabilities{.toolCalling = false, .vision = false, .contextWindow = 4096}
{
}

EventStream<ModelEvent> FoundationModelsProvider::stream(const ModelRequest &request) const
{
    auto [stream, out] = EventStream<ModelEvent>::create();
    // respond() copies the request, which is only a reference here and may be gone before the
    // model answers.
    respond(request, out);
    return std::move(stream);
}

} // namespace pellox
