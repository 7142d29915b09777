#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace pellox {

class SettingsStore;

// What one check of the update feed found.
struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    Outcome outcome = Outcome::failed;
    // The feed's version (updateAvailable and upToDate).
    QString version;
    // The release's https page (updateAvailable only).
    QUrl page;
    // Why the check failed, for the user.
    QString reason;
    // Started from the menu or the settings window, not at launch.
    bool userInitiated = false;
};

// The application's one update checker. It is active only when the build
// names an https feed address: a JSON document {"version": "…", "url":
// "https://…"} read at launch (while automatic checks are on) and on "Check
// for Updates…". A newer version is reported with its page; the checker
// itself never downloads, installs or runs anything, and shows nothing (the
// windows side shows `checkFinished`).
class AppUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates
                   WRITE setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    static constexpr auto automaticChecksKey = "pellox.automaticallyChecksForUpdates";

    // Created on first use, on the GUI thread, from the build's feed address
    // and kept for the whole run.
    static AppUpdater &shared();

    // A checker of `feed` (none: inactive) for a running `version`, keeping its
    // switch in `store`. Besides https, plain http to this machine is taken
    // here, so a loopback feed can stand in; shared() takes https only.
    AppUpdater(std::optional<QUrl> feed, QString runningVersion, SettingsStore &store, QObject *parent = nullptr);
    ~AppUpdater() override;

    // The feed address the build names, when it is an https address.
    static std::optional<QUrl> buildFeed();
    // The project's version as the build knows it.
    static QString projectVersion();
    // The build number the build names; empty by default.
    static QString buildNumber();

    bool isActive() const { return m_feed.has_value(); }
    // False while inactive and while a check runs.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    // Inactive, only the published value changes.
    void setAutomaticallyChecksForUpdates(bool enabled);

    // A check started by the user; nothing while inactive or while one runs.
    void checkForUpdates();
    // The launch's check, while automatic checks are on.
    void checkAtLaunch();
    const std::optional<UpdateCheckResult> &lastResult() const { return m_lastResult; }

    // "1.4", "1.4 (212)": the application's version and, when it differs,
    // the build number.
    QString versionString() const;
    static QString versionString(const QString &shortVersion, const QString &build);

    // What a feed document says, judged against the running version.
    static UpdateCheckResult judge(const QByteArray &document, const QString &runningVersion);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool enabled);
    void checkFinished(const pellox::UpdateCheckResult &result);

private:
    void check(bool userInitiated);
    void setCanCheck(bool canCheck);
    void finish(UpdateCheckResult result);

    std::optional<QUrl> m_feed;
    QString m_runningVersion;
    SettingsStore &m_store;
    QNetworkAccessManager *m_network = nullptr;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = true;
    std::optional<UpdateCheckResult> m_lastResult;
};

} // namespace pellox

Q_DECLARE_METATYPE(pellox::UpdateCheckResult)
