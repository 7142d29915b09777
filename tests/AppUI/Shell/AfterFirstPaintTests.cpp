#include "AppUI/Shell/AfterFirstPaint.h"

#include "support/Deadlines.h"

#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace pellox;

namespace {

const QColor firstPaintColour(0x12, 0x9a, 0x3c);

class FirstPaintWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), firstPaintColour);
    }
};

// The work asked for a window runs once, after that window's first paint,
// with the frame on the screen, in the order it was asked for (the tray
// and the launch steps come after the session pane); a later paint runs
// nothing again, and the work of another window waits for that window.
TEST(AfterFirstPaint, WorkRunsOnceAfterItsWindowsFirstFrameInTheOrderItWasAskedFor)
{
    FirstPaintWindow first;
    first.resize(320, 200);
    FirstPaintWindow second;
    second.resize(320, 200);
    QStringList ran;
    int paintsWhenRun = 0;
    QImage shownWhenRun;
    AfterFirstPaint::run(&first, [&] {
        ran.append(QStringLiteral("first"));
        paintsWhenRun = first.paints;
        shownWhenRun = first.screen()->grabWindow(first.winId()).toImage();
    });
    AfterFirstPaint::run(&first, [&] { ran.append(QStringLiteral("then")); });
    AfterFirstPaint::run(&second, [&] { ran.append(QStringLiteral("second")); });
    EXPECT_TRUE(ran.isEmpty());

    first.show();
    ASSERT_TRUE(test::eventually([&] { return ran.size() >= 2; }, 10s));
    EXPECT_EQ(ran.mid(0, 2), (QStringList{QStringLiteral("first"), QStringLiteral("then")}));
    EXPECT_GE(paintsWhenRun, 1);
    ASSERT_FALSE(shownWhenRun.isNull());
    EXPECT_EQ(shownWhenRun.pixelColor(shownWhenRun.width() / 2, shownWhenRun.height() / 2), firstPaintColour);

    first.update();
    ASSERT_TRUE(test::eventually([&] { return first.paints >= paintsWhenRun + 1; }, 5s));
    second.show();
    ASSERT_TRUE(test::eventually([&] { return ran.size() >= 3; }, 10s));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("then"), QStringLiteral("second")}));
}

// A window that never paints (never shown) gets its work all the same.
TEST(AfterFirstPaint, AWindowThatNeverPaintsGetsItsWorkAWhileLater)
{
    FirstPaintWindow hidden;
    bool ran = false;
    AfterFirstPaint::run(&hidden, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(test::eventually([&] { return ran; }, 10s));
    EXPECT_EQ(hidden.paints, 0);
}

} // namespace
