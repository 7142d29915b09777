/*
 * Answers model requests from a queue of prepared replies, then from a responder once the queue is
 * empty, and with a failed stream if there is neither. The Reply builders only describe events and
 * an ending; stream() picks one reply and play() feeds it into the stream. Queue, responder,
 * request log and cancel count sit in one state behind a mutex, shared by copies of the provider,
 * which is also why const methods can change them.
 */
#include "support/model/FakeProvider.h"

#include <QMutexLocker>
#include <QTimer>

namespace pellox::test {

// An empty list of pieces still gives a complete reply: just the usage, if any, and the done
// event.
FakeProvider::Reply FakeProvider::Reply::text(const QStringList &pieces, std::optional<Usage> usage)
{
    Reply reply;
    for (const QString &piece : pieces)
        reply.events.append(ModelEvent::textDelta(piece));
    if (usage)
        reply.events.append(ModelEvent::usage(*usage));
    reply.events.append(ModelEvent::done(QStringLiteral("stop")));
    return reply;
}

FakeProvider::Reply FakeProvider::Reply::text(const QString &text, std::optional<Usage> usage)
{
    return Reply::text(QStringList{text}, std::move(usage));
}

FakeProvider::Reply FakeProvider::Reply::toolCalls(const QList<ToolCallRequest> &calls, std::optional<Usage> usage)
{
    Reply reply;
    for (const ToolCallRequest &call : calls)
        reply.events.append(ModelEvent::toolCall(call));
    if (usage)
        reply.events.append(ModelEvent::usage(*usage));
    reply.events.append(ModelEvent::done(QStringLiteral("tool_calls")));
    return reply;
}

FakeProvider::Reply FakeProvider::Reply::failure(const std::exception_ptr &error, QList<ModelEvent> before)
{
    return Reply{std::move(before), error, false};
}

FakeProvider::Reply FakeProvider::Reply::failure(const ProviderError &error, QList<ModelEvent> before)
{
    // The parameter's static type is what gets stored, so a consumer that rethrows it can catch a
    // ProviderError.
    return failure(std::make_exception_ptr(error), std::move(before));
}

FakeProvider::Reply FakeProvider::Reply::hanging(QList<ModelEvent> before)
{
    return Reply{std::move(before), nullptr, true};
}

FakeProvider::Reply FakeProvider::Reply::delayed(std::chrono::milliseconds delay, Reply reply)
{
    reply.delay = delay;
    return reply;
}

namespace {

// An error wins over `hang`. With `hang` alone neither fail() nor finish() is called, which is
// what leaves the stream open.
void play(const EventStream<ModelEvent>::Continuation &out, const FakeProvider::Reply &reply)
{
    for (const ModelEvent &event : reply.events)
        out.yield(event);
    if (reply.error)
        out.fail(reply.error);
    else if (!reply.hang)
        out.finish();
}

} // namespace

FakeProvider::FakeProvider(QList<Reply> script, Capabilities capabilities, ProviderID id)
    : m_state(std::make_shared<State>()), m_capabilities(capabilities), m_id(std::move(id))
{
    m_state->script = std::move(script);
}

EventStream<ModelEvent> FakeProvider::stream(const ModelRequest &request) const
{
    std::optional<Reply> reply;
    Responder responder;
    {
        // The lock covers only the choice of reply. The responder is copied out and called after
        // the unlock, because it may call back into this provider, say enqueue() or requests(),
        // and the mutex isn't recursive. The request is logged first, so one that ends up without
        // a reply is counted too.
        QMutexLocker lock(&m_state->mutex);
        m_state->requests.append(request);
        if (!m_state->script.isEmpty())
            reply = m_state->script.takeFirst();
        else
            responder = m_state->responder;
    }
    if (!reply && responder)
        reply = responder(request);
    if (!reply)
        return EventStream<ModelEvent>::failed(Error(QStringLiteral("FakeProvider: no scripted reply left")));

    auto [stream, out] = EventStream<ModelEvent>::create();
    // The whole reply is buffered at once; only a hanging reply stays open,
    // and its drop by the consumer is what gets recorded.
    std::weak_ptr<State> state = m_state;
    // The weak pointer keeps a stream that outlives the provider from holding its state; a cancel
    // after that counts nothing.
    out.cancelToken().onCancel([state] {
        if (auto alive = state.lock()) {
            QMutexLocker lock(&alive->mutex);
            ++alive->cancelled;
        }
    });
    // The timer needs a running event loop and fires after this call has returned, so it holds its
    // own copies of `out` and the reply. With a delay of 50 ms the stream comes back empty at
    // once, and all events arrive together 50 ms later.
    if (reply->delay.count() > 0)
        QTimer::singleShot(reply->delay, [out, reply = *reply] { play(out, reply); });
    else
        play(out, *reply);
    return std::move(stream);
}

// Joins the end of the queue, so it plays after the replies already waiting and before the
// responder is asked.
void FakeProvider::enqueue(Reply reply) const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->script.append(std::move(reply));
}

void FakeProvider::setResponder(Responder responder) const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->responder = std::move(responder);
}

// Returns a snapshot: later stream() calls don't change the list a test holds.
QList<ModelRequest> FakeProvider::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

// Counts queued replies only; 0 doesn't mean the next request fails if a responder is set.
qsizetype FakeProvider::remainingReplies() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->script.size();
}

int FakeProvider::cancelledStreams() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->cancelled;
}

} // namespace pellox::test
