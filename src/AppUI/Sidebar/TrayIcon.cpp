#include "AppUI/Sidebar/TrayIcon.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"

#include <QFont>
#include <QHash>
#include <QPainter>

namespace pellox::TrayIcon {

namespace {

QColor tint(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1f, 0x1f, 0x22);
}

QImage tinted(const QImage &glyph, const QColor &color)
{
    QImage result = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QImage build(ColorScheme scheme, qreal dpr)
{
    const int pixels = qRound(side * dpr);
    const QString file = dpr > 1 ? QStringLiteral(":/pellox/icons/TrayGlyph@2x.png")
                                 : QStringLiteral(":/pellox/icons/TrayGlyph.png");
    QImage glyph(file);
    if (!glyph.isNull()) {
        QImage image = tinted(glyph, tint(scheme))
                           .scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(dpr);
        return image;
    }
    if (Kit::hasSymbol(QStringLiteral("hurricane"))) {
        QImage image = Kit::icon(QStringLiteral("hurricane"), tint(scheme), side, dpr).toImage();
        image.setDevicePixelRatio(dpr);
        return image;
    }
    QImage empty(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    empty.setDevicePixelRatio(dpr);
    return empty;
}

} // namespace

QImage image(ColorScheme scheme, qreal devicePixelRatio)
{
    static QHash<QString, QImage> built;
    const QString key = QString::number(int(scheme)) + QLatin1Char('@') + QString::number(devicePixelRatio);
    auto found = built.find(key);
    if (found == built.end())
        found = built.insert(key, build(scheme, devicePixelRatio));
    return *found;
}

QIcon icon(ColorScheme scheme, const std::optional<QString> &badge)
{
    QIcon result;
    for (const qreal dpr : {1.0, 2.0}) {
        QImage canvas = image(scheme, dpr).copy();
        canvas.setDevicePixelRatio(dpr);
        if (badge) {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            QFont font;
            font.setPixelSize(9);
            font.setBold(true);
            painter.setFont(font);
            const qreal width = std::max<qreal>(10, QFontMetricsF(font).horizontalAdvance(*badge) + 4);
            const QRectF pill(side - width, side - 10, width, 10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Kit::color(ColorRole::orange, scheme));
            painter.drawRoundedRect(pill, 5, 5);
            painter.setPen(Qt::white);
            painter.drawText(pill, Qt::AlignCenter, *badge);
        }
        result.addPixmap(QPixmap::fromImage(canvas));
    }
    return result;
}

} // namespace pellox::TrayIcon
