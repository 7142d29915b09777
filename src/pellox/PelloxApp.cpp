#include "pellox/PelloxApp.h"

#include "AppModel/Boards/BoardNotifier.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppUI/Settings/UpdaterViews.h"
#include "AppModel/Shell/QuitConfirmation.h"
#include "AppModel/Shell/StartupGate.h"
#include "AppModel/Shell/SingleInstance.h"
#include "AppModel/Shell/SystemAppearanceObserver.h"
#include "AppModel/Shell/TrayPlacement.h"
#include "AppModel/Shell/WindowPlacement.h"
#include "AppModel/Workspace/ColorSchemePreference.h"
#include "AppModel/Workspace/SessionDefaults.h"
#include "AppModel/Workspace/SettingsStore.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppModel/Sidebar/TrayBridge.h"
#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Settings/SettingsView.h"
#include "AppUI/Shell/MainMenu.h"
#include "AppUI/Shell/AfterFirstPaint.h"
#include "AppUI/Shell/FirstPaintProbe.h"
#include "AppUI/Shell/WindowBufferWarmUp.h"
#include "AppUI/Shell/MainWindowScene.h"
#include "AppUI/Shell/RootView.h"
#include "AppUI/Sidebar/TrayMenuLabel.h"
#include "AppUI/Sidebar/TrayPanel.h"
#include "ModelKit/MLXModel.h"
#include "Support/JsonFile.h"
#include "ToolKit/KernelEnv.h"
#include "Support/Paths.h"
#include "pellox/AppDelegate.h"
#include "pellox/QuitEveryWindow.h"
#include "pellox/StartupWarmUp.h"
#include "pellox/WindowActivation.h"

#include <QApplication>
#include <algorithm>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace pellox {

namespace {

const QSize mainWindowSize(1200, 820);
const QSize settingsWindowSize(760, 620);
const QSize settingsWindowMinimumSize(640, 460);

QScreen *screenOf(const QWidget *window)
{
    if (window && window->screen())
        return window->screen();
    if (QScreen *underCursor = QGuiApplication::screenAt(QCursor::pos()))
        return underCursor;
    return QGuiApplication::primaryScreen();
}

// The window manager's frame around `framed`, once it has one.
QMargins frameMargins(const QWidget *framed)
{
    if (!framed)
        return {};
    const QRect frame = framed->frameGeometry();
    const QRect inner = framed->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Moves a window whose frame, once the window manager has framed it, sticks
// out of the screen back onto it; then goes.
class KeepFrameOnScreen : public QObject
{
public:
    KeepFrameOnScreen(QWidget *window, QRect available) : QObject(window), m_window(window), m_available(available)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            const QRect frame = m_window->frameGeometry();
            if (frame != m_window->geometry()) {
                if (!m_available.contains(frame))
                    m_window->move(WindowPlacement::keptOnScreen(frame, m_available).topLeft());
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    QRect m_available;
};

// Opens `window` at `size` centred over `over` (or its screen) and wholly on
// that screen, frame included: the frame is taken to be that of `framedLike`
// (a window the window manager has framed already), and checked once it is
// known.
void placeCentred(QWidget *window, const QSize &size, const QWidget *over, const QWidget *framedLike)
{
    QScreen *screen = screenOf(over);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins margins = frameMargins(framedLike);
    const QSize framed = size.grownBy(margins);
    const QRect frame = WindowPlacement::centredOver(framed, over ? over->frameGeometry() : QRect(), available);
    window->setGeometry(frame.marginsRemoved(margins));
    new KeepFrameOnScreen(window, available);
}

// beginClaim()'s, until start() takes it.
std::unique_ptr<SingleInstance> &earlyInstance()
{
    static std::unique_ptr<SingleInstance> instance;
    return instance;
}

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("pellox"));
    QApplication::setOrganizationName(QStringLiteral("pellox"));
}

// Whether a window of this start would be seen: not without a screen, nor
// on a platform that draws nowhere.
bool windowCanShow()
{
    const QString platform = QGuiApplication::platformName();
    return !QGuiApplication::screens().isEmpty() && platform != u"offscreen" && platform != u"minimal";
}

// Killed writes' temporary files, in the application's own folders; not in
// those other programs write (the Python environment, the downloaded models,
// the browser's profiles).
void removeLeftTemporaries()
{
    JsonFile::removeLeftTemporariesBelow(Paths::ownFolders(),
                                         {KernelEnv::venvDirectory(), MLXModel::hubBase(),
                                          QFileInfo(SessionDefaults::browserProfileDir(QUuid())).absolutePath()});
}

} // namespace

