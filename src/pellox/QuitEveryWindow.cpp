/*
 * Filters the whole application's events and gives one shared Ctrl+Q action to the windows that
 * wants() picks as they are shown, so the key runs the constructor's callback from each of them.
 */
#include "pellox/QuitEveryWindow.h"

#include "AppModel/Shell/MenuItem.h"
#include "AppUI/Shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

namespace pellox {

QuitEveryWindow::QuitEveryWindow(std::function<void()> quit, QObject *parent)
    : QObject(parent), m_action(new QAction(this))
{
    m_action->setObjectName(QStringLiteral("quitFromAnyWindow"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_action->setShortcutContext(Qt::WindowShortcut);
    connect(m_action, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit)
            quit();
    });
    qApp->installEventFilter(this);
}

bool QuitEveryWindow::wants(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    const auto *main = qobject_cast<const QMainWindow *>(window);
    // A main window that has no Quit item in its menus still takes the action.
    return !main || !menuAction(const_cast<QMainWindow *>(main), MenuCommand::quit);
}

bool QuitEveryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Child widgets get Show events too, and a window shown again already holds the action; both
    // are passed over.
    if (widget->isWindow() && !widget->actions().contains(m_action) && wants(widget))
        widget->addAction(m_action);
    // The event is never consumed, so the window still handles its own showing.
    return false;
}

} // namespace pellox
