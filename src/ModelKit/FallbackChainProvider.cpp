/*
 * Offers a list of providers as one, moving down the list until a rung delivers something
 * substantive. stream() starts runChain(), which buffers a rung's incidental events until a
 * substantive one arrives. From then on the rung is committed and its events pass straight to the
 * consumer. Before that point, a failure or an empty end drops the buffer and moves on, unless the
 * rung is the last.
 */
#include "ModelKit/FallbackChainProvider.h"

#include "Support/Error.h"

#include <stdexcept>

namespace pellox {

namespace {

using Continuation = EventStream<ModelEvent>::Continuation;

// Takes its arguments by value because the coroutine outlives the stream() call that starts it.
QCoro::Task<> runChain(QList<FallbackChainProvider::Rung> rungs, ModelRequest request, Continuation out)
{
    const CancelToken consumerGone = out.cancelToken();
    // Each wait for a rung's event also ends when the chain's consumer leaves,
    // so a rung that stalls is dropped (and cancelled) rather than waited on forever.
    const StreamWait untilConsumerLeaves{consumerGone, std::nullopt};
    std::exception_ptr lastError;
    for (qsizetype index = 0; index < rungs.size(); ++index) {
        const bool lastRung = index == rungs.size() - 1;
        // Checked before each rung, so no new request starts once the consumer has left.
        if (consumerGone.isCancelled()) {
            out.fail(lastError ? lastError : std::make_exception_ptr(CancelledError()));
            co_return;
        }
        ModelRequest rungRequest = request;
        rungRequest.model = rungs[index].model;
        EventStream<ModelEvent> rung = rungs[index].provider->stream(rungRequest);
        QList<ModelEvent> held;
        bool committed = false;
        try {
            while (auto event = co_await rung.next(untilConsumerLeaves)) {
                if (committed) {
                    out.yield(std::move(*event));
                } else if (event->isSubstantive()) {
                    for (ModelEvent &earlier : held)
                        out.yield(std::move(earlier));
                    held.clear();
                    out.yield(std::move(*event));
                    committed = true;
                } else {
                    held.append(std::move(*event));
                }
            }
        } catch (...) {
            // After the commit the consumer already has part of this reply, so a further rung
            // would mix two answers. An uncommitted last rung passes on its error alone, without
            // the held events.
            if (committed || lastRung) {
                out.fail(std::current_exception());
                co_return;
            }
            lastError = std::current_exception();
            continue;
        }
        // The held events matter here only for a last rung that ended without substance; a commit
        // has already emptied the list.
        if (committed || lastRung) {
            for (ModelEvent &event : held)
                out.yield(std::move(event));
            out.finish();
            co_return;
        }
    }
}

} // namespace

FallbackChainProvider::FallbackChainProvider(QList<Rung> rungs)
    : m_rungs(std::move(rungs))
{
    // With no rungs, runChain() would leave its loop without ending the stream, and first() and
    // last() would have nothing to return.
    if (m_rungs.isEmpty())
        throw std::invalid_argument("a fallback chain needs at least one rung");
}

ProviderID FallbackChainProvider::id() const
{
    return m_rungs.first().provider->id();
}

Capabilities FallbackChainProvider::capabilities() const
{
    return m_rungs.last().provider->capabilities();
}

EventStream<ModelEvent> FallbackChainProvider::stream(const ModelRequest &request) const
{
    auto [stream, out] = EventStream<ModelEvent>::create();
    // Runs on its own until its last rung is done; the stream's end tells the consumer.
    runChain(m_rungs, request, out);
    return std::move(stream);
}

} // namespace pellox
