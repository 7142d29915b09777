// The running row's caret on the test display: how far it has faded, read
// from the screen at points of its own clock, paused there.
#include "AppUI/Transcript/StatusOrnamentViews.h"

#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/app/Screenshots.h"

#include <QHBoxLayout>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Each way of the blink eases out of its end and into the next: a quarter of
// the way through its fade-out the caret shows half its ink, and just before
// it turns it has almost none left. With animations off it stands still,
// fully drawn.
TEST(BlinkingCursorTest, EachWayOfTheBlinkEasesOutOfOneEndAndIntoTheOther)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(20, 20, 20, 20);
    Kit::applyScheme(&window, ColorScheme::light);
    const auto restore = qScopeGuard([] { Kit::setAnimationsEnabled(false); });

    // How much of the caret's ink the screen shows, against the ground beside it.
    const auto ink = [](BlinkingCursor *cursor) {
        const QImage shot = test::screenPixels(*cursor->parentWidget());
        const QPoint inCaret = cursor->geometry().center();
        const int ground = qGray(shot.pixel(cursor->geometry().right() + 6, inCaret.y()));
        return ground - qGray(shot.pixel(inCaret.x(), inCaret.y()));
    };

    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "animations off");
        Kit::setAnimationsEnabled(animated);
        auto *cursor = new BlinkingCursor(15, &window);
        row->addWidget(cursor);
        row->addStretch(1);
        window.resize(120, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::scaledMs(5000)));
        auto *blink = cursor->findChild<QVariantAnimation *>();
        ASSERT_TRUE(blink);
        EXPECT_EQ(blink->state() == QAbstractAnimation::Running, animated);
        if (animated) {
            blink->pause();
            blink->setCurrentTime(0);
        }
        int full = 0;
        ASSERT_TRUE(test::eventually([&] { return (full = ink(cursor)) > 60; }, std::chrono::seconds(5))) << full;
        if (animated) {
            const int period = blink->duration();
            const struct {
                int at;       // in 1/20ths of the period
                double shown; // of the caret's full ink
            } points[] = {{5, 0.5}, {9, 0.02}, {10, 0.0}, {11, 0.02}, {15, 0.5}, {20, 1.0}};
            for (const auto &p : points) {
                SCOPED_TRACE(testing::Message() << p.at << "/20 of the blink");
                blink->setCurrentTime(period * p.at / 20 - (p.at == 20 ? 1 : 0));
                int now = 0;
                EXPECT_TRUE(test::eventually(
                    [&] {
                        now = ink(cursor);
                        return std::abs(double(now) / full - p.shown) < 0.08;
                    },
                    std::chrono::seconds(3)))
                    << now << " of " << full;
            }
            blink->stop();
        }
        delete cursor;
        window.hide();
    }
}

} // namespace
} // namespace pellox
