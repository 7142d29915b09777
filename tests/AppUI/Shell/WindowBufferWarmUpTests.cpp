#include "AppUI/Shell/WindowBufferWarmUp.h"

#include "support/Deadlines.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace pellox;

namespace {

class Painted : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(0x12, 0x9a, 0x3c));
    }
};

const QImage *bufferOf(QWidget &window)
{
    QBackingStore *store = window.backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage *>(store->paintDevice());
}

// Whether the kernel has filled every page of the buffer.
bool allPagesFilled(const QImage &buffer)
{
    const auto pageSize = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<quintptr>(buffer.constBits()) & ~(pageSize - 1);
    const auto end = reinterpret_cast<quintptr>(buffer.constBits()) + quintptr(buffer.sizeInBytes());
    std::vector<unsigned char> resident((end - begin + pageSize - 1) / pageSize);
    if (::mincore(reinterpret_cast<void *>(begin), end - begin, resident.data()) != 0)
        return false;
    return std::all_of(resident.cbegin(), resident.cend(), [](unsigned char page) { return page & 1; });
}

// The buffer is made before the window shows, at the window's size, and filled
// on another thread; the first paint draws into that very buffer.
TEST(WindowBufferWarmUp, TheFirstPaintDrawsIntoTheBufferFilledAhead)
{
    Painted window;
    window.resize(900, 640);
    new WindowBufferWarmUp(&window);
    const QImage *made = bufferOf(window);
    ASSERT_NE(made, nullptr);
    const uchar *bits = made->constBits();
    EXPECT_GE(made->width(), 900);
    EXPECT_GE(made->height(), 640);
    EXPECT_FALSE(window.isVisible());
    // The thread runs only where a processor is idle: this one waits.
    EXPECT_TRUE(test::eventually([&] { return allPagesFilled(*made); }, 30s));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::eventually([&] { return window.paints > 0; }, 5s));
    const QImage *painted = bufferOf(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->constBits(), bits);
    EXPECT_TRUE(test::eventually(
        [&] {
            const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(0x12, 0x9a, 0x3c);
        },
        5s));
}

// A window that goes while the thread still runs takes it along.
TEST(WindowBufferWarmUp, AWindowClosedAtOnceEndsTheThread)
{
    for (int round = 0; round < 5; ++round) {
        auto *window = new QWidget;
        window->resize(1600, 1200);
        new WindowBufferWarmUp(window);
        delete window;
    }
    SUCCEED();
}

} // namespace
