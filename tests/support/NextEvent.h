#pragma once

#include "Support/EventStream.h"

#include <QCoroTask>
#include <optional>
#include <utility>

namespace pellox::test {

// The next event of `stream` as a task of its own (for runTask), or none at its end.
template<typename Event>
QCoro::Task<std::optional<Event>> nextEvent(EventStream<Event> *stream)
{
    auto waiting = stream->next();
    std::optional<Event> event = co_await std::move(waiting);
    co_return event;
}

} // namespace pellox::test
