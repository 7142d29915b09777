/*
 * Finds the scroll bar that moves a board sideways and drives it from a timer during a drag. The
 * scout walks up its ancestors and hands the bar over through a callback. Drag reports start the
 * timer and record the pointer's x, and each tick asks the context for a change and adds it to the
 * bar's value. Until a bar is set, ticks move nothing.
 */
#include "AppUI/Boards/BoardDragAutoscroll.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QScrollBar>
#include <cmath>

namespace pellox {

QScrollBar *findHorizontalClipView(QWidget *from)
{
    for (QWidget *v = from; v; v = v->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(v);
        if (!area)
            continue;
        QScrollBar *bar = area->horizontalScrollBar();
        // The bar's range is the content's width beyond the viewport's.
        if (bar && bar->maximum() - bar->minimum() > 1)
            return bar;
    }
    return nullptr;
}

ClipViewScout::ClipViewScout(std::function<void(QScrollBar *)> onClipView, QWidget *parent)
    : QWidget(parent), m_onClipView(std::move(onClipView))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    // No ParentChange for the constructor's own parent can reach the event() override, so the
    // first walk is started by hand.
    watch(parent);
}

void ClipViewScout::discover()
{
    if (!parentWidget())
        return;
    // Finding no bar makes no call, so the receiver keeps the one it was last given.
    if (QScrollBar *bar = findHorizontalClipView(this); bar && m_onClipView)
        m_onClipView(bar);
}

void ClipViewScout::watch(QWidget *from)
{
    for (QWidget *v = from; v; v = v->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(v);
        if (!area)
            continue;
        QScrollBar *bar = area->horizontalScrollBar();
        // Every show walks the same ancestors again; without this check each walk would add
        // another connection.
        if (m_watched.contains(bar))
            continue;
        m_watched.append(bar);
        connect(bar, &QScrollBar::rangeChanged, this, &ClipViewScout::discover);
    }
}

bool ClipViewScout::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        watch(parentWidget());
        discover();
    }
    return handled;
}

BoardDragAutoscroll::BoardDragAutoscroll(QAbstractScrollArea *scroller, WorkspaceClock *clock, qreal edgeMargin,
                                         qreal step, QObject *parent)
    : QObject(parent), m_context(clock), m_scroller(scroller), m_edgeMargin(edgeMargin), m_step(step)
{
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        tick(m_scroller ? m_scroller->viewport()->width() : 0);
    });
}

void BoardDragAutoscroll::dragEntered()
{
    m_context.dragEntered();
    // Restarting a running QTimer begins its interval anew, so quick entries into several targets
    // would keep putting off the tick.
    if (!m_timer.isActive())
        m_timer.start();
}

void BoardDragAutoscroll::dragLeft()
{
    m_context.dragLeft();
}

void BoardDragAutoscroll::dragMoved(QWidget *widget, const QPointF &position)
{
    if (!m_scroller || !widget)
        return;
    // mapTo() needs the viewport to be an ancestor of `widget`.
    m_context.cursorX = widget->mapTo(m_scroller->viewport(), position.toPoint()).x();
}

void BoardDragAutoscroll::tick(qreal viewportWidth)
{
    std::optional<BoardAutoscrollContext::Scroller> scroller;
    if (m_clipView)
        scroller = BoardAutoscrollContext::Scroller{m_clipView->value() + m_remainder, double(m_clipView->maximum())};
    const auto windowPointer = [this]() -> std::optional<double> {
        if (!m_scroller || !m_scroller->window() || !m_scroller->isVisible())
            return std::nullopt;
        return m_scroller->viewport()->mapFromGlobal(QCursor::pos()).x();
    };
    const double change = m_context.tick(viewportWidth, m_edgeMargin, m_step, scroller, windowPointer);
    if (m_context.idle()) {
        m_timer.stop();
        // The next drag starts from the bar's whole value.
        m_remainder = 0;
        return;
    }
    if (change == 0 || !m_clipView)
        return;
    const double target = m_clipView->value() + m_remainder + change;
    const int whole = int(std::round(target));
    // The bar holds whole pixels only. From 100 a change of 0.4 gives 100.4: the bar stays and 0.4
    // is kept; the next 0.4 gives 100.8, so the bar goes to 101 and -0.2 is kept.
    m_remainder = target - whole;
    m_clipView->setValue(whole);
}

} // namespace pellox
