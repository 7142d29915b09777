#include "AppUI/Shell/MainMenu.h"

#include "AppModel/Notebook/NotebookCommands.h"
#include "AppModel/Settings/AppUpdater.h"
#include "AppModel/Settings/UpdaterCommands.h"
#include "AppModel/Shell/MainMenuLayout.h"
#include "AppModel/Shell/PelloxCommands.h"
#include "AppModel/Workspace/WorkspaceViewModel.h"
#include "AppUI/Notebook/NotebookExportDialog.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <map>

using namespace Qt::StringLiterals;

namespace pellox {

namespace {

// Keeps a main window's menu bar in step with the window's record and its
// activation. A child of the window, found by name.
class MainMenuBinding : public QObject
{
public:
    static MainMenuBinding *of(QWidget *window, bool create)
    {
        auto *binding = window->findChild<MainMenuBinding *>(bindingName(), Qt::FindDirectChildrenOnly);
        if (!binding && create)
            binding = new MainMenuBinding(window);
        return binding;
    }

    void install(QMainWindow *window, ApplicationMenuHandlers handlers)
    {
        m_handlers = std::move(handlers);
        if (!m_actions.empty())
            return;
        // The export items follow the selection live.
        if (m_handlers.workspace) {
            m_workspace = m_handlers.workspace;
            connect(m_workspace, &WorkspaceViewModel::selectedIDChanged, this, &MainMenuBinding::refresh);
            connect(m_workspace, &WorkspaceViewModel::liveChanged, this, &MainMenuBinding::refresh);
        }
        QMenuBar *bar = window->menuBar();
        for (const Menu &menu : MainMenuLayout::menus(std::nullopt, updaterCommands())) {
            // Alt and the title's first letter open the menu.
            auto *qmenu = bar->addMenu(u'&' + menu.title);
            // Menus are windows of their own: let them take the window's palette.
            qmenu->setAttribute(Qt::WA_WindowPropagation);
            for (const MenuItem &item : menu.items) {
                if (item.isSeparator()) {
                    qmenu->addSeparator();
                    continue;
                }
                const MenuCommand command = *item.command;
                QAction *action = qmenu->addAction(item.title);
                connect(action, &QAction::triggered, this, [this, command] { choose(command); });
                m_actions[command] = action;
            }
        }
        // F10 opens the first menu, from where the arrows reach the rest.
        auto *openBar = new QAction(window);
        openBar->setObjectName(u"openMenuBar"_s);
        openBar->setShortcut(QKeySequence(Qt::Key_F10));
        openBar->setShortcutContext(Qt::WindowShortcut);
        window->addAction(openBar);
        connect(openBar, &QAction::triggered, bar, [bar] {
            if (!bar->actions().isEmpty())
                bar->setActiveAction(bar->actions().first());
        });
        refresh();
    }

    void publish(std::optional<PelloxMenuActions> actions)
    {
        m_published = std::move(actions);
        refresh();
    }

    QAction *action(MenuCommand command) const
    {
        const auto found = m_actions.find(command);
        return found == m_actions.end() ? nullptr : found->second;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::ActivationChange)
            refresh();
        return QObject::eventFilter(watched, event);
    }

private:
    explicit MainMenuBinding(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(bindingName());
        window->installEventFilter(this);
        connect(&AppUpdater::shared(), &AppUpdater::canCheckForUpdatesChanged, this, &MainMenuBinding::refresh);
    }

    static QString bindingName() { return u"pellox-main-menu"_s; }

    static UpdaterCommands updaterCommands() { return UpdaterCommands(AppUpdater::shared()); }

    bool sessionSelected() const { return m_workspace && m_workspace->selectedSession(); }

    // The window's record counts only while the window is the active one.
    std::optional<PelloxMenuActions> current() const
    {
        if (!m_window->isActiveWindow())
            return std::nullopt;
        return m_published;
    }

    void refresh()
    {
        if (m_actions.empty())
            return;
        for (const Menu &menu : MainMenuLayout::menus(current(), updaterCommands(), sessionSelected())) {
            for (const MenuItem &item : menu.items) {
                QAction *action = item.command ? this->action(*item.command) : nullptr;
                if (!action)
                    continue;
                action->setText(item.title);
                action->setShortcut(item.key);
                action->setEnabled(item.enabled);
                // The style draws an empty box beside an unchecked checkable
                // item, which reads as a toggle: only the current tab shows a mark.
                action->setCheckable(item.checkable && item.checked);
                action->setChecked(item.checked);
            }
        }
    }

    void choose(MenuCommand command)
    {
        // Whatever is chosen may publish a new record or close the window.
        const QPointer<MainMenuBinding> alive(this);
        if (PelloxCommands::owns(command))
            PelloxCommands::perform(command, current());
        else if (NotebookCommands::owns(command) && m_workspace)
            NotebookCommands::perform(command, *m_workspace, &askForExportPath);
        else if (UpdaterCommands::owns(command))
            updaterCommands().perform(command);
        else if (command == MenuCommand::about || command == MenuCommand::settings)
            call(m_handlers.openSettings);
        else if (command == MenuCommand::quit)
            call(m_handlers.quit);
        else if (command == MenuCommand::showUsagePanel)
            call(m_handlers.showUsagePanel);
        // A checkable item toggles itself when chosen; the record decides.
        if (alive)
            refresh();
    }

    static void call(std::function<void()> handler)
    {
        if (handler)
            handler();
    }

    QWidget *m_window;
    ApplicationMenuHandlers m_handlers;
    std::optional<PelloxMenuActions> m_published;
    std::map<MenuCommand, QPointer<QAction>> m_actions;
    QPointer<WorkspaceViewModel> m_workspace;
};

} // namespace

void installMainMenu(QMainWindow *window, ApplicationMenuHandlers handlers)
{
    MainMenuBinding::of(window, true)->install(window, std::move(handlers));
}

void publishMenuActions(QWidget *mainWindow, std::optional<PelloxMenuActions> actions)
{
    MainMenuBinding::of(mainWindow, true)->publish(std::move(actions));
}

QAction *menuAction(QMainWindow *window, MenuCommand command)
{
    const MainMenuBinding *binding = MainMenuBinding::of(window, false);
    return binding ? binding->action(command) : nullptr;
}

} // namespace pellox
