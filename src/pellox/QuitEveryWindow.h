#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

namespace pellox {

// Ctrl+Q quits from every window of the application, not only from a main
// window, whose menu bar holds the Quit item: the settings window, the sheets
// over a main window (which block its menu bar's shortcuts) and the dialogs
// they open each get one shared action as they are first shown.
class QuitEveryWindow : public QObject
{
public:
    QuitEveryWindow(std::function<void()> quit, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether `window` takes the action: a window or dialog of its own, not a
    // popup, and not a window whose menu bar answers Ctrl+Q already (both
    // matching would make the key ambiguous, and then neither fires).
    static bool wants(const QWidget *window);

    QAction *m_action;
};

} // namespace pellox
