#pragma once

#include "AppModel/Shell/ColorRole.h"
#include "AppModel/Workspace/ColorSchemePreference.h"
#include "ComputerKit/ComputerPermissions.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace pellox {

// What the desktop's notification service answered: a server that answers
// lets the application notify; there is no permission to ask for.
enum class NotificationAuthStatus { authorized, unavailable };

class WorkspaceViewModel;
struct SessionSummary;

// The General pane's state and its edits of the settings file: each setter
// stores its key at once and only when called, so showing the pane writes
// nothing. Desktop-control permissions are read off the GUI thread (they ask
// D-Bus and the X server) at every change of `permissionTick`.
class GeneralPaneController : public QObject
{
    Q_OBJECT
public:
    // `workspace` none: the application's one, asked for when first needed;
    // `now` empty: the wall clock.
    explicit GeneralPaneController(QObject *parent = nullptr, WorkspaceViewModel *workspace = nullptr,
                                   std::function<QDateTime()> now = {});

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

    // Archived-session clean-up.
    struct PurgeAgeOption {
        QString label;
        int days;
    };
    static QList<PurgeAgeOption> purgeAgeOptions();
    int purgeAgeDays() const { return m_purgeAgeDays; }
    // The picker: stores the key and clears the status line.
    void setPurgeAgeDays(int days);
    const QString &purgeStatus() const { return m_purgeStatus; }
    bool purging() const { return m_purging; }
    // "Delete now…" is enabled.
    bool canPurge() const;
    // The caption under the button, counted at the current time.
    QString storageCaption() const;
    static QString storageCaption(const QList<SessionSummary> &archived, int days, const QDateTime &now);
    static QString purgeConfirmationTitle();
    static QString purgeConfirmationMessage(int days);
    static QString purgeOutcome(int deleted, int skippedWithWork, int days);
    // The alert's "Delete": removes the archived sessions older than the limit.
    void runPurge();

    // Diagnostics.
    bool feedbackFull() const { return m_feedbackFull; }
    void setFeedbackFull(bool full);
    const QString &feedbackStatus() const { return m_feedbackStatus; }
    bool buildingBundle() const { return m_buildingBundle; }
    // A session is selected and no bundle is being written.
    bool hasSelectedSession() const;
    bool canCreateBundle() const { return hasSelectedSession() && !m_buildingBundle; }
    static QString bundleButtonText(bool building);
    static QString fullToggleText();
    static QString fullCaption();
    static QString noSessionCaption();
    static QString diagnosticsCaption();
    // Writes a bundle of the session selected now and shows it in the file manager.
    void createDiagnosticBundle();

    WorkspaceViewModel &workspace() const;

Q_SIGNALS:
    void homeChanged();
    void changed();
    void permissionsChanged();
    void notificationStatusChanged();
    void storageChanged();
    void diagnosticsChanged();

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

    mutable QPointer<WorkspaceViewModel> m_workspace;
    std::function<QDateTime()> m_now;
    int m_purgeAgeDays;
    QString m_purgeStatus;
    bool m_purging = false;
    bool m_feedbackFull = false;
    QString m_feedbackStatus;
    bool m_buildingBundle = false;
};

} // namespace pellox
