#pragma once

// A session view model over a real store, fed a running turn's events
// directly, and its rows as plain values.
#include "AppModel/Session/AgentViewModel.h"

#include "ModelKit/ModelCatalog.h"
#include "support/RunTask.h"
#include "support/app/SessionStoreFixture.h"
#include "TranscriptRows.h"

#include <gtest/gtest.h>

namespace pellox::test {

using namespace Qt::StringLiterals;

inline SessionEvent call(const QString &name, const QString &args)
{
    return SessionEvent::toolCallStarted(ToolCall{.id = u"c"_s, .name = name, .argumentsJSON = args});
}

inline SessionEvent result(const QString &text)
{
    return SessionEvent::toolResult(ToolResult::text(text));
}

// An event that only flushes the buffered text.
inline SessionEvent idleKernel()
{
    return SessionEvent{SessionEvent::KernelStatusEvent{KernelStatus::idle}};
}

class TurnEventsTest : public SessionStoreFixture {
protected:
    void SetUp() override { model->beginTurnEvents(ModelCatalog::defaultCloud.toString()); }

    // Applies the events, then waits until none waits behind a file change's diff.
    void feed(const QList<SessionEvent> &events)
    {
        for (const SessionEvent &event : events)
            model->applySessionEvent(event);
        ASSERT_TRUE(eventually([&] { return !model->eventsWaiting(); }));
    }

    QList<Row> rows() const { return rowsOf(*model->transcript()); }

    std::unique_ptr<AgentViewModel> model = make(m_folder.root());
};

} // namespace pellox::test
