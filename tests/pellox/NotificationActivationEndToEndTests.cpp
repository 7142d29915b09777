#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "BoardKit/BoardNotification.h"
#include "pellox/PelloxApp.h"
#include "pellox/WindowActivation.h"
#include "support/app/FakeNotificationServer.h"
#include "support/app/e2e/AppHarness.h"

#include <QMainWindow>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pellox {
namespace {

using namespace Qt::StringLiterals;

// The window's _NET_STARTUP_ID as the X server holds it.
QString startupIdOf(const QWidget &window)
{
    ::Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString id;
    if (XGetWindowProperty(display, ::Window(window.winId()), XInternAtom(display, "_NET_STARTUP_ID", False), 0, 1024,
                           False, AnyPropertyType, &type, &format, &items, &after, &data) == Success && data) {
        id = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
        XFree(data);
    }
    XCloseDisplay(display);
    return id;
}

class NotificationActivation : public test::AppHarness {
protected:
    void SetUp() override { SessionDefaults::setBoardNotificationsEnabled(true); }

    // A finished turn's notice about `session`, as the server shows it.
    uint postFinished(const AgentViewModel &session)
    {
        const qsizetype before = notifications.notifyCalls().size();
        BoardNotifier::shared().postAbout(BoardNotification::sessionCompleted(session.sessionTitle()), session.id());
        // Two plain notices after it, the second sent once the first has
        // arrived: by then the notifier has read the first one's id.
        BoardNotifier::shared().post(u"marker"_s, QString());
        EXPECT_TRUE(waitFor([&] { return notifications.notifyCalls().size() == before + 2; }));
        BoardNotifier::shared().post(u"marker"_s, QString());
        EXPECT_TRUE(waitFor([&] { return notifications.notifyCalls().size() == before + 3; }));
        return notifications.notifyCalls().value(before).id;
    }

    test::FakeNotificationServer notifications;
};

TEST(WindowActivation, TheTimestampOfAStartupIdIsItsTimeSuffix)
{
    const struct {
        QString id;
        unsigned long time;
    } cases[] = {
        {u"dunst-1234-host-0_TIME987654"_s, 987654},
        {u"_TIME1"_s, 1},
        {u"no time here"_s, 0},
        {u"_TIME12x"_s, 0},
        {QString(), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowActivation::timestampOf(c.id), c.time) << c.id.toStdString();
}

TEST_F(NotificationActivation, TheNoticeBringsUpAWindowOnItsSessionWithTheServersToken)
{
    ASSERT_TRUE(notifications.isRegistered()) << "another notification server holds the name";
    start();
    WorkspaceViewModel &workspace = WorkspaceViewModel::shared();
    AgentViewModel *session = workspace.live().first();
    const uint id = postFinished(*session);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(notifications.notifyCalls().first().actions, QStringList({u"default"_s, u"Open"_s}));

    // With no window shown (the tray keeps the application): one opens, on the session.
    app().mainWindows().first()->close();
    ASSERT_TRUE(waitFor([&] { return app().mainWindows().isEmpty(); }));
    workspace.setSelectedID(QUuid::createUuid());
    notifications.invokeAction(id, u"default"_s, u"pellox-test-1_TIME4242"_s);
    ASSERT_TRUE(waitFor([&] { return app().mainWindows().size() == 1; }));
    QMainWindow *window = app().mainWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(workspace.selectedID(), session->id());
    EXPECT_TRUE(waitFor([&] { return startupIdOf(*window) == u"pellox-test-1_TIME4242"_s; }))
        << startupIdOf(*window).toStdString();

    // With a window shown, minimised: the same window comes back with the new token.
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return window->isMinimized(); }));
    workspace.setSelectedID(QUuid::createUuid());
    notifications.invokeAction(id, u"default"_s, u"pellox-test-2_TIME4343"_s);
    ASSERT_TRUE(waitFor([&] { return startupIdOf(*window) == u"pellox-test-2_TIME4343"_s; }));
    EXPECT_EQ(app().mainWindows(), QList<QMainWindow *>{window});
    // The window manager restores it in its own time.
    EXPECT_TRUE(waitFor([&] { return !window->isMinimized(); }));
    EXPECT_EQ(workspace.selectedID(), session->id());
}

} // namespace
} // namespace pellox
