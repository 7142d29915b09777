/*
 * Keeps the General settings pane's values in memory beside the stored ones, and runs the pane's
 * slower work without blocking it. Simple setters update the member or the store and then emit, so
 * a slot that reads back sees the new value. Permission checks go through Settings::runOffThread,
 * the notification probe is an asynchronous D-Bus call, and clean-up and bundles run as detached
 * coroutines that report through a callback. The busy flags m_purging and m_buildingBundle keep a
 * second run from starting, and the workspace is looked up only when a method first needs it.
 */
#include "AppModel/Settings/GeneralPaneController.h"

#include "AppModel/Session/AgentViewModel.h"
#include "AppModel/Shell/RevealInFileManager.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "Support/Error.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "AppModel/Settings/OffThread.h"

#include <QFileInfo>
#include <utility>

using namespace Qt::StringLiterals;

namespace pellox {

namespace SD = SessionDefaults;

namespace {

// Multiplied as qint64 where it is used: in 32-bit int the product with a day count would overflow
// from 24,856 days on.
constexpr qint64 kSecondsPerDay = 86'400;

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the caller's locals would dangle after the first suspension. The returned task is
// dropped by the caller, so the result travels through `done` alone.
QCoro::Task<> purgeTask(QPointer<GeneralPaneController> self, QPointer<WorkspaceViewModel> workspace,
                        QDateTime cutOff, std::function<void(GeneralPaneController &, int, int)> done)
{
    if (!workspace)
        co_return;
    const WorkspaceViewModel::PurgeResult result = co_await workspace->purgeOldArchivedSessions(cutOff);
    // The controller can be destroyed while the purge is awaited; the QPointer is then null and
    // the result is dropped. The deletions themselves are not undone by that.
    if (self)
        done(*self, result.deleted, result.skippedWithWork);
}

// Turns each ending into one call of `done`: a path on success, otherwise no path and a failure
// text. Nobody awaits the task, so an exception has to become text here to reach the pane.
QCoro::Task<> bundleTask(QPointer<GeneralPaneController> self, QPointer<AgentViewModel> session, bool full,
                         std::function<void(GeneralPaneController &, std::optional<QString>, QString)> done)
{
    std::optional<QString> path;
    QString failure;
    try {
        // The session is held weakly, so one that is already gone gives a message instead of a
        // null dereference.
        if (session)
            path = co_await session->writeDiagnosticBundle(full);
        else
            failure = u"The session was closed."_s;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Called after the try block, so an exception thrown by `done` is not mistaken for a failed
    // bundle.
    if (self)
        done(*self, path, failure);
}

} // namespace

// Reads the stored preferences once into members; later reads come from these, except for the tray
// icon setting. A null workspace is left null here and resolved by workspace(), so building the
// controller does not create or touch the shared one.
GeneralPaneController::GeneralPaneController(QObject *parent, WorkspaceViewModel *workspace,
                                             std::function<QDateTime()> now)
    : QObject(parent),
      m_home(SD::home()),
      m_colorSchemePref(SD::colorSchemePreference()),
      m_alwaysWorktrees(SD::alwaysWorktrees()),
      m_showBrowser(SD::showBrowser()),
      m_desktopControl(SD::desktopControlEnabled()),
      m_boardNotifications(SD::boardNotificationsEnabled()),
      m_workspace(workspace),
      m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); })),
      m_purgeAgeDays(int(SD::purgeAgeDays()))
{
    // With desktop control off the permissions are not queried at all, and both statuses stay
    // unknown.
    if (m_desktopControl)
        bumpPermissionTick();
}

bool GeneralPaneController::showMenuBarIcon() const
{
    // There is no member copy of this value, which is why setShowMenuBarIcon() writes to the store
    // alone before it emits.
    return SD::showMenuBarIcon();
}

