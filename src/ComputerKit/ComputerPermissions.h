#pragma once

#include "Support/RawValue.h"

#include <QString>
#include <optional>

namespace pellox {

// The state of one of the desktop's privacy permissions.
enum class TCCStatus {
    granted,
    denied,
    undecided, // the user has not been asked yet
    unknown,   // the state cannot be determined
};

constexpr CaseTexts<TCCStatus, 4> rawValues(TCCStatus)
{
    return {{
        {TCCStatus::granted, u"granted"},
        {TCCStatus::denied, u"denied"},
        {TCCStatus::undecided, u"undecided"},
        {TCCStatus::unknown, u"unknown"},
    }};
}

inline std::optional<TCCStatus> tccStatusFromRawValue(QStringView rawValue)
{
    return RawValue::find<TCCStatus>(rawValue);
}

// The permissions the user grants by hand; the raw texts are their display names.
enum class PermissionSurface {
    screenRecording,
    accessibility,
};

constexpr CaseTexts<PermissionSurface, 2> rawValues(PermissionSurface)
{
    return {{
        {PermissionSurface::screenRecording, u"Screen Recording"},
        {PermissionSurface::accessibility, u"Accessibility"},
    }};
}

inline std::optional<PermissionSurface> permissionSurfaceFromRawValue(QStringView rawValue)
{
    return RawValue::find<PermissionSurface>(rawValue);
}

// What desktop control may do here. Nothing is cached: every call asks again.
//
// On Linux, accessibility is "granted" when the accessibility bus answers and
// the X display has XTest (reading controls and posting input); screen
// recording is granted on an X display and denied under Wayland, whose
// clients cannot read other windows; Apple-event automation has no
// counterpart and is unknown.
namespace ComputerPermissions {

TCCStatus accessibility();
TCCStatus screenRecording();
// Nothing here can prompt for screen capture: the state as it is.
TCCStatus requestScreenRecording();
// Turns on the desktop's assistive technologies (the accessibility bus's
// "IsEnabled"), which applications started afterwards follow, then reports.
TCCStatus requestAccessibility();
TCCStatus automation(const QString &bundleID);
// Maps an Apple-event permission status code.
TCCStatus automationStatus(int status);

// The message of an operation that needs accessibility, naming the remedy:
// "Accessibility permission is required to <what> — …".
QString accessibilityRemedy(const QString &what);

// True in a Wayland session, where one client can neither read nor drive
// another's windows: desktop control is unavailable there.
bool waylandSession();
// The answer of every desktop action in a Wayland session.
QString waylandRefusal();

} // namespace ComputerPermissions
} // namespace pellox
