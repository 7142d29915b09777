#include "AppUI/Sidebar/TrayIcon.h"

#include "AppUI/Kit/Icons.h"
#include "AppUI/Kit/Theme.h"
#include "AppUI/Shell/AppIcon.h"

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

// The opposite of the tint: the outline that keeps the glyph apart from a
// panel of the tint's own colour.
QColor outline(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(0x1f, 0x1f, 0x22, 0xd8) : QColor(0xff, 0xff, 0xff, 0xd8);
}

// The glyph in the scheme's tint over a ring of the opposite colour. The
// panel's own colour is not known (the application's scheme may differ from
// the panel's): with the ring the glyph shows on a dark and a light panel.
QImage outlined(const QImage &glyph, ColorScheme scheme, int pixels, qreal dpr)
{
    const int ring = std::max(1, qRound(dpr));
    const int inner = pixels - 2 * ring;
    const QImage shape = glyph.scaled(inner, inner, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QPoint origin((pixels - shape.width()) / 2, (pixels - shape.height()) / 2);
    const QImage halo = tinted(shape, outline(scheme));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The halo's alpha, spread by the ring's width, without building up.
    QImage ringImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    ringImage.fill(Qt::transparent);
    {
        QPainter spread(&ringImage);
        spread.setCompositionMode(QPainter::CompositionMode_Lighten);
        for (int dx = -ring; dx <= ring; ++dx)
            for (int dy = -ring; dy <= ring; ++dy)
                spread.drawImage(origin + QPoint(dx, dy), halo);
    }
    painter.drawImage(0, 0, ringImage);
    painter.drawImage(origin, tinted(shape, tint(scheme)));
    return result;
}

QImage build(ColorScheme scheme, qreal dpr)
{
    const int pixels = qRound(side * dpr);
    const QString file = dpr > 1 ? QStringLiteral(":/pellox/icons/TrayGlyph@2x.png")
                                 : QStringLiteral(":/pellox/icons/TrayGlyph.png");
    // Read as the PNG it is: QImage's own guess at the format would load every
    // image format plugin (a dozen libraries, from WebP to TIFF, kept mapped).
    if (const std::optional<QImage> glyph = AppIcon::imageAt(file)) {
        QImage image = outlined(*glyph, scheme, pixels, dpr);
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
