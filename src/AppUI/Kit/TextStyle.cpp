#include "AppUI/Kit/TextStyle.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace pellox::Kit {

namespace {

// Sizes of the styles against a 13-point body text.
constexpr qreal bodyPoints = 13.0;

qreal stylePoints(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 9.5;
    }
    return bodyPoints;
}

// Larger sizes scale in proportion; smaller ones shrink by a twentieth per
// point, because the desktop's body font is often smaller than 13 points and a
// proportional caption would become unreadable.
qreal scale(qreal points)
{
    if (points >= bodyPoints)
        return points / bodyPoints;
    return std::max(0.5, 1.0 - (bodyPoints - points) * 0.05);
}

} // namespace

QFont systemFont(qreal points, QFont::Weight weight)
{
    QFont result = QGuiApplication::font();
    if (result.pointSizeF() > 0)
        result.setPointSizeF(result.pointSizeF() * scale(points));
    else
        result.setPixelSize(std::max(1, qRound(result.pixelSize() * scale(points))));
    result.setWeight(weight);
    return result;
}

QFont font(TextStyle style)
{
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    return systemFont(stylePoints(style), weight);
}

QFont monospacedFont(TextStyle style)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont sized = Kit::font(style);
    if (sized.pointSizeF() > 0)
        font.setPointSizeF(sized.pointSizeF());
    else
        font.setPixelSize(sized.pixelSize());
    return font;
}

} // namespace pellox::Kit
