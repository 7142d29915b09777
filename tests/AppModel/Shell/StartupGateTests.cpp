/*
 * Checks that work given to the gate runs at once while it is open, and waits in order while it is
 * held. The gate is reached without an object, so its state outlasts the test, which has to finish
 * with it open.
 */
#include "AppModel/Shell/StartupGate.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace pellox {
namespace {

TEST(StartupGate, HeldWorkWaitsAndRunsInOrderWhenOpenedSkippingWhatLostItsContext)
{
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    QStringList ran;

    StartupGate::whenOpen(&kept, [&] { ran << QStringLiteral("open at first"); });
    EXPECT_EQ(ran, QStringList{QStringLiteral("open at first")}) << "nobody holds it: at once";

    StartupGate::hold();
    StartupGate::whenOpen(&kept, [&] {
        ran << QStringLiteral("first");
        // Queued while the waiting work runs: the gate is open by then.
        StartupGate::whenOpen(&kept, [&] { ran << QStringLiteral("queued by first"); });
    });
    StartupGate::whenOpen(dropped.get(), [&] { ran << QStringLiteral("dropped"); });
    StartupGate::whenOpen(&kept, [&] { ran << QStringLiteral("second"); });
    EXPECT_TRUE(StartupGate::isHeld());
    EXPECT_EQ(ran.size(), 1) << "nothing runs while held";

    // The context must be destroyed while its work is still waiting; opening first would run it.
    dropped.reset();
    StartupGate::open();
    EXPECT_FALSE(StartupGate::isHeld());
    // "queued by first" precedes "second" because it runs at once instead of joining the end of
    // the waiting work.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("open at first"), QStringLiteral("first"),
                                QStringLiteral("queued by first"), QStringLiteral("second")}));

    StartupGate::open();
    EXPECT_EQ(ran.size(), 4) << "each runs once";
}

} // namespace
} // namespace pellox
