#pragma once

#include "Support/EventStream.h"

#include <QCoroTask>
#include <QList>

namespace pellox::test {

// Every item of the stream, in order, once it has ended; its error, if it ends with one, is thrown.
template<typename T>
QCoro::Task<QList<T>> collectAll(EventStream<T> stream)
{
    QList<T> items;
    while (true) {
        auto item = co_await stream.next();
        if (!item)
            break;
        items.append(std::move(*item));
    }
    co_return items;
}

} // namespace pellox::test
