/*
 * Turns an agent's event stream into one awaited result. run() starts the stream, and consume()
 * reads it to its end, hands events to the callback and remembers the latest finished result,
 * which a cancellation does not throw away.
 */
#include "ExternalAgentKit/ExternalAgentRunner.h"

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

QCoro::Task<ExternalAgentResult> consume(EventStream<ExternalAgentEvent> events,
                                         std::function<void(const ExternalAgentEvent &)> onEvent, CancelToken cancel)
{
    std::optional<ExternalAgentResult> result;
    const StreamWait untilCancelled{.cancel = cancel, .deadline = std::nullopt};
    // Reading goes on after a finished event: later events still reach the caller.
    while (true) {
        std::optional<ExternalAgentEvent> event;
        try {
            // Only cancellation is caught here. Another error from the stream leaves through the
            // returned task, even when a finished result was already stored.
            event = co_await events.next(untilCancelled);
        } catch (const CancelledError &) {
            // Dropping the stream stops the agent.
            events.cancel();
            break;
        }
        if (!event)
            break;
        if (onEvent)
            onEvent(*event);
        if (const auto *finished = std::get_if<ExternalAgentEvent::Finished>(&event->value))
            result = finished->result;
    }
    if (result)
        co_return *result;
    co_return ExternalAgentResult{.success = false,
                                  .finalMessage = {},
                                  .failureDetail = u"stream ended without a terminal event"_s};
}

} // namespace

QCoro::Task<ExternalAgentResult> ExternalAgentRunner::run(ExternalAgentRequest request,
                                                          std::function<void(const ExternalAgentEvent &)> onEvent,
                                                          CancelToken cancel)
{
    // A plain call, not a coroutine: consume() takes the stream, callback and token by value, so
    // its frame owns them while it is suspended.
    return consume(stream(std::move(request)), std::move(onEvent), std::move(cancel));
}

} // namespace pellox
