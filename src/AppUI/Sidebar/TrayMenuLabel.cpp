#include "AppUI/Sidebar/TrayMenuLabel.h"

#include "AppUI/Shell/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace pellox {

QIcon TrayMenuLabel::icon() const
{
    if (const QIcon appIcon = AppIcon::icon(); !appIcon.isNull())
        return appIcon;
    // A round mark with the initial, legible at tray sizes on light and dark panels.
    QPixmap mark(64, 64);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4f, 0x46, 0xe5));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 64, 60), Qt::AlignCenter, QStringLiteral("p"));
    return QIcon(mark);
}

QString TrayMenuLabel::toolTip() const
{
    return QStringLiteral("pellox");
}

} // namespace pellox
