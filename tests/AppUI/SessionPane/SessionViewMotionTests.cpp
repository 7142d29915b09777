// The session pane's motion on the test display over a real session model:
// the full-screen layers fading in and out, and the chat and the notebook
// cross-fading as the header's switch is pressed. Each is read on its own
// clock, paused; with animations off each change is at its end at once.
#include "AppUI/SessionPane/SessionView.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppUI/Kit/SlideFade.h"
#include "AppUI/Kit/Theme.h"
#include "support/Deadlines.h"
#include "support/TempWorkspace.h"
#include "support/app/SchemeScreenshots.h"
#include "support/app/MotionProbes.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pellox {
namespace {

// Opens a SessionView in a plain window and checks its fades at their start, midpoint and end,
// driven by model changes or by a press of the header's switch. open() comes after a test has
// written its files; the test then finds the animation objects among the window's children, pauses
// their clocks and sets the time by hand, so the midpoint doesn't depend on the machine's speed.
// The animation setting belongs to Kit and outlasts a test, so the destructor turns it off before
// it takes the window down.
class SessionViewMotionTest : public ::testing::Test {
protected:
    ~SessionViewMotionTest() override
    {
        Kit::setAnimationsEnabled(false);
        window.reset();
        // Delivers what the teardown posted while the model and the settings are still alive:
        // members are destroyed after this body.
        QCoreApplication::processEvents();
    }

    void open()
    {
        window = std::make_unique<QWidget>();
        view = new SessionView(model, true, settings, window.get());
        view->setGeometry(0, 0, 1000, 700);
        window->resize(1000, 700);
        Kit::applyScheme(window.get(), ColorScheme::light);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::scaledMs(5000)));
        QCoreApplication::processEvents();
    }

    template <typename T>
    T *find(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // Looks at the state rather than waiting for a signal, so a clock that stopped before the call
    // counts at once. A paused clock counts as ended too, so callers resume() it first.
    static bool ends(QVariantAnimation *clock)
    {
        return test::eventually([&] { return clock->state() != QAbstractAnimation::Running; },
                                std::chrono::seconds(5));
    }

    // Members go in reverse order: the pane's window before the model and the settings it was
    // built on, and those before the folders that hold their files.
    test::TempWorkspace folder;
    test::TempWorkspace settingsFolder;
    SettingsStore settings{settingsFolder.path(u"pellox.conf"_s)};
    AgentViewModel model{QUrl::fromLocalFile(folder.root()), std::nullopt, std::nullopt, nullptr};
    std::unique_ptr<QWidget> window;
    SessionView *view = nullptr;
};

