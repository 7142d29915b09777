#include "AppUI/Kit/Shapes.h"

#include "AppUI/Kit/Painters.h"
#include "AppUI/Kit/Theme.h"

#include <QPainter>

namespace pellox::Kit {

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), color(ColorRole::separator, this));
}

void CapsuleBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCapsule(painter, QRectF(rect()), color(ColorRole::secondary, this, 0.12));
}

} // namespace pellox::Kit
