/*
 * Collects a provider's event stream into one string under a single deadline, and stores a failure
 * met while reading in the reply, so callers test failed() and still have the text that arrived
 * before it.
 */
#include "ModelKit/HelperReply.h"

#include "Support/Error.h"
#include "Support/EventStream.h"
#include "Support/Text.h"

using namespace Qt::StringLiterals;

namespace pellox {

QCoro::Task<HelperReply> HelperReply::read(std::shared_ptr<const ModelProvider> provider, ModelRequest request,
                                           std::chrono::milliseconds timeout,
                                           std::optional<qsizetype> stopAfterChars)
{
    HelperReply reply;
    EventStream<ModelEvent> stream = provider->stream(request);
    // The deadline is fixed once, before the loop, so a slow trickle of events cannot stretch the
    // total time.
    const StreamWait wait{std::nullopt, std::chrono::steady_clock::now() + timeout};
    try {
        while (auto event = co_await stream.next(wait)) {
            if (const auto *delta = event->as<ModelEvent::TextDelta>())
                reply.text += delta->text;
            // Graphemes never outnumber UTF-16 units, so the cheap size test spares the counting
            // until the limit can be passed: with 200, counting starts at 201 units.
            if (stopAfterChars && reply.text.size() > *stopAfterChars
                && Text::graphemeCount(reply.text) > *stopAfterChars)
                break;
        }
    } catch (const TimedOutError &) {
        reply.error = std::make_exception_ptr(TimedOutError(timeoutDescription(timeout)));
    } catch (...) {
        reply.error = std::current_exception();
    }
    co_return reply;
}

QString HelperReply::timeoutDescription(std::chrono::milliseconds timeout)
{
    const qint64 ms = timeout.count();
    const QString amount = ms % 1000 == 0 ? QString::number(ms / 1000) + u" s"_s : QString::number(ms) + u" ms"_s;
    return u"the model did not answer within "_s + amount;
}

} // namespace pellox