// A full-screen file or cell covers the whole pane, header included, fading
// in as it opens and out as it closes; settled, it paints without an effect.
TEST_F(SessionViewMotionTest, EachFullScreenLayerFadesInAndOut)
{
    folder.write(u"notes.txt"_s, "hello\n");
    open();
    const struct {
        const char *layer;
        std::function<void()> open;
        std::function<void()> close;
    } layers[] = {
        {"FullScreenFileView", [&] { model.setFullScreenFile(QUrl::fromLocalFile(folder.path(u"notes.txt"_s))); },
         [&] { model.setFullScreenFile(std::nullopt); }},
        {"FullScreenCellView", [&] { model.setFullScreenCell(QUuid::createUuid()); },
         [&] { model.setFullScreenCell(std::nullopt); }},
    };
    for (const auto &l : layers) {
        for (const bool animated : {true, false}) {
            SCOPED_TRACE(std::string(l.layer) + (animated ? " animated" : " at once"));
            Kit::setAnimationsEnabled(animated);
            l.open();
            // Turns null when the pane deletes the layer, which the end of each round waits for.
            QPointer<QWidget> layer = find<QWidget>(QString::fromLatin1(l.layer));
            ASSERT_TRUE(layer);
            EXPECT_TRUE(layer->isVisible());
            EXPECT_EQ(layer->geometry(), view->rect());
            // Direct children only, so that a fade deeper inside the layer is not taken for the
            // layer's own.
            auto *fade = layer->findChild<Kit::SlideFade *>(QString(), Qt::FindDirectChildrenOnly);
            if (animated) {
                ASSERT_TRUE(fade && fade->isRunning());
                auto *clock = fade->findChild<QVariantAnimation *>();
                ASSERT_TRUE(clock);
                clock->pause();
                clock->setCurrentTime(clock->duration() / 2);
                EXPECT_GT(test::opacityOf(layer), 0.0);
                EXPECT_LT(test::opacityOf(layer), 1.0);
                test::saveInBothSchemes(*window, QString::fromLatin1(l.layer) + u"-opening-halfway"_s);
                clock->resume();
                ASSERT_TRUE(ends(clock));
            } else {
                // With animations off there may be no fade object, or one that stands still.
                EXPECT_TRUE(!fade || !fade->isRunning());
            }
            EXPECT_TRUE(layer->isVisible());
            EXPECT_EQ(layer->graphicsEffect(), nullptr);

            l.close();
            if (animated) {
                ASSERT_TRUE(layer && fade->isRunning());
                EXPECT_TRUE(layer->isVisible()) << "it stays in sight as it fades out";
                auto *clock = fade->findChild<QVariantAnimation *>();
                clock->pause();
                clock->setCurrentTime(clock->duration() / 2);
                EXPECT_GT(test::opacityOf(layer), 0.0);
                EXPECT_LT(test::opacityOf(layer), 1.0);
                clock->resume();
                // The layer may be deleted as soon as it is hidden, so a null pointer counts as
                // out of sight.
                ASSERT_TRUE(test::eventually([&] { return !layer || !layer->isVisible(); }, std::chrono::seconds(5)));
            } else {
                EXPECT_TRUE(!layer || !layer->isVisible());
            }
            // The next round looks the layer up by the same name, so the old one has to be gone or
            // it could be found instead.
            ASSERT_TRUE(test::eventually([&] { return !layer; }, std::chrono::seconds(5))) << "it goes once hidden";
        }
    }
}

// The switch in the header cross-fades the chat and the notebook: what was
// shown fades out over what comes in, which is live beneath it from the
// start; settled, nothing lies over the page shown.
TEST_F(SessionViewMotionTest, TheChatAndTheNotebookCrossFadeAsTheSwitchIsPressed)
{
    open();
    auto *toggle = find<QAbstractButton>(u"notebookToggle"_s);
    QWidget *chat = find<QWidget>(u"TranscriptScrollView"_s);
    ASSERT_TRUE(toggle && chat);
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        Kit::setAnimationsEnabled(animated);
        for (const bool toNotebook : {true, false}) {
            SCOPED_TRACE(toNotebook ? "to the notebook" : "to the chat");
            QTest::mouseClick(toggle, Qt::LeftButton);
            EXPECT_EQ(model.showNotebook(), toNotebook);
            // Looked up after the click, since the notebook page is made when it is first shown.
            QWidget *notebook = find<QWidget>(u"NotebookView"_s);
            ASSERT_TRUE(notebook);
            QWidget *coming = toNotebook ? notebook : chat;
            QWidget *going = toNotebook ? chat : notebook;
            EXPECT_TRUE(coming->isVisible());
            // The page that leaves is hidden at once, even halfway through the fade: what fades
            // out over the coming page is the separate mainAreaFade widget.
            EXPECT_FALSE(going->isVisible());
            auto *fade = find<QWidget>(u"mainAreaFade"_s);
            auto *clock = find<QVariantAnimation>(u"mainAreaSwitch"_s);
            if (animated) {
                ASSERT_TRUE(fade && clock);
                ASSERT_EQ(clock->state(), QAbstractAnimation::Running);
                clock->pause();
                clock->setCurrentTime(clock->duration() / 2);
                EXPECT_TRUE(fade->isVisible());
                EXPECT_EQ(fade->geometry(), coming->geometry()) << "it lies over the page coming in";
                EXPECT_GT(test::opacityOf(fade), 0.0);
                EXPECT_LT(test::opacityOf(fade), 1.0);
                if (toNotebook)
                    test::saveInBothSchemes(*window, u"switching-halfway"_s);
                clock->resume();
                ASSERT_TRUE(ends(clock));
            } else {
                EXPECT_TRUE(!clock || clock->state() != QAbstractAnimation::Running);
            }
            // The cover must be hidden in the end, or it would lie over the page and take its
            // clicks.
            EXPECT_TRUE(!fade || !fade->isVisible());
            EXPECT_TRUE(coming->isVisible());
        }
    }
}

} // namespace
} // namespace pellox
