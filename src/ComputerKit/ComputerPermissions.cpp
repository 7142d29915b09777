#include "ComputerKit/ComputerPermissions.h"

#include "ComputerKit/AtSpi.h"
#include "ComputerKit/WindowList.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace pellox::ComputerPermissions {

bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland"_s, Qt::CaseInsensitive) == 0;
}

QString waylandRefusal()
{
    return u"desktop control is unavailable in a Wayland session \u2014 it needs an X11 session; ask the user "
           "to log in with an X11 (Xorg) session to use it."_s;
}

TCCStatus accessibility()
{
    return WindowList::hasXTest() && AtSpi::busAnswers() ? TCCStatus::granted : TCCStatus::denied;
}

TCCStatus screenRecording()
{
    // Under Wayland an X client (XWayland) sees only other X clients' windows.
    return !waylandSession() && WindowList::hasDisplay() ? TCCStatus::granted : TCCStatus::denied;
}

TCCStatus requestScreenRecording()
{
    return screenRecording();
}

TCCStatus requestAccessibility()
{
    if (accessibility() == TCCStatus::granted)
        return TCCStatus::granted;
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                       u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    return accessibility();
}

TCCStatus automation(const QString &bundleID)
{
    Q_UNUSED(bundleID);
    return TCCStatus::unknown;
}

TCCStatus automationStatus(int status)
{
    switch (status) {
    case 0: return TCCStatus::granted;
    case -1743: return TCCStatus::denied;
    case -1744: return TCCStatus::undecided;
    default: return TCCStatus::unknown;
    }
}

QString accessibilityRemedy(const QString &what)
{
    return u"Accessibility permission is required to %1 \u2014 turn on the desktop's assistive technologies "
           "(Settings \u25B8 Accessibility) so that the accessibility bus answers, on an X display with XTest."_s.arg(what);
}

} // namespace pellox::ComputerPermissions