void PelloxApp::sayAnotherInstanceDoesNotAnswer(bool inAWindow)
{
    const QString text = QStringLiteral("pellox is already running in another session and does not answer. "
                                        "Quit it there, or end it, then start pellox again.");
    if (inAWindow) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("pellox"), text, QMessageBox::Ok);
        box.setObjectName(QStringLiteral("anotherInstanceDoesNotAnswer"));
        box.exec();
        return;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("pellox") << 0u << QString() << QStringLiteral("pellox") << text << QStringList()
           << QVariantMap() << -1;
    // The process ends next: the call is waited for (a while at most), with
    // the events running, so that a server of this process can answer too.
    QDBusPendingCallWatcher sent(QDBusConnection::sessionBus().asyncCall(notify, 5000));
    QEventLoop answered;
    QObject::connect(&sent, &QDBusPendingCallWatcher::finished, &answered, &QEventLoop::quit);
    if (!sent.isFinished())
        answered.exec();
}

void PelloxApp::beginClaim()
{
    // The lock file records the application's name: set before the lock is.
    nameApplication();
    earlyInstance() = std::make_unique<SingleInstance>(Paths::userDataDir());
    earlyInstance()->beginClaim();
}

std::unique_ptr<PelloxApp> PelloxApp::start()
{
    int exitCode = 0;
    return start(exitCode);
}

std::unique_ptr<PelloxApp> PelloxApp::start(int &exitCodeWhenNotStarted)
{
    nameApplication();
    QApplication::setApplicationDisplayName(QStringLiteral("pellox"));
    QApplication::setApplicationVersion(AppUpdater::projectVersion());
    // Desktops find the icon and name of our windows through this file's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("co.brennwick.pellox"));
    Kit::installStyle();

    std::unique_ptr<SingleInstance> instance = std::move(earlyInstance());
    if (!instance)
        instance = std::make_unique<SingleInstance>(Paths::userDataDir());
    switch (instance->claim()) {
    case SingleInstance::Claim::primary:
        break;
    case SingleInstance::Claim::handedOver:
        exitCodeWhenNotStarted = 0;
        return nullptr;
    case SingleInstance::Claim::unreachable:
        if (instance->holderDidNotAnswer())
            sayAnotherInstanceDoesNotAnswer(windowCanShow());
        exitCodeWhenNotStarted = 1;
        return nullptr;
    }
    // This process alone writes the application's folders from here on: what
    // a write killed midway left there is nobody's now.
    removeLeftTemporaries();

    // The models' child processes (the git and gh checks, MCP servers) start
    // once the window has painted, so that they do not compete with it for
    // the processor.
    StartupGate::hold();
    Kit::StartSymbols::beginRecording();
    std::unique_ptr<PelloxApp> app(new PelloxApp(std::move(instance)));
    QMainWindow *window = app->openMainWindow();
    // The tray (D-Bus and X queries) and the launch steps (the icon travels to
    // the X server, the seeding writes files) wait until the window has shown.
    AfterFirstPaint::run(window, [app = QPointer<PelloxApp>(app.get()), window = QPointer<QMainWindow>(window)] {
        StartupGate::open();
        Kit::StartSymbols::finishRecording(StartupWarmUp::startSymbolsList());
        // Files of older versions (or copied in) were readable by others.
        Paths::narrowOwnFoldersAtStart();
        if (!app)
            return;
        app->updateTrayIcon();
        AppDelegate::applicationDidFinishLaunching(window, app->m_settings);
        app->m_updater.checkAtLaunch();
    });
    return app;
}

