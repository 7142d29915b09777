// The desktop's light/dark preference through a stand-in desktop portal on
// the test session bus.
#include "AppModel/Shell/SystemAppearanceObserver.h"
#include "AppModel/Shell/StartupGate.h"
#include "AppModel/Workspace/ColorSchemePreference.h"

#include "support/Deadlines.h"
#include "support/app/FakeDesktopPortal.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;
using pellox::test::DesktopServicesLock;
using pellox::test::FakeDesktopPortal;

namespace {

constexpr std::chrono::seconds kDeadline(10);

bool sessionBus()
{
    return QDBusConnection::sessionBus().isConnected();
}

const char *name(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// What each preference resolves to while the desktop is as it is.
void expectResolvedWhileDesktopIs(ColorScheme desktop)
{
    EXPECT_EQ(ColorSchemePreferences::systemColorScheme(), desktop);
    EXPECT_EQ(ColorSchemePreferences::resolvedScheme(ColorSchemePreference::system), desktop) << name(desktop);
    EXPECT_EQ(ColorSchemePreferences::resolvedScheme(ColorSchemePreference::light), ColorScheme::light) << name(desktop);
    EXPECT_EQ(ColorSchemePreferences::resolvedScheme(ColorSchemePreference::dark), ColorScheme::dark) << name(desktop);
}

} // namespace

TEST(ColorSchemePreference, RawValuesNamesAndResolution)
{
    EXPECT_EQ(ColorSchemePreferences::allCases(),
              QList({ColorSchemePreference::system, ColorSchemePreference::light, ColorSchemePreference::dark}));
    QStringList raw, names;
    for (ColorSchemePreference preference : ColorSchemePreferences::allCases()) {
        raw.append(toString(preference));
        names.append(ColorSchemePreferences::displayName(preference));
        EXPECT_EQ(colorSchemePreferenceFromRawValue(toString(preference)), preference);
    }
    EXPECT_EQ(raw, QStringList({u"system"_s, u"light"_s, u"dark"_s}));
    EXPECT_EQ(names, QStringList({u"System"_s, u"Light"_s, u"Dark"_s}));
    EXPECT_EQ(colorSchemePreferenceFromRawValue(u"Dark"_s), std::nullopt);

    const QList<std::pair<std::optional<QString>, ColorSchemePreference>> resolutions = {
        {std::nullopt, ColorSchemePreference::system}, {u"light"_s, ColorSchemePreference::light},
        {u"dark"_s, ColorSchemePreference::dark},      {u"system"_s, ColorSchemePreference::system},
        {u"DARK"_s, ColorSchemePreference::system},    {u""_s, ColorSchemePreference::system},
    };
    for (const auto &[stored, preference] : resolutions)
        EXPECT_EQ(ColorSchemePreferences::resolve(stored), preference) << stored.value_or(u"(none)"_s).toStdString();
}

// The observer asks when it is made, without waiting for the answer, and then
// follows every change the portal announces, each once.
TEST(SystemAppearanceObserver, FollowsThePortalAtStartAndOnEveryChange)
{
    if (!sessionBus())
        GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
    FakeDesktopPortal portal(FakeDesktopPortal::prefersDark);
    ASSERT_TRUE(portal.isRegistered());

    SystemAppearanceObserver observer;
    QSignalSpy changes(&observer, &SystemAppearanceObserver::schemeChanged);
    // The portal answers on this thread's event loop: had the observer waited
    // for the answer, it would not have been given yet.
    EXPECT_EQ(portal.readCount(), 0);
    EXPECT_EQ(observer.scheme(), ColorScheme::light);

    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::dark; }, kDeadline));
    EXPECT_EQ(portal.readCount(), 1);
    expectResolvedWhileDesktopIs(ColorScheme::dark);

    portal.setColorScheme(FakeDesktopPortal::prefersDark);   // no change
    portal.setColorScheme(FakeDesktopPortal::prefersLight);
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::light; }, kDeadline));
    expectResolvedWhileDesktopIs(ColorScheme::light);

    portal.setColorScheme(FakeDesktopPortal::prefersDark);
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::dark; }, kDeadline));
    portal.setColorScheme(FakeDesktopPortal::noPreference);
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::light; }, kDeadline));
    expectResolvedWhileDesktopIs(ColorScheme::light);

    QList<ColorScheme> announced;
    for (const QList<QVariant> &signal : changes)
        announced.append(signal.at(0).value<ColorScheme>());
    EXPECT_EQ(announced, QList({ColorScheme::dark, ColorScheme::light, ColorScheme::dark, ColorScheme::light}));
    EXPECT_EQ(portal.readCount(), 1);
}

// Made while the application starts (the start-up gate held): the first
// window still gets the desktop's scheme from the read made at once, and a
// change the desktop makes before the window has painted is not lost: it is
// followed once the gate opens, as every later one is.
TEST(SystemAppearanceObserver, MadeDuringTheStartReadsAtOnceAndFollowsChangesOnceTheWindowHasPainted)
{
    if (!sessionBus())
        GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
    FakeDesktopPortal portal(FakeDesktopPortal::prefersDark);
    ASSERT_TRUE(portal.isRegistered());

    StartupGate::hold();
    SystemAppearanceObserver observer;
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::dark; }, kDeadline));
    EXPECT_EQ(portal.readCount(), 1);
    // Announced while nothing listens yet.
    portal.setColorScheme(FakeDesktopPortal::prefersLight);
    StartupGate::open();
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::light; }, kDeadline));
    EXPECT_EQ(portal.readCount(), 2);

    portal.setColorScheme(FakeDesktopPortal::prefersDark);
    ASSERT_TRUE(test::eventually([&] { return observer.scheme() == ColorScheme::dark; }, kDeadline));
    EXPECT_EQ(portal.readCount(), 2);
}

TEST(SystemAppearanceObserver, WithoutAPortalTheDesktopIsLight)
{
    if (!sessionBus())
        GTEST_SKIP() << "run inside scripts/test-env.sh for a session bus";
    const DesktopServicesLock noPortalMeanwhile;
    ASSERT_TRUE(noPortalMeanwhile.isHeld());
    // Seen dark before, so that only the observer's own finding makes it light.
    SystemAppearanceObserver earlier;
    earlier.setScheme(ColorScheme::dark);
    ASSERT_EQ(ColorSchemePreferences::systemColorScheme(), ColorScheme::dark);

    SystemAppearanceObserver observer;
    ASSERT_TRUE(test::eventually([] { return ColorSchemePreferences::systemColorScheme() == ColorScheme::light; },
                                kDeadline));
    EXPECT_EQ(observer.scheme(), ColorScheme::light);
    expectResolvedWhileDesktopIs(ColorScheme::light);
}
