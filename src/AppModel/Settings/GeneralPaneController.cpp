#include "AppModel/Settings/GeneralPaneController.h"

#include "AppModel/Workspace/SessionDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "AppModel/Settings/OffThread.h"

#include <utility>

namespace pellox {

namespace SD = SessionDefaults;

GeneralPaneController::GeneralPaneController(QObject *parent)
    : QObject(parent),
      m_home(SD::home()),
      m_colorSchemePref(SD::colorSchemePreference()),
      m_alwaysWorktrees(SD::alwaysWorktrees()),
      m_showBrowser(SD::showBrowser()),
      m_desktopControl(SD::desktopControlEnabled()),
      m_boardNotifications(SD::boardNotificationsEnabled())
{
    if (m_desktopControl)
        bumpPermissionTick();
}

bool GeneralPaneController::showMenuBarIcon() const
{
    return SD::showMenuBarIcon();
}

void GeneralPaneController::pickHome(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    SD::setHome(folder);
    m_home = folder;
    Q_EMIT changed();
    Q_EMIT homeChanged();
}

void GeneralPaneController::setColorSchemePref(ColorSchemePreference preference)
{
    m_colorSchemePref = preference;
    SD::setColorSchemePreference(preference);
    Q_EMIT changed();
}

void GeneralPaneController::setShowMenuBarIcon(bool show)
{
    SD::setShowMenuBarIcon(show);
    Q_EMIT changed();
}

void GeneralPaneController::setAlwaysWorktrees(bool always)
{
    m_alwaysWorktrees = always;
    SD::setAlwaysWorktrees(always);
    Q_EMIT changed();
}

void GeneralPaneController::setShowBrowser(bool show)
{
    m_showBrowser = show;
    SD::setShowBrowser(show);
    Q_EMIT changed();
}

void GeneralPaneController::setDesktopControl(bool enabled)
{
    m_desktopControl = enabled;
    SD::setDesktopControlEnabled(enabled);
    Q_EMIT changed();
    bumpPermissionTick();
}

void GeneralPaneController::grantScreenRecording()
{
    grant(&ComputerPermissions::requestScreenRecording);
}

void GeneralPaneController::grantAccessibility()
{
    grant(&ComputerPermissions::requestAccessibility);
}

void GeneralPaneController::grant(TCCStatus (*request)())
{
    Settings::runOffThread(this, [request] { return request(); }, [this](TCCStatus) { bumpPermissionTick(); });
}

void GeneralPaneController::bumpPermissionTick()
{
    const int tick = ++m_permissionTick;
    if (!m_desktopControl)
        return;
    // Both checks ask the accessibility bus and the X server; an answer to
    // an older tick is dropped, so the rows always show the latest read.
    Settings::runOffThread(
        this, [] { return std::pair{ComputerPermissions::screenRecording(), ComputerPermissions::accessibility()}; },
        [this, tick](std::pair<TCCStatus, TCCStatus> statuses) {
            if (tick != m_permissionTick)
                return;
            m_screenRecording = statuses.first;
            m_accessibility = statuses.second;
            Q_EMIT permissionsChanged();
        });
}

void GeneralPaneController::setBoardNotifications(bool enabled)
{
    m_boardNotifications = enabled;
    SD::setBoardNotificationsEnabled(enabled);
    Q_EMIT changed();
}

void GeneralPaneController::refreshNotificationStatus(int retries)
{
    Q_UNUSED(retries);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        m_notificationAuthStatus = done->isError() ? NotificationAuthStatus::unavailable
                                                   : NotificationAuthStatus::authorized;
        Q_EMIT notificationStatusChanged();
    });
}

QString GeneralPaneController::notificationStatusText(NotificationAuthStatus status)
{
    return status == NotificationAuthStatus::authorized
               ? QStringLiteral("Notifications are allowed.")
               : QStringLiteral("No notification service answered on this desktop.");
}

QString GeneralPaneController::notificationStatusSymbol(NotificationAuthStatus status)
{
    return status == NotificationAuthStatus::authorized ? QStringLiteral("checkmark.circle.fill")
                                                        : QStringLiteral("exclamationmark.triangle.fill");
}

ColorRole GeneralPaneController::notificationStatusRole(NotificationAuthStatus status)
{
    return status == NotificationAuthStatus::authorized ? ColorRole::green : ColorRole::orange;
}

QString GeneralPaneController::notificationsCaption()
{
    return QStringLiteral("Show a desktop notification when a session waits on an approval you can't see (with Allow "
                          "/ Allow all / Deny buttons where your desktop's notifications offer buttons — they work "
                          "without switching apps), a board card needs you, or a turn finishes while you're not "
                          "viewing it.");
}

std::optional<QString> GeneralPaneController::notificationErrorLine(const std::optional<QString> &errorDescription)
{
    if (!errorDescription)
        return std::nullopt;
    return QStringLiteral("The notification service refused: ") + *errorDescription;
}

QString GeneralPaneController::appearanceCaption()
{
    return QStringLiteral("Follow your desktop's appearance, or force light or dark mode regardless of the desktop "
                          "setting. Changes take effect immediately.");
}

QString GeneralPaneController::trayCaption(bool trayAvailable)
{
    QString caption = QStringLiteral("Quick access to sessions, boards, and usage from the system tray. While shown, "
                                     "pellox keeps running after its window closes — quit from the tray menu or Ctrl+Q.");
    if (!trayAvailable)
        caption += QStringLiteral(" This desktop shows no tray icons, so pellox quits when its last window closes.");
    return caption;
}

QString GeneralPaneController::desktopCaption()
{
    return QStringLiteral("Enables the `computer` tool — take screenshots, open apps, click menus, type, and "
                          "read/write the clipboard. Every action is asked before it runs, and there's no workspace "
                          "sandbox for the desktop, so it's off by default. Needs an X11 session; under Wayland it is "
                          "unavailable. Takes effect on the next session.");
}

QString GeneralPaneController::grantNote()
{
    return QStringLiteral("Screen Recording needs an X11 session; Accessibility turns on the desktop's accessibility "
                          "support, which applications started afterwards follow.");
}

ColorRole GeneralPaneController::statusRole(TCCStatus status)
{
    switch (status) {
    case TCCStatus::granted:
        return ColorRole::green;
    case TCCStatus::denied:
        return ColorRole::red;
    case TCCStatus::undecided:
    case TCCStatus::unknown:
        break;
    }
    return ColorRole::orange;
}

} // namespace pellox
