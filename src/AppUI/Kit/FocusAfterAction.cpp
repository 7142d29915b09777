/*
 * Moves the keyboard focus to a control after an action, with a focus reason that tells key from
 * pointer. An application-wide event filter records the kind of the last press in one flag, which
 * focusAfterAction reads when called. If the control's window is active the focus moves at once;
 * otherwise a one-time filter on that window waits for its activation.
 */
#include "AppUI/Kit/FocusAfterAction.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace pellox::Kit {

namespace {

bool lastPressWasKey = false;

class InputTracker : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        // A key taken as a shortcut may arrive only as this event, with no KeyPress after it.
        case QEvent::ShortcutOverride:
            lastPressWasKey = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            lastPressWasKey = false;
            break;
        default:
            break;
        }
        return false;
    }
};

// Gives `to` the focus once its window is active again (a sheet of it just
// closed), after the window's own focus came back.
class OnActivation : public QObject
{
public:
    // The window is the parent, so a window destroyed before activation takes the waiting filter
    // with it.
    OnActivation(QWidget *to, Qt::FocusReason reason) : QObject(to->window()), m_to(to), m_reason(reason)
    {
        to->window()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            QPointer<QWidget> to = m_to;
            const Qt::FocusReason reason = m_reason;
            // Runs from the event loop, after this activation has been handled. The lambda holds
            // copies because the filter may be gone by then, and the QPointer turns null if the
            // control is.
            QTimer::singleShot(0, qApp, [to, reason] {
                if (to && to->isVisible())
                    to->setFocus(reason);
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_to;
    Qt::FocusReason m_reason;
};

} // namespace

void focusAfterAction(QWidget *to)
{
    if (!to)
        return;
    const Qt::FocusReason reason = lastPressWasKey ? Qt::ShortcutFocusReason : Qt::OtherFocusReason;
    if (to->window()->isActiveWindow())
        to->setFocus(reason);
    else
        new OnActivation(to, reason);
}

void installInputTracking()
{
    static InputTracker *tracker = nullptr;
    // A call before the application object exists leaves the pointer null, so a later call can
    // still install the filter.
    if (tracker || !qApp)
        return;
    tracker = new InputTracker(qApp);
    qApp->installEventFilter(tracker);
}

} // namespace pellox::Kit
