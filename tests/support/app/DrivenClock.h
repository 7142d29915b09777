#pragma once

#include "AppModel/Workspace/WorkspaceClock.h"
#include "Support/OneShot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <memory>
#include <vector>

namespace pellox::test {

// A workspace clock that moves only when the test says so: advance() wakes
// every sleeper whose time has come, earliest first, and lets the event loop
// run what they started.
class DrivenClock final : public WorkspaceClock {
public:
    std::chrono::nanoseconds now() const override { return m_now; }

    QCoro::Task<> sleep(std::chrono::milliseconds delay, CancelToken cancel) override
    {
        if (cancel.isCancelled())
            co_return;
        auto [shot, answer] = OneShot<bool>::create(false);
        auto held = std::make_shared<OneShot<bool>::Answer>(std::move(answer));
        m_sleepers.push_back({m_now + delay, m_next++, held});
        const CancelRegistration onStop(cancel, [held] { held->resume(false); });
        co_await shot;
    }

    // Moves time forward by `step`, waking the sleepers due on the way in
    // deadline order, and processes the events they cause.
    void advance(std::chrono::nanoseconds step)
    {
        const auto target = m_now + step;
        for (;;) {
            std::erase_if(m_sleepers, [](const Sleeper &s) { return s.answer->isAnswered(); });
            auto due = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
                return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
            });
            if (due == m_sleepers.end() || due->deadline > target)
                break;
            m_now = std::max(m_now, due->deadline);
            auto answer = due->answer;
            m_sleepers.erase(due);
            answer->resume(true);
            settle();
        }
        m_now = target;
        settle();
    }

    // Ends every sleep at once (as a cancellation would), so that nothing
    // waits on the clock when it goes.
    void releaseAll()
    {
        std::vector<Sleeper> sleepers = std::move(m_sleepers);
        m_sleepers.clear();
        for (Sleeper &sleeper : sleepers)
            sleeper.answer->resume(false);
        settle();
    }

    // Sleepers still waiting (not woken, not cancelled).
    int sleeping() const
    {
        return int(std::count_if(m_sleepers.begin(), m_sleepers.end(),
                                 [](const Sleeper &s) { return !s.answer->isAnswered(); }));
    }

private:
    struct Sleeper {
        std::chrono::nanoseconds deadline;
        quint64 order;
        std::shared_ptr<OneShot<bool>::Answer> answer;
    };

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    std::chrono::nanoseconds m_now{std::chrono::hours(1)};
    quint64 m_next = 0;
    std::vector<Sleeper> m_sleepers;
};

} // namespace pellox::test
