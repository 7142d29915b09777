/*
 * Remembers the watched widget's height and runs the callback when a resize changes it, passing
 * every event on.
 */
#include "AppUI/Transcript/FrameChangeHeal.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace pellox {

FrameChangeHeal::FrameChangeHeal(QWidget &watched, std::function<void()> heal)
    : QObject(&watched), m_heal(std::move(heal)), m_height(watched.height())
{
    watched.installEventFilter(this);
}

bool FrameChangeHeal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const int height = static_cast<QResizeEvent *>(event)->size().height();
        // Stored before the callback runs, so a resize it causes is compared with this height.
        if (std::exchange(m_height, height) != height && m_heal)
            m_heal();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pellox