void GeneralPaneController::pickHome(const QUrl &folder)
{
    // Also turns away an empty URL, which has no file scheme, so the stored home stays as it was.
    if (!folder.isLocalFile())
        return;
    SD::setHome(folder);
    m_home = folder;
    Q_EMIT changed();
    // Sent separately from changed(), so that listeners who reload for a new folder don't do so at
    // every other setting.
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
    // Must follow the assignment of m_desktopControl, which bumpPermissionTick() reads to decide
    // whether to query. Switching off bumps the tick too, which makes any answer still on its way
    // out of date.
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

// Takes the request as a plain function pointer, so the work lambda captures nothing of the
// controller and can run on another thread. The returned status is ignored; the fresh read started
// by bumpPermissionTick() is what the rows show.
void GeneralPaneController::grant(TCCStatus (*request)())
{
    Settings::runOffThread(this, [request] { return request(); }, [this](TCCStatus) { bumpPermissionTick(); });
}

void GeneralPaneController::bumpPermissionTick()
{
    // Raised before the early return, so switching desktop control off also invalidates a running
    // read. Example: read 1 is under way, the switch goes off and the tick becomes 2; answer 1
    // then finds 1 != 2 and is dropped.
    const int tick = ++m_permissionTick;
    if (!m_desktopControl)
        return;
    // Both checks ask the accessibility bus and the X server; an answer to
    // an older tick is dropped, so the rows always show the latest read.
    Settings::runOffThread(
        this, [] { return std::pair{ComputerPermissions::screenRecording(), ComputerPermissions::accessibility()}; },
        [this, tick](std::pair<TCCStatus, TCCStatus> statuses) {
            // Compares the tick captured at the start with the current one. Two quick grants start
            // reads 3 and 4; if 4 answers first, the late answer 3 changes nothing.
            if (tick != m_permissionTick)
                return;
            m_screenRecording = statuses.first;
            m_accessibility = statuses.second;
            // Emitted after both members are set, so a slot sees a matching pair of statuses.
            Q_EMIT permissionsChanged();
        });
}

void GeneralPaneController::setBoardNotifications(bool enabled)
{
    m_boardNotifications = enabled;
    SD::setBoardNotificationsEnabled(enabled);
    Q_EMIT changed();
}

// Probes the service with GetServerInformation, a call that shows nothing to the user. The status
// keeps its former value until the reply or the error arrives.
void GeneralPaneController::refreshNotificationStatus(int retries)
{
    Q_UNUSED(retries);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // The watcher is a child of the controller, so it goes with it if no reply has come by then.
    // The 2000 is the timeout in milliseconds, after which the call finishes as an error.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        // Deferred deletion, because the watcher is still emitting the signal that runs this
        // lambda.
        done->deleteLater();
        // An error reply, a missing service and a timeout all count as unavailable; the contents
        // of a good reply are not looked at.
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
    // Tests for presence, not for text: an error with an empty description still yields the line
    // with its prefix.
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
    // The added sentence qualifies the one before it: without a tray there is no icon to keep the
    // program reachable.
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
    // Undecided and unknown leave the switch and share the final orange, so a permission not yet
    // read is not shown as refused.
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

namespace pellox {

// Const because it only fills a cache, the mutable m_workspace. That is a QPointer, so if the
// workspace it holds is destroyed it reads null and the next call falls back to the shared one.
WorkspaceViewModel &GeneralPaneController::workspace() const
{
    if (!m_workspace)
        m_workspace = &WorkspaceViewModel::shared();
    return *m_workspace;
}

// --- archived-session clean-up ---------------------------------------------

QList<GeneralPaneController::PurgeAgeOption> GeneralPaneController::purgeAgeOptions()
{
    return {{u"30 days"_s, 30}, {u"60 days"_s, 60}, {u"90 days"_s, 90}, {u"180 days"_s, 180}, {u"1 year"_s, 365}};
}

void GeneralPaneController::setPurgeAgeDays(int days)
{
    // Zero or less would put the cut-off at or after the present and so match practically every
    // archived session. The old value and its status line stay.
    if (days <= 0)
        return;
    m_purgeAgeDays = days;
    SD::setPurgeAgeDays(days);
    // An earlier outcome can name the former limit, as in "No archived sessions older than 30
    // days.", and would contradict the new choice.
    m_purgeStatus.clear();
    Q_EMIT storageChanged();
}

bool GeneralPaneController::canPurge() const
{
    // The flag is tested first, so the archived list is not consulted while a purge runs.
    return !m_purging && !workspace().archived().isEmpty();
}

QString GeneralPaneController::storageCaption() const
{
    return storageCaption(workspace().archived(), m_purgeAgeDays, m_now());
}

// Takes the list, the limit and the time as arguments, so the result depends on nothing else. The
// count is an upper bound, hence "up to": it goes by age alone and doesn't know which sessions
// have unmerged work.
QString GeneralPaneController::storageCaption(const QList<SessionSummary> &archived, int days, const QDateTime &now)
{
    if (archived.isEmpty())
        return u"No archived sessions to clean up."_s;
    // With 30 days this goes back 30 * 86,400 = 2,592,000 seconds. Days are fixed 24-hour spans,
    // so a clock change does not shift the limit.
    const QDateTime cutOff = now.addSecs(-qint64(days) * kSecondsPerDay);
    qsizetype count = 0;
    for (const SessionSummary &row : archived) {
        // Strictly older: a session updated exactly at the cut-off is not counted.
        if (row.updatedAt < cutOff)
            ++count;
    }
    return u"Removes up to "_s + QString::number(count) + u" archived session"_s + (count == 1 ? u""_s : u"s"_s)
           + u" last updated more than "_s + QString::number(days)
           + u" days ago. Sessions whose worktree still has unmerged work are skipped — their branch is kept."_s;
}

QString GeneralPaneController::purgeConfirmationTitle()
{
    return u"Delete old archived sessions?"_s;
}

QString GeneralPaneController::purgeConfirmationMessage(int days)
{
    return u"This permanently deletes archived sessions last updated more than "_s + QString::number(days)
           + u" days ago. Sessions with unmerged worktree work are skipped. This can't be undone."_s;
}

// Examples with a limit of 30: 0 and 0 give "No archived sessions older than 30 days."; 1 and 0
// give "Deleted 1 session."; 0 and 2 give "Deleted 0 sessions. Skipped 2 with unmerged work."
QString GeneralPaneController::purgeOutcome(int deleted, int skippedWithWork, int days)
{
    if (deleted == 0 && skippedWithWork == 0)
        return u"No archived sessions older than "_s + QString::number(days) + u" days."_s;
    QString line = u"Deleted "_s + QString::number(deleted) + u" session"_s + (deleted == 1 ? u""_s : u"s"_s) + u"."_s;
    if (skippedWithWork >= 1)
        line += u" Skipped "_s + QString::number(skippedWithWork) + u" with unmerged work."_s;
    return line;
}

void GeneralPaneController::runPurge()
{
    // The disabled button keeps a second run out; so does this.
    if (m_purging)
        return;
    // Set and announced before the coroutine starts, so canPurge() is already false when the slots
    // run.
    m_purging = true;
    m_purgeStatus = u"Deleting old archived sessions…"_s;
    Q_EMIT storageChanged();
    // Worked out once at the start by the same formula as storageCaption(), so time spent purging
    // does not move the limit.
    const QDateTime cutOff = m_now().addSecs(-qint64(m_purgeAgeDays) * kSecondsPerDay);
    purgeTask(QPointer<GeneralPaneController>(this), QPointer<WorkspaceViewModel>(&workspace()), cutOff,
              [](GeneralPaneController &self, int deleted, int skipped) {
                  // Cleared before storageChanged() goes out, so slots that ask canPurge() can
                  // offer the button again.
                  self.m_purging = false;
                  self.m_purgeStatus = purgeOutcome(deleted, skipped, self.m_purgeAgeDays);
                  Q_EMIT self.storageChanged();
              });
}

// --- diagnostics -----------------------------------------------------------

void GeneralPaneController::setFeedbackFull(bool full)
{
    m_feedbackFull = full;
    Q_EMIT diagnosticsChanged();
}

bool GeneralPaneController::hasSelectedSession() const
{
    return workspace().selectedSession() != nullptr;
}

QString GeneralPaneController::bundleButtonText(bool building)
{
    return building ? u"Creating…"_s : u"Create diagnostic bundle…"_s;
}

QString GeneralPaneController::fullToggleText()
{
    return u"Include conversation content (full)"_s;
}

QString GeneralPaneController::fullCaption()
{
    return u"Full also embeds this session's prompts, the assistant's replies, and run log — for debugging incorrect "
           "responses. No API keys are ever included."_s;
}

QString GeneralPaneController::noSessionCaption()
{
    return u"Open a session first — the bundle is scoped to the current session."_s;
}

QString GeneralPaneController::diagnosticsCaption()
{
    return u"Saves a zip (environment, session list, this session's structure, render trace) and shows it in the "
           "file manager — for reporting an issue. Same as the /feedback command."_s;
}

void GeneralPaneController::createDiagnosticBundle()
{
    // Looked at before the busy flag, so without a selected session the hint replaces the status
    // line even while a bundle is being written.
    AgentViewModel *session = workspace().selectedSession();
    if (!session) {
        m_feedbackStatus = u"Open a session first."_s;
        Q_EMIT diagnosticsChanged();
        return;
    }
    if (m_buildingBundle)
        return;
    m_buildingBundle = true;
    m_feedbackStatus = u"Collecting diagnostics…"_s;
    Q_EMIT diagnosticsChanged();
    // The session and the flag as they are at the press.
    const bool full = m_feedbackFull;
    // The flag is passed to the writer and also captured by the callback. Toggling it during the
    // run therefore changes neither the bundle's contents nor the "(full …)" note in the status.
    bundleTask(QPointer<GeneralPaneController>(this), QPointer<AgentViewModel>(session), full,
               [full](GeneralPaneController &self, std::optional<QString> path, QString failure) {
                   if (path) {
                       RevealInFileManager::reveal(*path);
                       // Only the file name is shown, since the file manager has just been asked
                       // to show the folder.
                       self.m_feedbackStatus = u"Saved "_s + QFileInfo(*path).fileName()
                                               + (full ? u" (full — includes conversation content)"_s : QString())
                                               + u" — shown in the file manager."_s;
                   } else {
                       self.m_feedbackStatus = u"Failed: "_s + failure;
                   }
                   // Reset on success and failure alike, and before the signal, so
                   // canCreateBundle() is up to date for the slots.
                   self.m_buildingBundle = false;
                   Q_EMIT self.diagnosticsChanged();
               });
}

} // namespace pellox
