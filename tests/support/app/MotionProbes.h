#pragma once

#include <QAbstractAnimation>
#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdlib>

namespace pellox::test {

// The opacity a widget is drawn with: its opacity effect's, or whole without one.
inline qreal opacityOf(const QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Holds an animation on its own clock at `fraction` of its run, so that a
// test looks at the motion midway; `release` lets it run on to its end.
inline void holdAt(QVariantAnimation &animation, qreal fraction)
{
    if (animation.state() == QAbstractAnimation::Running)
        animation.pause();
    animation.setCurrentTime(int(animation.duration() * fraction));
}

inline void release(QVariantAnimation &animation)
{
    if (animation.state() == QAbstractAnimation::Paused)
        animation.resume();
}

// How much `area` of `image` differs from `background`: the sum over its
// pixels of the distance of each channel. A drawing faded to half shows
// about half the ink it shows at full opacity.
inline double inkOf(const QImage &image, const QRect &area, const QColor &background)
{
    double ink = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                + std::abs(c.blue() - background.blue());
        }
    }
    return ink;
}

// How much `area` differs between two pictures of the same place: the sum
// over its pixels of the distance of each channel.
inline double differenceOf(const QImage &one, const QImage &other, const QRect &area)
{
    double difference = 0;
    const QRect inside = area.intersected(one.rect()).intersected(other.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor a = one.pixelColor(x, y);
            const QColor b = other.pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    }
    return difference;
}

} // namespace pellox::test
