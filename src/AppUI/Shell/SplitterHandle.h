#pragma once

#include "AppModel/Shell/ResizeHandleDrag.h"

#include <QPointer>
#include <QWidget>

namespace pellox {

class ResizeGhost;
class SplitterHandleModel;

// A resize strip: the size cursor over its whole area, hover from enter and
// leave, and every press starting a drag measured in window coordinates, so
// that the strip itself may move or vanish under the pointer without
// disturbing the displacement. Paints the model's line centred in it.
class ResizeHandleView : public QWidget
{
    Q_OBJECT
public:
    ResizeHandleView(SplitterHandleModel &model, ResizeHandleAxis axis, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SplitterHandleModel &m_model;
    ResizeHandleDrag m_drag;
    bool m_pressed = false;
};

// The vertical strip on a split pane's edge.
class SplitterHandle : public ResizeHandleView
{
    Q_OBJECT
public:
    explicit SplitterHandle(SplitterHandleModel &model, QWidget *parent = nullptr)
        : ResizeHandleView(model, ResizeHandleAxis::horizontal, parent)
    {
    }
};

// The line that shows where a dragged edge will land; its parent's full
// height at the ghost's x, absent while no drag is on. Takes no mouse input.
class ResizeGhostLine : public QWidget
{
    Q_OBJECT
public:
    explicit ResizeGhostLine(ResizeGhost &ghost, QWidget *parent = nullptr);
    // Follows the ghost: placed over the parent at its x, or hidden.
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ResizeGhost> m_ghost;
};

} // namespace pellox