PelloxApp::PelloxApp(std::unique_ptr<SingleInstance> instance)
    : m_settings(SettingsStore::standard()),
      m_instance(std::move(instance)),
      m_appearance(new SystemAppearanceObserver(this)),
      m_updater(AppUpdater::shared())
{
    new UpdateAlerts(m_updater, this);
    // Whether the last window closing quits is asked when it happens.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &PelloxApp::lastWindowClosed);
    connect(&m_settings, &SettingsStore::keyChanged, this, &PelloxApp::settingChanged);
    new QuitEveryWindow([this] { requestQuit(); }, this);
    // A setting the file did not take is written again every little while
    // until it goes through (the workspace's notice says so meanwhile).
    auto *settingsRetry = new QTimer(this);
    settingsRetry->setInterval(15000);
    connect(settingsRetry, &QTimer::timeout, this, [this] { m_settings.retryUnsavedWrites(); });
    connect(&m_settings, &SettingsStore::saveFailureChanged, this, [this, settingsRetry] {
        if (!m_settings.saveFailure())
            settingsRetry->stop();
        else if (!settingsRetry->isActive())
            settingsRetry->start();
    });
    connect(m_appearance, &SystemAppearanceObserver::schemeChanged, this, &PelloxApp::applySchemes);
    connect(m_instance.get(), &SingleInstance::raiseRequested, this, &PelloxApp::showMainWindow);
    // A notification the user activated shows its session (the workspace has
    // selected it): in the first main window, opened when none is shown.
    connect(&BoardNotifier::shared(), &BoardNotifier::sessionActivated, this,
            [this](const QUuid &, const QString &activationToken) {
                const QList<QMainWindow *> open = mainWindows();
                WindowActivation::activate(open.isEmpty() ? openMainWindow() : open.first(), activationToken);
            });
    MainWindowScene::setShowHandler([this] { showMainWindow(); });
    QApplication::setPalette(Kit::palette(resolvedScheme()));
}

PelloxApp::~PelloxApp()
{
    MainWindowScene::setShowHandler({});
    for (const QPointer<QMainWindow> &window : std::as_const(m_mainWindows))
        delete window.data();
    delete m_settingsWindow.data();
}

QList<QMainWindow *> PelloxApp::mainWindows() const
{
    QList<QMainWindow *> open;
    for (const QPointer<QMainWindow> &window : m_mainWindows) {
        if (window)
            open.append(window);
    }
    return open;
}

