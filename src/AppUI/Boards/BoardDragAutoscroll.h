#pragma once

#include "AppModel/Boards/BoardAutoscrollContext.h"

#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;


namespace pellox {

// The horizontal scroll bar of the innermost scroll area, at `from` or
// above it, whose content is more than one pixel wider than its viewport;
// none when no enclosing area can scroll sideways.
QScrollBar *findHorizontalClipView(QWidget *from);

// An invisible, mouse-transparent child placed in the board's row of
// columns: it finds the enclosing horizontal scroller when it is moved into
// a parent or shown, and again whenever that scroller's range changes, so a
// board that grows past the window is found without being reselected.
class ClipViewScout : public QWidget
{
    Q_OBJECT
public:
    explicit ClipViewScout(std::function<void(QScrollBar *)> onClipView, QWidget *parent = nullptr);
    void discover();

protected:
    bool event(QEvent *event) override;

private:
    void watch(QWidget *from);

    std::function<void(QScrollBar *)> m_onClipView;
    QList<QPointer<QScrollBar>> m_watched;
};

// Scrolls the board sideways while a drag is held near its left or right
// edge, faster the nearer. The timer runs only during a drag: a drop target
// reporting an entry starts it, a tick finding no drag stops it.
class BoardDragAutoscroll : public QObject
{
    Q_OBJECT
public:
    // `scroller`: the board's scroll area, whose viewport the pointer is mapped into.
    BoardDragAutoscroll(QAbstractScrollArea *scroller, WorkspaceClock *clock = nullptr, qreal edgeMargin = 48,
                        qreal step = 8, QObject *parent = nullptr);

    BoardAutoscrollContext &context() { return m_context; }
    QScrollBar *clipView() const { return m_clipView; }
    void setClipView(QScrollBar *bar) { m_clipView = bar; }
    const QTimer &timer() const { return m_timer; }

    // The drop targets' reports: a drag entered or left a target, and where
    // the pointer is (in `widget`'s coordinates) while it moves.
    void dragEntered();
    void dragLeft();
    void dragMoved(QWidget *widget, const QPointF &position);

    // One tick over a viewport `viewportWidth` wide.
    void tick(qreal viewportWidth);

    static constexpr int kIntervalMs = 33;

private:
    BoardAutoscrollContext m_context;
    QPointer<QAbstractScrollArea> m_scroller;
    QPointer<QScrollBar> m_clipView;
    QTimer m_timer;
    qreal m_edgeMargin;
    qreal m_step;
    qreal m_remainder = 0; // sub-pixel steps carried to the next tick
};

} // namespace pellox
