#pragma once

#include <QObject>

namespace pellox {

// The application's one update checker. No update framework is configured in
// this build, so it has no controller: it can never start a check, and the
// automatic-check setting is only the published value.
class AppUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates
                   WRITE setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    // Created on first use, on the GUI thread, and kept for the whole run.
    static AppUpdater &shared();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    void setAutomaticallyChecksForUpdates(bool enabled);

    // Whether an update controller exists.
    bool isActive() const { return false; }

    // Asks the controller to check now; nothing without one.
    void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool enabled);

private:
    AppUpdater() = default;

    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = true;
};

} // namespace pellox
