/*
 * Checks the raw texts and status codes that map to permission values, then the answers given on a
 * live X display. The mapping tests need no desktop, while the last test skips itself without one
 * and overrides one environment variable at a time to watch granted turn into denied. The
 * overrides are scoped, so each block starts from the display the test was started on.
 */
#include "ComputerKit/ComputerPermissions.h"
#include "DesktopApps.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pellox;

TEST(ComputerPermissionsRawValues, ExactTextsOnly)
{
    EXPECT_EQ(tccStatusFromRawValue(u"granted"), TCCStatus::granted);
    EXPECT_EQ(tccStatusFromRawValue(u"undecided"), TCCStatus::undecided);
    EXPECT_EQ(tccStatusFromRawValue(u"Granted"), std::nullopt);
    EXPECT_EQ(permissionSurfaceFromRawValue(u"Screen Recording"), PermissionSurface::screenRecording);
    EXPECT_EQ(permissionSurfaceFromRawValue(u"Accessibility"), PermissionSurface::accessibility);
    EXPECT_EQ(permissionSurfaceFromRawValue(u"screen recording"), std::nullopt);
    EXPECT_EQ(permissionSurfaceFromRawValue(u"ACCESSIBILITY"), std::nullopt);
    // List equality includes order, so this fixes the order of enumeration too.
    EXPECT_EQ(RawValue::all<PermissionSurface>(),
              (QList<PermissionSurface>{PermissionSurface::screenRecording, PermissionSurface::accessibility}));
}

TEST(ComputerPermissionsAutomation, StatusCodesMapAndLinuxHasNoAppleEvents)
{
    EXPECT_EQ(ComputerPermissions::automationStatus(0), TCCStatus::granted);
    EXPECT_EQ(ComputerPermissions::automationStatus(-1743), TCCStatus::denied);
    EXPECT_EQ(ComputerPermissions::automationStatus(-1744), TCCStatus::undecided);
    // A code outside the three above comes back as unknown, not as denied.
    EXPECT_EQ(ComputerPermissions::automationStatus(-600), TCCStatus::unknown);
    EXPECT_EQ(ComputerPermissions::automation(u"org.example.Mail"_s), TCCStatus::unknown);
}

TEST(ComputerPermissionsDesktop, GrantedOnTheTestDisplayDeniedUnderWayland)
{
    if (const auto missing = test::missingDesktop())
        GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(ComputerPermissions::accessibility(), TCCStatus::granted);
    EXPECT_EQ(ComputerPermissions::requestAccessibility(), TCCStatus::granted);
    EXPECT_EQ(ComputerPermissions::screenRecording(), TCCStatus::granted);
    EXPECT_EQ(ComputerPermissions::requestScreenRecording(), TCCStatus::granted);
    {
        // DISPLAY is still set here, so the Wayland variable alone is enough to deny.
        test::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_EQ(ComputerPermissions::screenRecording(), TCCStatus::denied);
    }
    {
        // The variable stays non-empty but names a display where no server is expected, so the
        // check has to do more than look for DISPLAY.
        test::ScopedEnv noDisplay("DISPLAY", ":987");
        EXPECT_EQ(ComputerPermissions::screenRecording(), TCCStatus::denied);
        // Without XTest there is no synthetic input: not trusted.
        EXPECT_EQ(ComputerPermissions::accessibility(), TCCStatus::denied);
    }
}