QMainWindow *PelloxApp::openMainWindow()
{
    auto *window = new QMainWindow;
    ++m_mainWindowsOpened;
    // The tray panel and the menus find main windows by this prefix.
    window->setObjectName(m_mainWindowsOpened == 1 ? QStringLiteral("main")
                                                   : QStringLiteral("main-%1").arg(m_mainWindowsOpened));
    window->setWindowTitle(QStringLiteral("pellox"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closing it may quit: with unsaved work that asks first.
    window->installEventFilter(this);
    m_mainWindows.removeAll(nullptr);
    m_mainWindows.append(window);
    placeCentred(window, mainWindowSize, nullptr, mainWindows().first());
    // Its buffer's pages are filled on another core while its contents are built.
    new WindowBufferWarmUp(window);
    // The start's first window paints before the session pane is made.
    window->setCentralWidget(new RootView(window, m_mainWindowsOpened == 1 ? RootView::FirstSessionPane::afterFirstFrame
                                                                           : RootView::FirstSessionPane::withView));
    installMainMenu(window, ApplicationMenuHandlers{
                                .openSettings = [this] { showSettingsWindow(); },
                                .quit = [this] { requestQuit(); },
                                .showUsagePanel = [this] { showTrayPanel(TrayPanelOpening::menu); },
                                .workspace = &WorkspaceViewModel::shared(),
                            });
    Kit::applyScheme(window, resolvedScheme());
    if (m_mainWindowsOpened == 1)
        FirstPaintProbe::installIfRequested(window);
    window->show();
    return window;
}

QMainWindow *PelloxApp::showMainWindow()
{
    const QList<QMainWindow *> open = mainWindows();
    if (open.isEmpty())
        return openMainWindow();
    QMainWindow *window = open.first();
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget *PelloxApp::showSettingsWindow()
{
    if (!m_settingsWindow) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("settings"));
        window->setWindowTitle(QStringLiteral("Settings"));
        window->setMinimumSize(settingsWindowMinimumSize);
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(window));
        Kit::applyScheme(window, resolvedScheme());
        m_settingsWindow = window;
        // Over the window it was asked from, else the first main window.
        const QList<QMainWindow *> open = mainWindows();
        const QWidget *over = qobject_cast<QMainWindow *>(QApplication::activeWindow());
        if (!over && !open.isEmpty())
            over = open.first();
        placeCentred(window, settingsWindowSize, over, over);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
    return m_settingsWindow;
}

QWidget *PelloxApp::settingsWindow() const
{
    return m_settingsWindow;
}

QSystemTrayIcon *PelloxApp::trayIcon() const
{
    return m_trayIcon.get();
}

void PelloxApp::prepareTrayPanel()
{
    if (m_trayPanel || !m_trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    makeTrayPanel();
    m_trayPanel->adjustSize();
}

void PelloxApp::makeTrayPanel()
{
    m_trayPanel = std::make_unique<TrayPanel>(TrayPanel::Services::application(
        [this] { showSettingsWindow(); }, [this] { requestQuit(); }));
    m_trayPanel->setWindowFlags(Qt::Popup);
    // The panel follows the desktop, whatever the windows were set to.
    Kit::applyScheme(m_trayPanel.get(), m_appearance->scheme());
    // A rebuild while it shows may change its height: placed again.
    m_trayPanel->installEventFilter(this);
}

QWidget *PelloxApp::showTrayPanel(TrayPanelOpening opening)
{
    if (!m_trayPanel)
        makeTrayPanel();
    m_trayOpening = opening;
    m_trayCursor = QCursor::pos();
    m_trayOver = qobject_cast<QMainWindow *>(QApplication::activeWindow());
    if (!m_trayOver && !mainWindows().isEmpty())
        m_trayOver = mainWindows().first();
    // What changed while it was hidden is built first, so that it is placed
    // at the size it shows at.
    m_trayPanel->catchUp();
    m_trayPanel->adjustSize();
    placeTrayPanel();
    m_trayPanel->show();
    m_trayPanel->activateWindow();
    return m_trayPanel.get();
}

void PelloxApp::placeTrayPanel()
{
    // The icon's geometry is known where the tray embeds it (XEmbed).
    const QRect icon = m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable() ? m_trayIcon->geometry() : QRect();
    const bool centred = icon.isEmpty() && m_trayOpening == TrayPanelOpening::menu && m_trayOver;
    QScreen *screen = centred ? m_trayOver->screen()
                              : QGuiApplication::screenAt(icon.isEmpty() ? m_trayCursor : icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QSize size = m_trayPanel->size();
    m_trayPanel->move(centred ? TrayPlacement::centredOrigin(m_trayOver->frameGeometry(), size, available)
                              : TrayPlacement::panelOrigin(icon, m_trayCursor, size, available));
}

QWidget *PelloxApp::trayPanel() const
{
    return m_trayPanel.get();
}

ColorScheme PelloxApp::resolvedScheme() const
{
    return ColorSchemePreferences::resolvedScheme(SessionDefaults::colorSchemePreference());
}

SystemAppearanceObserver &PelloxApp::appearance() const
{
    return *m_appearance;
}

AppUpdater &PelloxApp::updater() const
{
    return m_updater;
}

void PelloxApp::settingChanged(const QString &key)
{
    if (key == QLatin1String(SessionDefaults::colorSchemeKey))
        applySchemes();
    else if (key == QLatin1String(SessionDefaults::showMenuBarIconKey))
        updateTrayIcon();
}

void PelloxApp::applySchemes()
{
    const ColorScheme scheme = resolvedScheme();
    // Menus and dialogs are windows of their own: the application's palette is
    // what those made without a scheme of their own take.
    QApplication::setPalette(Kit::palette(scheme));
    for (QMainWindow *window : mainWindows())
        Kit::applyScheme(window, scheme);
    if (m_settingsWindow)
        Kit::applyScheme(m_settingsWindow, scheme);
    if (m_trayPanel)
        Kit::applyScheme(m_trayPanel.get(), m_appearance->scheme());
    readTrayLabel();
}

void PelloxApp::updateTrayIcon()
{
    if (!SessionDefaults::showMenuBarIcon()) {
        if (m_trayPanel)
            m_trayPanel->hide();
        m_trayIcon.reset();
        m_trayMenu.reset();
        return;
    }
    if (!m_trayIcon) {
        if (!m_trayLabel) {
            m_trayLabel = new TrayMenuLabel(WorkspaceViewModel::shared(), this);
            connect(m_trayLabel, &TrayMenuLabel::changed, this, &PelloxApp::readTrayLabel);
        }
        m_trayIcon = std::make_unique<QSystemTrayIcon>();
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                showTrayPanel();
        });
        // For hosts that show only menus.
        m_trayMenu = std::make_unique<QMenu>();
        m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
        m_trayMenu->addAction(QStringLiteral("Open"), this, [this] { showMainWindow(); });
        m_trayMenu->addAction(QStringLiteral("New Session"), this, [this] {
            TrayBridge::shared().setPending(TrayBridge::NewSession{});
            showMainWindow();
        });
        m_trayMenu->addAction(QStringLiteral("Settings…"), this, [this] { showSettingsWindow(); });
        m_trayMenu->addSeparator();
        m_trayMenu->addAction(QStringLiteral("Quit pellox"), this, [this] { requestQuit(); });
        m_trayIcon->setContextMenu(m_trayMenu.get());
        readTrayLabel();
        // The panel is made once the steps at hand are done (at launch, the
        // launch steps), so that the first click on the icon only shows it,
        // as every later one does; also for an icon switched on later.
        QTimer::singleShot(0, this, [this] { prepareTrayPanel(); });
    }
    // Qt embeds the icon when a system tray is there, also one that appears later.
    m_trayIcon->show();
}

void PelloxApp::readTrayLabel()
{
    if (!m_trayIcon || !m_trayLabel)
        return;
    // The tray's own panel follows the desktop's scheme.
    m_trayIcon->setIcon(m_trayLabel->icon(m_appearance->scheme()));
    m_trayIcon->setToolTip(m_trayLabel->toolTip());
}

QStringList PelloxApp::unsavedWork()
{
    m_settings.retryUnsavedWrites();
    QStringList unsaved = WorkspaceViewModel::shared().unsavedWork();
    // The keys are the program's names: one line says it for all of them.
    if (!m_settings.unsavedKeys().isEmpty())
        unsaved.append(QStringLiteral("Changes to the settings"));
    return unsaved;
}

void PelloxApp::requestQuit()
{
    const QStringList unsaved = unsavedWork();
    if (unsaved.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    askToQuit(showMainWindow(), unsaved);
}

void PelloxApp::askToQuit(QMainWindow *window, const QStringList &unsaved)
{
    // One question at a time.
    if (window->findChild<QMessageBox *>(QStringLiteral("quitConfirmation"), Qt::FindDirectChildrenOnly))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(QuitConfirmation::title),
                                QuitConfirmation::message(unsaved), QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("quitConfirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *quit = box->addButton(QString::fromUtf8(QuitConfirmation::quitTitle), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QString::fromUtf8(QuitConfirmation::cancelTitle), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    connect(quit, &QPushButton::clicked, this, [this] {
        m_quitConfirmed = true;
        QCoreApplication::quit();
    });
    box->open();
}

bool PelloxApp::closingQuits(const QWidget *window) const
{
    const bool trayShown = m_trayIcon && m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
    if (!AppDelegate::applicationShouldTerminateAfterLastWindowClosed(SessionDefaults::showMenuBarIcon(), trayShown))
        return false;
    // Another window of its own (not a dialog over one) keeps the application.
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::none_of(windows.begin(), windows.end(), [window](const QWidget *other) {
        const Qt::WindowType type = other->windowType();
        return other != window && other->isVisible() && !other->parentWidget()
            && (type == Qt::Window || type == Qt::Dialog);
    });
}

bool PelloxApp::eventFilter(QObject *watched, QEvent *event)
{
    if (m_trayPanel && watched == m_trayPanel.get()) {
        if (event->type() == QEvent::Resize && m_trayPanel->isVisible())
            placeTrayPanel();
        return false;
    }
    if (event->type() == QEvent::Close && !m_quitConfirmed) {
        auto *window = qobject_cast<QMainWindow *>(watched);
        if (window && m_mainWindows.contains(window) && closingQuits(window)) {
            const QStringList unsaved = unsavedWork();
            if (!unsaved.isEmpty()) {
                // The window stays open under the question.
                event->ignore();
                askToQuit(window, unsaved);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void PelloxApp::lastWindowClosed()
{
    if (!closingQuits(nullptr))
        return;
    // The last window to close was not a main window (they ask as they
    // close): a main window comes back with the question.
    if (!m_quitConfirmed && !unsavedWork().isEmpty()) {
        requestQuit();
        return;
    }
    QCoreApplication::quit();
}

} // namespace pellox
