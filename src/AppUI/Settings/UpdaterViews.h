#pragma once

#include <QObject>
#include <QPushButton>

namespace pellox {

class AppUpdater;
struct UpdateCheckResult;

// "Check for Updates…": asks the updater to check, disabled while it cannot.
class CheckForUpdatesButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CheckForUpdatesButton(AppUpdater &updater, QWidget *parent = nullptr);
};

// Shows what a check found: a newer version in a dialog whose button opens
// its page in the browser; "up to date" and failures only after a check the
// user started (the launch's quiet check reports only a newer version).
class UpdateAlerts : public QObject
{
    Q_OBJECT
public:
    explicit UpdateAlerts(AppUpdater &updater, QObject *parent = nullptr);

    static QString availableTitle();
    static QString availableText(const QString &version, const QString &running);
    static QString openPageButtonText();

private:
    void show(const UpdateCheckResult &result);

    AppUpdater &m_updater;
};

} // namespace pellox
