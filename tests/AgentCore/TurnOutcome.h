#pragma once

#include "AgentCore/SessionEvent.h"
#include "Support/EventStream.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// A turn's events as the tests read them: one line per event, and the stream
// drained to its end with its error kept.
namespace pellox::test {

using namespace Qt::StringLiterals;

// One line per event, so a whole turn compares as a list.
inline QString describe(const SessionEvent &event)
{
    if (auto *e = event.as<SessionEvent::Token>())
        return u"token:"_s + e->text;
    if (auto *e = event.as<SessionEvent::Reasoning>())
        return u"reasoning:"_s + e->text;
    if (auto *e = event.as<SessionEvent::ModelEscalated>())
        return u"escalated:"_s + e->to;
    if (auto *e = event.as<SessionEvent::RateLimited>())
        return u"rateLimited:"_s + e->message;
    if (auto *e = event.as<SessionEvent::ToolCallStarted>())
        return u"started:"_s + e->call.name;
    if (auto *e = event.as<SessionEvent::ToolResultEvent>())
        return (e->result.isError ? u"error:"_s : u"result:"_s) + e->result.modelFacingText.left(40);
    if (auto *e = event.as<SessionEvent::ApprovalRequested>())
        return u"approval:"_s + e->request.toolName;
    if (event.is<SessionEvent::UsageEvent>())
        return u"usage"_s;
    if (auto *e = event.as<SessionEvent::ErrorEvent>())
        return u"error event:"_s + e->message;
    if (event.is<SessionEvent::TurnComplete>())
        return u"turnComplete"_s;
    if (event.is<SessionEvent::ReplyDiscarded>())
        return u"replyDiscarded"_s;
    return u"other"_s;
}

struct Outcome {
    QList<SessionEvent> events;
    std::exception_ptr error;

    QStringList lines() const
    {
        QStringList all;
        for (const SessionEvent &event : events)
            all.append(describe(event));
        return all;
    }
    bool completed() const { return !events.isEmpty() && events.last().is<SessionEvent::TurnComplete>(); }
    QString text() const
    {
        QString all;
        for (const SessionEvent &event : events) {
            if (auto *token = event.as<SessionEvent::Token>())
                all += token->text;
            if (event.is<SessionEvent::ReplyDiscarded>())
                all.clear();
        }
        return all;
    }
};

using OnEvent = std::function<void(const SessionEvent &)>;

inline QCoro::Task<Outcome> drain(EventStream<SessionEvent> stream, OnEvent onEvent)
{
    Outcome outcome;
    try {
        while (auto event = co_await stream.next()) {
            if (onEvent)
                onEvent(*event);
            outcome.events.append(std::move(*event));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}


} // namespace pellox::test
