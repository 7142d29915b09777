#pragma once

#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace pellox::Kit {

// A repeating fade for "a pulse effect while it shows": the opacity swings from
// 1 down to `lowest` and back every period, and the target widget repaints at
// each step, reading `opacity()` as it paints. With animations off it never
// starts and the opacity stays 1, so the drawing is static.
class Pulse : public QObject
{
    Q_OBJECT

public:
    explicit Pulse(QWidget *target, qreal lowest = 0.35, int periodMs = 1200);

    void setRunning(bool running);
    bool isRunning() const;
    qreal opacity() const;

Q_SIGNALS:
    void opacityChanged(qreal opacity);

private:
    QPointer<QWidget> m_target;
    QVariantAnimation *m_animation;
    qreal m_opacity = 1.0;
};

} // namespace pellox::Kit
