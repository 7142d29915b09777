/*
 * Fills a widget with layers, back to front, in a single paint event. The scheme and its colours
 * are looked up on each paint and none are stored, so a repaint is enough to show a changed
 * scheme.
 */
#include "AppUI/Shell/MainBodyGlassBackground.h"

#include "AppModel/Shell/GlassBackdrop.h"
#include "AppUI/Kit/Theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace pellox {

MainBodyGlassBackground::MainBodyGlassBackground(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainBodyGlassBackground"));
}

void MainBodyGlassBackground::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = Kit::schemeOf(this);
    const GlassBackdrop::Colors colors = GlassBackdrop::colors(scheme);
    const auto tint = [scheme](ColorTint t) { return Kit::color(t.role, scheme, t.opacity); };
    QPainter painter(this);
    const QRectF area = rect();
    // Must come first: the tints carry an opacity and blend over it.
    painter.fillRect(area, palette().color(QPalette::Window));
    painter.fillRect(area, tint(colors.wash));
    // Runs corner to corner: at 800 by 600 the middle colour falls at (400, 300).
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, tint(colors.gradientStart));
    gradient.setColorAt(0.5, tint(colors.gradientMiddle));
    gradient.setColorAt(1, tint(colors.gradientEnd));
    painter.fillRect(area, gradient);
    painter.fillRect(QRectF(0, 0, area.width(), 1), tint(colors.topLine));
}

} // namespace pellox
