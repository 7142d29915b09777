#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Workspace/ColorSchemePreference.h"
#include "ComputerKit/ComputerPermissions.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace pellox {

// What the desktop's notification service answered: a server that answers
// lets the application notify; there is no permission to ask for.
enum class NotificationAuthStatus { authorized, unavailable };

// The General pane's state and its edits of the settings file: each setter
// stores its key at once and only when called, so showing the pane writes
// nothing. Desktop-control permissions are read off the GUI thread (they ask
// D-Bus and the X server) at every change of `permissionTick`.
class GeneralPaneController : public QObject
{
    Q_OBJECT
public:
    explicit GeneralPaneController(QObject *parent = nullptr);

    QUrl home() const { return m_home; }
    ColorSchemePreference colorSchemePref() const { return m_colorSchemePref; }
    // Bound to its key: reads the store each time.
    bool showMenuBarIcon() const;
    bool alwaysWorktrees() const { return m_alwaysWorktrees; }
    bool showBrowser() const { return m_showBrowser; }
    bool desktopControl() const { return m_desktopControl; }
    int permissionTick() const { return m_permissionTick; }
    // The last statuses read; unknown until the first read answers.
    TCCStatus screenRecordingStatus() const { return m_screenRecording; }
    TCCStatus accessibilityStatus() const { return m_accessibility; }
    bool boardNotifications() const { return m_boardNotifications; }
    // None until the first read has answered.
    std::optional<NotificationAuthStatus> notificationAuthStatus() const { return m_notificationAuthStatus; }

    // A folder chosen in the picker: stored under "pellox.defaultHome";
    // homeChanged tells the skills and sub-agents lists to reload.
    void pickHome(const QUrl &folder);
    void setColorSchemePref(ColorSchemePreference preference);
    void setShowMenuBarIcon(bool show);
    void setAlwaysWorktrees(bool always);
    void setShowBrowser(bool show);
    void setDesktopControl(bool enabled);
    // "Grant…": asks off the GUI thread, then reads both statuses again
    // whatever the request answered.
    void grantScreenRecording();
    void grantAccessibility();
    void setBoardNotifications(bool enabled);
    // Asks the notification service for its information (asynchronously, up
    // to 2 s). Every answer is final here, so `retries` never repeats a read.
    void refreshNotificationStatus(int retries = 0);
    // The status row's text, symbol and colour (none: no row).
    static QString notificationStatusText(NotificationAuthStatus status);
    static QString notificationStatusSymbol(NotificationAuthStatus status);
    static ColorRole notificationStatusRole(NotificationAuthStatus status);
    static QString notificationsCaption();
    // The refused line, while the notifier holds an error.
    static std::optional<QString> notificationErrorLine(const std::optional<QString> &errorDescription);

    // The captions that depend on the desktop.
    static QString appearanceCaption();
    static QString trayCaption(bool trayAvailable);
    static QString desktopCaption();
    static QString grantNote();
    // The dot's colour of a permission row.
    static ColorRole statusRole(TCCStatus status);

Q_SIGNALS:
    void homeChanged();
    void changed();
    void permissionsChanged();
    void notificationStatusChanged();

private:
    void bumpPermissionTick();
    void grant(TCCStatus (*request)());

    QUrl m_home;
    ColorSchemePreference m_colorSchemePref;
    bool m_alwaysWorktrees;
    bool m_showBrowser;
    bool m_desktopControl;
    int m_permissionTick = 0;
    TCCStatus m_screenRecording = TCCStatus::unknown;
    TCCStatus m_accessibility = TCCStatus::unknown;
    bool m_boardNotifications;
    std::optional<NotificationAuthStatus> m_notificationAuthStatus;
};

} // namespace pellox
