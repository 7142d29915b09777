#include "pellox/StartupWarmUp.h"

#include "AppUI/Kit/TextStyle.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace pellox {
namespace {

// A start that ends before its window (an instance handed over, a failed
// start) finishes the warm-up without ever saying the application is ready:
// the thread stops after fontconfig and the process is not held.
TEST(StartupWarmUp, EndsWhenFinishedOrDestroyedBeforeTheApplicationWasReady)
{
    {
        StartupWarmUp warmUp;
        warmUp.finish();
    }
    {
        StartupWarmUp destroyedOnly;
    }
}

// What the thread made is what the main thread then uses: the bus is
// connected, the fonts are listed, and a text with a symbol no text font
// holds (the header's folder) still measures on the main thread as a window
// draws it.
TEST(StartupWarmUp, LeavesTheBusConnectedAndTheFontsReadyForTheMainThread)
{
    StartupWarmUp warmUp;
    warmUp.applicationReady();
    warmUp.finish();
    EXPECT_TRUE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    const QFontMetrics caption(Kit::font(Kit::TextStyle::caption));
    EXPECT_GT(caption.horizontalAdvance(QStringLiteral("\U0001F4C1 pellox")), caption.horizontalAdvance(QStringLiteral("pellox")));
    EXPECT_GT(caption.height(), 0);
}

} // namespace
} // namespace pellox
