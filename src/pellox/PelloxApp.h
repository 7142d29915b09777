#pragma once

#include "AppModel/Shell/ColorScheme.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class QMainWindow;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace pellox {

class AppUpdater;
class SettingsStore;
class SingleInstance;
class SystemAppearanceObserver;
class TrayMenuLabel;
class TrayPanel;

// The application: its two settings ("pellox.colorScheme",
// "pellox.showMenuBarIcon"), the system appearance, the update checker and the
// three scenes: main windows, the settings window and the tray icon with its
// panel. One runs per data folder.
class PelloxApp : public QObject
{
    Q_OBJECT
public:
    // On the running QApplication: settings, observers and the scenes; shows
    // the first main window and runs the launch steps. main() and the
    // end-to-end tests both call it. None when another instance runs on the
    // same data folder: it was asked to raise its main window instead.
    static std::unique_ptr<PelloxApp> start();
    // The same; when nothing started, `exitCodeWhenNotStarted` is 0 if the
    // other instance took the request and 1 if it did not answer.
    static std::unique_ptr<PelloxApp> start(int &exitCodeWhenNotStarted);
    // Before the QApplication exists: names the application and begins
    // claiming the data folder (see SingleInstance::beginClaim), so that the
    // lock file's write overlaps the window system's set-up; start() takes
    // the claim up from there.
    static void beginClaim();
    // Says why this start ends (another instance holds the data folder and
    // does not answer, hung or under another XDG_RUNTIME_DIR): in a dialog,
    // or in a notification when no window of it would be seen.
    static void sayAnotherInstanceDoesNotAnswer(bool inAWindow);

    ~PelloxApp() override;

    // The open main windows, the first opened first.
    QList<QMainWindow *> mainWindows() const;
    // A new main window: object name "main" (then "main-2", …), title
    // "pellox", 1200×820, with its menus, shown.
    QMainWindow *openMainWindow();
    // Brings the first main window to the front and activates it, or opens a
    // new one when none is open.
    QMainWindow *showMainWindow();

    // The settings window, opened (or brought to the front) on demand.
    QWidget *showSettingsWindow();
    QWidget *settingsWindow() const;

    // The tray icon while "pellox.showMenuBarIcon" is on (the system shows it
    // where a tray exists), else none; its panel once opened.
    QSystemTrayIcon *trayIcon() const;
    // Opens the tray panel at the tray icon where a tray shows it; else a
    // click opens it at the pointer, and the View menu's "Usage Panel"
    // centred on the active main window. It is placed once it is built at
    // the size it shows at, and again whenever that size changes while it
    // shows, always inside the screen's available area.
    enum class TrayPanelOpening { click, menu };
    QWidget *showTrayPanel(TrayPanelOpening opening = TrayPanelOpening::click);
    QWidget *trayPanel() const;

    // The scheme of the main windows and the settings window: the setting's,
    // or the system's for "system" (and any unknown text).
    ColorScheme resolvedScheme() const;
    SystemAppearanceObserver &appearance() const;
    AppUpdater &updater() const;

    // Quits, after asking while some work could not be saved (the menu's and
    // the tray's Quit). The question is a window-modal box over the first
    // main window, "quitConfirmation". Closing the last main window where
    // that quits asks the same, over that window, before it closes.
    void requestQuit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PelloxApp(std::unique_ptr<SingleInstance> instance);
    void settingChanged(const QString &key);
    void applySchemes();
    void updateTrayIcon();
    // Makes the tray panel, hidden, where a tray shows the icon.
    void prepareTrayPanel();
    void makeTrayPanel();
    void placeTrayPanel();
    void readTrayLabel();
    void lastWindowClosed();
    // Whether the application quits once `window`, about to close, is gone:
    // no tray keeps it and no other window stays open.
    bool closingQuits(const QWidget *window) const;
    // The work that could not be saved, one line each (the settings' too).
    QStringList unsavedWork();
    // Asks over `window` whether to quit without saving `unsaved`.
    void askToQuit(QMainWindow *window, const QStringList &unsaved);

    SettingsStore &m_settings;
    std::unique_ptr<SingleInstance> m_instance;
    SystemAppearanceObserver *m_appearance;
    AppUpdater &m_updater;
    QList<QPointer<QMainWindow>> m_mainWindows;
    int m_mainWindowsOpened = 0;
    QPointer<QWidget> m_settingsWindow;
    // The icon goes before its menu.
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<TrayPanel> m_trayPanel;
    // Where the shown panel was opened from: the pointer, or the window it is centred on.
    TrayPanelOpening m_trayOpening = TrayPanelOpening::click;
    QPoint m_trayCursor;
    QPointer<QWidget> m_trayOver;
    TrayMenuLabel *m_trayLabel = nullptr;
    // Set once the user chose to quit without saving: the windows then close unasked.
    bool m_quitConfirmed = false;
};

} // namespace pellox
